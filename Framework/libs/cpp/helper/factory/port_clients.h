// The connections to a server's IOR port, served together on the port listener's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tnlib/clock.h"
#include "tnlib/socket.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A field of the answer: the text's byte count, big-endian in four bytes, and its bytes.
std::string lengthAndText(const TNLib400::SAnsiString& text);

/// Whether what one receive gave asks for `kind`, letter case ignored. A refusal is traced.
bool asksFor(const TNLib400::SAnsiString& kind, std::string_view request);

/// Each client has its time to ask, to take the answer and to close, and is dropped when that is up, so that one
/// which is silent, slow or never reads holds up no other. Not safe for other threads.
class PortClients {
public:
    /// Beyond this many, a new client pushes out the one that has asked nothing for the longest.
    static constexpr std::size_t kMaxClients = 256;

    PortClients(const TNLib400::SWCharString& kind, const TNLib400::SWCharString& ior,
                const TNLib400::SWCharString& name);

    void add(TNLib400::ScopedSocket connection);

    /// Waits until a client can go on, `listening` is readable or `deadline` has come, and moves on every client that
    /// can. `listening` -1 is not looked at. 1 when it is readable, 0 when not, -1 when the wait failed.
    int serve(int listening, TNLib400::MonotonicClock::time_point deadline);

private:
    enum class Stage { Asking, Answering, Closing };

    struct Client {
        TNLib400::ScopedSocket socket;
        Stage stage = Stage::Asking;
        TNLib400::MonotonicClock::time_point deadline;
        std::size_t sent = 0;
    };

    TNLib400::MonotonicClock::time_point nextDeadline(TNLib400::MonotonicClock::time_point deadline) const;
    /// False when the client is done with.
    bool goOn(Client& client) const;
    bool ask(Client& client) const;
    bool answer(Client& client) const;
    static bool drain(const Client& client);
    void pushOutOne();

    const TNLib400::SAnsiString m_kind;
    const std::string m_answer;
    /// Where the name's field begins in the answer.
    const std::size_t m_nameField;
    std::vector<Client> m_clients;
    std::vector<TNLib400::CSISocket::Watch> m_watches;
};

}  // namespace Keplibhelper400
