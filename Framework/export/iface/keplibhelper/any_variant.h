// Values between the wire and automation callers: numbers, booleans, texts and lists of texts. For any other value,
// and when memory runs out, both functions assert, return false and leave the target alone.
#pragma once

#include "automation/variant.h"
#include "orb/any.h"
#include "tnlib/export.h"

namespace Keplibhelper400 {

/// A sequence of wide strings becomes an array of VARIANTs that starts at 1. Only then is `variant` cleared first: any
/// other value overwrites it, so it should own nothing.
KEP_API bool sicCORBA_AnyToVARIANT(const CORBA_Any& any, VARIANT& variant);

/// Follows references. A short becomes a long, and an array a sequence of wide strings; an array of integers is
/// refused. So is a date, which travels as a double that is flagged ePropDateTime.
KEP_API bool sicVARIANTToCORBA_Any(const VARIANT& variant, CORBA_Any& any);

}  // namespace Keplibhelper400
