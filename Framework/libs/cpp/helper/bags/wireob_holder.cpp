/*
 * Holds a nested bag in one of two forms: encoded text, or the CWireObject decoded from it on
 * first use. While m_value is null the text is the value; once decoding succeeds the text is
 * dropped. The readers take m_lock, since even a const call may decode. Writers go through
 * replace(), which takes no lock, so they need the holder to themselves.
 */
#include "keplibhelper/wireob_holder.h"

#include <mutex>

#include "holders.h"
#include "text_syntax.h"
#include "tnlib/input_limits.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

bool isOfVersion(std::string_view text, TypeHolder::UrlVersion version) {
    const char mark = version == TypeHolder::kVersion1 ? kVersion1Header[0] : kDigits[version];
    return text.size() <= 1 || text[0] == mark;
}

/// Whether a reader that meets `text` between braces, inside `level` bags, takes all of it and no more as the value.
bool fitsInBraces(std::string_view text, int level) {
    // Text that passes is later written between braces unchanged, so a stray brace or a NUL would
    // corrupt the text around it. Depths add up: text inside 2 bags that nests 3 deep counts as 5
    // against kMaxNesting.
    const BraceScan scan = scanBraces(text);
    return scan.end == text.npos && scan.open == 0 && level + scan.deepest <= kMaxNesting &&
           text.find('\0') == text.npos;
}

}  // namespace

CSmartRefCountPtr<const CWireObject> WireObjectHolder::value() const {
    return shareRef(open());
}

const CSmartRefCountPtr<CWireObject>& WireObjectHolder::value() {
    // The caller can keep this pointer and write through it at any time, so the holder counts as
    // lent from here on. The const overload doesn't lend.
    m_lent = open() != nullptr;
    return m_value;
}

CWireObject* WireObjectHolder::open() const {
    const std::lock_guard lock(m_lock);
    if (!m_value) {
        m_value = madeOrNull([&] { return decoded(m_text, m_level); });
        // Swapping frees the buffer, where clear() could keep its capacity. After a failed decode
        // the text stays, and the next call tries again.
        if (m_value) SAsciiString().swap(m_text);
    }
    return m_value.get();
}

// Unlike open(), this doesn't decode; null means the value is still text.
CWireObject* WireObjectHolder::openedBag() const {
    const std::lock_guard lock(m_lock);
    return m_value.get();
}

// Choosing the form and copying the text happen under one lock, so another thread's open() can't
// drop the text in between. Text is appended, so a caller that wants just the value clears `text`
// first.
const CWireObject* WireObjectHolder::bagOrText(SAsciiString& text) const {
    const std::lock_guard lock(m_lock);
    if (!m_value) text += m_text;
    return m_value.get();
}

CSmartRefCountPtr<CWireObject> WireObjectHolder::decoded(std::string_view text, int level) const {
    auto bag = makeRef<CWireObject>(getVersion());
    bag->decode(text, level);
    return bag;
}

void WireObjectHolder::replace(CSmartRefCountPtr<CWireObject> bag, SAsciiString text) {
    // Must come before m_value changes, because endLoan reaches the old bag through it.
    if (bag != m_value) CWireObject::endLoan(this);
    m_value = std::move(bag);
    m_text = std::move(text);
    m_lent = false;
}

// Text in the holder's own version that fits is kept undecoded. Anything else is decoded at once,
// so that it is later encoded in this holder's version and excess nesting shows up here. Decoding
// finishes before replace() runs, so an exception leaves the old value and level in place.
void WireObjectHolder::setText(std::string_view text, int level) {
    if (isOfVersion(text, getVersion()) && fitsInBraces(text, level)) {
        replace(nullptr, SAsciiString(text));
    } else {
        replace(decoded(text, level), {});
    }
    m_level = static_cast<std::uint8_t>(level);
}

// Turns excess nesting into false; other exceptions pass through.
bool WireObjectHolder::takeText(std::string_view text, int level) try {
    setText(text, level);
    return true;
} catch (const NestingTooDeep&) {
    return false;
}

void WireObjectHolder::setValue(const CWireObject& bag) {
    replace(makeRef<CWireObject>(bag, getVersion()), {});
}

void WireObjectHolder::setValueShared(const CSmartRefCountPtr<CWireObject>& bag) {
    replace(bag, {});
    m_lent = m_value != nullptr;
    if (!m_value) TN_FAIL("m_value != NULL");
}

TypeHolder& WireObjectHolder::operator=(const TypeHolder& other) {
    const auto* source = other.as<WireObjectHolder>();
    if (!source || source == this) return *this;
    // `other` may lie inside the bag that is about to go.
    const std::int32_t flags = source->getFlag();
    SAsciiString text;
    if (const CWireObject* bag = source->bagOrText(text)) {
        // setValue finishes its copy before the old bag is released, so a source inside that bag
        // can still be read.
        setValue(*bag);
    } else {
        takeText(text, source->m_level);
    }
    setFlag(flags);
    return *this;
}

void WireObjectHolder::ToString(SAsciiString& text) const {
    text.clear();
    if (const CWireObject* bag = bagOrText(text)) text = bag->MakeURLA(0, 0);
}

bool WireObjectHolder::ToString(SWCharString& text) const {
    SAsciiString narrow;
    ToString(narrow);
    text = SWCharStringFromAscii(narrow);
    return true;
}

void WireObjectHolder::appendInBraces(SAsciiString& text) const {
    text += '{';
    if (const CWireObject* bag = bagOrText(text)) bag->EncodeAndAppendToString(text, {});
    text += '}';
}

void WireObjectHolder::EncodeAndAppendToString(SAsciiString& text, std::int32_t id, std::uint32_t mask,
                                               std::uint32_t orFlags) const {
    EncodePropIdWireObHolder(text, id);
    appendInBraces(text);
    FlagsToBase64(text, mask, orFlags);
}

void WireObjectHolder::EncodePropIdWireObHolder(SAsciiString& text, std::int32_t id) const {
    if (getVersion() == kVersion2) {
        EncodePropertyId_V2(text, id);
    } else {
        EncodePropertyId(text, id, true);
    }
}

bool WireObjectHolder::ToAny(CORBA_Any& any, UrlVersion version) const {
    // For another version a converted clone is written out, and this holder stays as it is.
    const ConstPtr holder = version == getVersion() ? ConstPtr(shareRef(this)) : cloneHolder(*this, version);
    SWCharString text;
    holder->ToString(text);
    any <<= text.c_str();
    return true;
}

bool WireObjectHolder::ToVariant(VARIANT& variant) const {
    SWCharString text;
    ToString(text);
    return SWCharStringHolder(std::move(text)).ToVariant(variant);
}

bool WireObjectHolder::FromVariant(const VARIANT& variant) {
    if (variant.vt != VT_BSTR) return false;
    // Level 1, because the text will sit inside the bag that owns this holder.
    return takeText(SAsciiStringFromWide(bstrView(variant.bstrVal)), 1);
}

// Bags are ordered by their encoded text, and the result may be any negative or positive number.
int WireObjectHolder::compare(const TypeHolder* p) const {
    TN_ASSERT(p);
    if (!p) return -1;
    TN_ASSERT(p->isPropBitSet(CWireObject::ePropBag) && tcPropBag == p->getKind());
    const auto* other = p->as<WireObjectHolder>();
    if (!other) return TypeHolder::compare(p);
    SAsciiString left;
    SAsciiString right;
    ToString(left);
    other->ToString(right);
    return left.compare(right);
}

std::uint32_t WireObjectHolder::getSize() const {
    constexpr std::uint32_t kOwnSize = 32;
    const std::lock_guard lock(m_lock);
    // Measures whichever form is present without decoding. Text with a capacity of 40 bytes gives
    // 32 + 60 = 92, and empty text adds nothing.
    return kOwnSize + (m_value ? m_value->GetTotalSize() : m_text.empty() ? 0 : GetStringAllocSize(m_text));
}

}  // namespace Keplibhelper400
