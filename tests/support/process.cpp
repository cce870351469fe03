#include "support/process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(std::exchange(descriptor, -1));
}

/// A pair of sockets and not a pipe, because only a write to a socket can be kept from raising SIGPIPE.
struct Channel {
    Channel() {
        std::array<int, 2> ends{};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) fail("socketpair");
        parent = ends[0];
        child = ends[1];
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        closeDescriptor(parent);
        closeDescriptor(child);
    }

    int parent;
    int child;
};

std::vector<std::string> inheritedWith(std::vector<std::string> entries) {
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string_view entry = *inherited;
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        const auto hasName = [&](const std::string& other) { return other.starts_with(name); };
        if (std::none_of(entries.begin(), entries.end(), hasName)) entries.emplace_back(entry);
    }
    return entries;
}

std::vector<char*> nullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers(texts.size() + 1);
    std::transform(texts.begin(), texts.end(), pointers.begin(),
                   [](const std::string& text) { return const_cast<char*>(text.c_str()); });
    return pointers;
}

/// Runs between fork and exec, where nothing may allocate. Writes errno to `report` when the program cannot start.
[[noreturn]] void becomeChild(pid_t parent, int input, int output, int report, char** argv, char** envp) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == parent && ::dup2(input, STDIN_FILENO) >= 0 && ::dup2(output, STDOUT_FILENO) >= 0) {
        ::execvpe(argv[0], argv, envp);
    }
    const int error = errno;
    ::send(report, &error, sizeof error, MSG_NOSIGNAL);
    ::_exit(127);
}

/// Zero once the exec has closed the child's end.
int startError(Channel& report) {
    closeDescriptor(report.child);
    int error = 0;
    TEMP_FAILURE_RETRY(::read(report.parent, &error, sizeof error));
    return error;
}

/// Appends what arrives next. False at the end of the output.
bool readMore(int descriptor, std::string& text, Clock::time_point deadline) {
    const auto millisecondsLeft = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(0, static_cast<int>(left.count()));
    };
    pollfd watch{descriptor, POLLIN, 0};
    if (TEMP_FAILURE_RETRY(::poll(&watch, 1, millisecondsLeft())) <= 0) {
        throw std::runtime_error("timed out on the child's output, after: " + text);
    }
    std::array<char, 4096> buffer{};
    const ssize_t count = TEMP_FAILURE_RETRY(::read(descriptor, buffer.data(), buffer.size()));
    if (count < 0) fail("read from the child");
    text.append(buffer.data(), static_cast<std::size_t>(count));
    return count > 0;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    const std::vector<std::string> variables = inheritedWith(environment);
    std::vector<char*> argv = nullTerminated(command);
    std::vector<char*> envp = nullTerminated(variables);
    Channel input, output, report;

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) fail("fork");
    if (m_pid == 0) becomeChild(parent, input.child, output.child, report.child, argv.data(), envp.data());

    if (const int error = startError(report)) {
        kill();
        fail("cannot start " + command.front(), error);
    }
    m_input = std::exchange(input.parent, -1);
    m_output = std::exchange(output.parent, -1);
}

Process::~Process() {
    kill();
    closeDescriptor(m_input);
    closeDescriptor(m_output);
}

std::string Process::readLine(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_unread.find('\n') == std::string::npos) {
        if (!readMore(m_output, m_unread, deadline)) {
            throw std::runtime_error("the child's output ended, after: " + m_unread);
        }
    }
    std::string line = m_unread.substr(0, m_unread.find('\n'));
    m_unread.erase(0, line.size() + 1);
    return line;
}

std::string Process::readAll(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (readMore(m_output, m_unread, deadline)) continue;
    return std::exchange(m_unread, {});
}

void Process::writeLine(const std::string& line) {
    const std::string text = line + '\n';
    for (std::string_view rest = text; !rest.empty();) {
        const ssize_t count = TEMP_FAILURE_RETRY(::send(m_input, rest.data(), rest.size(), MSG_NOSIGNAL));
        if (count < 0) fail("write to the child");
        rest.remove_prefix(static_cast<std::size_t>(count));
    }
}

int Process::finish(std::chrono::seconds timeout) {
    if (m_pid < 0) throw std::logic_error("the child has already ended");
    closeDescriptor(m_input);
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) throw std::runtime_error("the child did not end in time");
        // A child that writes on its way out must not block on a full channel.
        if (pollfd watch{m_output, POLLIN, 0}; ::poll(&watch, 1, 0) <= 0 || !readMore(m_output, m_unread, deadline)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Process::kill() {
    if (m_pid < 0) return;
    ::kill(m_pid, SIGKILL);
    TEMP_FAILURE_RETRY(::waitpid(m_pid, nullptr, 0));
    m_pid = -1;
}

}  // namespace test
