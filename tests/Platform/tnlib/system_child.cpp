// The other process of the tests of the registry and of plug-ins.

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "tnlib/numbers.h"
#include "tnlib/registry.h"
#include "tnlib/shared_library.h"

using namespace TNLib400;

namespace {

/// Adds one to the stored "Count", `times` times, and prints each count once it is stored.
int count(int times) {
    for (int i = 0; i < times; ++i) {
        int stored = 0;
        const auto increment = [&](Registry::Values& values) {
            SWCharStringConv::FromString(values[u"Count"], stored);
            values[u"Count"] = SWCharStringConv::ToString(++stored);
        };
        if (!UserCompanyRegistry(u"Shared").Update(increment)) return 1;
        std::cout << stored << std::endl;
    }
    return 0;
}

int loadPlugIn(const char* workingDirectory) {
    if (::chdir(workingDirectory) != 0) return 1;
    CSharedLibrary library;
    library.LoadLibraryW(CSharedLibrary::DllName2FileName(u"tnlib_test_plugin"));
    std::cout << library.GetFunction<int(int)>("twice")(21);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return std::string_view(argv[1]) == "count" ? count(std::stoi(argv[2])) : loadPlugIn(argv[2]);
}
