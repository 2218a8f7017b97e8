// Control of the playback graph: run, pause, rewind, positions and seeking.
#include "src/engine/dscap.h"

#include <memory>

namespace kestrel {

namespace {
// DirectShow counts media time in units of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr LONGLONG kUnitsPerSecond = 10000000;
}

// Works only in the playback state. True means that the action was known and passed on, not that
// the graph carried it out, since the results of the graph calls are not returned.
bool CDSCap::PlaybackControl(int iAction) {
    if (GetState() != kStatePlayback || !pPlayControl) return false;
    // Moves only the current position to 0 and leaves the stop position alone. Without a seeking
    // interface it does nothing, and the action that follows still runs.
    auto rewind = [this] {
        if (!pPlaySeeking) return;
        LONGLONG start = 0;
        pPlaySeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning);
    };
    switch (iAction) {
    case kPlayRewindRun: rewind(); pPlayControl->Run(); break;
    case kPlayRewindStop: rewind(); pPlayControl->Stop(); break;
    case kPlayPause: pPlayControl->Pause(); break;
    case kPlayRun: pPlayControl->Run(); break;
    default: return false;
    }
    return true;
}

bool CDSCap::SeekTo(long lSeconds) {
    if (GetState() != kStatePlayback || !pPlaySeeking) return false;
    // The cast comes before the multiplication because long has 32 bits on Windows: from 215
    // seconds on, the product would no longer fit. For 90 seconds the position is 900,000,000.
    LONGLONG pos = static_cast<LONGLONG>(lSeconds) * kUnitsPerSecond;
    return SUCCEEDED(pPlaySeeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning));
}

// Jumps 30 seconds either way and clamps the target. With lLimit 120, forward from 100 gives 130
// and then 120; backward from 12 gives -18 and then 0. lLimit is in seconds and matters only when
// going forward.
bool CDSCap::SkipSeconds(bool bForward, long lLimit) {
    if (GetState() != kStatePlayback || !pPlaySeeking) return false;
    long p = 0;
    if (!GetPlayPosition(&p)) return false;
    long target = bForward ? p + 30 : p - 30;
    if (bForward && target > lLimit) target = lLimit;
    if (!bForward && target < 0) target = 0;
    return SeekTo(target);
}

// Gives whole seconds, rounded down: a position of 599,000,000 units reads as 59. On failure
// plSeconds is left as it was. GetPlayDuration follows the same rules.
bool CDSCap::GetPlayPosition(long* plSeconds) {
    if (GetState() != kStatePlayback || !pPlaySeeking || !plSeconds) return false;
    LONGLONG pos = 0;
    if (FAILED(pPlaySeeking->GetCurrentPosition(&pos))) return false;
    *plSeconds = static_cast<long>(pos / kUnitsPerSecond);
    return true;
}

bool CDSCap::GetPlayDuration(long* plSeconds) {
    if (GetState() != kStatePlayback || !pPlaySeeking || !plSeconds) return false;
    LONGLONG d = 0;
    if (FAILED(pPlaySeeking->GetDuration(&d))) return false;
    *plSeconds = static_cast<long>(d / kUnitsPerSecond);
    return true;
}

} // namespace kestrel

namespace kestrel {

// The interface is kept only when the renderer could step when it was made.
bool CDSCap::CanFrameStep() { return pFrameStep != nullptr; }

// Step returns before the frames are shown; the end arrives as EC_STEP_COMPLETE, which
// HandleGraphEvents sends on as WM_USER + 153. The return value tells only whether stepping is
// available.
bool CDSCap::FrameStep(DWORD dwFrames) {
    if (!pFrameStep) return false;
    pFrameStep->Step(dwFrames, nullptr);
    return true;
}

// Also serves as the clean-up of a StartPlayback that failed, so any of the members may be null
// here. It ends with polling resumed and the state open.
void CDSCap::StopPlayback() {
    SetState(kStateBusy);
    if (pPlayControl) pPlayControl->Stop();
    if (pPlayVideoWindow) {
        // Undoes the put_Owner of ShowInWindow while the renderer still exists; a video window
        // that keeps its owner can go on sending messages to it.
        pPlayVideoWindow->put_Owner(0);
        pPlayVideoWindow->put_Visible(OAFALSE);
    }
    pPlayControl.Reset();
    pPlayEvent.Reset();
    pPlaySeeking.Reset();
    pPlayVideoWindow.Reset();
    pPlayBasicVideo.Reset();
    pFrameStep.Reset();
    pVmr7Control.Reset();
    pVmr9Control.Reset();
    pEvrDisplay.Reset();
    // Must run while pFileReader is still held and connected, because the walk starts from the
    // source.
    RemoveDownstream(pFileReader, pPlayGraph.Get(), false);
    // Filters not downstream of the source (a renderer or decoder that never got
    // connected) leave with the graph.
    for (ComPtr<IBaseFilter>* f :
         {std::addressof(pVidRndrFilter), std::addressof(pAudRndrFilter), std::addressof(pOverlayMixer),
          std::addressof(pVidProcFilter), std::addressof(pPlayAudDec), std::addressof(pPlayVidDec),
          std::addressof(pDemux)}) {
        // The list takes std::addressof because the & operator of ComPtr yields a helper object
        // that releases the held interface when it is turned into a pointer, and the filters are
        // still needed for RemoveFilter.
        if (*f && pPlayGraph) pPlayGraph->RemoveFilter(f->Get());
        f->Reset();
    }
    pFileReader.Reset();
    pPlayGraph.Reset();
    pPlayCapBuilder.Reset();
    SetPollSuspended(false);
    SetState(kStateOpen);
    // With kind 0 GetRenderedImageSize has no renderer to ask and returns false.
    iRndrKind = 0;
}

} // namespace kestrel
