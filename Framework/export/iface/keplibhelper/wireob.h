// The property bag. docs/bags.md is its guide.
//
// Who owns what. Bags share holders, and a shared holder never changes: a bag clones it before it writes. The one thing
// that changes behind a bag's back is a nested bag that it has *lent* for writing (SetPropBag, GetPropertyBag). So:
//
//     A holder whose bag is lent belongs to one property of one bag. It is written in place, and never shared.
//
// A copy gets a snapshot of such a holder, and the loan ends only when the property is replaced or removed. An edit
// through a nested reference is therefore always an edit of its own parent, and never shows in a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <utility>
#include <vector>

#include "keplibhelper/idl/kep.h"
#include "keplibhelper/plong.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/property_table.h"
#include "keplibhelper/proplist.h"
#include "keplibhelper/typeholder.h"
#include "tnlib/containers.h"
#include "tnlib/date_time.h"
#include "tnlib/export.h"
#include "tnlib/locks.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

class WireObjectHolder;

/// A property as an argument: its id, or its name, which is looked up as CWireObject::LookupProperty() does.
class KEP_API PropKey {
public:
    PropKey(std::int32_t id) : m_id(id) {}
    PropKey(PLong id) : m_id(id) {}
    PropKey(const char16_t* name);
    PropKey(const TNLib400::SWCharString& name);

    operator std::int32_t() const { return m_id; }

private:
    std::int32_t m_id;
};

/// Typed values by property id, of which only the low 29 bits count. A bag has no lock: any number of threads may read
/// or copy one that nobody writes, and copies may be written by different threads.
class KEP_API CWireObject : public TNLib400::CRefCount, public PropOptions {
public:
    using UrlVersion = TypeHolder::UrlVersion;
    using IdSet = TNLib400::SISet<std::int32_t>;

    struct PropError {
        PropError(std::int32_t propId, TNLib400::SWCharString propName) : name(std::move(propName)), id(propId) {}
        TNLib400::SWCharString name;
        std::int32_t id;
    };
    struct PropNotFound : PropError {
        using PropError::PropError;
    };
    struct ReadOnlyProperty : PropError {
        using PropError::PropError;
    };
    struct WrongPropType : PropError {
        WrongPropType(std::int32_t propId, TNLib400::SWCharString propName, int actual, int expected)
            : PropError(propId, std::move(propName)), actualKind(actual), expectedKind(expected) {}
        int actualKind;
        int expectedKind;
    };

    /// Walks the properties in ascending order of id. The bag may change meanwhile, but must outlive it.
    class KEP_API PropIterator {
    public:
        PropIterator(const CWireObject& bag, std::int32_t firstId, bool skipDeleted);

        bool atEnd() const { return !m_holder; }
        std::int32_t id() const { return m_id; }
        const TypeHolder::ConstPtr& holder() const { return m_holder; }
        void advance() { seek(m_id + 1); }

    private:
        void seek(std::int32_t id);

        const CWireObject* m_bag;
        TypeHolder::ConstPtr m_holder;
        std::int32_t m_id = 0;
        bool m_skipDeleted;
    };

    /// `version` is that of the texts which the bag writes; it reads them all. Of a text that does not decode, it keeps
    /// what came before the fault.
    explicit CWireObject(UrlVersion version = TypeHolder::kVersion3);
    explicit CWireObject(const OBVarSeq<KEP_property>& properties, UrlVersion version = TypeHolder::kVersion3);
    explicit CWireObject(const TNLib400::SAsciiString& text, UrlVersion version = TypeHolder::kVersion3);
    explicit CWireObject(const TNLib400::SWCharString& text, UrlVersion version = TypeHolder::kVersion3);
    explicit CWireObject(const char16_t* text, UrlVersion version = TypeHolder::kVersion3);
    CWireObject(const CWireObject& source, UrlVersion version = TypeHolder::kSameVersion);
    /// Keeps this bag's version.
    CWireObject& operator=(const CWireObject& source);
    ~CWireObject() override;

    /// Adds the properties of a text, or replaces them. False for an empty or malformed text, after storing what came
    /// before the fault.
    virtual bool Set(const TNLib400::SAsciiString& text);
    /// `excludedIds` bears on the top level only. The top-level ids that `target` refuses are added to `failedIds`.
    /// Throws ReadOnlyProperty, in mid-merge, for a read-only nested bag of the target.
    virtual void MergeObjectTo(CWireObject* target, const IdSet& excludedIds, bool bEnactDeletes, bool bMergeBags,
                               std::uint32_t mergeFlags, IdSet& failedIds, bool stopOnFailure) const;
    /// Lets a subclass refuse single properties that are merged into it.
    virtual bool PropertyMergeShouldFail(std::int32_t id, const TypeHolder::ConstPtr& value,
                                         std::uint32_t mergeFlags) const;
    virtual int RemovePropW(std::int32_t id);
    /// Puts a deletion mark in the property's place: an empty text with ePropDelete.
    virtual void MarkPropDeleted(std::int32_t id);
    virtual void RemoveAll();
    virtual TNLib400::SWCharString MakeURLW() const;
    /// The properties that have none of `excludeFlags` and all of `requireFlags`; in version 1, every property.
    virtual TNLib400::SAsciiString MakeURLA(std::uint32_t excludeFlags = 0, std::uint32_t requireFlags = 0) const;
    /// Only the dirty properties, without that flag, and never in version 1.
    virtual TNLib400::SAsciiString MakeURLADelta(std::uint32_t excludeFlags = 0, std::uint32_t requireFlags = 0) const;
    virtual void GetPropertyIds(CPropList& ids) const;
    /// An estimate of the memory held, in bytes.
    virtual std::uint32_t GetTotalSize() const;

    static TNLib400::CSmartRefCountPtr<CWireObject> SafeCast(TNLib400::CRefCount* object);
    /// Deletion marks count, and every reader finds them like any other property.
    std::uint32_t GetCount() const { return m_properties.size(); }
    UrlVersion GetUrlVersion() const { return m_version; }
    void SetUrlVersion(UrlVersion version) { m_version = version; }
    PropIterator GetPropertyIterator() const { return {*this, 0, false}; }
    PropIterator GetPropertyIteratorNoDeletes() const { return {*this, 0, true}; }

    int isExistingPropName(PropKey id) const;
    int isStringProp(PropKey id) const { return hasKind(id, CORBA_tk_wstring); }
    int isLongProp(PropKey id) const { return hasKind(id, CORBA_tk_long); }
    int isBoolProp(PropKey id) const { return hasKind(id, CORBA_tk_boolean); }
    int isBagProp(PropKey id) const { return hasKind(id, tcPropBag); }
    int isDateTimeProp(PropKey id) const;

    /// A reader returns 0, and leaves `value` alone, for a property that is absent or of another type.
    int GetPropLong(PropKey id, std::int32_t& value, std::int32_t* flags = nullptr) const;
    int GetPropInt64(PropKey id, std::int64_t& value, std::int32_t* flags = nullptr) const;
    int GetPropShort(PropKey id, std::int16_t& value, std::int32_t* flags = nullptr) const;
    int GetPropDouble(PropKey id, double& value, std::int32_t* flags = nullptr) const;
    int GetPropBoolean(PropKey id, int& value, std::int32_t* flags = nullptr) const;
    int GetPropDateTime(PropKey id, TNLib400::SDateTime& value, std::int32_t* flags = nullptr) const;
    /// Every kind but an Any reads as text; a date-time in the local time zone.
    int GetPropString(PropKey id, TNLib400::SWCharString& value, std::int32_t* flags = nullptr) const;
    int GetPropAny(PropKey id, CORBA_Any& value, std::int32_t* flags = nullptr) const;
    /// A date-time is given in `zone`, or else in UTC. A value that does not convert clears `value`.
    int GetPropVARIANT(PropKey id, VARIANT& value, std::int32_t* flags = nullptr,
                       const TNLib400::STimeZone* zone = nullptr) const;
    /// The text of a nested bag.
    int GetPropURLString(PropKey id, TNLib400::SAsciiString& value, std::int32_t* flags = nullptr) const;
    /// The holder itself. That of a lent bag goes on showing its edits.
    int GetPropWireProp(PropKey id, TypeHolder::ConstPtr& holder, bool includeDeleted = false) const;
    /// Good until the property is next written or lent; copy it to keep it. Throws PropNotFound or WrongPropType.
    const CWireObject& GetPropBag(PropKey id) const;

    /// A writer creates the property, or replaces its value and flags. It returns 0, and changes nothing, for a
    /// property that is read-only or of another type.
    int SetPropLong(PropKey id, std::int32_t value, std::int32_t flags = 0);
    int SetPropInt64(PropKey id, std::int64_t value, std::int32_t flags = 0);
    int SetPropShort(PropKey id, std::int16_t value, std::int32_t flags = 0);
    int SetPropDouble(PropKey id, double value, std::int32_t flags = 0);
    int SetPropBoolean(PropKey id, int value, std::int32_t flags = 0);
    int SetPropDateTime(PropKey id, const TNLib400::SDateTime& value, std::int32_t flags = 0);
    /// With ePropBag, these three create a nested bag from a text.
    int SetPropString(PropKey id, const TNLib400::SWCharString& value, std::int32_t flags = 0);
    int SetPropAny(PropKey id, const CORBA_Any& value, std::int32_t flags = 0);
    int SetPropVARIANT(PropKey id, const VARIANT& value, std::int32_t flags = 0,
                       const TNLib400::STimeZone* zone = nullptr);
    int SetPropURLString(PropKey id, const TNLib400::SAsciiString& bagText, std::int32_t flags = 0);
    int SetPropWireProp(PropKey id, const TypeHolder& value);
    /// Lends the nested bag, which is created when absent, until the property is replaced or removed. `flags` of 0
    /// keeps the flags. Throws ReadOnlyProperty or WrongPropType.
    CWireObject& SetPropBag(PropKey id, std::int32_t flags = 0);

    int RemovePropW(const char16_t* name) { return RemovePropW(PropKey(name)); }
    void MarkPropDeleted(const char16_t* name) { MarkPropDeleted(PropKey(name)); }

    bool Set(const TNLib400::SWCharString& text) { return Set(TNLib400::SAsciiStringFromWide(text)); }
    bool Set(const char16_t* text) { return Set(TNLib400::SWCharString(text)); }
    /// The text of the properties that lack `excludeBit` and have `requireBit`, in version 2 or else 3. It is empty for
    /// an `excludeBit` of ePropNoFilter. Returns the length without the header.
    std::int32_t Get(TNLib400::SAsciiString& text, std::uint32_t& size, EnumPropOptions requireBit,
                     EnumPropOptions excludeBit, UrlVersion version) const;
    void EncodeAndAppendToString(TNLib400::SAsciiString& text, const IdSet& excludedIds) const;
    static void EncodeInitializeString(TNLib400::SAsciiString& text, UrlVersion version);
    static void EncodeAllocateString(TNLib400::SAsciiString& text, std::uint32_t count);
    static void EncodeAllocateString(TNLib400::SWCharString& text, std::uint32_t count);

    /// The CORBA form. A filter of `bit` and `exclude` leaves out the properties in which that bit equals `exclude`.
    /// The writers return the number of elements; `version`, by default 2, is that of nested texts.
    void Set(const KEP_property& property);
    void Set(const OBVarSeq<KEP_property>& properties, EnumPropOptions bit = ePropNoFilter, bool exclude = false);
    std::int32_t Get(OBVarSeq<KEP_property>& properties, EnumPropOptions bit = ePropNoFilter,
                     bool exclude = false) const;
    std::int32_t Get(OBVarSeq<KEP_property>& properties, EnumPropOptions requireBit, EnumPropOptions excludeBit) const;
    std::int32_t Get(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, EnumPropOptions bit, bool exclude,
                     UrlVersion version) const;
    std::int32_t Get(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, EnumPropOptions requireBit,
                     EnumPropOptions excludeBit, UrlVersion version) const;
    std::int32_t GetNonReadOnlyProperties(OBVarSeq<KEP_property>& properties) const;

    /// Copies and merges work on a snapshot of their source, so it may be the target, lie inside it or hold it.
    void Set(const CWireObject& source, EnumPropOptions bit, bool exclude);
    /// Takes the properties that have some bit of `requireMask`, unless that is 0, and none of `excludeMask`.
    void Set(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask);
    /// Adds or replaces, except that an empty text replaces nothing.
    int Append(const CWireObject& source);
    int CopyProp(std::int32_t id, const TNLib400::CSmartRefCountPtr<const CWireObject>& source, bool bRestoreDeletes);
    /// As CopyProp(), but a deletion mark removes the property.
    int UpdateProp(std::int32_t id, const CWireObject& source);
    /// Merges, nested bags included. A deletion mark removes the target's property, and is copied when it has none.
    static void ApplyDelta(CWireObject& target, const CWireObject& delta, const IdSet& excludedIds = {});
    /// Merges, nested bags included. Deletion marks are copied.
    static void AppendWireObject(CWireObject& target, const CWireObject& source);
    /// Gives the properties of `delta` the values of `source`, and marks as deleted those that it lacks.
    static void UpdateDelta(const CWireObject& source, CWireObject& delta);
    /// Removes what `delta2` holds, whatever the values, and the nested bags that this leaves empty.
    static void DeltaSubtract(CWireObject& delta, const CWireObject& delta2);

    /// Replaces each %NAME% by that property's text. The names that the bag lacks stay as they are.
    TNLib400::SWCharString FormatPropString(const TNLib400::SWCharStringCI& pattern) const;
    /// One line for each property. Texts that are flagged as encrypted, or named like a secret, are masked.
    void Dump(std::ostream& out, int indent = 0) const;
    void Dump() const;

    /// The id of a name, whatever its letter case, but for the prefix of a numbered name: `SI_FILE3` is numbered and
    /// `si_file3` a dynamic name. An unknown name is registered, with an id that holds only in this process. The
    /// look-ups are safe from any thread.
    static std::int32_t LookupProperty(std::u16string_view name);
    /// False for a dynamic id that was never given out, or an id of an undefined numbered class.
    static bool LookupProperty(std::int32_t id, TNLib400::SWCharStringCI& name);
    /// Count the users of the name registry. The first bag or look-up takes a reference that the library never drops.
    /// The last Terminate forgets the dynamic names, so no bag may be in use then.
    static void InitializeStaticPropertyMap();
    static void TerminateStaticPropertyMap();
    /// Defines a numbered class, unless it is taken. No other thread may look names up meanwhile.
    static void InitializeStaticNumProps(const TNLib400::SWCharStringCI& prefix, std::int32_t classNumber);

protected:
    /// Every holder is stored through this. One whose bag is lent must be in no other property.
    virtual void SetPropW(std::int32_t id, const TypeHolder::Ptr& holder);
    /// The holder, cloned first when it is shared.
    virtual int GetWriteProp(std::int32_t id, TypeHolder::Ptr& holder);
    virtual int GetPropW(std::int32_t id, TypeHolder::ConstPtr& holder) const;
    /// For a subclass that keeps removed properties apart.
    virtual int GetPropDeleted(std::int32_t id, TypeHolder::ConstPtr& holder) const;
    virtual void EncodeAndAppendToString(TNLib400::SAsciiString& text, std::uint32_t mask, std::uint32_t excludeFlags,
                                         std::uint32_t requireFlags, const IdSet& excludedIds) const;
    virtual void EncodeAndAppendToString_V1(TNLib400::SWCharString& text, std::uint32_t mask,
                                            const IdSet& excludedIds) const;

    /// Stores a holder that is somebody else's: itself, or a snapshot when its bag is lent.
    void SetPropW(std::int32_t id, const TypeHolder::ConstPtr& holder);
    /// For a holder that the caller took from this bag, and holds once.
    static bool IsPropWritable(const TypeHolder::Ptr& holder);
    void MakePropWritable(std::int32_t id, TypeHolder::Ptr& holder);
    /// Makes a nested-bag property hold, as lent, that very `bag`, and clears its ePropDelete.
    int UpdateExistingPropertyBag(std::int32_t id, const TNLib400::CSmartRefCountPtr<CWireObject>& bag);
    int MergeWireProp(std::int32_t id, const TNLib400::CSmartRefCountPtr<const CWireObject>& source, bool bEnactDeletes,
                      bool bRestoreDeletes);
    bool Decode_V1(std::string_view text);

    static TNLib400::SWCharString BuildAssertMSG(std::int32_t id, const TNLib400::SWCharString& message,
                                                 std::int16_t kind);
    /// The number that the text begins with, or 0.
    static std::int32_t strToLongW(const TNLib400::SWCharString& text);
    static void strToUlW(const TNLib400::SWCharString& str, std::uint32_t& value);

private:
    class PropertyNameMap;
    class TextReader;
    friend class CPropWireObject;
    friend class WireObjectHolder;
    friend KEP_API bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, std::int16_t bit);

    /// The start of a loan, in the parent. Null when memory runs out.
    virtual CWireObject* lend(WireObjectHolder& holder);
    /// The end of a loan, in the bag that was lent.
    virtual void leaveParent() {}

    static PropertyNameMap* registry();
    static void endLoan(TypeHolder* holder);
    static int refuse(std::int32_t id, const char* message, CORBA_TCKind kind = CORBA_tk_null);

    /// The properties as they are now, beyond the reach of later edits. Converted when `version` is another.
    detail::PropertyTable snapshot(UrlVersion version = TypeHolder::kSameVersion) const;
    /// `level` counts the bags around this one.
    bool decode(std::string_view text, int level);
    /// Set() of a text, which tells nobody.
    bool read(const TNLib400::SAsciiString& text);
    bool hasKind(std::int32_t id, CORBA_TCKind kind) const;
    TypeHolder::Ptr writableOrNewBag(std::int32_t id);
    void dump(std::ostream& out, int indent, bool insideSecret) const;

    template <class T, class Out>
    int readValue(std::int32_t id, Out& value, std::int32_t* flags, const char* wrongType) const;
    template <class T>
    int writeValue(std::int32_t id, T value, std::int32_t flags, const char* readOnly, const char* wrongType);
    int write(std::int32_t id, std::int32_t flags, const char* readOnly, const auto& create, const auto& update);
    /// This bag's content becomes the properties of `source` that have some bit of `requireMask`, unless that is 0,
    /// and none of `excludeMask`.
    virtual void replaceBy(const CWireObject& source, std::uint32_t requireMask, std::uint32_t excludeMask);
    using IdList = std::vector<std::int32_t>;
    /// Runs `change`, which takes properties into this bag from elsewhere with the flags that they bring: by a merge
    /// when `isMerge`, else by storing holders. `ids` holds every id of this bag that the change may touch, or is null
    /// when it may touch any. This class just runs it.
    virtual void takeIn(const std::function<void()>& change, bool isMerge, const IdList* ids);
    /// MergeObjectTo(), which below the top, with deletes enacted, drops a deletion mark for what the target lacks.
    void mergeTo(CWireObject& target, const IdSet& excludedIds, bool bEnactDeletes, bool bMergeBags,
                 std::uint32_t mergeFlags, IdSet& failedIds, bool stopOnFailure, bool nested) const;
    std::int32_t toSequence(OBVarSeq<KEP_property>& properties, std::uint32_t& totalSize, UrlVersion version,
                            const auto& passes) const;

    static TNLib400::SInterlockedPtr<PropertyNameMap*> s_pPropNameMap;
    static int s_PropNameMapRefCount;
    static TNLib400::CS_Wrapper s_PropNameMapPtrCS;

    UrlVersion m_version;
    detail::PropertyTable m_properties;
};

/// Clears one flag of a nested bag, which is created when absent. False for a property that is read-only or no bag.
KEP_API bool UnsetPropBitBag(CWireObject& bag, std::int32_t id, std::int16_t bit);

}  // namespace Keplibhelper400
