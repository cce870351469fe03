// How a proxied call ends: retried, revalidated, or failed with the framework's exception, from one thread and many.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keplibhelper/client_exception.h"
#include "keplibhelper/kep_i_proxy.h"
#include "keplibhelper/kep_s_proxy.h"
#include "scripted.h"

namespace test {
namespace {

using Keplibhelper400::GenericClientException;
using ::testing::ElementsAre;

// Fixture in which one script drives the stub and its helper. A test gets a proxy, scripts
// outcomes or changes the service's state, then compares the stub's call count with the number of
// times the service was had again.
class RetryingProxy : public ::testing::Test {
protected:
    /// A proxy of a fresh service over the scripted store.
    KEP_KEPi_InfoStoreEx4_var proxy(const SWCharString& id = u"proxied") {
        // Getting the service may itself go through the helper, so the baseline is taken after it.
        // A test's revalidations then start from 0, and a refusal must be set only after this
        // call.
        m_service = m_session.service(m_script, new ScriptedStore(m_script), id.c_str());
        m_validations = m_script->services;
        return new KEP_KEPi_InfoStoreEx4Proxy(m_service);
    }

    // Needs a service in the fixture, so call it after proxy() or after assigning one; a null
    // service would be dereferenced here. It refers to the latest service, not to that of an
    // earlier proxy.
    ManagedService& managed() { return *dynamic_cast<ManagedService*>(m_service.get()); }
    int revalidations() const { return m_script->services - m_validations; }

    static std::int32_t query(KEP_KEPi_InfoStoreEx4* store) {
        KEP_KEPi_InfoWireObjects_var objects;
        return store->query(5, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects.out());
    }

    // Members end in reverse order: the service reference goes first, then the script and the
    // session, and the manager is released last.
    ScopedManager m_manager;
    ScriptedSession m_session;
    std::shared_ptr<Script> m_script = std::make_shared<Script>();
    CSmartRefCountPtr<IManagedService> m_service;
    int m_validations = 0;
};

TEST_F(RetryingProxy, AnswersThroughTheServiceStub) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    KEP_KEPi_InfoWireObjects_var objects;
    EXPECT_EQ(store->query(5, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects.out()), 42);
    ASSERT_EQ(objects->length(), 1U);
    // The scripted store copies the options argument into the uid, so the 5 coming back shows that
    // both the argument and the out-value passed through the proxy.
    EXPECT_EQ((*objects)[0].uid, 5U);
    EXPECT_EQ(m_script->calls, 1);
    EXPECT_EQ(revalidations(), 0);
}

// One scripted failure costs one revalidation and a second attempt: two stub calls, one
// revalidation, and a caller who sees only the 42.
TEST_F(RetryingProxy, AFailureThenAnAnswerGivesTheAnswer) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    m_script->then(Outcome::CommFailure);
    EXPECT_EQ(query(store), 42);
    EXPECT_EQ(m_script->calls, 2);
    EXPECT_EQ(revalidations(), 1);
    EXPECT_EQ(managed().checkState(), true);
}

TEST_F(RetryingProxy, FourRecoverableFailuresAskForAManualRetry) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    // Five failures are scripted but one call makes just four attempts, each followed by a
    // revalidation, the last included. The fifth is left for the final query, which fails once,
    // revalidates and answers on its second attempt.
    m_script->then(Outcome::CommFailure, 5);
    const KEPFrameworkException failure = failureOf([&] { query(store); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::MANUAL_RETRY_NEEDED);
    EXPECT_EQ(failure.getResId(), 61310U);
    EXPECT_EQ(narrowText(failure.details()), "Manually retry needed");
    EXPECT_THAT(parametersOf(failure), ElementsAre("InfoStore"));
    EXPECT_EQ(m_script->calls, 4);
    EXPECT_EQ(revalidations(), 4);
    EXPECT_EQ(query(store), 42) << "the service was validated again each time, and the next call answers";
}

TEST_F(RetryingProxy, ADeadServiceFailsWithoutCallingTheStub) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    // The text of this exception does not turn up in the failure: the first parameter is the
    // proxy's own last reconnection error, still empty here, and the second is the service's name.
    managed().kill(KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0));
    const KEPFrameworkException failure = failureOf([&] { query(store); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::RECONNECT_FAILED);
    EXPECT_EQ(failure.getResId(), 61311U);
    EXPECT_EQ(narrowText(failure.details()), "Failed to do the reconnection as service as marked as dead");
    EXPECT_THAT(parametersOf(failure), ElementsAre("", "InfoStore")) << "a fresh proxy has no last error";
    EXPECT_EQ(m_script->calls, 0);
    EXPECT_EQ(revalidations(), 0);
}

// Unlike a dead service, a suspended one can come back. The validation happens before the stub is
// tried, so the single call answers and no attempt is lost on a failure.
TEST_F(RetryingProxy, ASuspendedServiceIsValidatedAgainAndCalled) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    managed().suspend(KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0));
    EXPECT_EQ(query(store), 42);
    EXPECT_EQ(m_script->calls, 1);
    EXPECT_EQ(revalidations(), 1);
}

TEST_F(RetryingProxy, AStatefulServiceDiesWithItsConnectionAndKeepsTheReason) {
    m_script->stateful = true;
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    m_script->then(Outcome::CommFailure);
    const KEPFrameworkException failure = failureOf([&] { query(store); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::RECONNECT_FAILED);
    EXPECT_EQ(narrowText(failure.details()), "Failed to reconnect to another server bacause of kepframework exception");
    // The expected reason is rebuilt by hand, with the name of the server the service was on, and
    // compared as text with the parameter the proxy reports.
    const KEPFrameworkException lost(KEPFrameworkException::CORBA_SYSTEM_ERROR, u"", 61301,
                                     managed().getSvr()->getName().c_str());
    EXPECT_THAT(parametersOf(failure), ElementsAre(narrowText(lost.toString()), "InfoStore"));
    EXPECT_EQ(m_script->calls, 1);
    EXPECT_TRUE(managed().isDead());

    // The details now speak of a dead service while the reason is still the lost connection, and
    // the count stays at 1 because the stub is not tried again.
    const KEPFrameworkException next = failureOf([&] { query(store); });
    EXPECT_EQ(narrowText(next.details()), "Failed to do the reconnection as service as marked as dead");
    EXPECT_THAT(parametersOf(next), ElementsAre(narrowText(lost.toString()), "InfoStore"))
        << "the proxy keeps the reason of the last failed reconnection";
    EXPECT_EQ(m_script->calls, 1);
}

TEST_F(RetryingProxy, AFailedRevalidationEndsTheCallAndIsTheLastError) {
    const struct {
        Refusal refusal;
        const char* details;
        std::string reason;
    } cases[] = {
        {Refusal::NoServer, "Failed to reconnect to another server bacause of kepframework exception",
         narrowText(
             KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, u"", 61303, u"InfoStore").toString())},
        {Refusal::Abuse, "Failed to reconnect to another server because of corba system exception",
         narrowText(GenericClientException(KEP_kep_abuse(7, {}, u"refused by the server", {})).get_Reason())},
        {Refusal::Unknown, "Failed to reconnect to another server bacause of unknown exception",
         "An unknown exception was caught."},
    };
    for (const auto& row : cases) {
        // Each row asks under an id of its own, row1 to row3 from the refusal's number, since the
        // service of a row is killed at its end. The refusal is set only once the proxy is there.
        const KEP_KEPi_InfoStoreEx4_var store = proxy(SWCharString(u"row") + char16_t(u'0' + int(row.refusal)));
        managed().suspend(KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0));
        m_script->refusal = row.refusal;
        const KEPFrameworkException failure = failureOf([&] { query(store); });
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::RECONNECT_FAILED) << row.details;
        EXPECT_EQ(failure.getResId(), 61311U);
        EXPECT_EQ(narrowText(failure.details()), row.details);
        EXPECT_THAT(parametersOf(failure), ElementsAre(row.reason, "InfoStore"));

        // The kill brings a different exception with an empty text, so finding the row's reason
        // again shows that it comes from the proxy and not from the service's state.
        managed().kill(KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0));
        EXPECT_THAT(parametersOf(failureOf([&] { query(store); })), ElementsAre(row.reason, "InfoStore"))
            << "the next call of the proxy names the reason of the failed reconnection";
        // The next row gets its service through the same script, so the refusal must be lifted
        // first.
        m_script->refusal = Refusal::None;
    }
    EXPECT_EQ(m_script->calls, 0);
}

// With the helper calling the error irrecoverable, the proxy neither retries nor revalidates. The
// script is empty after the one failure, so the last query answers at once.
TEST_F(RetryingProxy, AFailureThatIsNotRecoverableEndsAfterOneCall) {
    m_script->recoverable = false;
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    m_script->then(Outcome::CommFailure);
    const KEPFrameworkException failure = failureOf([&] { query(store); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::IRRECOVERABLE_CORBA_ERROR);
    EXPECT_EQ(failure.getResId(), 61312U);
    EXPECT_EQ(narrowText(failure.details()), "CORBA system exception that is irrecovrable");
    const std::vector<std::string> parameters = parametersOf(failure);
    ASSERT_EQ(parameters.size(), 2U);
    EXPECT_EQ(parameters[0], narrowText(GenericClientException(CORBA_COMM_FAILURE("the peer went away")).get_Reason()));
    EXPECT_EQ(parameters[1], "InfoStore");
    EXPECT_EQ(m_script->calls, 1);
    EXPECT_EQ(revalidations(), 0);
    EXPECT_EQ(query(store), 42) << "the service's state was left alone";
}

TEST_F(RetryingProxy, AServersErrorReportReachesTheCallerAsItIs) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    m_script->then(Outcome::Abuse);
    // Caught by hand because failureOf() accepts only the framework's exception. The 7 is the code
    // the script throws, so the report arrives unwrapped and without a retry.
    try {
        query(store);
        ADD_FAILURE() << "the call succeeded";
    } catch (const KEP_kep_abuse& abuse) {
        EXPECT_EQ(abuse.errCode, 7);
    }
    EXPECT_EQ(m_script->calls, 1);
    EXPECT_EQ(revalidations(), 0);
    EXPECT_EQ(query(store), 42);
}

TEST_F(RetryingProxy, AnExpiredSessionFailsBeforeTheStub) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    // The session ends after the proxy was made, so the check has to happen at the call itself;
    // both counts staying at 0 show that it comes before any validation or stub call.
    m_session.expire();
    const KEPFrameworkException failure = failureOf([&] { query(store); });
    EXPECT_EQ(failure.errCode(), KEPFrameworkException::SESSION_EXPIRED);
    EXPECT_EQ(failure.getResId(), 61300U);
    EXPECT_EQ(narrowText(failure.details()), "Session has expired");
    EXPECT_EQ(m_script->calls, 0);
    EXPECT_EQ(revalidations(), 0);
}

TEST_F(RetryingProxy, AStubOfAnotherInterfaceIsNeverCalled) {
    // The helper narrows to the batch interface while the proxy expects an info store. The second
    // round of the loop shows that the mismatch is reported again and not just on first use.
    m_service = m_session.service<KEP_KEPs_Batch>(m_script, new ScriptedBatch(m_script));
    const KEP_KEPi_InfoStoreEx4_var store = new KEP_KEPi_InfoStoreEx4Proxy(m_service);
    for (int call = 0; call < 2; ++call) {
        const KEPFrameworkException failure = failureOf([&] { store->free(); });
        EXPECT_EQ(failure.errCode(), KEPFrameworkException::NARROW_FAILED);
        EXPECT_EQ(failure.getResId(), 61302U);
        EXPECT_EQ(narrowText(failure.details()),
                  "Failed to narrow down the service, make sure the stubhelper is the right one");
        EXPECT_THAT(parametersOf(failure), ElementsAre("InfoStore"));
    }
    EXPECT_EQ(m_script->calls, 0);

    const KEP_KEPs_Batch_var batch = new KEP_KEPs_BatchProxy(m_service);
    batch->free();
    EXPECT_EQ(m_script->calls, 1) << "the proxy of the helper's own interface calls it";
}

TEST_F(RetryingProxy, OutValuesOfFailedAttemptsAreFreedAndTheCallersPointersKept) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    KEP_KEPi_InfoWireObjects callersObjects;
    const KEP_KEPi_InfoObjectWireIterator_var callersRest = new CountedIterator;
    // The counter is shared by the whole process, so only differences from this value mean
    // anything.
    const int freedBefore = CountedIterator::freed;

    // Four failures use up exactly the attempts of one call. The store allocates both out-values
    // before it throws, so each attempt leaves an iterator for the proxy to free, while the
    // caller's pointers, one of them to a stack object, must survive untouched.
    m_script->then(Outcome::CommFailure, 4);
    KEP_KEPi_InfoWireObjects* objects = &callersObjects;
    KEP_KEPi_InfoObjectWireIterator* rest = callersRest.in();
    failureOf([&] { store->queryEx(1, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects, rest); });
    EXPECT_EQ(objects, &callersObjects);
    EXPECT_EQ(rest, callersRest.in());
    EXPECT_EQ(CountedIterator::freed - freedBefore, 4) << "each failed attempt's iterator, and not the caller's";

    // One failure and one answer: the failed attempt's iterator raises the count from 4 to 5, and
    // the answered one stays alive and passes to the caller.
    m_script->then(Outcome::CommFailure);
    EXPECT_EQ(store->queryEx(2, u"SELECT SI_ID FROM CI_INFOOBJECTS", objects, rest), 7);
    // The answered values belong to the caller now, so these holders free them at the end of the
    // test.
    const KEP_KEPi_InfoWireObjects_var answered = objects;
    const KEP_KEPi_InfoObjectWireIterator_var answeredRest = rest;
    ASSERT_NE(objects, &callersObjects);
    EXPECT_EQ(answered[0].uid, 2U);
    EXPECT_NE(rest, callersRest.in());
    EXPECT_EQ(CountedIterator::freed - freedBefore, 5);
}

TEST_F(RetryingProxy, SixteenThreadsShareOneProxy) {
    const KEP_KEPi_InfoStoreEx4_var store = proxy();
    constexpr int kThreads = 16;
    constexpr int kCalls = 20;
    // Runs a copy of the callable on each of the 16 threads and joins them all before returning,
    // so the callable may capture the test's locals by reference.
    const auto together = [&](auto&& each) {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) threads.emplace_back(each);
        for (std::thread& thread : threads) thread.join();
    };

    // Each thread's calls fail and answer in turn. An attempt that finds the service failed by another thread counts
    // as well, so a call may use its retries up under this much contention; nothing else may end one.
    m_script->alternating = true;
    std::atomic<int> answers{0};
    std::atomic<int> retriesUsedUp{0};
    together([&] {
        for (int call = 0; call < kCalls; ++call) {
            const int code = codeOf([&] { answers += query(store) == 42; });
            retriesUsedUp += code == KEPFrameworkException::MANUAL_RETRY_NEEDED;
        }
    });
    // Of 16 times 20, 320 calls, each must add to one of the two counts. A wrong value or any
    // other exception adds to neither and leaves the sum short.
    EXPECT_EQ(answers + retriesUsedUp, kThreads * kCalls);
    EXPECT_GT(answers, 0);
    m_script->alternating = false;

    // Both the refusal and the suspension are in place before the threads start, so no thread can
    // get the service back and all 16 calls must fail to reconnect.
    m_script->refusal = Refusal::NoServer;
    managed().suspend(KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0));
    std::atomic<int> reconnectFailures{0};
    together([&] {
        const KEPFrameworkException failure = failureOf([&] { query(store); });
        reconnectFailures += failure.errCode() == KEPFrameworkException::RECONNECT_FAILED;
    });
    EXPECT_EQ(reconnectFailures, kThreads);

    // Failed reconnections leave the service suspended rather than dead, so lifting the refusal is
    // enough for the next call to validate it and answer.
    m_script->refusal = Refusal::None;
    EXPECT_EQ(query(store), 42) << "the same proxy works once the service can be had again";
}

}  // namespace
}  // namespace test
