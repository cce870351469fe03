// The typed readers and writers of a bag.
#include "holders.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

// Both texts serve SetPropString() and SetPropURLString(), so a change shows in the messages of
// both.
constexpr const char* kTextIsReadOnly = "SetPropString(SWCharString&) - can't update readonly property!";
constexpr const char* kBagExpected = "SetPropBag() - wrong prop type! ProgBag expected!";

// The readers take `flags` as an optional output; null means that the caller doesn't want them.
void giveFlags(const TypeHolder& holder, std::int32_t* flags) {
    if (flags) *flags = holder.getFlag();
}

bool isDateTime(const TypeHolder& holder) {
    return holder.isPropBitSet(CWireObject::ePropDateTime);
}

SDateTime dateTimeOf(const DoubleHolder& date) {
    // Dates are stored as a DATE, in days since 30 December 1899, and in UTC: 2.25 is 1 January
    // 1900, 06:00 UTC.
    return sicDATEToSDateTime(date.value(), STimeZone::TZ_UTC());
}

}  // namespace

int CWireObject::isExistingPropName(PropKey id) const {
    TypeHolder::ConstPtr holder;
    // Presence is whatever GetPropW reports, so this agrees with the readers below on which
    // properties exist.
    return GetPropW(id, holder);
}

bool CWireObject::hasKind(std::int32_t id, CORBA_TCKind kind) const {
    TypeHolder::ConstPtr holder;
    return GetPropW(id, holder) && holder->getKind() == kind;
}

int CWireObject::isDateTimeProp(PropKey id) const {
    TypeHolder::ConstPtr holder;
    // The flag decides, not the kind: a double without it is a plain number.
    return GetPropW(id, holder) && isDateTime(*holder);
}

template <class T, class Out>
int CWireObject::readValue(std::int32_t id, Out& value, std::int32_t* flags, const char* wrongType) const {
    // The kind must match exactly, with no widening: a short read through GetPropInt64() gives 0.
    // An absent property is a quiet 0, a wrong kind is reported as well, and in both cases `value`
    // and `flags` keep what they had.
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return 0;
    const auto* typed = holder->as<ValueHolder<T>>();
    if (!typed) {
        TN_FAIL("false", "%1%2", id, wrongType);
        return 0;
    }
    value = typed->value();
    giveFlags(*holder, flags);
    return 1;
}

int CWireObject::GetPropLong(PropKey id, std::int32_t& value, std::int32_t* flags) const {
    return readValue<std::int32_t>(id, value, flags, " is not a property of type CORBA_tk_long.");
}

int CWireObject::GetPropInt64(PropKey id, std::int64_t& value, std::int32_t* flags) const {
    return readValue<std::int64_t>(id, value, flags, " is not a property of type CORBA_tk_longlong.");
}

int CWireObject::GetPropShort(PropKey id, std::int16_t& value, std::int32_t* flags) const {
    return readValue<std::int16_t>(id, value, flags, " is not a property of type CORBA_tk_short.");
}

int CWireObject::GetPropDouble(PropKey id, double& value, std::int32_t* flags) const {
    return readValue<double>(id, value, flags, " is not a property of type CORBA_tk_double.");
}

int CWireObject::GetPropBoolean(PropKey id, int& value, std::int32_t* flags) const {
    // The holder contains a bool while the caller gets an int, hence the separate output type of
    // readValue(); the result is 0 or 1.
    return readValue<bool>(id, value, flags, " is not a property of type CORBA_tk_boolean.");
}

int CWireObject::GetPropDateTime(PropKey id, SDateTime& value, std::int32_t* flags) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return 0;
    const auto* date = holder->as<DoubleHolder>();
    // Both are needed: the double supplies the value, and the flag tells it from an ordinary
    // number.
    if (!date || !isDateTime(*date)) {
        TN_FAIL("false", "%1 is not a property of type datatime.", std::int32_t{id});
        return 0;
    }
    value = dateTimeOf(*date);
    giveFlags(*holder, flags);
    return 1;
}

int CWireObject::GetPropString(PropKey id, SWCharString& value, std::int32_t* flags) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return 0;
    // Given before the conversion, so the caller has the flags even when the text can't be
    // produced and 0 is returned.
    giveFlags(*holder, flags);
    // Any kind may be read as text here, each through its holder's own conversion. Date-times are
    // handled apart, because the holder knows just a double; they come out in local time.
    if (!isDateTime(*holder)) return holder->ToString(value);
    const auto* date = holder->as<DoubleHolder>();
    if (date) value = dateTimeOf(*date).Format(u"yyyy-MM-dd HH:mm:ss", STimeZone::TZ_Local());
    return date != nullptr;
}

int CWireObject::GetPropAny(PropKey id, CORBA_Any& value, std::int32_t* flags) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return 0;
    giveFlags(*holder, flags);
    // The version is fixed here and doesn't follow the version of the bag.
    return holder->ToAny(value, TypeHolder::kVersion3);
}

int CWireObject::GetPropVARIANT(PropKey id, VARIANT& value, std::int32_t* flags, const STimeZone* zone) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder)) return 0;
    giveFlags(*holder, flags);
    if (!isDateTime(*holder)) {
        if (holder->ToVariant(value)) return 1;
        // A failed conversion must not leave a half-filled or old value, so the caller gets an
        // empty VARIANT.
        VariantClear(&value);
        return 0;
    }
    const auto* date = holder->as<DoubleHolder>();
    if (!date) return 0;
    // Frees what the VARIANT held, such as a BSTR, before its type is overwritten. The caller must
    // therefore pass an initialised VARIANT.
    VariantClear(&value);
    value.vt = VT_DATE;
    // Without a zone the stored UTC value is returned unchanged. With a zone two hours ahead of
    // UTC, 12:00 becomes 14:00.
    value.date = zone ? sicSDateTimeToDATE(dateTimeOf(*date), *zone) : date->value();
    return 1;
}

int CWireObject::GetPropURLString(PropKey id, SAsciiString& value, std::int32_t* flags) const {
    TypeHolder::ConstPtr holder;
    if (!GetPropW(id, holder) || holder->getKind() != tcPropBag) return 0;
    // The cast needs no test of its own, since the kind was checked above.
    holder->as<WireObjectHolder>()->ToString(value);
    giveFlags(*holder, flags);
    return 1;
}

/// The steps of every writer. `create()` gives the holder of an absent property, or null; `update(holder)` stores the
/// value in a present one, or returns 0.
int CWireObject::write(std::int32_t id, std::int32_t flags, const char* readOnly, const auto& create,
                       const auto& update) {
    TypeHolder::Ptr holder;
    const bool isPresent = GetWriteProp(id, holder);
    // Tested before anything is created or updated, so a refused write leaves value and flags
    // alone. A write that sets the read-only bit itself succeeds, and the next one is refused.
    if (isPresent && holder->isPropBitSet(ePropReadOnly)) return refuse(id, readOnly);
    if (!isPresent) holder = create();
    // Returning here keeps the old flags when the value couldn't be stored.
    if (!holder || (isPresent && !update(*holder))) return 0;
    // Peers take this bit for the kind. A nested bag puts it back, and nothing else may have it.
    holder->setFlag(flags & ~kBagFlag);
    // A present property was changed through the holder from GetWriteProp(); only a new one has
    // still to be put into the bag, and by now its value and flags are complete. The flags given
    // replace the old ones, so a writer called with 0 clears them.
    if (!isPresent) SetPropW(id, holder);
    return 1;
}

template <class T>
int CWireObject::writeValue(std::int32_t id, T value, std::int32_t flags, const char* readOnly, const char* wrongType) {
    const auto create = [&] { return TypeHolder::CreateTypeHolder(value, TypeHolder::kVersion3); };
    return write(id, flags, readOnly, create, [&](TypeHolder& holder) {
        // A write can't change the kind of a present property. To store a double where a long is,
        // the property has to be removed first.
        auto* const typed = holder.as<ValueHolder<T>>();
        if (!typed) return refuse(id, wrongType, holder.getKind());
        typed->setValue(value);
        return 1;
    });
}

int CWireObject::SetPropLong(PropKey id, std::int32_t value, std::int32_t flags) {
    return writeValue(id, value, flags, "SetPropLong() - can't update readonly property!",
                      "SetPropLong() - wrong prop type! LongHolder expected!");
}

int CWireObject::SetPropInt64(PropKey id, std::int64_t value, std::int32_t flags) {
    return writeValue(id, value, flags, "SetPropInt64() - can't update readonly property!",
                      "SetPropInt64() - wrong prop type! LongLongHolder expected!");
}

int CWireObject::SetPropShort(PropKey id, std::int16_t value, std::int32_t flags) {
    return writeValue(id, value, flags, "SetPropShort() - can't update readonly property!",
                      "SetPropShort() - wrong prop type! ShortHolder expected!");
}

int CWireObject::SetPropDouble(PropKey id, double value, std::int32_t flags) {
    return writeValue(id, value, flags, "SetPropDouble() - can't update readonly property!",
                      "SetPropDouble() - wrong prop type! DoubleHolder expected!");
}

int CWireObject::SetPropBoolean(PropKey id, int value, std::int32_t flags) {
    // The comparison makes the argument a bool and so selects BoolHolder; the plain int would be
    // written as a long.
    return writeValue(id, value != 0, flags, "SetPropBoolean() - can't update readonly property!",
                      "SetPropBoolean() - wrong prop type! BoolHolder expected!");
}

int CWireObject::SetPropDateTime(PropKey id, const SDateTime& value, std::int32_t flags) {
    // The value is converted to UTC, as the readers expect, and the flag is added whatever the
    // caller passed. Without it GetPropDateTime() would refuse the property.
    return writeValue(id, sicSDateTimeToDATE(value, STimeZone::TZ_UTC()), flags | kDateTimeFlag,
                      "SetPropDateTime() - can't update readonly property!",
                      "SetPropDateTime() - wrong prop type! DoubleHolder expected!");
}

int CWireObject::SetPropString(PropKey id, const SWCharString& value, std::int32_t flags) {
    const auto create = [&] {
        // For a new property the bag flag decides whether the text is stored as it is or read as
        // the text of a bag. A bag takes this bag's version, a string a fixed one.
        return flags & kBagFlag ? TypeHolder::CreateTypeHolder(value, tcPropBag, m_version, m_version)
                                : TypeHolder::CreateTypeHolder(value, TypeHolder::kVersion3);
    };
    return write(id, flags, kTextIsReadOnly, create, [&](TypeHolder& holder) {
        // A present bag takes the text as its content even if the caller didn't pass the bag flag.
        // This test comes first, as the refusal for the bag bit below would otherwise catch real
        // bags too.
        if (auto* const nested = holder.as<WireObjectHolder>()) {
            return int{nested->takeText(SAsciiStringFromWide(value), 1)};
        }
        if (holder.isPropBitSet(ePropBag)) return refuse(id, kBagExpected, holder.getKind());
        if (flags & kBagFlag) {
            return refuse(id,
                          "SetPropString() - can't change property type from String to Property Bag just by setting "
                          "ePropBag flag. Delete it and readd it",
                          holder.getKind());
        }
        // Only a text property accepts text; "5" isn't converted for a long, but refused.
        if (holder.getKind() == CORBA_tk_wstring) return int{holder.FromString(value)};
        return refuse(id, "SetPropString() - wrong prop type! SWCharStringHolder expected!", holder.getKind());
    });
}

int CWireObject::SetPropURLString(PropKey id, const SAsciiString& bagText, std::int32_t flags) {
    // The narrow text always makes a bag, with or without the bag flag in `flags`.
    const auto create = [&] { return TypeHolder::CreateTypeHolder(bagText, m_version); };
    return write(id, flags, kTextIsReadOnly, create, [&](TypeHolder& holder) {
        // Only a present bag can take the text. Both other cases are refused and differ just in
        // the message.
        if (auto* const nested = holder.as<WireObjectHolder>()) return int{nested->takeText(bagText, 1)};
        if (holder.isPropBitSet(ePropBag)) return refuse(id, kBagExpected, holder.getKind());
        return refuse(id, "SetPropString(SWCharString&) - can't overwrite non propertybag!", holder.getKind());
    });
}

int CWireObject::SetPropAny(PropKey id, const CORBA_Any& value, std::int32_t flags) {
    const auto create = [&] {
        const char16_t* bagText = nullptr;
        // The bag flag counts only if the value really is a string. A long passed with the flag
        // falls to the second branch and becomes a holder of its own kind.
        TypeHolder::Ptr holder = (flags & kBagFlag) && (value >>= bagText)
                                     ? TypeHolder::CreateTypeHolder(bagText, tcPropBag, m_version, m_version)
                                     : TypeHolder::CreateTypeHolder(value);
        // The null holder makes write() return 0; this call adds the report that says why.
        if (!holder) refuse(id, "SetPropAny() - creation() can't convert from CORBA_Any!");
        return holder;
    };
    return write(id, flags, "SetPropAny() - can't update readonly property!", create, [&](TypeHolder& holder) {
        // The present holder keeps its kind and tries to convert the value to it; the refusal runs
        // only when that fails.
        return holder.FromAny(value) || refuse(id, "SetPropAny() - can't convert from CORBA_Any!", holder.getKind());
    });
}

int CWireObject::SetPropVARIANT(PropKey id, const VARIANT& value, std::int32_t flags, const STimeZone* zone) {
    // VT_BYREF is masked out so that a date is recognised both by value and by pointer; the next
    // line picks the matching member.
    if ((value.vt & ~VT_BYREF) == VT_DATE) {
        DATE date = value.vt & VT_BYREF ? *value.pdate : value.date;
        // `zone` is the zone in which the caller's date is meant: 14:00 in a zone two hours ahead
        // is stored as 12:00. Without a zone the date is taken to be UTC already.
        if (zone) date = sicSDateTimeToDATE(sicDATEToSDateTime(date, *zone), STimeZone::TZ_UTC());
        // Dates take the path of a double, so a refusal is reported with the messages of
        // SetPropDouble().
        return SetPropDouble(id, date, flags | kDateTimeFlag);
    }
    const auto create = [&]() -> TypeHolder::Ptr {
        if (!(flags & kBagFlag)) {
            TypeHolder::Ptr holder = TypeHolder::CreateTypeHolder(value);
            if (!holder) refuse(id, "SetPropVARIANT() - creation can't convert from VARIANT!");
            return holder;
        }
        // A bag can be created only from text, and only from a BSTR passed by value: with VT_BYREF
        // set the type differs and the value is refused.
        if (value.vt == VT_BSTR) {
            return TypeHolder::CreateTypeHolder(SAsciiStringFromWide(bstrView(value.bstrVal)), m_version);
        }
        refuse(id, "SetPropVARIANT() - creation can't convert non-BSTR to propBag!");
        return nullptr;
    };
    return write(id, flags, "SetPropVARIANT() - can't update readonly property!", create, [&](TypeHolder& holder) {
        return holder.FromVariant(value) ||
               refuse(id, "SetPropVARIANT() - can't convert from VARIANT!", holder.getKind());
    });
}

int CWireObject::SetPropWireProp(PropKey id, const TypeHolder& value) {
    const auto create = [&] { return TypeHolder::CreateTypeHolder(value, TypeHolder::kSameVersion); };
    const auto update = [&](TypeHolder& holder) {
        // Compared before the assignment, so that the answer concerns the holder as it was.
        // write() puts the flags on only if the kinds agree.
        const bool isSameKind = holder.getKind() == value.getKind();
        holder = value;
        return isSameKind;
    };
    // The change handed to takeIn() returns nothing, so the result is carried out through this
    // variable. It stays 0 until the change has run.
    int written = 0;
    const IdList ids{id};
    takeIn(
        [&] {
            // The flags come from the given holder, except for the bag bit, which write() strips.
            written = write(id, value.getFlag(), "SetPropWireProp() - can't update readonly property!", create, update);
        },
        false, &ids);
    return written;
}

}  // namespace Keplibhelper400
