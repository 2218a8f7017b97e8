/*
 * Carries coded samples from the input pin through a decoder to the output pin. Receive leads to
 * ReceiveSample, which calls the derived class's Decode; that hands its results to DeliverOutput,
 * which copies them into a downstream buffer and queues them, or delivers directly when the queue
 * is not running. The receive lock keeps decoding apart from flushes, new segments, the end of
 * stream and stopping, which all touch the decoder's state. Failures are kept in deliverResult_
 * and the queue's result, and go back upstream from ReceiveSample.
 */
#include "decoder_filter.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include "dshowkit/media_type.h"

using Microsoft::WRL::ComPtr;

namespace kcodecs {

// --- input pin ---

DecoderInputPin::DecoderInputPin(DecoderFilter* filter, const wchar_t* name)
    : InputPin(filter, name), owner_(filter) {}

HRESULT DecoderInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return owner_->CheckInputType(mt); }

// The decoder gets its format here, before the output pin offers types that depend on it.
HRESULT DecoderInputPin::CompleteConnect(IPin*) { return owner_->SetInputType(mt_); }

HRESULT DecoderInputPin::Active() {
  // An end of stream the upstream thread sent while the graph was stopping (after this pin
  // went inactive) must not refuse the next run's samples.
  endOfStream_ = false;
  flushing_ = false;
  return InputPin::Active();
}

STDMETHODIMP DecoderInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return owner_->ReceiveSample(sample);
}

STDMETHODIMP DecoderInputPin::EndOfStream() {
  dsk::AutoLock lock(owner_->ReceiveLock());
  if (CheckStreaming() != S_OK) return S_OK;
  InputPin::EndOfStream();
  if (!owner_->Output()->IsConnected()) return S_OK;
  // An old failure would make DeliverOutput drop whatever Drain still brings out.
  owner_->deliverResult_ = S_OK;
  owner_->Drain();
  if (!owner_->queue_.Running()) return owner_->Output()->DeliverEndOfStream();
  // Queued behind the samples, so that the end cannot overtake them.
  owner_->queue_.PushEndOfStream();
  return S_OK;
}

STDMETHODIMP DecoderInputPin::BeginFlush() {
  // The lock is not taken yet: a Receive under way holds it and may be waiting for a downstream
  // buffer, which the downstream flush sets free. Locking first could block for good.
  InputPin::BeginFlush();
  HRESULT hr = owner_->Output()->IsConnected() ? owner_->Output()->DeliverBeginFlush() : S_OK;
  // Downstream has let go of its samples: drop the queued ones, wait for a Receive under way,
  // then forget.
  owner_->queue_.Discard();
  dsk::AutoLock lock(owner_->ReceiveLock());
  owner_->ResetAll();
  return hr;
}

STDMETHODIMP DecoderInputPin::EndFlush() {
  // Nothing from before the flush may follow it.
  owner_->queue_.Discard();
  InputPin::EndFlush();
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverEndFlush() : S_OK;
}

STDMETHODIMP DecoderInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    dsk::AutoLock lock(owner_->ReceiveLock());
    owner_->ResetAll();
    owner_->segmentStart_ = start;
    if (owner_->queue_.Running()) {
      // Queued while the lock is held, so the segment follows the samples decoded before it and
      // comes ahead of those decoded after.
      owner_->queue_.PushNewSegment(start, stop, rate);
      return S_OK;
    }
  }
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverNewSegment(start, stop, rate) : S_OK;
}

// --- output pin ---

DecoderOutputPin::DecoderOutputPin(DecoderFilter* filter, const wchar_t* name)
    : OutputPin(filter, name), owner_(filter) {}

STDMETHODIMP DecoderOutputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) {
    *ppv = static_cast<IMediaSeeking*>(this);
    AddRef();
    return S_OK;
  }
  return OutputPin::QueryInterface(riid, ppv);
}

IPin* DecoderOutputPin::SeekingPeer() { return owner_->Input()->Peer(); }

HRESULT DecoderOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  // The output format follows from the input's, so nothing can be judged before the input is
  // connected.
  if (!owner_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return owner_->CheckOutputType(mt);
}

HRESULT DecoderOutputPin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (!owner_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return owner_->GetOutputType(index, mt);
}

HRESULT DecoderOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  return dsk::RequestBuffers(alloc, request, owner_->OutputBufferCount(), owner_->OutputBufferSize());
}

HRESULT DecoderOutputPin::Active() {
  HRESULT hr = OutputPin::Active();
  // Started only once the base pin is active, and only with a peer to deliver to.
  if (SUCCEEDED(hr) && IsConnected()) owner_->queue_.Start(this);
  return hr;
}

HRESULT DecoderOutputPin::Inactive() {
  // Downstream is stopped already, so a delivery under way has returned or soon will.
  owner_->queue_.Stop();
  return OutputPin::Inactive();
}

// --- filter ---

DecoderFilter::DecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName)
    : BaseFilter(clsid) {
  input_ = static_cast<DecoderInputPin*>(AddPin(new DecoderInputPin(this, inName)));
  output_ = static_cast<DecoderOutputPin*>(AddPin(new DecoderOutputPin(this, outName)));
}

// Tries the offered types in turn until one matches. GetOutputType must at some index return
// something other than S_OK, or a type that never matches would loop forever.
HRESULT DecoderFilter::CheckOutputType(const AM_MEDIA_TYPE& mt) {
  for (int i = 0;; ++i) {
    dsk::MediaType offered;
    if (GetOutputType(i, offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (offered.majortype != mt.majortype || offered.subtype != mt.subtype || offered.formattype != mt.formattype)
      continue;
    dsk::VideoFormat a, b;
    if (dsk::GetVideoFormat(offered, a)) {
      // The sign of the height is left out, so 720 by -576 matches an offered 720 by 576. The
      // frame time is not compared.
      if (dsk::GetVideoFormat(mt, b) && b.width == a.width && std::abs(b.height) == std::abs(a.height) &&
          b.bitCount == a.bitCount)
        return S_OK;
      continue;
    }
    if (mt.cbFormat >= sizeof(WAVEFORMATEX) && offered.cbFormat >= sizeof(WAVEFORMATEX) && mt.pbFormat) {
      const auto* x = reinterpret_cast<const WAVEFORMATEX*>(offered.pbFormat);
      const auto* y = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
      if (x->wFormatTag == y->wFormatTag && x->nChannels == y->nChannels && x->nSamplesPerSec == y->nSamplesPerSec &&
          x->wBitsPerSample == y->wBitsPerSample)
        return S_OK;
    }
  }
}

// An S_FALSE from the queue also ends delivery, although it is no failure.
bool DecoderFilter::Delivering() const {
  return deliverResult_ == S_OK && queue_.Result() == S_OK && !input_->IsFlushing() && state_ != State_Stopped;
}

void DecoderFilter::DeliverOutput(const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
  if (!Delivering() || !output_->IsConnected()) return;
  ComPtr<IMediaSample> out;
  // This can wait until downstream returns a buffer, with the receive lock held all the while when
  // the call comes from Decode.
  HRESULT hr = output_->GetDeliveryBuffer(&out);
  if (FAILED(hr)) {
    deliverResult_ = hr;
    return;
  }
  BYTE* dst = nullptr;
  // Data too large for the buffer is refused whole, not cut short.
  if (FAILED(out->GetPointer(&dst)) || static_cast<size_t>(out->GetSize()) < bytes) {
    deliverResult_ = E_FAIL;
    return;
  }
  std::memcpy(dst, data, bytes);
  out->SetActualDataLength(static_cast<long>(bytes));
  out->SetTime(&start, &stop);
  out->SetSyncPoint(TRUE);
  out->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  out->SetPreroll(FALSE);
  // Cleared only after a sample has taken the mark, so an attempt that failed above leaves it for
  // the next one.
  discontinuity_ = false;
  if (queue_.Running()) {
    // The outcome is not known yet; a later failure shows up in the queue's Result.
    queue_.PushSample(out.Get());
    return;
  }
  hr = output_->Deliver(out.Get());
  // S_FALSE: downstream wants no more for now (flushing or at its end); not a failure.
  if (FAILED(hr)) deliverResult_ = hr;
}

HRESULT DecoderFilter::ReceiveSample(IMediaSample* sample) {
  dsk::AutoLock lock(receiveLock_);
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  if (!output_->IsConnected()) return S_OK;
  // A gap in the stream: what the decoder holds no longer fits what follows.
  if (sample->IsDiscontinuity() == S_OK && decodedSinceReset_) ResetAll();
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_UNEXPECTED;
  const long length = sample->GetActualDataLength();
  InputTimes t;
  REFERENCE_TIME start = 0, stop = 0;
  hr = sample->GetTime(&start, &stop);
  if (SUCCEEDED(hr)) {
    t.hasStart = true;
    t.start = start;
    // GetTime also succeeds when a sample has a start but no stop, with a code other than S_OK;
    // stop is then set to start.
    t.hasStop = hr == S_OK;
    t.stop = t.hasStop ? stop : start;
  }
  t.syncPoint = sample->IsSyncPoint() == S_OK;
  // A direct delivery failure counts for one input sample only, so the next one tries again.
  deliverResult_ = S_OK;
  if (length > 0) {
    decodedSinceReset_ = true;
    Decode(data, static_cast<size_t>(length), t);
  }
  // A failure of this sample comes first; otherwise the queue's state is passed on, so upstream
  // learns of trouble with earlier samples.
  return FAILED(deliverResult_) ? deliverResult_ : queue_.Result();
}

// Called with the receive lock held, since Decode uses the same state. Samples already in the
// queue are not touched; a flush discards those itself.
void DecoderFilter::ResetAll() {
  Reset();
  discontinuity_ = true;
  decodedSinceReset_ = false;
  deliverResult_ = S_OK;
}

HRESULT DecoderFilter::OnStop() {
  // The pins are inactive; wait for a Receive that was under way, then start afresh next run.
  dsk::AutoLock lock(receiveLock_);
  ResetAll();
  return S_OK;
}

}  // namespace kcodecs
