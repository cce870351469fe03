/*
 * Serves the clients that ask a server for its IOR, all on one thread. Each one moves from Asking
 * through Answering to Closing, with a new deadline at each step. serve() waits for whichever
 * socket or deadline comes first and lets goOn() run the step of each ready client; a step that
 * returns false drops the client, and its socket with it. The answer is the same for everyone and
 * is built once, in the constructor.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "port_clients.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

// Each limit covers a whole stage and is not extended by partial progress.
constexpr std::chrono::seconds kRequestTime{5};
constexpr std::chrono::seconds kAnswerTime{10};
constexpr std::chrono::seconds kClosingTime{1};

void traceFailure(const char* format) {
    TN_TRACE(format, CSISocket::getLastErrorStr());
    TN_TRACE("VEMAPortListener::run: handling request failed\n");
}

}  // namespace

std::string lengthAndText(const SAnsiString& text) {
    std::string field;
    // The highest byte goes first: a text of 300 bytes is preceded by 0, 0, 1 and 44, as 1 * 256 +
    // 44 = 300.
    for (const int shift : {24, 16, 8, 0}) field += static_cast<char>(text.size() >> shift);
    field += text;
    return field;
}

bool asksFor(const SAnsiString& kind, std::string_view request) {
    // The sizes are compared first, so a request that is only the beginning of the kind is
    // refused.
    if (request.size() == kind.size() && kind.compareNoCase(request) == 0) return true;
    TN_TRACE(
        "VEMAPortListener::HandleRequest: Request for factory of kind '%s' is received.  But supported kind is '%s'\n",
        SAnsiString(request), kind);
    return false;
}

// The name's field follows the IOR's four length bytes and its text: with an IOR of 300 bytes it
// begins at 304.
PortClients::PortClients(const SWCharString& kind, const SWCharString& ior, const SWCharString& name)
    : m_kind(SAnsiStringFromWide(kind)),
      m_answer(lengthAndText(SAnsiStringFromWide(ior)) + lengthAndText(SAnsiStringFromWide(name))),
      m_nameField(4 + SAnsiStringFromWide(ior).size()) {}

void PortClients::add(ScopedSocket connection) {
    // Makes room before adding, so that there are never more than kMaxClients.
    if (m_clients.size() >= kMaxClients) pushOutOne();
    m_clients.push_back({std::move(connection), Stage::Asking, MonotonicClock::now() + kRequestTime});
}

int PortClients::serve(int listening, MonotonicClock::time_point deadline) {
    m_watches.clear();
    // The watches stand in the order of m_clients, with the listening socket last; the index below
    // and back() at the end depend on this. Only a client that is taking its answer is watched for
    // writing.
    for (const Client& client : m_clients) m_watches.push_back({client.socket.get(), client.stage == Stage::Answering});
    if (listening >= 0) m_watches.push_back({listening});
    const int ready = CSISocket::waitForAny(m_watches, nextDeadline(deadline));
    const MonotonicClock::time_point now = MonotonicClock::now();
    std::size_t i = 0;
    std::erase_if(m_clients, [&](Client& client) {
        const bool isReady = m_watches[i++].ready;
        // The deadline is checked first, so a client whose time is up is dropped even if its
        // socket is ready.
        return now >= client.deadline || (isReady && !goOn(client));
    });
    // Reported only now, so that clients whose time is up are dropped even after a failed wait.
    if (ready < 0) return -1;
    return listening >= 0 && m_watches.back().ready ? 1 : 0;
}

MonotonicClock::time_point PortClients::nextDeadline(MonotonicClock::time_point deadline) const {
    for (const Client& client : m_clients) deadline = std::min(deadline, client.deadline);
    return deadline;
}

bool PortClients::goOn(Client& client) const {
    switch (client.stage) {
    case Stage::Asking: return ask(client);
    case Stage::Answering: return answer(client);
    case Stage::Closing: return drain(client);
    }
    return false;
}

/// One receive only, as the clients expect.
bool PortClients::ask(Client& client) const {
    // Has the size of the kind, so a longer request is read only that far and its other bytes stay
    // in the socket.
    std::string request(m_kind.size(), '\0');
    const std::ptrdiff_t count = CSISocket::recv(client.socket.get(), request.data(), request.size());
    if (count < 0) {
        traceFailure("VEMAPortListener::HandleRequest: Error in recv: %s\n");
        return false;
    }
    // A client that has closed gives a count of 0, and the empty request then fails the comparison
    // unless the kind is empty too.
    request.resize(count);
    if (!asksFor(m_kind, request)) {
        TN_TRACE("VEMAPortListener::run: handling request failed\n");
        return false;
    }
    client.stage = Stage::Answering;
    client.deadline = MonotonicClock::now() + kAnswerTime;
    // Tries at once instead of waiting for the next round; if the socket takes nothing yet, the
    // client stays in Answering.
    return answer(client);
}

/// Closing a socket with unread bytes resets the connection, and drops what is still on its way to the client. So the
/// client is given a while to close first.
bool PortClients::answer(Client& client) const {
    // A send may take only a part, so each call goes on from where the last one stopped.
    const std::string_view rest = std::string_view(m_answer).substr(client.sent);
    const std::ptrdiff_t count = CSISocket::sendSome(client.socket.get(), rest.data(), rest.size());
    if (count < 0 && CSISocket::getLastError() == CSISocket::kWouldBlock) return true;
    if (count < 0) {
        traceFailure(client.sent < m_nameField ? "VEMAPortListener::HandleRequest: Error in send: %s\n"
                                               : "VEMAPortListener::HandleRequest: Error in send: %s");
        return false;
    }
    client.sent += count;
    if (client.sent < m_answer.size()) return true;
    // Tells the client that the answer is complete, while its own bytes can still be received.
    CSISocket::shutdown(client.socket.get(), CSISocket::Direction::Send);
    client.stage = Stage::Closing;
    client.deadline = MonotonicClock::now() + kClosingTime;
    return true;
}

bool PortClients::drain(const Client& client) {
    std::array<char, 4096> unread{};
    // What arrives is thrown away. A count of 0 means that the client has closed, and like an
    // error it ends the stage.
    return CSISocket::recv(client.socket.get(), unread.data(), unread.size()) > 0;
}

/// A client that is taking its answer, or has taken it, is only pushed out when all are.
void PortClients::pushOutOne() {
    // Clients are added at the end and erasing keeps their order, so the first one found is the
    // oldest.
    const auto asking =
        std::ranges::find_if(m_clients, [](const Client& client) { return client.stage == Stage::Asking; });
    m_clients.erase(asking == m_clients.end() ? m_clients.begin() : asking);
}

}  // namespace Keplibhelper400
