/*
 * Spawns a helper with its standard input and output tied to two pipes and exchanges lines with
 * it. The parent keeps one write end, one read end and the pid; bytes read beyond a newline wait
 * in pending_ for the next ReadLine. A positive pid_ marks a child not yet reaped: Wait sets it to
 * -1, after which Kill and Wait return at once.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kxtest {

std::string HelperPath(const std::string& name) { return std::string(KX_HELPER_DIR) + "/" + name; }

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps these ends out of other helpers, where a stray write end would hide the
    // end of file from its reader. The dup2 copies on 0 and 1 do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    std::string path = HelperPath(name);
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in_pipe[0]);
    // Without this close the parent would itself hold the pipe open and never see the child's end.
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    if (rc != 0) {
        // The destructor does not run when the constructor throws, so the ends are closed here.
        close(to_child_);
        close(from_child_);
        throw std::runtime_error("cannot start helper " + path);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    if (to_child_ >= 0) close(to_child_);
    if (from_child_ >= 0) close(from_child_);
}

void ChildProcess::SendLine(const std::string& line) {
    std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(to_child_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("helper closed its input");
        done += static_cast<size_t>(n);
    }
}

std::string ChildProcess::ReadLine(int timeout_ms) {
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        pollfd p{from_child_, POLLIN, 0};
        // The timeout applies to each wait anew, so an answer that arrives in pieces may take
        // longer in total.
        int rc = poll(&p, 1, timeout_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) throw std::runtime_error("helper did not answer in time");
        char buf[4096];
        ssize_t n = read(from_child_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("helper ended");
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string ChildProcess::Ask(const std::string& line, int timeout_ms) {
    SendLine(line);
    return ReadLine(timeout_ms);
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace kxtest
