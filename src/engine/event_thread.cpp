/*
 * Runs a worker thread that takes events from a locked queue and handles them one by one.
 * PostEvent appends an event and raises a semaphore; ThreadProc wakes on it, pops the event and
 * passes it to HandleEvent, where a result other than 0 ends the loop. A second semaphore asks the
 * thread to stop, and the owner then waits for its end while still serving window messages.
 */
#include "src/engine/event_thread.h"

namespace kestrel {

win32Thread::~win32Thread() {
    if (hThread) CloseHandle(hThread);
}

bool win32Thread::Start(ThreadFunction fn, void* arg) {
    pFunction = fn;
    pArgument = arg;
    hThread = CreateThread(nullptr, 0, fn, arg, 0, &dwThreadId);
    return hThread != nullptr;
}

void win32Thread::Terminate() { if (hThread) TerminateThread(hThread, 0); }
void win32Thread::Suspend() { if (hThread) SuspendThread(hThread); }
void win32Thread::Resume() { if (hThread) ResumeThread(hThread); }

void win32Thread::Wait() {
    if (!hThread) return;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Waking for messages matters: a worker that sends a message to a window of this thread
        // would otherwise block for ever, with both sides waiting.
        const DWORD r = MsgWaitForMultipleObjects(1, &hThread, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) return;  // ended (or the wait failed)
    }
}

int win32Thread::GetPriority() { return hThread ? GetThreadPriority(hThread) : 0; }

int win32Thread::SetPriority(int iPriority) {
    const int before = GetPriority();
    if (hThread) SetThreadPriority(hThread, iPriority);
    return before;
}

Thread* CreateWin32Thread() { return new win32Thread(); }

Semaphore::Semaphore(LONG lInitial)
    : lInitialCount(lInitial), hSemaphore(CreateSemaphoreW(nullptr, lInitial, 1024, nullptr)) {}

Semaphore::~Semaphore() {
    if (hSemaphore) CloseHandle(hSemaphore);
}

EventQueue::~EventQueue() {
    for (Node* n = pHead; n;) {
        Node* next = n->pNext;
        if (bOwnsEvents) delete n->pEvent;
        delete n;
        n = next;
    }
}

void EventQueue::Push(CMsgEvent* pEvent) {
    Node* node = new Node{nullptr, pEvent};
    mutex.Wait(INFINITE);
    if (pTail) pTail->pNext = node;
    else pHead = node;
    pTail = node;
    mutex.Release();
}

CMsgEvent* EventQueue::Pop() {
    mutex.Wait(INFINITE);
    Node* node = pHead;
    if (node) {
        pHead = node->pNext;
        // With the last node gone pTail must be cleared too, or the next Push would write into a
        // deleted node.
        if (!pHead) pTail = nullptr;
    }
    mutex.Release();
    if (!node) return nullptr;
    CMsgEvent* e = node->pEvent;
    delete node;
    return e;
}

CMsgEvent* EventQueue::Peek() {
    mutex.Wait(INFINITE);
    CMsgEvent* e = pHead ? pHead->pEvent : nullptr;
    mutex.Release();
    return e;
}

CEventThread::CEventThread() = default;

CEventThread::~CEventThread() {
    // The order counts: the thread uses the semaphores and the queue of this object until it has
    // ended.
    SignalStop();
    WaitForEnd();
    delete pThread;
}

int CEventThread::HandleEvent(CMsgEvent* pEvent) {
    if (!pEvent) return 255;
    // The handler owns the event it receives, so an override has to delete it as well.
    delete pEvent;
    return 0;
}

bool CEventThread::Start() {
    if (pThread) return true;
    pThread = CreateWin32Thread();
    return pThread->Start(&CEventThread::ThreadProc, this);
}

void CEventThread::PostEvent(CMsgEvent* pEvent) {
    if (!pEvent) return;
    queue.Push(pEvent);
    // Raised after the push, so that the worker finds the event when it wakes.
    queueSignal.Release();
}

void CEventThread::SignalStop() {
    if (pThread) stopSignal.Release();
}

void CEventThread::WaitForEnd() {
    if (pThread) pThread->Wait();
}

bool CEventThread::HasQueuedEvent() { return queue.Peek() != nullptr; }

DWORD WINAPI CEventThread::ThreadProc(void* pArg) {
    auto* self = static_cast<CEventThread*>(pArg);
    const HANDLE handles[2] = {self->stopSignal.Handle(), self->queueSignal.Handle()};
    self->OnThreadStart();
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // If both handles are signalled, the lower index wins: a stop request goes before events
        // still queued. The 10 ms limit lets the loop return to its window messages.
        const DWORD r = WaitForMultipleObjects(2, handles, FALSE, 10);
        if (r == WAIT_OBJECT_0 + 1) {
            CMsgEvent* e = self->queue.Pop();
            if (e && self->HandleEvent(e) != 0) break;
        } else if (r == WAIT_OBJECT_0) {
            break;
        } else if (r != WAIT_TIMEOUT) {
            break;  // the handles are gone
        }
    }
    self->OnThreadEnd();
    return 0;
}

} // namespace kestrel
