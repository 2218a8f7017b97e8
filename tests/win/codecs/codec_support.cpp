/*
 * Supports the codec tests with a lookup of registered filters, an output folder with a manifest,
 * and a bounded wait for a graph to finish. Expect appends lines to expect.txt and Expected parses
 * the same file, so both depend on the form of a name followed by key=value items, separated by
 * single spaces. The lookups and the wait report failure as an empty string or false, which
 * callers must check, while Expect raises a gtest failure if the manifest cannot be opened.
 */
#include "codec_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace codectest {

std::wstring CategoryClsid(const GUID& category, const std::wstring& friendlyName) {
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
    return L"";
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator, so testing with SUCCEEDED would lead to a
  // null pointer below.
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return L"";
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
    VARIANT name;
    VariantInit(&name);
    if (FAILED(bag->Read(L"FriendlyName", &name, nullptr))) continue;
    const bool match = name.vt == VT_BSTR && friendlyName == name.bstrVal;
    VariantClear(&name);
    if (!match) continue;
    VARIANT clsid;
    VariantInit(&clsid);
    // Marks an entry whose name matched but whose CLSID could not be read, as distinct from "" for
    // no entry.
    std::wstring text = L"?";
    if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR) text = clsid.bstrVal;
    VariantClear(&clsid);
    return text;
  }
  return L"";
}

std::wstring OutputDir() {
  std::wstring dir = L"Z:" KESTREL_CODECS_OUT_W L"/";
  for (wchar_t& c : dir)
    if (c == L'/') c = L'\\';
  // The result is ignored because the folder usually exists already. Only the last level is
  // created, so its parent must exist.
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

OutputFile::OutputFile(const std::wstring& name) : path(OutputDir() + name) { DeleteFileW(path.c_str()); }

void Expect(const std::string& name, const std::string& facts) {
  const std::string line = name + " " + facts + "\n";
  // Append access with OPEN_ALWAYS creates the manifest when needed and keeps the lines already in
  // it.
  HANDLE h = CreateFileW((OutputDir() + L"expect.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

std::string Expected(const std::string& name, const std::string& key) {
  std::string text, value;
  HANDLE h = CreateFileW((OutputDir() + L"expect.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof(chunk), &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(h);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // The added space gives the last value an end to search for.
    const std::string line = text.substr(pos, end - pos) + " ";
    pos = end + 1;
    if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
    // The leading space stops a key from matching the tail of a longer one. In "tone.mp4
    // audiomin=0.98 " the search for audiomin finds position 8, the value begins at 8 + 8 + 2 = 18
    // and ends before the space at 22.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) continue;
    const size_t begin = at + key.size() + 2;
    // The loop goes on after a match, so the latest line wins when a name was appended more than
    // once.
    value = line.substr(begin, line.find(' ', begin) - begin);
  }
  return value;
}

bool WaitForComplete(IGraphBuilder* graph, DWORD ms, long* lastEvent) {
  ComPtr<IMediaEventEx> events;
  if (FAILED(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events.GetAddressOf())))) return false;
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    const DWORD now = GetTickCount();
    // The signed difference stays correct when the tick counter wraps past zero.
    if (static_cast<LONG>(end - now) <= 0) return false;
    // Wine's GetEvent can give E_ABORT at once when its queue has just been emptied: poll.
    if (events->GetEvent(&code, &p1, &p2, std::min<DWORD>(end - now, 50)) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (lastEvent) *lastEvent = code;
    if (code == EC_COMPLETE) return true;
    // Other events are recorded in lastEvent and the wait continues.
    if (code == EC_ERRORABORT || code == EC_USERABORT) return false;
  }
}

std::string Field(const std::string& lines, const std::string& key) {
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The key must start the line, and unlike in Expected the first match wins.
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    pos = end + 1;
  }
  return "";
}

}  // namespace codectest
