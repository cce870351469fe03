// Traces and assertions for programs in C. All may be called at any time and from any thread, and a null text is
// the empty one. See docs/diagnostics.md.
#pragma once

#include "tnlib/export.h"

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/// Takes the switches -trace, -log and -assert from the program's arguments.
KEP_API void EXTERN_C_TNLIBHELPER_Initialize(int argc, char** argv);
/// Goes back to the switches of the environment.
KEP_API bool EXTERN_C_TNLIBHELPER_Terminate(void);

KEP_API bool EXTERN_C_TNLIBHELPER_ShouldTrace(int level, const char* file);
KEP_API bool EXTERN_C_TNLIBHELPER_ShouldAssert(const char* file);

/// These two write whatever the switches say, so ask first. A traced message that is not UTF-8 becomes "?".
KEP_API void EXTERN_C_TNLIBHELPER_Assert(const char* file, int line, const char* expression, const char* message);
KEP_API void EXTERN_C_TNLIBHELPER_Trace(const char* file, int line, int level, const char* message);

#ifdef __cplusplus
}
#endif
