#pragma once
// How much of its stack the calling thread has left. Walks that recurse
// along a tree built from outside input (the expression trees of filters,
// queries and the remote link) ask before each level, so that a tree deeper
// than the thread's stack allows ends in an engine error instead of a crash,
// whatever the compiler made of their frames: the same walk takes several
// times the stack in an unoptimised or sanitizer build that it takes in a
// release build.
#include <cstddef>
#include <cstdint>

namespace kxdb {

// Stack a recursive walk keeps free for what it calls at its deepest level
// (the evaluation of a function, an error being raised and caught, the
// sanitizers' own work).
constexpr std::size_t KXDB_STACK_RESERVE = 256 * 1024;

// Bytes between the caller's frame and the end of the calling thread's
// stack; SIZE_MAX where the system does not tell the stack's bounds.
std::size_t StackRoomLeft() noexcept;

// Raises `code` (naming `what`) when less than KXDB_STACK_RESERVE bytes of
// the stack are left.
void CheckStackRoom(std::uint16_t code, const char* what);

}  // namespace kxdb
