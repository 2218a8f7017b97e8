/*
 * Connects pins, agrees on the buffers between them and passes samples and stream events
 * downstream. Connect on an output pin offers types one at a time through TryConnect, which stores
 * the peer and the type, calls the other pin's ReceiveConnection and finishes in CompleteConnect;
 * on an OutputPin that step settles the allocator. Connecting and disconnecting need a stopped
 * filter and run under its lock. Active and Inactive then commit and decommit the output allocator
 * as the filter starts and stops. InputPin keeps the flags from which CheckStreaming tells whether
 * a sample may be taken.
 */
#include "pin.h"

#include <cstring>

#include "enumerators.h"
#include "filter.h"

using Microsoft::WRL::ComPtr;

namespace dsk {

BasePin::BasePin(BaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction, const GUID* category)
    : filter_(filter), name_(name), direction_(direction), category_(category) {}

BasePin::~BasePin() = default;

STDMETHODIMP BasePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  // The property set serves only to report the category, so a pin without one does not offer it.
  if (riid == IID_IKsPropertySet && category_) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return E_NOINTERFACE;
}

// A pin has no count of its own: a reference to it keeps the whole filter alive, and the filter
// deletes the pin.
STDMETHODIMP_(ULONG) BasePin::AddRef() { return filter_->AddRef(); }
STDMETHODIMP_(ULONG) BasePin::Release() { return filter_->Release(); }

HRESULT BasePin::TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  // Any answer of CheckMediaType but S_OK is a refusal, S_FALSE included. Connect holds the filter
  // lock around this call.
  if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The peer is set before SetMediaType and ReceiveConnection so that overrides and calls back
  // from the other pin already find it.
  peer_ = receivePin;
  HRESULT hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, &mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) return S_OK;
    // The receiver has already completed its side by now and would stay connected to a pin that
    // gave up.
    receivePin->Disconnect();
  }
  // Reached after a failure at any step from SetMediaType on, so BreakConnect overrides must cope
  // with a connection only half made.
  BreakConnect();
  peer_.Reset();
  mt_.Clear();
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT BasePin::TryTypesFrom(IEnumMediaTypes* types, IPin* receivePin, const AM_MEDIA_TYPE* pattern) {
  if (!types) return VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* mt = nullptr;
  // One type is asked for at a time, so fetched may be null; each is freed after its try, whether
  // it led to a connection or not.
  while (types->Next(1, &mt, nullptr) == S_OK) {
    bool ok = !pattern || MediaTypeMatchesPartial(*pattern, *mt);
    HRESULT hr = ok ? TryConnect(receivePin, *mt) : E_FAIL;
    DeleteTaskMediaType(mt);
    if (SUCCEEDED(hr)) return S_OK;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

STDMETHODIMP BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (!receivePin) return E_POINTER;
  if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  AutoLock lock(filter_->FilterLock());
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (FAILED(receivePin->QueryDirection(&dir)) || dir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;

  // A complete type gets a single try with no fallback. A partial one is used as a pattern, first
  // on this pin's own types and then on the receiver's; null lets every type through.
  if (mt && IsFullySpecified(*mt)) return TryConnect(receivePin, *mt);
  ComPtr<IEnumMediaTypes> ours;
  if (SUCCEEDED(EnumMediaTypes(&ours)) && SUCCEEDED(TryTypesFrom(ours.Get(), receivePin, mt))) return S_OK;
  ComPtr<IEnumMediaTypes> theirs;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && SUCCEEDED(TryTypesFrom(theirs.Get(), receivePin, mt)))
    return S_OK;
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

STDMETHODIMP BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
  AutoLock lock(filter_->FilterLock());
  if (peer_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (CheckMediaType(*mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  peer_ = connector;
  HRESULT hr = SetMediaType(*mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    peer_.Reset();
    mt_.Clear();
  }
  return hr;
}

STDMETHODIMP BasePin::Disconnect() {
  AutoLock lock(filter_->FilterLock());
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!peer_) return S_FALSE;
  // Only this end is released; the other pin needs its own Disconnect. BreakConnect runs while
  // peer_ and mt_ are still set.
  BreakConnect();
  peer_.Reset();
  mt_.Clear();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  *pin = peer_.Get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  if (!peer_) {
    // Zeroed so that a caller who frees the type after the error does no harm.
    std::memset(mt, 0, sizeof(*mt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaTypeTo(*mt, mt_);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = direction_;
  lstrcpynW(info->achName, name_.c_str(), MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = direction_;
  return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  return CheckMediaType(*mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  return CreateMediaTypeEnum(this, e);
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP BasePin::EndOfStream() { return S_OK; }
STDMETHODIMP BasePin::BeginFlush() { return S_OK; }
STDMETHODIMP BasePin::EndFlush() { return S_OK; }
STDMETHODIMP BasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

STDMETHODIMP BasePin::Set(REFGUID set, DWORD, void*, DWORD, void*, DWORD) {
  return set == AMPROPSETID_Pin ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
}

STDMETHODIMP BasePin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLen, DWORD* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY || !category_) return E_PROP_ID_UNSUPPORTED;
  if (!data) return E_POINTER;
  // The buffer must hold a whole GUID, 16 bytes; a smaller one gets nothing written.
  if (dataLen < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, category_, sizeof(GUID));
  if (returned) *returned = sizeof(GUID);
  return S_OK;
}

STDMETHODIMP BasePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY || !category_) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// Offers no types of its own. The enumerator then ends at once and Connect moves on to the
// receiver's types.
HRESULT BasePin::GetMediaType(int, MediaType&) { return VFW_S_NO_MORE_ITEMS; }
HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE& mt) {
  mt_ = mt;
  // The assignment cannot report a failed copy but leaves mt_ zeroed, so a differing major type
  // means memory ran out.
  return mt_.majortype == mt.majortype ? S_OK : E_OUTOFMEMORY;
}
HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT BasePin::BreakConnect() { return S_OK; }
HRESULT BasePin::Active() { return S_OK; }
HRESULT BasePin::Inactive() { return S_OK; }
HRESULT BasePin::Run(REFERENCE_TIME) { return S_OK; }

// Raises the request to the given minimums and accepts what the allocator grants only if it still
// meets them. A request of 1 buffer with minBuffers 4 asks for 4; a grant of 6 passes, one of 3
// gives E_FAIL.
HRESULT RequestBuffers(IMemAllocator* alloc, const ALLOCATOR_PROPERTIES& request, long minBuffers, long minSize) {
  ALLOCATOR_PROPERTIES want = request;
  if (want.cBuffers < minBuffers) want.cBuffers = minBuffers;
  if (want.cbBuffer < minSize) want.cbBuffer = minSize;
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got = {};
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return (got.cBuffers >= minBuffers && got.cbBuffer >= minSize) ? S_OK : E_FAIL;
}

// --- OutputPin ---

OutputPin::OutputPin(BaseFilter* filter, const wchar_t* name, const GUID* category)
    : BasePin(filter, name, PINDIR_OUTPUT, category) {}

HRESULT OutputPin::CompleteConnect(IPin* peer) {
  HRESULT hr = peer->QueryInterface(IID_PPV_ARGS(&memInput_));
  if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
  hr = DecideAllocator(memInput_.Get(), &allocator_);
  if (FAILED(hr)) {
    memInput_.Reset();
    allocator_.Reset();
  }
  return hr;
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** result) {
  ALLOCATOR_PROPERTIES request = {};
  // The result is ignored since a pin may not implement this, as InputPin does not; request then
  // keeps its zeros.
  input->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;

  ComPtr<IMemAllocator> alloc;
  // The receiver's allocator is tried first. If it cannot be sized or is refused in
  // NotifyAllocator, a standard memory allocator takes its place, and a failure of that one ends
  // the attempt.
  if (SUCCEEDED(input->GetAllocator(&alloc))) {
    if (SUCCEEDED(DecideBufferSize(alloc.Get(), request)) && SUCCEEDED(input->NotifyAllocator(alloc.Get(), FALSE))) {
      *result = alloc.Detach();
      return S_OK;
    }
    alloc.Reset();
  }
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&alloc));
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(alloc.Get(), request);
  if (FAILED(hr)) return hr;
  hr = input->NotifyAllocator(alloc.Get(), FALSE);
  if (FAILED(hr)) return hr;
  *result = alloc.Detach();
  return S_OK;
}

HRESULT OutputPin::BreakConnect() {
  if (allocator_) allocator_->Decommit();
  allocator_.Reset();
  memInput_.Reset();
  return S_OK;
}

HRESULT OutputPin::Active() { return allocator_ ? allocator_->Commit() : S_OK; }
// Once decommitted, GetBuffer fails and a streaming thread waiting in it comes back, which lets
// the filter stop.
HRESULT OutputPin::Inactive() { return allocator_ ? allocator_->Decommit() : S_OK; }

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                     DWORD flags) {
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPin::Deliver(IMediaSample* sample) {
  if (!memInput_) return VFW_E_NOT_CONNECTED;
  return memInput_->Receive(sample);
}

HRESULT OutputPin::DeliverEndOfStream() { return peer_ ? peer_->EndOfStream() : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::DeliverBeginFlush() { return peer_ ? peer_->BeginFlush() : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::DeliverEndFlush() { return peer_ ? peer_->EndFlush() : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return peer_ ? peer_->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// --- InputPin ---

InputPin::InputPin(BaseFilter* filter, const wchar_t* name, const GUID* category)
    : BasePin(filter, name, PINDIR_INPUT, category) {}

STDMETHODIMP InputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return BasePin::QueryInterface(riid, ppv);
}

STDMETHODIMP InputPin::BeginFlush() {
  // Takes no filter lock, so a flush can begin while another thread holds it.
  flushing_ = true;
  return S_OK;
}

STDMETHODIMP InputPin::EndFlush() {
  flushing_ = false;
  // Data after a flush starts a new stretch, so an earlier end of stream no longer blocks it.
  endOfStream_ = false;
  return S_OK;
}

STDMETHODIMP InputPin::EndOfStream() {
  endOfStream_ = true;
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** alloc) {
  if (!alloc) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  // Created on first request and then handed out again until NotifyAllocator replaces it or
  // BreakConnect drops it.
  if (!allocator_) {
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&allocator_));
    if (FAILED(hr)) return hr;
  }
  *alloc = allocator_.Get();
  (*alloc)->AddRef();
  return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) {
  if (!alloc) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  allocator_ = alloc;
  readOnly_ = readOnly != FALSE;
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // Only samples answered with S_OK are counted: if the second of 3 returns S_FALSE, processed
    // is 1 and S_FALSE goes back to the caller.
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT InputPin::BreakConnect() {
  allocator_.Reset();
  return S_OK;
}

// An end of stream that arrived while the filter was stopping belongs to the old run.
HRESULT InputPin::Active() {
  flushing_ = false;
  endOfStream_ = false;
  return S_OK;
}

HRESULT InputPin::Inactive() {
  flushing_ = false;
  endOfStream_ = false;
  return S_OK;
}

HRESULT InputPin::CheckStreaming() {
  if (!peer_) return VFW_E_NOT_CONNECTED;
  // S_FALSE tells the sender to stop sending without an error. It is tested before the state, so a
  // flushing pin answers this even in a stopped filter.
  if (flushing_ || endOfStream_) return S_FALSE;
  if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  return S_OK;
}

}  // namespace dsk
