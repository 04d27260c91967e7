// quor-helper: serves the Corvane desktop on the loopback address.
#include <cstdlib>
#include <iostream>

#include "core/serve.hpp"

int main(int argc, char** argv) {
    core::Args args;
    for (int i = 1; i < argc; ++i) args.words.emplace_back(argv[i]);
    try {
        return core::serve(args, false);
    } catch (const std::exception& e) {
        std::cerr << "quor-helper: " << e.what() << "\n";
        return 101;
    }
}
