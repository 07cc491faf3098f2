/*
 * Ties a database transaction to the lifetime of an object, which closes the database again
 * whichever way its scope ends.
 */
#include "records/school_db/bulk_change.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace kx {

TBulkTransaction::TBulkTransaction(const std::string& sessionName, const std::string& databaseName) {
    session_ = &kxdb::GetEngineInstance().OpenSession(sessionName);
    database_ = &session_->OpenDatabase(databaseName);
    // The destructor does not run when this constructor throws, so the database opened above is
    // closed here.
    try {
        database_->StartTransaction();
    } catch (...) {
        session_->CloseDatabase(database_);
        throw;
    }
}

TBulkTransaction::TBulkTransaction(const kxdb::TKXDBDBDataSet& query)
    : TBulkTransaction(query.SessionName(), query.DatabaseName()) {}

TBulkTransaction::~TBulkTransaction() {
    if (!done_) {
        try {
            if (database_->InTransaction()) database_->Rollback();
        } catch (...) {
        }
    }
    try {
        session_->CloseDatabase(database_);
    } catch (...) {
    }
}

void TBulkTransaction::Commit() {
    database_->Commit();
    // Reached only after a successful commit; if Commit throws, the destructor still rolls back.
    done_ = true;
}

QString NothingChangedSentence() { return QStringLiteral("Es wurden keine Daten geändert."); }

}  // namespace kx
