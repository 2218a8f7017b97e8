// The worker's signal smoothing: saturating counters fed one board reading per
// 250 ms cycle, and the message each cycle sends. Pure; the thread lives in
// poll_event_mgr.
#pragma once

namespace kestrel {

struct PollCounters {
    int iLockCount = 0;      // consecutive cycles with a known format, at most 4
    int iNoSignalCount = 4;  // consecutive cycles without one, at most 4
    int iFmtStable = 0;      // 2..4 once locked
    int iAudStable = 0;      // 2..10 once locked
    int iLastFmt = 99;       // last accepted format (99 none)
    int iLastAud = 0;        // last accepted audio rate code

    // bStable: take the last accepted values as stable; otherwise assume no signal.
    void Reset(bool bStable);
    void PrimeFormat(int iFormat);
    void PrimeAudio(int iRateCode);
};

enum class PollMessage { None, Format, Signal };

struct PollOutcome {
    PollMessage message = PollMessage::None;
    int wParam = 0;  // Format: the format index; Signal: 1 no signal, 0 unstable
    int lParam = 0;  // Format: the audio rate code
};

// One cycle with the format index read from the board (0 no lock, 99 unknown,
// 1..19 known). readAudio is called only once the lock count has reached 4.
// bSuspended: the counters move but nothing is sent.
template <typename ReadAudio>
PollOutcome PollCycle(PollCounters& c, int iFormat, bool bSuspended, ReadAudio&& readAudio) {
    if (iFormat >= 1 && iFormat <= 19) {
        c.iNoSignalCount = 0;
        if (++c.iLockCount >= 4) {
            c.iLockCount = 4;
            if (iFormat == c.iLastFmt) {
                if (++c.iFmtStable > 4) c.iFmtStable = 4;
            } else if (--c.iFmtStable <= 2) {
                c.iFmtStable = 2;
                c.iLastFmt = iFormat;
            }
            const int aud = readAudio();
            if (aud == c.iLastAud) {
                if (++c.iAudStable > 10) c.iAudStable = 10;
            } else if (--c.iAudStable <= 2) {
                c.iAudStable = 2;
                c.iLastAud = aud;
            }
        }
    } else if (++c.iNoSignalCount > 4) {
        c.iNoSignalCount = 4;
        c.iLockCount = 0;
        c.iLastFmt = 99;
        c.iFmtStable = 0;
    }
    PollOutcome out;
    if (bSuspended) return out;
    if (c.iAudStable == 10 && c.iFmtStable == 4 && c.iLockCount == 4) {
        out = {PollMessage::Format, c.iLastFmt, c.iLastAud};
    } else if (c.iNoSignalCount == 4 || c.iFmtStable == 2 || c.iAudStable == 2) {
        out = {PollMessage::Signal, c.iNoSignalCount == 4 ? 1 : 0, 0};
    }
    return out;
}

} // namespace kestrel
