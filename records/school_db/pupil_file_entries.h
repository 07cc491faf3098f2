#pragma once
// The pupil file's entries are rows of "dokumente" (their pupil's ID in SID).
// Until the pupil-file window is there, the stand-in of the letter services
// answers everything else; the two deletions are done here, on the open
// school's database:
//   TQVAkte_DeletePupilEntries(pupil)  every entry of a deleted pupil; an
//                                      error propagates to the caller;
//   TQVAkte_DeleteEntry(entry)         one entry ("Dokument löschen"); an
//                                      error is shown to the user.
#include <memory>
#include <string>

#include "core/seams/letter_services.h"

namespace kx {

class TdmData;

std::string DeletePupilFileEntriesStatement(int pupilId);
std::string DeletePupilFileEntryStatement(int entryId);

class TPupilFileEntries : public PlaceholderLetterServices {
public:
    explicit TPupilFileEntries(TdmData& dm) : dm_(dm) {}
    void TQVAkte_DeleteEntry(int entryId) override;
    void TQVAkte_DeletePupilEntries(int pupilId) override;

private:
    void Run(const std::string& sql);
    TdmData& dm_;
};

// Puts the deletions in place of the stand-in unless other letter services
// are installed already (a test's, say); Uninstall undoes it.
void InstallPupilFileEntries(TdmData& dm);
void UninstallPupilFileEntries();

}  // namespace kx
