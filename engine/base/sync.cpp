/*
 * Provides an event, a counting semaphore, a reader/writer lock, a thread class and a periodic
 * timer. Event and semaphore each guard their state with a mutex and wait through TimedWait; the
 * reader/writer lock is built from two such semaphores. A thread runs ThreadProc, which calls
 * Execute, then the termination callback, and may finally delete its own object. The timer owns a
 * thread that sleeps on an event and treats each time-out as a tick, and every change of settings
 * stops that thread before a new one starts.
 */
#include "engine/base/sync.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace kxdb {

namespace {

using Clock = std::chrono::steady_clock;

// Waits on cond until ready() or the time-out; true when ready.
template <class Ready>
bool TimedWait(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs,
               Ready ready) {
    if (timeoutMs == KXDB_INFINITE) {
        cond.wait(lock, ready);
        return true;
    }
    // The deadline is fixed once, so spurious wake-ups do not lengthen the wait. A time-out of 0
    // just tests the condition.
    return cond.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeoutMs), ready);
}

std::string SystemErrorText(int errorNumber) {
    return std::system_category().message(errorNumber);
}

}  // namespace

// ---------------------------------------------------------------------------
// Event
// ---------------------------------------------------------------------------

void TKXDBEvent::Signal() {
    {
        // Setting the flag under the mutex keeps a waiter from missing it between its test and its
        // sleep. The flag stays set until a wait consumes it, and several signals before that
        // count as one.
        std::lock_guard<std::mutex> lock(mutex_);
        signaled_ = true;
    }
    cond_.notify_one();
}

TKXDBWaitResult TKXDBEvent::WaitFor(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!TimedWait(cond_, lock, timeoutMs, [this] { return signaled_; })) return wrTimeout;
    signaled_ = false;  // automatic reset
    return wrSignaled;
}

// ---------------------------------------------------------------------------
// Semaphore
// ---------------------------------------------------------------------------

TKXDBSemaphore::TKXDBSemaphore(std::int32_t initialCount, std::int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

bool TKXDBSemaphore::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // At the maximum the release is refused and the count stays unchanged.
        if (count_ >= maximum_) return false;
        ++count_;
    }
    cond_.notify_one();
    return true;
}

TKXDBWaitResult TKXDBSemaphore::WaitFor(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!TimedWait(cond_, lock, timeoutMs, [this] { return count_ > 0; })) return wrTimeout;
    // Still under the lock that saw count_ above 0, so two waiters cannot take the same unit.
    --count_;
    return wrSignaled;
}

std::int32_t TKXDBSemaphore::CurrentCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// ---------------------------------------------------------------------------
// Reader/writer lock
// ---------------------------------------------------------------------------

TKXDBReadWriteLock::TKXDBReadWriteLock() : guard_(1, 1), writer_(1, 1) {}

bool TKXDBReadWriteLock::BeginRead(std::uint32_t timeoutMs) {
    // guard_ protects readers_ and stays held while the first reader waits for writer_, so later
    // readers queue behind it.
    guard_.WaitFor();
    bool entered = true;
    if (readers_++ == 0) {
        // The first reader takes the writer semaphore for the whole group.
        if (writer_.WaitFor(timeoutMs) != wrSignaled) {
            // Takes the count back, so that the next reader is again the first and tries for
            // writer_ itself.
            --readers_;
            entered = false;
        }
    }
    guard_.Release();
    return entered;
}

void TKXDBReadWriteLock::EndRead() {
    guard_.WaitFor();
    // Only the step from 1 to 0 lets writers in. The last reader may be a different thread from
    // the first, which a semaphore permits and a mutex would not.
    if (readers_ > 0 && --readers_ == 0) writer_.Release();
    guard_.Release();
}

// The semaphore knows no owner, so a thread that already holds the write lock and asks again waits
// like any other.
bool TKXDBReadWriteLock::BeginWrite(std::uint32_t timeoutMs) { return writer_.WaitFor(timeoutMs) == wrSignaled; }

void TKXDBReadWriteLock::EndWrite() { writer_.Release(); }

std::int32_t TKXDBReadWriteLock::ReaderCount() {
    guard_.WaitFor();
    std::int32_t n = readers_;
    guard_.Release();
    return n;
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

EKXDBThreadError::EKXDBThreadError(int errorNumber)
    : std::runtime_error("Thread error: " + SystemErrorText(errorNumber) + " (" + std::to_string(errorNumber) + ")"),
      errorNumber_(errorNumber) {}

void TKXDBThread::RaiseThreadError(int errorNumber) {
    if (errorNumber != 0) throw EKXDBThreadError(errorNumber);
}

// Clamped to 0..6 because ThreadProc uses the value as an index into its table of seven entries.
TKXDBThread::TKXDBThread(int priorityIndex) : priority_(priorityIndex < 0 ? 0 : (priorityIndex > 6 ? 6 : priorityIndex)) {}

TKXDBThread::~TKXDBThread() {
    if (created_ && !finished_) Terminate();
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable()) {
        // A thread cannot join itself, so on its own thread the handle is let go instead.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // freed by its own thread (FreeOnTerminate)
        else
            thread_.join();
    }
}

void TKXDBThread::Start() {
    // Held until thread_ is assigned, so a very short free-on-terminate thread cannot reach its
    // detach in ThreadProc before that.
    std::lock_guard<std::mutex> lock(joinMutex_);
    try {
        thread_ = std::thread(&TKXDBThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        // RaiseThreadError takes 0 as success, so a zero code is replaced to make sure the failure
        // is raised.
        RaiseThreadError(e.code().value() != 0 ? e.code().value() : EAGAIN);
    }
    created_ = true;
}

std::int32_t TKXDBThread::WaitFor() {
    std::lock_guard<std::mutex> lock(joinMutex_);
    // After the first join the thread is no longer joinable, so further calls return the stored
    // value at once.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) RaiseThreadError(EDEADLK);
        thread_.join();
    }
    return returnValue_;
}

void TKXDBThread::DoTerminate() {
    // Runs on the ending thread itself, not on the one that created the object.
    if (OnTerminate) OnTerminate(*this);
}

void TKXDBThread::ThreadProc() {
    // Priorities below normal lower the thread's nice value; raising it above
    // normal needs privileges that an office program does not have, so those
    // run at normal priority.
    static const int kNice[] = {19, 10, 5, 0, 0, 0, 0};
    // Indexes 0, 1 and 2 give nice values 19, 10 and 5; the others skip the call. The kernel
    // thread id limits the change to this thread.
    if (kNice[priority_] != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice[priority_]);

    // A thread terminated before it got here skips Execute but still runs DoTerminate.
    if (!terminated_) {
        try {
            Execute();
        } catch (...) {
            // An exception leaving the thread function would end the whole process, so it is kept
            // here. One from DoTerminate is stored only when Execute left none.
            fatalException_ = std::current_exception();
        }
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!fatalException_) fatalException_ = std::current_exception();
    }
    bool freeSelf = freeOnTerminate_;
    finished_ = true;
    if (freeSelf) {
        {
            // The inner block releases joinMutex_ before the delete, which destroys that mutex
            // along with the object.
            std::lock_guard<std::mutex> lock(joinMutex_);
            thread_.detach();
        }
        delete this;  // a free-on-terminate thread owns itself
    }
}

// ---------------------------------------------------------------------------
// Timer thread
// ---------------------------------------------------------------------------

TKXDBTimerThread::TKXDBTimerThread(TKXDBThreadTimer& timer, std::uint32_t intervalMs)
    : TKXDBThread(tpLower), timer_(timer), interval_(intervalMs) {
    // Started last, when timer_ and interval_ are set, because Execute reads both.
    Start();
}

TKXDBTimerThread::~TKXDBTimerThread() {
    // Must happen in this destructor: by the time the base class joins, event_ would already be
    // destroyed while Execute might still use it.
    Stop();
    WaitFor();
}

void TKXDBTimerThread::Stop() {
    // The flag comes before the signal, so the woken thread finds it set and leaves without
    // another tick.
    Terminate();
    event_.Signal();
}

void TKXDBTimerThread::Execute() {
    while (!Terminated()) {
        // Doubles as a sleep that Stop can cut short. The callback runs between waits, so an
        // interval of 1000 ms with a 200 ms callback ticks about every 1200 ms.
        TKXDBWaitResult result = event_.WaitFor(interval_);
        if (Terminated()) return;
        switch (result) {
            case wrTimeout:
                timer_.Fire();
                break;
            case wrAbandoned:
                break;
            default:  // signalled or failed
                Terminate();
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Thread timer
// ---------------------------------------------------------------------------

TKXDBThreadTimer::~TKXDBThreadTimer() {
    enabled_ = false;
    StopThread();
}

void TKXDBThreadTimer::StopThread() {
    if (thread_) {
        thread_->Stop();
        // Must not run on the timer's own thread, where WaitFor raises EDEADLK.
        thread_->WaitFor();
        thread_.reset();
    }
}

void TKXDBThreadTimer::StartThread() {
    // An interval of 0 or an empty callback leaves the timer without a thread even when enabled;
    // setting the missing value later starts it.
    if (interval_ > 0 && enabled_ && onTimer_) thread_ = std::make_unique<TKXDBTimerThread>(*this, interval_);
}

void TKXDBThreadTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    StopThread();
    enabled_ = value;
    StartThread();
}

void TKXDBThreadTimer::SetInterval(std::uint32_t ms) {
    // Setting the same value does not disturb the running period; a new value begins a full
    // interval from now.
    if (ms == interval_) return;
    StopThread();
    interval_ = ms;
    StartThread();
}

void TKXDBThreadTimer::SetOnTimer(TKXDBTimerEvent callback) {
    // The old thread is stopped before the callback changes, so a tick never
    // runs a half-assigned callback.
    StopThread();
    onTimer_ = std::move(callback);
    StartThread();
}

void TKXDBThreadTimer::Fire() {
    // Reads onTimer_ without a lock, which holds because SetOnTimer joins the timer thread before
    // replacing it.
    if (onTimer_) onTimer_(*this);
}

}  // namespace kxdb
