/*
 * Keeps a holder's kind, flags and version delta together in the single word m_word, where each
 * setter masks its own part in and carries the rest over. It also estimates the heap use of
 * strings and prints flags as words. The base assignment and comparison are fallbacks that assert,
 * because the value itself lives in the child classes.
 */
#include "keplibhelper/typeholder.h"

#include <cstdlib>
#include <ostream>
#include <string>

#include "holders.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

constexpr std::pair<PropOptions::EnumPropOptions, std::string_view> kFlagWords[] = {
    {PropOptions::ePropReadOnly, "read-only "},
    {PropOptions::ePropIndex, "index "},
    {PropOptions::ePropDirty, "dirty "},
    {PropOptions::ePropDelete, "delete "},
    {PropOptions::ePropNoCopy, "no-copy "},
    {PropOptions::ePropHidden, "hidden "},
    {PropOptions::ePropEncrypted, "encrypted "},
    {PropOptions::ePropBinary, "binary "},
    {PropOptions::ePropIdList, "id-list "},
    {PropOptions::ePropWasDeleted, "was-deleted "},
    {PropOptions::ePropNoCopyButCommit, "no-copy-but-commit "},
};

template <class Char>
std::uint32_t allocSize(const SString_t<Char>& text) {
    // The estimate follows capacity, not length: 7 two-byte characters are 14 bytes and count as
    // 32, while 10 are 20 bytes and count as 40.
    if (text.empty()) return 16;
    const auto bytes = static_cast<std::uint32_t>(text.capacity() * sizeof(Char));
    return bytes < 16 ? 32 : bytes + 20;
}

}  // namespace

void TypeHolder::setFlag(std::int32_t newFlag) {
    TN_ASSERT((newFlag & BITMASK_KIND) == 0);
    // A bag keeps kBagFlag even when newFlag lacks it. All other bits outside the kind are
    // replaced, so a flag missing from newFlag is dropped.
    if (getKind() == tcPropBag) newFlag |= kBagFlag;
    m_word = getKind() | (newFlag & ~BITMASK_KIND);
}

void TypeHolder::setKind(CORBA_TCKind type) {
    TN_ASSERT((type & ~BITMASK_KIND) == 0);
    m_word = getFlag() | (type & BITMASK_KIND);
}

void TypeHolder::setVersionDelta(std::uint16_t newVersionDelta) {
    TN_ASSERT(((newVersionDelta << STARTBIT_VERSIONDELTA) & ~BITMASK_VERSIONDELTA) == 0);
    m_word = (m_word & BITMASK_NOTVERSIONDELTA) | ((newVersionDelta << STARTBIT_VERSIONDELTA) & BITMASK_VERSIONDELTA);
}

std::int32_t TypeHolder::refuseBit() {
    TN_FAIL("bit >= STARTBIT_PROPFLAGS && bit < 32");
    return 0;
}

TypeHolder& TypeHolder::operator=(const TypeHolder&) {
    TN_FAIL("false", "Should not call into TypeHolder::operator=, the child class should implement the operator=");
    std::abort();
}

int TypeHolder::compare(const TypeHolder*) const {
    TN_FAIL("false");
    return -1;
}

std::uint32_t GetStringAllocSize(const SWCharString& text) {
    return allocSize(text);
}

std::uint32_t GetStringAllocSize(const SAsciiString& text) {
    return allocSize(text);
}

// Words come out in table order, each with a trailing blank that trimmed() takes off at the end: a
// read-only, hidden longlong prints " (read-only hidden longlong)".
std::ostream& operator<<(std::ostream& out, PrintPair pair) {
    std::string words;
    for (const auto& [bit, word] : kFlagWords) {
        if (pair.flags & PropOptions::flagOf(bit)) words += word;
    }
    if (pair.kind == CORBA_tk_double && !(pair.flags & (kBagFlag | kDateTimeFlag))) words += "double ";
    if (pair.kind == CORBA_tk_longlong && !(pair.flags & kBagFlag)) words += "longlong ";
    return out << " (" << trimmed(words) << ')';
}

}  // namespace Keplibhelper400
