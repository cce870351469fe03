#pragma once

#include <string_view>

#include "tnlib/export.h"

/// Terminated wide text that also knows its length, so it may hold NULs. Null is the empty text.
using BSTR = char16_t*;

/// A new copy of `text`, to be given to SysFreeString() or to a VARIANT. Null when memory runs out.
KEP_API BSTR SysAllocString(std::u16string_view text);
KEP_API void SysFreeString(BSTR text);

/// The whole text, NULs included.
KEP_API std::u16string_view bstrView(const char16_t* text);
