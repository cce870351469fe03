/* Asks a server's port for the IOR of its factory. docs/transport.md describes the exchange. Also a C header. */
#pragma once

#include "tnlib/export.h"

#ifdef __cplusplus
extern "C" {
#endif

enum GetIORResult {
    kGetIORSuccess = 0,
    /** That buffer and its size are unchanged. Call again with larger ones. */
    kGetIORBufferTooSmall = 1,
    kGetIORFailure = 2,
    kGetIORHostNotFound = 3,
    kGetIORConnectTimedOut = 6,
    kGetIORConnectionRefused = 7
};

/**
 * Returns a GetIORResult. Safe from any thread. It needs no ORB and no other call before it, so a program in C may
 * call it alone; a success prints nothing.
 *
 * A null `host` is "127.0.0.1", `port` 0 is 13000, and a null `kind` is "DMRClassFactory". A size is the buffer's
 * capacity before the call, and afterwards the bytes used, the terminator included. The name's two may be null.
 *
 * `host` may be a SOCKS URI. Only then can it throw: SOCKS::URI::SyntaxError, or a CORBA_SystemException when the
 * SOCKS servers make no connection.
 */
KEP_API int GetIOR(const char* host, unsigned int port, const char* kind, char* iorBuffer, unsigned int* iorSize,
                   char* nameBuffer, unsigned int* nameSize);

#ifdef __cplusplus
}
#endif
