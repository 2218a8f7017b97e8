// The codec filters' contract: friendly names, class identifiers, pin names and the parameter
// interface through which the program tunes an encoder or a demultiplexer. Shared by the
// engine and the codec filters in drivers/codecs.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace kestrel_codecs {

// Friendly names. Encoders are listed in the compressor category of their kind and in the
// DirectShow filter category; multiplexers and the MJPEG decoder in the filter category only.
inline constexpr wchar_t kMjpgEncoderName[] = L"MainConcept MJPG Video Encoder";
inline constexpr wchar_t kMjpgDecoderName[] = L"MainConcept MJPG Video Decoder";
inline constexpr wchar_t kMpeg2EncoderName[] = L"MainConcept MPEG-2 Video Encoder";
inline constexpr wchar_t kLayer2EncoderName[] = L"MainConcept Layer II Audio Encoder";
inline constexpr wchar_t kMpegMuxName[] = L"MainConcept MPEG Multiplexer";
inline constexpr wchar_t kAvcEncoderName[] = L"MainConcept AVC/H.264 Video Encoder";
inline constexpr wchar_t kAacEncoderName[] = L"MainConcept AAC Encoder";
inline constexpr wchar_t kMp4MuxName[] = L"MainConcept MP4 Multiplexer";
// Demultiplexers (the program creates them by class identifier; listed in the filter category).
inline constexpr wchar_t kMpegDemuxName[] = L"MainConcept MPEG Demultiplexer";
inline constexpr wchar_t kMp4DemuxName[] = L"MainConcept MP4 Demultiplexer";

// Decoders, in the filter category (the program creates them by class identifier).
inline constexpr wchar_t kMpegVideoDecoderName[] = L"MainConcept MPEG-2 Video Decoder";
inline constexpr wchar_t kMpegAudioDecoderName[] = L"MainConcept MPEG Audio Decoder";
inline constexpr wchar_t kMp4VideoDecoderName[] = L"MainConcept AVC/H.264 Video Decoder";
inline constexpr wchar_t kMp4AudioDecoderName[] = L"MainConcept AAC Decoder";

// Class identifiers the program relies on.
inline constexpr CLSID kMjpgEncoderClsid =
    {0x743f2291, 0xb762, 0x42fc, {0x9c, 0x0c, 0x30, 0x14, 0xa5, 0xa6, 0x28, 0xfe}};
inline constexpr CLSID kMpegDemuxClsid =
    {0x136dcbf5, 0x3874, 0x4b70, {0xae, 0x3e, 0x15, 0x99, 0x7d, 0x63, 0x34, 0xf7}};
inline constexpr CLSID kMpegVideoDecoderClsid =
    {0xbc4eb321, 0x771f, 0x4e9f, {0xaf, 0x67, 0x37, 0xc6, 0x31, 0xec, 0xa1, 0x06}};
inline constexpr CLSID kMpegAudioDecoderClsid =
    {0x2f75e451, 0xa88c, 0x4939, {0xbf, 0xe5, 0xd9, 0x2d, 0x48, 0xc1, 0x02, 0xf2}};
inline constexpr CLSID kMp4DemuxClsid =
    {0x2a55ff12, 0x1657, 0x41d7, {0x9d, 0x2d, 0xa2, 0xcd, 0xc6, 0x97, 0x8f, 0xf2}};
inline constexpr CLSID kMp4VideoDecoderClsid =
    {0x96b9d0ed, 0x8d13, 0x4171, {0xa9, 0x83, 0xb8, 0x4d, 0x88, 0xd6, 0x27, 0xbe}};
inline constexpr CLSID kMp4AudioDecoderClsid =
    {0x19987cee, 0xdee8, 0x49dc, {0x98, 0xec, 0xf2, 0x13, 0x80, 0xaa, 0x9e, 0x68}};

// Class identifiers of our own choosing (the program finds these filters by name).
inline constexpr CLSID kMjpgDecoderClsid =
    {0xdb600604, 0x46ec, 0x4f57, {0x94, 0x4d, 0x06, 0x74, 0x04, 0xd3, 0x07, 0x8b}};
inline constexpr CLSID kMpeg2EncoderClsid =
    {0x616a221f, 0x0d9c, 0x41d1, {0x96, 0x58, 0x16, 0x70, 0xd6, 0x4e, 0x7e, 0xc6}};
inline constexpr CLSID kLayer2EncoderClsid =
    {0x16ba9c6b, 0xbfa1, 0x4bae, {0x9e, 0xbb, 0x8b, 0xc4, 0x8b, 0xd2, 0x39, 0x12}};
inline constexpr CLSID kMpegMuxClsid =
    {0x79e71d66, 0x505b, 0x4b09, {0xb9, 0x12, 0x2f, 0xe9, 0xa3, 0x12, 0x5d, 0xc9}};
inline constexpr CLSID kAvcEncoderClsid =
    {0x91eb3e53, 0xc8ad, 0x4ca6, {0x9f, 0xc2, 0x71, 0x4b, 0x0e, 0x36, 0x20, 0x94}};
inline constexpr CLSID kAacEncoderClsid =
    {0x89427b22, 0x0f03, 0x401a, {0x85, 0x1a, 0xdf, 0xeb, 0x93, 0x66, 0x6c, 0x7e}};
inline constexpr CLSID kMp4MuxClsid =
    {0xcc182c19, 0x1d93, 0x49f3, {0xa7, 0x47, 0x8a, 0x6e, 0xb8, 0x58, 0x05, 0x15}};

// Pin names.
inline constexpr wchar_t kEncoderInPin[] = L"XForm In";
inline constexpr wchar_t kEncoderOutPin[] = L"XForm Out";
inline constexpr wchar_t kMjpgDecoderInPin[] = L"MJPG In";
inline constexpr wchar_t kMjpgDecoderOutPin[] = L"Video Out";
inline constexpr wchar_t kDemuxInPin[] = L"Input";
inline constexpr wchar_t kDemuxVideoPin[] = L"Video";
inline constexpr wchar_t kDemuxAudioPin[] = L"Audio";
inline constexpr wchar_t kMpegVideoDecoderInPin[] = L"MPEG In";
inline constexpr wchar_t kMpegVideoDecoderOutPin[] = L"Video Out";
inline constexpr wchar_t kMpegAudioDecoderOutPin[] = L"PCM Out";
inline constexpr wchar_t kMp4VideoDecoderInPin[] = L"AVC/H.264";
inline constexpr wchar_t kMp4VideoDecoderOutPin[] = L"Video";
inline constexpr wchar_t kMp4AudioDecoderOutPin[] = L"XForm Out";

// Video FOURCC of MJPEG (also the subtype's first word).
inline constexpr DWORD kMjpgFourcc = 0x47504A4D;  // 'MJPG'

// The parameter interface. A parameter is named by a GUID and takes a VT_INT VARIANT (VT_I4
// and VT_UI4 are taken as well). SetValue checks the value and holds it; CommitChanges makes
// the held values take effect (for an encoder: from the next frame on). GetValue reads the
// value in effect or held. Unknown parameters give E_INVALIDARG, values out of range
// E_INVALIDARG, other variant types DISP_E_TYPEMISMATCH.
inline constexpr IID kCodecParametersIid =
    {0x486f726e, 0x4d43, 0x49b9, {0x8a, 0x0c, 0xc2, 0x2a, 0x2b, 0x05, 0x24, 0xe8}};

struct ICodecParameters : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID* param, const VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID* param, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
};

// MJPEG encoder: quality 1..100 (coded as 15..95), interlaced 0 or 1 (1 codes each frame as
// two field images, the way MJPEG in AVI carries interlaced video).
inline constexpr GUID kParamMjpgQuality =
    {0x83b288ce, 0xbf4e, 0x48cf, {0xb1, 0x8a, 0xbe, 0x36, 0x7a, 0x70, 0x6d, 0x18}};
inline constexpr GUID kParamMjpgInterlaced =
    {0x8eeb3f0d, 0xd356, 0x4cfc, {0xa3, 0x48, 0xfc, 0x18, 0xe4, 0x5a, 0x74, 0x72}};
// MP4 demultiplexer options, each 0 or 1 (the program sets both to 1); default 0. They take
// effect at the next start of streaming (and option 1 at once for GetDuration).
// Option 1, zero-based times: sample times and positions count from the earliest presentation
//   time in the file, so a file whose first picture is shown late (no edit list over the
//   decoder delay, a cut recording) starts at once; 0 keeps the file's own times.
// Option 2, audio lead: the delivery thread sends sound up to 0.5 s ahead of the picture, so
//   the audio renderer's queue does not run dry while the video renderer holds a frame; 0
//   delivers in strict time order.
inline constexpr GUID kParamMp4DemuxOption1 =
    {0x3655251a, 0xa86b, 0x4010, {0xa3, 0xe8, 0xde, 0x3c, 0x87, 0xc4, 0xfc, 0x4a}};
inline constexpr GUID kParamMp4DemuxOption2 =
    {0xcf66bf89, 0x1023, 0x4614, {0x89, 0x78, 0x3a, 0xc0, 0xe6, 0x37, 0x96, 0x71}};

// Encoder parameters of our own: bit rate in bits per second, GOP length in frames.
inline constexpr GUID kParamBitrate =
    {0x9f3cc112, 0x2bf8, 0x4ea5, {0xbe, 0xde, 0xb8, 0x97, 0x5c, 0x1e, 0x56, 0x03}};
inline constexpr GUID kParamGopLength =
    {0x55cb8be4, 0x7934, 0x4240, {0x8b, 0x94, 0xf1, 0x60, 0xfc, 0x4c, 0xf0, 0x0f}};

inline constexpr int kMjpgDefaultQuality = 75;

// Property page of the MPEG-2 and AVC/H.264 video encoders (ISpecifyPropertyPages): bit rate in
// kbit/s (0: chosen for the picture size) and GOP length in frames (0: the encoder's default).
inline constexpr CLSID kVideoEncoderPageClsid =
    {0x0a9bfffe, 0xa7e0, 0x41e1, {0x8e, 0x43, 0x36, 0x97, 0xd8, 0x2c, 0xc7, 0xd0}};
inline constexpr int kPageBitrateEdit = 1001;  // control ids on the page
inline constexpr int kPageGopEdit = 1002;

}  // namespace kestrel_codecs
