// What the program asks of the outside codec filters beyond their friendly names:
// the MJPEG encoder's class identifier and the parameter interface through which
// its quality and interlace flag are set. Shared by the engine and the codec filters.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

namespace kestrel_codecs {

// "MainConcept MJPG Video Encoder" {743F2291-B762-42FC-9C0C-3014A5A628FE}
inline constexpr CLSID kMjpegEncoderClsid =
    {0x743f2291, 0xb762, 0x42fc, {0x9c, 0x0c, 0x30, 0x14, 0xa5, 0xa6, 0x28, 0xfe}};

// The parameter interface {486F726E-4D43-49B9-8A0C-C22A2B0524E8}.
inline constexpr IID kCodecParamsIid =
    {0x486f726e, 0x4d43, 0x49b9, {0x8a, 0x0c, 0xc2, 0x2a, 0x2b, 0x05, 0x24, 0xe8}};

// Parameters, each set to a VT_INT VARIANT.
// quality {83B288CE-BF4E-48CF-B18A-BE367A706D18}: iQuality of the settings.
inline constexpr GUID kParamMjpegQuality =
    {0x83b288ce, 0xbf4e, 0x48cf, {0xb1, 0x8a, 0xbe, 0x36, 0x7a, 0x70, 0x6d, 0x18}};
// interlaced {8EEB3F0D-D356-4CFC-A348-FC18E45A7472}: 0 or 1.
inline constexpr GUID kParamMjpegInterlaced =
    {0x8eeb3f0d, 0xd356, 0x4cfc, {0xa3, 0x48, 0xfc, 0x18, 0xe4, 0x5a, 0x74, 0x72}};
// The MP4 demultiplexer's two options {3655251A-...} and {CF66BF89-...}: 1.
inline constexpr GUID kParamDemuxOption1 =
    {0x3655251a, 0xa86b, 0x4010, {0xa3, 0xe8, 0xde, 0x3c, 0x87, 0xc4, 0xfc, 0x4a}};
inline constexpr GUID kParamDemuxOption2 =
    {0xcf66bf89, 0x1023, 0x4614, {0x89, 0x78, 0x3a, 0xc0, 0xe6, 0x37, 0x96, 0x71}};

}  // namespace kestrel_codecs

// Parameter interface of the codec filters. The vtable order is the contract:
// slots 3 to 5 follow the three IUnknown methods. A value set takes effect when
// the changes are committed.
struct ICodecParams : public IUnknown {
  // Slot 3. Sets one parameter; E_INVALIDARG for an unknown GUID or a value out of range.
  virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID* pParam, const VARIANT* pValue) = 0;
  // Slot 4. The parameter's current (committed or pending) value.
  virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID* pParam, VARIANT* pValue) = 0;
  // Slot 5. Applies the values set since the last commit; pReason may be null.
  virtual HRESULT STDMETHODCALLTYPE CommitChanges(VARIANT* pReason) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ICodecParams, 0x486f726e, 0x4d43, 0x49b9, 0x8a, 0x0c, 0xc2, 0x2a, 0x2b, 0x05, 0x24,
                0xe8)
#endif
