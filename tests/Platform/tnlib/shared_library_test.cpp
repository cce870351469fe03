#include "tnlib/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"
#include "support/scratch.h"

namespace TNLib400 {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

const std::filesystem::path kPlugIn = TEST_PLUGIN;

TEST(SharedLibrary, GivesTheEntryPointsOfWhatItLoadedAndNoOthers) {
    CSharedLibrary library;
    EXPECT_THROW(library.GetFunction<int()>("getpid"), CSharedLibraryException);

    library.LoadLibraryW(CSharedLibrary::DllName2FileName(u"tnlib_test_plugin"));
    EXPECT_EQ(library.GetFunction<int(int)>("twice")(4), 8);
    EXPECT_THAT([&] { library.GetFunction<int()>("thrice"); },
                ThrowsMessage<CSharedLibraryException>(HasSubstr("thrice")));
}

TEST(SharedLibrary, RefusesWhatIsNotBesideTheLibrary) {
    for (const std::string& name : {std::string("libabsent.so"), std::string("libm.so.6"), kPlugIn.native(),
                                    "../lib/" + kPlugIn.filename().native(), std::string()}) {
        EXPECT_THAT([&] { CSharedLibrary().LoadLibraryW(SWCharStringFromAnsi(name)); },
                    ThrowsMessage<CSharedLibraryException>(HasSubstr(name)));
    }
}

TEST(SharedLibrary, IgnoresTheWorkingDirectoryEvenWithARelativeSearchPath) {
    const test::ScratchDir elsewhere;
    elsewhere.write(kPlugIn.filename(), "not the plug-in");

    test::Process child({"env", "-C", kPlugIn.parent_path(), SYSTEM_CHILD, "load", elsewhere.path()},
                        {"LD_LIBRARY_PATH=."});
    EXPECT_EQ(child.readAll(), "42");
    EXPECT_EQ(child.finish(), 0);
}

}  // namespace
}  // namespace TNLib400
