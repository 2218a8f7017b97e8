/*
 * Passes video through, blending fields when asked, and copies single processed frames into a
 * buffer lent by the caller. OnConnect caches the frame geometry and the upstream board, and
 * Process, the grab code and the size checks all depend on those values. Frames come in through
 * Receive and go through Process and then FillGrab, whether or not the output is connected. A grab
 * is a handshake: ArmGrab lends the buffer, the next processed frame fills it, and PollGrab
 * reports that. grabLock_ guards the handshake, apart from the locks used for streaming and
 * settings.
 */
#include "vidproc.h"

#include <wrl/client.h>

#include <cstring>
#include <vector>

#include "board_formats.h"
#include "board_ids.h"
#include "board_state.h"
#include "test_pattern.h"

using Microsoft::WRL::ComPtr;

namespace kboard {
namespace {

// Walks upstream from an input pin to the first board filter; -1 when there is none.
int FindUpstreamBoard(IPin* input, int depth = 0) {
  // The depth limit ends the walk in a very long or circular graph.
  if (!input || depth > 8) return -1;
  ComPtr<IPin> peer;
  if (FAILED(input->ConnectedTo(&peer))) return -1;
  PIN_INFO info = {};
  if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return -1;
  // mingw-w64's ComPtr::Attach adds a reference: take one and give back QueryPinInfo's.
  ComPtr<IBaseFilter> filter = info.pFilter;
  info.pFilter->Release();
  ComPtr<IKestrelBoardFilter> board;
  // Only a board filter answers to this interface, so a successful query ends the search.
  if (SUCCEEDED(filter->QueryInterface(kBoardFilterIid, reinterpret_cast<void**>(board.GetAddressOf()))))
    return board->BoardIndex();
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return -1;
  ComPtr<IPin> pin;
  // Searches depth first through every input pin of the filter, and the first branch that leads to
  // a board wins.
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT) {
      int found = FindUpstreamBoard(pin.Get(), depth + 1);
      if (found >= 0) return found;
    }
  }
  return -1;
}

}  // namespace

VidProcFilter::VidProcFilter()
    : TransformFilter(kestrel_board::kVidProcClsid, false, kestrel_board::kVidProcInPin,
                      kestrel_board::kVidProcOutPin) {}

HRESULT VidProcFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_board::kVidProcControlIid) return dsk::GetInterface(static_cast<IVidProcControl*>(this), ppv);
  return TransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT VidProcFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || (mt.subtype != MEDIASUBTYPE_YUY2 && mt.subtype != MEDIASUBTYPE_UYVY))
    return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat vf;
  // Processing counts two bytes per pixel, so any other depth is refused here.
  if (!dsk::GetVideoFormat(mt, vf) || vf.width <= 0 || vf.height <= 0 || vf.bitCount != 16)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// The filter neither scales nor converts, so the output must repeat the input's subtype and
// dimensions.
HRESULT VidProcFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  dsk::VideoFormat a, b;
  if (out.majortype != in.majortype || out.subtype != in.subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!dsk::GetVideoFormat(in, a) || !dsk::GetVideoFormat(out, b)) return VFW_E_TYPE_NOT_ACCEPTED;
  return (a.width == b.width && a.height == b.height && b.bitCount == 16) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VidProcFilter::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    dsk::VideoFormat vf;
    dsk::GetVideoFormat(input_->CurrentMediaType(), vf);
    width_ = vf.width;
    height_ = vf.height < 0 ? -vf.height : vf.height;
    rowBytes_ = vf.width * 2;
    formatInterlaced_ = vf.interlaced;
    // The graph is searched only here, so board_ reflects the upstream chain as it stood when the
    // input connected.
    board_ = FindUpstreamBoard(input_);
  }
  return S_OK;
}

// Evaluated for each frame while deinterlacing is on, because the board's signal can change while
// the connected format stays the same. A missing board, or one with its signal off, counts as
// progressive.
bool VidProcFilter::InputInterlaced() const {
  if (formatInterlaced_) return true;
  BoardRecord* b = Board(board_);
  if (!b || !b->present || b->signalMode == kSignalOff) return false;
  const BoardFormat* f = FormatByCode(CurrentCode(*b));
  return f && f->interlaced;
}

void VidProcFilter::Process(const BYTE* src, BYTE* dst, int dstStride) const {
  // deinterlace_ is atomic because Configure sets it under lock_, which this path does not take; a
  // change applies from the next frame.
  if (deinterlace_ && InputInterlaced()) {
    BlendFields(src, rowBytes_, dst, dstStride, rowBytes_, height_);
  } else {
    for (int y = 0; y < height_; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<size_t>(y) * rowBytes_, rowBytes_);
  }
}

void VidProcFilter::FillGrab(const BYTE* frame, int stride) {
  dsk::AutoLock lock(grabLock_);
  // One armed buffer receives exactly one frame; later frames are ignored until ArmGrab is called
  // again.
  if (!grabBuffer_ || grabFilled_) return;
  for (int y = 0; y < height_; ++y)
    std::memcpy(grabBuffer_ + static_cast<size_t>(y) * rowBytes_, frame + static_cast<size_t>(y) * stride, rowBytes_);
  grabFilled_ = 1;
  // The caller owns the buffer again once the poll reports it filled.
  grabBuffer_ = nullptr;
  if (BoardRecord* b = Board(board_)) InterlockedIncrement(&b->grabs);
}

HRESULT VidProcFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
  // A 720 by 576 frame needs 1440 * 576 = 829440 bytes. Both buffers are checked because Process
  // copies by the cached geometry and does not look at sample sizes.
  const long frameBytes = static_cast<long>(rowBytes_) * height_;
  if (in->GetActualDataLength() < frameBytes || out->GetSize() < frameBytes) return E_UNEXPECTED;
  Process(src, dst, rowBytes_);
  out->SetActualDataLength(frameBytes);
  // The grab is taken from the output, so it shows the picture after any blending.
  FillGrab(dst, rowBytes_);
  return S_OK;
}

HRESULT VidProcFilter::Receive(IMediaSample* sample) {
  if (output_->IsConnected()) return TransformFilter::Receive(sample);
  // Nothing downstream: the grab still sees every frame.
  dsk::AutoLock lock(receiveLock_);
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  BYTE* src = nullptr;
  if (FAILED(sample->GetPointer(&src))) return E_UNEXPECTED;
  // A short sample is skipped with success, so the stream goes on.
  if (sample->GetActualDataLength() < static_cast<long>(rowBytes_) * height_) return S_OK;
  {
    dsk::AutoLock grab(grabLock_);
    // Avoids allocating and processing a frame nobody asked for. The lock is dropped again before
    // the slow work, so FillGrab repeats the test in case the grab was withdrawn meanwhile.
    if (!grabBuffer_ || grabFilled_) return S_OK;
  }
  std::vector<BYTE> frame(static_cast<size_t>(rowBytes_) * height_);
  Process(src, frame.data(), rowBytes_);
  FillGrab(frame.data(), rowBytes_);
  return S_OK;
}

STDMETHODIMP VidProcFilter::PollGrab(LONG* count) {
  if (!count) return E_POINTER;
  dsk::AutoLock lock(grabLock_);
  *count = grabFilled_;
  return S_OK;
}

// The buffer must hold rowBytes_ * height_ bytes, with rows packed without padding. Passing arm as
// 0 withdraws it: FillGrab copies under the same lock, so once this returns nothing more is
// written to the old buffer.
STDMETHODIMP VidProcFilter::ArmGrab(BYTE* buffer, LONG arm) {
  dsk::AutoLock lock(grabLock_);
  if (arm && !buffer) return E_POINTER;
  grabBuffer_ = arm ? buffer : nullptr;
  grabFilled_ = 0;
  return S_OK;
}

// Gives the caller the numbers to size a grab buffer: 720 by 480 at 16 bits needs 691200 bytes.
// The reserved pointer may be null, the others may not.
STDMETHODIMP VidProcFilter::GetGrabFormat(LONG* width, LONG* height, LONG* bitsPerPixel, LONG* reserved) {
  if (!width || !height || !bitsPerPixel) return E_POINTER;
  dsk::AutoLock lock(lock_);
  if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  *width = width_;
  *height = height_;
  *bitsPerPixel = 16;
  if (reserved) *reserved = 0;
  return S_OK;
}

STDMETHODIMP VidProcFilter::Reserved(LONG) { return E_NOTIMPL; }

STDMETHODIMP VidProcFilter::Configure(LONG deinterlace, LONG, const LONG* values, LONG count) {
  if (count < 0 || count > kestrel_board::kVidProcConfigCount) return E_INVALIDARG;
  if (count > 0 && !values) return E_POINTER;
  dsk::AutoLock lock(lock_);
  // Entries from count onward keep their earlier values. Both argument checks come first, so a
  // refused call changes nothing.
  for (LONG i = 0; i < count; ++i) config_[i] = values[i];
  deinterlace_ = deinterlace ? 1 : 0;
  return S_OK;
}

}  // namespace kboard
