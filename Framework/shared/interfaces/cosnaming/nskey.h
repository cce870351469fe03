#pragma once

#include "nameservice/name_service.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

/// Fills `key`. A text that is too long for its field is reported and cut, and nil is the empty text.
inline void nskey(const char16_t* id, const char16_t* kind, ID_Kind_Struct& key) {
    const TNLib400::SWCharString idText = id, kindText = kind;
    const std::size_t idlen = idText.size(), kindlen = kindText.size();
    TN_ASSERT(idlen < MAX_NCKEY_ID_LENGTH && kindlen < MAX_NCKEY_KIND_LENGTH);
    TNLib400::CopyStringN(key.id, MAX_NCKEY_ID_LENGTH, idText);
    TNLib400::CopyStringN(key.kind, MAX_NCKEY_KIND_LENGTH, kindText);
}
