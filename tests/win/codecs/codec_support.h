// Helpers of the codec suites: category lookups, running ffprobe/ffmpeg from the Linux side,
// scratch files and waiting for graph events.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>

namespace codectest {

using Microsoft::WRL::ComPtr;

// CLSID text of the first entry of a category with this friendly name, "" when none.
std::wstring CategoryClsid(const GUID& category, const std::wstring& friendlyName);

// The suite's output folder (Windows path, ends with a backslash): the files the Linux-side
// check reads after the suite, and the manifest expect.txt of what it should find.
std::wstring OutputDir();
// A file in the output folder, removed first.
struct OutputFile {
  std::wstring path;
  explicit OutputFile(const std::wstring& name);
};
// Appends "name key=value ..." to the manifest.
void Expect(const std::string& name, const std::string& facts);
// The value of key on the manifest line of name, "" when absent.
std::string Expected(const std::string& name, const std::string& key);

// Waits for EC_COMPLETE (true) or an error event / timeout (false).
bool WaitForComplete(IGraphBuilder* graph, DWORD ms, long* lastEvent = nullptr);

// Value of key in "key=value" lines, or "".
std::string Field(const std::string& lines, const std::string& key);

}  // namespace codectest
