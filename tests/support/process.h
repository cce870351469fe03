#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

/// A child process whose standard input and output lead to the test. It cannot outlive this object, nor the thread
/// that started it.
class Process {
public:
    /// Starts `command[0]`, looked for on PATH. `environment` holds further NAME=value entries. Throws on failure.
    explicit Process(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    /// Kills the child if it still runs.
    ~Process();

    /// The next line of output, without its line feed. Throws when the output ends, or the time runs out, before it.
    std::string readLine(std::chrono::seconds timeout = std::chrono::seconds(30));
    /// All the output from here to its end. Throws when the time runs out.
    std::string readAll(std::chrono::seconds timeout = std::chrono::seconds(30));
    /// Throws when the child no longer reads.
    void writeLine(const std::string& line);

    /// Closes the child's input, which is how a test server is told to stop, and waits for its end. Returns the exit
    /// code, or 128 plus the signal that ended it. Throws when the time runs out.
    int finish(std::chrono::seconds timeout = std::chrono::seconds(30));
    /// Ends the child with SIGKILL and waits for it.
    void kill();
    /// The child's process id, for signals of the test's own. It stays the child's until this object waits for it.
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_unread;
};

/// The entries of a folder of /proc for a process.
inline std::ptrdiff_t entriesOf(pid_t process, const char* folder) {
    const std::filesystem::path path = "/proc/" + std::to_string(process) + "/" + folder;
    return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
}

inline std::ptrdiff_t threadsOf(pid_t process = ::getpid()) {
    return entriesOf(process, "task");
}

/// The files and sockets that a process has open.
inline std::ptrdiff_t descriptorsOf(pid_t process = ::getpid()) {
    return entriesOf(process, "fd");
}

/// The bytes of memory that a process has resident.
inline std::size_t residentBytesOf(pid_t process = ::getpid()) {
    std::ifstream statm("/proc/" + std::to_string(process) + "/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace test
