/*
 * Adds up elapsed time from a ClockSource or the system timer and signals callers when the time
 * they asked for has come. After construction only NowLocked() moves time_, by the difference
 * since the last reading, so a change of source causes no jump. Advises wait in a list that a
 * thread, started with the first of them, checks in AdviseLoop(). lock_ guards this state and is
 * held while SourceTime() runs.
 */
#include "audio_clock.h"

#include <algorithm>

#include "audio_output.h"

namespace kplat {
namespace {

// The advise thread looks at the clock at least this often, as the clock follows the
// sound rather than the system timer.
constexpr DWORD kAdviseStepMs = 5;
// Periodic advises that fell far behind (a stalled process) fire once per wake, not once
// for every missed period.
constexpr int kMaxCatchUp = 4;

}  // namespace

AudioClock::AudioClock() {
  time_ = SystemTime100ns();
  lastSys_ = time_;
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

AudioClock::~AudioClock() {
  {
    // The lock is released before the wait below, because AdviseLoop() has to take it to see
    // quit_. The event is closed only once the thread has ended.
    dsk::AutoLock lock(lock_);
    quit_ = true;
  }
  if (wake_) SetEvent(wake_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (wake_) CloseHandle(wake_);
}

HRESULT AudioClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IReferenceClock)
    return dsk::GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return ComBase::NonDelegatingQueryInterface(riid, ppv);
}

void AudioClock::SetSource(ClockSource* source) {
  dsk::AutoLock lock(lock_);
  // Books the time up to now under the old source before the new one's reading becomes the base.
  // If the clock stands at 50 and a source showing 1000 is attached, its later 1010 gives 60.
  NowLocked();
  source_ = source;
  if (source_) lastSource_ = source_->SourceTime();
}

REFERENCE_TIME AudioClock::NowLocked() {
  const REFERENCE_TIME sys = SystemTime100ns();
  if (source_) {
    const REFERENCE_TIME t = source_->SourceTime();
    time_ += std::max<REFERENCE_TIME>(0, t - lastSource_);
    lastSource_ = t;
  } else {
    time_ += std::max<REFERENCE_TIME>(0, sys - lastSys_);
  }
  // Kept current while a source is attached too, so that detaching it does not add the whole time
  // it was in use.
  lastSys_ = sys;
  return time_;
}

STDMETHODIMP AudioClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  dsk::AutoLock lock(lock_);
  *time = NowLocked();
  return S_OK;
}

HRESULT AudioClock::AddAdvise(const Advise& advise, DWORD_PTR* cookie) {
  dsk::AutoLock lock(lock_);
  if (!thread_) {
    thread_ = CreateThread(nullptr, 0, &AudioClock::ThreadMain, this, 0, nullptr);
    if (!thread_) return E_OUTOFMEMORY;
  }
  Advise a = advise;
  a.cookie = nextCookie_++;
  advises_.push_back(a);
  *cookie = a.cookie;
  // The thread may be sleeping towards a later advise, or without limit if the list was empty.
  SetEvent(wake_);
  return S_OK;
}

STDMETHODIMP AudioClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                    DWORD_PTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!event || baseTime + streamTime <= 0 || baseTime < 0 || streamTime < 0) return E_INVALIDARG;
  return AddAdvise({0, baseTime + streamTime, 0, reinterpret_cast<HANDLE>(event)}, cookie);
}

STDMETHODIMP AudioClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                        DWORD_PTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!semaphore || startTime < 0 || period <= 0) return E_INVALIDARG;
  return AddAdvise({0, startTime, period, reinterpret_cast<HANDLE>(semaphore)}, cookie);
}

STDMETHODIMP AudioClock::Unadvise(DWORD_PTR cookie) {
  dsk::AutoLock lock(lock_);
  auto it = std::find_if(advises_.begin(), advises_.end(), [&](const Advise& a) { return a.cookie == cookie; });
  if (it == advises_.end()) return S_FALSE;
  advises_.erase(it);
  return S_OK;
}

DWORD WINAPI AudioClock::ThreadMain(void* self) {
  static_cast<AudioClock*>(self)->AdviseLoop();
  return 0;
}

void AudioClock::AdviseLoop() {
  for (;;) {
    DWORD waitMs = INFINITE;
    {
      dsk::AutoLock lock(lock_);
      if (quit_) return;
      const REFERENCE_TIME now = NowLocked();
      for (size_t i = 0; i < advises_.size();) {
        Advise& a = advises_[i];
        if (a.due > now) {
          ++i;
          continue;
        }
        if (a.period == 0) {
          SetEvent(a.handle);
          advises_.erase(advises_.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        for (int n = 0; n < kMaxCatchUp && a.due <= now; ++n) {
          ReleaseSemaphore(a.handle, 1, nullptr);
          a.due += a.period;
        }
        // Skips the periods still missed: with due 0, period 10 and now 100, the semaphore is
        // released four times and due then becomes 110.
        if (a.due <= now) a.due = now + a.period;
        ++i;
      }
      if (!advises_.empty()) {
        REFERENCE_TIME next = advises_.front().due;
        for (const Advise& a : advises_) next = std::min(next, a.due);
        const REFERENCE_TIME ms = (next - now) / 10000;
        // A rest below one millisecond rounds down to 0; the lower limit of 1 keeps the loop from
        // spinning on it.
        waitMs = static_cast<DWORD>(std::clamp<REFERENCE_TIME>(ms, 1, kAdviseStepMs));
      }
    }
    WaitForSingleObject(wake_, waitMs);
  }
}

}  // namespace kplat
