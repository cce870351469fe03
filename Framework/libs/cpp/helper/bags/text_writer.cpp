/*
 * Writes the properties of a bag as text. Versions 2 and 3 go through a PropertyWriter, which
 * gathers short pieces in its own buffer and appends names and long values straight to the target,
 * so its creator must call flush() at the end. Version 1 has a loop of its own over wide text.
 * MakeURLW() and MakeURLA() hand a bag to each other by version and convert the result, while
 * Get() first copies the bag if it has another version than the one asked for.
 */
#include <iterator>
#include <utility>

#include "holders.h"
#include "ids.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireob_holder.h"
#include "text_syntax.h"
#include "tnlib/name_value_pairs.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using UrlVersion = TypeHolder::UrlVersion;

constexpr std::size_t kRoomPerProperty = 50;
constexpr std::uint32_t kWholeWord = 0xFFFFFFFF;

std::uint32_t wordOf(const TypeHolder& holder) {
    return holder.getFlag() | holder.getKind();
}

bool findName(std::int32_t id, SWCharStringCI& name) {
    if (CWireObject::LookupProperty(id, name)) return true;
    TN_FAIL("CWireObject::LookupProperty(id,name)");
    return false;
}

/// Holders and their texts lie all over the heap. Asking for them at once lets the waits for memory overlap. Unless
/// it is inlined, g++ drops the call as one without effect.
[[gnu::always_inline]] inline void prefetch(const Keplibhelper400::detail::PropertyTable& properties) {
    for (const auto entry : properties) __builtin_prefetch(entry.holder);
    // This loop has to read the holders to find their texts, so it comes after all of them were
    // asked for.
    for (const auto entry : properties) {
        if (const auto* text = entry.holder->as<SWCharStringHolder>()) __builtin_prefetch(text->value().data());
    }
}

// Only the low six bits count, so callers pass a shifted word as it is.
char digitOf(std::uint32_t bits) {
    return kDigits[bits % kDigits.size()];
}

char* writeIdDigits(char* out, std::int32_t id) {
    const std::int32_t classNumber = id >> kClassShift;
    if (classNumber == kListClass) {
        *out++ = '.';
    } else if (classNumber != 0) {
        *out++ = '0';
        *out++ = digitOf(classNumber);
    }
    // From the highest digit down. The last round must have shift 0, so kClassShift has to be a
    // multiple of kDigitBits.
    for (int shift = kClassShift - kDigitBits; shift >= 0; shift -= kDigitBits) {
        // This is all that is left of the index and not one digit, so only leading zeros are
        // dropped. Index 64 gives 1 and then 64, written as "10", while index 0 leaves nothing.
        const std::int32_t digits = (id & kMaxIndex) >> shift;
        *out = digitOf(digits);
        // A leading zero is stored and then overwritten, so the buffer needs room for one
        // character more than the result.
        out += digits != 0 ? 1 : 0;
    }
    return out;
}

/// Zeros before the kind are left out, but for the first digit.
char* writeFlagDigits(char* out, std::uint32_t word) {
    *out++ = ',';
    // The first digit stays even as "0", for Base64ToInt32u() reads a lone digit as flags.
    char* kind = out + 1;
    for (const int shift : kFlagShifts) {
        *out = digitOf(word >> shift);
        // All four digits are stored, and the kind then goes over the first of the zeros at the
        // end: 3 gives ",03", and 0x4003 gives ",0013".
        if (*out++ != '0') kind = out;
    }
    *kind = digitOf(word);
    return kind + 1;
}

/// Appends properties in the form of version 2 or 3. Their short pieces gather in a buffer until flush().
class PropertyWriter {
public:
    PropertyWriter(SAsciiString& text, UrlVersion form) : m_text(text), m_byName(form < TypeHolder::kVersion3) {}

    /// False, after an assertion, for an id that the form would write with a name but that has none. Read back, such
    /// ids would all become one.
    bool canName(std::int32_t id) {
        // Kept with m_name, so that writeId() need not look up the same id again.
        m_namedId = keyOf(id);
        return !needsName(m_namedId) || findName(m_namedId, m_name);
    }

    /// An Any has no text form, and is left out.
    void writeProperty(std::int32_t id, const TypeHolder& holder, std::uint32_t word) {
        if (holder.getKind() == CORBA_tk_any) return;
        // put() and the digit writers do not look for the buffer's end, so room for all short
        // pieces of a property is made here.
        if (std::end(m_buffer) - m_end < kLongestPieces) flush();
        writeId(id);
        const auto writePlain = [&]<class T>(const T&) { writeValue(holder.as<ValueHolder<T>>()->value()); };
        withPlainType(holder.getKind(), writePlain, [&] { writeValue(*holder.as<WireObjectHolder>()); });
        writeFlags(word);
    }

    /// A nameless id is written with an empty name, after canName()'s assertion.
    void writeId(std::int32_t id) {
        // The first "&" of a text doubles as the separator after the version digit, which the
        // reader passes over.
        put('&');
        if (!needsName(keyOf(id))) {
            m_end = writeIdDigits(m_end, keyOf(id));
            return;
        }
        if (m_namedId != keyOf(id) && !canName(id)) m_name.clear();
        if (!m_byName) put('_');
        // flush() comes first, so that the name lands behind the "&" and "_" that waited in the
        // buffer.
        CNameValuePairs::URLStrEncodeAppend(flush(), m_name);
    }

    void writeFlags(std::uint32_t word) { m_end = writeFlagDigits(m_end, word); }

    void put(char character) { *m_end++ = character; }

    SAsciiString& flush() {
        m_text.append(m_buffer, std::exchange(m_end, m_buffer) - m_buffer);
        return m_text;
    }

private:
    /// Enough for an id, a number and a flag word.
    static constexpr std::ptrdiff_t kLongestPieces = 16 + TNLib400::detail::kMaxNumberLength;

    // idFromDigits() refuses an id from kDynamicBase up, so version 3 writes it by name too.
    bool needsName(std::int32_t key) const { return m_byName || key >= kDynamicBase; }

    /// Version 3 leaves out a zero, false and the empty text, with their "=".
    bool startValue(bool isNothing) {
        if (isNothing && !m_byName) return false;
        put('=');
        return true;
    }

    template <HeldNumber T>
    void writeValue(T value) {
        // Only an integral zero is left out. The "+" turns a bool or a small integer into an int,
        // so that true is written as 1.
        if (startValue(std::integral<T> && value == T())) m_end = TNLib400::detail::writeNumber(m_end, +value, 10);
    }

    void writeValue(const SWCharString& value) {
        if (startValue(value.empty())) CNameValuePairs::URLStrEncodeAppend(flush(), value);
    }

    void writeValue(const WireObjectHolder& nested) {
        put('=');
        nested.appendInBraces(flush());
    }

    SAsciiString& m_text;
    bool m_byName;
    /// The name that canName() found, and the id whose it is.
    std::int32_t m_namedId = -1;
    SWCharStringCI m_name;
    char m_buffer[256];
    // Points into this very object, so a writer must not be copied.
    char* m_end = m_buffer;
};

/// Version 1 knows a nested bag as a text with ePropBag.
void appendFlagsAndKind(SWCharString& text, const TypeHolder& holder, std::uint32_t mask, UrlVersion form) {
    // holderFromFields() makes it a bag again by kBagFlag.
    const bool bagAsText = holder.getKind() == tcPropBag && form == TypeHolder::kVersion1;
    appendNumber(text += u',',
                 static_cast<std::int32_t>(holder.getFlag() & mask & TypeHolder::BITMASK_NOTVERSIONDELTA));
    appendNumber(text += u',', std::uint32_t{bagAsText ? CORBA_tk_wstring : holder.getKind()});
}

}  // namespace

bool TypeHolder::EncodePropertyId(SAsciiString& text, std::int32_t id, bool withEquals) {
    PropertyWriter writer(text, kVersion3);
    writer.writeId(id);
    if (withEquals) writer.put('=');
    writer.flush();
    return withEquals;
}

void TypeHolder::EncodePropertyId_V2(SAsciiString& text, std::int32_t id) {
    PropertyWriter writer(text, kVersion2);
    writer.writeId(id);
    writer.flush() += '=';
}

void TypeHolder::Int32uToBase64(SAsciiString& text, std::uint32_t word) {
    PropertyWriter writer(text, kVersion3);
    writer.writeFlags(word);
    writer.flush();
}

void TypeHolder::FlagsToBase64(SAsciiString& text, std::uint32_t mask, std::uint32_t orFlags) const {
    // The mask comes last, so it also takes bits out of orFlags, and out of the kind if it does
    // not cover that.
    Int32uToBase64(text, (m_word | orFlags) & mask);
}

void TypeHolder::EncodeAndAppendToString(SAsciiString& text, std::int32_t id, std::uint32_t mask,
                                         std::uint32_t orFlags) const {
    // No version digit is written here; that is left to the caller.
    PropertyWriter writer(text, getVersion());
    writer.writeProperty(id, *this, (m_word | orFlags) & mask);
    writer.flush();
}

void TypeHolder::EncodeAndAppendToString(SAsciiString& text, std::int32_t id) const {
    EncodeAndAppendToString(text, id, BITMASK_NOTVERSIONDELTA, 0);
}

void TypeHolder::AppendStringFlagKind(SWCharString& text, std::uint32_t mask) const {
    appendFlagsAndKind(text, *this, mask, getVersion());
}

void TypeHolder::AppendStringFlagKind(SWCharString& text) const {
    AppendStringFlagKind(text, kWholeWord);
}

void CWireObject::EncodeInitializeString(SAsciiString& text, UrlVersion version) {
    text += version == TypeHolder::kVersion2 ? '2' : '3';
}

void CWireObject::EncodeAllocateString(SAsciiString& text, std::uint32_t count) {
    text.reserve(count * kRoomPerProperty);
}

void CWireObject::EncodeAllocateString(SWCharString& text, std::uint32_t count) {
    text.reserve(count * kRoomPerProperty);
}

void CWireObject::EncodeAndAppendToString(SAsciiString& text, std::uint32_t mask, std::uint32_t excludeFlags,
                                          std::uint32_t requireFlags, const IdSet& excludedIds) const {
    const UrlVersion form = m_version == TypeHolder::kVersion2 ? TypeHolder::kVersion2 : TypeHolder::kVersion3;
    const std::size_t start = text.size();
    PropertyWriter writer(text, form);
    prefetch(m_properties);
    for (const auto [id, holder] : m_properties) {
        const std::uint32_t flags = holder->getFlag();
        // One excluded flag is enough to skip a property, but all required flags must be set:
        // requiring 6 skips flags of 2, as 6 & ~2 is 4.
        if ((flags & excludeFlags) || (requireFlags & ~flags) || excludedIds.contains(id)) continue;
        if (!writer.canName(id)) continue;
        // The digit comes just before the first property, so nothing is appended if none passes
        // the tests. It may go around the writer's buffer, which is still empty then, and it makes
        // the text longer, so this is true only once.
        if (text.size() == start) EncodeInitializeString(text, form);
        writer.writeProperty(id, *holder, wordOf(*holder) & mask);
    }
    writer.flush();
    // Version 2 has ":" in place of the first "&", and so has a version 1 bag, which is written in
    // form 3 here. The digit can stand alone if only Anys passed the tests, hence the look at the
    // size.
    if (m_version < TypeHolder::kVersion3 && text.size() > start + 1) text[start + 1] = ':';
}

void CWireObject::EncodeAndAppendToString(SAsciiString& text, const IdSet& excludedIds) const {
    EncodeAndAppendToString(text, TypeHolder::BITMASK_NOTVERSIONDELTA, 0, 0, excludedIds);
}

void CWireObject::EncodeAndAppendToString_V1(SWCharString& text, std::uint32_t mask, const IdSet& excludedIds) const {
    if (GetCount() == 0) return;
    if (text.empty()) EncodeAllocateString(text, GetCount());
    // Taken after the header, so that "&" stands only between properties.
    const std::size_t start = text.append(SWCharStringFromAscii(kVersion1Header)).size();
    for (const auto [id, holder] : m_properties) {
        SWCharString value;
        SWCharStringCI name;
        if (excludedIds.contains(id) || !holder->ToString(value)) continue;
        if (!LookupProperty(id, name)) {
            TN_FAIL("CWireObject::LookupProperty(iter.GetKey(),name)");
            continue;
        }
        if (text.size() > start) text += u'&';
        text.append(CNameValuePairs::URLStrEncode(name)).append(u"=").append(CNameValuePairs::URLStrEncode(value));
        appendFlagsAndKind(text, *holder, mask, TypeHolder::kVersion1);
    }
}

SWCharString CWireObject::MakeURLW() const {
    if (m_version != TypeHolder::kVersion1) return SWCharStringFromAscii(CWireObject::MakeURLA(0, 0));
    SWCharString text;
    EncodeAndAppendToString_V1(text, kWholeWord, {});
    return text;
}

SAsciiString CWireObject::MakeURLA(std::uint32_t excludeFlags, std::uint32_t requireFlags) const {
    // The two filters do not apply to version 1.
    if (m_version == TypeHolder::kVersion1) return SAsciiStringFromWide(CWireObject::MakeURLW());
    SAsciiString text;
    EncodeAllocateString(text, GetCount());
    EncodeAndAppendToString(text, TypeHolder::BITMASK_NOTVERSIONDELTA, excludeFlags, requireFlags, {});
    return text;
}

SAsciiString CWireObject::MakeURLADelta(std::uint32_t excludeFlags, std::uint32_t requireFlags) const {
    // The dirty flag chooses the properties but is kept out of the text.
    constexpr std::uint32_t kMask = TypeHolder::BITMASK_NOTVERSIONDELTA & ~kDirtyFlag;
    SAsciiString text;
    EncodeAllocateString(text, GetCount());
    EncodeAndAppendToString(text, kMask, excludeFlags, requireFlags | kDirtyFlag, {});
    return text;
}

std::int32_t CWireObject::Get(SAsciiString& text, std::uint32_t& size, EnumPropOptions requireBit,
                              EnumPropOptions excludeBit, UrlVersion version) const {
    if (version != TypeHolder::kVersion2) version = TypeHolder::kVersion3;
    // The copy must come out with the version asked for, as the calls end only when both agree.
    if (version != m_version) return CWireObject(*this, version).Get(text, size, requireBit, excludeBit, version);
    text.clear();
    // With ePropNoFilter as excludeBit the text stays empty, while as requireBit it only drops
    // that condition.
    if (excludeBit != ePropNoFilter) {
        const std::uint32_t required = requireBit == ePropNoFilter ? 0 : flagOf(requireBit);
        EncodeAllocateString(text, GetCount());
        EncodeAndAppendToString(text, TypeHolder::BITMASK_NOTVERSIONDELTA, flagOf(excludeBit), required, {});
    }
    size = static_cast<std::uint32_t>(text.size());
    // For "3&5=7,03" size is 8 and the result 7. The empty text is tested apart, as size - 1 would
    // wrap around.
    return text.empty() ? 0 : static_cast<std::int32_t>(size - 1);
}

}  // namespace Keplibhelper400
