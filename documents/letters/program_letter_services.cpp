#include "documents/letters/program_letter_services.h"

#include <QApplication>
#include <memory>

#include "documents/text_modules/rtf_message_wp.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

ProgramLetterServices::ProgramLetterServices() = default;
ProgramLetterServices::~ProgramLetterServices() = default;

// --- The word processor.

void ProgramLetterServices::CreateTDataWPLanguage() {
    TWPLanguage language;
    language.language = QStringLiteral("DE");
    language.unit = TWPUnit::Centimetres;
    WPCreateLanguage(language);
}

void ProgramLetterServices::FreeTDataWPLanguage() { WPFreeLanguage(); }

bool ProgramLetterServices::TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) {
    TfrmQVRTFMessageWP form(QApplication::activeWindow());
    return form.ShowResourceText(resourceName, caption);
}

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
