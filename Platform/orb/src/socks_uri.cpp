// Which SOCKS servers lead to a host.
#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "orb/profiles.h"
#include "orb/properties.h"
#include "orb/socks.h"
#include "tnlib/trace.h"

namespace SOCKS {
namespace {

// The separators of the URI and the escape sign itself. hostFrom() refuses them and escape()
// encodes them, so a new separator in the grammar belongs here too.
constexpr std::string_view kReserved = "%&@:;/";
constexpr std::uint32_t kFirewallTag = 23;

void require(bool isSound, const char* complaint) {
    if (!isSound) throw URI::SyntaxError(complaint);
}

/// Takes the text up to the first `separator` off `text`, and the separator too. None, when there is no separator.
std::optional<std::string_view> takeUpTo(char separator, std::string_view& text) {
    const std::size_t end = text.find(separator);
    if (end == text.npos) return std::nullopt;
    // With ':' the text "a:b" gives "a" and leaves "b". When there is no separator the text stays
    // as it was, which callers use to read the last part.
    return std::exchange(text, text.substr(end + 1)).substr(0, end);
}

bool readWhole(std::string_view digits, auto& number, int radix) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, radix);
    // Both tests are needed: "80x" stops early without an error, while 70000 is an error for a
    // 16-bit number. An empty text fails as well.
    return error == std::errc() && end == digits.data() + digits.size();
}

std::string unescaped(std::string_view text) {
    std::string plain;
    while (const auto literal = takeUpTo('%', text)) {
        std::uint8_t octet = 0;
        require(text.size() >= 2 && readWhole(text.substr(0, 2), octet, 16), "A SOCKS URI has a broken escape");
        // For "a%40b" this appends "a" and then "@"; the "b" is added after the loop.
        plain.append(*literal) += static_cast<char>(octet);
        text.remove_prefix(2);
    }
    return plain.append(text);
}

std::string hostFrom(std::string_view text) {
    require(!text.empty() && text.find_first_of(kReserved) == text.npos, "A SOCKS URI has a missing or invalid host");
    return std::string(text);
}

void readLogin(std::string_view login, Server& server) {
    // The split comes before the decoding, so an escaped colon can be part of the user name.
    // Without a colon the user name stays empty and is refused below.
    server.user = unescaped(takeUpTo(':', login).value_or(""));
    server.password = unescaped(login);
    require(server.version == 5 && !server.user.empty(), "A SOCKS login needs version 5, a user name and a colon");
}

Server serverFrom(std::string_view entry) {
    Server server;
    const auto version = takeUpTo(';', entry);
    require(version == "4" || version == "5", "A SOCKS server's version is neither 4 nor 5");
    server.version = version == "4" ? 4 : 5;
    // Each step takes its part off the front, so the order is fixed. In "5;me:pw@proxy:1080" the
    // login must go before the host is sought, because it has a colon too.
    if (const auto login = takeUpTo('@', entry)) readLogin(*login, server);
    server.host = hostFrom(takeUpTo(':', entry).value_or(""));
    require(readWhole(entry, server.port, 10) && server.port != 0, "A SOCKS server has a missing or invalid port");
    return server;
}

Chain chainFrom(std::string_view text) {
    require(text.starts_with(kScheme), "A SOCKS URI does not begin with socks://");
    text.remove_prefix(kScheme.size());
    Chain chain;
    while (const auto entry = takeUpTo('&', text)) chain.push_back(serverFrom(*entry));
    // The last server has no '&' behind it. A chain that is returned therefore has at least one
    // server.
    chain.push_back(serverFrom(text));
    return chain;
}

Chain inboundChain() {
    const auto text = OBProperties::instance()->getProperty(kInboundProperty);
    try {
        // A missing property gives an empty chain. A broken one does too, but is reported.
        if (text) return chainFrom(*text);
    } catch (const URI::SyntaxError& error) {
        TN_FAIL("false", "The property %1 is ignored. %2", kInboundProperty, error.what());
    }
    return {};
}

bool isSamePlace(const Server& left, const Server& right) {
    // Version and login do not count, and the case of the host does not matter.
    return left.port == right.port && TNLib400::compareNoCase(left.host, right.host) == 0;
}

bool namesFirewall(const IOP_TaggedProfile& profile) {
    return profile.tag == IOP_TAG_INTERNET_IOP &&
           std::ranges::count(OB::bodyOf(profile).components, kFirewallTag, &IOP_TaggedComponent::tag) > 0;
}

}  // namespace

void URI::parse(std::string_view text) {
    // Filled aside and moved at the end, so a syntax error leaves this URI unchanged.
    URI parsed;
    if (text.find("://") == text.npos) {
        parsed.m_targetHost = text;
    } else {
        const std::size_t slash = text.rfind('/');
        // The slash found must lie beyond the scheme's own, or there is no target behind the
        // servers.
        require(slash >= kScheme.size(), "A SOCKS URI has no target host");
        parsed.m_mechanisms = chainFrom(text.substr(0, slash));
        parsed.m_targetHost = hostFrom(text.substr(slash + 1));
    }
    *this = std::move(parsed);
}

std::string escape(std::string_view text) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string escaped;
    for (const char character : text) {
        if (kReserved.find(character) == kReserved.npos) {
            escaped += character;
        } else {
            // '@' is 0x40 and becomes "%40". Only the reserved characters get here, all of them
            // ASCII, so the shift gives a valid index.
            escaped += {'%', kDigits[character >> 4], kDigits[character & 15]};
        }
    }
    return escaped;
}

bool obtainFirewall(std::string_view iorText) {
    const bool isBehindOne = std::ranges::any_of(OB::iorFromText(iorText).profiles, namesFirewall);
    if (isBehindOne) TN_TRACE("A reference names a firewall, but calls go to its host directly");
    return isBehindOne;
}

}  // namespace SOCKS

bool OBFirewall::GetConnectingFirewall(const SOCKS::Chain& mechanisms, SOCKS::Chain& chosen) {
    const SOCKS::Chain own = SOCKS::inboundChain();
    // Servers shared with the process's own chain, counted from the front, are left out. If the
    // mechanisms are A, B, C and the own chain is A, B, then C remains; if all are shared, nothing
    // does and the result is false.
    chosen.assign(std::ranges::mismatch(mechanisms, own, SOCKS::isSamePlace).in1, mechanisms.end());
    return !chosen.empty();
}
