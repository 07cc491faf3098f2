#pragma once
// Synchronisation objects and threads of the engine.
//
// A re-entrant critical section, an auto-reset event, a counting semaphore, a
// reader/writer lock made of two semaphores (with time-outs), an engine thread
// class and an interval timer that runs on its own thread. All time-outs are in
// milliseconds; KXDB_INFINITE waits without a time-out.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kxdb {

// Root class of the engine's objects.
class TKXDBBaseObject {
public:
    TKXDBBaseObject() = default;
    virtual ~TKXDBBaseObject() = default;
    TKXDBBaseObject(const TKXDBBaseObject&) = delete;
    TKXDBBaseObject& operator=(const TKXDBBaseObject&) = delete;
    // The object's handle on the server of a remote session (cursors); 0 for
    // everything else.
    virtual std::uint32_t RemoteHandle() const { return 0; }
};

constexpr std::uint32_t KXDB_INFINITE = 0xFFFFFFFFu;

// Result of a wait on an event or a semaphore.
enum TKXDBWaitResult : int {
    wrAbandoned = 0,
    wrSignaled = 1,
    wrTimeout = 2,
    wrError = 3,
};

// Re-entrant lock: the thread that holds it may enter again and must leave as
// often as it entered. Also usable with std::lock_guard / std::unique_lock.
class TKXDBCriticalSection : public TKXDBBaseObject {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex_;
};

// Scoped Enter/Leave of a critical section.
class TKXDBCriticalSectionGuard {
public:
    explicit TKXDBCriticalSectionGuard(TKXDBCriticalSection& section) : section_(section) { section_.Enter(); }
    ~TKXDBCriticalSectionGuard() { section_.Leave(); }
    TKXDBCriticalSectionGuard(const TKXDBCriticalSectionGuard&) = delete;
    TKXDBCriticalSectionGuard& operator=(const TKXDBCriticalSectionGuard&) = delete;

private:
    TKXDBCriticalSection& section_;
};

// Auto-reset event, created not signalled: Signal wakes exactly one waiter (or
// the next one that waits) and the event is reset by that wake-up.
class TKXDBEvent : public TKXDBBaseObject {
public:
    void Signal();
    TKXDBWaitResult WaitFor(std::uint32_t timeoutMs = KXDB_INFINITE);

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool signaled_ = false;
};

// Counting semaphore with a maximum count.
class TKXDBSemaphore : public TKXDBBaseObject {
public:
    TKXDBSemaphore(std::int32_t initialCount, std::int32_t maximumCount);
    // Raises the count by one; false (count unchanged) when it is at its maximum.
    bool Release();
    TKXDBWaitResult WaitFor(std::uint32_t timeoutMs = KXDB_INFINITE);
    std::int32_t CurrentCount();

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::int32_t count_;
    std::int32_t maximum_;
};

// Reader/writer lock. Readers hold the writer semaphore as a group: the first
// reader takes it, the last one gives it back. A writer waits while any reader
// is inside; a reader that arrives while a writer holds the lock waits holding
// the guard, so later readers queue behind it. No preference for writers.
// The lock is not owned by a thread: EndRead/EndWrite may come from another one.
class TKXDBReadWriteLock : public TKXDBBaseObject {
public:
    TKXDBReadWriteLock();
    // True when the read lock was entered within the time-out.
    bool BeginRead(std::uint32_t timeoutMs = KXDB_INFINITE);
    void EndRead();
    // True when the write lock was taken within the time-out.
    bool BeginWrite(std::uint32_t timeoutMs = KXDB_INFINITE);
    void EndWrite();
    std::int32_t ReaderCount();

private:
    TKXDBSemaphore guard_;
    TKXDBSemaphore writer_;
    std::int32_t readers_ = 0;
};

// Failure of thread creation, priority setting or waiting:
// "Thread error: <system text> (<number>)".
class EKXDBThreadError : public std::runtime_error {
public:
    explicit EKXDBThreadError(int errorNumber);
    int ErrorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

// Thread priority indexes.
enum TKXDBThreadPriority : int {
    tpIdle = 0,
    tpLowest = 1,
    tpLower = 2,
    tpNormal = 3,
    tpHigher = 4,
    tpHighest = 5,
    tpTimeCritical = 6,
};

// An engine thread. A derived class supplies Execute, which loops while
// Terminated() is false, and calls Start() at the end of its own constructor:
// the thread may only run Execute once the whole object is built.
// The thread procedure runs Execute (unless terminated before it began), then,
// also when Execute threw, DoTerminate; it marks the thread finished and frees
// the object when FreeOnTerminate is set.
// Destroying a running thread terminates it and waits for its end; a thread
// must not destroy itself that way (use FreeOnTerminate instead). A derived
// class whose Execute uses its own members ends the thread in its own
// destructor (Terminate, WaitFor): the base destructor runs only after those
// members are gone.
class TKXDBThread : public TKXDBBaseObject {
public:
    explicit TKXDBThread(int priorityIndex = tpNormal);
    ~TKXDBThread() override;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits without time-out for the thread's end; returns its return value.
    std::int32_t WaitFor();

    bool Created() const { return created_; }
    bool Finished() const { return finished_; }
    int Priority() const { return priority_; }
    std::int32_t ReturnValue() const { return returnValue_; }
    void SetReturnValue(std::int32_t value) { returnValue_ = value; }
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
    // The exception Execute ended with, if any.
    std::exception_ptr FatalException() const { return fatalException_; }

    // Called on the thread after Execute.
    std::function<void(TKXDBThread&)> OnTerminate;

    // Throws EKXDBThreadError for a non-zero error number.
    static void RaiseThreadError(int errorNumber);

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    // Starts the operating-system thread; to be called once, by the most
    // derived constructor.
    void Start();

private:
    void ThreadProc();

    std::thread thread_;
    int priority_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<bool> created_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::int32_t> returnValue_{0};
    std::exception_ptr fatalException_;
    std::mutex joinMutex_;
};

class TKXDBThreadTimer;

// The thread of a running thread timer (priority "lower"): waits for its event
// up to the interval; a time-out fires the timer's callback, a signal ends it.
class TKXDBTimerThread final : public TKXDBThread {
public:
    TKXDBTimerThread(TKXDBThreadTimer& timer, std::uint32_t intervalMs);
    ~TKXDBTimerThread() override;
    // Terminate, then wake the thread so it ends at once.
    void Stop();

protected:
    void Execute() override;

private:
    TKXDBThreadTimer& timer_;
    TKXDBEvent event_;
    std::uint32_t interval_;
};

// Interval timer whose callback runs on its own thread. It runs only while
// enabled, with a callback and a positive interval; each change restarts it,
// so the first tick comes one full interval after the change.
class TKXDBThreadTimer : public TKXDBBaseObject {
public:
    using TKXDBTimerEvent = std::function<void(TKXDBThreadTimer&)>;

    TKXDBThreadTimer() = default;
    ~TKXDBThreadTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t ms);
    const TKXDBTimerEvent& OnTimer() const { return onTimer_; }
    // Always restarts the timer.
    void SetOnTimer(TKXDBTimerEvent callback);
    // True while a timer thread exists.
    bool Running() const { return thread_ != nullptr; }

private:
    friend class TKXDBTimerThread;
    void StopThread();
    void StartThread();
    void Fire();

    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
    TKXDBTimerEvent onTimer_;
    std::unique_ptr<TKXDBTimerThread> thread_;
};

}  // namespace kxdb
