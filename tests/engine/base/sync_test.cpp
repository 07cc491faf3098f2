/*
 * Exercises the locks, the thread base class and the timer built on a thread. Blocking is tested
 * by probing from a second thread through std::async and collecting its result, so the steps stay
 * in a fixed order. Waits that must fail use short timeouts, while waits that must succeed get a
 * long limit that only a hang would use up. The thread subclasses start themselves in their
 * constructors and report through counters, flags or events owned by the test, which therefore
 * have to outlive them.
 */
#include "engine/base/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace kxdb {
namespace {
namespace sync_test {

// Generous bound for "this must happen": only a hang makes a test fail.
constexpr std::uint32_t kLongWaitMs = 10000;

// ---------------------------------------------------------------------------
// Critical section
// ---------------------------------------------------------------------------

TEST(CriticalSection, ReentrantForItsOwnerAndExclusiveForOthers) {
    TKXDBCriticalSection cs;
    cs.Enter();
    cs.Enter();  // would dead-lock if not re-entrant
    // The probe needs its own thread, since the owner would get in again through re-entrancy. It
    // leaves the section on the thread that entered it, and get() waits for the result before the
    // test goes on.
    auto tryFromOther = [&] {
        return std::async(std::launch::async, [&] {
            bool got = cs.TryEnter();
            if (got) cs.Leave();
            return got;
        }).get();
    };
    EXPECT_FALSE(tryFromOther());
    // Two Enter calls need two Leave calls; after the first one the section still belongs to this
    // thread.
    cs.Leave();
    EXPECT_FALSE(tryFromOther()) << "still held once";
    cs.Leave();
    EXPECT_TRUE(tryFromOther());
}

// ---------------------------------------------------------------------------
// Event
// ---------------------------------------------------------------------------

TEST(Event, ResetsAutomaticallyAfterOneWait) {
    TKXDBEvent event;
    EXPECT_EQ(event.WaitFor(0), wrTimeout) << "created not signalled";
    // The event is a flag, not a counter: two signals release one wait, that wait clears the flag,
    // and the next one runs into its timeout.
    event.Signal();
    event.Signal();  // signals do not accumulate
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(20), wrTimeout);
}

TEST(Event, SignalWakesAWaitingThread) {
    TKXDBEvent event;
    auto waiter = std::async(std::launch::async, [&] { return event.WaitFor(kLongWaitMs); });
    // Gives the waiter time to block first. The outcome does not depend on it, because a signal
    // sent earlier stays set until a wait takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Signal();
    EXPECT_EQ(waiter.get(), wrSignaled);
}

// ---------------------------------------------------------------------------
// Semaphore
// ---------------------------------------------------------------------------

TEST(Semaphore, CountsDownToZeroAndNeverAboveItsMaximum) {
    // The arguments are the starting count and the maximum. At 2 of 2 a Release is refused and
    // reported as false, leaving exactly two successful waits; one Release afterwards brings the
    // count from 0 to 1.
    TKXDBSemaphore sem(2, 2);
    EXPECT_FALSE(sem.Release()) << "already at its maximum";
    EXPECT_EQ(sem.WaitFor(0), wrSignaled);
    EXPECT_EQ(sem.WaitFor(0), wrSignaled);
    EXPECT_EQ(sem.WaitFor(20), wrTimeout);
    EXPECT_TRUE(sem.Release());
    EXPECT_EQ(sem.CurrentCount(), 1);
}

TEST(Semaphore, ReleaseFromAnotherThreadWakesTheWaiter) {
    TKXDBSemaphore sem(0, 1);
    auto waiter = std::async(std::launch::async, [&] { return sem.WaitFor(kLongWaitMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sem.Release());
    EXPECT_EQ(waiter.get(), wrSignaled);
    // The waiter used up the released unit, so the count is back at 0 and not at 1.
    EXPECT_EQ(sem.CurrentCount(), 0);
}

// ---------------------------------------------------------------------------
// Reader/writer lock
// ---------------------------------------------------------------------------

TEST(ReadWriteLock, ReadersShareAndKeepAWriterOutUntilTheLastLeaves) {
    TKXDBReadWriteLock lock;
    ASSERT_TRUE(lock.BeginRead(100));
    // The second reader comes from another thread: readers are not tied to one.
    ASSERT_TRUE(std::async(std::launch::async, [&] { return lock.BeginRead(100); }).get());
    EXPECT_EQ(lock.ReaderCount(), 2);

    // This thread is itself one of the readers, and a read hold is not turned into a write hold:
    // the request times out like that of any other writer.
    EXPECT_FALSE(lock.BeginWrite(100)) << "a writer must time out while readers are inside";
    lock.EndRead();
    EXPECT_FALSE(lock.BeginWrite(100)) << "one reader is still inside";
    // The thread that ends this read is not the one that began it, so readers are a plain count
    // without owners.
    std::async(std::launch::async, [&] { lock.EndRead(); }).get();
    EXPECT_EQ(lock.ReaderCount(), 0);
    EXPECT_TRUE(lock.BeginWrite(100));
    lock.EndWrite();
}

TEST(ReadWriteLock, ReaderTimesOutWhileAWriterHoldsTheLock) {
    TKXDBReadWriteLock lock;
    ASSERT_TRUE(lock.BeginWrite(100));
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.BeginRead(50); }).get());
    EXPECT_EQ(lock.ReaderCount(), 0) << "a failed reader must not stay counted";
    // The request comes from the thread that already holds the lock for writing. Unlike the
    // critical section, the write side is not re-entrant, and a nested call without a timeout
    // could not succeed.
    EXPECT_FALSE(lock.BeginWrite(50)) << "writers exclude each other";
    lock.EndWrite();

    // After the writer the lock works normally again.
    EXPECT_TRUE(lock.BeginRead(100));
    lock.EndRead();
    EXPECT_TRUE(lock.BeginWrite(100));
    lock.EndWrite();
}

TEST(ReadWriteLock, WaitingWriterEntersWhenTheLastReaderLeaves) {
    TKXDBReadWriteLock lock;
    ASSERT_TRUE(lock.BeginRead());
    std::atomic<bool> writing{false};
    // The flag is set after BeginWrite returns, so it stays false as long as the writer is blocked
    // by the reader.
    auto writer = std::async(std::launch::async, [&] {
        bool got = lock.BeginWrite(kLongWaitMs);
        writing = got;
        return got;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(writing);
    lock.EndRead();
    EXPECT_TRUE(writer.get());
    // The write hold was taken on the async thread and is given back here, so it is not tied to a
    // thread either.
    lock.EndWrite();
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

class LoopThread : public TKXDBThread {
public:
    // Start comes last: loops_ is already bound when Execute begins to use it on the new thread.
    explicit LoopThread(std::atomic<int>& loops) : loops_(loops) { Start(); }
    // Stopping and joining must happen in this destructor. Once it has ended, the derived part is
    // gone, and a base class destructor would come too late for an Execute that is still running.
    ~LoopThread() override { Terminate(); WaitFor(); }

protected:
    void Execute() override {
        // Terminate does not interrupt anything, it sets a request that the loop has to poll. The
        // short sleep bounds how long the thread takes to notice.
        while (!Terminated()) {
            ++loops_;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // WaitFor hands this value to its caller after the thread has ended.
        SetReturnValue(42);
    }

private:
    std::atomic<int>& loops_;
};

TEST(Thread, RunsUntilTerminatedAndHandsBackItsReturnValue) {
    std::atomic<int> loops{0};
    LoopThread thread(loops);
    EXPECT_TRUE(thread.Created());
    while (loops < 3) std::this_thread::yield();
    // The destructor of LoopThread asks and waits once more at the end of the test, so both calls
    // must also work on a finished thread.
    thread.Terminate();
    EXPECT_EQ(thread.WaitFor(), 42);
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, DestroyingARunningThreadTerminatesAndJoinsIt) {
    std::atomic<int> loops{0};
    {
        LoopThread thread(loops);
        while (loops < 1) std::this_thread::yield();
    }  // must not hang nor leave a running thread behind
    // The counter is read after the join; if the thread were still running, the 20 ms below would
    // let it count on.
    int after = loops;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(loops, after);
}

class ThrowingThread : public TKXDBThread {
public:
    explicit ThrowingThread(std::atomic<bool>& terminated) {
        // The callback is set before Start, as the thread may finish at once. Capturing the
        // parameter by reference refers to the caller's flag itself, so it stays usable after the
        // constructor returns.
        OnTerminate = [&terminated](TKXDBThread&) { terminated = true; };
        Start();
    }
    ~ThrowingThread() override { WaitFor(); }

protected:
    void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, TerminateCallbackRunsAlsoWhenExecuteThrows) {
    std::atomic<bool> terminated{false};
    ThrowingThread thread(terminated);
    thread.WaitFor();
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(thread.Finished());
    // An exception that left a thread function would end the process, so the base class keeps it
    // for others to inspect. The ASSERT guards the next line, because rethrowing a null exception
    // pointer is undefined.
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

class SelfFreeingThread : public TKXDBThread {
public:
    SelfFreeingThread(TKXDBEvent& go, TKXDBEvent& destroyed) : go_(go), destroyed_(destroyed) {
        // Must be set before Start, so that the thread finds it even if it ends immediately.
        SetFreeOnTerminate(true);
        Start();
    }
    // No WaitFor here, unlike in the other subclasses: this runs on the thread itself, which would
    // wait for its own end.
    ~SelfFreeingThread() override { destroyed_.Signal(); }

protected:
    // Holds the thread back until the test has finished constructing the object and given up its
    // pointer. Otherwise the object could be freed while its constructor is still running.
    void Execute() override { go_.WaitFor(kLongWaitMs); }

private:
    TKXDBEvent& go_;
    TKXDBEvent& destroyed_;
};

TEST(Thread, FreeOnTerminateFreesTheObjectOnItsOwnThread) {
    TKXDBEvent go;
    TKXDBEvent destroyed;
    // Owned by its own thread from here on.
    std::make_unique<SelfFreeingThread>(go, destroyed).release();
    go.Signal();
    // The event is the only proof available, since the test keeps no pointer and the object must
    // not be touched any more.
    EXPECT_EQ(destroyed.WaitFor(kLongWaitMs), wrSignaled);
}

TEST(Thread, ThreadErrorNamesTheSystemTextAndNumber) {
    EXPECT_NO_THROW(TKXDBThread::RaiseThreadError(0));
    try {
        TKXDBThread::RaiseThreadError(11);
        FAIL() << "expected a thread error";
    } catch (const EKXDBThreadError& e) {
        std::string text = e.what();
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(text.rfind("Thread error: ", 0), 0u) << text;
        EXPECT_NE(text.find(" (11)"), std::string::npos) << text;
        // The system's wording differs between platforms, so the test compares lengths: anything
        // longer than the bare frame has some text in the middle.
        EXPECT_GT(text.size(), std::string("Thread error:  (11)").size()) << "system text missing";
        EXPECT_EQ(e.ErrorNumber(), 11);
    }
}

// ---------------------------------------------------------------------------
// Thread timer
// ---------------------------------------------------------------------------

TEST(ThreadTimer, TicksOnItsOwnThreadWhileEnabled) {
    TKXDBThreadTimer timer;
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());

    std::atomic<int> ticks{0};
    // Starts true and is cleared by any tick that runs on the test's thread or passes a different
    // timer, so one bad tick is enough to fail.
    std::atomic<bool> otherThread{true};
    TKXDBEvent thirdTick;
    const auto testThread = std::this_thread::get_id();
    timer.SetInterval(5);
    timer.SetOnTimer([&](TKXDBThreadTimer& t) {
        if (&t != &timer || std::this_thread::get_id() == testThread) otherThread = false;
        // Comparing with 3 exactly signals once, however many ticks follow.
        if (++ticks == 3) thirdTick.Signal();
    });
    EXPECT_FALSE(timer.Running()) << "not enabled yet";
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Running());
    ASSERT_EQ(thirdTick.WaitFor(kLongWaitMs), wrSignaled);
    EXPECT_TRUE(otherThread);

    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    // The value is read after SetEnabled(false) has returned; by then the timer thread must have
    // ended, or a late tick could still change it.
    int stopped = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, stopped) << "no tick after disabling";
}

TEST(ThreadTimer, StartsNoThreadWithoutIntervalOrCallback) {
    TKXDBThreadTimer noCallback;
    noCallback.SetEnabled(true);
    EXPECT_FALSE(noCallback.Running());

    TKXDBThreadTimer zeroInterval;
    zeroInterval.SetInterval(0);
    zeroInterval.SetOnTimer([](TKXDBThreadTimer&) {});
    zeroInterval.SetEnabled(true);
    EXPECT_FALSE(zeroInterval.Running());
    // The timer was enabled all along, so supplying the missing interval starts the thread without
    // another SetEnabled. Removing the callback stops it in the same way: enabled state, interval
    // and callback are weighed again on each change.
    zeroInterval.SetInterval(50);
    EXPECT_TRUE(zeroInterval.Running());
    zeroInterval.SetOnTimer(nullptr);
    EXPECT_FALSE(zeroInterval.Running());
}

TEST(ThreadTimer, StoppingDuringALongIntervalEndsAtOnce) {
    // With a one-minute interval a stop that waited for the interval would
    // hang the test; the event must wake the thread.
    std::atomic<int> ticks{0};
    // Held by pointer so that the other thread can destroy it while the test watches the time.
    auto timer = std::make_unique<TKXDBThreadTimer>();
    timer->SetInterval(60000);
    timer->SetOnTimer([&](TKXDBThreadTimer&) { ++ticks; });
    timer->SetEnabled(true);
    ASSERT_TRUE(timer->Running());
    // Stopping runs on a second thread so that the test can limit its wait and report the delay.
    // The timer is enabled again after the first stop, so both ways of stopping, disabling and
    // destroying, meet a thread in its long wait.
    auto stop = std::async(std::launch::async, [&] {
        timer->SetEnabled(false);
        timer->SetEnabled(true);
        timer.reset();  // the destructor stops the running thread as well
    });
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready)
        << "stopping waited for the interval";
    stop.get();
    // Neither starting the timer nor waking it to stop may count as a tick.
    EXPECT_EQ(ticks, 0);
}

}  // namespace sync_test
}  // namespace
}  // namespace kxdb
