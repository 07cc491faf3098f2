#include "documents/letters/program_letter_services.h"

#include <memory>

#include "documents/text_modules/text_modules.h"

namespace kx {

ProgramLetterServices::ProgramLetterServices() = default;
ProgramLetterServices::~ProgramLetterServices() = default;

// --- The word processor.

// --- The text modules.

void ProgramLetterServices::TQVTextbausteine_LoadFromFile(const QString& fileName) {
    TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) return;
    library->FileName = fileName;
    try {
        library->LoadFromFile();
    } catch (const std::exception&) {
        // The library stays empty; the school opens all the same.
        library->Clear();
    }
}

QString ProgramLetterServices::TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) {
    const TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) return QString();
    try {
        return library->ExpandAndSubstitute(codeText);
    } catch (const std::exception&) {
        return QString();
    }
}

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
