/*
 * Splits one input stream into a capture branch and a preview branch. The input pin's Receive
 * first offers the sample to the preview, which copies it into a one-sample slot for its own
 * thread, and then passes it to the capture pin on the calling thread. Both outputs take exactly
 * the input's media type, so the input must be connected first. End of stream, flushes and
 * segments go from the input pin to whichever outputs are connected, and the capture branch alone
 * decides the result of Receive.
 */
#include "smart_tee.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

namespace kplat {

// --- Input ---

TeeInputPin::TeeInputPin(SmartTee* filter) : InputPin(filter, L"Input"), owner_(filter) {}

HRESULT TeeInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  // Whatever the upstream offers, as long as connected outputs can keep it.
  for (dsk::OutputPin* out : {static_cast<dsk::OutputPin*>(owner_->CapturePin()),
                              static_cast<dsk::OutputPin*>(owner_->PreviewPin())}) {
    // Matters when the input is connected again while outputs are already connected: their peers
    // must accept the new type, because the tee converts nothing.
    if (out->IsConnected() && out->Peer()->QueryAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return mt.majortype != GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeeInputPin::BreakConnect() { return InputPin::BreakConnect(); }

STDMETHODIMP TeeInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // Anything but S_OK goes straight back to the upstream, including the S_FALSE of a pin that is
  // flushing.
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // The preview copy first: it only takes a free buffer, so it cannot hold us up, and the
  // capture side may keep the sample as long as it likes afterwards.
  if (owner_->PreviewPin()->IsConnected()) owner_->PreviewPin()->Offer(sample);
  // The capture result goes back to the upstream, so an error or a stop downstream of capture ends
  // the stream; a dropped preview frame never shows here.
  if (owner_->CapturePin()->IsConnected()) return owner_->CapturePin()->Pass(sample);
  return S_OK;
}

STDMETHODIMP TeeInputPin::EndOfStream() {
  HRESULT hr = InputPin::EndOfStream();
  // Capture gets the end on this thread, right behind its last sample. For the preview it is
  // queued, since a frame may still be waiting in the slot.
  if (owner_->CapturePin()->IsConnected()) owner_->CapturePin()->DeliverEndOfStream();
  if (owner_->PreviewPin()->IsConnected()) owner_->PreviewPin()->QueueEndOfStream();
  return hr;
}

STDMETHODIMP TeeInputPin::BeginFlush() {
  // The input starts flushing first, so that new samples are refused before the outputs throw away
  // what they hold.
  HRESULT hr = InputPin::BeginFlush();
  if (owner_->PreviewPin()->IsConnected()) owner_->PreviewPin()->Flush(true);
  if (owner_->CapturePin()->IsConnected()) owner_->CapturePin()->DeliverBeginFlush();
  return hr;
}

STDMETHODIMP TeeInputPin::EndFlush() {
  // The reverse of BeginFlush: the outputs leave the flush first and the input accepts samples
  // last, so no new sample meets an output that is still flushing.
  if (owner_->CapturePin()->IsConnected()) owner_->CapturePin()->DeliverEndFlush();
  if (owner_->PreviewPin()->IsConnected()) owner_->PreviewPin()->Flush(false);
  return InputPin::EndFlush();
}

STDMETHODIMP TeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (owner_->CapturePin()->IsConnected()) owner_->CapturePin()->DeliverNewSegment(start, stop, rate);
  if (owner_->PreviewPin()->IsConnected()) owner_->PreviewPin()->DeliverNewSegment(start, stop, rate);
  return S_OK;
}

// --- Capture ---

TeeCapturePin::TeeCapturePin(SmartTee* filter)
    : OutputPin(filter, L"Capture", &PIN_CATEGORY_CAPTURE), owner_(filter) {}

// Only the input's current type will do, since samples are passed on or copied byte for byte.
HRESULT TeeCapturePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  TeeInputPin* in = owner_->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  return dsk::MediaTypesEqual(mt, in->CurrentMediaType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeeCapturePin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0 || !owner_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  mt = owner_->Input()->CurrentMediaType();
  return S_OK;
}

HRESULT TeeCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  // Only used when the downstream refuses the upstream's allocator and we copy.
  ALLOCATOR_PROPERTIES want = request;
  // The buffer must hold the largest sample the upstream can send: the greatest of the
  // downstream's request, the upstream allocator's buffer size and the type's lSampleSize. If all
  // three are zero the size is unknown and the connection fails.
  IMemAllocator* up = owner_->Input()->UpstreamAllocator();
  ALLOCATOR_PROPERTIES upProps{};
  if (up && SUCCEEDED(up->GetProperties(&upProps))) want.cbBuffer = std::max(want.cbBuffer, upProps.cbBuffer);
  want.cbBuffer = std::max<long>(want.cbBuffer, static_cast<long>(owner_->Input()->CurrentMediaType().lSampleSize));
  if (want.cbBuffer <= 0) return E_FAIL;
  return dsk::RequestBuffers(alloc, want, std::max(2L, request.cBuffers), want.cbBuffer);
}

// Offers the downstream the upstream's own allocator first. If it agrees, samples can go through
// uncopied; otherwise the base class negotiates a separate allocator and Pass copies.
HRESULT TeeCapturePin::DecideAllocator(IMemInputPin* input, IMemAllocator** result) {
  IMemAllocator* up = owner_->Input()->UpstreamAllocator();
  if (up && SUCCEEDED(input->NotifyAllocator(up, FALSE))) {
    passThrough_ = true;
    // The caller receives a reference of its own through result.
    up->AddRef();
    *result = up;
    return S_OK;
  }
  passThrough_ = false;
  return OutputPin::DecideAllocator(input, result);
}

// The upstream commits and decommits its own allocator.
HRESULT TeeCapturePin::Active() { return passThrough_ ? S_OK : OutputPin::Active(); }
// Must mirror Active: an allocator this pin did not commit is not decommitted here either, or the
// upstream would lose its buffers.
HRESULT TeeCapturePin::Inactive() { return passThrough_ ? S_OK : OutputPin::Inactive(); }

HRESULT TeeCapturePin::BreakConnect() {
  // The next downstream may refuse the shared allocator, so the choice is made afresh on each
  // connection.
  passThrough_ = false;
  return OutputPin::BreakConnect();
}

// Forwards the sample itself when the allocator is shared. Otherwise it copies data, times, flags
// and any type change into a buffer of this pin, and the wait for a free buffer holds the upstream
// back.
HRESULT TeeCapturePin::Pass(IMediaSample* sample) {
  if (passThrough_) return Deliver(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = GetDeliveryBuffer(&out);
  if (FAILED(hr)) return hr;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  const long len = sample->GetActualDataLength();
  if (SUCCEEDED(sample->GetPointer(&src)) && SUCCEEDED(out->GetPointer(&dst)) && len <= out->GetSize()) {
    std::memcpy(dst, src, static_cast<size_t>(len));
    out->SetActualDataLength(len);
    REFERENCE_TIME s = 0, e = 0;
    if (SUCCEEDED(sample->GetTime(&s, &e))) out->SetTime(&s, &e);
    LONGLONG ms = 0, me = 0;
    if (SUCCEEDED(sample->GetMediaTime(&ms, &me))) out->SetMediaTime(&ms, &me);
    out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    out->SetPreroll(sample->IsPreroll() == S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    // A format change travels with the sample that starts it, so the copy must carry it too; the
    // type returned here is ours to free.
    if (sample->GetMediaType(&mt) == S_OK && mt) {
      out->SetMediaType(mt);
      dsk::DeleteTaskMediaType(mt);
    }
    hr = Deliver(out);
  } else {
    hr = E_FAIL;
  }
  // Drops the reference from GetDeliveryBuffer on both paths; a buffer that is not released never
  // returns to the allocator.
  out->Release();
  return hr;
}

// --- Preview ---

TeePreviewPin::TeePreviewPin(SmartTee* filter)
    : OutputPin(filter, L"Preview", &PIN_CATEGORY_PREVIEW), owner_(filter) {
  // Auto-reset: several signals before the thread wakes merge into one, so Loop empties everything
  // pending on each wake.
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TeePreviewPin::~TeePreviewPin() {
  // The thread uses this object, so it must have ended before the members go away.
  Inactive();
  if (wake_) CloseHandle(wake_);
}

HRESULT TeePreviewPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  TeeInputPin* in = owner_->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  return dsk::MediaTypesEqual(mt, in->CurrentMediaType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeePreviewPin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0 || !owner_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  mt = owner_->Input()->CurrentMediaType();
  return S_OK;
}

HRESULT TeePreviewPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  ALLOCATOR_PROPERTIES want = request;
  IMemAllocator* up = owner_->Input()->UpstreamAllocator();
  ALLOCATOR_PROPERTIES upProps{};
  if (up && SUCCEEDED(up->GetProperties(&upProps))) want.cbBuffer = std::max(want.cbBuffer, upProps.cbBuffer);
  want.cbBuffer = std::max<long>(want.cbBuffer, static_cast<long>(owner_->Input()->CurrentMediaType().lSampleSize));
  // Where the capture pin gives up on an unknown size, the preview falls back to 4 MiB; Offer
  // drops any frame that is larger.
  if (want.cbBuffer <= 0) want.cbBuffer = 4 * 1024 * 1024;
  // One buffer with the downstream, one filled and waiting.
  return dsk::RequestBuffers(alloc, want, std::max(2L, request.cBuffers), want.cbBuffer);
}

HRESULT TeePreviewPin::Active() {
  HRESULT hr = OutputPin::Active();
  if (FAILED(hr)) return hr;
  // Cleared before the thread starts, or Loop would see the flag from the last stop and return at
  // once.
  quit_ = false;
  if (!thread_) thread_ = CreateThread(nullptr, 0, &TeePreviewPin::ThreadMain, this, 0, nullptr);
  return thread_ ? S_OK : E_OUTOFMEMORY;
}

// The order matters: quit_ is set before the wake, so the thread sees it; the allocator is
// decommitted before the join; the slot is emptied after the join, when the thread can no longer
// take from it.
HRESULT TeePreviewPin::Inactive() {
  quit_ = true;
  if (wake_) SetEvent(wake_);
  // Decommitting first releases a thread that waits inside the downstream for a buffer.
  HRESULT hr = OutputPin::Inactive();
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  dsk::AutoLock lock(slotLock_);
  if (slot_) {
    slot_->Release();
    slot_ = nullptr;
  }
  eosPending_ = false;
  return hr;
}

// Copies the sample into the slot if both the slot and a buffer are free, and otherwise counts a
// drop. The slot is checked before copying to save the work, and the lock is not held during the
// copy.
void TeePreviewPin::Offer(IMediaSample* sample) {
  if (flushing_ || quit_) return;
  {
    dsk::AutoLock lock(slotLock_);
    if (slot_) {  // the thread has not taken the last one yet
      ++dropped_;
      return;
    }
  }
  IMediaSample* copy = nullptr;
  // AM_GBF_NOWAIT makes the call fail instead of waiting when no buffer is free.
  if (FAILED(GetDeliveryBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT)) || !copy) {
    ++dropped_;  // every buffer is downstream
    return;
  }
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  const long len = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&src)) || FAILED(copy->GetPointer(&dst)) || len < 0 || len > copy->GetSize()) {
    copy->Release();
    ++dropped_;
    return;
  }
  std::memcpy(dst, src, static_cast<size_t>(len));
  copy->SetActualDataLength(len);
  // A preview is shown as it comes: no times.
  copy->SetTime(nullptr, nullptr);
  copy->SetMediaTime(nullptr, nullptr);
  copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  copy->SetPreroll(FALSE);
  AM_MEDIA_TYPE* mt = nullptr;
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    copy->SetMediaType(mt);
    dsk::DeleteTaskMediaType(mt);
  }
  {
    dsk::AutoLock lock(slotLock_);
    // The lock was released during the copy, so the slot is checked again; overwriting a filled
    // slot would leak its sample.
    if (slot_) {
      copy->Release();
      ++dropped_;
      return;
    }
    // The reference moves into the slot; from here the thread, Flush or Inactive releases it.
    slot_ = copy;
  }
  SetEvent(wake_);
}

void TeePreviewPin::QueueEndOfStream() {
  {
    dsk::AutoLock lock(slotLock_);
    eosPending_ = true;
  }
  SetEvent(wake_);
}

void TeePreviewPin::Flush(bool begin) {
  if (begin) {
    // Set first, so that Offer stops filling the slot and Loop stops delivering before the slot is
    // emptied. The flush then goes downstream from this thread, where it can release a Deliver
    // that is blocked there.
    flushing_ = true;
    {
      dsk::AutoLock lock(slotLock_);
      if (slot_) {
        slot_->Release();
        slot_ = nullptr;
      }
      eosPending_ = false;
    }
    DeliverBeginFlush();
  } else {
    // The downstream leaves the flush before flushing_ is cleared, so frames are not let through
    // to it too early.
    DeliverEndFlush();
    flushing_ = false;
  }
}

DWORD WINAPI TeePreviewPin::ThreadMain(void* self) {
  static_cast<TeePreviewPin*>(self)->Loop();
  return 0;
}

// Sleeps until woken, then takes the slot repeatedly until it is empty. With a frame and an end of
// stream both pending, the first pass delivers the frame and the second finds the slot empty and
// sends the end.
void TeePreviewPin::Loop() {
  while (!quit_) {
    WaitForSingleObject(wake_, INFINITE);
    for (;;) {
      IMediaSample* sample = nullptr;
      bool eos = false;
      {
        dsk::AutoLock lock(slotLock_);
        sample = slot_;
        slot_ = nullptr;
        if (!sample && eosPending_) {
          eos = true;
          eosPending_ = false;
        }
      }
      if (sample) {
        // Delivered outside slotLock_: a slow downstream then blocks this thread alone, while
        // Offer can still take the lock and fill the slot or drop.
        if (!quit_ && !flushing_) Deliver(sample);
        sample->Release();
        continue;
      }
      if (eos && !quit_) DeliverEndOfStream();
      break;
    }
  }
}

// --- Filter ---

SmartTee::SmartTee() : BaseFilter(CLSID_SmartTee) {
  // The pins reach one another through these pointers by way of owner_, so they stay typed as the
  // tee's own pin classes.
  input_ = static_cast<TeeInputPin*>(AddPin(new TeeInputPin(this)));
  capture_ = static_cast<TeeCapturePin*>(AddPin(new TeeCapturePin(this)));
  preview_ = static_cast<TeePreviewPin*>(AddPin(new TeePreviewPin(this)));
}

HRESULT SmartTee::Create(REFIID riid, void** ppv) { return dsk::CreateInstance<SmartTee>(riid, ppv); }

}  // namespace kplat
