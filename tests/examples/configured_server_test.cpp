// The configured server of the examples: what it refuses through setParamEx of its configuration service.
#include <gmock/gmock.h>

#include <memory>

#include "cluster.h"
#include "keplibhelper/property_ids.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace test;
using testing::HasSubstr;

struct ConfiguredServer : ClusterProgram {
    explicit ConfiguredServer(std::vector<std::string> options)
        : ClusterProgram(commandOf(CONFIGURED_SERVER, std::move(options))) {}

    KEP_KEPa_KEPServiceAdminEx_var configuration() const {
        return KEP_KEPa_KEPServiceAdminEx::_narrow(CORBA_Object_var(factory()->newService(u"Configuration", u"")));
    }
};

/// What setParamEx answered, or the details of the kep_abuse that it raised.
std::string outcomeOf(KEP_KEPa_KEPServiceAdminEx& admin, const char16_t* name, const CORBA_Any& value) {
    try {
        CORBA_Any* answered = nullptr;
        admin.setParamEx(name, value, answered);
        const std::unique_ptr<CORBA_Any> answer(answered);
        const char* text = nullptr;
        if (!(*answer >>= text)) return "answered no text";
        return std::string("answered ") + text;
    } catch (const KEP_kep_abuse& refusal) {
        return "refused: " + readableAnsi(refusal.details.view());
    }
}

TEST(ConfiguredServer, RefusesWhatIsNoCompleteConfigurationMessageAndStaysDisabled) {
    CentralServer central;
    ConfiguredServer server({"--kind", "pageserver", "--name", "alpha", "--cms", central.address});
    const KEP_KEPa_KEPServiceAdminEx_var admin = server.configuration();
    ASSERT_TRUE(admin);

    CORBA_Any number;
    number <<= std::int32_t{8};
    CORBA_Any empty;
    empty <<= "";
    CORBA_Any noBag;
    noBag <<= "Threads=8";
    struct Case {
        const char16_t* name;
        const CORBA_Any* value;
        const char* refusal;
    };
    for (const Case& refused : {Case{u"Threads", &empty, "takes the text of a ConfigurationMessage"},
                                Case{u"ConfigurationMessage", &number, "takes the text of a ConfigurationMessage"},
                                Case{u"ConfigurationMessage", &empty, "incomplete, error 1"},
                                Case{u"ConfigurationMessage", &noBag, "incomplete, error 1"}}) {
        EXPECT_THAT(outcomeOf(*admin, refused.name, *refused.value), HasSubstr(refused.refusal))
            << readableAnsi(refused.name);
    }

    // The central server still lists it as it started: disabled.
    const std::vector<Found> listed = central.query(
        u"SELECT SI_DISABLED FROM CI_SYSTEMOBJS WHERE (SI_PARENTID=16 AND SI_SERVER_KIND = 'pageserver') ORDER BY "
        u"SI_NAME ASC");
    ASSERT_EQ(listed.size(), 1U);
    int disabled = 0;
    EXPECT_TRUE(listed[0].bag.GetPropBoolean(WP_SI_DISABLED_N, disabled));
    EXPECT_EQ(disabled, 1);
}

}  // namespace
