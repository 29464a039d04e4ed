#include "platform/DisplayTransport.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr char kVar[] = "QT_XCB_NO_MITSHM";

std::optional<std::string> Current() {
  const char *v = std::getenv(kVar);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void SetTo(const std::optional<std::string> &v) {
  if (v)
    setenv(kVar, v->c_str(), 1);
  else
    unsetenv(kVar);
}

// Puts the variable back as the test found it.
class DisplayTransport : public ::testing::Test {
protected:
  void TearDown() override { SetTo(Saved); }
  std::optional<std::string> Saved = Current();
};

struct Case {
  std::optional<std::string> Given;
  std::optional<std::string> After; // the variable once the choice is applied
};

} // namespace

TEST_F(DisplayTransport, TheSocketUnlessTheUserChoseAndZeroAsksForSharedMemory) {
  const Case cases[] = {
      {std::nullopt, "1"}, // nobody chose: the socket
      {"0", std::nullopt}, // shared memory asked for: Qt's default
      {"1", "1"},          // Qt's own meaning is kept
      {"yes", "yes"},
      {"", ""}, // set, even if empty: Qt takes the socket
  };
  for (const Case &c : cases) {
    SetTo(c.Given);
    ApplyXSharedMemoryChoice();
    EXPECT_EQ(Current(), c.After) << "given " << c.Given.value_or("(not set)");
  }
}
