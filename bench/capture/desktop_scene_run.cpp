// Draws the desktop-like scene, runs a command while it is shown and exits
// with the command's status: a scene for benchmarks written as scripts.
//   desktop_scene_run command [args...]
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>

#include "bench/capture/desktop_scene.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s command [args...]\n", argv[0]);
        return 2;
    }
    const capture_bench::DesktopScene scene;
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
