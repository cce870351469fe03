#define _POSIX_C_SOURCE 200809L

#include "keplibhelper/entry_points.h"
#include "keplibhelper/get_ior.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

/* A reference with no profile, which the client can read. */
static const char kIor[] = "IOR:01000000010000000000000000000000";

static void sendField(int connection, const char* text) {
    const unsigned char length[4] = {0, 0, 0, (unsigned char)strlen(text)};
    CHECK(send(connection, length, sizeof length, 0) == (ssize_t)sizeof length);
    CHECK(send(connection, text, strlen(text), 0) == (ssize_t)strlen(text));
}

/* A child process that answers one request for the IOR. Returns its port. */
static unsigned short answerOnce(pid_t* child) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t size = sizeof address;
    CHECK(bind(listening, (struct sockaddr*)&address, sizeof address) == 0);
    CHECK(listen(listening, 1) == 0);
    CHECK(getsockname(listening, (struct sockaddr*)&address, &size) == 0);
    *child = fork();
    if (*child == 0) {
        alarm(10); /* ends it if no request comes */
        const int connection = accept(listening, NULL, NULL);
        char request[64];
        CHECK(recv(connection, request, sizeof request, 0) > 0);
        sendField(connection, kIor);
        sendField(connection, "cms");
        close(connection);
        _exit(g_failures);
    }
    close(listening);
    return ntohs(address.sin_port);
}

/* A C program starts no ORB, and needs none. */
static void getIorNeedsNoOrbAndSaysNothingWhenItSucceeds(void) {
    pid_t child = 0;
    const unsigned short port = answerOnce(&child);
    FILE* captured = tmpfile();
    const int original = dup(STDERR_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    char ior[128] = "", name[16] = "";
    unsigned int iorSize = sizeof ior, nameSize = sizeof name;
    const int result = GetIOR("127.0.0.1", port, NULL, ior, &iorSize, name, &nameSize);
    dup2(original, STDERR_FILENO);

    int status = -1;
    CHECK(waitpid(child, &status, 0) == child && status == 0);
    CHECK(result == kGetIORSuccess);
    CHECK(strcmp(ior, kIor) == 0 && strcmp(name, "cms") == 0);
    char text[256] = "";
    CHECK(pread(fileno(captured), text, sizeof text - 1, 0) == 0);
    if (text[0]) printf("printed: %s", text);
    fclose(captured);
}

int main(void) {
    unsetenv("KEP_DIAGNOSTICS");
    argumentsSetTheSwitchesUntilTheEnd();
    reportsKeepTheirPlaceAndLevel();
    getIorNeedsNoOrbAndSaysNothingWhenItSucceeds();
    return g_failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
