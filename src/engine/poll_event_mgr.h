// The worker that polls the board four times a second and tells the main frame,
// by sent (not posted) messages, when a stable format is present (WM_USER+200)
// or when the signal is gone or unstable (WM_USER+201).
#pragma once

#include <windows.h>

#include "src/engine/event_thread.h"
#include "src/engine/poll_counters.h"

namespace kestrel {

constexpr UINT WM_KT_FORMAT = WM_USER + 200;   // wParam format index, lParam audio code
constexpr UINT WM_KT_NOSIGNAL = WM_USER + 201; // wParam 1 no signal, 0 unstable

// What the worker reads; the engine answers each under its own lock. Called on
// the worker thread.
class IPollSource {
public:
    virtual int GetState() = 0;
    virtual int ReadInputFormat() = 0;
    virtual int ReadAudioRate() = 0;
    virtual bool IsPollSuspended() = 0;

protected:
    ~IPollSource() = default;
};

class CPollEventMgr : public CEventThread {
public:
    CPollEventMgr(IPollSource* pEngine, HWND hTargetWnd);
    // Stops and waits for the worker (dispatching messages meanwhile) before the
    // object goes, so HandleEvent never runs on a half-destroyed object.
    ~CPollEventMgr() override;

    int HandleEvent(CMsgEvent* pEvent) override;

    void ResetCounters(bool bStable) { counters.Reset(bStable); }
    void PrimeFormat(int iFormat) { counters.PrimeFormat(iFormat); }
    void PrimeAudio(int iRateCode) { counters.PrimeAudio(iRateCode); }
    const PollCounters& Counters() const { return counters; }

    int iPeriodMs = 250;

private:
    PollCounters counters;
    IPollSource* pEngine;
    HWND hTargetWnd;
};

} // namespace kestrel
