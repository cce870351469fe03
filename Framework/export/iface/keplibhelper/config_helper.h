// Deciding the value that a server runs with. SIConfigParamSetUnion pairs the desired (declared) set of one service or
// container with its last good (actual) set; GetParam() and GetPathParam() try the desired value, the last good one and
// a default, each through the server's validator, and record the outcome in the actual set being built for
// publication. Stored texts carry placeholders %name%, a literal "%" doubled, and forward slashes in paths.
//
// Everything here runs on the caller's thread; a union and its target set are used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>

#include "keplibhelper/config_builder.h"
#include "keplibhelper/config_reader.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Placeholder name to value, or value to name, compared exactly.
using SIPlaceholderMap = std::map<TNLib400::SWCharString, TNLib400::SWCharString>;

/// The desired and the last good set of one object; either may be null, and then stands for an empty side.
class KEP_API SIConfigParamSetUnion {
public:
    SIConfigParamSetUnion(TNLib400::CSmartRefCountPtr<SICRParamSet> desired,
                          TNLib400::CSmartRefCountPtr<SICARParamSet> lastGood)
        : m_desired(std::move(desired)), m_lastGood(std::move(lastGood)) {}

    /// The desired value, or else the last good one; false when neither. A parameter of that name but of another kind
    /// gives false at once, on either side.
    bool getParamValue(const TNLib400::SWCharString& name, TNLib400::SWCharString& value) const;
    bool getParamValue(const TNLib400::SWCharString& name, std::int32_t& value) const;
    bool getParamValue(const TNLib400::SWCharString& name, double& value) const;
    bool getParamDesiredValue(const TNLib400::SWCharString& name, TNLib400::SWCharString& value) const;
    bool getParamDesiredValue(const TNLib400::SWCharString& name, std::int32_t& value) const;
    bool getParamDesiredValue(const TNLib400::SWCharString& name, double& value) const;
    /// The value in effect, never the refused one.
    bool getParamLastGoodValue(const TNLib400::SWCharString& name, TNLib400::SWCharString& value) const;
    bool getParamLastGoodValue(const TNLib400::SWCharString& name, std::int32_t& value) const;
    bool getParamLastGoodValue(const TNLib400::SWCharString& name, double& value) const;
    /// The desired parameter's default.
    bool getParamDefaultValue(const TNLib400::SWCharString& name, TNLib400::SWCharString& value) const;
    bool getParamDefaultValue(const TNLib400::SWCharString& name, std::int32_t& value) const;
    bool getParamDefaultValue(const TNLib400::SWCharString& name, double& value) const;

    TNLib400::CSmartRefCountPtr<SICRParam> getParamDesired(const TNLib400::SWCharString& name) const;
    TNLib400::CSmartRefCountPtr<SICARParam> getParamLastGood(const TNLib400::SWCharString& name) const;
    TNLib400::CSmartRefCountPtr<SICRParamSet> getParamDesiredParamSetValue(const TNLib400::SWCharString& name) const;
    TNLib400::CSmartRefCountPtr<SICARParamSet> getParamLastGoodParamSetValue(const TNLib400::SWCharString& name) const;
    bool paramHasDesiredValue(const TNLib400::SWCharString& name) const;
    bool paramHasLastGoodValue(const TNLib400::SWCharString& name) const;
    /// The kind of the desired parameter, or of the last good one when there is no desired one.
    bool paramIsLong(const TNLib400::SWCharString& name) const;
    bool paramIsDouble(const TNLib400::SWCharString& name) const;
    bool paramIsString(const TNLib400::SWCharString& name) const;
    bool paramIsParamSet(const TNLib400::SWCharString& name) const;
    /// False only when both sides hold equal values of one kind (texts compared exactly).
    bool paramLastGoodAndDesiredDiffer(const TNLib400::SWCharString& name) const;
    /// Appends the names of the desired set's parameters.
    void getParamNames(TNLib400::SIArray<TNLib400::SWCharString>& names) const;

    /// Copy into `target`, following the desired set's names: the last good values (with the restart protection of
    /// SICABParamSet::setParam()), or the desired ones. False at the first name that cannot be copied, with what came
    /// before kept. The target's exceptions pass through.
    bool buildParamSetFromLastGood(SICABParamSet& target) const;
    bool buildParamSetFromDesired(SICABParamSet& target) const;
    /// For tests only: the desired values, with `text` put in for `paramName` ("PropertyBag", "Status" or
    /// "ImpersonationInteractive") when `insert` holds.
    bool buildParamSetFromDesiredAndInsertValue(const TNLib400::SWCharString& setName,
                                                const TNLib400::SWCharString& paramName,
                                                const TNLib400::SWCharString& text, bool insert,
                                                SICBParamSet& target) const;

private:
    SIConfigParamSetUnion nested(const TNLib400::SWCharString& name) const;
    template <class Copy>
    bool buildInto(SICABParamSet& target, Copy copy) const;

    TNLib400::CSmartRefCountPtr<SICRParamSet> m_desired;
    TNLib400::CSmartRefCountPtr<SICARParamSet> m_lastGood;
};

namespace SIConfigHelper {

/// A server's check of a candidate value: 0 accepts it, anything else is the error id published with it. It may change
/// the candidate, which is its own copy. A null validator accepts everything.
using StringValidator = std::int32_t (*)(TNLib400::SWCharString& value, void* context);
using LongValidator = std::int32_t (*)(std::int32_t& value, void* context);
using DoubleValidator = std::int32_t (*)(double& value, void* context);

/// Tries the desired value, the last good one and the default, in that order, and records the parameter in `actual`:
/// the chosen value, the refused value with its error id, and `needsRestart`. True, with `value` set, when a
/// candidate passed. Without a last good value and with nothing passing, nothing is recorded. A validator's exception
/// passes through.
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      StringValidator validator, bool needsRestart, void* context, TNLib400::SWCharString& value);
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      StringValidator validator, bool needsRestart, const TNLib400::SWCharString& defaultValue,
                      void* context, TNLib400::SWCharString& value);
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      LongValidator validator, bool needsRestart, void* context, std::int32_t& value);
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      LongValidator validator, bool needsRestart, const std::int32_t& defaultValue, void* context,
                      std::int32_t& value);
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      DoubleValidator validator, bool needsRestart, void* context, double& value);
KEP_API bool GetParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                      DoubleValidator validator, bool needsRestart, const double& defaultValue, void* context,
                      double& value);

/// GetParam() for a path: the validator and `value` see each candidate with its placeholders expanded, and with back
/// slashes when it then starts with a drive letter or a back slash, forward slashes otherwise; `actual` records the
/// stored form.
KEP_API bool GetPathParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                          const SIPlaceholderMap& nameToValue, StringValidator validator, bool needsRestart,
                          void* context, TNLib400::SWCharString& value);
KEP_API bool GetPathParam(const TNLib400::SWCharString& name, const SIConfigParamSetUnion& sets, SICABParamSet& actual,
                          const SIPlaceholderMap& nameToValue, StringValidator validator, bool needsRestart,
                          const TNLib400::SWCharString& defaultValue, void* context, TNLib400::SWCharString& value);

/// Doubles each "%", then puts %name% in place of each value, in ascending order of the values. A value never matches
/// inside a name already put in; an empty value is passed over.
KEP_API TNLib400::SWCharString InsertPlaceholders(const TNLib400::SWCharString& text,
                                                  const SIPlaceholderMap& valueToName);
/// Puts each %name% back to its value and "%%" back to "%". A name that the map lacks, or a "%" without its closing
/// one, gives `text` as it came (the latter after an assertion). An empty map, or an empty text, changes nothing.
KEP_API TNLib400::SWCharString ReplacePlaceholders(const TNLib400::SWCharString& text,
                                                   const SIPlaceholderMap& nameToValue);
/// Each back slash as a forward slash.
KEP_API TNLib400::SWCharString NormalizeFilePath(const TNLib400::SWCharString& path);
/// Each forward slash as a back slash.
KEP_API TNLib400::SWCharString DeNormalizeFilePath(const TNLib400::SWCharString& path);

}  // namespace SIConfigHelper
}  // namespace Keplibhelper400
