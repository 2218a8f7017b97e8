// Codes the engine stores in iLastError, one per step that can fail. The leading
// digit tells the family: 1 opening the board, 2 no-signal mode, 3 and 4 preview
// and renderers (4 also playback), 5 recording.
#pragma once

#include <windows.h>

namespace kestrel::err {

// Opening the board
constexpr DWORD kCreateGraph = 0x10000100;
// These are constexpr at namespace scope and so have internal linkage: the header can be included
// in several source files without clashing definitions.
constexpr DWORD kCreateBuilder = 0x10000101;
constexpr DWORD kBindBuilder = 0x10000200;
constexpr DWORD kXbarNotFound = 0x10000300;
constexpr DWORD kCaptureNotFound = 0x10000400;
constexpr DWORD kAddXbar = 0x10000500;
constexpr DWORD kAddCapture = 0x10000600;
constexpr DWORD kConnectXbarVideo = 0x10000700;
constexpr DWORD kConnectXbarAudio = 0x10000800;
constexpr DWORD kStreamConfig = 0x10001200;
constexpr DWORD kProcAmp = 0x10001400;
constexpr DWORD kPropertySet = 0x10001450;
constexpr DWORD kVideoDecoder = 0x10001500;
// Compare the whole value, not its lower digits: 0x10001600 is this step, while 0x40001600 is
// kAddWaveOut. Only the leading digit separates them.
constexpr DWORD kMediaControl = 0x10001600;
constexpr DWORD kMediaEvent = 0x10001610;
constexpr DWORD kNotifyWindow = 0x10001620;
constexpr DWORD kSyncSource = 0x10001630;
constexpr DWORD kMediaFilter = 0x10001640;
constexpr DWORD kRunDevice = 0x10001900;

// No-signal mode
constexpr DWORD kCreateNullRenderer = 0x20000100;
constexpr DWORD kAddNullRenderer = 0x20000200;
constexpr DWORD kConnectNullRenderer = 0x20000300;

// Preview
constexpr DWORD kSetCaptureFormat = 0x30000100;
constexpr DWORD kSetFrameRate = 0x30000300;
constexpr DWORD kSetAudioBit = 0x30000320;
constexpr DWORD kCreateVideoTee = 0x30000410;
constexpr DWORD kAddVideoTee = 0x30000420;
constexpr DWORD kCreateAviDec = 0x30000500;
constexpr DWORD kAddAviDec = 0x30000600;
constexpr DWORD kCreateVidProc = 0x30000830;
constexpr DWORD kAddVidProc = 0x30000840;
constexpr DWORD kCreateVideoRendererPvw = 0x30000851;
constexpr DWORD kConnectCaptureToTee = 0x30000900;
constexpr DWORD kConnectTeeToVidProc = 0x30000910;
// The lower digits return in the recording family, where 0x50001210 is kRecRenderAudio.
constexpr DWORD kConnectVidProcToAviDecOv = 0x30001210;
constexpr DWORD kConnectAviDecToOverlay = 0x30001220;
constexpr DWORD kConnectVidProcToOverlay = 0x30001230;
constexpr DWORD kConnectOverlayToRenderer = 0x30001231;
constexpr DWORD kRunPreview = 0x30004600;

// Renderers
constexpr DWORD kCreateWaveOut = 0x40001500;
constexpr DWORD kAddWaveOut = 0x40001600;
// A final 1 marks the DirectSound twin of a wave-out step: 0x40001500 and 0x40001501 create,
// 0x40001600 and 0x40001601 add. The list is therefore not in numeric order, and a new code has to
// be compared with the entire list and not just with its neighbours.
constexpr DWORD kCreateDSound = 0x40001501;
constexpr DWORD kAddDSound = 0x40001601;
constexpr DWORD kCreateOverlay = 0x40001700;
constexpr DWORD kAddOverlay = 0x40001800;
constexpr DWORD kCreateVideoRenderer = 0x40001900;
// kCreateMpegAudDec has this value too, so the number alone does not tell which of the two steps
// failed.
constexpr DWORD kAddVideoRenderer = 0x40002000;
// Shares 0x40002300 with kConnectMpegSource.
constexpr DWORD kVideoWindow = 0x40002300;
constexpr DWORD kVideoWindowOwner = 0x40002500;
constexpr DWORD kVideoWindowDrain = 0x40002510;
constexpr DWORD kVideoWindowStyle = 0x40002600;
constexpr DWORD kVideoWindowVisible = 0x40002700;
constexpr DWORD kCreateVmr = 0x40002800;   // also: VidProc to AVI Decompressor (VMR kinds)
constexpr DWORD kAddVmr = 0x40002900;      // also: AVI Decompressor to the VMR
constexpr DWORD kConnectVidProcToRenderer = 0x40003000;
constexpr DWORD kCreateEvr = 0x40003010;
constexpr DWORD kAddEvr = 0x40003020;
constexpr DWORD kCreateAudioTee = 0x40003100;
constexpr DWORD kAddAudioTee = 0x40003200;  // also: IVideoFrameStep of the playback graph
constexpr DWORD kCreateAudioRendererPvw = 0x40003210;
// This value and the next one return in the playback group as kPlayMediaControl and
// kPlayMediaEvent.
constexpr DWORD kConnectCaptureToAudioTee = 0x40003300;
constexpr DWORD kConnectAudioTeeToRenderer = 0x40003400;

// Recording
constexpr DWORD kRecBuildNoSignal = 0x50000100;
constexpr DWORD kRecRebuild = 0x50000200;
constexpr DWORD kRecNoMuxer = 0x50000300;
constexpr DWORD kRecAccessDenied = 0x50000310;
constexpr DWORD kRecCreateFile = 0x50000320;
constexpr DWORD kRecOutputFile = 0x50000400;
constexpr DWORD kRecRenderVideo = 0x50001200;
constexpr DWORD kRecRenderAudio = 0x50001210;
constexpr DWORD kRecConfigureMux = 0x50001300;
constexpr DWORD kRecPause = 0x50001400;
constexpr DWORD kRecRun = 0x50001500;
// Set by ConfigureAviMux before the recording's own code replaces them.
constexpr DWORD kMuxNoConfigAviMux = 0x30003900;
// Both muxer codes start with 3 although they arise while recording. Code that sorts by the
// leading digit would count one left in place as a preview error.
constexpr DWORD kMuxNoInterleaving = 0x30004000;

// Playback (the codes of the renderers above apply to the playback graph too)
constexpr DWORD kCreatePlayGraph = 0x40000100;
constexpr DWORD kCreateFileSource = 0x40000400;
constexpr DWORD kNoFileSourceFilter = 0x40000500;
constexpr DWORD kLoadFile = 0x40000600;
constexpr DWORD kAddFileSource = 0x40000700;
// Playback has codes of its own for this filter; the preview graph uses kCreateVidProc and
// kAddVidProc from the 3 family.
constexpr DWORD kCreatePlayVidProc = 0x40001640;
constexpr DWORD kAddPlayVidProc = 0x40001650;
constexpr DWORD kCreateMpegAudDec = 0x40002000;
constexpr DWORD kAddMpegAudDec = 0x40002010;
constexpr DWORD kCreateMpegVidDec = 0x40002100;
constexpr DWORD kAddMpegVidDec = 0x40002110;
constexpr DWORD kCreateMpegDemux = 0x40002200;
constexpr DWORD kAddMpegDemux = 0x40002210;
constexpr DWORD kConnectMpegSource = 0x40002300;
constexpr DWORD kConnectMpegVideo = 0x40002310;
constexpr DWORD kConnectMpegAudio = 0x40002320;
constexpr DWORD kConnectMpegVidDec = 0x40002330;
constexpr DWORD kRenderMpegVideo = 0x40002340;
constexpr DWORD kRenderMpegAudio = 0x40002350;
// The MP4 codes count on in decimal style although the literals are hexadecimal: 0x40002409 is
// followed by 0x40002410, which leaves 0x4000240A to 0x4000240F unused. Adding 1 to a code
// therefore does not always give the next step.
constexpr DWORD kCreateMp4AudDec = 0x40002400;
constexpr DWORD kAddMp4AudDec = 0x40002401;
constexpr DWORD kCreateMp4VidDec = 0x40002402;
constexpr DWORD kAddMp4VidDec = 0x40002403;
constexpr DWORD kCreateMp4Demux = 0x40002404;
constexpr DWORD kAddMp4Demux = 0x40002405;
constexpr DWORD kConnectMp4Source = 0x40002406;
constexpr DWORD kConfigureMp4Demux = 0x40002407;
constexpr DWORD kConnectMp4Video = 0x40002408;
constexpr DWORD kConnectMp4Audio = 0x40002409;
constexpr DWORD kConnectMp4VidDec = 0x40002410;
constexpr DWORD kRenderMp4Video = 0x40002411;
// The numbering jumps from 0x40002411 to 0x40002422 here, so the distance between two codes says
// nothing about the steps between them.
constexpr DWORD kRenderMp4Audio = 0x40002422;
constexpr DWORD kAddMjpegDecoder = 0x40002423;
// The four window codes equal kVideoWindowOwner, kVideoWindowDrain, kVideoWindowStyle and
// kVideoWindowVisible. A switch that names both members of such a pair does not compile, because
// the case labels would be duplicates.
constexpr DWORD kPlayVideoWindowOwner = 0x40002500;
constexpr DWORD kPlayVideoWindowDrain = 0x40002510;
constexpr DWORD kPlayVideoWindowStyle = 0x40002600;
constexpr DWORD kPlayVideoWindowVisible = 0x40002700;
// Equal to kAddAudioTee, whose comment mentions this second use.
constexpr DWORD kPlayFrameStep = 0x40003200;
constexpr DWORD kPlayMediaControl = 0x40003300;
constexpr DWORD kPlayMediaEvent = 0x40003400;
constexpr DWORD kPlayMediaSeeking = 0x40003500;
constexpr DWORD kRunPlayback = 0x40003600;

} // namespace kestrel::err
