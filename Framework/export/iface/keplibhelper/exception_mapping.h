// From what a CORBA call raises to the client exception. `file` and `line` name the place that caught it, and become
// part of the detail. See docs/errors.md.
#pragma once

#include <cstdint>

#include "keplibhelper/client_exception.h"
#include "keplibhelper/idl/kep.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// These three log and trace the result. The last two are for exceptions that the caller does not know, and assert.
KEP_API void MapCORBASystemException(const CORBA_SystemException& ex, const char* file, int line,
                                     GenericClientException& out);
KEP_API void MapCORBAUserException(const CORBA_UserException& ex, const char* file, int line,
                                   GenericClientException& out);
KEP_API void MapCORBAException(const CORBA_Exception& ex, const char* file, int line, GenericClientException& out);
/// Traces the result, and logs nothing.
KEP_API void MapServerException(const KEP_kep_abuse& ex, const char* file, int line, GenericClientException& out);

/// The same four, which throw the GenericClientException.
[[noreturn]] KEP_API void MapThrowCORBASystem(const CORBA_SystemException& ex, const char* file, int line);
[[noreturn]] KEP_API void MapThrowCORBAUser(const CORBA_UserException& ex, const char* file, int line);
[[noreturn]] KEP_API void MapThrowCORBAException(const CORBA_Exception& ex, const char* file, int line);
[[noreturn]] KEP_API void MapThrowServer(const KEP_kep_abuse& ex, const char* file, int line);

/// The HRESULT of a server's error number.
KEP_API std::uint32_t Map_Server_ErrorCode(std::int16_t errorNumber);

/// The text of the first message, without a line feed.
KEP_API TNLib400::SWCharString getKEPExceptionMsg(const KEP_kep_abuse& ex);
/// The text of the message at `index`, which moves past it. Where none begins, asserts, moves on by one and gives the
/// empty text.
KEP_API TNLib400::SWCharString buildKEPExceptionMsg(const KEP_MessageSeq& messages, std::uint32_t& index);

}  // namespace Keplibhelper400
