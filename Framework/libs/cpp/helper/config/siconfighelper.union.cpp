// The desired and last good sets of one object side by side, and the choice of the value a server runs with.
#include <optional>

#include "keplibhelper/config_helper.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;

// Each branch is `if constexpr`, so only the getter for `T` is compiled and `auto*` takes its
// return type. Every type other than `std::int32_t` and `double` falls through to `getString`. The
// callers read a null result as "this parameter is of another kind".
template <class T, class Param>
auto* typedAs(const Param& param) {
    if constexpr (std::same_as<T, std::int32_t>) {
        return param.getLong();
    } else if constexpr (std::same_as<T, double>) {
        return param.getDouble();
    } else {
        return param.getString();
    }
}

/// The value of a parameter of kind `T`; `otherKind` tells a parameter of another kind from a missing one.
template <class T, class Set>
bool valueIn(const Set* set, const SWCharString& name, T& value, bool& otherKind) {
    // A null set counts as one without the parameter. On that early return `otherKind` is left as
    // it was, so the caller must set it to false first.
    const auto param = set ? set->getParam(name) : nullptr;
    if (!param) return false;
    const auto* typed = typedAs<T>(*param);
    // Set before the value is read, so a parameter of the right kind that holds no value returns
    // false with `otherKind` false. That is what lets `getParamValue` go on to the last good side.
    otherKind = typed == nullptr;
    return typed && typed->getValue(value);
}

// For callers that look at one side only and so need not know why there was no value.
template <class T, class Set>
bool valueIn(const Set* set, const SWCharString& name, T& value) {
    bool otherKind = false;
    return valueIn(set, name, value, otherKind);
}

/// The kind of one side's parameter, or of the other's when it has none.
template <class Test>
bool kindOf(const CSmartRefCountPtr<SICRParam>& desired, const CSmartRefCountPtr<SICARParam>& lastGood, Test test) {
    // The desired side decides alone whenever it has the parameter. A desired string beside a last
    // good long is a string, not a long, and with neither side present every test is false.
    if (desired) return test(*desired);
    return lastGood && test(*lastGood);
}

// False also when either side is of another kind or holds no value, so two parameters without
// values do not count as the same. Doubles are compared exactly, with no tolerance.
template <class T, class Param, class Other>
bool sameValue(const Param& desired, const Other& lastGood) {
    T left{};
    T right{};
    const auto* typedLeft = typedAs<T>(desired);
    const auto* typedRight = typedAs<T>(lastGood);
    return typedLeft && typedRight && typedLeft->getValue(left) && typedRight->getValue(right) && left == right;
}

/// The names that the test variant puts in, and their values.
bool insertKnown(SICBParamSet& target, const SWCharString& name, const SWCharString& text) {
    // An unknown name leaves `target` untouched and returns false, which the caller takes as "not
    // inserted".
    if (name == u"PropertyBag") {
        target.setStringParam(name, text);
        return true;
    }
    if (name == u"Status" || name == u"ImpersonationInteractive") {
        // Only the exact text "1" gives 1; "0", "true" and an empty text all give 0.
        target.setLongParam(name, text == u"1" ? 1 : 0);
        return true;
    }
    return false;
}

/// Hands a desired value to the setter of its kind; false for a parameter of unknown kind.
template <class SetDouble, class SetLong, class SetString>
bool copyDesired(const SICRParam& desired, SetDouble setDouble, SetLong setLong, SetString setString) {
    // The setters are passed in because the two kinds of target are written differently: one hands
    // back a parameter to set, the other takes name and value together. A nested set matches none
    // of the three getters and ends in the false branch, so callers deal with sets before they
    // come here.
    if (const auto* param = desired.getDouble()) {
        double value = 0;
        param->getValue(value);
        setDouble(value);
    } else if (const auto* longParam = desired.getLong()) {
        std::int32_t value = 0;
        longParam->getValue(value);
        setLong(value);
    } else if (const auto* text = desired.getString()) {
        SWCharString value;
        text->getValue(value);
        setString(value);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Desired first, then last good, but only if the desired side lacks the parameter or its value. If
// it has the parameter in another kind, the answer is false: for a desired long and a last good
// string "a", asking for a string yields nothing rather than "a".
bool SIConfigParamSetUnion::getParamValue(const SWCharString& name, SWCharString& value) const {
    bool otherKind = false;
    if (valueIn(m_desired.get(), name, value, otherKind)) return true;
    return !otherKind && valueIn(m_lastGood.get(), name, value);
}

// The same order and kind rule as for strings. A desired string hides a last good long of the same
// name.
bool SIConfigParamSetUnion::getParamValue(const SWCharString& name, std::int32_t& value) const {
    bool otherKind = false;
    if (valueIn(m_desired.get(), name, value, otherKind)) return true;
    return !otherKind && valueIn(m_lastGood.get(), name, value);
}

bool SIConfigParamSetUnion::getParamValue(const SWCharString& name, double& value) const {
    bool otherKind = false;
    if (valueIn(m_desired.get(), name, value, otherKind)) return true;
    return !otherKind && valueIn(m_lastGood.get(), name, value);
}

// Looks at the desired side only and does not tell a missing parameter from one of another kind.
// `resolve` reads through this and its last good counterpart, so there a desired parameter of the
// wrong kind simply counts as absent and the last good one is still tried.
bool SIConfigParamSetUnion::getParamDesiredValue(const SWCharString& name, SWCharString& value) const {
    return valueIn(m_desired.get(), name, value);
}

bool SIConfigParamSetUnion::getParamDesiredValue(const SWCharString& name, std::int32_t& value) const {
    return valueIn(m_desired.get(), name, value);
}

bool SIConfigParamSetUnion::getParamDesiredValue(const SWCharString& name, double& value) const {
    return valueIn(m_desired.get(), name, value);
}

bool SIConfigParamSetUnion::getParamLastGoodValue(const SWCharString& name, SWCharString& value) const {
    return valueIn(m_lastGood.get(), name, value);
}

bool SIConfigParamSetUnion::getParamLastGoodValue(const SWCharString& name, std::int32_t& value) const {
    return valueIn(m_lastGood.get(), name, value);
}

bool SIConfigParamSetUnion::getParamLastGoodValue(const SWCharString& name, double& value) const {
    return valueIn(m_lastGood.get(), name, value);
}

namespace {

template <class T>
bool defaultIn(const CSmartRefCountPtr<SICRParamSet>& desired, const SWCharString& name, T& value) {
    // Defaults are read from the desired set alone; the last good set is never asked. Whether the
    // parameter has a value plays no part, so a default can be found where `getParamDesiredValue`
    // returns false.
    const auto param = desired ? desired->getParam(name) : nullptr;
    const auto* typed = param ? typedAs<T>(*param) : nullptr;
    return typed && typed->getDefaultValue(value);
}

}  // namespace

bool SIConfigParamSetUnion::getParamDefaultValue(const SWCharString& name, SWCharString& value) const {
    return defaultIn(m_desired, name, value);
}

bool SIConfigParamSetUnion::getParamDefaultValue(const SWCharString& name, std::int32_t& value) const {
    return defaultIn(m_desired, name, value);
}

bool SIConfigParamSetUnion::getParamDefaultValue(const SWCharString& name, double& value) const {
    return defaultIn(m_desired, name, value);
}

// Null both for a missing set and for a missing parameter. The methods below build on this, so
// none of them has to test `m_desired` itself.
CSmartRefCountPtr<SICRParam> SIConfigParamSetUnion::getParamDesired(const SWCharString& name) const {
    return m_desired ? m_desired->getParam(name) : nullptr;
}

CSmartRefCountPtr<SICARParam> SIConfigParamSetUnion::getParamLastGood(const SWCharString& name) const {
    return m_lastGood ? m_lastGood->getParam(name) : nullptr;
}

// Null when the parameter is missing or is a plain value. `isParamSet` is tested before
// `getParamSet` is followed, and `nested` passes the null on as an absent side.
CSmartRefCountPtr<SICRParamSet> SIConfigParamSetUnion::getParamDesiredParamSetValue(const SWCharString& name) const {
    const auto param = getParamDesired(name);
    return param && param->isParamSet() ? param->getParamSet()->getValue() : nullptr;
}

CSmartRefCountPtr<SICARParamSet> SIConfigParamSetUnion::getParamLastGoodParamSetValue(const SWCharString& name) const {
    const auto param = getParamLastGood(name);
    return param && param->isParamSet() ? param->getParamSet()->getValue() : nullptr;
}

// Says nothing about the kind: true here does not mean that a typed getter will succeed.
bool SIConfigParamSetUnion::paramHasDesiredValue(const SWCharString& name) const {
    const auto param = getParamDesired(name);
    return param && param->hasValue();
}

bool SIConfigParamSetUnion::paramHasLastGoodValue(const SWCharString& name) const {
    const auto param = getParamLastGood(name);
    return param && param->hasValue();
}

bool SIConfigParamSetUnion::paramIsLong(const SWCharString& name) const {
    return kindOf(getParamDesired(name), getParamLastGood(name), [](const auto& param) { return param.isLong(); });
}

bool SIConfigParamSetUnion::paramIsDouble(const SWCharString& name) const {
    return kindOf(getParamDesired(name), getParamLastGood(name), [](const auto& param) { return param.isDouble(); });
}

bool SIConfigParamSetUnion::paramIsString(const SWCharString& name) const {
    return kindOf(getParamDesired(name), getParamLastGood(name), [](const auto& param) { return param.isString(); });
}

bool SIConfigParamSetUnion::paramIsParamSet(const SWCharString& name) const {
    return kindOf(getParamDesired(name), getParamLastGood(name), [](const auto& param) { return param.isParamSet(); });
}

// Anything that cannot be shown equal counts as different: a side that is missing, kinds that do
// not match, a value that is absent, and nested sets, which are not compared at all. Long 5
// against long 5 gives false; long 5 against double 5.0 gives true.
bool SIConfigParamSetUnion::paramLastGoodAndDesiredDiffer(const SWCharString& name) const {
    const auto desired = getParamDesired(name);
    const auto lastGood = getParamLastGood(name);
    if (!desired || !lastGood) return true;
    if (desired->isDouble() && lastGood->isDouble()) return !sameValue<double>(*desired, *lastGood);
    if (desired->isLong() && lastGood->isLong()) return !sameValue<std::int32_t>(*desired, *lastGood);
    if (desired->isString() && lastGood->isString()) return !sameValue<SWCharString>(*desired, *lastGood);
    return true;
}

// Names come from the desired set only. A parameter that exists just in the last good set is
// therefore not visited by the builders below, and without a desired set they visit nothing.
void SIConfigParamSetUnion::getParamNames(SIArray<SWCharString>& names) const {
    if (m_desired) m_desired->getParamList(names);
}

// Pairs the two inner sets of one name. Either side may be null, if it lacks the name or holds a
// plain value there; the lookups then treat that side as empty.
SIConfigParamSetUnion SIConfigParamSetUnion::nested(const SWCharString& name) const {
    return {getParamDesiredParamSetValue(name), getParamLastGoodParamSetValue(name)};
}

// Walks the names and goes down into nested sets, leaving each plain parameter to `copy`. It stops
// at the first false, and what was written to `target` up to then stays, so a caller should not
// use the target after a failure.
template <class Copy>
bool SIConfigParamSetUnion::buildInto(SICABParamSet& target, Copy copy) const {
    SIArray<SWCharString> names;
    getParamNames(names);
    for (const SWCharString& name : names) {
        if (paramIsParamSet(name)) {
            // The nested set is created in `target` before its content is known, so an empty one
            // still appears there. `copy` is given the union of the level it works on, which is
            // why the lambdas use their `sets` argument and capture no outer union.
            if (!nested(name).buildInto(target.setParamSetParam(name).getValue(), copy)) return false;
        } else if (!copy(*this, name, target)) {
            return false;
        }
    }
    return true;
}

// A parameter without a last good value is skipped, not treated as an error. As the lambda returns
// true in every case, so does the whole walk.
bool SIConfigParamSetUnion::buildParamSetFromLastGood(SICABParamSet& target) const {
    return buildInto(target, [](const SIConfigParamSetUnion& sets, const SWCharString& name, SICABParamSet& into) {
        if (sets.paramHasLastGoodValue(name)) into.setParam(sets.getParamLastGood(name));
        return true;
    });
}

bool SIConfigParamSetUnion::buildParamSetFromDesired(SICABParamSet& target) const {
    return buildInto(target, [](const SIConfigParamSetUnion& sets, const SWCharString& name, SICABParamSet& into) {
        const auto desired = sets.getParamDesired(name);
        // Stricter than the last good build: one desired parameter without a value makes the whole
        // result false.
        if (!desired || !desired->hasValue()) return false;
        return copyDesired(
            *desired, [&](double value) { into.setDoubleParam(name).setValue(value); },
            [&](std::int32_t value) { into.setLongParam(name).setValue(value); },
            [&](const SWCharString& value) { into.setStringParam(name).setValue(value); });
    });
}

// `insert` says whether this level is the one that takes the value. For each nested set it is
// worked out anew from `name == setName`, so the caller decides for the top level and the set's
// name decides below it.
bool SIConfigParamSetUnion::buildParamSetFromDesiredAndInsertValue(const SWCharString& setName,
                                                                   const SWCharString& paramName,
                                                                   const SWCharString& text, bool insert,
                                                                   SICBParamSet& target) const {
    // Raised on each call, including the recursive ones for nested sets, and the build then goes
    // on.
    TN_FAIL(
        "false",
        "SIConfigParamSetUnion::buildParamSetFromDesiredAndInsertValue(SICB variation): DO NOT USE THIS FUNCTION IN "
        "PRODUCTION CODE! IT IS FOR TEST PURPOSES ONLY!!!");
    // A level that has nothing to insert counts as done from the start, so its result depends only
    // on the copying.
    bool done = !insert;
    SIArray<SWCharString> names;
    getParamNames(names);
    for (const SWCharString& name : names) {
        if (insert && name == paramName) {
            // The given text takes the place of the desired value, which is not copied and need
            // not even exist. If `insertKnown` does not know the name, `done` stays false and the
            // level fails at the end.
            done = insertKnown(target, name, text) || done;
        } else if (paramIsParamSet(name)) {
            SICBParamSet& nestedTarget = target.setParamSetParam(name).getValue();
            if (!nested(name).buildParamSetFromDesiredAndInsertValue(setName, paramName, text, name == setName,
                                                                     nestedTarget)) {
                return false;
            }
        } else {
            const auto desired = getParamDesired(name);
            if (!desired || !desired->hasValue()) return false;
            const bool copied = copyDesired(
                *desired, [&](double value) { target.setDoubleParam(name, value); },
                [&](std::int32_t value) { target.setLongParam(name, value); },
                [&](const SWCharString& value) { target.setStringParam(name, value); });
            if (!copied) return false;
        }
    }
    // Covers a name that the desired set does not list. With `paramName` "Status" and text "1", a
    // set without Status gets it here as long 1, after all its own parameters were copied.
    if (!done && insertKnown(target, paramName, text)) done = true;
    return done;
}

// Resolution.

namespace SIConfigHelper {
namespace {

/// The local form of an expanded path: back slashes after a drive letter or a leading back slash, else slashes.
SWCharString ExpandFilePath(const SWCharString& stored, const SIPlaceholderMap& nameToValue) {
    const SWCharString path = ReplacePlaceholders(stored, nameToValue);
    // Judged on the expanded path, so a placeholder that stands for "D:/app" makes the result a
    // drive path although the stored text has no drive letter. The size test comes first, since a
    // one-character path has no second character; "1:/x" is no drive, as a digit is not a letter.
    const bool drive = path.size() >= 2 && path[1] == u':' &&
                       ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return drive || path.starts_with(u'\\') ? DeNormalizeFilePath(path) : NormalizeFilePath(path);
}

// Gives the parameter of kind `T` by reference, so that `resolve` can write value, error and
// restart flag through one handle whatever the kind.
template <class T>
auto& namedParam(SICABParamSet& actual, const SWCharString& name) {
    if constexpr (std::same_as<T, std::int32_t>) {
        return actual.setLongParam(name);
    } else if constexpr (std::same_as<T, double>) {
        return actual.setDoubleParam(name);
    } else {
        return actual.setStringParam(name);
    }
}

/// One candidate: the form that is recorded, and the form that the validator sees and the caller gets.
template <class T>
struct Candidate {
    // The two differ only for paths. A stored text with placeholders is kept as it is, while
    // `seen` holds the expanded path.
    T stored;
    T seen;
};

/// How a resolution treats its candidates.
template <class T>
struct Resolution {
    std::int32_t (*validator)(T&, void*);
    void* context;
    const SIPlaceholderMap* placeholders;  // null: the value itself is validated and recorded

    /// The error id of a candidate, which the validator may change.
    std::int32_t check(Candidate<T>& candidate) const {
        // No validator means that every candidate passes. An id of 0 is acceptance; anything else
        // is a rejection and is kept as the error id.
        const std::int32_t error = validator ? validator(candidate.seen, context) : 0;
        // Must come after the validator, which may change `seen`. If it trims a long from 500 to
        // 100, then 100 is also what is recorded. For a path the change reaches the caller alone,
        // since recording it would replace the placeholders with one machine's expanded text.
        if (!placeholders) candidate.stored = candidate.seen;
        return error;
    }
    Candidate<T> of(const T& stored) const {
        // `ExpandFilePath` takes strings only, so the path branch must not be compiled for
        // numbers; these start with both forms equal.
        if constexpr (std::same_as<T, SWCharString>) {
            if (placeholders) return {stored, ExpandFilePath(stored, *placeholders)};
        }
        return {stored, stored};
    }
};

// Tries desired, last good and default in this order and takes the first that passes. Suppose the
// validator rejects longs above 60 with id 7, desired is 70 and last good 50: the caller gets 50,
// and `actual` records 50 together with the error pair 70 and 7. False means that nothing passed,
// and `value` is then untouched.
template <class T>
bool resolve(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
             const Resolution<T>& how, bool needsRestart, const T* defaultValue, T& value) {
    std::int32_t errorId = 0;
    T erroneous{};
    std::optional<Candidate<T>> chosen;
    T stored{};
    const bool hasDesired = sets.getParamDesiredValue(name, stored);
    if (hasDesired) {
        Candidate<T> desired = how.of(stored);
        if (const std::int32_t error = how.check(desired); error == 0) {
            chosen = desired;
        } else {
            errorId = error;
            erroneous = desired.stored;
        }
    }
    // Last good is read only when desired gave nothing usable, so `hasLastGood` is false whenever
    // the desired value was chosen. `stored` can be reused, as the desired candidate keeps its own
    // copy.
    const bool hasLastGood = !chosen && sets.getParamLastGoodValue(name, stored);
    if (hasLastGood) {
        Candidate<T> lastGood = how.of(stored);
        if (const std::int32_t error = how.check(lastGood); error == 0) {
            // An error found in the desired value stays even when last good is rejected too. The
            // last good error is reported only if there was no desired value to blame.
            chosen = lastGood;
        } else if (!hasDesired) {
            errorId = error;
            erroneous = lastGood.stored;
        }
    }
    // A default is validated like the others, but its rejection is not recorded: the error pair
    // keeps describing the configured value.
    if (!chosen && defaultValue) {
        Candidate<T> fallback = how.of(*defaultValue);
        if (how.check(fallback) == 0) chosen = fallback;
    }
    // Leaves before `namedParam` is called, so `actual` gets no entry for the name. With a
    // rejected last good value the code goes on instead, and records the error without a value.
    if (!chosen && !hasLastGood) return false;
    auto& param = namedParam<T>(actual, name);
    if (chosen) {
        param.setValue(chosen->stored);
        value = chosen->seen;
    }
    // Written on success as well: with nothing rejected it stores an empty `T` and id 0. A
    // rejected path is stored with its placeholders, in the form it was configured.
    param.setErrorInfo(erroneous, errorId);
    param.setNeedsRestartToChange(needsRestart);
    return chosen.has_value();
}

}  // namespace

// The last null in the braces means no placeholders, so what the validator makes of the value is
// what gets recorded; the null after `needsRestart` means no default.
bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              StringValidator validator, bool needsRestart, void* context, SWCharString& value) {
    return resolve<SWCharString>(name, sets, actual, {validator, context, nullptr}, needsRestart, nullptr, value);
}

// The default travels as a pointer so that "none" differs from any value: an empty string given
// here is a real default and still goes through the validator.
bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              StringValidator validator, bool needsRestart, const SWCharString& defaultValue, void* context,
              SWCharString& value) {
    return resolve<SWCharString>(name, sets, actual, {validator, context, nullptr}, needsRestart, &defaultValue, value);
}

bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              LongValidator validator, bool needsRestart, void* context, std::int32_t& value) {
    return resolve<std::int32_t>(name, sets, actual, {validator, context, nullptr}, needsRestart, nullptr, value);
}

// A default of 0 counts as given, since only the pointer is tested and not the number.
bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              LongValidator validator, bool needsRestart, const std::int32_t& defaultValue, void* context,
              std::int32_t& value) {
    return resolve<std::int32_t>(name, sets, actual, {validator, context, nullptr}, needsRestart, &defaultValue, value);
}

bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              DoubleValidator validator, bool needsRestart, void* context, double& value) {
    return resolve<double>(name, sets, actual, {validator, context, nullptr}, needsRestart, nullptr, value);
}

bool GetParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
              DoubleValidator validator, bool needsRestart, const double& defaultValue, void* context, double& value) {
    return resolve<double>(name, sets, actual, {validator, context, nullptr}, needsRestart, &defaultValue, value);
}

// Passing the map switches `resolve` to paths: the validator and the caller work with the expanded
// local form, while `actual` keeps the text with its placeholders. The map is held by pointer and
// only has to live through this call.
bool GetPathParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                  const SIPlaceholderMap& nameToValue, StringValidator validator, bool needsRestart, void* context,
                  SWCharString& value) {
    return resolve<SWCharString>(name, sets, actual, {validator, context, &nameToValue}, needsRestart, nullptr, value);
}

// The default may contain placeholders as well; it is expanded like a configured path and recorded
// unexpanded.
bool GetPathParam(const SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                  const SIPlaceholderMap& nameToValue, StringValidator validator, bool needsRestart,
                  const SWCharString& defaultValue, void* context, SWCharString& value) {
    return resolve<SWCharString>(name, sets, actual, {validator, context, &nameToValue}, needsRestart, &defaultValue,
                                 value);
}

}  // namespace SIConfigHelper
}  // namespace Keplibhelper400
