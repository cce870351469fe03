// A child process held still, as a peer that hangs would be.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/process.h"
#include "support/waiting.h"

namespace test {

/// Stops a process (SIGSTOP) until thaw() or the end of the scope, so that a test that fails meanwhile still lets it
/// go.
class Frozen {
public:
    explicit Frozen(const Process& process) : m_pid(process.pid()) {
        ::kill(m_pid, SIGSTOP);
        EXPECT_TRUE(eventually([&] { return isStopped(); }));
    }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;
    ~Frozen() { thaw(); }

    void thaw() {
        if (m_pid > 0) ::kill(std::exchange(m_pid, -1), SIGCONT);
    }

private:
    /// The state in /proc/PID/stat, after the program's name in parentheses.
    bool isStopped() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = line.rfind(')');
        return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'T';
    }

    pid_t m_pid;
};

}  // namespace test
