/*
 * Presents a board's crossbar as a filter whose pins come from two constant tables and whose only
 * changing state is routes_, the input chosen for each output. Route asks CanRoute for a verdict
 * and then stores the choice under lock_; get_IsRoutedTo reads it back under the same lock. The
 * tables never change, so the pin count and pin info queries take no lock. The pins only describe
 * connectors and accept or refuse connections.
 */
#include "crossbar.h"

#include "board.h"

namespace kboard {
namespace {

constexpr long kInputs = 4, kOutputs = 2;
struct XbarPin {
  const wchar_t* name;
  long physicalType;
  // Index of the partner pin in the same table: video input 0 pairs with audio input 2, output 0
  // with output 1.
  long related;
};
// The order is part of the contract: CanRoute treats indexes below 2 as video, and each related
// value is a position in this table.
constexpr XbarPin kInputPins[kInputs] = {
    {L"0: Video SerialDigital In", PhysConn_Video_SerialDigital, 2},
    {L"1: Video YRYBY In", PhysConn_Video_YRYBY, 3},
    {L"2: Audio AESDigital In", PhysConn_Audio_AESDigital, 0},
    {L"3: Audio Line In", PhysConn_Audio_Line, 1},
};
constexpr XbarPin kOutputPins[kOutputs] = {
    {kestrel_board::kXbarVideoOutPin, PhysConn_Video_VideoDecoder, 1},
    {kestrel_board::kXbarAudioOutPin, PhysConn_Audio_AudioDecoder, 0},
};

// Physical connectors: nothing in the graph feeds them.
class XbarInputPin : public dsk::InputPin {
public:
  XbarInputPin(dsk::BaseFilter* filter, const wchar_t* name) : InputPin(filter, name) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return VFW_E_TYPE_NOT_ACCEPTED; }
  STDMETHODIMP Receive(IMediaSample*) override { return E_UNEXPECTED; }
};

// Decoder outputs: a connection that carries a routing, not samples.
class XbarOutputPin : public dsk::OutputPin {
public:
  XbarOutputPin(dsk::BaseFilter* filter, const wchar_t* name, const GUID& major)
      : OutputPin(filter, name), major_(major) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
    return mt.majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override {
    // One type is offered, at index 0, holding just the major type that CheckMediaType compares.
    if (index != 0) return VFW_S_NO_MORE_ITEMS;
    mt.Clear();
    mt.majortype = major_;
    mt.subtype = GUID_NULL;
    mt.formattype = GUID_NULL;
    return S_OK;
  }
  HRESULT CompleteConnect(IPin*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES&) override { return S_OK; }

private:
  GUID major_;
};

}  // namespace

CrossbarFilter::CrossbarFilter(int board) : BaseFilter(CrossbarClsid(board)), board_(board) {
  for (const XbarPin& p : kInputPins) AddPin(new XbarInputPin(this, p.name));
  // Video must stay output 0 and audio output 1, because CanRoute and routes_ use these positions.
  AddPin(new XbarOutputPin(this, kOutputPins[0].name, MEDIATYPE_AnalogVideo));
  AddPin(new XbarOutputPin(this, kOutputPins[1].name, MEDIATYPE_AnalogAudio));
}

HRESULT CrossbarFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMCrossbar) return dsk::GetInterface(static_cast<IAMCrossbar*>(this), ppv);
  if (riid == kBoardFilterIid) return dsk::GetInterface(static_cast<IKestrelBoardFilter*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CrossbarFilter::get_PinCounts(long* outputs, long* inputs) {
  if (!outputs || !inputs) return E_POINTER;
  *outputs = kOutputs;
  *inputs = kInputs;
  return S_OK;
}

STDMETHODIMP CrossbarFilter::CanRoute(long output, long input) {
  if (output < 0 || output >= kOutputs || input < 0 || input >= kInputs) return E_INVALIDARG;
  // Video inputs feed the video decoder, audio inputs the audio decoder.
  bool videoIn = input < 2;
  // Both sides must be video or both audio. Output 1 with input 3 compares false with false and
  // gives S_OK; output 0 with input 2 compares true with false and gives S_FALSE.
  return (output == 0) == videoIn ? S_OK : S_FALSE;
}

STDMETHODIMP CrossbarFilter::Route(long output, long input) {
  HRESULT hr = CanRoute(output, input);
  // S_FALSE counts as success in COM, so it is turned into an error here; otherwise a caller would
  // believe a refused route had been made.
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  dsk::AutoLock lock(lock_);
  // Only this output changes. Routing video to input 1 leaves the audio route where it was, even
  // though the two inputs are related.
  routes_[output] = input;
  return S_OK;
}

STDMETHODIMP CrossbarFilter::get_IsRoutedTo(long output, long* input) {
  if (!input) return E_POINTER;
  if (output < 0 || output >= kOutputs) return E_INVALIDARG;
  dsk::AutoLock lock(lock_);
  *input = routes_[output];
  return S_OK;
}

STDMETHODIMP CrossbarFilter::get_CrossbarPinInfo(BOOL isInput, long index, long* related, long* physicalType) {
  if (!related || !physicalType) return E_POINTER;
  // The upper bound depends on the direction: index 3 is valid for an input and rejected for an
  // output.
  if (index < 0 || index >= (isInput ? kInputs : kOutputs)) return E_INVALIDARG;
  const XbarPin& p = isInput ? kInputPins[index] : kOutputPins[index];
  *related = p.related;
  *physicalType = p.physicalType;
  return S_OK;
}

}  // namespace kboard
