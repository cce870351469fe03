#include "keplibhelper/entry_points.h"

#include "tnlib/log.h"
#include "tnlib/resources.h"
#include "tnlib/trace.h"

using namespace TNLib400;

void EXTERN_C_TNLIBHELPER_Initialize(int argc, char** argv) {
    SLogger::Initialize(CParamLineArgs(argc, argv), true);
    SResManager::Initialize();
}

bool EXTERN_C_TNLIBHELPER_Terminate() {
    SLogger::Terminate();
    return SResManager::Terminate();
}

bool EXTERN_C_TNLIBHELPER_ShouldTrace(int level, const char* file) {
    return ShouldTrace(level, file);
}

bool EXTERN_C_TNLIBHELPER_ShouldAssert(const char* file) {
    return ShouldAssert(file);
}

void EXTERN_C_TNLIBHELPER_Assert(const char* file, int line, const char* expression, const char* message) {
    SAssert(file, line, expression, message);
}

void EXTERN_C_TNLIBHELPER_Trace(const char* file, int line, int level, const char* message) {
    STraceMsg(level, file, line, SWCharStringFromAnsi(SAnsiString(message)));
}
