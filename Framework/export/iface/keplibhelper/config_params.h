// Configuration parameters inside bags. The server object holds two edges bags, SI_HOSTED_SERVICES and
// SI_CONFIGURED_CONTAINERS; each edge holds SI_ID and a declared set (SI_CONFIG) or an actual one (SI_CONFIG_ACTUAL). A
// set is a list (SI_TOTAL and "1", "2", ...) of parameter bags, each named by SI_NAME.
#pragma once

#include <cstdint>

#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireob.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

namespace SIConfigHelper {
/// Which edges bag a reader, builder or set works on.
enum EdgeType : std::int32_t {
    eServiceEdges = 0,
    eContainerEdges = 1,
    /// A set held by a set-valued parameter; it has no edge.
    eNestedSet = -1,
};
}  // namespace SIConfigHelper

using SIIdToNameMap = SIConfigBuilderHelper::IdToNameMap;
using SINameToIdMap = SIConfigBuilderHelper::NameToIdMap;

// The exceptions of the parameter model, thrown and caught by value. The readers throw none.
class KEP_API SICException {};
/// A name set again with a value of another kind, or a read parameter of a kind that cannot be copied.
class KEP_API SICIncompatibleTypeException : public SICException {};
/// A read parameter to be copied is missing, or has neither a value nor a refused value.
class KEP_API SICNotFoundException : public SICException {};
/// Never thrown by this library; for its callers.
class KEP_API SICAlreadyDefinedException : public SICException {};
/// Never thrown by this library; for its callers.
class KEP_API SICBadlyFormedConfigBag : public SICException {};

/// The parameter bag of `set` named `name` (exact comparison), lent for writing as SetPropBag() lends it; the first of
/// two with one name. Null when there is none. Throws what SetPropBag() throws for a read-only element.
KEP_API CWireObject* FindParamBagByName(CWireObject& set, const TNLib400::SWCharString& name);

}  // namespace Keplibhelper400
