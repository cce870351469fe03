/*
 * Reads a bag back from its text form. Set() goes through read() to decode(), which picks the
 * version by the first character and runs a TextReader. The reader cuts off one token after
 * another, notes in m_separator what ended it, makes a holder from the tokens and stores it. A
 * wrong separator gives false, a text cut short still counts as read, and too deep a nesting is
 * thrown up to the outermost call.
 */
#include <algorithm>
#include <charconv>
#include <new>
#include <typeinfo>
#include <utility>

#include "holders.h"
#include "ids.h"
#include "keplibhelper/wireob.h"
#include "separator_finder.h"
#include "text_syntax.h"
#include "tnlib/input_limits.h"
#include "tnlib/name_value_pairs.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

constexpr std::int32_t kBadId = -1;
/// The version digit and the separator after it.
constexpr std::size_t kHeaderLength = 2;
/// For reserving room: a low guess at the length of a property, and a count whose table is still a small allocation.
constexpr std::size_t kShortProperty = 12;
constexpr std::size_t kFewProperties = 60;

// What stands for the separator when a token ends without one.
constexpr char kEndOfText = '\0';
constexpr char kEndInBraces = '\1';
constexpr char kBraceOutOfPlace = '\2';

/// The states that an assertion names when the text ends too early.
enum State { readingId = 0, readingValue = 1, insideBraces = 5 };

// Six bits to a digit: "1?" is 1 * 64 + 10 = 74. The test in the loop stops long input before it
// can overflow, and catches the negative values of characters below '0'. No digits at all mean
// index 0, which the writer spells that way.
std::int32_t idFromDigits(int classNumber, std::string_view digits) {
    std::int64_t index = 0;
    for (const char digit : digits) {
        index = index * (1 << kDigitBits) + digitValue(digit);
        if (index < 0 || index >= kDynamicBase) return kBadId;
    }
    const std::int64_t id = classNumber * (std::int64_t{1} << kClassShift) + index;
    return classNumber >= 0 && id < kDynamicBase ? static_cast<std::int32_t>(id) : kBadId;
}

std::int32_t idFromName(std::string_view escaped) {
    return CWireObject::LookupProperty(CNameValuePairs::URLStrDecode(escaped));
}

bool refuseStructure() {
    TN_FAIL("false", "Error: Wrong number of parameters in URL ");
    return false;
}

bool refuseLastValue() {
    TN_FAIL("false", "Out of memory or unknown type to create!");
    return false;
}

}  // namespace

/// One pass over a text, which stores each property in the bag as soon as it is whole.
class CWireObject::TextReader {
public:
    // The text is cut at its first NUL, so that kEndOfText in m_separator can only mean its end.
    TextReader(CWireObject& bag, std::string_view text, int level)
        : m_bag(bag), m_rest(text.substr(0, text.find('\0'))), m_finder(m_rest), m_level(level) {}

    // Takes "3&5=7,03" apart as the id "5", the value "7" and the flags "03". The version of the
    // text settles how the id is read, while the holder gets the version of the bag.
    bool readVersion2Or3(UrlVersion version) {
        skip(kHeaderLength);
        m_bag.m_properties.reserve(std::min(m_rest.size() / kShortProperty, kFewProperties));
        while (true) {
            const std::string_view id = nextToken();
            if (m_separator == kEndOfText) return acceptEarlyEnd(readingId);
            const std::string_view value = m_separator == '=' ? nextValue() : std::string_view();
            if (m_separator == kEndOfText) return acceptEarlyEnd(readingValue);
            if (m_separator == kEndInBraces) return acceptEarlyEnd(insideBraces);
            if (m_separator != ',') return refuseStructure();
            const std::string_view flags = nextToken();
            if (!endsProperty() || flags.size() > kMaxFlagDigits) return refuseStructure();

            TypeHolder::Ptr holder = holderFromTokens(value, flags, m_bag.m_version, m_level + 1);
            // A value that gives no holder fails the read only at the end of the text. Before that
            // the property is dropped and the loop goes on.
            if (!holder && m_separator == kEndOfText) return refuseLastValue();
            if (holder && !store(TypeHolder::DecodePropertyId(id, version), std::move(holder)))
                return refuseStructure();
            if (m_separator == kEndOfText) return true;
        }
    }

    // The header is passed by its length and not compared. A property looks like "a=7,0,3", with
    // the flags before the kind, and braces have no meaning here.
    bool readVersion1() {
        skip(kVersion1Header.size());
        do {
            SWCharString name;
            SWCharString value;
            SWCharString flags;
            SWCharString kind;
            // The first field that ends wrongly stops the chain, so m_separator still tells how
            // that one ended.
            if (nextField(name) != '=' || nextField(value) != ',' || nextField(flags) != ',') {
                return m_separator == kEndOfText ? acceptEarlyEndOfVersion1() : refuseStructure();
            }
            nextField(kind);
            if (!endsProperty()) return refuseStructure();

            TypeHolder::Ptr holder = holderFromFields(value, strToLongW(flags), kind);
            if (!holder) return refuseValueOfVersion1();
            if (!store(LookupProperty(name), std::move(holder))) return refuseStructure();
        } while (m_separator != kEndOfText);
        return true;
    }

private:
    // The limit matters at the last token, where take() asks for one character more than is left.
    void skip(std::size_t count) { m_rest.remove_prefix(std::min(count, m_rest.size())); }
    bool endsProperty() const { return m_separator == '&' || m_separator == kEndOfText; }

    /// Passes a token and the separator after it, which is kept in m_separator.
    std::string_view take(std::size_t length) {
        const std::string_view token(m_rest.data(), length);
        m_separator = length < m_rest.size() ? m_rest[length] : kEndOfText;
        skip(length + 1);
        return token;
    }

    [[gnu::always_inline]] std::string_view nextToken() { return take(m_finder.find(m_rest)); }

    /// Separators do not count between braces. A "}" closes one that was opened, and a value that starts with braces
    /// ends with them: it is the text between them.
    std::string_view nextValue() {
        // For "a{b,c}d," the tokens are "a" and "d", and the result runs from the start of the
        // first to the end of the last, with the braces between them.
        const char* const start = m_rest.data();
        std::string_view last = nextToken();
        if (last.empty() && m_separator == '{') return nextNestedText();
        while (m_separator == '{' && skipBraces()) last = nextToken();
        if (m_separator == '}') m_separator = kBraceOutOfPlace;
        return {start, last.data() + last.size()};
    }

    std::string_view nextNestedText() {
        const char* const start = m_rest.data();
        if (!skipBraces()) return {};
        const std::string_view text(start, m_rest.data() - 1);
        // A separator must follow the closing brace at once.
        if (!nextToken().empty() || m_separator == '{' || m_separator == '}') m_separator = kBraceOutOfPlace;
        return text;
    }

    bool skipBraces() {
        // m_rest starts behind an opened brace, so the scan ends at the brace that closes it: at 5
        // for "a{b}c},03". There deepest is 1, which makes level 2 in a bag of level 0. The depth
        // is tested before this nested text is decoded.
        const BraceScan scan = scanBraces(m_rest);
        if (m_level + 1 + scan.deepest > kMaxNesting) refuseNesting();
        if (scan.end == m_rest.npos) {
            m_separator = kEndInBraces;
        } else {
            skip(scan.end + 1);
        }
        return m_separator == '{';
    }

    char nextField(SWCharString& field) {
        field = CNameValuePairs::URLStrDecode(take(std::min(m_rest.find_first_of("&=,"), m_rest.size())));
        return m_separator;
    }

    TypeHolder::Ptr holderFromFields(const SWCharString& value, std::int32_t flags,
                                     const SWCharString& kindText) const {
        std::uint32_t number = CORBA_tk_null;
        strToUlW(kindText, number);
        // Version 1 writes a nested bag with the kind of a wide string, so the flag outweighs the
        // number.
        const auto kind = flags & kBagFlag ? tcPropBag : static_cast<CORBA_TCKind>(number);
        TypeHolder::Ptr holder = holderFromWideText(value, kind, m_bag.m_version, m_level + 1);
        if (holder) holder->setFlag(flags & ~TypeHolder::BITMASK_KIND);
        return holder;
    }

    bool store(std::int32_t id, TypeHolder::Ptr holder) {
        // A nested bag would lie one level deeper than this one. Version 1 needs the test here, as
        // it never calls skipBraces().
        if (holder->getKind() == tcPropBag && m_level >= kMaxNesting) refuseNesting();
        if (id == kBadId) return false;
        if (typeid(m_bag) == typeid(CWireObject)) {
            // With no override to call, the holder's reference is handed over and not counted up and down.
            endLoan(m_bag.m_properties.put(id, std::move(holder)).get());
        } else {
            m_bag.SetPropW(id, holder);
        }
        return true;
    }

    // Gives true although both assertions fire: what was read before the cut is kept.
    static bool acceptEarlyEnd(State state) {
        TN_FAIL("state == foundValue", ":%1", state);
        refuseStructure();
        return true;
    }

    static bool acceptEarlyEndOfVersion1() {
        TN_FAIL("state == foundFlag");
        refuseStructure();
        return true;
    }

    bool refuseValueOfVersion1() const {
        if (m_separator == kEndOfText) return refuseLastValue();
        TN_FAIL("false", "Out of memory or unknown TypeHolder to create!");
        return false;
    }

    CWireObject& m_bag;
    std::string_view m_rest;
    SeparatorFinder m_finder;
    int m_level;
    char m_separator = kEndOfText;
};

// From version 3 on, the first character tells the form: "_" a name, "." the list class, "0" a
// class digit next, as in "02A" for class 2 and index 12, and otherwise class 0. The writer gives
// a plain index no leading zero, which leaves "0" free as a mark.
std::int32_t TypeHolder::DecodePropertyId(std::string_view token, UrlVersion version) {
    if (version < kVersion3) return idFromName(token);
    if (token.starts_with('_')) return idFromName(token.substr(1));
    if (token.starts_with('.')) return idFromDigits(kListClass, token.substr(1));
    if (!token.starts_with('0')) return idFromDigits(0, token);
    return token.size() < 2 ? kBadId : idFromDigits(digitValue(token[1]), token.substr(2));
}

std::uint32_t TypeHolder::Base64ToInt32u(std::string_view digits) {
    // The limit also keeps i inside kFlagShifts, since a fifth digit can only be the last and so
    // the kind.
    if (digits.size() > kMaxFlagDigits) return 0;
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A lone digit holds the top flags and not the kind. "0013" gives (1 << 14) + 3.
        const bool isKind = i > 0 && i + 1 == digits.size();
        word += static_cast<std::uint32_t>(digitValue(digits[i])) << (isKind ? 0 : kFlagShifts[i]);
    }
    return word;
}

void refuseNesting() {
    TN_FAIL("false", "A bag is nested more than %1 levels deep", kMaxNesting);
    throw NestingTooDeep();
}

bool CWireObject::Set(const SAsciiString& text) {
    bool isRead = false;
    takeIn([&] { isRead = read(text); }, false, nullptr);
    return isRead;
}

bool CWireObject::read(const SAsciiString& text) {
    try {
        return decode(text, 0);
    } catch (const std::bad_alloc&) {
        return refuseLastValue();
    } catch (const NestingTooDeep&) {
        return false;
    }
}

bool CWireObject::decode(std::string_view text, int level) {
    if (level > kMaxNesting) refuseNesting();
    if (text.empty()) return false;
    TextReader reader(*this, text, level);
    if (text[0] == '3') return reader.readVersion2Or3(TypeHolder::kVersion3);
    if (text[0] == '2') return reader.readVersion2Or3(TypeHolder::kVersion2);
    // Whatever starts with neither digit is taken for version 1.
    return reader.readVersion1();
}

// Unlike read(), this lets std::bad_alloc through to the caller.
bool CWireObject::Decode_V1(std::string_view text) try {
    return TextReader(*this, text, 0).readVersion1();
} catch (const NestingTooDeep&) {
    return false;
}

std::int32_t CWireObject::strToLongW(const SWCharString& text) {
    const SAsciiString digits = SAsciiStringFromWide(trimmed(text));
    std::int64_t number = 0;
    // from_chars() takes no "+", and leaves 0 if there is no number. Reading 64 bits and cutting
    // to 32 turns "4294967295" into -1, so flags may be written signed or unsigned.
    std::from_chars(digits.data() + (digits.starts_with('+') ? 1 : 0), digits.data() + digits.size(), number);
    return static_cast<std::int32_t>(number);
}

void CWireObject::strToUlW(const SWCharString& str, std::uint32_t& value) {
    if (!SWCharStringConv::FromString(str, value)) TN_FAIL("SWCharStringConv::FromString( str, value )");
}

}  // namespace Keplibhelper400
