/*
 * Deletes rows of the table dokumente, by pupil or by single entry, and registers the object that
 * does so as the program's letter services. Both deletions build their statement from an integer
 * and pass it to Run. One static Installed owns that object, which keeps only a reference to the
 * data module, so the module must outlive the installation.
 */
#include "records/school_db/pupil_file_entries.h"

#include <exception>

#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"

namespace kx {

std::string DeletePupilFileEntriesStatement(int pupilId) {
    return "DELETE FROM dokumente WHERE SID=" + std::to_string(pupilId);
}

std::string DeletePupilFileEntryStatement(int entryId) {
    return "DELETE FROM dokumente WHERE ID=" + std::to_string(entryId);
}

// Session and database names are read from the data module at each call, not stored when the
// object is made.
void TPupilFileEntries::Run(const std::string& sql) {
    kxdb::TKXDBQuery q;
    q.SetSessionName(dm_.Session.SessionName());
    q.SetDatabaseName(dm_.DataBase.DatabaseName());
    q.SetSQL(sql);
    q.ExecSQL();
    q.Close();
}

void TPupilFileEntries::TQVAkte_DeletePupilEntries(int pupilId) { Run(DeletePupilFileEntriesStatement(pupilId)); }

void TPupilFileEntries::TQVAkte_DeleteEntry(int entryId) {
    try {
        Run(DeletePupilFileEntryStatement(entryId));
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht gelöscht werden.\r\n\r\n") +
                            MessageBytesToQString(e.what()),
                        dm_.Prog().ProductName, UiIcon::Error);
    }
}

namespace {

struct Installed {
    std::unique_ptr<TPupilFileEntries> services;
    LetterServices* previous = nullptr;
};

Installed& TheInstalled() {
    static Installed installed;
    return installed;
}

}  // namespace

void InstallPupilFileEntries(TdmData& dm) {
    // Takes out an earlier installation first; otherwise the check below would meet this module's
    // own object as the previous services.
    UninstallPupilFileEntries();
    Installed& installed = TheInstalled();
    installed.services = std::make_unique<TPupilFileEntries>(dm);
    installed.previous = SetLetterServices(installed.services.get());
    // Foreign services go back in, and services stays empty, which makes a later uninstall do
    // nothing.
    if (installed.previous != nullptr) {
        SetLetterServices(installed.previous);
        installed.services.reset();
        installed.previous = nullptr;
    }
}

void UninstallPupilFileEntries() {
    Installed& installed = TheInstalled();
    if (!installed.services) return;
    SetLetterServices(installed.previous);
    installed.services.reset();
    installed.previous = nullptr;
}

}  // namespace kx
