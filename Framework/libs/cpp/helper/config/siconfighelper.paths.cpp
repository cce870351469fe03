// Placeholders and path separators of stored configuration texts.
#include <algorithm>
#include <list>
#include <string_view>

#include "keplibhelper/config_helper.h"
#include "tnlib/trace.h"

namespace Keplibhelper400::SIConfigHelper {
namespace {

using namespace TNLib400;

/// A text being given placeholders: runs of literal text, and names already put in, which no later value may match.
class PlaceholderText {
public:
    // The whole text starts as one literal segment, which later calls of insert cut up.
    explicit PlaceholderText(const SWCharString& text) { m_segments.push_back({text, false}); }

    // The value must not be empty: find would match it at 0 without end. InsertPlaceholders keeps
    // such values out.
    void insert(std::u16string_view value, const SWCharString& name) {
        for (auto segment = m_segments.begin(); segment != m_segments.end(); ++segment) {
            // split returns the tail it left, so the loop moves on to the next old segment and
            // does not revisit the pieces put in before it.
            if (!segment->isName) segment = split(segment, value, name);
        }
    }

    /// Literal "%" doubled, names between "%".
    SWCharString stored() const {
        SWCharString text;
        for (const Segment& segment : m_segments) {
            if (segment.isName) {
                text.append(u"%").append(segment.text).append(u"%");
            } else {
                SWCharString literal = segment.text;
                SStringHelper::replaceSubString(literal, u"%", u"%%");
                text.append(literal);
            }
        }
        return text;
    }

private:
    struct Segment {
        SWCharString text;
        bool isName;
    };
    using Position = std::list<Segment>::iterator;

    /// Cuts every `value` out of a literal segment; returns the last segment that came of it.
    Position split(Position segment, std::u16string_view value, const SWCharString& name) {
        // With text "x/root/y", value "/root" and name "R", found is 1: "x" and the name R go in
        // before the segment, which keeps "/y". stored() then gives "x%R%/y".
        for (std::size_t found = segment->text.find(value); found != SWCharString::npos;
             found = segment->text.find(value)) {
            m_segments.insert(segment, {segment->text.substr(0, found), false});
            m_segments.insert(segment, {name, true});
            segment->text.erase(0, found + value.size());
        }
        return segment;
    }

    std::list<Segment> m_segments;
};

SWCharString replaced(const SWCharString& path, char16_t from, char16_t to) {
    SWCharString result = path;
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

}  // namespace

SWCharString InsertPlaceholders(const SWCharString& text, const SIPlaceholderMap& valueToName) {
    PlaceholderText result(text);
    // Values are tried in the map's order, and text taken by an earlier one is closed to those
    // after it.
    for (const auto& [value, name] : valueToName) {
        if (!value.empty()) result.insert(value, name);
    }
    return result.stored();
}

SWCharString ReplacePlaceholders(const SWCharString& text, const SIPlaceholderMap& nameToValue) {
    // With no names to look up the text comes back as it is, so a doubled "%" stays doubled.
    if (nameToValue.empty() || text.empty()) return text;
    SWCharString result;
    std::u16string_view rest = text;
    for (std::size_t sign = rest.find(u'%'); sign != rest.npos; sign = rest.find(u'%')) {
        result.append(rest.substr(0, sign));
        rest.remove_prefix(sign + 1);
        // With R standing for "/root", "5%% %R%/y" becomes "5% /root/y". This test comes before
        // the search for a closing sign, so "%%" is not read as an empty name.
        if (rest.starts_with(u'%')) {
            result.push_back(u'%');
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t closing = rest.find(u'%');
        if (closing == rest.npos) {
            TN_FAIL("0");
            // An unclosed or unknown name gives back the whole original text, not the part
            // replaced so far.
            return text;
        }
        const auto value = nameToValue.find(SWCharString(rest.substr(0, closing)));
        if (value == nameToValue.end()) return text;
        result.append(value->second);
        rest.remove_prefix(closing + 1);
    }
    return result.append(rest);
}

SWCharString NormalizeFilePath(const SWCharString& path) {
    return replaced(path, u'\\', u'/');
}

// Does not restore mixed separators: "a\b/c" normalizes to "a/b/c" and comes back as "a\b\c".
SWCharString DeNormalizeFilePath(const SWCharString& path) {
    return replaced(path, u'/', u'\\');
}

}  // namespace Keplibhelper400::SIConfigHelper
