// A control of our audio renderers beyond Windows' own interfaces: how much sound a live
// stream (samples without time stamps) may keep queued before further samples are dropped.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <strmif.h>

namespace kplat {

// {6BA9593C-E8E8-40A0-99C2-EA731702B59C}
inline constexpr GUID kIidAudioQueueControl = {
    0x6ba9593c, 0xe8e8, 0x40a0, {0x99, 0xc2, 0xea, 0x73, 0x17, 0x02, 0xb5, 0x9c}};

struct IAudioQueueControl : public IUnknown {
  // 100 ns units; at least 10 ms.
  virtual HRESULT STDMETHODCALLTYPE SetLiveQueueLimit(REFERENCE_TIME limit) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLiveQueueLimit(REFERENCE_TIME* limit) = 0;
};

}  // namespace kplat
