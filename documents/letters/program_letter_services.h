#pragma once
// The letters' services of the program: what the records administration and
// the program entry ask of the word processor, the text modules and the
// pupil file. Each of those features overrides its own methods here; what
// is not overridden stays with the stand-in.
#include "core/seams/letter_services.h"

namespace kx {

class ProgramLetterServices : public PlaceholderLetterServices {
public:
    ProgramLetterServices();
    ~ProgramLetterServices() override;

    // --- The word processor (language module, information texts, editors).
    // The language module: German, centimetres.
    void CreateTDataWPLanguage() override;
    void FreeTDataWPLanguage() override;
    // The information-text window over the active window.
    bool TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) override;

    // --- The text modules.

    // --- The pupil file and scanning.
};

// Makes the program's letters' services and installs them (once; a second
// call does nothing). Uninstall restores the stand-in and frees them.
void InstallProgramLetterServices();
void UninstallProgramLetterServices();

}  // namespace kx
