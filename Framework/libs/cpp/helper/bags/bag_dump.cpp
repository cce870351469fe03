// A bag's values as a person reads them.
#include <algorithm>
#include <iostream>
#include <string>

#include "holders.h"
#include "keplibhelper/wireob.h"
#include "keplibhelper/wireob_holder.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

// Counted in char16_t units of the text, before quotes are added.
constexpr std::size_t kLongestValue = 256;
// Must be upper case, since isSecret() compares them with an upper-cased name.
constexpr std::u16string_view kSecretWords[] = {u"PASSWORD", u"PWD", u"SECRET", u"TOKEN", u"CRED", u"SESSIONID"};

// A word counts anywhere in the name: "userPwd" becomes "USERPWD" and matches PWD, and
// "Accredited" matches CRED as well. An encrypted property is secret whatever its name.
bool isSecret(const SWCharString& name, const TypeHolder& holder) {
    const SWCharString upper = toUpperCase(name);
    const auto isInName = [&](std::u16string_view word) { return upper.find(word) != upper.npos; };
    return holder.isPropBitSet(CWireObject::ePropEncrypted) ||
           std::any_of(std::begin(kSecretWords), std::end(kSecretWords), isInName);
}

/// A date-time in `pattern` and `zone`, and any other value as its own text.
SWCharString displayText(const TypeHolder& holder, std::u16string_view pattern, const STimeZone& zone) {
    // Stays empty when a property is flagged as a date-time but isn't held as a double.
    SWCharString text;
    if (!holder.isPropBitSet(CWireObject::ePropDateTime)) {
        holder.ToString(text);
    } else if (const auto* date = holder.as<DoubleHolder>()) {
        text = sicDATEToSDateTime(date->value(), STimeZone::TZ_UTC()).Format(pattern, zone);
    }
    return text;
}

std::string dumpedValue(const TypeHolder& holder, bool secret) {
    // Just a marker, as dump() prints the content of the nested bag on the lines below it.
    if (holder.getKind() == tcPropBag) return "<PropertyBag>";
    if (const auto* boolean = holder.as<BoolHolder>()) return boolean->value() ? "true" : "false";
    const bool isText = holder.getKind() == CORBA_tk_wstring;
    if (isText && secret) return "<MASKED>";
    SWCharString text = displayText(holder, u" yyyy/MM/dd HH:mm:ss UTC", STimeZone::TZ_UTC());
    // Cutting comes before quoting, so a shortened text still gets its closing quote. A text of
    // 256 units stays whole; one of 300 keeps its first 256 and the mark.
    if (text.size() > kLongestValue) text.replace(kLongestValue, text.npos, u"<TRUNCATED>");
    return readableAnsi(isText ? SWCharString(u'"' + text + u'"') : text);
}

}  // namespace

// Replaces each %name% that names a present property. If only d is present, "a%b%c%d%" first
// yields "a%b", then "%c", then the value of d, because the sign that closes one failed name is
// tried as the start of the next.
SWCharString CWireObject::FormatPropString(const SWCharStringCI& pattern) const {
    SWCharString result;
    std::u16string_view rest = pattern;
    while (true) {
        const std::size_t open = rest.find(u'%');
        const std::size_t close = open == rest.npos ? open : rest.find(u'%', open + 1);
        // Reached with no sign left or with a single unpaired one; the remainder is copied as it
        // is.
        if (close == rest.npos) return result.append(rest);
        if (TypeHolder::ConstPtr holder; GetPropW(LookupProperty(rest.substr(open + 1, close - open - 1)), holder)) {
            result.append(rest.substr(0, open));
            // Date-times appear in local time here, while Dump() shows them in UTC.
            result.append(displayText(*holder, u"yyyy-MM-dd-HH-mm-ss", STimeZone::TZ_Local()));
            rest.remove_prefix(close + 1);
        } else {
            // The closing sign may open the next placeholder.
            result.append(rest.substr(0, close));
            // `close` is at least one past `open`, so the rest shrinks on every round and the loop
            // ends.
            rest.remove_prefix(close);
        }
    }
}

void CWireObject::Dump() const {
    Dump(std::cout, 0);
}

void CWireObject::Dump(std::ostream& out, int indent) const {
    dump(out, indent, false);
}

void CWireObject::dump(std::ostream& out, int indent, bool insideSecret) const {
    CPropList ids;
    GetPropertyIds(ids);
    for (const std::int32_t id : ids) {
        TypeHolder::ConstPtr holder;
        if (!GetPropW(id, holder)) continue;
        SWCharStringCI name;
        LookupProperty(id, name);
        // Once a bag is secret, everything nested in it is treated as secret too, whatever the
        // inner names are.
        const bool secret = insideSecret || isSecret(name, *holder);
        // A negative indent counts as 0; as a string length it would turn into a huge number.
        out << std::string(std::max(indent, 0), '\t') << readableAnsi(name) << ": " << dumpedValue(*holder, secret)
            << PrintPair{holder->getFlag(), holder->getKind()};
        if (holder->getVersionDelta() != 0) out << " [" << holder->getVersionDelta() << ']';
        out << '\n';
        const auto* nested = holder->as<WireObjectHolder>();
        // When there is no nested bag to open, the property's own line is all that is printed.
        if (const CWireObject* bag = nested ? nested->open() : nullptr) bag->dump(out, indent + 1, secret);
    }
}

}  // namespace Keplibhelper400
