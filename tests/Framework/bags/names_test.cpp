#include <future>

#include "bags.h"

namespace test {
namespace {

constexpr std::int32_t kFirstDynamic = 0x10000001;

std::u16string nameOf(std::int32_t id) {
    SWCharStringCI name = u"none";
    CWireObject::LookupProperty(id, name);
    return name;
}

TEST(PropertyNames, EveryFixedNameGivesItsIdInAnyLetterCase) {
    int named = 0;
    for (std::int32_t id = 0; id < 32000; ++id) {
        const std::u16string name = nameOf(id);
        ASSERT_EQ(CWireObject::LookupProperty(name), id);
        ASSERT_EQ(CWireObject::LookupProperty(toLowerCase(name)), id);
        named += name[0] != u'#';
    }
    EXPECT_EQ(named, 2178);
    EXPECT_EQ(nameOf(2882), WP_SI_OBJ_VERSION_T);
    EXPECT_EQ(WP_SI_LAST_PUSH_LOCAL_INSTANCE_TS_N, 31769);
    EXPECT_STREQ(WP_Monitor_JobCount_FailedJobs, "Monitor.JobCount.FailedJobs");
}

TEST(PropertyNames, NumberedAndLiteralNamesHaveOneSpelling) {
    const std::tuple<std::u16string, std::int32_t, std::u16string> cases[] = {
        {u"12", 0x0100000C, u"12"},
        {u"SI_FILE", 369, u"SI_FILE"},
        {u"SI_FILE007", 0x02000007, u"SI_FILE7"},
        {u"SI_SUBST_STRING16777215", 0x0EFFFFFF, u"SI_SUBST_STRING16777215"},
        {u"SI_SECURITYINFO2", 3219, u"SI_SECURITYINFO2"},
        {u"#7#", 7, u"SI_OBTYPE"},
        {u"#60#", 60, u"#60#"},
    };
    for (const auto& [name, id, spelling] : cases) {
        EXPECT_EQ(CWireObject::LookupProperty(name), id);
        EXPECT_EQ(nameOf(id), spelling);
    }
    EXPECT_EQ(nameOf(0x0F000001), u"none");
    EXPECT_EQ(nameOf(0x1FFFFFFF), u"none");
}

TEST(PropertyNames, AnyOtherNameIsRegisteredAsFirstSpelt) {
    for (const std::u16string name :
         {u"si_file3", u"SI_FILE16777216", u"1x1", u"#16777216#", u"#", u"##", u"", u"Été"}) {
        const std::int32_t id = CWireObject::LookupProperty(name);
        EXPECT_GE(id, kFirstDynamic);
        EXPECT_EQ(nameOf(id | 0x20000000), name);
    }
    EXPECT_EQ(nameOf(CWireObject::LookupProperty(u"éTÉ")), u"Été");
}

TEST(PropertyNames, ThreadsAgreeOnNewNames) {
    const auto registerAll = [] {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < 500; ++i) ids.push_back(CWireObject::LookupProperty(formatText("raced%1", i)));
        return ids;
    };
    auto other = std::async(std::launch::async, registerAll);
    const auto mine = registerAll();
    EXPECT_EQ(mine, other.get());
}

TEST(PropertyNames, TheLastUserTakesTheDynamicNamesAlong) {
    const CapturedDiagnostics diagnostics;
    CWireObject::InitializeStaticPropertyMap();
    while (diagnostics.traces().back() != "Releasing static property map") CWireObject::TerminateStaticPropertyMap();
    CWireObject::TerminateStaticPropertyMap();

    CWireObject::InitializeStaticPropertyMap();
    CWireObject::InitializeStaticPropertyMap();
    CWireObject::InitializeStaticNumProps(u"EXTRA", 15);
    EXPECT_EQ(CWireObject::LookupProperty(u"first"), kFirstDynamic);
    CWireObject::TerminateStaticPropertyMap();
    EXPECT_EQ(CWireObject::LookupProperty(u"second"), kFirstDynamic + 1);
    EXPECT_EQ(CWireObject::LookupProperty(u"EXTRA2"), 0x0F000002);
    CWireObject::TerminateStaticPropertyMap();
    EXPECT_EQ(CWireObject::LookupProperty(u"EXTRA2"), kFirstDynamic);
}

}  // namespace
}  // namespace test
