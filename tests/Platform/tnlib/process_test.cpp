#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/scratch.h"

namespace test {
namespace {

TEST(Process, TalksToItsChildAndSurvivesItsEnd) {
    const ScopedEnv inherited("KEP_TEST_VARIABLE", "old");
    Process child({"sh", "-c", "read a; echo $a $KEP_TEST_VARIABLE; exit 3"}, {"KEP_TEST_VARIABLE=new"});
    EXPECT_THROW(child.readLine(std::chrono::seconds(0)), std::runtime_error);
    child.writeLine("hello");
    EXPECT_EQ(child.readLine(), "hello new");
    EXPECT_THROW(for (;;) child.writeLine("anyone there?"), std::system_error);
    EXPECT_EQ(child.finish(), 3);
    EXPECT_THROW(Process({"/no/such/program"}), std::system_error);
}

TEST(Process, DiesWithItsParent) {
    std::optional<Process> child;
    std::jthread([&] { child.emplace(std::vector<std::string>{"sleep", "100"}); });
    EXPECT_EQ(child->finish(), 128 + SIGKILL);
}

}  // namespace
}  // namespace test
