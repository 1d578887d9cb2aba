#include <string>

#include <gtest/gtest.h>

#include "call.h"

namespace {

using commands_test::call;

TEST(Production, LuaCheckAnswersOnItsOwnTask) {
  const auto ok = call("lua_check", R"({"source":"local t = {1, 2}\nreturn t"})");
  EXPECT_TRUE(ok.resolved);
  EXPECT_EQ(ok.text, "null");
  const auto broken = call("lua_check", R"({"source":"local = 1"})");
  EXPECT_FALSE(broken.resolved);
  EXPECT_NE(broken.text.find(":1:"), std::string::npos) << broken.text;
}

TEST(Production, UnknownNamesAreLeftToTheShell) {
  // A false return means no handler took the name, so the call is left to the shell.
  EXPECT_FALSE(commands::invoke_handler("Get_state", "{}", {}, nullptr));
  EXPECT_FALSE(commands::invoke_handler("open_window", "{}", {}, nullptr));
}

}  // namespace
