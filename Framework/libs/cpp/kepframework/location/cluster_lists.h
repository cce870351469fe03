// How the stored lists of cluster members are written. Shared by the cluster cache and the central-server handler.
#pragma once

#include <string_view>

#include "tnlib/strings.h"

namespace Keplibhelper400::cluster_lists {

/// A member as it is stored: "%" and ";" are escaped, so that ";" only ever ends a member.
TNLib400::SWCharString QuoteForRegistry(std::u16string_view member);
/// Undoes QuoteForRegistry(), in either letter case. An escape that is not one stays as it is.
TNLib400::SWCharString UnquoteForRegistry(std::u16string_view stored);
/// The member that a piece of a stored list names, without the white space around it that a file edited by hand may
/// hold: empty for a blank piece.
TNLib400::SWCharString MemberOf(std::u16string_view piece);
/// A stored list as it is written: in lower case, escapes included.
TNLib400::SWCharString CMSListToLower(std::u16string_view list);

}  // namespace Keplibhelper400::cluster_lists
