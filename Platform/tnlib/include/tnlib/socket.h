// TCP over IPv4. Addresses and ports are in host byte order, so a.b.c.d is a << 24 | b << 16 | c << 8 | d.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tnlib/clock.h"
#include "tnlib/descriptor.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Closes a socket at the end of its scope, and leaves CSISocket::getLastError() alone.
using ScopedSocket = ScopedDescriptor;

/// An operation that fails returns -1 or false, and sets the calling thread's last error. None raises SIGPIPE or is cut
/// short by a signal, and no socket survives an exec. Waits are in seconds of real time; 0 or less does not wait.
class KEP_API CSISocket {
public:
    /// The failures that callers tell apart. getLastError() gives any other as its errno.
    enum Error : int {
        kInterrupted = 10004,
        kWouldBlock = 10035,
        kInProgress = 10036,
        kTimedOut = 10060,
        kRefused = 10061,
        kHostNotFound = 11001,
        kTryAgain = 11002,
    };
    enum class Direction { Receive, Send, Both };

    /// A socket that waitForAny() looks at, to read from it or, with `toWrite`, to send to it.
    struct Watch {
        int socket = -1;
        bool toWrite = false;
        /// Set by the wait: the socket would not make the caller wait, for it has room or bytes, or has failed.
        bool ready = false;
    };

    struct ServerToPing {
        SWCharString host;
        std::uint16_t port = 0;
        bool alive = false;
    };

    static constexpr std::uint32_t kAnyAddress = 0;
    static constexpr std::int32_t kConnectSeconds = 10;

    /// This system's sockets need no set-up, so every operation also works outside the pair.
    static bool initialize() { return true; }
    static void uninitialize() {}

    static int getLastError();
    static SWCharString getLastErrorStr();

    static int socket();
    static int close(int socket);
    static int shutdown(int socket, Direction direction);

    /// Takes a port that only the closed connections of an earlier listener still hold, but never one that is served.
    static int bind(int socket, std::uint32_t address, std::uint16_t port);
    static int listen(int socket, int backlog);
    static int accept(int socket);
    /// Whether bind() to `address` would find the port taken. For kAnyAddress, a port taken on any one address is.
    static bool is_port_in_use(std::uint16_t port, std::uint32_t address = kAnyAddress);

    /// Tries the host's addresses in turn, within `seconds` for them all. The resolver sets the limit of the look-up.
    static int connectEx(int socket, std::u16string_view host, std::uint16_t port,
                         std::int32_t seconds = kConnectSeconds);

    /// Sends all the bytes, and returns their count.
    static std::ptrdiff_t send(int socket, const void* bytes, std::size_t length);
    /// Sends what the socket takes at once, and returns its count; -1 with kWouldBlock when it takes nothing now.
    static std::ptrdiff_t sendSome(int socket, const void* bytes, std::size_t length);
    /// Waits without limit for some bytes, and returns their count. 0, when the peer has closed, sets the last error.
    static std::ptrdiff_t recv(int socket, void* buffer, std::size_t length);
    /// 1 when recv() or accept() would not wait, 0 when the time ran out.
    static int isReadable(int socket, std::int32_t seconds);
    /// The same for the reads that share one time limit. It looks at the clock once a second.
    static int isReadable(int socket, MonotonicClock::time_point deadline);
    /// Waits until one of the watched sockets is ready, or the deadline has come, and returns the count of those that
    /// are; -1 on failure, such as a socket that is not open. It looks at the clock once a second.
    static int waitForAny(std::span<Watch> watches, MonotonicClock::time_point deadline);

    /// Sets `alive` of each ServerToPing, or of a class derived from it: whether it takes a connection in time. All
    /// are looked up at once and then tried at once, so the call takes one time-out however many do not answer.
    template <class List>
    static void ping(List& servers, std::int32_t seconds) {
        std::vector<ServerToPing*> entries;
        entries.reserve(servers.end() - servers.begin());
        for (ServerToPing& server : servers) entries.push_back(&server);
        pingAll(entries, seconds);
    }

    /// True for four decimal parts of 0 to 255 only.
    static bool isValidIPAddrString(std::u16string_view text, std::uint32_t* address = nullptr);
    static SWCharString dotted(std::uint32_t address);
    /// The addresses of a name or a dotted address, in the resolver's order and each once.
    static bool gethostbyname(std::u16string_view host, std::vector<std::uint32_t>& addresses);
    /// The first of them.
    static bool gethostbyname(std::u16string_view host, std::uint32_t& address);
    /// Fills an empty `host` with the name of this machine.
    static bool gethostbyname(SWCharString& host);
    /// Returns 0, or -1 with `host` left alone when the address has no name.
    static int gethostbyaddr(std::uint32_t address, SWCharString& host);
    /// The TCP port that the system lists for the service, or else `fallback`.
    static std::uint16_t getportbyname(const SAnsiString& service, std::uint16_t fallback);

    /// Splits "host" or "host:port". `port` is left alone when there is none, and when it is not a port, which gives
    /// false.
    static bool splitNamePort(std::u16string_view text, SWCharString& host, std::uint16_t& port);
    /// Whether two texts of that form name one server: the same port, and the same host name, letter case ignored, or
    /// an address in common. `mayMatch` tells that the answer is false for want of knowledge: the hosts differ only in
    /// their domain, and one of them does not resolve.
    static bool matchhosts(std::u16string_view left, std::u16string_view right, std::uint16_t defaultPort,
                           bool* mayMatch = nullptr);

private:
    static void pingAll(const std::vector<ServerToPing*>& servers, std::int32_t seconds);
};

}  // namespace TNLib400
