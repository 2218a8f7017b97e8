/*
 * Lets the board suites drive the staged control tool, look up the board's devices and record what
 * its filters deliver. Ktboard runs the tool as a child process, and StatusValue picks single
 * values out of its output. BoardGraph finds the crossbar and capture filters by friendly name,
 * adds them to a graph and connects them. A RecordingSink joined to an output pin then collects
 * samples during streaming, while the test reads copies under the same lock. COM must be
 * initialised before filters are looked up or a graph is built.
 */
#include "board_support.h"

#include <initguid.h>
#include <ks.h>
#include <setupapi.h>
#include <strsafe.h>

#include <algorithm>
#include <cwctype>

#include "board.h"

namespace boardtest {

namespace {

// Wine maps drive Z: to the Unix root, so /opt/stage becomes Z:\opt\stage. Characters are widened
// one by one, which fits ASCII paths.
std::wstring StageDir() {
  std::string unix = KESTREL_STAGE_DIR;
  std::wstring w = L"Z:";
  for (char c : unix) w += (c == '/') ? L'\\' : static_cast<wchar_t>(c);
  return w;
}

// Reads until ReadFile fails or returns nothing, which for a pipe happens once the last write
// handle is closed.
std::string ReadAll(HANDLE h) {
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

struct ReadJob {
  HANDLE h;
  std::string data;
};

DWORD WINAPI ReadThread(void* p) {
  auto* job = static_cast<ReadJob*>(p);
  job->data = ReadAll(job->h);
  return 0;
}

}  // namespace

// Both output pipes are drained at the same time. If one were read to its end first, the tool
// could block on the other once that was full, and neither side would go on. When the process
// cannot be started, exitCode keeps its initial 0xFFFFFFFF, so a comparison with 0 fails.
ToolResult Ktboard(const std::wstring& args) {
  ToolResult r;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE outR, outW, errR, errW;
  CreatePipe(&outR, &outW, &sa, 0);
  CreatePipe(&errR, &errW, &sa, 0);
  // The pipes were created inheritable for the child's sake. The read ends are taken out again, so
  // the tool receives just the write ends.
  SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = outW;
  si.hStdError = errW;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring exe = StageDir() + L"\\ktboard.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may modify the command line, hence the writable buffer from cmd.data().
  if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    // The parent's copies of the write ends must be closed before reading, or the pipes would stay
    // open after the tool exits and ReadAll would never finish.
    CloseHandle(outW);
    CloseHandle(errW);
    ReadJob o{outR, {}}, e{errR, {}};
    HANDLE t = CreateThread(nullptr, 0, ReadThread, &e, 0, nullptr);
    o.data = ReadAll(outR);
    WaitForSingleObject(t, 30000);
    CloseHandle(t);
    WaitForSingleObject(pi.hProcess, 30000);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    r.out = o.data;
    r.err = e.data;
  } else {
    CloseHandle(outW);
    CloseHandle(errW);
  }
  CloseHandle(outR);
  CloseHandle(errR);
  return r;
}

// The key has to start the line and be followed by =, so "fps" finds fps=50 but not max_fps=50.
// The first match wins, a carriage return at the end is dropped, and a last line without a newline
// counts too.
std::string StatusValue(const std::string& status, const std::string& key) {
  size_t pos = 0;
  while (pos < status.size()) {
    size_t end = status.find('\n', pos);
    if (end == std::string::npos) end = status.size();
    std::string line = status.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    pos = end + 1;
  }
  return "";
}

ComPtr<IBaseFilter> FindDeviceFilter(const GUID& category, const std::wstring& name) {
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
    return nullptr;
  ComPtr<IEnumMoniker> monikers;
  // For an empty category the call returns S_FALSE, a success code, and no enumerator, so the test
  // is against S_OK and not FAILED.
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return nullptr;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
    VARIANT v;
    VariantInit(&v);
    // The name must match exactly, including case. The variant's type is checked before its string
    // is read.
    bool match = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && name == v.bstrVal;
    VariantClear(&v);
    if (!match) continue;
    ComPtr<IBaseFilter> f;
    // If a matching device cannot be bound, the search goes on with the next one.
    if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&f)))) return f;
  }
  return nullptr;
}

// Unlike FindDeviceFilter, this ignores case and accepts the name anywhere within the device
// description.
bool DevicePresent(const std::wstring& name) {
  HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  auto lower = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  bool found = false;
  for (DWORD i = 0; !found; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof(iface);
    // The call fails once i is past the last interface, which ends the loop.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, i, &iface)) break;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof(dev);
    DWORD need = 0;
    // This call is made for dev, which identifies the device behind the interface. No buffer is
    // passed for the path, so its return value says nothing useful here.
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &need, &dev);
    // The buffer starts zeroed and its last character is withheld from the call, so desc is
    // terminated whatever comes back.
    wchar_t desc[300] = {};
    if (SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(desc),
                                          sizeof(desc) - sizeof(wchar_t), nullptr))
      found = lower(desc).find(lower(name)) != std::wstring::npos;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

// --- recording sink ---

class RecordingSink::Pin : public dsk::InputPin {
public:
  explicit Pin(RecordingSink* sink) : InputPin(sink, L"In"), sink_(sink) {}
  // Just the major type is compared, so any subtype, size or rate that the source offers can
  // connect.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
    return mt.majortype == sink_->major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Called on the source's streaming thread. The bytes are copied because the source may reuse the
  // sample's buffer after the call. last_ is replaced each time, while all_ grows only when
  // keepAll_ is set.
  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    Record r = {};
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    long n = sample->GetActualDataLength();
    dsk::AutoLock lock(sink_->dataLock_);
    sink_->records_.push_back(r);
    sink_->last_.assign(p, p + n);
    if (sink_->keepAll_) sink_->all_.insert(sink_->all_.end(), p, p + n);
    return S_OK;
  }

private:
  RecordingSink* sink_;
};

RecordingSink::RecordingSink(const GUID& major) : BaseFilter(GUID_NULL), major_(major) { AddPin(new Pin(this)); }

// Returns a copy made under the lock, so a test can walk through it while samples still arrive.
// LastData and AllData do the same.
std::vector<RecordingSink::Record> RecordingSink::Records() {
  dsk::AutoLock lock(dataLock_);
  return records_;
}

std::vector<BYTE> RecordingSink::LastData() {
  dsk::AutoLock lock(dataLock_);
  return last_;
}

std::vector<BYTE> RecordingSink::AllData() {
  dsk::AutoLock lock(dataLock_);
  return all_;
}

ComPtr<IBaseFilter> MakeSink(const GUID& major, RecordingSink** raw) {
  ComPtr<IBaseFilter> f;
  auto* sink = new RecordingSink(major);
  sink->QueryInterface(IID_PPV_ARGS(&f));
  // The raw pointer carries no reference of its own; it is valid as long as something holds the
  // filter.
  if (raw) *raw = sink;
  return f;
}

ComPtr<IPin> FindPin(IBaseFilter* filter, const std::wstring& name) {
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_INFO info = {};
    pin->QueryPinInfo(&info);
    // QueryPinInfo hands out a reference to the owning filter, and without this release the filter
    // would never be freed.
    if (info.pFilter) info.pFilter->Release();
    if (name == info.achName) return pin;
  }
  return nullptr;
}

ComPtr<IPin> FindPinByCategory(IBaseFilter* filter, const GUID& category) {
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IKsPropertySet> ks;
    // Pins without a property set cannot report a category, so they are passed over.
    if (FAILED(pin.As(&ks))) continue;
    GUID g = GUID_NULL;
    DWORD got = 0;
    if (SUCCEEDED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &g, sizeof g, &got)) && g == category)
      return pin;
  }
  return nullptr;
}

// Both filters must be in the graph before their pins can be connected. A missing device gives
// E_FAIL. After a failure the members filled so far stay set, and the destructor copes with any of
// these states.
HRESULT BoardGraph::Build(int board) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
  if (FAILED(hr)) return hr;
  wchar_t name[64];
  StringCchPrintfW(name, 64, kestrel_board::kCrossbarName, board);
  xbar = FindDeviceFilter(AM_KSCATEGORY_CROSSBAR, name);
  StringCchPrintfW(name, 64, kestrel_board::kCaptureName, board);
  capture = FindDeviceFilter(CLSID_VideoInputDeviceCategory, name);
  if (!xbar || !capture) return E_FAIL;
  if (FAILED(hr = graph->AddFilter(xbar.Get(), L"Kestrel Xbar"))) return hr;
  if (FAILED(hr = graph->AddFilter(capture.Get(), L"Kestrel Capture"))) return hr;
  if (FAILED(hr = Connect(FindPin(xbar.Get(), kestrel_board::kXbarVideoOutPin).Get(),
                          FindPinByCategory(capture.Get(), PIN_CATEGORY_ANALOGVIDEOIN).Get())))
    return hr;
  if (FAILED(hr = Connect(FindPin(xbar.Get(), kestrel_board::kXbarAudioOutPin).Get(),
                          FindPin(capture.Get(), kestrel_board::kCapAudioInPin).Get())))
    return hr;
  ComPtr<IMediaFilter> mf;
  // Without a reference clock the graph does not schedule samples by their timestamps.
  if (FAILED(hr = graph.As(&mf)) || FAILED(hr = mf->SetSyncSource(nullptr))) return hr;
  return graph.As(&control);
}

// Takes the pin's current format, changes size and frame time, and hands it back, so the subtype
// and remaining fields stay as the filter gave them. avg is in units of 100 ns.
HRESULT BoardGraph::SetCaptureFormat(int width, int height, REFERENCE_TIME avg) {
  ComPtr<ICaptureGraphBuilder2> builder;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder));
  if (FAILED(hr)) return hr;
  builder->SetFiltergraph(graph.Get());
  ComPtr<IAMStreamConfig> config;
  hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(), IID_IAMStreamConfig,
                              reinterpret_cast<void**>(config.GetAddressOf()));
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* mt = nullptr;
  if (FAILED(hr = config->GetFormat(&mt))) return hr;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  vih->rcSource = vih->rcTarget = {0, 0, width, height};
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  // Two bytes per pixel: 320 x 240 gives 153600 bytes.
  vih->bmiHeader.biSizeImage = width * height * 2;
  vih->AvgTimePerFrame = avg;
  hr = config->SetFormat(mt);
  // GetFormat allocates both the structure and its format block, and the caller frees them whether
  // or not SetFormat succeeded.
  if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
  return hr;
}

void BoardGraph::Stop() {
  if (control) control->Stop();
}

BoardGraph::~BoardGraph() {
  Stop();
  // Removing a filter invalidates a running enumeration, so each pass opens a new enumerator and
  // removes its first filter until none is left.
  if (graph) {
    ComPtr<IEnumFilters> filters;
    while (SUCCEEDED(graph->EnumFilters(&filters))) {
      ComPtr<IBaseFilter> f;
      if (filters->Next(1, &f, nullptr) != S_OK) break;
      graph->RemoveFilter(f.Get());
      filters.Reset();
    }
  }
}

void Wait(DWORD ms) { Sleep(ms); }

}  // namespace boardtest
