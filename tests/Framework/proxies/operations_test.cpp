// Every operation of every proxy reaches the same operation of the service's stub, and its result comes back.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "keplibhelper/kep_i_proxy.h"
#include "keplibhelper/kep_s_proxy.h"
#include "scripted.h"

namespace test {
namespace {

/// Remembers the last operation called; each answers with `kAnswer` where it has a number to answer.
class Recorder {
public:
    static constexpr std::uint32_t kAnswer = 4711;

    std::uint32_t seen(const char* operation) {
        m_last = operation;
        return kAnswer;
    }
    std::string last() { return std::exchange(m_last, {}); }

private:
    std::string m_last;
};

class RecordingListener : public KEP_KEPi_InfoCollectionListener, public Recorder {
public:
    void push(std::int32_t, const KEP_KEPi_InfoWireObjects&) override { seen("push"); }
    void free() override { seen("free"); }
};

class RecordingStore : public KEP_KEPi_InfoStoreEx4, public Recorder {
public:
    std::int32_t query(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&) override { return seen("query"); }
    std::int32_t register_query(std::int32_t, const char16_t*, std::int32_t,
                                KEP_KEPi_InfoCollectionListener*) override {
        return seen("register_query");
    }
    void unregister_query(std::int32_t) override { seen("unregister_query"); }
    std::int32_t commit(std::int32_t, const KEP_KEPi_InfoWireObjects&, KEP_KEPi_InfoWireObjects*&) override {
        return seen("commit");
    }
    std::int32_t prepare_commit(std::int32_t, KEP_KEPi_InfoWireObjectIDs*&) override { return seen("prepare_commit"); }
    void free() override { seen("free"); }
    std::int32_t queryEx(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&,
                         KEP_KEPi_InfoObjectWireIterator*&) override {
        return seen("queryEx");
    }
    std::int32_t prepare_commitEx2(std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        return seen("prepare_commitEx2");
    }
    void getUIDs(std::int32_t, KEP_KEPi_UIDs*&) override { seen("getUIDs"); }
    std::int32_t queryEx3(std::int32_t, std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects3*&,
                          KEP_KEPi_InfoObjectWireIteratorEx3*&) override {
        return seen("queryEx3");
    }
    std::int32_t commitEx3(std::int32_t, std::int32_t, const KEP_KEPi_InfoWireObjects3&,
                           KEP_KEPi_InfoWireObjects3*&) override {
        return seen("commitEx3");
    }
    std::int32_t prepare_commitEx3(std::int32_t, std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        return seen("prepare_commitEx3");
    }
    void freeEx3(std::int32_t) override { seen("freeEx3"); }
    void getUIDsEx3(std::int32_t, std::int32_t, KEP_KEPi_UIDs*&) override { seen("getUIDsEx3"); }
    void batchQuery(std::int32_t, const KEP_KEPi_QueryStringBatch3&, KEP_KEPi_InfoWireObjectsBatch3*&,
                    KEP_KEPi_InfoObjectWireIteratorBatch3*&) override {
        seen("batchQuery");
    }
    std::int32_t commitEx4(std::int32_t, std::int32_t, const KEP_KEPi_InfoWireObjects3&, KEP_KEPi_InfoWireObjects3*&,
                           KEP_SeqAny*&, KEP_SeqAny*&) override {
        return seen("commitEx4");
    }
};

class RecordingIterator : public KEP_KEPi_InfoObjectWireIteratorEx3, public Recorder {
public:
    char16_t* getQueryString() override {
        seen("getQueryString");
        return CORBA_wstring_dup(u"SELECT SI_ID FROM CI_INFOOBJECTS");
    }
    std::int32_t getNextBatch(KEP_KEPi_InfoWireObjects*&, CORBA_Boolean&) override { return seen("getNextBatch"); }
    CORBA_Boolean moreData() override {
        seen("moreData");
        return 1;
    }
    void free() override { seen("free"); }
    std::int32_t getNextBatchEx3(std::int32_t, KEP_KEPi_InfoWireObjects3*&, CORBA_Boolean&) override {
        return seen("getNextBatchEx3");
    }
};

class RecordingLogon : public KEP_KEPs_LogonEx3, public Recorder {
public:
    void GetParams(const char16_t*, KEP_SeqProperty*&) override { seen("GetParams"); }
    KEP_KEPs_STATUS UserLogon(const KEP_KEPs_Buffer&, const char16_t*, KEP_SeqProperty*&, KEP_KEPs_Buffer*&) override {
        return seen("UserLogon");
    }
    KEP_KEPs_STATUS ContinueLogon(const KEP_KEPs_Buffer&, const char16_t*, KEP_SeqProperty*&,
                                  KEP_KEPs_Buffer*&) override {
        return seen("ContinueLogon");
    }
    KEP_KEPs_STATUS LogonWithToken(const KEP_KEPs_Buffer&, KEP_SeqProperty*&) override {
        return seen("LogonWithToken");
    }
    void free() override { seen("free"); }
    KEP_KEPs_STATUS LogonWithTokenEx(const char16_t*, KEP_SeqProperty*&) override { return seen("LogonWithTokenEx"); }
    void GetParamsEx3(std::int32_t, const char16_t*, char*&) override { seen("GetParamsEx3"); }
    KEP_KEPs_STATUS UserLogonEx3(std::int32_t, const KEP_KEPs_Buffer&, const char16_t*, char*&,
                                 KEP_KEPs_Buffer*&) override {
        return seen("UserLogonEx3");
    }
    KEP_KEPs_STATUS ContinueLogonEx3(std::int32_t, const KEP_KEPs_Buffer&, const char16_t*, char*&,
                                     KEP_KEPs_Buffer*&) override {
        return seen("ContinueLogonEx3");
    }
    KEP_KEPs_STATUS LogonWithTokenEx3(std::int32_t, const char16_t*, char*&) override {
        return seen("LogonWithTokenEx3");
    }
    void freeEx3(std::int32_t) override { seen("freeEx3"); }
};

class RecordingSession : public KEP_KEPs_SessionBatch, public Recorder {
public:
    KEP_KEPs_STATUS UserLogoff() override { return seen("UserLogoff"); }
    KEP_KEPs_STATUS GetLogonToken(const char16_t*, std::uint32_t, std::uint32_t, KEP_KEPs_Buffer*&) override {
        return seen("GetLogonToken");
    }
    KEP_KEPs_STATUS GetV7LogonToken(const char16_t*, KEP_KEPs_Buffer*&) override { return seen("GetV7LogonToken"); }
    KEP_KEPs_STATUS GetUserInfo(char16_t*&, char16_t*&, char16_t*&, char16_t*&) override { return seen("GetUserInfo"); }
    KEP_KEPs_STATUS GetPasswordExpiry(std::uint32_t&) override { return seen("GetPasswordExpiry"); }
    KEP_KEPs_STATUS ChangePassword(const char16_t*, const char16_t*) override { return seen("ChangePassword"); }
    KEP_KEPs_STATUS AdmGetUserId(const char16_t*, const char16_t*, char16_t*&, char16_t*&) override {
        return seen("AdmGetUserId");
    }
    KEP_KEPs_STATUS AdmGetUserName(const char16_t*, const char16_t*, char16_t*&, char16_t*&) override {
        return seen("AdmGetUserName");
    }
    KEP_KEPs_STATUS GetSecondaryCredential(const char16_t*, char16_t*&) override {
        return seen("GetSecondaryCredential");
    }
    KEP_KEPs_STATUS SetSecondaryCredential(const char16_t*, const char16_t*) override {
        return seen("SetSecondaryCredential");
    }
    KEP_KEPs_STATUS ReleaseToken(const KEP_KEPs_Buffer&) override { return seen("ReleaseToken"); }
    KEP_KEPs_STATUS AdmValidateUser(const char16_t*, const char16_t*, char16_t*&) override {
        return seen("AdmValidateUser");
    }
    KEP_KEPs_STATUS AdmValidateGroup(const char16_t*, const char16_t*, char16_t*&) override {
        return seen("AdmValidateGroup");
    }
    void free() override { seen("free"); }
    KEP_KEPs_STATUS GetLogonTokenEx(const char16_t*, std::uint32_t, std::uint32_t, char16_t*&) override {
        return seen("GetLogonTokenEx");
    }
    KEP_KEPs_STATUS ReleaseTokenEx(const char16_t*) override { return seen("ReleaseTokenEx"); }
    void Process(const KEP_KEPs_Batch::BatchInStream&, KEP_KEPs_Batch::BatchOutStream*&) override { seen("Process"); }
};

class RecordingBatch : public KEP_KEPs_Batch, public Recorder {
public:
    void Process(const KEP_KEPs_Batch::BatchInStream&, KEP_KEPs_Batch::BatchOutStream*&) override { seen("Process"); }
    void free() override { seen("free"); }
};

/// One operation of a proxy, called with throw-away arguments; it gives the number that the operation answered, or
/// the answer of an operation that has none.
template <class Interface>
struct Operation {
    std::string name;
    std::function<std::uint32_t(Interface&)> call;
};

constexpr std::uint32_t kNone = Recorder::kAnswer;

class ProxyOperations : public ::testing::Test {
protected:
    /// Calls each operation through a proxy of type `Proxy` over a service whose stub is a new `Recording`.
    template <class Proxy, class Recording, class Interface>
    void expectEachReachesTheStub(const char16_t* id, const std::vector<Operation<Interface>>& operations) {
        auto script = std::make_shared<Script>();
        const OBObjVar<Recording> recording = new Recording;
        const OBObjVar<Interface> proxy =
            new Proxy(m_session.service<Interface>(script, CORBA_Object::_duplicate(recording.in()), id));
        for (const Operation<Interface>& operation : operations) {
            EXPECT_EQ(operation.call(*proxy), Recorder::kAnswer) << operation.name;
            EXPECT_EQ(recording->last(), operation.name);
        }
    }

    ScopedManager m_manager;
    ScriptedSession m_session;
};

TEST_F(ProxyOperations, InfoStoreProxies) {
    KEP_KEPi_InfoWireObjects objects;
    KEP_KEPi_InfoWireObjects3 objects3;
    KEP_KEPi_InfoWireObjects_var outObjects;
    KEP_KEPi_InfoWireObjects3_var outObjects3;
    KEP_KEPi_InfoWireObjectIDs_var ids;
    KEP_KEPi_InfoWireObjectIDExs_var idExs;
    KEP_KEPi_UIDs_var uids;
    KEP_KEPi_InfoObjectWireIterator_var rest;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest3;
    KEP_KEPi_QueryStringBatch3 texts;
    KEP_KEPi_InfoWireObjectsBatch3_var batches;
    KEP_KEPi_InfoObjectWireIteratorBatch3_var rests;
    KEP_SeqAny_var first, second;
    CORBA_Boolean more = 0;
    using Store = KEP_KEPi_InfoStoreEx4;
    expectEachReachesTheStub<KEP_KEPi_InfoStoreEx4Proxy, RecordingStore, Store>(
        u"store",
        {
            {"query", [&](Store& s) { return s.query(0, u"", outObjects.out()); }},
            {"register_query", [&](Store& s) { return s.register_query(0, u"", 1, nullptr); }},
            {"unregister_query", [&](Store& s) { return s.unregister_query(1), kNone; }},
            {"commit", [&](Store& s) { return s.commit(0, objects, outObjects.out()); }},
            {"prepare_commit", [&](Store& s) { return s.prepare_commit(1, ids.out()); }},
            {"free", [&](Store& s) { return s.free(), kNone; }},
            {"queryEx", [&](Store& s) { return s.queryEx(0, u"", outObjects.out(), rest.out()); }},
            {"prepare_commitEx2", [&](Store& s) { return s.prepare_commitEx2(1, idExs.out()); }},
            {"getUIDs", [&](Store& s) { return s.getUIDs(1, uids.out()), kNone; }},
            {"queryEx3", [&](Store& s) { return s.queryEx3(1, 0, u"", outObjects3.out(), rest3.out()); }},
            {"commitEx3", [&](Store& s) { return s.commitEx3(1, 0, objects3, outObjects3.out()); }},
            {"prepare_commitEx3", [&](Store& s) { return s.prepare_commitEx3(1, 1, idExs.out()); }},
            {"freeEx3", [&](Store& s) { return s.freeEx3(1), kNone; }},
            {"getUIDsEx3", [&](Store& s) { return s.getUIDsEx3(1, 1, uids.out()), kNone; }},
            {"batchQuery", [&](Store& s) { return s.batchQuery(1, texts, batches.out(), rests.out()), kNone; }},
            {"commitEx4",
             [&](Store& s) { return s.commitEx4(1, 0, objects3, outObjects3.out(), first.out(), second.out()); }},
        });

    using Iterator = KEP_KEPi_InfoObjectWireIteratorEx3;
    expectEachReachesTheStub<KEP_KEPi_InfoObjectWireIteratorEx3Proxy, RecordingIterator, Iterator>(
        u"iterator",
        {
            {"getQueryString",
             [&](Iterator& i) {
                 const CORBA_WString_var text = i.getQueryString();
                 return text.view() == u"SELECT SI_ID FROM CI_INFOOBJECTS" ? kNone : 0;
             }},
            {"getNextBatch", [&](Iterator& i) { return i.getNextBatch(outObjects.out(), more); }},
            {"moreData", [&](Iterator& i) { return i.moreData() == 1 ? kNone : 0; }},
            {"free", [&](Iterator& i) { return i.free(), kNone; }},
            {"getNextBatchEx3", [&](Iterator& i) { return i.getNextBatchEx3(1, outObjects3.out(), more); }},
        });

    using Listener = KEP_KEPi_InfoCollectionListener;
    expectEachReachesTheStub<KEP_KEPi_InfoCollectionListenerProxy, RecordingListener, Listener>(
        u"listener", {
                         {"push", [&](Listener& l) { return l.push(1, objects), kNone; }},
                         {"free", [&](Listener& l) { return l.free(), kNone; }},
                     });
}

TEST_F(ProxyOperations, LogonSessionAndBatchProxies) {
    KEP_KEPs_Buffer buffer;
    KEP_SeqProperty_var properties;
    KEP_KEPs_Buffer_var outBuffer;
    CORBA_String_var text;
    CORBA_WString_var a, b, c, d;
    std::uint32_t expiry = 0;
    using Logon = KEP_KEPs_LogonEx3;
    expectEachReachesTheStub<KEP_KEPs_LogonEx3Proxy, RecordingLogon, Logon>(
        u"logon",
        {
            {"GetParams", [&](Logon& l) { return l.GetParams(u"", properties.out()), kNone; }},
            {"UserLogon", [&](Logon& l) { return l.UserLogon(buffer, u"", properties.out(), outBuffer.out()); }},
            {"ContinueLogon",
             [&](Logon& l) { return l.ContinueLogon(buffer, u"", properties.out(), outBuffer.out()); }},
            {"LogonWithToken", [&](Logon& l) { return l.LogonWithToken(buffer, properties.out()); }},
            {"free", [&](Logon& l) { return l.free(), kNone; }},
            {"LogonWithTokenEx", [&](Logon& l) { return l.LogonWithTokenEx(u"", properties.out()); }},
            {"GetParamsEx3", [&](Logon& l) { return l.GetParamsEx3(1, u"", text.out()), kNone; }},
            {"UserLogonEx3", [&](Logon& l) { return l.UserLogonEx3(1, buffer, u"", text.out(), outBuffer.out()); }},
            {"ContinueLogonEx3",
             [&](Logon& l) { return l.ContinueLogonEx3(1, buffer, u"", text.out(), outBuffer.out()); }},
            {"LogonWithTokenEx3", [&](Logon& l) { return l.LogonWithTokenEx3(1, u"", text.out()); }},
            {"freeEx3", [&](Logon& l) { return l.freeEx3(1), kNone; }},
        });

    KEP_KEPs_Batch::BatchInStream requests;
    KEP_KEPs_Batch::BatchOutStream_var results;
    using Session = KEP_KEPs_SessionBatch;
    expectEachReachesTheStub<KEP_KEPs_SessionBatchProxy, RecordingSession, Session>(
        u"session", {
                        {"UserLogoff", [&](Session& s) { return s.UserLogoff(); }},
                        {"GetLogonToken", [&](Session& s) { return s.GetLogonToken(u"", 1, 1, outBuffer.out()); }},
                        {"GetV7LogonToken", [&](Session& s) { return s.GetV7LogonToken(u"", outBuffer.out()); }},
                        {"GetUserInfo", [&](Session& s) { return s.GetUserInfo(a.out(), b.out(), c.out(), d.out()); }},
                        {"GetPasswordExpiry", [&](Session& s) { return s.GetPasswordExpiry(expiry); }},
                        {"ChangePassword", [&](Session& s) { return s.ChangePassword(u"", u""); }},
                        {"AdmGetUserId", [&](Session& s) { return s.AdmGetUserId(u"", u"", a.out(), b.out()); }},
                        {"AdmGetUserName", [&](Session& s) { return s.AdmGetUserName(u"", u"", a.out(), b.out()); }},
                        {"GetSecondaryCredential", [&](Session& s) { return s.GetSecondaryCredential(u"", a.out()); }},
                        {"SetSecondaryCredential", [&](Session& s) { return s.SetSecondaryCredential(u"", u""); }},
                        {"ReleaseToken", [&](Session& s) { return s.ReleaseToken(buffer); }},
                        {"AdmValidateUser", [&](Session& s) { return s.AdmValidateUser(u"", u"", a.out()); }},
                        {"AdmValidateGroup", [&](Session& s) { return s.AdmValidateGroup(u"", u"", a.out()); }},
                        {"free", [&](Session& s) { return s.free(), kNone; }},
                        {"GetLogonTokenEx", [&](Session& s) { return s.GetLogonTokenEx(u"", 1, 1, a.out()); }},
                        {"ReleaseTokenEx", [&](Session& s) { return s.ReleaseTokenEx(u""); }},
                        {"Process", [&](Session& s) { return s.Process(requests, results.out()), kNone; }},
                    });

    using Batch = KEP_KEPs_Batch;
    expectEachReachesTheStub<KEP_KEPs_BatchProxy, RecordingBatch, Batch>(
        u"batch", {
                      {"Process", [&](Batch& batch) { return batch.Process(requests, results.out()), kNone; }},
                      {"free", [&](Batch& batch) { return batch.free(), kNone; }},
                  });
}

TEST(ProxyConstruction, NeedsAManagedService) {
    EXPECT_THROW(KEP_KEPs_Batch_var(new KEP_KEPs_BatchProxy(nullptr)), std::invalid_argument);
}

}  // namespace
}  // namespace test
