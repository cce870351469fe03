/*
 * Answers the factory operations with constants or with values computed from their arguments. The
 * only state is the kill code: killServer() stores it, and isServerShutdownPending() and
 * currentConnects() read it back. Lookups by name lead to this same object.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "keplibhelper/idl.h"

namespace test {

/// A factory with an answer of its own for each operation. Its one service, "self", is the factory.
class SampleFactory : public virtual ImplServ_VEMAFactory_skel {
public:
    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override {
        if (std::u16string_view(service) != u"self") throw connection_failure(-7, KEP_sev_error, uri);
        return OBDuplicate(this);
    }
    char16_t* versionInfo() override { return CORBA_wstring_dup(u"sample \u00e9\u4e2d"); }
    char16_t* getVersion() override { return CORBA_wstring_dup(u"4.0"); }
    char16_t* startTime() override { return CORBA_wstring_dup(u"noon"); }
    float getKEPSchema() override { return 1.5F; }
    CORBA_Boolean isServerReady() override { return true; }
    // A kill code of 0 is stored like the others but leaves this false.
    CORBA_Boolean isServerShutdownPending() override { return m_killCode != 0; }
    CORBA_Object* newBrowser(const char16_t*, const char16_t*) override { return nullptr; }
    void killServer(std::uint16_t code) override { m_killCode = code; }
    CORBA_Boolean isShareable() override { return true; }
    CORBA_Boolean isTerminateOnIdle() override { return false; }
    std::int32_t maxConnects() override { return -100; }
    /// The code of the last killServer().
    std::int32_t currentConnects() override { return m_killCode; }
    KEP_SeqNames* getServices() override { return new KEP_SeqNames{u"self", u"other"}; }
    float getServiceSchema(const char16_t* service) override {
        // The length of the name is the answer, so "self" gives 4.0.
        return static_cast<float>(std::u16string_view(service).size());
    }
    SeqObjects* newServices(const KEP_SeqNames& services, const KEP_SeqNames&) override {
        SeqObjects_var objects = new SeqObjects;
        // An unknown name adds a null instead of throwing as newService() does, which keeps
        // results in step with names: {"self", "other"} gives {this factory, null}.
        for (const auto& service : services) objects->append(service.view() == u"self" ? OBDuplicate(this) : nullptr);
        // Gives the sequence up to the caller; until here `objects` frees it if an append throws.
        return objects._retn();
    }

private:
    std::atomic<std::uint16_t> m_killCode{0};
};

}  // namespace test
