/*
 * Runs the polling loop as one long event on the worker thread: read the board, feed the counters,
 * send the resulting message, then sleep out the period. The loop leaves when another event is
 * queued, after requeueing itself, or when a stop is signalled.
 */
#include "src/engine/poll_event_mgr.h"

namespace kestrel {

CPollEventMgr::CPollEventMgr(IPollSource* engine, HWND target)
    : pEngine(engine), hTargetWnd(target) {
    counters.Reset(false);
}

// The stop must come before the wait, because polling does not end by itself.
CPollEventMgr::~CPollEventMgr() {
    SignalStop();
    WaitForEnd();
}

int CPollEventMgr::HandleEvent(CMsgEvent* pEvent) {
    if (!pEvent) return 255;
    if (pEvent->iId != kPollEventId) {
        delete pEvent;
        return 0;
    }
    // Each way out deletes the event, which this method owns. Returning 0 keeps the thread
    // running; -1 ends it.
    for (;;) {
        const DWORD start = GetTickCount();
        if (HasQueuedEvent()) {
            // Let the waiting event run first; polling resumes behind it.
            PostEvent(new CMsgEvent(kPollEventId, 0));
            delete pEvent;
            return 0;
        }
        if (pEngine->GetState() == 1) {
            // Busy: no reading; look again at once, but never spin a core or miss
            // a stop request while a build takes its time.
            if (WaitForSingleObject(StopHandle(), 1) == WAIT_OBJECT_0) {
                delete pEvent;
                return -1;
            }
            continue;
        }
        const int format = pEngine->ReadInputFormat();
        const PollOutcome out = PollCycle(counters, format, pEngine->IsPollSuspended(),
                                          [this] { return pEngine->ReadAudioRate(); });
        // SendMessageW returns only after the window has handled the message, so that time counts
        // towards the period.
        if (out.message == PollMessage::Format)
            SendMessageW(hTargetWnd, WM_KT_FORMAT, static_cast<WPARAM>(out.wParam),
                         static_cast<LPARAM>(out.lParam));
        else if (out.message == PollMessage::Signal)
            SendMessageW(hTargetWnd, WM_KT_NOSIGNAL, static_cast<WPARAM>(out.wParam), 0);

        if (WaitForSingleObject(StopHandle(), 0) == WAIT_OBJECT_0) {
            delete pEvent;
            return -1;
        }
        const DWORD elapsed = GetTickCount() - start;
        // A cycle that took 40 ms waits 210 more. One that took 300 waits 0; the unsigned
        // subtraction would otherwise wrap to a huge delay.
        const DWORD rest = elapsed >= static_cast<DWORD>(iPeriodMs) ? 0 : iPeriodMs - elapsed;
        if (WaitForSingleObject(StopHandle(), rest) == WAIT_OBJECT_0) {
            delete pEvent;
            return -1;
        }
    }
}

} // namespace kestrel
