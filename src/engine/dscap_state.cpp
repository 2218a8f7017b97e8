// Engine state and the flags the worker thread shares, each under its own lock.
#include "src/engine/dscap.h"

namespace kestrel {

int CDSCap::GetState() {
    CCritSecLock lock(csState);
    return iState;
}

int CDSCap::SetState(int iNewState) {
    {
        CCritSecLock lock(csState);
        iState = iNewState;
    }
    if (pOwnerFrame) pOwnerFrame->OnEngineStateChanged();
    return iNewState;
}

bool CDSCap::IsPollSuspended() {
    CCritSecLock lock(csSuspend);
    return bPollSuspended;
}

bool CDSCap::SetPollSuspended(bool bSuspend) {
    CCritSecLock lock(csSuspend);
    bPollSuspended = bSuspend;
    return bSuspend;
}

int CDSCap::GetInputSel() {
    CCritSecLock lock(csInput);
    return iInputSel;
}

} // namespace kestrel
