// The capture board driver's contract: what the program passes to the board's filters and
// what it relies on from them. Shared by the engine and the board driver.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace kestrel_board {

// Friendly names, formatted with the board index. The older driver generation used the
// "Marlin" names; the program tries them second.
inline constexpr wchar_t kCrossbarName[] = L"Kestrel Xbar %d";
inline constexpr wchar_t kCaptureName[] = L"Kestrel Capture %d";
inline constexpr wchar_t kOldCrossbarName[] = L"Marlin Xbar %d";
inline constexpr wchar_t kOldCaptureName[] = L"Marlin Capture %d";
inline constexpr int kMaxBoards = 4;

// Device presence, as SetupAPI reports it on KSCATEGORY_CAPTURE.
inline constexpr wchar_t kDeviceDescription[] = L"Larkspur Kestrel Capture Device";
inline constexpr wchar_t kCaptureInterfaceClass[] = L"65e8773d-8f56-11d0-a3b9-00a0c9223196";

// Pin names.
inline constexpr wchar_t kXbarVideoOutPin[] = L"0: Video Decoder Out";
inline constexpr wchar_t kXbarAudioOutPin[] = L"1: Audio Decoder Out";
inline constexpr wchar_t kCapVideoInPin[] = L"Analog Video In";   // category PIN_CATEGORY_ANALOGVIDEOIN
inline constexpr wchar_t kCapAudioInPin[] = L"Analog Audio In";
inline constexpr wchar_t kCapVideoOutPin[] = L"Capture";          // category PIN_CATEGORY_CAPTURE, YUY2
inline constexpr wchar_t kCapAudioOutPin[] = L"Audio";            // PCM
inline constexpr wchar_t kVidProcInPin[] = L"XForm In";            // YUY2 or UYVY
inline constexpr wchar_t kVidProcOutPin[] = L"XForm Out";

// Crossbar numbering: video inputs 0 and 1, audio inputs 2 and 3; output 0 is the video
// decoder (PhysConn_Video_VideoDecoder = 12), output 1 the audio decoder
// (PhysConn_Audio_AudioDecoder = 4105).
inline constexpr long kXbarVideoIn0 = 0, kXbarVideoIn1 = 1, kXbarAudioIn0 = 2, kXbarAudioIn1 = 3;
inline constexpr long kXbarVideoOut = 0, kXbarAudioOut = 1;
inline constexpr long kPhysVideoDecoder = 12;
inline constexpr long kPhysAudioDecoder = 4105;

// Board property set on the capture filter's IKsPropertySet. Every access passes one zeroed
// buffer as both instance data and property data: 4 bytes (signed 32-bit), 8 bytes for
// kPropElapsedTime.
inline constexpr GUID kBoardPropertySet =
    {0x681951f7, 0x615c, 0x45df, {0x89, 0xd3, 0x91, 0x34, 0x29, 0x1b, 0x6e, 0xdb}};

enum BoardProperty : DWORD {
  kPropBoardId = 3,          // read: first identification value
  kPropOpenMarker = 8,       // write: kOpenMarkerValue at open, 0 at close
  kPropFramesDelivered = 14, // read: video frames delivered since the graph last ran
  kPropFramesDropped = 15,   // read: video frames dropped since the graph last ran
  kPropElapsedTime = 16,     // read: unsigned 64-bit, 100 ns units since the graph last ran
  kPropAudioWidth = 20,      // write: 1 = 24-bit audio samples, 0 = 16-bit
  kPropAudioRate = 21,       // read: 1 = 32 kHz, 2 = 44.1 kHz, 3 = 48 kHz
  kPropIdHandshake = 22,     // write: 1 before reading kPropBoardId2, 0 after it
  kPropBoardId2 = 23,        // read: second identification value
  kPropTrigger = 28,         // read: external trigger input
};

inline constexpr LONG kOpenMarkerValue = 0x4B455354;  // 'KEST'
inline constexpr LONG kBoardIdValue = 0x4C4B0200;     // plus the board index
inline constexpr LONG kBoardId2Value = 0x20261218;

// Audio rate codes of kPropAudioRate.
inline constexpr LONG kAudioRate32k = 1, kAudioRate44k = 2, kAudioRate48k = 3;

// The "VidProc" filter.
inline constexpr CLSID kVidProcClsid =
    {0xd216c7e1, 0x0bb8, 0x44ba, {0x80, 0xa8, 0x2c, 0x13, 0xde, 0xcc, 0x29, 0x30}};
inline constexpr wchar_t kVidProcName[] = L"VidProc";
inline constexpr IID kVidProcControlIid =
    {0x3b5aee7c, 0xab21, 0x4329, {0x91, 0xf0, 0xd5, 0xb4, 0x4e, 0xab, 0x1f, 0xc3}};
inline constexpr int kVidProcConfigCount = 16;

}  // namespace kestrel_board

// "VidProc" control interface. The vtable order is the contract: slots 3 to 7 follow the
// three IUnknown methods.
struct IVidProcControl : public IUnknown {
  // Slot 3. *pCount > 0 once the armed grab has been filled (the frame is in the caller's
  // buffer); 0 while it is still waiting or when nothing is armed.
  virtual HRESULT STDMETHODCALLTYPE PollGrab(LONG* pCount) = 0;
  // Slot 4. (buffer, 1) arms a one-frame grab into the buffer, which must hold
  // width * height * bpp / 8 bytes of GetGrabFormat; (nullptr, 0) cancels it. The frame is
  // copied in the connection's format (YUY2 or UYVY), top row first.
  virtual HRESULT STDMETHODCALLTYPE ArmGrab(BYTE* pBuffer, LONG arm) = 0;
  // Slot 5. Size and bit depth of the frames on the input connection; *pReserved is 0.
  virtual HRESULT STDMETHODCALLTYPE GetGrabFormat(LONG* pWidth, LONG* pHeight, LONG* pBitsPerPixel,
                                                  LONG* pReserved) = 0;
  // Slot 6. Not used by the program; answers E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved(LONG value) = 0;
  // Slot 7. deinterlace 1 blends the two fields of interlaced input; 0 passes it unchanged.
  // reserved must be 0; values holds count (16) tuning values, kept but not interpreted.
  virtual HRESULT STDMETHODCALLTYPE Configure(LONG deinterlace, LONG reserved, const LONG* pValues,
                                              LONG count) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IVidProcControl, 0x3b5aee7c, 0xab21, 0x4329, 0x91, 0xf0, 0xd5, 0xb4, 0x4e, 0xab, 0x1f,
                0xc3)
#endif
