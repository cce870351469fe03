// A child process held still, as a peer that hangs would be.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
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
    /// Whether each thread's state in /proc/PID/task/TID/stat, after the program's name in parentheses, is stopped. The
    /// signal stops one thread, which then stops the others: until the last has, a request may still be answered.
    bool isStopped() const {
        const std::filesystem::path tasks = "/proc/" + std::to_string(m_pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t end = line.rfind(')');
            if (end == std::string::npos || line.size() <= end + 2 || line[end + 2] != 'T') return false;
        }
        return !error;
    }

    pid_t m_pid;
};

}  // namespace test
