// ktavirec: records a synthetic clip through the AVI Mux and File Writer of the test
// prefix, for the checks of avi_mux_test.sh (ffprobe/ffmpeg on the Linux side).
//   ktavirec OUT.avi MODE FRAMES WIDTH HEIGHT AUDIO(0|1) PACED(0|1) [KILL_AFTER_FRAMES]
// MODE is the interleaving mode 0..3. With KILL_AFTER_FRAMES the process kills itself
// after that many video frames, as a crash would.
#include <windows.h>
#include <dshow.h>
#include <mmreg.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/source.h"

namespace {

using Microsoft::WRL::ComPtr;

// Builds a DirectShow graph of a generated source, the AVI Mux and the File Writer, runs it
// without a clock and turns the outcome into the process exit code. Record parses the arguments
// into one Clip, which the pins read through a raw pointer, while each pin counts its own frames.
// FillBuffer produces samples until the frame count is reached, and Record meanwhile polls the
// graph's event queue for the end. The start time in Clip has to be set before the graph runs,
// because paced pins measure their due times from it.
const CLSID kClipClsid = {0x6b1e0a03, 0x33c2, 0x4c55, {0x9a, 0x11, 0x5e, 0x20, 0x7e, 0x54, 0x61, 0x03}};
constexpr REFERENCE_TIME kFrame = 166667;  // 60 fps
constexpr DWORD kRate = 48000;
// 48000 / 60 = 800, so one audio buffer lasts as long as one video frame and both pins can share
// kFrame and the frame count.
constexpr int kAudioPerFrame = 800;  // samples per 1/60 s

// The pins keep a pointer to this, so it must outlive them; Record declares it ahead of its
// ComPtrs, which are therefore released first.
struct Clip {
  LONGLONG frames;
  int width, height;
  bool paced;
  LONGLONG killAfter;
  LARGE_INTEGER freq{}, t0{};
};

class ClipPin : public dsk::SourcePin {
public:
  ClipPin(dsk::BaseFilter* f, const wchar_t* name, bool audio, Clip* clip)
      : SourcePin(f, name), audio_(audio), clip_(clip) {}
  // Only the subtype is compared, so a proposed type with another size or rate also passes.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
    dsk::MediaType mine;
    GetMediaType(0, mine);
    return mt.subtype == mine.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    mt = audio_ ? dsk::MakePcmType(kRate, 16, 2)
                : dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), clip_->width,
                                         clip_->height, 16, kFrame);
    return S_OK;
  }
  // Audio is 800 samples of 2 channels at 2 bytes, 3200 bytes; YUY2 takes 2 bytes a pixel, so
  // 320x240 gives 153600.
  long Size() const { return audio_ ? kAudioPerFrame * 4 : clip_->width * clip_->height * 2; }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override {
    return dsk::RequestBuffers(alloc, request, 4, Size());
  }
  HRESULT FillBuffer(IMediaSample* s) override {
    if (n_ >= clip_->frames) return S_FALSE;
    if (clip_->paced) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      // Due times count from t0, not from the previous frame, so delays do not add up. With a 10
      // MHz counter frame 60 is due 10000020 ticks after t0, about one second. A late frame goes
      // out without waiting.
      const LONGLONG due = clip_->t0.QuadPart + n_ * kFrame * clip_->freq.QuadPart / 10000000;
      if (now.QuadPart < due && WaitForStop(static_cast<DWORD>((due - now.QuadPart) * 1000 / clip_->freq.QuadPart)))
        return S_FALSE;
    }
    // Frames 0 to killAfter - 1 have been filled by now. Zero turns this off, and a value equal to
    // or above the frame count never fires, since the check at the top returns first.
    if (!audio_ && clip_->killAfter > 0 && n_ == clip_->killAfter) {
      std::printf("killed after %lld frames\n", n_);
      // TerminateProcess skips the C runtime's cleanup, so text still buffered would be lost
      // without the flush.
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 9);
    }
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // The fill value is the low byte of the frame number, so it repeats: frame 256 is filled with
    // 0 again.
    std::memset(p, static_cast<int>(n_ & 0xff), static_cast<size_t>(Size()));
    REFERENCE_TIME a = n_ * kFrame, b = a + kFrame;
    s->SetTime(&a, &b);
    s->SetSyncPoint(TRUE);
    s->SetActualDataLength(Size());
    ++n_;
    return S_OK;
  }

private:
  bool audio_;
  Clip* clip_;
  LONGLONG n_ = 0;
};

class ClipSource : public dsk::BaseFilter {
public:
  ClipSource(Clip* clip, bool audio) : BaseFilter(kClipClsid) {
    AddPin(new ClipPin(this, L"Video", false, clip));
    if (audio) AddPin(new ClipPin(this, L"Audio", true, clip));
  }
};

ComPtr<IPin> PinOf(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> p;
  f->FindPin(name, &p);
  return p;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "ktavirec: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return 1;
}

int Record(int argc, wchar_t** argv) {
  if (argc < 8) {
    std::fputs("usage: ktavirec OUT MODE FRAMES WIDTH HEIGHT AUDIO PACED [KILL_AFTER]\n", stderr);
    return 2;
  }
  Clip clip{_wtoi64(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[7]) != 0, argc > 8 ? _wtoi64(argv[8]) : 0};
  const bool audio = _wtoi(argv[6]) != 0;
  QueryPerformanceFrequency(&clip.freq);
  ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.GetAddressOf()));
  if (FAILED(hr)) return Fail("graph", hr);
  ComPtr<IBaseFilter> src, mux, writer;
  dsk::CreateInstance<ClipSource>(IID_IBaseFilter, reinterpret_cast<void**>(src.GetAddressOf()), &clip, audio);
  hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(mux.GetAddressOf()));
  if (FAILED(hr)) return Fail("AVI Mux", hr);
  hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(writer.GetAddressOf()));
  if (FAILED(hr)) return Fail("File Writer", hr);
  graph->AddFilter(src.Get(), L"Clip");
  graph->AddFilter(mux.Get(), L"AVI Mux");
  graph->AddFilter(writer.Get(), L"File Writer");
  ComPtr<IFileSinkFilter> sink;
  writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.GetAddressOf()));
  if (FAILED(hr = sink->SetFileName(argv[1], nullptr))) return Fail("SetFileName", hr);
  if (FAILED(hr = graph->ConnectDirect(PinOf(mux.Get(), L"AVI Out").Get(), PinOf(writer.Get(), L"in").Get(), nullptr)))
    return Fail("connect writer", hr);
  if (FAILED(hr = graph->ConnectDirect(PinOf(src.Get(), L"Video").Get(), PinOf(mux.Get(), L"Input 01").Get(), nullptr)))
    return Fail("connect video", hr);
  if (audio && FAILED(hr = graph->ConnectDirect(PinOf(src.Get(), L"Audio").Get(), PinOf(mux.Get(), L"Input 02").Get(),
                                                nullptr)))
    return Fail("connect audio", hr);
  // The mux is expected to offer one more input once the others are connected; an empty result
  // from PinOf means it did not.
  if (!PinOf(mux.Get(), audio ? L"Input 03" : L"Input 02")) return Fail("free input pin", E_FAIL);
  ComPtr<IConfigAviMux> config;
  ComPtr<IConfigInterleaving> inter;
  mux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(config.GetAddressOf()));
  mux->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(inter.GetAddressOf()));
  if (!config || !inter) return Fail("mux interfaces", E_NOINTERFACE);
  // Streams count from zero, so 1 is the audio on Input 02.
  if (audio) config->SetMasterStream(1);
  config->SetOutputCompatibilityIndex(TRUE);
  if (FAILED(hr = inter->put_Mode(static_cast<InterleavingMode>(_wtoi(argv[2]))))) return Fail("put_Mode", hr);
  const REFERENCE_TIME interleave = 1000000, preroll = 0;
  if (FAILED(hr = inter->put_Interleaving(&interleave, &preroll))) return Fail("put_Interleaving", hr);
  ComPtr<IMediaFilter> mf;
  graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.GetAddressOf()));
  // With no clock, filters do not hold samples back until their time stamps; only PACED slows the
  // run.
  mf->SetSyncSource(nullptr);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
  QueryPerformanceCounter(&clip.t0);
  const DWORD started = GetTickCount();
  if (FAILED(hr = control->Run())) {
    control->Stop();
    return Fail("Run", hr);
  }
  // Until the stream completes or an error ends it.
  long code = 0;
  // Every pass counts as 100 ms even when an event arrives at once, so this allows 6000 passes,
  // about ten minutes at most. Running out leaves a code other than EC_COMPLETE and so returns 1.
  for (DWORD waited = 0; waited < 600000; waited += 100) {
    LONG_PTR p1 = 0, p2 = 0;
    hr = events->GetEvent(&code, &p1, &p2, 100);
    if (hr == E_ABORT) {  // nothing yet
      code = 0;
      continue;
    }
    if (FAILED(hr)) break;
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT || code == EC_ERRORABORTEX) break;
  }
  const DWORD ran = GetTickCount() - started;
  control->Stop();
  const DWORD stopped = GetTickCount() - started;
  std::printf("completion 0x%08lx code %ld, %lu ms running, %lu ms with the stop\n", static_cast<unsigned long>(hr),
              code, ran, stopped);
  return code == EC_COMPLETE ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Record's ComPtrs go out of scope when it returns, so its interfaces are released before
  // CoUninitialize.
  int rc = Record(argc, argv);
  CoUninitialize();
  return rc;
}
