// Servers for the service-tracking handlers, served by the test process: a factory that lists and makes services as it
// is told, and a pinger that counts what it is sent.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pinger_skel.h"
#include "support/orb.h"
#include "support/sample_factory.h"

namespace test {

class CountingPinger : public virtual PingerEx_skel {
public:
    void Ping(std::int32_t) override { ++pings; }
    void PingEx(const SeqSessionIds& ids) override {
        const std::lock_guard lock(m_mutex);
        for (const auto& id : ids) received.push_back(std::u16string(id.view()));
        ++pings;
    }

    std::atomic<int> pings{0};
    std::vector<std::u16string> received;

private:
    std::mutex m_mutex;
};

/// How one of the factory's answers goes.
enum class Answer { Give, Nothing, Refuse, Fail };

class ServiceFactory : public SampleFactory {
public:
    explicit ServiceFactory(std::vector<std::u16string> listed) : services(std::move(listed)) {}

    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override {
        if (std::u16string_view(service) != u"Pinger") return SampleFactory::newService(service, uri);
        ++pingerRequests;
        answer(pingerAnswer);
        return pingerAnswer == Answer::Give ? OBDuplicate(pinger.in()) : nullptr;
    }
    KEP_SeqNames* getServices() override {
        ++listings;
        answer(servicesAnswer);
        auto* names = new KEP_SeqNames;
        for (const std::u16string& service : services) names->append(CORBA_WString_var(service.c_str()));
        return names;
    }
    /// Makes an object for each name in `made`, and answers with no more than `replyLength` of them.
    SeqObjects* newServices(const KEP_SeqNames& names, const KEP_SeqNames& uris) override {
        answer(madeAnswer);
        std::vector<std::u16string> asked;
        for (std::uint32_t i = 0; i < names.length(); ++i) {
            asked.push_back(std::u16string(names[i].view()));
            askedUris.push_back(std::u16string(uris[i].view()));
        }
        madeCalls.push_back(asked);
        SeqObjects_var objects = new SeqObjects;
        for (std::uint32_t i = 0; i < names.length() && i < replyLength; ++i) {
            objects->append(made.contains(asked[i]) ? OBDuplicate(made.at(asked[i]).in()) : nullptr);
        }
        return objects._retn();
    }

    std::vector<std::u16string> services;
    Answer pingerAnswer = Answer::Give;
    Answer servicesAnswer = Answer::Give;
    Answer madeAnswer = Answer::Give;
    CORBA_Object_var pinger = new CountingPinger;
    std::map<std::u16string, CORBA_Object_var> made;
    std::uint32_t replyLength = ~0U;
    int pingerRequests = 0;
    int listings = 0;
    std::vector<std::vector<std::u16string>> madeCalls;
    std::vector<std::u16string> askedUris;

private:
    void answer(Answer how) {
        if (how == Answer::Refuse) throw connection_failure(3, KEP_sev_error, u"refused here");
        if (how == Answer::Fail) throw CORBA_TRANSIENT("gone away", 2, CORBA_COMPLETED_NO);
    }
};

/// An object that is no factory.
class PlainServant : public virtual CORBA_Object_skel {};

}  // namespace test
