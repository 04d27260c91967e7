// Placed where the bundled model runtime's program lies, for the runtime finder's tests:
// a real program (so its /proc/<pid>/exe names that place) that runs the fake runtime
// as its own child, in its process group, and ends with it.
//   QUOR_STAND_IN_NODE and QUOR_STAND_IN_SCRIPT: the program and script to run, with this
//   program's own arguments after the script. Without them it ends at once with status 1.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const char* node = std::getenv("QUOR_STAND_IN_NODE");
    const char* script = std::getenv("QUOR_STAND_IN_SCRIPT");
    std::printf("stand-in runtime:");
    for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
    if (!node || !script) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        std::vector<char*> args = {const_cast<char*>(node), const_cast<char*>(script)};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(node, args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
