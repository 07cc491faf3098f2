#pragma once
// Blocks of one size kept on a shelf per thread, for objects that are made
// and dropped by the hundred with every statement (expression tokens, the
// query managers of set partners, their columns and tables): a block given
// back is taken again by the next object of that size made on the thread,
// without a trip through the general allocator. The shelf holds at most
// `Keep` blocks; blocks beyond that, and blocks of another size (a derived
// class), go to the allocator as usual. A thread's blocks are freed when it
// ends.
//
// With AddressSanitizer a block on the shelf is poisoned: a use of an
// object after its delete is still reported.
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KXDB_SHELF_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KXDB_SHELF_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KXDB_SHELF_POISON(p, n) ((void)(p), (void)(n))
#define KXDB_SHELF_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kxdb {

template <std::size_t Size, std::size_t Keep>
class TKXDBBlockShelf {
    static_assert(Size >= sizeof(void*), "a shelved block holds the link to the next one");

public:
    static void* Take(std::size_t size) {
        if (size == Size) {
            Shelf& shelf = Local();
            if (Block* block = shelf.head) {
                KXDB_SHELF_UNPOISON(block, Size);
                shelf.head = block->next;
                --shelf.count;
                return block;
            }
        }
        return ::operator new(size);
    }

    static void Give(void* p, std::size_t size) noexcept {
        if (p == nullptr) return;
        if (size == Size) {
            Shelf& shelf = Local();
            if (!shelf.closed && shelf.count < Keep) {
                auto* block = static_cast<Block*>(p);
                block->next = shelf.head;
                shelf.head = block;
                ++shelf.count;
                KXDB_SHELF_POISON(block, Size);
                return;
            }
        }
        ::operator delete(p);
    }

    // Blocks on the calling thread's shelf (for tests).
    static std::size_t Shelved() { return Local().count; }

private:
    struct Block {
        Block* next;
    };
    struct Shelf {
        Block* head = nullptr;
        std::size_t count = 0;
        // Set when the thread ends: objects dropped after that (by the
        // destructors of other thread-local objects) are freed at once.
        bool closed = false;
        ~Shelf() {
            closed = true;
            while (head) {
                KXDB_SHELF_UNPOISON(head, Size);
                Block* next = head->next;
                ::operator delete(head);
                head = next;
            }
            count = 0;
        }
    };
    static Shelf& Local() {
        thread_local Shelf shelf;
        return shelf;
    }
};

}  // namespace kxdb
