/*
 * Shows the new-school and school-selection forms modally for the data module, over the active
 * window, and passes the pupil search on.
 */
#include "records/school_db/db_dialog_forms.h"

#include <QApplication>

#include "records/school_db/frm_db_new.h"
#include "records/school_db/frm_db_select.h"
#include "records/school_db/dm_data.h"

namespace kx {

// Remembers the dialogs it replaces, so nested instances must end in reverse order; otherwise a
// destroyed one could be installed again.
DatabaseDialogForms::DatabaseDialogForms() : previous_(SetDatabaseDialogs(this)) {}

DatabaseDialogForms::~DatabaseDialogForms() { SetDatabaseDialogs(previous_); }

bool DatabaseDialogForms::NewSchool(const QString& presetName, QString* name, int* startValue) {
    TfrmDBNew form(QApplication::activeWindow());
    return form.Execute(presetName, name, startValue);
}

bool DatabaseDialogForms::SelectSchool(const QString& dataFolder, QString* schoolName) {
    TfrmDBSelect form(QApplication::activeWindow());
    form.SetDataFolder(dataFolder);
    // The fallback looks up the data module when the form calls it, not when it is assigned.
    form.OnUnpackSampleSchool = UnpackSampleSchool ? UnpackSampleSchool : [] {
        if (TdmData* dm = dmDataOrNull()) dm->UnpackSampleSchool();
    };
    form.OnCreateSchoolDatabase = CreateSchoolDatabase ? CreateSchoolDatabase : [](const QString& name) {
        TdmData* dm = dmDataOrNull();
        return dm != nullptr && dm->CreateSchoolDatabase(name);
    };
    if (!form.Execute()) return false;
    // The output is written only after OK; a cancelled selection leaves it untouched.
    if (schoolName != nullptr) *schoolName = form.ChosenName();
    return true;
}

int DatabaseDialogForms::SearchPupil() {
    return previous_ != nullptr ? previous_->SearchPupil() : PendingDatabaseDialogs().SearchPupil();
}

}  // namespace kx
