#pragma once
// Copying a table into another database (or this one) under another name:
// the structure, with the indexes whose fields all go along, and the
// records.
//
// The source is the cursor's table (a closed cursor is opened for the copy
// only), read-locked for the whole copy. Every visible field is copied but
// the hidden columns of a query result; the copies are numbered by their
// position. The destination table replaces a table of that name. Records go
// as whole files when the destination has the source's fields and indexes
// on the same kind of storage, else record by record in record-number order
// with their RecordIDs, RecordHashes and BLOBs.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/maintenance/definition_checks.h"

namespace kxdb {

class TKXDBCursor;
class TKXDBDatabaseManager;
class TKXDBProgressReporter;
class TKXDBSessionManager;

class TKXDBTableCopier {
public:
    explicit TKXDBTableCopier(TKXDBCursor& source);

    // The local part of TKXDBCursor::CopyTable. An empty destDatabaseName
    // is the cursor's database; "Memory" the in-memory database.
    void Copy(const std::string& destDatabaseName, const std::string& destTableName, bool copyIndexes,
              bool copyData);

private:
    // Opens the destination database (or takes the cursor's).
    void OpenDestination(const std::string& destDatabaseName);
    // The destination's fields and indexes from the source's.
    void MakeDefinition(bool copyIndexes);
    // Creates the destination table and copies the records into it.
    void CopyInto(const std::string& destTableName, bool copyIndexes, bool copyData);
    // Record by record into the created destination table.
    void CopyRecords(TKXDBCursor& target, bool copyIndexes, TKXDBProgressReporter& progress);

    TKXDBCursor& source_;
    TKXDBSessionManager& session_;
    TKXDBDatabaseManager* destination_ = nullptr;
    bool destinationOpened_ = false;

    // The destination's definition: copied fields (numbered by position),
    // the source field (cursor position) of each, indexes and their count.
    std::vector<TKXDBFieldDescriptor> fields_;
    std::vector<std::int32_t> sourceOfField_;
    TKXDBIndexDescriptorSlots indexes_{};
    std::int32_t secondaryCount_ = 0;
    // Every field, every index went along.
    bool allFields_ = false;
    bool allIndexes_ = true;
};

}  // namespace kxdb
