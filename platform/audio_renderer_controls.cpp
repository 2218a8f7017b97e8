// What the audio renderers offer besides streaming: volume and balance, statistics and
// the live queue limit.
#include "audio_renderer.h"

#include <algorithm>

namespace kplat {

STDMETHODIMP AudioRenderer::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// The device takes one value for both channels, so a change of either volume or balance recomputes
// it from the two; the callers hold queueLock_.
void AudioRenderer::ApplyVolume() { output_.SetVolume(DeviceVolume(volume_, balance_)); }

STDMETHODIMP AudioRenderer::put_Volume(long volume) {
  // A value out of range is refused before the lock is taken, so the old volume stays in force.
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  dsk::AutoLock lock(queueLock_);
  volume_ = volume;
  ApplyVolume();
  return S_OK;
}

STDMETHODIMP AudioRenderer::get_Volume(long* volume) {
  if (!volume) return E_POINTER;
  dsk::AutoLock lock(queueLock_);
  *volume = volume_;
  return S_OK;
}

STDMETHODIMP AudioRenderer::put_Balance(long balance) {
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  dsk::AutoLock lock(queueLock_);
  balance_ = balance;
  ApplyVolume();
  return S_OK;
}

STDMETHODIMP AudioRenderer::get_Balance(long* balance) {
  if (!balance) return E_POINTER;
  dsk::AutoLock lock(queueLock_);
  *balance = balance_;
  return S_OK;
}

STDMETHODIMP AudioRenderer::GetStatParam(DWORD param, DWORD* value1, DWORD* value2) {
  if (!value1) return E_POINTER;
  dsk::AutoLock lock(queueLock_);
  // None of the statistics below has a second number, so a caller that passes value2 gets 0.
  DWORD second = 0;
  switch (param) {
    case AM_AUDREND_STAT_PARAM_BREAK_COUNT:
      *value1 = breaks_;
      break;
    case AM_AUDREND_STAT_PARAM_DISCONTINUITIES:
      *value1 = discontinuities_;
      break;
    case AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR:
      *value1 = lastBufferMs_;
      break;
    case AM_AUDREND_STAT_PARAM_SLAVE_MODE:
      *value1 = 0;  // no rate matching: late or surplus sound is dropped
      break;
    // Counted in frames and converted here: 4800 frames at 48 kHz are 1000000 units, reported as
    // 100 ms.
    case AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR:  // sound dropped, in ms; none written as silence
      *value1 = static_cast<DWORD>(format_.FramesToTime(droppedFrames_) / 10000);
      break;
    case AM_AUDREND_STAT_PARAM_BUFFERFULLNESS: {
      // Sound still queued here plus sound the device has yet to play, against the live limit: 50
      // ms held of 200 ms gives 25, and 300 ms is capped at 100.
      const REFERENCE_TIME held = QueuedLocked() + output_.Unplayed();
      *value1 = static_cast<DWORD>(std::min<REFERENCE_TIME>(100, held * 100 / liveLimit_));
      break;
    }
    default:
      return E_NOTIMPL;
  }
  if (value2) *value2 = second;
  return S_OK;
}

STDMETHODIMP AudioRenderer::SetLiveQueueLimit(REFERENCE_TIME limit) {
  // The lower bound (10 ms) also keeps liveLimit_ from being zero where GetStatParam divides by
  // it.
  if (limit < 100000) return E_INVALIDARG;
  dsk::AutoLock lock(queueLock_);
  // Applies from the next untimed sample on; sound already queued stays.
  liveLimit_ = limit;
  return S_OK;
}

STDMETHODIMP AudioRenderer::GetLiveQueueLimit(REFERENCE_TIME* limit) {
  if (!limit) return E_POINTER;
  dsk::AutoLock lock(queueLock_);
  *limit = liveLimit_;
  return S_OK;
}

}  // namespace kplat
