#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace lumeno::platform {
namespace {

// Set by the test's CTest registration.
constexpr char kGivenName[] = "LUMENO_PLATFORM_TEST_VALUE";
constexpr char kGivenValue[] = "read me = as is";

std::string UnusedName() { return "LUMENO_PLATFORM_UNSET_" + std::to_string(CurrentProcessId()); }

TEST(Environment, ReadsAVariableOfTheProcess) {
  std::string value = "stale";
  ASSERT_EQ(ReadEnvironment(kGivenName, &value), EnvironmentResult::Found);
  EXPECT_EQ(value, kGivenValue);
}

TEST(Environment, AnAbsentVariableIsNotSetAndLeavesTheValueAlone) {
  std::string value = "untouched";
  EXPECT_EQ(ReadEnvironment(UnusedName().c_str(), &value), EnvironmentResult::NotSet);
  EXPECT_EQ(value, "untouched");
}

TEST(Environment, RefusesBadArguments) {
  std::string value;
  struct Case {
    const char* name;
    std::string* value;
  };
  for (const Case& c : {Case{nullptr, &value}, Case{"", &value}, Case{"A=B", &value},
                        Case{kGivenName, nullptr}}) {
    EXPECT_EQ(ReadEnvironment(c.name, c.value), EnvironmentResult::Failed)
        << (c.name ? c.name : "(null)");
  }
  for (const char* name : {static_cast<const char*>(nullptr), "", "A=B"}) {
    EXPECT_FALSE(SetEnvironment(name, "x")) << (name ? name : "(null)");
  }
}

TEST(Environment, SetReplacesAndRemoves) {
  const std::string name = UnusedName();
  std::string value;
  ASSERT_TRUE(SetEnvironment(name.c_str(), "first"));
  ASSERT_EQ(ReadEnvironment(name.c_str(), &value), EnvironmentResult::Found);
  EXPECT_EQ(value, "first");
  ASSERT_TRUE(SetEnvironment(name.c_str(), "zweite \xC3\xBC"));  // UTF-8 passes as it is
  ASSERT_EQ(ReadEnvironment(name.c_str(), &value), EnvironmentResult::Found);
  EXPECT_EQ(value, "zweite \xC3\xBC");
  ASSERT_TRUE(SetEnvironment(name.c_str(), nullptr));
  EXPECT_EQ(ReadEnvironment(name.c_str(), &value), EnvironmentResult::NotSet);
  EXPECT_TRUE(SetEnvironment(name.c_str(), nullptr));  // removing an absent one is fine
}

}  // namespace
}  // namespace lumeno::platform
