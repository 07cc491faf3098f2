#include "documents/letters/program_letter_services.h"

#include <memory>

namespace kx {

ProgramLetterServices::ProgramLetterServices() = default;
ProgramLetterServices::~ProgramLetterServices() = default;

// --- The word processor.

// --- The text modules.

// --- The pupil file and scanning.

namespace {
std::unique_ptr<ProgramLetterServices>& InstalledLetterServices() {
    static std::unique_ptr<ProgramLetterServices> services;
    return services;
}
}  // namespace

void InstallProgramLetterServices() {
    auto& services = InstalledLetterServices();
    if (services) return;
    services = std::make_unique<ProgramLetterServices>();
    SetLetterServices(services.get());
}

void UninstallProgramLetterServices() {
    auto& services = InstalledLetterServices();
    if (!services) return;
    if (&Letters() == services.get()) SetLetterServices(nullptr);
    services.reset();
}

}  // namespace kx
