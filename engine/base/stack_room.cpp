#include "engine/base/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/base/errors.h"

namespace kxdb {

namespace {

// The lowest address of the calling thread's stack (it grows downward),
// asked once per thread; 0 when unknown.
std::uintptr_t StackLowEnd() noexcept {
    thread_local const std::uintptr_t low = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
        void* addr = nullptr;
        std::size_t size = 0;
        const int rc = pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        if (rc != 0 || addr == nullptr || size == 0) return std::uintptr_t{0};
        // The guard page below the stack is not usable.
        return reinterpret_cast<std::uintptr_t>(addr) + 4096;
    }();
    return low;
}

}  // namespace

std::size_t StackRoomLeft() noexcept {
    const std::uintptr_t low = StackLowEnd();
    if (low == 0) return std::numeric_limits<std::size_t>::max();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > low ? here - low : 0;
}

void CheckStackRoom(std::uint16_t code, const char* what) {
    if (StackRoomLeft() >= KXDB_STACK_RESERVE) return;
    TKXDBErrorItems items;
    items.Message = std::string(what) + " nested too deeply";
    RaiseError(code, items);
}

}  // namespace kxdb
