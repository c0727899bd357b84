// Starting a program under test in a folder of its own, its standard
// streams given.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace termcmd::testing {

// Forks and runs `program` with `args` in `folder`, standard input from
// /dev/null, standard output to `out` and standard error to `err` (-1:
// this process's own), `fd3` as its descriptor 3 (-1: none), and no other
// descriptor of this process (a test runner's among them); `inChild` runs
// in the child just before the program. The child's pid, or -1.
inline pid_t StartProgram(const std::string& program, std::vector<std::string> args,
                          const std::string& folder, int out, int err = -1,
                          const std::function<void()>& inChild = {}, int fd3 = -1) {
    args.insert(args.begin(), program);
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (fd3 >= 0) dup2(fd3, 3);
    close_range(fd3 >= 0 ? 4 : 3, ~0U, 0);
    if (inChild) inChild();
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace termcmd::testing
