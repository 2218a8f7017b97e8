// Helpers of the board driver suites: the staged control tool, device lookups, a small
// recording sink filter (built on the kit) and graph building.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"

namespace boardtest {

using Microsoft::WRL::ComPtr;

struct ToolResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};
// Runs the staged ktboard.exe with the arguments and waits for it.
ToolResult Ktboard(const std::wstring& args);
// Value of key in "key=value" lines, or "" when absent.
std::string StatusValue(const std::string& status, const std::string& key);

// The program's lookups: friendly name in a device category; a present SetupAPI device on
// KSCATEGORY_CAPTURE whose description contains the name.
ComPtr<IBaseFilter> FindDeviceFilter(const GUID& category, const std::wstring& name);
bool DevicePresent(const std::wstring& name);

// Records what arrives; can keep a copy of the latest sample's bytes.
class RecordingSink : public dsk::BaseFilter {
public:
  explicit RecordingSink(const GUID& major);
  struct Record {
    REFERENCE_TIME start, stop;
    HRESULT timeResult;
  };
  std::vector<Record> Records();
  std::vector<BYTE> LastData();
  std::vector<BYTE> AllData();  // every byte received, in order (keepAll)
  void KeepAll(bool keep) { keepAll_ = keep; }

  class Pin;
  friend class Pin;

private:
  dsk::CritSec dataLock_;
  std::vector<Record> records_;
  std::vector<BYTE> last_;
  std::vector<BYTE> all_;
  bool keepAll_ = false;
  GUID major_;
};
ComPtr<IBaseFilter> MakeSink(const GUID& major, RecordingSink** raw);

ComPtr<IPin> FindPin(IBaseFilter* filter, const std::wstring& name);
ComPtr<IPin> FindPinByCategory(IBaseFilter* filter, const GUID& category);

// Crossbar and capture filter of board 0 in a new graph, wired as the program wires them,
// with no reference clock.
struct BoardGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> xbar;
  ComPtr<IBaseFilter> capture;
  ComPtr<IMediaControl> control;
  HRESULT Build(int board = 0);
  HRESULT Add(IBaseFilter* f, const wchar_t* name) { return graph->AddFilter(f, name); }
  HRESULT Connect(IPin* out, IPin* in) { return graph->ConnectDirect(out, in, nullptr); }
  HRESULT SetCaptureFormat(int width, int height, REFERENCE_TIME avg);
  void Stop();
  ~BoardGraph();
};

// Pumps nothing; just sleeps ms (graphs here run on their own threads).
void Wait(DWORD ms);

}  // namespace boardtest
