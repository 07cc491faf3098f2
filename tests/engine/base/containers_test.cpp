/*
 * Tests the engine's containers: an object list that may own its items, a table that gives objects
 * numbers, a flat bitmap and a sparse bitmap built as a tree. Handle numbers and bits count from
 * 1, so 0 means "none" or "before the first". Searches take the position by reference, look
 * strictly beyond it and move it to what they found, which lets a plain while loop walk a
 * container. The larger sparse tests repeat the operations on a simple model and compare; their
 * random generators have fixed seeds, so a failure can be repeated.
 */
#include "engine/base/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kxdb {
namespace {
namespace containers_test {

// ---------------------------------------------------------------------------
// Object list
// ---------------------------------------------------------------------------

// Records its destruction in a shared log.
struct Tracked {
    // Holds the log by reference, so the log has to outlive the object. The tests declare the log
    // before the list for this reason: locals are destroyed in reverse order.
    Tracked(int id, std::vector<int>& log) : id(id), log(log) {}
    ~Tracked() { log.push_back(id); }
    int id;
    std::vector<int>& log;
};

TEST(ObjectList, OwningListFreesOnDeleteClearAndShrinkButNotOnExtract) {
    std::vector<int> freed;
    TKXDBObjectList<Tracked> list(true);
    for (int i = 1; i <= 5; ++i) list.Add(std::make_unique<Tracked>(i, freed));

    // Frees object 1 and closes the gap, leaving 2 3 4 5.
    list.Delete(0);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0]->id, 2) << "gap closed";

    // Ownership passes to the caller: the slot goes, the object stays alive, and the list is left
    // with 3 4 5.
    std::unique_ptr<Tracked> extracted = list.ExtractOwned(0);
    EXPECT_EQ(freed, (std::vector<int>{1})) << "Extract must not free";
    EXPECT_EQ(extracted->id, 2);

    list.SetCount(2);  // 3 4 5 -> 3 4
    EXPECT_EQ(freed, (std::vector<int>{1, 5}));
    list.SetCount(4);  // grows with nulls
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.Last(), nullptr);

    list.Clear();
    // Clear frees from the end to the front, so 4 comes before 3. The two null slots add nothing
    // to the log.
    EXPECT_EQ(freed, (std::vector<int>{1, 5, 4, 3}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(ObjectList, NonOwningListNeverFreesAndAssignSharesObjects) {
    std::vector<int> freed;
    TKXDBObjectList<Tracked> owner(true);
    owner.Add(std::make_unique<Tracked>(1, freed));
    owner.Add(std::make_unique<Tracked>(2, freed));
    {
        TKXDBObjectList<Tracked> view(false);
        // Assign copies the pointers but not the ownership: view was made non-owning and stays so,
        // otherwise its Clear below would free objects that owner still holds.
        view.Assign(owner);
        ASSERT_EQ(view.Count(), 2);
        EXPECT_EQ(view[0], owner[0]) << "objects are shared, not copied";
        EXPECT_TRUE(view.Remove(owner[1]));
        view.Clear();
    }
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(owner.Count(), 2);
}

TEST(ObjectList, InsertMoveIndexOfAndRemove) {
    int a = 1, b = 2, c = 3, d = 4;
    TKXDBObjectList<int> list(false);
    list.Add(&a);
    list.Add(&c);
    list.Insert(1, &b);  // a b c
    list.Insert(0, &d);  // d a b c
    // Move takes the item out and puts it back so that it ends at index 3; the three items behind
    // it each move one place forward.
    list.Move(0, 3);     // a b c d
    std::vector<int> seen;
    for (int* p : list) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.IndexOf(&c), 2);
    int absent = 9;
    EXPECT_EQ(list.IndexOf(&absent), -1);
    EXPECT_FALSE(list.Remove(&absent));
    EXPECT_TRUE(list.Remove(&b));
    // With b gone from index 1, c moves from index 2 to 1.
    EXPECT_EQ(list.IndexOf(&c), 1);
}

TEST(ObjectList, CapacityGrowsInStepsOf256AndIsKeptByClear) {
    TKXDBObjectList<int> list(false);
    int x = 0;
    list.Add(&x);
    EXPECT_EQ(list.Capacity(), 256);
    // 257 items are one more than a single step of 256 holds, so the capacity rises to 512; the
    // 256 slots beside x are null.
    list.SetCount(257);
    EXPECT_EQ(list.Capacity(), 512);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 512);
}

// The item arrays of lists are kept per thread for the next list: a list
// made on one thread and freed on another (after the first has ended), or
// grown past its first array, keeps its items and frees cleanly.
TEST(ObjectList, ItemArraysOutliveTheThreadThatMadeThem) {
    using List = TKXDBObjectList<std::string>;
    std::vector<std::unique_ptr<List>> lists;
    std::thread maker([&lists] {
        for (int i = 0; i < 100; ++i) {
            auto list = std::make_unique<List>(true);
            // The list is an owning one, so it takes over the raw pointer. List i gets i * 3 + 1
            // items, from 1 up to 298, so the later lists outgrow their first array of 256.
            for (int k = 0; k <= i * 3; ++k) list->Add(new std::string(std::to_string(i) + "/" + std::to_string(k)));
            lists.push_back(std::move(list));
        }
    });
    // The join comes before any read here, so the vector needs no lock although two threads use
    // it.
    maker.join();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(lists[static_cast<std::size_t>(i)]->Count(), i * 3 + 1);
        EXPECT_EQ(*lists[static_cast<std::size_t>(i)]->Last(), std::to_string(i) + "/" + std::to_string(i * 3));
        // Rounds the item count up to a multiple of 256. List 85 has exactly 256 items and stays
        // at 256; list 86 has 259 and is at 512.
        EXPECT_EQ(lists[static_cast<std::size_t>(i)]->Capacity(), (i * 3 + 1 + 255) / 256 * 256);
    }
    // Shrinking to 50 destroys lists 50 to 99 on a third thread, neither the one that made them
    // nor this one. The first 50 are freed here by the clear below.
    std::thread dropper([&lists] { lists.resize(50); });
    dropper.join();
    lists.clear();
    // Arrays given back here are taken again by new lists.
    for (int round = 0; round < 3; ++round) {
        // Two lists live side by side, so an array handed out twice would show the other list's
        // string.
        List a(true);
        List b(true);
        a.Add(new std::string("a"));
        b.Add(new std::string("b"));
        EXPECT_EQ(*a.First(), "a");
        EXPECT_EQ(*b.First(), "b");
        EXPECT_EQ(a.Capacity(), 256);
    }
}

TEST(ObjectList, SortOrdersByTheCompareCallback) {
    const std::vector<std::vector<int>> cases = {
        {2, 1},
        {5, 3, 9, 1, 3, 7, 3, 0, 8, 2},
        {1, 2, 3, 4, 5, 6},
        {6, 5, 4, 3, 2, 1},
        {4, 4, 4, 4},
    };
    // Follows the usual three-way rule: negative, zero or positive. Comparing instead of
    // subtracting avoids overflow for far apart values.
    auto compare = [](const int* x, const int* y) { return *x < *y ? -1 : (*x > *y ? 1 : 0); };
    // Taken by value because the list wants pointers to non-const ints and cases is const.
    for (auto values : cases) {
        TKXDBObjectList<int> list(false);
        for (int& v : values) list.Add(&v);
        list.Sort(compare);
        std::vector<int> sorted;
        for (int* p : list) sorted.push_back(*p);
        // Sorting the list moves pointers and leaves values in its old order, so it can still
        // serve as the input for std::sort.
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
    // A larger shuffled set (several recursion levels).
    std::vector<int> values(1000);
    // 7919 shares no factor with 1000, so this gives each number from 0 to 999 exactly once in
    // mixed order. After sorting, the item at index i must therefore be i.
    for (int i = 0; i < 1000; ++i) values[static_cast<std::size_t>(i)] = (i * 7919) % 1000;
    TKXDBObjectList<int> list(false);
    for (int& v : values) list.Add(&v);
    list.Sort(compare);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(*list[i], i);
}

// ---------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------

struct Registered : TKXDBHandleObject {
    // The counter is optional: without one the destructor counts nothing, which suits the tests
    // that keep their objects on the stack.
    explicit Registered(int* freedCount = nullptr) : freedCount(freedCount) {}
    ~Registered() override {
        if (freedCount) ++*freedCount;
    }
    int* freedCount;
};

TEST(HandleObjects, HandsOutLowestFreeNumberAndReportsCapacity) {
    TKXDBHandleObjects handles(2, false);
    Registered a, b, c;
    EXPECT_EQ(handles.Add(&a), 1u);
    EXPECT_EQ(handles.Add(&b), 2u);
    EXPECT_EQ(a.Handle(), 1u);
    EXPECT_EQ(b.Handle(), 2u);
    try {
        handles.Add(&c);
        // Reached when Add didn't throw; without it a missing error would pass unnoticed.
        FAIL() << "expected the capacity error";
    } catch (const EKXDBHandleObjectsError& e) {
        EXPECT_STREQ(e.what(), "Handle objects container capacity (2) exceeded");
    }
    // A refused Add leaves the object's number at 0, the mark of an unregistered object.
    EXPECT_EQ(c.Handle(), 0u);

    EXPECT_TRUE(handles.Remove(&a));
    EXPECT_EQ(a.Handle(), 0u);
    EXPECT_FALSE(handles.Remove(&a)) << "no longer registered";
    EXPECT_FALSE(handles.IsAllocated(1));
    EXPECT_EQ(handles.Add(&c), 1u) << "number 1 is reused";
    EXPECT_EQ(handles.GetObject(1), &c);

    // The container frees whatever is still registered when it ends, and these objects live on the
    // stack, so they must be taken out first.
    handles.Remove(&b);
    handles.Remove(&c);
}

TEST(HandleObjects, NavigatesUsedNumbersAndValidatesNumbers) {
    TKXDBHandleObjects handles(64, false);
    std::vector<std::unique_ptr<Registered>> objects;
    for (int i = 0; i < 40; ++i) {
        objects.push_back(std::make_unique<Registered>());
        handles.Add(objects.back().get());
    }
    // Takes out indexes 0, 3, ..., 39, which are numbers 1, 4, ..., 40 since numbering starts at
    // 1. Of the 40 objects 26 stay.
    for (int i = 0; i < 40; i += 3) handles.Remove(objects[static_cast<std::size_t>(i)].get());

    std::vector<std::uint32_t> seen;
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    // Starting from 0, GetNext skips the gaps, sets n and object together, and sets object to null
    // when nothing is left.
    while (handles.GetNext(n, object)) {
        EXPECT_EQ(object->Handle(), n);
        seen.push_back(n);
    }
    EXPECT_EQ(object, nullptr);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 1; i <= 40; ++i)
        if ((i - 1) % 3 != 0) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(handles.Count(), expected.size());

    EXPECT_FALSE(handles.IsValidHandle(0));
    // Validity is a matter of range alone: 64 is within the capacity although no object has that
    // number.
    EXPECT_TRUE(handles.IsValidHandle(64));
    EXPECT_FALSE(handles.IsValidHandle(65));
    EXPECT_EQ(handles.GetObject(0), nullptr);
    EXPECT_EQ(handles.GetObject(1), nullptr) << "removed";
    EXPECT_EQ(handles.GetObject(65), nullptr);

    // The vector owns the objects and is destroyed before the container, so none may stay
    // registered. For those removed above, Remove just returns false.
    for (auto& o : objects) handles.Remove(o.get());
}

TEST(HandleObjects, ClearFreesRegisteredObjectsButNotRemovedOnes) {
    int freed = 0;
    auto kept = std::make_unique<Registered>(&freed);
    {
        TKXDBHandleObjects handles(16, false);
        // release() hands the object to the container, which deletes it in Clear or in its
        // destructor.
        for (int i = 0; i < 3; ++i) handles.Add(std::make_unique<Registered>(&freed).release());
        handles.Add(kept.get());
        EXPECT_TRUE(handles.Remove(kept.get()));
        handles.Clear();
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(handles.Count(), 0u);
        handles.Add(std::make_unique<Registered>(&freed).release());
    }  // the destructor frees the last one
    // Three objects went with Clear and one with the container. The object in kept was removed
    // before and is still alive, so it isn't counted.
    EXPECT_EQ(freed, 4);
}

TEST(HandleObjects, PerNumberWriteLocks) {
    TKXDBHandleObjects handles(8, true);
    Registered a, b;
    handles.Add(&a, true);  // takes number 1's write lock
    // The lock isn't re-entrant: the thread that already holds it through Add is refused as well.
    EXPECT_FALSE(handles.LockHandle(&a, 10)) << "already locked by Add";

    // Removing without unlock leaves number 1 locked: a new object cannot take it.
    handles.Remove(&a, false);
    try {
        handles.Add(&b, true);
        FAIL() << "expected the lock error";
    } catch (const EKXDBHandleObjectsError& e) {
        EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
    }
    EXPECT_EQ(b.Handle(), 0u) << "a failed Add registers nothing";
    EXPECT_FALSE(handles.IsAllocated(1));

    // Unlock through a registered object, then Add with lock succeeds.
    handles.Add(&a, false);
    handles.UnlockHandle(&a);
    EXPECT_TRUE(handles.LockHandle(&a, 10));
    // With true the lock is released along with the number, which is why b can take number 1 with
    // its lock right after.
    handles.Remove(&a, true);
    EXPECT_EQ(handles.Add(&b, true), 1u);
    handles.Remove(&b, true);

    TKXDBHandleObjects noLocks(8, false);
    // An object can go into another container once its first one has let go of it.
    noLocks.Add(&a);
    EXPECT_FALSE(noLocks.LockHandle(&a, 10)) << "a container without locks locks nothing";
    noLocks.Remove(&a);
}

// ---------------------------------------------------------------------------
// Flat bitmap
// ---------------------------------------------------------------------------

TEST(Bitmap, SizeOf33UsesTwoWordsAndKeepsBitsAboveTheSizeClear) {
    TKXDBBitmap bits(33);
    EXPECT_EQ(bits.WordCount(), 2u);
    // 33 bits fill the first 32-bit word and one bit of the second. The other 31 bits of that word
    // must stay clear, or the count, the word and the searches would see bits that don't exist.
    bits.SetAll();
    EXPECT_EQ(bits.Count(), 33u);
    EXPECT_EQ(bits.Words()[1], 1u) << "only bit 33 of the second word";
    std::uint32_t n = 33;
    EXPECT_FALSE(bits.FindNextClear(n));
    n = 0;
    EXPECT_FALSE(bits.FindNextClear(n));

    // Leaves 1 to 32 set and 33 clear, so that Not turns it round: just bit 33 is set afterwards,
    // and the spare bits must not be flipped along.
    bits.ClearBit(33);
    bits.Not();
    EXPECT_EQ(bits.Count(), 1u);
    EXPECT_TRUE(bits.GetBit(33));

    bits.SetAll();
    bits.SetSize(20);  // shrinking clears what is above the new size
    bits.SetSize(40);  // growing adds clear bits
    EXPECT_EQ(bits.Count(), 20u);
    n = 0;
    ASSERT_TRUE(bits.FindNextClear(n));
    // Bits 21 to 33 were set before the shrink. Had they been left in the words, growing would
    // bring them back and the first clear bit would be 34.
    EXPECT_EQ(n, 21u);
}

TEST(Bitmap, SearchesAcrossWords) {
    TKXDBBitmap bits(200);
    // 32 and 33 lie on either side of a word edge, 200 is the last bit of the bitmap, and the word
    // for bits 129 to 160 stays empty, so the searches have to step over it.
    for (std::uint32_t b : {1u, 32u, 33u, 100u, 200u}) bits.SetBit(b);

    std::vector<std::uint32_t> forward;
    std::uint32_t n = 0;
    while (bits.FindNextSet(n)) forward.push_back(n);
    EXPECT_EQ(forward, (std::vector<std::uint32_t>{1, 32, 33, 100, 200}));

    std::vector<std::uint32_t> backward;
    // One above the size, so that bit 200 itself is found: the backward search looks strictly
    // below n.
    n = 201;
    while (bits.FindPrior(n)) backward.push_back(n);
    EXPECT_EQ(backward, (std::vector<std::uint32_t>{200, 100, 33, 32, 1}));

    n = 1;
    EXPECT_FALSE(bits.FindPrior(n));
    n = 200;
    EXPECT_FALSE(bits.FindNextSet(n));

    n = 0;
    ASSERT_TRUE(bits.FindNextClear(n));
    EXPECT_EQ(n, 2u);
    // Bits 32 and 33 are both set, so the search has to pass the word edge to reach 34.
    n = 31;
    ASSERT_TRUE(bits.FindNextClear(n));
    EXPECT_EQ(n, 34u);

    std::uint32_t counter = 0;
    n = 0;
    // counter goes up with each set bit passed until it reaches the target: 1, 32, 33 makes three.
    EXPECT_TRUE(bits.FindNextNth(n, counter, 3));
    EXPECT_EQ(n, 33u);
    EXPECT_EQ(counter, 3u);
    counter = 0;
    n = 0;
    // With five bits for a target of nine the search fails, yet counter and n still tell how far
    // it got.
    EXPECT_FALSE(bits.FindNextNth(n, counter, 9));
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(n, 200u) << "the last set bit passed";
    counter = 0;
    n = 201;
    EXPECT_TRUE(bits.FindPriorNth(n, counter, 2));
    EXPECT_EQ(n, 100u);
}

TEST(Bitmap, AndOrCombineUpToTheSize) {
    TKXDBBitmap a(70), b(40);
    for (std::uint32_t x : {1u, 35u, 64u, 70u}) a.SetBit(x);
    for (std::uint32_t x : {1u, 2u, 35u, 40u}) b.SetBit(x);

    TKXDBBitmap both;
    both.Assign(a);
    both.And(b);
    std::vector<std::uint32_t> got;
    std::uint32_t n = 0;
    while (both.FindNextSet(n)) got.push_back(n);
    EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 35})) << "bits beyond the shorter bitmap count as clear";

    TKXDBBitmap either;
    either.Assign(a);
    either.Or(b);
    // Together the two have 1, 2, 35, 40, 64 and 70. The bits 64 and 70 lie above b's size and
    // survive the Or, because the target's size decides.
    EXPECT_EQ(either.Count(), 6u);

    TKXDBBitmap small(3);
    small.Or(a);  // nothing of a's bits above 3 may leak in
    // Of a's bits just number 1 fits into three bits, though 35 lies in another word altogether.
    EXPECT_EQ(small.Count(), 1u);
}

// Lists the set bits in ascending order, so two bitmaps can be compared whatever room they have.
std::vector<std::uint32_t> SetBits(const TKXDBBitmap& bits) {
    std::vector<std::uint32_t> out;
    std::uint32_t n = 0;
    while (bits.FindNextSet(n)) out.push_back(n);
    return out;
}

TEST(Bitmap, CopiesMovesAndGrowthKeepTheBitsOfSmallAndLargeBitmaps) {
    // Up to 256 bits the words live in the bitmap itself, beyond that on the
    // heap: every copy and move between the two kinds keeps exactly the bits.
    const std::vector<std::uint32_t> sizes{33, 256, 257, 5000};
    auto make = [](std::uint32_t size) {
        TKXDBBitmap bits(size);
        // A step of 31 is smaller than a word, so no full 32-bit word stays empty, and the bit's
        // place shifts from word to word. For size 33 this sets 1 and 32, and the next line adds
        // 33.
        for (std::uint32_t b = 1; b <= size; b += 31) bits.SetBit(b);
        bits.SetBit(size);
        return bits;
    };
    for (std::uint32_t from : sizes) {
        const TKXDBBitmap source = make(from);
        const std::vector<std::uint32_t> expected = SetBits(source);
        // Pairs each source size with each target size: inline over inline, inline over heap, heap
        // over inline and heap over heap.
        for (std::uint32_t over : sizes) {
            SCOPED_TRACE(std::to_string(from) + " bits over " + std::to_string(over) + " bits");
            TKXDBBitmap copied = make(over);
            copied = source;
            EXPECT_EQ(copied.Size(), from);
            EXPECT_EQ(SetBits(copied), expected);

            TKXDBBitmap assigned = make(over);
            assigned.Assign(source);
            EXPECT_EQ(SetBits(assigned), expected);

            TKXDBBitmap moved = make(over);
            // Moving needs a bitmap that may be emptied; source is const and still needed for the
            // comparisons.
            TKXDBBitmap temporary(source);
            moved = std::move(temporary);
            EXPECT_EQ(SetBits(moved), expected);
            TKXDBBitmap movedAgain(std::move(moved));
            EXPECT_EQ(SetBits(movedAgain), expected);

            // The source is untouched by all of it.
            EXPECT_EQ(SetBits(source), expected);
        }
        // Growing past the room in the bitmap keeps the bits and adds clear ones.
        TKXDBBitmap grown = make(from);
        grown.SetSize(from + 1000);
        EXPECT_EQ(SetBits(grown), expected);
        grown.SetBit(from + 1000);
        // One more than before: the highest new bit is usable and the other added bits came in
        // clear.
        EXPECT_EQ(grown.Count(), expected.size() + 1);
    }
}

// ---------------------------------------------------------------------------
// Sparse bitmap
// ---------------------------------------------------------------------------

std::vector<std::uint32_t> ForwardList(const TKXDBSparseBitmap& bits) {
    std::vector<std::uint32_t> out;
    std::uint32_t n = 0;
    while (bits.FindNext(n)) out.push_back(n);
    return out;
}

// Three bits in 100000: 5 and 300 lie in different leaves below one node, 70000 below another
// node, so the searches have to climb and descend in the tree.
class SparseBitmapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bits.SetSize(100000);
        for (std::uint32_t n : {5u, 300u, 70000u}) bits.SetBit(n);
    }
    TKXDBSparseBitmap bits;
};

TEST_F(SparseBitmapFixture, FindNextAndFindPriorVisitTheSetBits) {
    EXPECT_EQ(ForwardList(bits), (std::vector<std::uint32_t>{5, 300, 70000}));
    std::uint32_t n = 0;
    EXPECT_FALSE(bits.FindPrior(n));
    n = 100001;
    ASSERT_TRUE(bits.FindPrior(n));
    EXPECT_EQ(n, 70000u);
    ASSERT_TRUE(bits.FindPrior(n));
    EXPECT_EQ(n, 300u);
    ASSERT_TRUE(bits.FindPrior(n));
    EXPECT_EQ(n, 5u);
    EXPECT_FALSE(bits.FindPrior(n));
    // n is the size itself, so there's nothing beyond it to find, although bit 70000 below it is
    // set.
    n = 100000;
    EXPECT_FALSE(bits.FindNext(n)) << "at the size";
    EXPECT_TRUE(bits.GetBit(300));
    EXPECT_FALSE(bits.GetBit(301));
    EXPECT_EQ(bits.Count(), 3u);
}

TEST_F(SparseBitmapFixture, NthSearchesCountTheBitsTheyPass) {
    // n and counter are the values expected after the search. A target of 4 with three bits set
    // fails with counter 3 and n on the last bit passed: 70000 going forward, 5 going backward.
    struct Case {
        bool forward;
        std::uint32_t target;
        bool found;
        std::uint32_t n;
        std::uint32_t counter;
    };
    const Case cases[] = {
        {true, 2, true, 300, 2},     {false, 2, true, 300, 2},  {true, 4, false, 70000, 3},
        {false, 4, false, 5, 3},     {true, 1, true, 5, 1},     {false, 3, true, 5, 3},
    };
    for (const Case& c : cases) {
        // Each direction starts just outside the range, since the start position itself isn't
        // searched.
        std::uint32_t n = c.forward ? 0 : 100001;
        std::uint32_t counter = 0;
        bool found = c.forward ? bits.FindNextNth(n, counter, c.target) : bits.FindPriorNth(n, counter, c.target);
        EXPECT_EQ(found, c.found) << (c.forward ? "forward " : "backward ") << c.target;
        EXPECT_EQ(n, c.n) << (c.forward ? "forward " : "backward ") << c.target;
        EXPECT_EQ(counter, c.counter) << (c.forward ? "forward " : "backward ") << c.target;
    }
    std::uint32_t n = 0, counter = 0;
    EXPECT_FALSE(bits.FindPriorNth(n, counter, 1));
    n = 100000;
    EXPECT_FALSE(bits.FindNextNth(n, counter, 1));
}

TEST(SparseBitmap, ClearingALoneBitFreesOrKeepsItsNodes) {
    // The flag decides what happens to a node whose last bit goes: freed at once, or kept empty
    // for later use. The visible bits must be the same either way; just the node count differs.
    for (bool freeEmptied : {true, false}) {
        TKXDBSparseBitmap bits(freeEmptied);
        bits.SetSize(100000);
        bits.SetBit(5);
        std::uint32_t before = bits.Root().NodeCount();  // root + three levels for record 5
        bits.SetBit(70000);
        bits.SetBit(300);  // record 300 has a leaf of its own below the same level-2 node as 5
        std::uint32_t full = bits.Root().NodeCount();
        EXPECT_EQ(before, 4u);
        EXPECT_EQ(full, 7u);  // 70,000: new level-2 node and leaf; 300: new leaf

        bits.ClearBit(300);
        // Bit 300 was alone in its leaf, but its parent still leads to bit 5, so one node goes at
        // most.
        EXPECT_EQ(bits.Count(), 2u);
        EXPECT_EQ(bits.Root().NodeCount(), freeEmptied ? 6u : 7u) << "flag " << freeEmptied;
        EXPECT_EQ(ForwardList(bits), (std::vector<std::uint32_t>{5, 70000}));

        bits.ClearBit(70000);
        bits.ClearBit(5);
        EXPECT_EQ(bits.Count(), 0u);
        // With freeing, clearing the last bits removes the empty nodes all the way up and leaves
        // the root; without it all seven stay.
        EXPECT_EQ(bits.Root().NodeCount(), freeEmptied ? 1u : 7u);
        EXPECT_TRUE(ForwardList(bits).empty());

        bits.SetBit(300);  // reuses kept nodes, or builds new ones
        EXPECT_EQ(ForwardList(bits), (std::vector<std::uint32_t>{300}));
    }
}

TEST(SparseBitmap, NavigatesFarApartSlots) {
    // One record in each of the four levels' far corners, up to the last
    // record number.
    const std::vector<std::uint32_t> slots = {1u,         256u,       257u,        65536u,     65537u,
                                              16777216u,  16777217u,  2147483648u, 4294967294u, 4294967295u};
    TKXDBSparseBitmap bits;
    bits.SetSize(4294967295u);
    for (std::uint32_t n : slots) bits.SetBit(n);
    EXPECT_EQ(bits.Count(), slots.size());
    EXPECT_EQ(ForwardList(bits), slots);

    std::vector<std::uint32_t> backward;
    // The search starts at the largest 32-bit number, because one above it would wrap to 0. That
    // record is thus not visited, and the expected list skips it with rbegin() + 1.
    std::uint32_t n = 4294967295u;
    while (bits.FindPrior(n)) backward.push_back(n);
    EXPECT_EQ(backward, std::vector<std::uint32_t>(slots.rbegin() + 1, slots.rend())) << "before the last record";

    std::uint32_t counter = 0;
    n = 0;
    // The seventh slot is 16777217, so the count has to carry on correctly across nodes at several
    // levels.
    ASSERT_TRUE(bits.FindNextNth(n, counter, 7));
    EXPECT_EQ(n, 16777217u);
    // Ten bits with three nodes each below the root would make 31 at most if they shared none.
    EXPECT_LT(bits.Root().NodeCount(), 40u) << "nodes only where bits are set";
}

TEST(SparseBitmap, BitTestsAndGroupBitsAgreeWithTheSetBitsAtEveryLevel) {
    const std::vector<std::uint32_t> slots = {1u,        256u,      257u,        65536u,      65537u,
                                              16777216u, 16777217u, 2147483648u, 4294967294u, 4294967295u};
    for (bool freeEmptied : {true, false}) {
        TKXDBSparseBitmap bits(freeEmptied);
        bits.SetSize(4294967295u);
        for (std::uint32_t n : slots) bits.SetBit(n);
        EXPECT_FALSE(bits.GetBit(0));
        EXPECT_EQ(bits.LeafBits(0), nullptr);
        for (std::uint32_t n : slots) {
            EXPECT_TRUE(bits.GetBit(n)) << n;
            const TKXDBBitmap* group = bits.LeafBits(n);
            ASSERT_NE(group, nullptr) << n;
            // A leaf covers 256 records and numbers its own bits from 1: record 257 is bit 1 of
            // its group, record 65536 is bit 256.
            EXPECT_TRUE(group->GetBit((n - 1) % 256 + 1)) << n;
            // Two groups hold two slots, 1 with 256 and 4294967294 with 4294967295; the others
            // have a group to themselves.
            EXPECT_EQ(group->Count(), n == 256u || n == 1u ? 2u : (n >= 4294967294u ? 2u : 1u)) << n;
            for (std::uint32_t m : {n - 1, n + 1}) {
                // 1 - 1 gives 0, and 4294967295 + 1 wraps to 0, so one test skips both. Neighbours
                // that are slots themselves are passed over too.
                if (m == 0 || std::find(slots.begin(), slots.end(), m) != slots.end()) continue;
                EXPECT_FALSE(bits.GetBit(m)) << m;
            }
        }
        // Groups without a set bit have no bits to hand out, also once their
        // last bit was cleared again.
        EXPECT_EQ(bits.LeafBits(513), nullptr);
        EXPECT_EQ(bits.LeafBits(3000000000u), nullptr);
        // 65536 was alone in its group, so the group counts as empty even where the leaf is kept.
        // Its neighbour 65537 is in the next group and must stay.
        bits.ClearBit(65536);
        EXPECT_FALSE(bits.GetBit(65536));
        EXPECT_EQ(bits.LeafBits(65536), nullptr) << "flag " << freeEmptied;
        EXPECT_TRUE(bits.GetBit(65537));
    }
}

TEST(SparseBitmap, SetOperationsStayWithinTheSize) {
    TKXDBSparseBitmap empty;
    empty.SetSize(10);
    EXPECT_TRUE(empty.Invert());
    std::vector<std::uint32_t> oneToTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ForwardList(empty), oneToTen);
    EXPECT_FALSE(empty.GetBit(11));

    TKXDBSparseBitmap none;
    none.SetSize(10);
    // The set operations return whether any bit is left. The ten bits of the inverted bitmap meet
    // none, so the answer is false.
    EXPECT_FALSE(empty.Intersect(none));
    EXPECT_EQ(empty.Count(), 0u);

    // Bits above the size are dropped by every set operation.
    TKXDBSparseBitmap a, b;
    a.SetSize(1000);
    b.SetSize(1000);
    // SetBit itself accepts 5000 although the size is 1000; it is the set operations that cut at
    // the size.
    for (std::uint32_t x : {3u, 500u, 999u, 1000u, 5000u}) a.SetBit(x);
    for (std::uint32_t x : {500u, 700u, 1000u, 70000u}) b.SetBit(x);

    TKXDBSparseBitmap u;
    u.Assign(a);
    EXPECT_EQ(u.Size(), 1000u);
    EXPECT_TRUE(u.Union(b));
    EXPECT_EQ(u.Count(), 5u);  // 3 500 700 999 1000
    EXPECT_FALSE(u.GetBit(5000));

    TKXDBSparseBitmap i;
    i.Assign(a);
    EXPECT_TRUE(i.Intersect(b));
    EXPECT_EQ(ForwardList(i), (std::vector<std::uint32_t>{500, 1000})) << "record 1000 is within the size";
    EXPECT_EQ(i.Count(), 2u);

    TKXDBSparseBitmap inv;
    inv.Assign(a);
    EXPECT_TRUE(inv.Invert());
    // Four of a's five bits lie within the size, so 1000 - 4 = 996 are left after inverting.
    EXPECT_EQ(inv.Count(), 1000u - 4u);
    EXPECT_FALSE(inv.GetBit(3));
    EXPECT_TRUE(inv.GetBit(4));
    EXPECT_FALSE(inv.GetBit(5000));

    TKXDBSparseBitmap all;
    all.SetSize(70000);
    all.SetAll();
    EXPECT_EQ(all.Count(), 70000u);
    std::uint32_t n = 70000;
    EXPECT_FALSE(all.FindNext(n));
    all.Clear();
    EXPECT_EQ(all.Count(), 0u);
    EXPECT_TRUE(ForwardList(all).empty());
}

TEST(SparseBitmap, SetOperationsAgreeWithAPlainModel) {
    // Random bitmaps with bits on both sides of the size (which is not a
    // multiple of any node span), combined and compared bit by bit with a
    // plain array.
    const std::uint32_t size = 131000;
    // Reaches 2000 numbers above the size, so that random bits fall there too and the cut at the
    // size is put to the test.
    const std::uint32_t range = size + 2000;
    for (bool freeEmptied : {true, false}) {
        std::mt19937 rng(777 + (freeEmptied ? 1 : 0));
        for (int round = 0; round < 3; ++round) {
            TKXDBSparseBitmap a(freeEmptied), b(freeEmptied);
            a.SetSize(size);
            b.SetSize(size);
            // One longer than range because the index is the record number and 0 stays unused.
            std::vector<bool> ma(range + 1), mb(range + 1);
            for (int k = 0; k < 300; ++k) {
                std::uint32_t x = 1 + static_cast<std::uint32_t>(rng() % range);
                std::uint32_t y = 1 + static_cast<std::uint32_t>(rng() % range);
                a.SetBit(x);
                ma[x] = true;
                b.SetBit(y);
                mb[y] = true;
            }
            TKXDBSparseBitmap u(freeEmptied), i(freeEmptied), v(freeEmptied);
            u.Assign(a);
            i.Assign(a);
            v.Assign(a);
            // Works out the return values the three operations must give. The loop ends at size,
            // since bits above it don't count for them.
            bool anyUnion = false, anyAnd = false, anyNot = false;
            for (std::uint32_t x = 1; x <= size; ++x) {
                anyUnion = anyUnion || ma[x] || mb[x];
                anyAnd = anyAnd || (ma[x] && mb[x]);
                anyNot = anyNot || !ma[x];
            }
            EXPECT_EQ(u.Union(b), anyUnion);
            EXPECT_EQ(i.Intersect(b), anyAnd);
            EXPECT_EQ(v.Invert(), anyNot);
            std::uint32_t countUnion = 0, countAnd = 0, countNot = 0, countA = 0;
            for (std::uint32_t x = 1; x <= range; ++x) {
                bool in = x <= size;
                ASSERT_EQ(u.GetBit(x), in && (ma[x] || mb[x])) << x;
                ASSERT_EQ(i.GetBit(x), in && ma[x] && mb[x]) << x;
                ASSERT_EQ(v.GetBit(x), in && !ma[x]) << x;
                ASSERT_EQ(a.GetBit(x), ma[x]) << "the source of Assign is unchanged";
                countUnion += u.GetBit(x);
                countAnd += i.GetBit(x);
                countNot += v.GetBit(x);
                // a went through no set operation, so its count covers its bits above the size as
                // well.
                countA += ma[x];
            }
            ASSERT_EQ(u.Count(), countUnion);
            ASSERT_EQ(i.Count(), countAnd);
            ASSERT_EQ(v.Count(), countNot);
            ASSERT_EQ(a.Count(), countA);
        }
    }
}

TEST(SparseBitmap, AssignOverABitmapInUseLeavesExactlyTheSourcesBits) {
    // The target holds bits of its own, some set and cleared again (kept
    // nodes where emptied nodes stay): after the copy it has the source's
    // bits and no others, and a union on top agrees with the model.
    const std::uint32_t size = 300000;
    for (bool freeEmptied : {true, false}) {
        SCOPED_TRACE(freeEmptied ? "emptied nodes freed" : "emptied nodes kept");
        std::mt19937 rng(4242 + (freeEmptied ? 1 : 0));
        TKXDBSparseBitmap target(freeEmptied), source(freeEmptied), more(freeEmptied);
        target.SetSize(size);
        source.SetSize(size);
        more.SetSize(size);
        std::vector<bool> ms(size + 1), mm(size + 1);
        for (int k = 0; k < 400; ++k) {
            const std::uint32_t x = 1 + static_cast<std::uint32_t>(rng() % size);
            target.SetBit(x);
            // Clears every third number again right after setting it, which leaves empty nodes
            // behind where emptied nodes are kept.
            if (k % 3 == 0) target.ClearBit(x);
        }
        for (int k = 0; k < 50; ++k) {
            // Source bits fall in the lower half, 1 to 150000, and the bits for the later union in
            // the upper half from 150000 on. The union thus builds on the part the copy has just
            // emptied, where old target bits would come back to light.
            const std::uint32_t x = 1 + static_cast<std::uint32_t>(rng() % (size / 2));
            source.SetBit(x);
            ms[x] = true;
            const std::uint32_t y = size / 2 + static_cast<std::uint32_t>(rng() % (size / 2));
            more.SetBit(y);
            mm[y] = true;
        }
        target.Assign(source);
        std::uint32_t count = 0;
        for (std::uint32_t x = 1; x <= size; ++x) {
            ASSERT_EQ(target.GetBit(x), static_cast<bool>(ms[x])) << x;
            count += ms[x] ? 1 : 0;
        }
        EXPECT_EQ(target.Count(), count);
        target.Union(more);
        for (std::uint32_t x = 1; x <= size; ++x) ASSERT_EQ(target.GetBit(x), ms[x] || mm[x]) << x;
        // A copy of an empty bitmap empties it.
        target.Assign(TKXDBSparseBitmap(freeEmptied));
        EXPECT_EQ(target.Count(), 0u);
        std::uint32_t n = 0;
        EXPECT_FALSE(target.FindNext(n));
    }
}

// Nodes that a bitmap gives up are taken again by the next ones: a node
// that was a leaf may become an inner node and the other way round, and
// none brings a bit or a child of its old set along, also across threads.
TEST(SparseBitmap, NodesGivenUpCarryNothingIntoTheNextBitmaps) {
    for (bool freeEmptied : {true, false}) {
        SCOPED_TRACE(freeEmptied ? "emptied nodes freed" : "emptied nodes kept");
        // Sets count numbers at equal steps and returns them. They rise, so the list can be
        // compared with ForwardList directly.
        auto fill = [&](TKXDBSparseBitmap& bits, std::uint32_t from, std::uint32_t step, int count) {
            bits.SetSize(20000000);
            std::vector<std::uint32_t> set;
            for (int k = 0; k < count; ++k) {
                bits.SetBit(from + static_cast<std::uint32_t>(k) * step);
                set.push_back(from + static_cast<std::uint32_t>(k) * step);
            }
            return set;
        };
        {
            // Many leaves and inner nodes with many children, some emptied.
            TKXDBSparseBitmap old(freeEmptied);
            // A step of 257 puts each number into a leaf of its own, 600 in all; the next call,
            // with steps above 65536, makes nodes higher up. The loop then clears every second one
            // of the first series.
            fill(old, 1, 257, 600);
            fill(old, 16000000, 70001, 40);
            for (std::uint32_t n = 1; n < 600 * 257; n += 2 * 257) old.ClearBit(n);
        }
        TKXDBSparseBitmap a(freeEmptied);
        TKXDBSparseBitmap b(freeEmptied);
        const std::vector<std::uint32_t> inA = fill(a, 100, 65536, 30);
        // 5, 6 and 7 share one leaf, hence the four nodes checked below.
        const std::vector<std::uint32_t> inB = fill(b, 5, 1, 3);
        EXPECT_EQ(ForwardList(a), inA);
        EXPECT_EQ(ForwardList(b), inB);
        EXPECT_EQ(b.Root().NodeCount(), 4u);  // root and one node on each level below
        // 258 was still set in the old bitmap when it ended, and 300 belongs to the same group of
        // 256, so a leaf taken over with its content would show here.
        EXPECT_FALSE(b.GetBit(1 + 257));
        EXPECT_EQ(b.LeafBits(300), nullptr);
        // A copy over the spare nodes, and a set given up by another thread.
        TKXDBSparseBitmap c(freeEmptied);
        c.Assign(a);
        EXPECT_EQ(ForwardList(c), inA);
        auto moved = std::make_unique<TKXDBSparseBitmap>(freeEmptied);
        fill(*moved, 9000, 3, 500);
        // The bitmap is destroyed on another thread, and the join makes sure that is over before d
        // is filled.
        std::thread([&] { moved.reset(); }).join();
        TKXDBSparseBitmap d(freeEmptied);
        const std::vector<std::uint32_t> inD = fill(d, 7, 1000, 10);
        EXPECT_EQ(ForwardList(d), inD);
        EXPECT_EQ(d.Count(), 10u);
    }
}

TEST(SparseBitmap, AgreesWithAnOrderedSetUnderRandomChanges) {
    // Model check: random sets and clears over clustered and scattered
    // numbers, compared with std::set after every batch.
    for (bool freeEmptied : {true, false}) {
        std::mt19937 rng(12345);
        const std::uint32_t size = 50000000;
        TKXDBSparseBitmap bits(freeEmptied);
        bits.SetSize(size);
        std::set<std::uint32_t> model;
        // Small ranges make repeated hits likely, so bits get set twice and cleared again; the
        // middle range lies across the edge between 65536 and 65537.
        auto pick = [&] {
            switch (rng() % 3) {
                case 0: return 1 + static_cast<std::uint32_t>(rng() % 600);          // dense start
                case 1: return 65500 + static_cast<std::uint32_t>(rng() % 100);      // around a level-1 edge
                default: return 1 + static_cast<std::uint32_t>(rng() % (size - 1)); // anywhere
            }
        };
        for (int batch = 0; batch < 20; ++batch) {
            for (int k = 0; k < 200; ++k) {
                std::uint32_t x = pick();
                if (rng() % 3 == 0) {
                    // The number may not be set at all; clearing it then must change nothing, just
                    // as erase does in the set.
                    bits.ClearBit(x);
                    model.erase(x);
                } else {
                    bits.SetBit(x);
                    model.insert(x);
                }
            }
            ASSERT_EQ(bits.Count(), model.size());
            ASSERT_EQ(ForwardList(bits), std::vector<std::uint32_t>(model.begin(), model.end()));
            std::vector<std::uint32_t> backward;
            std::uint32_t n = size + 1;
            while (bits.FindPrior(n)) backward.push_back(n);
            ASSERT_EQ(backward, std::vector<std::uint32_t>(model.rbegin(), model.rend()));
            // Nth from a random start equals stepping through the model.
            std::uint32_t start = pick();
            std::uint32_t target = 1 + static_cast<std::uint32_t>(rng() % 50);
            std::uint32_t counter = 0, m = start;
            bool found = bits.FindNextNth(m, counter, target);
            // The first element above start, matching the search, which leaves out its own start
            // position.
            auto it = model.upper_bound(start);
            std::uint32_t steps = 0;
            // Stays at start if no bit follows, so a search that finds nothing must leave its
            // position unchanged.
            std::uint32_t expectedN = start;
            while (it != model.end() && steps < target) {
                expectedN = *it++;
                ++steps;
            }
            ASSERT_EQ(found, steps == target);
            ASSERT_EQ(counter, steps);
            ASSERT_EQ(m, expectedN);
        }
    }
}

}  // namespace containers_test
}  // namespace
}  // namespace kxdb
