# One function for each kind of target that the project has.

include(GNUInstallDirs)
set(KEP_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(KEP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/keplibhelper-${PROJECT_VERSION_MAJOR})

# kep_add_library(<name> INCLUDE <dir> SOURCES <file>... [PUBLIC <target>...] [PRIVATE <target>...])
# A versioned shared library, installed together with the headers under <dir>.
function(kep_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" INCLUDE "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} SHARED ${arg_SOURCES})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/${arg_INCLUDE}> $<INSTALL_INTERFACE:${KEP_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    set_target_properties(${name} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH $ORIGIN)
    install(TARGETS ${name} EXPORT keplibhelper)
    install(DIRECTORY ${arg_INCLUDE}/ DESTINATION ${KEP_INSTALL_INCLUDEDIR})
endfunction()

# kep_add_test(<name> [SERIAL] SOURCES <file>... LINK <target>...)
# A GoogleTest program. CTest runs each of its tests in a process of its own; with SERIAL, while no other test runs,
# for tests that take so many of the machine's ports that a test which starts a server again on its port could lose it.
function(kep_add_test name)
    if(NOT KEP_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "SERIAL" "" "SOURCES;LINK")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LINK} test_support GTest::gmock GTest::gtest_main)
    set(serial)
    if(arg_SERIAL)
        set(serial RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES TIMEOUT 120 ${serial})
endfunction()

# kep_add_fuzzer(<name> LINK <target>...)
# The libFuzzer program built from <name>_fuzzer.cpp. Its kept inputs are in tests/corpus/<name>/.
function(kep_add_fuzzer name)
    if(NOT KEP_BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" LINK)
    add_executable(${name}_fuzzer ${name}_fuzzer.cpp)
    target_link_libraries(${name}_fuzzer PRIVATE ${arg_LINK})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
endfunction()

# kep_add_benchmark(<name> SOURCES <file>... LINK <target>...)
# The program <name>_bench, which `./run bench <name>` runs. See benchmarks/support/bars.h.
function(kep_add_benchmark name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
    add_executable(${name}_bench ${arg_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${arg_LINK} bench_support test_support)
endfunction()
