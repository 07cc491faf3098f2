#pragma once
// The end of a run that a library ends from inside the event loop. Qt's X11
// connection calls exit(1) when the X server goes away under a running
// program ("The X11 connection broke"). exit() runs the thread's
// thread_local destructors first and then the static destructors, while
// everything on main's stack (the program units, the data module, the main
// window) stays as it was: the engine's global instance would then close
// the school's tables with the thread's scratch memory already freed, a use
// after free that the allocator reports as "corrupted double-linked list".
//
// While an UnplannedExitGuard lives, such an exit() does the guard's last
// work (what is safe with the program's objects still in place: its
// temporary folder, say), says on stderr why the program ends, and ends the
// process at once with status 1, before any static destructor runs. What
// the school committed is on disk (every commit is), its locks go with the
// process; what was still being typed is lost as it would be with the
// display. The planned end (the guard's destructor) disarms it.
//
// REQUIRES: made after the globals whose destructors must not run (the
// engine's instance is one; made before main), on the main thread.
#include <functional>

namespace kx {

class UnplannedExitGuard {
public:
    explicit UnplannedExitGuard(std::function<void()> lastWork = {});
    ~UnplannedExitGuard();
    UnplannedExitGuard(const UnplannedExitGuard&) = delete;
    UnplannedExitGuard& operator=(const UnplannedExitGuard&) = delete;

    // Whether a guard is armed (for tests).
    static bool Armed();
};

// What the exit handler does for an armed guard, without ending the
// process: the last work, then the line on stderr. Returns the exit status
// the process then ends with. Used by the handler and by tests.
int RunUnplannedExitWork();

}  // namespace kx
