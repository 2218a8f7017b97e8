/*
 * Moves samples from the input pin through the filter's transform to the output pin. The pins hold
 * little logic: type checks, connection hooks and Receive go to the owning filter, while flushes
 * and end of stream also pass on downstream. The receive lock keeps samples, end of stream and the
 * drop of held data on flush from overlapping. Stop raises stopping_ under the filter lock, and
 * Receive reads it to turn samples away.
 */
#include "transform.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace dsk {

// Every property is written, even when the input lacks it, because a pooled output sample may
// still carry values from its last use.
void CopySampleProperties(IMediaSample* in, IMediaSample* out) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = in->GetTime(&start, &stop);
  if (hr == S_OK)
    out->SetTime(&start, &stop);
  else if (hr == VFW_S_NO_STOP_TIME)
    out->SetTime(&start, nullptr);
  else
    out->SetTime(nullptr, nullptr);
  LONGLONG mstart = 0, mstop = 0;
  if (in->GetMediaTime(&mstart, &mstop) == S_OK)
    out->SetMediaTime(&mstart, &mstop);
  else
    out->SetMediaTime(nullptr, nullptr);
  out->SetSyncPoint(in->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
  out->SetPreroll(in->IsPreroll() == S_OK);
}

// --- pins ---

TransformInputPin::TransformInputPin(TransformFilter* filter, const wchar_t* name)
    : InputPin(filter, name), owner_(filter) {}

HRESULT TransformInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return owner_->CheckInputType(mt); }

HRESULT TransformInputPin::GetMediaType(int, MediaType&) { return VFW_S_NO_MORE_ITEMS; }

HRESULT TransformInputPin::CompleteConnect(IPin*) { return owner_->OnConnect(PINDIR_INPUT); }

HRESULT TransformInputPin::BreakConnect() {
  owner_->OnDisconnect(PINDIR_INPUT);
  return InputPin::BreakConnect();
}

STDMETHODIMP TransformInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return owner_->Receive(sample);
}

STDMETHODIMP TransformInputPin::EndOfStream() {
  // The receive lock makes the end of stream wait for a sample in progress, so it cannot overtake
  // that sample downstream.
  AutoLock lock(owner_->ReceiveLock());
  if (CheckStreaming() != S_OK) return S_OK;
  InputPin::EndOfStream();
  owner_->OnEndOfStream();
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverEndOfStream() : S_OK;
}

STDMETHODIMP TransformInputPin::BeginFlush() {
  // The flush goes downstream before the receive lock is taken. A Receive blocked downstream holds
  // that lock and may return only once the flush arrives, so locking first could deadlock.
  InputPin::BeginFlush();
  HRESULT hr = owner_->Output()->IsConnected() ? owner_->Output()->DeliverBeginFlush() : S_OK;
  // Wait for a Receive in progress, then let the filter drop what it holds.
  AutoLock lock(owner_->ReceiveLock());
  owner_->OnBeginFlush();
  return hr;
}

STDMETHODIMP TransformInputPin::EndFlush() {
  InputPin::EndFlush();
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverEndFlush() : S_OK;
}

STDMETHODIMP TransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return owner_->Output()->IsConnected() ? owner_->Output()->DeliverNewSegment(start, stop, rate) : S_OK;
}

TransformOutputPin::TransformOutputPin(TransformFilter* filter, const wchar_t* name)
    : OutputPin(filter, name), owner_(filter) {}

STDMETHODIMP TransformOutputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return BasePin::QueryInterface(riid, ppv);
}

IPin* TransformOutputPin::SeekingUpstream() { return owner_->Input()->Peer(); }

HRESULT TransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  // Output types are judged against the input's type, so the input has to be connected first.
  if (!owner_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return owner_->CheckTransform(owner_->Input()->CurrentMediaType(), mt);
}

HRESULT TransformOutputPin::GetMediaType(int index, MediaType& mt) {
  if (!owner_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return owner_->GetOutputType(index, mt);
}

HRESULT TransformOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  return owner_->DecideBufferSize(alloc, request);
}

HRESULT TransformOutputPin::CompleteConnect(IPin* peer) {
  HRESULT hr = OutputPin::CompleteConnect(peer);
  if (SUCCEEDED(hr)) hr = owner_->OnConnect(PINDIR_OUTPUT);
  // Undoes the base class's part when the filter's hook refuses, so a failed connection leaves
  // nothing half made.
  if (FAILED(hr)) OutputPin::BreakConnect();
  return hr;
}

// --- filter ---

TransformFilter::TransformFilter(const CLSID& clsid, bool inPlace, const wchar_t* inName, const wchar_t* outName)
    : BaseFilter(clsid), inPlace_(inPlace) {
  input_ = static_cast<TransformInputPin*>(AddPin(new TransformInputPin(this, inName)));
  output_ = static_cast<TransformOutputPin*>(AddPin(new TransformOutputPin(this, outName)));
}

HRESULT TransformFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  if (inPlace_) return MediaTypesEqual(in, out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  // Walks the offers from index 0 until one fits. An override of GetOutputType must at some index
  // return something other than S_OK, or an unmatched type would loop forever.
  for (int i = 0;; ++i) {
    MediaType offered;
    if (GetOutputType(i, offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (MediaTypeMatchesPartial(offered, out) && offered.subtype == out.subtype) return S_OK;
  }
}

HRESULT TransformFilter::GetOutputType(int index, MediaType& mt) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  mt = input_->CurrentMediaType();
  return S_OK;
}

HRESULT TransformFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  const MediaType& mt = output_->CurrentMediaType();
  long size = static_cast<long>(mt.lSampleSize);
  VideoFormat vf;
  if (GetVideoFormat(mt, vf) && vf.width > 0) {
    long h = vf.height < 0 ? -vf.height : vf.height;
    // Takes the larger of the declared size and the computed frame size. For 720 x -480 at 16
    // bits, h is 480 and the result at least 720 * 480 * 2 = 691200 bytes. Bits round up to whole
    // bytes per pixel, so 12 bits count as 2 bytes.
    size = std::max(size, static_cast<long>(vf.width * h * ((vf.bitCount + 7) / 8)));
  }
  if (size <= 0) size = 65536;
  return RequestBuffers(alloc, request, inPlace_ ? 1 : 2, size);
}

HRESULT TransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_NOTIMPL; }
HRESULT TransformFilter::TransformInPlace(IMediaSample*) { return E_NOTIMPL; }

HRESULT TransformFilter::Receive(IMediaSample* sample) {
  AutoLock lock(receiveLock_);
  // Tested once the lock is held, so a sample that waited for it while Stop began is refused too.
  if (stopping_) return VFW_E_WRONG_STATE;
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  // An output buffer refused while the filter stops is the stop, not a fault.
  auto bufferFailure = [this](HRESULT why) { return stopping_ || State() == State_Stopped ? VFW_E_WRONG_STATE : why; };
  if (inPlace_ && input_->ReadOnly() && output_->IsConnected()) {
    // Samples of a read-only allocator must not change: work on a copy.
    ComPtr<IMediaSample> copy;
    hr = output_->GetDeliveryBuffer(&copy);
    // stopping_ is false again once Stop returns, which is why bufferFailure also looks at the
    // filter's state.
    if (FAILED(hr)) return bufferFailure(hr);
    BYTE *src = nullptr, *dst = nullptr;
    if (FAILED(sample->GetPointer(&src)) || FAILED(copy->GetPointer(&dst))) return E_UNEXPECTED;
    // The output buffer may be smaller than the data; the copy is then cut to what fits.
    long n = std::min(sample->GetActualDataLength(), copy->GetSize());
    std::memcpy(dst, src, n);
    copy->SetActualDataLength(n);
    CopySampleProperties(sample, copy.Get());
    hr = TransformInPlace(copy.Get());
    // A dropped sample answers S_OK, because S_FALSE from Receive would tell the upstream pin to
    // send no more.
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    return output_->Deliver(copy.Get());
  }
  // In-place work is done even with no output connected, so such a filter can act as an end point;
  // copy mode below skips Transform in that case.
  if (inPlace_) {
    hr = TransformInPlace(sample);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    return output_->IsConnected() ? output_->Deliver(sample) : S_OK;
  }
  if (!output_->IsConnected()) return S_OK;
  ComPtr<IMediaSample> out;
  hr = output_->GetDeliveryBuffer(&out);
  if (FAILED(hr)) return bufferFailure(hr);
  // Copied before Transform runs, so that Transform can replace times or flags on the output
  // sample.
  CopySampleProperties(sample, out.Get());
  hr = Transform(sample, out.Get());
  if (hr == S_FALSE) return S_OK;
  if (FAILED(hr)) return hr;
  return output_->Deliver(out.Get());
}

STDMETHODIMP TransformFilter::Stop() {
  AutoLock lock(lock_);
  // Atomic, since Receive reads it without holding the filter lock.
  stopping_ = true;
  HRESULT hr = BaseFilter::Stop();
  stopping_ = false;
  return hr;
}

// Taking and releasing the receive lock is the whole wait. Code that runs under the receive lock
// must therefore not wait for the thread that is stopping the filter.
HRESULT TransformFilter::OnStop() {
  // The pins are inactive now; wait for a Receive that was already under way.
  AutoLock lock(receiveLock_);
  return S_OK;
}

}  // namespace dsk
