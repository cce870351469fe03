// What a user is told of a failed SSL set-up.
#pragma once

#include <exception>

#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Why OCI_Config::Initialize_AfterORBBOAInit failed with `failure`: a text of the resources, followed by the SSL
/// plug-in's own words where it gave some. Empty for an exception other than the five that the set-up names.
TNLib400::SWCharString describeSslSetUpFailure(const std::exception_ptr& failure);

}  // namespace Keplibhelper400
