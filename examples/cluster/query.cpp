/*
 * Understands the few fixed forms of query that clients send and applies them to info objects.
 * parseQuery() reads the selected properties and the table name, then lets one of three matcher
 * functions read the condition and return a predicate. The caller runs that predicate over its
 * objects, and resultOf() turns an object into a wire object with the selected properties. Text
 * that departs from the expected forms is refused with std::invalid_argument, so a condition is
 * never half understood.
 */
#include "query.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <stdexcept>

#include "tnlib/strings.h"

namespace cluster {

using namespace Keplibhelper400;

using TNLib400::SWCharString;

namespace {

// Ids from here upwards, like those of zero or less, count as unknown in propertyIds().
constexpr std::int32_t kFirstNumberedId = 0x1000000;

[[noreturn]] void refuse(const std::string& reason, std::u16string_view at = {}) {
    if (at.empty()) throw std::invalid_argument(reason);
    // Quotes at most 40 characters of the place, so a long query doesn't flood the message.
    throw std::invalid_argument(reason + " at \"" + TNLib400::SAsciiStringFromWide(at.substr(0, 40)) + "\"");
}

/// Reads a query text from left to right, exactly as clients write it: no other spacing, no other letter case.
class Reader {
public:
    // Keeps a view, not a copy, so the query text must outlive the reader and the views that
    // until() returns.
    explicit Reader(std::u16string_view text) : m_rest(text) {}

    // Moves on only when the word is there. A failed attempt changes nothing, which lets the
    // matchers probe for optional parts one after another.
    bool skip(std::u16string_view word) {
        if (!m_rest.starts_with(word)) return false;
        m_rest.remove_prefix(word.size());
        return true;
    }

    void expect(std::u16string_view word) {
        if (!skip(word)) refuse("expected \"" + TNLib400::SAsciiStringFromWide(word) + "\"", m_rest);
    }

    /// The text up to `word`, which is skipped too.
    std::u16string_view until(std::u16string_view word) {
        const std::size_t end = m_rest.find(word);
        if (end == m_rest.npos) refuse("expected \"" + TNLib400::SAsciiStringFromWide(word) + "\"", m_rest);
        const std::u16string_view part = m_rest.substr(0, end);
        m_rest.remove_prefix(end + word.size());
        return part;
    }

    /// A quoted text, in which a quote is written twice.
    SWCharString literal() {
        // For 'it''s' the first round takes "it" and meets a quote followed by another, so it adds
        // one quote and goes on. The second round takes "s" and meets a lone quote, which ends the
        // literal as "it's".
        expect(u"'");
        SWCharString value;
        for (;;) {
            const std::size_t quote = m_rest.find(u'\'');
            if (quote == m_rest.npos) refuse("unterminated literal", m_rest);
            value += m_rest.substr(0, quote);
            m_rest.remove_prefix(quote + 1);
            if (!skip(u"'")) return value;
            value += u'\'';
        }
    }

    std::uint32_t number() {
        // find_first_not_of() gives npos when the digits reach the end of the text; std::min()
        // turns that into the remaining length.
        const std::size_t digits = std::min(m_rest.find_first_not_of(u"0123456789"), m_rest.size());
        // Nine digits at most, so the largest value is 999999999. That fits into 32 bits, and the
        // conversion below can't overflow.
        if (digits == 0 || digits > 9) refuse("expected a number", m_rest);
        const std::string text = TNLib400::SAsciiStringFromWide(m_rest.substr(0, digits));
        m_rest.remove_prefix(digits);
        std::uint32_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }

    void end() const {
        if (!m_rest.empty()) refuse("unexpected text", m_rest);
    }

    bool startsWith(std::u16string_view word) const { return m_rest.starts_with(word); }

private:
    std::u16string_view m_rest;
};

std::vector<std::int32_t> propertyIds(std::u16string_view list) {
    std::vector<std::int32_t> ids;
    // Uses "<=" so that an empty name at the end is seen and refused: "A, " has length 3, and the
    // second round starts at 3 with nothing left. For "A, B" the starts are 0 and 3, and the next,
    // 6, ends the loop. An empty list is refused in the same way.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(u", ", start), list.size());
        const std::u16string_view name = list.substr(start, end - start);
        // An empty name skips the lookup and gets an id that the next line refuses.
        const std::int32_t id = name.empty() ? kFirstNumberedId : Keplibhelper400::CWireObject::LookupProperty(name);
        if (id >= kFirstNumberedId || id <= 0) refuse("unknown property", name);
        ids.push_back(id);
        start = end + 2;
    }
    return ids;
}

SWCharString textOf(const InfoObject& object, std::int32_t id) {
    SWCharString value;
    object.properties.GetPropString(id, value);
    return value;
}

/// (SI_ID=4) OR (SI_PARENTID=16 AND SI_SERVER_KIND = 'kind' AND SI_NAME = 'name') ORDER BY SI_NAME ASC, in which the
/// first part and each AND term may be missing, and "=" of the name may be "like".
Query::Matcher serverMatcher(Reader& in) {
    std::optional<std::uint32_t> alsoId;
    if (in.skip(u"(SI_ID=")) {
        alsoId = in.number();
        in.expect(u") OR ");
    }
    in.expect(u"(SI_PARENTID=16");
    std::optional<SWCharString> kind;
    // The terms are probed in a fixed order, the kind before the name. The other way round, the
    // name would be read, but the kind would then fail at the closing bracket.
    if (in.skip(u" AND SI_SERVER_KIND = ")) kind = in.literal();
    std::optional<SWCharString> name;
    bool like = false;
    if (in.skip(u" AND SI_NAME = ")) {
        name = in.literal();
    } else if (in.skip(u" AND SI_NAME like ")) {
        name = in.literal();
        like = true;
    }
    in.expect(u") ORDER BY SI_NAME ASC");
    // Without this check, conditions added after the known form would be silently ignored.
    in.end();
    // A query for the extra id may leave out the kind, but if it names one, it must be exactly
    // "dmr".
    if (alsoId && kind && *kind != u"dmr") refuse("the cluster object goes only with central servers");
    // Captures copies, because the predicate outlives the reader and these locals.
    return [=](const InfoObject& object) {
        // Comes before the folder test, so the object with the extra id matches wherever it lies.
        // An absent id equals no uid.
        if (alsoId == object.uid) return true;
        if (object.parentId != kServersFolder) return false;
        if (kind && !sameText(textOf(object, WP_SI_SERVER_KIND_N), *kind)) return false;
        return !name || (like ? isLike(object.name, *name) : sameText(object.name, *name));
    };
}

/// SI_OBTYPE = 17 AND SI_ID in (1,2,3)
Query::Matcher groupMatcher(Reader& in) {
    in.expect(u"SI_OBTYPE = 17 AND SI_ID in (");
    // Reads the first id outside the loop, so an empty list is refused. Repeated ids collapse in
    // the set.
    std::set<std::uint32_t> ids{in.number()};
    while (in.skip(u",")) ids.insert(in.number());
    in.expect(u")");
    in.end();
    return [ids](const InfoObject& object) { return object.objType == kServerGroupType && ids.contains(object.uid); };
}

/// SI_PARENTID = 52 ORDER BY SI_NAME ASC
Query::Matcher serviceMatcher(Reader& in) {
    in.expect(u"SI_PARENTID = 52 ORDER BY SI_NAME ASC");
    in.end();
    return [](const InfoObject& object) { return object.parentId == kServicesFolder; };
}

}  // namespace

Query parseQuery(std::u16string_view text) {
    Reader in(text);
    in.expect(u"SELECT ");
    // The predicate stays empty here, and the branches below either fill it or throw.
    Query query{propertyIds(in.until(u" FROM ")), {}};
    const std::u16string_view table = in.until(u" WHERE ");
    if (table == u"CI_SYSTEMOBJECTS") {
        query.matches = groupMatcher(in);
    } else if (table != u"CI_SYSTEMOBJS") {
        refuse("unknown table", table);
    } else {
        // The two forms differ from the first character: a server condition starts with a bracket.
        // startsWith() only looks and consumes nothing, so the chosen matcher reads the condition
        // from its beginning.
        query.matches = in.startsWith(u"SI_PARENTID = ") ? serviceMatcher(in) : serverMatcher(in);
    }
    return query;
}

// The uid, parent, name and type are sent whatever was selected; the selection governs only the
// property bag.
KEP_KEPi_info_wire_ob3 resultOf(const InfoObject& object, const std::vector<std::int32_t>& selected) {
    Keplibhelper400::CWireObject bag;
    for (const std::int32_t id : selected) {
        Keplibhelper400::TypeHolder::ConstPtr value;
        // A selected property that the object lacks is left out of the bag and is no error.
        if (object.properties.GetPropWireProp(id, value)) bag.SetPropWireProp(id, *value);
    }
    KEP_KEPi_info_wire_ob3 result;
    result.uid = object.uid;
    result.parentId = object.parentId;
    result.name = object.name.c_str();
    result.objType = object.objType;
    result.propBag = bag.MakeURLA().c_str();
    return result;
}

bool isLike(std::u16string_view text, std::u16string_view pattern) {
    // matched[i]: whether the pattern read so far matches the first i characters of the text.
    std::vector<bool> matched(text.size() + 1, false);
    // An empty pattern matches just the empty text. With text "abc" and pattern "a%", the row
    // starts as 1000, "a" makes it 0100, and "%" spreads that to 0111; the last entry is set, so
    // the text matches.
    matched[0] = true;
    for (const char16_t wanted : pattern) {
        // A separate row, since the entries of the previous one are still needed while this one is
        // filled.
        std::vector<bool> next(text.size() + 1, false);
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (wanted == u'%') {
                // "%" either stands for nothing, which keeps matched[i], or takes in one more
                // character, which extends next[i - 1]. This is why i must run upwards.
                next[i] = matched[i] || (i > 0 && next[i - 1]);
            } else if (i > 0 && matched[i - 1]) {
                // "_" stands for exactly one UTF-16 unit. Entry 0 stays false here, because such a
                // pattern character needs a character of the text.
                next[i] = wanted == u'_' || sameText(text.substr(i - 1, 1), std::u16string_view(&wanted, 1));
            }
        }
        matched = std::move(next);
    }
    return matched[text.size()];
}

}  // namespace cluster
