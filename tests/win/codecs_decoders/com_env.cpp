// COM for the whole suite (the graphs run on their own threads).
#include <gtest/gtest.h>

#include <windows.h>

namespace {

class ComEnvironment : public testing::Environment {
public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
