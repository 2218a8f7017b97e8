// Pins of the filter kit. Pins are owned by their filter and share its reference count and
// its lock; a pin lives exactly as long as its filter.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <string>

#include "media_type.h"

namespace dsk {

class BaseFilter;

// IPin plus the pin-category property (AMPROPSETID_Pin) through IKsPropertySet.
class BasePin : public IPin, public IKsPropertySet {
public:
  BasePin(BaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction, const GUID* category = nullptr);
  virtual ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  // IUnknown: the reference count is the filter's.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** e) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* n) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IKsPropertySet: AMPROPERTY_PIN_CATEGORY when the pin has a category.
  STDMETHODIMP Set(REFGUID set, DWORD id, void* instance, DWORD instanceLen, void* data, DWORD dataLen) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, void* instance, DWORD instanceLen, void* data, DWORD dataLen,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // Overridables, called with the filter lock held.
  // S_OK when the pin can take mt; anything else refuses it.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
  // The i-th preferred type; VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int index, MediaType& mt);
  // Stores the agreed type (after CheckMediaType accepted it).
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& mt);
  // After the peer agreed; failing here undoes the connection.
  virtual HRESULT CompleteConnect(IPin* peer);
  // When the connection goes away.
  virtual HRESULT BreakConnect();
  // State changes of the filter (stop -> pause, pause -> stop, pause -> run).
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME start);

  bool IsConnected() const { return peer_ != nullptr; }
  IPin* Peer() const { return peer_.Get(); }
  const MediaType& CurrentMediaType() const { return mt_; }
  const std::wstring& Name() const { return name_; }
  PIN_DIRECTION Direction() const { return direction_; }
  BaseFilter* Filter() const { return filter_; }

protected:
  // Tries one type with the receiver: CheckMediaType, ReceiveConnection, CompleteConnect.
  HRESULT TryConnect(IPin* receivePin, const AM_MEDIA_TYPE& mt);
  HRESULT TryTypesFrom(IEnumMediaTypes* types, IPin* receivePin, const AM_MEDIA_TYPE* pattern);

  BaseFilter* filter_;
  std::wstring name_;
  PIN_DIRECTION direction_;
  const GUID* category_;
  Microsoft::WRL::ComPtr<IPin> peer_;
  MediaType mt_;
};

// Asks alloc for at least minBuffers buffers of minSize bytes (more if request wants more)
// and checks what it granted: S_OK when it has that much, else the failure or E_FAIL.
HRESULT RequestBuffers(IMemAllocator* alloc, const ALLOCATOR_PROPERTIES& request, long minBuffers, long minSize);

// An output pin that delivers through the peer's IMemInputPin and negotiates an allocator.
class OutputPin : public BasePin {
public:
  OutputPin(BaseFilter* filter, const wchar_t* name, const GUID* category = nullptr);

  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the buffer count, size and alignment on alloc (SetProperties) and checks what it
  // granted. request holds the downstream pin's wishes (zeroed when it has none).
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) = 0;
  // Peer's allocator first, then a CLSID_MemoryAllocator of our own.
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** result);

  // Streaming helpers, for the streaming thread (no filter lock needed).
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start = nullptr,
                            REFERENCE_TIME* stop = nullptr, DWORD flags = 0);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  IMemAllocator* Allocator() const { return allocator_.Get(); }

protected:
  Microsoft::WRL::ComPtr<IMemInputPin> memInput_;
  Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
};

// An input pin that receives through IMemInputPin.
class InputPin : public BasePin, public IMemInputPin {
public:
  InputPin(BaseFilter* filter, const wchar_t* name, const GUID* category = nullptr);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

  // IPin: flushing and end of stream are recorded here; override and chain to pass them on.
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP EndOfStream() override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** alloc) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  // Receive is the filter's business; call CheckStreaming first.
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // S_OK while samples may be taken; S_FALSE while flushing or after end of stream;
  // VFW_E_WRONG_STATE while the filter is stopped; VFW_E_NOT_CONNECTED.
  HRESULT CheckStreaming();
  bool IsFlushing() const { return flushing_; }
  bool ReadOnly() const { return readOnly_; }

protected:
  Microsoft::WRL::ComPtr<IMemAllocator> allocator_;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> endOfStream_{false};
  bool readOnly_ = false;
};

}  // namespace dsk
