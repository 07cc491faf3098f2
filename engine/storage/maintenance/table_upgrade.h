#pragma once
// Upgrade of a closed table written in one of the older file formats 0 to 5
// ("1.00" to "3.00") to the current format 6 ("4.00").
//
// Steps of Run, in this order (the byte layouts of the old files are at the
// top of table_upgrade.cpp):
//   1. the old data header is read; a table already at (or above) the
//      current format is left alone with a log line;
//   2. the password of an encrypted table must be known to the session
//      (asked through the session until it is, or refused);
//   3. the new data, index and BLOB files are written under a free work
//      table name in the table's folder (records and BLOB contents converted
//      on the way, BLOB blocks packed anew when the block size grows);
//   4. the caller repairs the work table (TKXDBUpgradeHost::RepairWorkTable:
//      indexes built, BLOB stamps following the records, counters set);
//   5. the new files are swapped in; the old ones stay beside the table
//      under the upgrade extensions (".dup", ".iup", ".bup").
// A failure in steps 3 to 5 removes the work table and leaves the old table
// as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBDatabaseManager;

// The two key pairs with which old encrypted tables were scrambled: one for
// the password and description texts of the header, one for the file
// contents. A setting: the defaults are the old engine's pairs.
struct TKXDBOldScrambleKeys {
    std::uint8_t TextLow = 0x4B;
    std::uint8_t TextHigh = 0x58;
    std::uint8_t ContentLow = 0x44;
    std::uint8_t ContentHigh = 0x42;
};

// What the upgrade needs from its caller: where its log lines and status
// progress go, the progress step, and the repair of the converted files
// (which needs a cursor on them).
class TKXDBUpgradeHost {
public:
    virtual ~TKXDBUpgradeHost() = default;
    virtual void Log(const std::string& message) = 0;
    virtual void StatusProgress(const std::string& message, int percent) = 0;
    // The session's progress step (at least 1 is used).
    virtual int ProgressStep() const = 0;
    // REQUIRES: the work table's three files are complete and closed.
    // Repairs them in place (repair mode, upgrade flag set).
    virtual void RepairWorkTable(const std::string& workName) = 0;
};

class TKXDBTableUpgrade {
public:
    // tableName: the table's plain name in the database; displayName: the
    // name used in log lines and error items.
    TKXDBTableUpgrade(TKXDBDatabaseManager& database, std::string tableName, std::string displayName,
                      TKXDBUpgradeHost& host);
    ~TKXDBTableUpgrade();
    TKXDBTableUpgrade(const TKXDBTableUpgrade&) = delete;
    TKXDBTableUpgrade& operator=(const TKXDBTableUpgrade&) = delete;

    // REQUIRES: nobody has the table open. Steps 1 to 5 above.
    void Run();

    // A minimum, maximum or default text of an old table (written in the
    // current format settings, which the upgrade sets to the table's locale)
    // in the engine's SQL literal form.
    static std::string ConvertOldConstraintText(const std::string& text, EngineFieldType type);
    // The RecordHash of a converted record: the fields that are neither BLOB
    // nor hidden, with their NULL bytes, copied into hashCopy (recordSize
    // bytes, zeroed first), and the digest of its bytes from 25 on.
    static void CalcRecordHash(const std::uint8_t* record, std::uint8_t* hashCopy, std::uint8_t out[16],
                               const std::vector<TKXDBFieldDescriptor>& descs, std::uint16_t fieldCount,
                               std::uint16_t recordSize);
    // The process-wide scramble keys of old tables.
    static TKXDBOldScrambleKeys OldScrambleKeys();
    static void SetOldScrambleKeys(const TKXDBOldScrambleKeys& keys);

private:
    struct TRun;
    void ConvertDataFile(TRun& run);
    void ConvertIndexFile(TRun& run);
    void ConvertBlobFile(TRun& run);
    void Progress(TRun& run, const std::string& status, std::int64_t done, std::int64_t total);
    TKXDBErrorItems ErrorItems() const;

    TKXDBDatabaseManager& db_;
    std::string tableName_;
    std::string displayName_;
    TKXDBUpgradeHost& host_;
};

}  // namespace kxdb
