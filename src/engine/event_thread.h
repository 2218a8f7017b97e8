// A small thread kit: an abstract thread with a Win32 implementation, a
// semaphore, a mutex, an event queue, and a thread that runs queued events.
#pragma once

#include <windows.h>

namespace kestrel {

using ThreadFunction = DWORD(WINAPI*)(void*);

class Thread {
public:
    virtual ~Thread() = default;
    virtual bool Start(ThreadFunction fn, void* arg) = 0;
    virtual void Terminate() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Returns when the thread has ended; dispatches the caller's messages while
    // waiting, so a thread that sends to the caller's windows can finish.
    virtual void Wait() = 0;
    virtual int GetPriority() = 0;
    virtual int SetPriority(int iPriority) = 0;  // returns the previous priority
};

class win32Thread : public Thread {
public:
    win32Thread() = default;
    ~win32Thread() override;
    win32Thread(const win32Thread&) = delete;
    win32Thread& operator=(const win32Thread&) = delete;

    bool Start(ThreadFunction fn, void* arg) override;
    void Terminate() override;
    void Suspend() override;
    void Resume() override;
    void Wait() override;
    int GetPriority() override;
    int SetPriority(int iPriority) override;

private:
    HANDLE hThread = nullptr;
    DWORD dwThreadId = 0;
    ThreadFunction pFunction = nullptr;
    void* pArgument = nullptr;
};

Thread* CreateWin32Thread();

class Semaphore {
public:
    explicit Semaphore(LONG lInitial);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    void Release() { ReleaseSemaphore(hSemaphore, 1, nullptr); }
    HANDLE Handle() const { return hSemaphore; }

private:
    LONG lInitialCount;
    HANDLE hSemaphore;
};

class Mutex {
public:
    Mutex() : hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {}
    ~Mutex() { if (hMutex) CloseHandle(hMutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    // True when signalled or abandoned within the time-out.
    bool Wait(DWORD dwTimeoutMs) {
        const DWORD r = WaitForSingleObject(hMutex, dwTimeoutMs);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    void Release() { ReleaseMutex(hMutex); }

private:
    HANDLE hMutex;
};

class CMsgEvent {
public:
    CMsgEvent(int id, int param) : iId(id), iParam(param) {}
    virtual ~CMsgEvent() = default;
    int iId;
    int iParam;
};

constexpr int kPollEventId = 256;

// First in, first out; owns the events it holds.
class EventQueue {
public:
    EventQueue() = default;
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    void Push(CMsgEvent* pEvent);
    CMsgEvent* Pop();          // null when empty; the caller owns the event
    CMsgEvent* Peek();         // null when empty; the queue keeps the event

private:
    struct Node {
        Node* pNext;
        CMsgEvent* pEvent;
    };
    Node* pHead = nullptr;
    Node* pTail = nullptr;
    bool bOwnsEvents = true;
    Mutex mutex;
};

// A thread that runs queued events one by one until HandleEvent returns nonzero
// or SignalStop is called.
class CEventThread {
public:
    CEventThread();
    virtual ~CEventThread();
    CEventThread(const CEventThread&) = delete;
    CEventThread& operator=(const CEventThread&) = delete;

    // Called on the worker thread for each event, which it owns; nonzero ends
    // the thread. The base deletes the event and returns 0 (255 for none).
    virtual int HandleEvent(CMsgEvent* pEvent);
    virtual void OnThreadStart() {}
    virtual void OnThreadEnd() {}

    bool Start();                      // a second call does nothing
    void PostEvent(CMsgEvent* pEvent); // the queue takes ownership; null is ignored
    void SignalStop();
    void WaitForEnd();                 // dispatches messages while it waits

protected:
    bool HasQueuedEvent();
    HANDLE StopHandle() const { return stopSignal.Handle(); }

private:
    static DWORD WINAPI ThreadProc(void* pArg);

    Thread* pThread = nullptr;
    Semaphore queueSignal{0};
    Semaphore stopSignal{0};
    EventQueue queue;
};

} // namespace kestrel
