#pragma once
// The data module's new-school dialog and school selection as the forms
// TfrmDBNew and TfrmDBSelect. An instance installs itself for its lifetime
// (main() makes one after the data module exists) and restores what was
// installed before. The pupil search is not one of these forms: it is
// passed on to the dialogs installed before.
#include <QString>
#include <functional>

#include "records/school_db/database_dialogs.h"

namespace kx {

class DatabaseDialogForms : public DatabaseDialogs {
public:
    DatabaseDialogForms();
    ~DatabaseDialogForms() override;
    DatabaseDialogForms(const DatabaseDialogForms&) = delete;
    DatabaseDialogForms& operator=(const DatabaseDialogForms&) = delete;

    // The data module's operations the school selection offers:
    // TdmData.UnpackSampleSchool, and CreateSchoolDatabase with a preset name.
    // Unset: those of the data module dmData(), while there is one.
    std::function<void()> UnpackSampleSchool;
    std::function<bool(const QString&)> CreateSchoolDatabase;

    bool NewSchool(const QString& presetName, QString* name, int* startValue) override;
    bool SelectSchool(const QString& dataFolder, QString* schoolName) override;
    int SearchPupil() override;

private:
    DatabaseDialogs* previous_;
};

}  // namespace kx
