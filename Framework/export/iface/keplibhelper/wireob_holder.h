#pragma once

#include <cstdint>
#include <string_view>

#include "keplibhelper/typeholder.h"
#include "keplibhelper/wireob.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"

namespace Keplibhelper400 {

/// The holder of a nested bag. A bag that arrives as text stays text until it is first read, which any thread may do.
/// Only a text that can be written out again as it is gets kept: one of another version, or whose braces do not
/// balance, is decoded at once. A text that nests more deeply than the limit (see docs/limits.md) is refused, with an
/// assertion, and leaves the holder as it was; one that is kept gives no bag when it is read.
class KEP_API WireObjectHolder : public TypeHolder {
public:
    static constexpr CORBA_TCKind kKind = tcPropBag;

    WireObjectHolder() : TypeHolder(kKind) { clearFlag(); }
    explicit WireObjectHolder(const CWireObject& bag) : WireObjectHolder() { setValue(bag); }
    explicit WireObjectHolder(const TNLib400::SAsciiString& text) : WireObjectHolder() { takeText(text, 1); }
    explicit WireObjectHolder(const TypeHolder& other) : WireObjectHolder() { WireObjectHolder::operator=(other); }
    WireObjectHolder(const WireObjectHolder& other) : WireObjectHolder(static_cast<const TypeHolder&>(other)) {}

    /// Null, with the text kept, when memory runs out or the text nests too deeply.
    TNLib400::CSmartRefCountPtr<const CWireObject> value() const;
    /// Lends the bag for writing: see wireob.h.
    const TNLib400::CSmartRefCountPtr<CWireObject>& value();
    bool isLent() const { return m_lent; }
    /// Whether the bag is still unopened.
    bool isString() const { return !openedBag(); }

    virtual void setValue(const TNLib400::SAsciiString& text) { takeText(text, 1); }
    /// Holds a copy.
    void setValue(const CWireObject& bag);
    /// Holds `bag` itself, as lent, whatever its version.
    void setValueShared(const TNLib400::CSmartRefCountPtr<CWireObject>& bag);

    void ToString(TNLib400::SAsciiString& text) const;
    /// Appends the bag's text between braces.
    void appendInBraces(TNLib400::SAsciiString& text) const;

    using TypeHolder::EncodeAndAppendToString;
    bool ToAny(CORBA_Any& any, UrlVersion version) const override;
    bool ToVariant(VARIANT& variant) const override;
    bool ToString(TNLib400::SWCharString& text) const override;
    void EncodeAndAppendToString(TNLib400::SAsciiString& text, std::int32_t id, std::uint32_t mask,
                                 std::uint32_t orFlags) const override;
    bool FromAny(const CORBA_Any&) override { return false; }
    bool FromVariant(const VARIANT& variant) override;
    bool FromString(const TNLib400::SWCharString&) override { return false; }
    TypeHolder& operator=(const TypeHolder& other) override;
    TypeHolder& operator=(const WireObjectHolder& other) { return *this = static_cast<const TypeHolder&>(other); }
    /// Compares the texts.
    int compare(const TypeHolder* other) const override;
    std::uint32_t getSize() const override;

protected:
    virtual void EncodePropIdWireObHolder(TNLib400::SAsciiString& text, std::int32_t id) const;

private:
    friend class CWireObject;
    friend class CPropWireObject;
    friend Ptr makeNestedHolder(std::string_view text, UrlVersion version, int level);

    /// For a bag inside `level` others, which counts against the limit on nesting. Throws NestingTooDeep.
    void setText(std::string_view text, int level);
    /// False for a text that nests too deeply.
    bool takeText(std::string_view text, int level);

    /// Null while the bag is text.
    CWireObject* openedBag() const;
    /// Null when memory runs out.
    CWireObject* open() const;
    /// The opened bag. While there is none, appends the kept text to `text` and returns null.
    const CWireObject* bagOrText(TNLib400::SAsciiString& text) const;
    TNLib400::CSmartRefCountPtr<CWireObject> decoded(std::string_view text, int level) const;
    void replace(TNLib400::CSmartRefCountPtr<CWireObject> bag, TNLib400::SAsciiString text);

    /// The lock guards the step from m_text to m_value, the only change that a shared holder makes.
    mutable TNLib400::CSmartRefCountPtr<CWireObject> m_value;
    mutable TNLib400::SAsciiString m_text;
    mutable TNLib400::SSpinLock m_lock;
    std::uint8_t m_level = 1;
    bool m_lent = false;
};

using WireObjectHolderV2 = VersionedHolder<WireObjectHolder, TypeHolder::kVersion2>;
using WireObjectHolderV1 = VersionedHolder<WireObjectHolder, TypeHolder::kVersion1>;

}  // namespace Keplibhelper400
