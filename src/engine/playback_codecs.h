// What the playback graph relies on of the outside codec vendor's demultiplexers
// and decoders: class identifiers, names in the graph, pin names and the
// parameter interface that configures the MP4 demultiplexer.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

#include "interfaces/codecs.h"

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
    kestrel_codecs::kMpegAudioDecoderClsid,      kestrel_codecs::kMpegVideoDecoderClsid,
    kestrel_codecs::kMpegDemuxClsid,             kestrel_codecs::kMpegVideoDecoderInPin,
    kestrel_codecs::kMpegVideoDecoderOutPin,     kestrel_codecs::kMpegAudioDecoderOutPin,
};

inline constexpr PlayCodecSet kMp4Codecs = {
    kestrel_codecs::kMp4AudioDecoderClsid,       kestrel_codecs::kMp4VideoDecoderClsid,
    kestrel_codecs::kMp4DemuxClsid,              kestrel_codecs::kMp4VideoDecoderInPin,
    kestrel_codecs::kMp4VideoDecoderOutPin,      kestrel_codecs::kMp4AudioDecoderOutPin,
};

inline constexpr wchar_t kPlayAudDecName[] = L"MC Aud Dec";
inline constexpr wchar_t kPlayVidDecName[] = L"MC Vid Dec";
inline constexpr wchar_t kPlayDemuxName[] = L"MC Demux";
inline constexpr wchar_t kFileReaderName[] = L"File Reader";
inline constexpr wchar_t kMjpgDecoderCatalogueName[] = L"MainConcept MJPG Video Decoder";
inline constexpr wchar_t kMjpgDecoderGraphName[] = L"MainConcept MJPEG decoder";

// The vendor's parameter interface (the contract of interfaces/codecs.h).
using ICodecParams = kestrel_codecs::ICodecParameters;
inline constexpr IID kIidCodecParameters = kestrel_codecs::kCodecParametersIid;

// The two MP4 demultiplexer options the program turns on.
inline constexpr GUID kMp4DemuxOptions[] = {kestrel_codecs::kParamMp4DemuxOption1,
                                            kestrel_codecs::kParamMp4DemuxOption2};

} // namespace kestrel
