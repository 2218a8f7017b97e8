// Runs the staged tools (ktboard.exe, ...) from a Windows test and captures what
// they print.
#pragma once

#include <string>

namespace ktest {

struct ToolRun {
    unsigned long exitCode = 0xFFFFFFFF;
    std::string out;  // standard output and error together
};

// The stage folder as a Windows path (the build's stage, through drive Z:).
std::wstring StageDir();
// Runs <stage>\<tool> with the argument text and waits (at most 60 s).
ToolRun RunStageTool(const std::wstring& tool, const std::wstring& args);
// ktboard with the arguments; fails the current test when it does not exit 0.
ToolRun Ktboard(const std::wstring& args);
// Value of key in key=value lines, or "".
std::string KeyValue(const std::string& lines, const std::string& key);

} // namespace ktest
