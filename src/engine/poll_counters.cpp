/*
 * Presets the smoothing counters to the ends of their ranges, so that PollCycle starts from a
 * chosen state.
 */
#include "src/engine/poll_counters.h"

namespace kestrel {

void PollCounters::Reset(bool bStable) {
    if (bStable) {
        iLockCount = 4;
        iNoSignalCount = 0;
        iFmtStable = 4;
        iAudStable = 10;
    } else {
        iLockCount = 0;
        iNoSignalCount = 4;
        iFmtStable = 0;
        iAudStable = 0;
    }
}

// The lock count is left alone, so PollCycle still wants it at 4 before it reports the format.
void PollCounters::PrimeFormat(int iFormat) {
    iNoSignalCount = 0;
    iFmtStable = 4;
    iLastFmt = iFormat;
}

void PollCounters::PrimeAudio(int iRateCode) {
    iAudStable = 10;
    iLastAud = iRateCode;
}

} // namespace kestrel
