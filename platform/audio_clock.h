// The reference clock of the audio renderers. It runs on the time of its source (the
// renderer's output: the sound played while it plays, the system time otherwise) and on
// the system time once the source is gone, without a jump either way.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "dshowkit/com.h"

namespace kplat {

class ClockSource {
public:
  // A time in 100 ns units that never goes back.
  virtual REFERENCE_TIME SourceTime() = 0;

protected:
  ~ClockSource() = default;
};

class AudioClock : public dsk::ComBase, public IReferenceClock {
public:
  AudioClock();
  ~AudioClock() override;

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IReferenceClock
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                          DWORD_PTR* cookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                              DWORD_PTR* cookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

  // Attaches or (null) detaches the source; the source must stay valid until detached.
  void SetSource(ClockSource* source);

private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0: a one-off event
    HANDLE handle;
  };
  REFERENCE_TIME NowLocked();
  HRESULT AddAdvise(const Advise& advise, DWORD_PTR* cookie);
  static DWORD WINAPI ThreadMain(void* self);
  void AdviseLoop();

  dsk::CritSec lock_;
  ClockSource* source_ = nullptr;
  REFERENCE_TIME time_ = 0;
  REFERENCE_TIME lastSys_ = 0;
  REFERENCE_TIME lastSource_ = 0;
  std::vector<Advise> advises_;
  DWORD_PTR nextCookie_ = 1;
  HANDLE wake_ = nullptr;
  HANDLE thread_ = nullptr;
  bool quit_ = false;
};

}  // namespace kplat
