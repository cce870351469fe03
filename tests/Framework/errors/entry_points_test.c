#define _POSIX_C_SOURCE 200809L

#include "keplibhelper/entry_points.h"
#include "keplibhelper/get_ior.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int g_failures = 0;

static void check(bool passed, const char* expression, int line) {
    if (passed) return;
    printf("%s:%d: failed: %s\n", __FILE__, line, expression);
    ++g_failures;
}

#define CHECK(expression) check(expression, #expression, __LINE__)

static void argumentsSetTheSwitchesUntilTheEnd(void) {
    char* arguments[] = {"program", "-trace", "loud=2", "-assert", "quiet=off"};
    EXTERN_C_TNLIBHELPER_Initialize(5, arguments);
    CHECK(EXTERN_C_TNLIBHELPER_ShouldTrace(2, "src/loud.c"));
    CHECK(!EXTERN_C_TNLIBHELPER_ShouldTrace(3, "src/loud.c"));
    CHECK(!EXTERN_C_TNLIBHELPER_ShouldTrace(0, NULL));
    CHECK(EXTERN_C_TNLIBHELPER_ShouldAssert("loud.c"));
    CHECK(!EXTERN_C_TNLIBHELPER_ShouldAssert("quiet.c"));

    CHECK(EXTERN_C_TNLIBHELPER_Terminate());
    CHECK(!EXTERN_C_TNLIBHELPER_ShouldTrace(2, "src/loud.c"));
    CHECK(EXTERN_C_TNLIBHELPER_ShouldAssert("quiet.c"));
}

static void reportsKeepTheirPlaceAndLevel(void) {
    FILE* captured = tmpfile();
    const int original = dup(STDERR_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    EXTERN_C_TNLIBHELPER_Trace("a.c", 12, 3, "caf\xC3\xA9 %1");
    EXTERN_C_TNLIBHELPER_Trace("a.c", 13, 0, "\xFF");
    EXTERN_C_TNLIBHELPER_Trace("a.c", 14, 0, NULL);
    EXTERN_C_TNLIBHELPER_Assert("b.c", 7, "n > 0", "why");
    dup2(original, STDERR_FILENO);

    char text[256] = "";
    CHECK(pread(fileno(captured), text, sizeof text - 1, 0) > 0);
    CHECK(strcmp(text,
                 "a.c:12: trace 3: caf\xC3\xA9 %1\n"
                 "a.c:13: trace 0: ?\n"
                 "a.c:14: trace 0: \n"
                 "b.c:7: assertion failed: n > 0: why\n") == 0);
    fclose(captured);
}

int main(void) {
    unsetenv("KEP_DIAGNOSTICS");
    argumentsSetTheSwitchesUntilTheEnd();
    reportsKeepTheirPlaceAndLevel();
    return g_failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
