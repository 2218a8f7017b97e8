// What the playback graph relies on of the outside codec vendor's demultiplexers
// and decoders: class identifiers, names in the graph, pin names and the
// parameter interface that configures the MP4 demultiplexer.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace kestrel {

// The filters of one hand-wired file type.
struct PlayCodecSet {
    CLSID clsidAudDec;
    CLSID clsidVidDec;
    CLSID clsidDemux;
    const wchar_t* strVidDecIn;   // demultiplexer video output goes here
    const wchar_t* strVidDecOut;  // to VidProc
    const wchar_t* strAudDecOut;  // rendered to the audio renderer
};

inline constexpr PlayCodecSet kMpegCodecs = {
    {0x2f75e451, 0xa88c, 0x4939, {0xbf, 0xe5, 0xd9, 0x2d, 0x48, 0xc1, 0x02, 0xf2}},
    {0xbc4eb321, 0x771f, 0x4e9f, {0xaf, 0x67, 0x37, 0xc6, 0x31, 0xec, 0xa1, 0x06}},
    {0x136dcbf5, 0x3874, 0x4b70, {0xae, 0x3e, 0x15, 0x99, 0x7d, 0x63, 0x34, 0xf7}},
    L"MPEG In",
    L"Video Out",
    L"PCM Out",
};

inline constexpr PlayCodecSet kMp4Codecs = {
    {0x19987cee, 0xdee8, 0x49dc, {0x98, 0xec, 0xf2, 0x13, 0x80, 0xaa, 0x9e, 0x68}},
    {0x96b9d0ed, 0x8d13, 0x4171, {0xa9, 0x83, 0xb8, 0x4d, 0x88, 0xd6, 0x27, 0xbe}},
    {0x2a55ff12, 0x1657, 0x41d7, {0x9d, 0x2d, 0xa2, 0xcd, 0xc6, 0x97, 0x8f, 0xf2}},
    L"AVC/H.264",
    L"Video",
    L"XForm Out",
};

inline constexpr wchar_t kPlayAudDecName[] = L"MC Aud Dec";
inline constexpr wchar_t kPlayVidDecName[] = L"MC Vid Dec";
inline constexpr wchar_t kPlayDemuxName[] = L"MC Demux";
inline constexpr wchar_t kFileReaderName[] = L"File Reader";
inline constexpr wchar_t kMjpgDecoderCatalogueName[] = L"MainConcept MJPG Video Decoder";
inline constexpr wchar_t kMjpgDecoderGraphName[] = L"MainConcept MJPEG decoder";

// The vendor's parameter interface: a parameter named by a GUID takes a VT_INT
// VARIANT; CommitChanges makes the values set take effect.
inline constexpr IID kIidCodecParameters = {
    0x486f726e, 0x4d43, 0x49b9, {0x8a, 0x0c, 0xc2, 0x2a, 0x2b, 0x05, 0x24, 0xe8}};

struct ICodecParams : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID* pParam, const VARIANT* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID* pParam, VARIANT* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
};

// The two MP4 demultiplexer options the program turns on.
inline constexpr GUID kMp4DemuxOptions[] = {
    {0x3655251a, 0xa86b, 0x4010, {0xa3, 0xe8, 0xde, 0x3c, 0x87, 0xc4, 0xfc, 0x4a}},
    {0xcf66bf89, 0x1023, 0x4614, {0x89, 0x78, 0x3a, 0xc0, 0xe6, 0x37, 0x96, 0x71}},
};

} // namespace kestrel
