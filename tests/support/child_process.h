#pragma once
// Starts a helper program (built into KX_HELPER_DIR) as a real second process
// and talks to it line by line over its standard input and output.
#include <string>
#include <sys/types.h>
#include <vector>

namespace kxtest {

class ChildProcess {
public:
    // name: helper executable name (file stem of the *_helper.cpp source)
    ChildProcess(const std::string& name, const std::vector<std::string>& args);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void SendLine(const std::string& line);
    // Next line written by the child, without the newline; throws
    // std::runtime_error when the child ends or nothing comes within timeout_ms.
    std::string ReadLine(int timeout_ms = 10000);
    // Sends a command line and returns the child's answer line.
    std::string Ask(const std::string& line, int timeout_ms = 10000);

    void Kill();      // SIGKILL and reap
    int Wait();       // waits for exit; returns exit status (or 128+signal)
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
};

std::string HelperPath(const std::string& name);

}  // namespace kxtest
