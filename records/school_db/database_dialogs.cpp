#include "records/school_db/database_dialogs.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
DatabaseDialogs* gDialogs = nullptr;
}  // namespace

bool PendingDatabaseDialogs::NewSchool(const QString& presetName, QString*, int*) {
    RecordSeamCall(QStringLiteral("TfrmDBNew.Execute"), {presetName});
    ShowNotYetAvailable(QStringLiteral("Das Anlegen einer neuen Schule"));
    return false;
}

bool PendingDatabaseDialogs::SelectSchool(const QString& dataFolder, QString*) {
    RecordSeamCall(QStringLiteral("TfrmDBSelect.Execute"), {dataFolder});
    ShowNotYetAvailable(QStringLiteral("Die Auswahl der Schule"));
    return false;
}

int PendingDatabaseDialogs::SearchPupil() {
    RecordSeamCall(QStringLiteral("TfrmSuchen.Execute"));
    ShowNotYetAvailable(QStringLiteral("Die Schülersuche"));
    // Must be negative: SearchSchueler takes 0 and above as a pupil's ID.
    return -1;
}

DatabaseDialogs& DbDialogs() {
    static PendingDatabaseDialogs pending;
    // Chosen on each call, so a reference kept by a caller does not follow a later
    // SetDatabaseDialogs.
    return gDialogs != nullptr ? *gDialogs : pending;
}

DatabaseDialogs* SetDatabaseDialogs(DatabaseDialogs* dialogs) {
    DatabaseDialogs* previous = gDialogs;
    gDialogs = dialogs;
    return previous;
}

}  // namespace kx
