// "VidProc": the board maker's video processing filter. Passes packed 4:2:2 video (YUY2 or
// UYVY) through, blends the fields of interlaced input when deinterlacing is on, and fills
// one-frame grabs for snapshots.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "board.h"
#include "dshowkit/transform.h"

namespace kboard {

class VidProcFilter final : public dsk::TransformFilter, public IVidProcControl {
public:
  VidProcFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<VidProcFilter>(riid, ppv); }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IVidProcControl
  STDMETHODIMP PollGrab(LONG* count) override;
  STDMETHODIMP ArmGrab(BYTE* buffer, LONG arm) override;
  STDMETHODIMP GetGrabFormat(LONG* width, LONG* height, LONG* bitsPerPixel, LONG* reserved) override;
  STDMETHODIMP Reserved(LONG value) override;
  STDMETHODIMP Configure(LONG deinterlace, LONG reserved, const LONG* values, LONG count) override;

  // TransformFilter
  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT Receive(IMediaSample* sample) override;

private:
  // Whether the frames coming in are interlaced: the format says so, or the board upstream
  // has an interlaced signal.
  bool InputInterlaced() const;
  // Processes one frame into dst (rows of rowBytes, dstStride apart).
  void Process(const BYTE* src, BYTE* dst, int dstStride) const;
  void FillGrab(const BYTE* frame, int stride);

  dsk::CritSec grabLock_;
  BYTE* grabBuffer_ = nullptr;
  LONG grabFilled_ = 0;
  std::atomic<LONG> deinterlace_{0};
  LONG config_[kestrel_board::kVidProcConfigCount] = {};
  int board_ = -1;          // board upstream, -1 when none
  int width_ = 0, height_ = 0, rowBytes_ = 0;
  bool formatInterlaced_ = false;
};

}  // namespace kboard
