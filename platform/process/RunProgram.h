// RunProgram: runs another program to its end and hands back what it said.
// No shell is involved (the arguments reach the program as given); the
// program is looked up on PATH unless the name holds a "/". Its standard
// input is /dev/null, its output and error output are kept up to 64 KiB
// each (the rest is read and dropped, so it never blocks on a full pipe),
// it inherits no other descriptor of ours and no blocked or ignored signal.
// A program that runs past the time limit is killed. While it runs, the
// caller's whileWaiting is called about every 50 ms (a window keeps
// painting); it must not start another program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kavrin {

struct ProgramRun {
    bool started = false;   // false: startError says why it could not start
    std::string startError;
    bool timedOut = false;
    int exitCode = -1;      // -1 when it did not end by itself
    int signal = 0;         // the signal that ended it, when one did
    std::string output;
    std::string errors;

    // Started and ended with exit code 0.
    [[nodiscard]] bool Succeeded() const { return started && exitCode == 0; }
};

[[nodiscard]] ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                    int timeoutMs, const std::function<void()>& whileWaiting = {});

} // namespace kavrin
