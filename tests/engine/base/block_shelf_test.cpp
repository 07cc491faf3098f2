#include "engine/base/block_shelf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kxdb {
namespace {
namespace block_shelf_test {

// A shelf of its own for the tests: 48-byte blocks, at most 3 kept.
using Shelf = TKXDBBlockShelf<48, 3>;

TEST(BlockShelf, ABlockGivenBackIsTakenAgainUpToTheShelfsRoom) {
    // An empty shelf to start with (the test may run again in one process).
    while (Shelf::Shelved() > 0) ::operator delete(Shelf::Take(48));
    void* a = Shelf::Take(48);
    std::memset(a, 0x5A, 48);  // the whole block is the caller's
    Shelf::Give(a, 48);
    EXPECT_EQ(Shelf::Shelved(), 1u);
    void* b = Shelf::Take(48);
    EXPECT_EQ(b, a);
    EXPECT_EQ(Shelf::Shelved(), 0u);

    // More blocks than the shelf holds: the rest go back to the allocator.
    std::vector<void*> blocks{b};
    for (int i = 0; i < 4; ++i) blocks.push_back(Shelf::Take(48));
    for (void* p : blocks) Shelf::Give(p, 48);
    EXPECT_EQ(Shelf::Shelved(), 3u);
    // The last given back comes first.
    EXPECT_EQ(Shelf::Take(48), blocks[2]);
    EXPECT_EQ(Shelf::Take(48), blocks[1]);
    EXPECT_EQ(Shelf::Take(48), blocks[0]);
    EXPECT_EQ(Shelf::Shelved(), 0u);
    for (int i = 0; i < 3; ++i) Shelf::Give(blocks[static_cast<std::size_t>(i)], 48);
    // Nothing given back yet is null.
    Shelf::Give(nullptr, 48);
    EXPECT_EQ(Shelf::Shelved(), 3u);
}

TEST(BlockShelf, BlocksOfAnotherSizeAndOtherThreadsPassTheShelf) {
    const std::size_t before = Shelf::Shelved();
    // A larger object (of a derived class) never lies on the shelf.
    void* big = Shelf::Take(64);
    std::memset(big, 0, 64);
    Shelf::Give(big, 64);
    EXPECT_EQ(Shelf::Shelved(), before);

    // Another thread has a shelf of its own; its blocks are freed when it
    // ends.
    std::size_t theirs = 99;
    std::thread other([&theirs] {
        theirs = Shelf::Shelved();
        void* p = Shelf::Take(48);
        Shelf::Give(p, 48);
    });
    other.join();
    EXPECT_EQ(theirs, 0u);
    EXPECT_EQ(Shelf::Shelved(), before);
}

}  // namespace block_shelf_test
}  // namespace
}  // namespace kxdb
