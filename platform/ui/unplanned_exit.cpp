#include "platform/ui/unplanned_exit.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>
#include <utility>

namespace kx {

namespace {

// One guard at a time; the handler is registered with the first one and
// stays registered (atexit has no way back): it does nothing while no guard
// is armed.
bool g_armed = false;
bool g_registered = false;
std::function<void()> g_lastWork;

void EndUnplannedExit() {
    if (!g_armed) return;
    const int status = RunUnplannedExitWork();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace

UnplannedExitGuard::UnplannedExitGuard(std::function<void()> lastWork) {
    g_lastWork = std::move(lastWork);
    g_armed = true;
    if (!g_registered) g_registered = std::atexit(&EndUnplannedExit) == 0;
}

UnplannedExitGuard::~UnplannedExitGuard() {
    g_armed = false;
    g_lastWork = nullptr;
}

bool UnplannedExitGuard::Armed() { return g_armed; }

int RunUnplannedExitWork() {
    g_armed = false;
    if (g_lastWork) {
        try {
            g_lastWork();
        } catch (const std::exception&) {
            // The end goes on: nothing may keep the process from ending now.
        }
    }
    std::fputs("Kladdix wird beendet: Die Verbindung zur Anzeige (X-Server) ist abgebrochen. Gespeicherte Daten "
               "bleiben erhalten.\n",
               stderr);
    return EXIT_FAILURE;
}

}  // namespace kx
