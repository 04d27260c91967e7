// Drives the secret store module from the command line, for its black-box tests:
//   keyring_fixture store LABEL NAME=VALUE...   (the secret comes on standard input)
//   keyring_fixture lookup NAME=VALUE...
//   keyring_fixture clear NAME=VALUE...
// Prints the outcome ("done", "no store", "failed"), and for a lookup that found an item
// a second line with the secret.
#include <iostream>
#include <iterator>
#include <string>

#include "keyring/keyring.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: keyring_fixture store LABEL NAME=VALUE... | lookup NAME=VALUE... | clear NAME=VALUE...\n";
        return 2;
    }
    std::string verb = argv[1];
    int first = verb == "store" ? 3 : 2;
    keyring::Attributes attributes;
    for (int i = first; i < argc; ++i) {
        std::string pair = argv[i];
        auto eq = pair.find('=');
        if (eq == std::string::npos) return 2;
        attributes[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    if (verb == "store") {
        std::string secret(std::istreambuf_iterator<char>(std::cin), {});
        std::cout << keyring::describe(keyring::store(attributes, argv[2], secret)) << "\n";
    } else if (verb == "lookup") {
        auto found = keyring::lookup(attributes);
        std::cout << keyring::describe(found.outcome) << "\n";
        if (found.secret) std::cout << *found.secret << "\n";
    } else if (verb == "clear") {
        std::cout << keyring::describe(keyring::clear(attributes)) << "\n";
    } else {
        return 2;
    }
    return 0;
}
