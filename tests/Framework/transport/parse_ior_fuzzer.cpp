/*
 * Feeds arbitrary input to ParseIOR and aborts when an accepted reference gives an impossible host
 * or port.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keplibhelper/parse_ior.h"
#include "orb/exceptions.h"
#include "tnlib/log.h"

namespace {

void parse(const std::string& text) {
    TNLib400::SAnsiString host;
    int port = 0;
    try {
        Keplibhelper400::ParseIOR(text.c_str(), host, port);
    } catch (const CORBA_SystemException&) {
        // A system exception is the proper answer to damaged text; an exception of another type
        // escapes and ends the run.
        return;
    }
    // Each octet of the host takes two hex digits in the text, so a longer host cannot have come
    // from the input.
    if (host.size() > text.size() / 2 || port < 0 || port > 65535) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Reports are dropped, since damaged input may cause them on every run.
    TNLib400::SLogger::setSink([](const TNLib400::Report&) {});
    return 0;
}

/// The input is tried as the text of a reference, and as the octets inside one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr const char* kDigits = "0123456789abcdef";
    std::string encoded = "IOR:";
    for (std::size_t i = 0; i < size; ++i) encoded += {kDigits[data[i] >> 4], kDigits[data[i] & 15]};
    parse(encoded);
    parse(std::string(data, data + size));
    return 0;
}
