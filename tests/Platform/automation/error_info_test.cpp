/*
 * Checks that error information is kept per thread and handed out once, and that a class's ProgID
 * is looked up in the registry.
 */
#include "automation/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/scratch.h"
#include "tnlib/registry.h"

namespace {

TEST(ErrorInfo, BelongsToOneThreadAndIsReadOnce) {
    const ErrorInfoPtr replaced = CreateErrorInfo();
    const ErrorInfoPtr mine = CreateErrorInfo();
    const ErrorInfoPtr unread = CreateErrorInfo();
    SetErrorInfo(0, replaced);
    SetErrorInfo(0, mine);
    // The other thread neither sees this thread's object nor replaces it, and leaves its own
    // unread when it ends.
    std::thread([&] {
        EXPECT_FALSE(GetErrorInfo(0));
        SetErrorInfo(0, unread);
    }).join();

    EXPECT_EQ(GetErrorInfo(0), mine);
    EXPECT_FALSE(GetErrorInfo(0));
    // Being replaced, being read and the end of the thread must each drop the stored reference.
    for (const ErrorInfoPtr* info : {&replaced, &mine, &unread}) EXPECT_EQ((*info)->refCount(), 1);
}

TEST(ErrorInfo, TheNameOfAClassComesFromTheRegistry) {
    const test::ScratchRegistry registry;
    const GUID clsid = {0x2A, 0x1, 0xBEEF, {0xC0, 0, 1, 2, 3, 4, 5, 0xFF}};
    TNLib400::SWCharString name;
    EXPECT_EQ(ProgIDFromCLSID(clsid, name), REGDB_E_CLASSNOTREG);

    // The key holds the GUID in lower case, padded with zeros: 0x2A becomes 0000002a.
    TNLib400::CompanyRegistry(u"CLSID\\0000002a-0001-beef-c000-0102030405ff").WriteValue(u"ProgID", u"Reports.Viewer");
    EXPECT_EQ(ProgIDFromCLSID(clsid, name), S_OK);
    EXPECT_EQ(name, u"Reports.Viewer");
}

}  // namespace
