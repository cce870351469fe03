/*
 * Runs an example program from its command line to its end. runProgram() blocks the stop signals,
 * parses the options and calls the program's own function, turning the exceptions it catches into
 * a message and exit code 1. That function can start the ORB and then wait in serveUntilStopped(),
 * which watches standard input, the blocked signals and the clock in one poll loop. The signals
 * must be blocked before other threads exist, or such a thread could still receive them in the
 * default way.
 */
#include "program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "keplibhelper/abuse.h"
#include "keplibhelper/oci_config.h"
#include "orb/corba.h"
#include "tnlib/log.h"

namespace cluster {

// Starts at 1 because argv[0] is the program's name. For "--port 5 --quiet", with "quiet" among
// the flags, it stores "5" under "port" and an empty text under "quiet".
Options::Options(int argc, char** argv, const std::vector<std::string>& flags) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.starts_with("--")) throw std::invalid_argument("not an option: " + word);
        const std::string name = word.substr(2);
        const bool isFlag = std::find(flags.begin(), flags.end(), name) != flags.end();
        if (!isFlag && i + 1 == argc) throw std::invalid_argument("no value for " + word);
        // The increment consumes the value, so a value may itself start with "--". Values of a
        // repeated name pile up in order, which is why text() takes the last and all() returns the
        // whole list.
        m_values[name].push_back(isFlag ? "" : argv[++i]);
    }
}

std::string Options::text(const std::string& name, const std::string& otherwise) const {
    const auto found = m_values.find(name);
    // An entry is created only together with its first value, so back() never meets an empty list.
    return found == m_values.end() ? otherwise : found->second.back();
}

TNLib400::SWCharString Options::wide(const std::string& name, const std::string& otherwise) const {
    return TNLib400::readableWide(text(name, otherwise));
}

// The default is returned as it is, without a check against the range.
std::int64_t Options::number(const std::string& name, std::int64_t otherwise, std::int64_t low,
                             std::int64_t high) const {
    if (!has(name)) return otherwise;
    const std::string value = text(name);
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    // The number must use up the whole value, so "12x" is refused, as are an empty text and a
    // leading plus sign. A value too large for 64 bits arrives here as an error from from_chars().
    if (error != std::errc() || end != value.data() + value.size() || result < low || result > high) {
        throw std::invalid_argument("--" + name + " wants a number from " + std::to_string(low) + " to " +
                                    std::to_string(high));
    }
    return result;
}

std::vector<std::string> Options::all(const std::string& name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::vector<std::string>{} : found->second;
}

// README: begin orb
CORBA_ORB_var startOrb(const std::string& host) {
    using Keplibhelper400::OCI_Config;
    // Set before the ORB and its BOA are created, since they read their settings when they start.
    OBProperties::instance()->setProperty("ooc.boa.host", host.c_str());
    const TNLib400::CParamLineArgs none;  // the settings come from HUV_CMDLINE alone
    try {
        // The three configuration steps enclose the creation of the ORB and the BOA, and their
        // order is fixed: one before each, and one that needs both.
        OCI_Config::Initialize_BeforeORBInit(none, OCI_Config::eClient);
        CORBA_ORB_var orb = CORBA_ORB_init();
        OCI_Config::Initialize_BeforeBOAInit(none);
        const CORBA_BOA_var boa = orb->BOA_init(0, nullptr, "");
        OCI_Config::Initialize_AfterORBBOAInit(none, orb, boa);
        return orb;
    } catch (const OCI_Config::Exception_MissingArgument& missing) {
        // Configuration failures become std::runtime_error, so that runProgram() can print them
        // through what().
        throw std::runtime_error("SSL needs " + TNLib400::readableAnsi(missing.argument));
    } catch (const OCI_Config::Exception_LoadingFile& failure) {
        throw std::runtime_error("cannot load " + TNLib400::readableAnsi(failure.path) + ": " +
                                 TNLib400::readableAnsi(failure.message));
    }
}
// README: end orb

std::uint16_t unusedPort(const std::string& host) {
    // Binds to port 0, which makes the system choose a free port, and reads the choice back with
    // getsockname(). The socket is closed before returning, so another process may take the port
    // in between; startFactory() tries again in that case. The host must be a numeric IPv4
    // address.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    const bool bound = ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
                       ::bind(socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(socket);
    // Checked only after the close, so the descriptor isn't leaked when binding fails.
    if (!bound) throw std::runtime_error("no port free on " + host);
    return ntohs(address.sin_port);
}

void say(const std::string& line) {
    std::fputs((line + '\n').c_str(), stdout);
    // Output to a pipe or file is buffered in blocks, so without the flush a waiting reader would
    // see the line late.
    std::fflush(stdout);
}

namespace {

// The one set used both for blocking and for the signal descriptor. They must agree: a signal that
// is watched but not blocked would still end the process.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

/// Hands out the complete lines of standard input.
class LineReader {
public:
    /// False once the input has ended.
    bool read(const std::function<void(const std::string&)>& command) {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A read error counts as the end of input too.
        if (count <= 0) return false;
        m_pending.append(buffer, static_cast<std::size_t>(count));
        // Reads don't respect line ends, so the unfinished tail waits in m_pending. Input "ab\ncd"
        // hands out "ab" and keeps "cd"; a later "e\n" completes "cde". A last line without a
        // newline is not handed out.
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1)) {
            command(m_pending.substr(0, end));
        }
        return true;
    }

private:
    std::string m_pending;
};

/// Where the held-back stop signals can be read.
struct SignalFile {
    SignalFile() {
        const sigset_t signals = stopSignals();
        descriptor = ::signalfd(-1, &signals, SFD_CLOEXEC);
    }
    // A copy would close the same descriptor a second time.
    SignalFile(const SignalFile&) = delete;
    ~SignalFile() { ::close(descriptor); }

    int descriptor;
};

}  // namespace

void holdStopSignals() {
    // Threads inherit the mask of the thread that starts them, so this covers those started later,
    // but not those already running.
    const sigset_t signals = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string serveUntilStopped(std::int64_t seconds, const std::function<void(const std::string&)>& command) {
    const SignalFile signalFile;
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    LineReader input;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (seconds > 0 && left.count() <= 0) return "time";
        pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {signalFile.descriptor, POLLIN, 0}};
        // Adding 1 makes up for the milliseconds being rounded down, so the wait reaches past the
        // deadline. The cap keeps the value within an int, and the loop simply waits again: 90
        // seconds become one wait of 60000 ms and another of about 30000. -1 waits without limit.
        const int timeout = seconds > 0 ? static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60000)) : -1;
        // An interrupted poll leaves nothing to examine, so the loop works out the remaining time
        // and waits again.
        if (::poll(watched, 2, timeout) < 0) continue;
        // Tested before the input, so a signal wins when both are ready. It is not read from the
        // descriptor and stays pending.
        if (watched[1].revents != 0) return "signal";
        // One read per round, so the deadline and the signals are checked again between blocks of
        // input.
        if (watched[0].revents != 0 && !input.read(command)) return "input";
    }
}

int runProgram(const char* name, int argc, char** argv, const std::vector<std::string>& flags,
               const std::function<int(const Options&)>& serve) {
    // Comes before the logger and the program's own function, in case either starts threads.
    holdStopSignals();
    TNLib400::SLogger::Initialize(TNLib400::CParamLineArgs(u"-log off"));
    try {
        // The options are parsed inside the try block, so a bad command line is reported like
        // other failures.
        return serve(Options(argc, argv, flags));
    } catch (const KEP_kep_abuse& refusal) {
        std::cerr << name << ": refused: " << TNLib400::readableAnsi(refusal.details.view()) << '\n';
    } catch (const Keplibhelper400::VEMASimpleFactoryException& error) {
        std::cerr << name << ": cannot serve: " << TNLib400::readableAnsi(error.summary()) << '\n';
    } catch (const std::exception& error) {
        std::cerr << name << ": " << error.what() << '\n';
    }
    return 1;
}

}  // namespace cluster
