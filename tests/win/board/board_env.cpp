// Every suite here starts from "ktboard install 1" and gives the machine back the number of
// boards it had before.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board_support.h"

namespace {

class BoardEnvironment : public testing::Environment {
public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    previous_ = 0;
    for (int b = 0; b < 4; ++b)
      if (boardtest::Ktboard(std::to_wstring(b) + L" status").exitCode == 0) previous_ = b + 1;
    ASSERT_EQ(boardtest::Ktboard(L"install 1").exitCode, 0u);
  }
  void TearDown() override {
    boardtest::Ktboard(L"install " + std::to_wstring(previous_));
    CoUninitialize();
  }

private:
  int previous_ = 0;
};

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new BoardEnvironment);

}  // namespace
