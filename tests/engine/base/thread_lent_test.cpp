/*
 * Checks how TKXDBThreadLent lends out an object kept per thread. The first use borrows it, a
 * nested use gets a separate one, and the end of the borrowing scope hands it back. A different
 * tag type, a constructor argument of false and another thread each lead to a different object.
 */
#include "engine/base/thread_lent.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kxdb {
namespace {
namespace thread_lent_test {

struct Kept {
    std::vector<int> values;
};
struct OtherUse {};

TEST(ThreadLent, OneUseAtATimeBorrowsTheThreadsObjectAndANestedUseGetsItsOwn) {
    Kept* first = nullptr;
    {
        TKXDBThreadLent<Kept> outer;
        ASSERT_TRUE(outer.Borrowed());
        // The address outlives the scope so that the last check can recognise the same object.
        first = &outer.Get();
        outer.Get().values = {1, 2};
        {
            TKXDBThreadLent<Kept> inner;
            EXPECT_FALSE(inner.Borrowed());
            EXPECT_NE(&inner.Get(), first);
            EXPECT_TRUE(inner.Get().values.empty());
        }
        // Another kind of use of the same type keeps an object of its own.
        TKXDBThreadLent<Kept, OtherUse> other;
        EXPECT_TRUE(other.Borrowed());
        EXPECT_NE(&other.Get(), first);
        outer.Get().values.clear();
    }
    // Handed back: the next use borrows the same object again.
    TKXDBThreadLent<Kept> again;
    EXPECT_TRUE(again.Borrowed());
    EXPECT_EQ(&again.Get(), first);
}

TEST(ThreadLent, AUseThatMustNotBorrowAndAnotherThreadGetOtherObjects) {
    TKXDBThreadLent<Kept> mine;
    ASSERT_TRUE(mine.Borrowed());
    {
        TKXDBThreadLent<Kept> fresh(false);
        EXPECT_FALSE(fresh.Borrowed());
        EXPECT_NE(&fresh.Get(), &mine.Get());
    }
    const Kept* theirs = nullptr;
    bool theyBorrowed = false;
    std::thread other([&] {
        TKXDBThreadLent<Kept> lent;
        theyBorrowed = lent.Borrowed();
        theirs = &lent.Get();
    });
    // Joining first makes the thread's plain writes visible here; the pointer is then compared,
    // not followed.
    other.join();
    EXPECT_TRUE(theyBorrowed);
    EXPECT_NE(theirs, &mine.Get());
}

}  // namespace thread_lent_test
}  // namespace
}  // namespace kxdb
