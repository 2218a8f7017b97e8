// Entry points of KestrelPlatform.ax: our filters under the class identifiers of the
// Windows filters they stand in for. Registered in the test prefix only.
#include <windows.h>
#include <dshow.h>

#include "dshowkit/com.h"
#include "dshowkit/registration.h"
#include "audio_renderer.h"
#include "avi_splitter.h"
#include "avi_mux.h"
#include "file_writer.h"
#include "overlay_mixer.h"
#include "platform_ids.h"
#include "smart_tee.h"
#include "video_renderer.h"

namespace {

using kplat::RendererKind;
using kplat::VideoRenderer;

// Ties each class identifier to the factory that creates its filter. The same table serves
// DllGetClassObject, registration and unregistration, so a class added here is covered by all
// three. The three video renderers are one class, told apart by the template argument.
const dsk::ClassEntry kClasses[] = {
    {&CLSID_VideoMixingRenderer, L"Video Mixing Renderer", &VideoRenderer::Create<RendererKind::kVmr7>},
    {&CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", &VideoRenderer::Create<RendererKind::kVmr9>},
    {&kplat::kClsidEnhancedVideoRenderer, L"Enhanced Video Renderer", &VideoRenderer::Create<RendererKind::kEvr>},
    {&CLSID_OverlayMixer, L"Overlay Mixer", &kplat::OverlayMixer::Create},
    {&CLSID_SmartTee, L"Smart Tee", &kplat::SmartTee::Create},
    {&CLSID_AviDest, L"AVI Mux", &kplat::AviMux::Create},
    {&CLSID_AviSplitter, L"AVI Splitter", &kplat::AviSplitter::Create},
    {&CLSID_FileWriter, L"File writer", &kplat::FileWriter::Create},
    {&CLSID_DSoundRender, L"DirectSound Audio Renderer", &kplat::AudioRenderer::CreateDirectSound},
    {&CLSID_AudioRender, L"Audio Renderer", &kplat::AudioRenderer::CreateWaveOut},
};
// The audio renderers need no filter-mapper entries of ours: the platform's audio renderer
// category lists its devices under these class identifiers.
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// What each filter shows the filter mapper.
struct FilterEntry {
  const CLSID* clsid;
  const wchar_t* name;
  // Decides whether automatic graph building considers the filter, and in which order.
  DWORD merit;
  const dsk::PinRegistration* pins;
  // Must equal the length of the array behind pins, since the pointer carries no length.
  ULONG pinCount;
};

// The leading false marks an input pin, true an output pin. GUID_NULL as a type stands for any
// type, so the real check is left to the pin's CheckMediaType.
const dsk::PinRegistration kRendererPins[] = {
    {false, &MEDIATYPE_Video, &GUID_NULL, nullptr},
};

const dsk::PinRegistration kOverlayPins[] = {
    {false, &MEDIATYPE_Video, &GUID_NULL, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, nullptr},
};

// The two outputs differ here by pin category alone, which is how graph building tells the capture
// stream from the preview.
const dsk::PinRegistration kTeePins[] = {
    {false, &GUID_NULL, &GUID_NULL, nullptr},
    {true, &GUID_NULL, &GUID_NULL, &PIN_CATEGORY_CAPTURE},
    {true, &GUID_NULL, &GUID_NULL, &PIN_CATEGORY_PREVIEW},
};

const dsk::PinRegistration kMuxPins[] = {
    {false, &GUID_NULL, &GUID_NULL, nullptr},
    {true, &MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, nullptr},
};
const dsk::PinRegistration kWriterPins[] = {
    {false, &MEDIATYPE_Stream, &GUID_NULL, nullptr},
};

const dsk::PinRegistration kSplitterPins[] = {
    {false, &MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, nullptr},
    {true, &MEDIATYPE_Video, &GUID_NULL, nullptr},
    {true, &MEDIATYPE_Audio, &GUID_NULL, nullptr},
};

// Above every parser the platform registers for AVI files (the highest is MERIT_PREFERRED),
// so that rendering a file source's AVI stream picks this splitter.
constexpr DWORD kSplitterMerit = MERIT_PREFERRED + 0x100;

// At MERIT_DO_NOT_USE, automatic graph building passes a filter over, so those entries serve
// listing and creation by identifier. The splitter, at 0x800000 + 0x100 = 0x800100, is the one
// meant to be picked automatically. The last number in each row is the length of its pin array.
const FilterEntry kFilters[] = {
    {&CLSID_AviSplitter, L"AVI Splitter", kSplitterMerit, kSplitterPins, 3},
    {&CLSID_AviDest, L"AVI Mux", MERIT_DO_NOT_USE, kMuxPins, 2},
    {&CLSID_FileWriter, L"File writer", MERIT_DO_NOT_USE, kWriterPins, 1},
    {&CLSID_SmartTee, L"Smart Tee", MERIT_DO_NOT_USE, kTeePins, 3},
    {&CLSID_OverlayMixer, L"Overlay Mixer", MERIT_DO_NOT_USE, kOverlayPins, 2},
    {&CLSID_VideoMixingRenderer, L"Video Mixing Renderer", MERIT_DO_NOT_USE, kRendererPins, 1},
    {&CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", MERIT_DO_NOT_USE, kRendererPins, 1},
    {&kplat::kClsidEnhancedVideoRenderer, L"Enhanced Video Renderer", MERIT_DO_NOT_USE, kRendererPins, 1},
};

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return dsk::DllGetClassObjectFor(kClasses, kClassCount, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return dsk::DllCanUnloadNowFor(); }

// Writes the class entries first, then one filter-mapper entry for each row of kFilters. The first
// failure ends the work and becomes the result.
STDAPI DllRegisterServer() {
  HRESULT hr = dsk::DllRegisterServerFor(kClasses, kClassCount);
  if (FAILED(hr)) return hr;
  dsk::ComScope com;
  for (const FilterEntry& f : kFilters) {
    hr = dsk::RegisterFilter(*f.clsid, f.name, CLSID_LegacyAmFilterCategory, nullptr, f.merit, f.pins, f.pinCount);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Undoes DllRegisterServer in reverse order: mapper entries, then classes. Results of the mapper
// calls are ignored, so an entry that is already gone does not keep the rest from being removed.
STDAPI DllUnregisterServer() {
  {
    // The inner braces end this scope before the class entries are removed.
    dsk::ComScope com;
    for (const FilterEntry& f : kFilters) dsk::UnregisterFilter(*f.clsid, CLSID_LegacyAmFilterCategory, nullptr);
  }
  return dsk::DllUnregisterServerFor(kClasses, kClassCount);
}

}  // extern "C"
