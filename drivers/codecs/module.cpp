// Entry points of KestrelCodecs.ax: the encoders, multiplexers, demultiplexers and decoders
// the program reaches by friendly name or class identifier.
#include <windows.h>
#include <dshow.h>

#include "codec_types.h"
#include "codecs.h"
#include "dshowkit/com.h"
#include "dshowkit/registration.h"
#include "factories.h"

namespace {

namespace kc = kestrel_codecs;

// Each row ties a class identifier to a display name and a creation function. The same table
// serves object creation, registration and unregistration, so adding a row here covers all three.
// The encoder page appears here but not in kListings: it can be created by class identifier, yet
// it is not a filter and belongs to no filter category. A new filter needs a row in both tables.
const dsk::ClassEntry kClasses[] = {
    {&kc::kMjpgEncoderClsid, kc::kMjpgEncoderName, &kcodecs::CreateMjpgEncoder},
    {&kc::kMjpgDecoderClsid, kc::kMjpgDecoderName, &kcodecs::CreateMjpgDecoder},
    {&kc::kAacEncoderClsid, kc::kAacEncoderName, &kcodecs::CreateAacEncoder},
    {&kc::kAvcEncoderClsid, kc::kAvcEncoderName, &kcodecs::CreateAvcEncoder},
    {&kc::kMp4MuxClsid, kc::kMp4MuxName, &kcodecs::CreateMp4Mux},
    {&kc::kMpeg2EncoderClsid, kc::kMpeg2EncoderName, &kcodecs::CreateMpeg2Encoder},
    {&kc::kLayer2EncoderClsid, kc::kLayer2EncoderName, &kcodecs::CreateLayer2Encoder},
    {&kc::kMpegMuxClsid, kc::kMpegMuxName, &kcodecs::CreateMpegMux},
    {&kc::kVideoEncoderPageClsid, L"Kestrel video encoder page", &kcodecs::CreateEncoderPage},
    // Decoders.
    {&kc::kMpegVideoDecoderClsid, kc::kMpegVideoDecoderName, &kcodecs::CreateMpeg2Decoder},
    {&kc::kMpegAudioDecoderClsid, kc::kMpegAudioDecoderName, &kcodecs::CreateMpaDecoder},
    {&kc::kMp4VideoDecoderClsid, kc::kMp4VideoDecoderName, &kcodecs::CreateAvcDecoder},
    {&kc::kMp4AudioDecoderClsid, kc::kMp4AudioDecoderName, &kcodecs::CreateAacDecoder},
    // Demultiplexers.
    {&kc::kMpegDemuxClsid, kc::kMpegDemuxName, &kcodecs::CreateMpegDemux},
    {&kc::kMp4DemuxClsid, kc::kMp4DemuxName, &kcodecs::CreateMp4Demux},
};
// Taken from the array itself, so the count passed along with kClasses follows the table when rows
// are added or removed.
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// The pin tables below hold pointers to GUIDs, so these results need named objects that live as
// long as the module. They are set while the DLL loads, before an exported function can be called.
const GUID kMjpg = kcodecs::MjpgSubtype();
const GUID kAvc = kcodecs::AvcSubtype();
const GUID kRawAac = kcodecs::RawAacSubtype();

// The leading flag is false for an input pin and true for an output pin. Here uncompressed YUY2
// goes in and MJPG comes out. The row count is repeated by hand in kListings and has to be kept
// equal there.
const dsk::PinRegistration kMjpgEncoderPins[] = {
    {false, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
    {true, &MEDIATYPE_Video, &kMjpg, nullptr},
};
// The encoder's two types with their directions swapped, so what the encoder puts out is what this
// filter lists as its input.
const dsk::PinRegistration kMjpgDecoderPins[] = {
    {false, &MEDIATYPE_Video, &kMjpg, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
};

// The output names the same raw AAC subtype that the MP4 multiplexer lists for its audio input, so
// the two can be matched by type.
const dsk::PinRegistration kAacEncoderPins[] = {
    {false, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr},
    {true, &MEDIATYPE_Audio, &kRawAac, nullptr},
};
// The compressed side carries the AVC subtype that the MP4 multiplexer and the MP4 video decoder
// list as input.
const dsk::PinRegistration kAvcEncoderPins[] = {
    {false, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
    {true, &MEDIATYPE_Video, &kAvc, nullptr},
};
// Two inputs and one output, hence a pin count of 3 in kListings. The output gives only the major
// type; its null subtype leaves the kind of byte stream unstated.
const dsk::PinRegistration kMp4MuxPins[] = {
    {false, &MEDIATYPE_Video, &kAvc, nullptr},
    {false, &MEDIATYPE_Audio, &kRawAac, nullptr},
    {true, &MEDIATYPE_Stream, nullptr, nullptr},
};

// Its output subtype is the one the MPEG multiplexer takes for video, just as the AVC encoder
// pairs with the MP4 multiplexer.
const dsk::PinRegistration kMpeg2EncoderPins[] = {
    {false, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr},
};
const dsk::PinRegistration kLayer2EncoderPins[] = {
    {false, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr},
    {true, &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload, nullptr},
};
// Same shape as the MP4 multiplexer: a video input, an audio input and a byte stream without a
// stated subtype.
const dsk::PinRegistration kMpegMuxPins[] = {
    {false, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr},
    {false, &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload, nullptr},
    {true, &MEDIATYPE_Stream, nullptr, nullptr},
};

// Decoders.
// One pin each (the registration lists the main input type; the pins take more).
const dsk::PinRegistration kMpegVideoDecoderPins[] = {
    {false, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
};
const dsk::PinRegistration kMpegAudioDecoderPins[] = {
    {false, &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload, nullptr},
    {true, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr},
};
const dsk::PinRegistration kMp4VideoDecoderPins[] = {
    {false, &MEDIATYPE_Video, &kAvc, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
};
const dsk::PinRegistration kMp4AudioDecoderPins[] = {
    {false, &MEDIATYPE_Audio, &kRawAac, nullptr},
    {true, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr},
};
// Demultiplexers.
const dsk::PinRegistration kMpegDemuxPins[] = {
    {false, &MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, nullptr},
    {true, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr},
    {true, &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload, nullptr},
};
// The reverse of kMp4MuxPins: one byte stream in, the two elementary streams out. Its input has no
// subtype, while the MPEG demultiplexer names the program stream.
const dsk::PinRegistration kMp4DemuxPins[] = {
    {false, &MEDIATYPE_Stream, nullptr, nullptr},
    {true, &MEDIATYPE_Video, &kAvc, nullptr},
    {true, &MEDIATYPE_Audio, &kRawAac, nullptr},
};

// One entry of a category listing. Encoders appear twice: in their compressor category and
// in the DirectShow filter category.
struct Listing {
  // The pointers refer to objects with static storage, so a listing owns nothing and can be copied
  // or walked freely.
  const CLSID* clsid;
  const wchar_t* name;
  // Part of a listing's identity: unregistration looks it up by class and category together, so a
  // class listed twice is also removed twice.
  const CLSID* category;
  const dsk::PinRegistration* pins;
  // Must equal the length of the array behind pins, since the pointer no longer carries it: 3 for
  // multiplexers and demultiplexers, 2 for the encoders and decoders.
  UINT pinCount;
};

// Five encoders with two rows each and nine other filters with one make 19 rows. Registration and
// unregistration both walk this table, so a row removed here is no longer cleaned up on machines
// where it was registered before.
const Listing kListings[] = {
    {&kc::kMjpgEncoderClsid, kc::kMjpgEncoderName, &CLSID_VideoCompressorCategory, kMjpgEncoderPins, 2},
    {&kc::kMjpgEncoderClsid, kc::kMjpgEncoderName, &CLSID_LegacyAmFilterCategory, kMjpgEncoderPins, 2},
    {&kc::kMjpgDecoderClsid, kc::kMjpgDecoderName, &CLSID_LegacyAmFilterCategory, kMjpgDecoderPins, 2},
    {&kc::kAacEncoderClsid, kc::kAacEncoderName, &CLSID_AudioCompressorCategory, kAacEncoderPins, 2},
    {&kc::kAacEncoderClsid, kc::kAacEncoderName, &CLSID_LegacyAmFilterCategory, kAacEncoderPins, 2},
    {&kc::kAvcEncoderClsid, kc::kAvcEncoderName, &CLSID_VideoCompressorCategory, kAvcEncoderPins, 2},
    {&kc::kAvcEncoderClsid, kc::kAvcEncoderName, &CLSID_LegacyAmFilterCategory, kAvcEncoderPins, 2},
    {&kc::kMp4MuxClsid, kc::kMp4MuxName, &CLSID_LegacyAmFilterCategory, kMp4MuxPins, 3},
    {&kc::kMpeg2EncoderClsid, kc::kMpeg2EncoderName, &CLSID_VideoCompressorCategory, kMpeg2EncoderPins, 2},
    {&kc::kMpeg2EncoderClsid, kc::kMpeg2EncoderName, &CLSID_LegacyAmFilterCategory, kMpeg2EncoderPins, 2},
    {&kc::kLayer2EncoderClsid, kc::kLayer2EncoderName, &CLSID_AudioCompressorCategory, kLayer2EncoderPins, 2},
    {&kc::kLayer2EncoderClsid, kc::kLayer2EncoderName, &CLSID_LegacyAmFilterCategory, kLayer2EncoderPins, 2},
    {&kc::kMpegMuxClsid, kc::kMpegMuxName, &CLSID_LegacyAmFilterCategory, kMpegMuxPins, 3},
    // Decoders.
    {&kc::kMpegVideoDecoderClsid, kc::kMpegVideoDecoderName, &CLSID_LegacyAmFilterCategory, kMpegVideoDecoderPins, 2},
    {&kc::kMpegAudioDecoderClsid, kc::kMpegAudioDecoderName, &CLSID_LegacyAmFilterCategory, kMpegAudioDecoderPins, 2},
    {&kc::kMp4VideoDecoderClsid, kc::kMp4VideoDecoderName, &CLSID_LegacyAmFilterCategory, kMp4VideoDecoderPins, 2},
    {&kc::kMp4AudioDecoderClsid, kc::kMp4AudioDecoderName, &CLSID_LegacyAmFilterCategory, kMp4AudioDecoderPins, 2},
    // Demultiplexers.
    {&kc::kMpegDemuxClsid, kc::kMpegDemuxName, &CLSID_LegacyAmFilterCategory, kMpegDemuxPins, 3},
    {&kc::kMp4DemuxClsid, kc::kMp4DemuxName, &CLSID_LegacyAmFilterCategory, kMp4DemuxPins, 3},
};

}  // namespace

extern "C" {

// A class can be created only if it has a row in kClasses; kListings plays no part here.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return dsk::DllGetClassObjectFor(kClasses, kClassCount, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return dsk::DllCanUnloadNowFor(); }

// Classes go in first and the category listings after them, so a listing does not point at a class
// that has yet to be registered.
STDAPI DllRegisterServer() {
  HRESULT hr = dsk::DllRegisterServerFor(kClasses, kClassCount);
  if (FAILED(hr)) return hr;
  // Lives until the function returns, so it spans all the RegisterFilter calls and is also
  // released on the early return.
  dsk::ComScope com;
  for (const Listing& l : kListings) {
    // This merit keeps the filters out of automatic graph building: the program has to ask for
    // them by name or class identifier, and other players on the machine do not pick them up.
    hr = dsk::RegisterFilter(*l.clsid, l.name, *l.category, nullptr, MERIT_DO_NOT_USE, l.pins, l.pinCount);
    // The first failure is returned at once, so S_OK means that every listing was accepted.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Undoes registration in reverse: listings first, then the classes they refer to.
STDAPI DllUnregisterServer() {
  {
    // The inner block ends this object's life before the classes are unregistered.
    dsk::ComScope com;
    // Results are not looked at, so a listing that is already gone does not keep the rest from
    // being removed. The null argument matches the one given to RegisterFilter.
    for (const Listing& l : kListings) dsk::UnregisterFilter(*l.clsid, *l.category, nullptr);
  }
  return dsk::DllUnregisterServerFor(kClasses, kClassCount);
}

}  // extern "C"
