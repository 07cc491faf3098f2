// Upgrade of tables written in the older file formats: the cursor's entry.
// The conversion of the files is TKXDBTableUpgrade
// (engine/storage/maintenance/table_upgrade.*); the cursor adds the repair
// of the converted files, which needs a cursor on them.
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"

#include <functional>
#include <string>
#include <utility>

#include "engine/storage/maintenance/table_upgrade.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace {

// The upgrade's host: log lines and status progress through the cursor's
// handlers, the repair of the work table through repairWork.
class TKXDBCursorUpgradeHost final : public TKXDBUpgradeHost {
public:
    TKXDBCursorUpgradeHost(TKXDBCursor& cursor, std::function<void(const std::string&)> repairWork)
        : cursor_(cursor), repairWork_(std::move(repairWork)) {}
    void Log(const std::string& message) override { cursor_.DoLog(message); }
    void StatusProgress(const std::string& message, int percent) override {
        cursor_.DoStatusProgress(message, percent);
    }
    int ProgressStep() const override { return cursor_.GetProgressStep(); }
    void RepairWorkTable(const std::string& workName) override { repairWork_(workName); }

private:
    TKXDBCursor& cursor_;
    std::function<void(const std::string&)> repairWork_;
};

}  // namespace

TKXDBCursor::TKXDBOldScrambleKeys TKXDBCursor::OldScrambleKeys() { return TKXDBTableUpgrade::OldScrambleKeys(); }

void TKXDBCursor::SetOldScrambleKeys(const TKXDBOldScrambleKeys& keys) { TKXDBTableUpgrade::SetOldScrambleKeys(keys); }

void TKXDBCursor::CalcUpgradeRecordHash(const std::uint8_t* record, std::uint8_t* hashCopy, std::uint8_t out[16],
                                        const std::vector<TKXDBFieldDescriptor>& descs, std::uint16_t fieldCount,
                                        std::uint16_t recordSize) {
    TKXDBTableUpgrade::CalcRecordHash(record, hashCopy, out, descs, fieldCount, recordSize);
}

std::string TKXDBCursor::ConvertOldConstraintText(const std::string& text, EngineFieldType type) {
    return TKXDBTableUpgrade::ConvertOldConstraintText(text, type);
}

void TKXDBCursor::UpgradeTable(bool progressWanted, bool logWanted) {
    TKXDBDatabaseManager& db = *databaseManager_;
    TKXDBEngineManager& engine = EngineManager();
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), engine);
    TKXDBDefinitionChecks::CommitPendingTransaction(db, resultTable_, uncounted_);
    checks.CheckNotOpen(active_);
    checks.CheckExclusive(exclusive_);
    checks.CheckNotReadOnly(readOnly_);
    backend_->UpgradeTable(progressWanted, logWanted);
}

void TKXDBCursor::LocalUpgradeTable(bool /*progressWanted*/, bool /*logWanted*/) {
    TKXDBDatabaseManager& db = *databaseManager_;

    // The converted files are repaired by a cursor of their own that reports
    // through this cursor's handlers.
    const TKXDBCursorEvents events(*this);
    TKXDBCursorUpgradeHost host(*this, [&db, &events, this](const std::string& workName) {
        TKXDBOwnedCursor work(db);
        work->SetTableName(workName);
        work->SetDisplayName(GetDisplayName());
        work->SetExclusive(true);
        events.ApplyTo(*work);
        work->RunRepair(false, true, false, false);
    });
    TKXDBTableUpgrade(db, tableName_, GetDisplayName(), host).Run();
}

}  // namespace kxdb
