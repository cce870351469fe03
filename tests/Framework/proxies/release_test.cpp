// A proxy that outlives the service manager, or is called while the last user lets the manager go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keplibhelper/kep_i_proxy.h"
#include "scripted.h"
#include "support/waiting.h"

namespace test {
namespace {

// Frees the answered objects when it returns, so a test sees the return value alone.
std::int32_t query(KEP_KEPi_InfoStoreEx4* store) {
    KEP_KEPi_InfoWireObjects_var objects;
    return store->query(1, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects.out());
}

TEST(ProxyAfterRelease, ACallAfterTheLastReleaseFindsTheSessionExpired) {
    ScopedManager manager;
    ScriptedSession session;
    const auto script = std::make_shared<Script>();
    const KEP_KEPi_InfoStoreEx4_var store =
        new KEP_KEPi_InfoStoreEx4Proxy(session.service(script, new ScriptedStore(script)));
    // A call that answers before the release brings the count to 1; the last check finds it still
    // 1, so neither later call reached the stub.
    EXPECT_EQ(query(store), 42);

    manager.release();
    for (int call = 0; call < 2; ++call) {
        const KEPFrameworkException failure = failureOf([&] { query(store); });
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::SESSION_EXPIRED);
        EXPECT_EQ(narrowText(failure.details()), "Session has expired");
    }
    EXPECT_EQ(script->calls, 1);
}

TEST(ProxyAfterRelease, CallsDuringTheLastReleaseAnswerOrFindTheSessionExpired) {
    ScopedManager manager;
    ScriptedSession session;
    const auto script = std::make_shared<Script>();
    const KEP_KEPi_InfoStoreEx4_var store =
        new KEP_KEPi_InfoStoreEx4Proxy(session.service(script, new ScriptedStore(script)));

    std::atomic<int> answers{0};
    std::atomic<int> others{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // Each thread calls until an exception ends its loop. Nothing may escape the lambda, since
        // an exception leaving a thread's function terminates the process.
        threads.emplace_back([&] {
            for (;;) {
                try {
                    answers += query(store) == 42;
                } catch (const KEPFrameworkException& failure) {
                    if (failure.errCode() != KEPFrameworkException::SESSION_EXPIRED) ++others;
                    return;
                } catch (...) {
                    ++others;
                    return;
                }
            }
        });
    }
    // Waiting for 64 answers, eight a thread on average, puts the release amid running calls. The
    // check must not return early: leaving with unjoined threads would terminate the process, and
    // the release below is what ends their loops.
    EXPECT_TRUE(eventually([&] { return answers >= 64; }));
    manager.release();
    // Joining first makes the count of other failures final before it is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(others, 0) << "every call answered, or found the session expired";
}

}  // namespace
}  // namespace test
