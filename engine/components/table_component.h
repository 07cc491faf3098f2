#pragma once
// TKXDBDBDataSet, the dataset bound to a database and a session by name, and
// TKXDBTable, the component through which the program opens one engine table
// as a dataset and runs the table-level work on it.
//
// Holding the database: a dataset holds its database component open while it
// has at least one reason for it (open cursor, prepared statement, table-level
// work, reading field definitions, index work). The first reason opens it
// through the session (a name that is a path becomes a database of its own),
// the last one lets it go again.
//
// Invariants:
//  1. Table-level work (create, alter, delete, optimise, repair, upgrade) runs
//     on a maintenance cursor of its own, never on the component's open
//     cursor; the component must be closed. Empty, add index and delete all
//     indexes use the open cursor when there is one.
//  2. A maintenance cursor is closed and freed and the reason to hold the
//     database cleared in every case, also on failure.
//  3. Descriptors for create and alter are built completely, and refused as
//     a whole (too many definitions, two primary indexes, an unknown key
//     field), before the engine is called.
//  4. Create numbers the fields 1, 2, 3 ... in definition order; alter keeps
//     each definition's field number (the engine carries data over by
//     number) and numbers new definitions above the highest one present.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_component.h"
#include "engine/components/dataset_core.h"
#include "engine/components/field_index_defs.h"

namespace kxdb {

class TKXDBDatabase;
struct TKXDBIndexDescriptor;

// Reasons for which a dataset holds its database open.
enum class TDBFlag : int { dbfOpened = 0, dbfPrepared = 1, dbfExecute = 3, dbfFieldList = 4, dbfIndexList = 5 };

class TKXDBDBDataSet : public TKXDBDataSet {
public:
    TKXDBDBDataSet() = default;
    ~TKXDBDBDataSet() override;

    const std::string& DatabaseName() const { return databaseName_; }
    // "/" becomes "\"; inactive only; refused while the database is held.
    void SetDatabaseName(const std::string& name);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    // The database while any reason holds it; else null.
    TKXDBDatabase* Database() const { return database_; }
    bool DBFlag(TDBFlag flag) const { return (dbFlags_ & Bit(flag)) != 0; }
    // Sets or clears one reason; returns whether it was set before.
    virtual bool SetDBFlag(TDBFlag flag, bool on);
    // Closes the dataset (its database closes).
    virtual void Disconnect() { Close(); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    // A property that names the table changed.
    virtual void PropertyChanged() {}

private:
    static std::uint16_t Bit(TDBFlag f) { return static_cast<std::uint16_t>(1u << static_cast<int>(f)); }
    void OpenDatabase();
    void CloseDatabase();

    std::uint16_t dbFlags_ = 0;
    TKXDBDatabase* database_ = nullptr;
    std::string databaseName_;
    std::string sessionName_;
};

// Holds one reason for the life of a scope.
class TKXDBDBFlagGuard {
public:
    TKXDBDBFlagGuard(TKXDBDBDataSet& dataSet, TDBFlag flag) : dataSet_(dataSet), flag_(flag) {
        wasSet_ = dataSet_.SetDBFlag(flag_, true);
    }
    ~TKXDBDBFlagGuard() {
        if (!wasSet_) {
            try {
                dataSet_.SetDBFlag(flag_, false);
            } catch (...) {
            }
        }
    }
    TKXDBDBFlagGuard(const TKXDBDBFlagGuard&) = delete;
    TKXDBDBFlagGuard& operator=(const TKXDBDBFlagGuard&) = delete;

private:
    TKXDBDBDataSet& dataSet_;
    TDBFlag flag_;
    bool wasSet_ = false;
};

class TKXDBTable : public TKXDBDBDataSet {
public:
    TKXDBTable();
    ~TKXDBTable() override;

    const char* EngineVersion() const { return KXDB_ENGINE_VERSION; }
    void SetEngineVersion(const std::string&) {}

    // ---- properties ----
    const std::string& TableName() const { return tableName_; }
    // "/" becomes "\"; inactive only when it changes; a name with a folder
    // sets DatabaseName to the folder (with its trailing backslash).
    void SetTableName(const std::string& name);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool on);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    bool CanModify() const override { return TKXDBDBDataSet::CanModify() && !readOnly_; }
    bool StoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool on) { storeDefs_ = on; }

    // The table's own definitions (with descriptions, limits, defaults).
    TKXDBFieldDefs& FieldDefs() { return tableFieldDefs_; }
    TKXDBIndexDefs& IndexDefs() { return indexDefs_; }
    // The dataset layer's field definitions.
    kxplatform::TFieldDefs& DataSetFieldDefs() { return TKXDBDBDataSet::FieldDefs(); }
    // Refreshes the index definitions from the table when out of date.
    void UpdateIndexDefs() override;

    // ---- index selection ----
    std::string IndexName() const { return byFieldNames_ ? std::string() : indexText_; }
    void SetIndexName(const std::string& name);
    std::string IndexFieldNames() const { return byFieldNames_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(const std::string& names);

    // ---- master link ----
    kxplatform::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    // "Circular data links are not allowed" for a source that follows this
    // table.
    void SetMasterSource(kxplatform::TDataSource* source);
    const std::string& MasterFields() const { return masterLink_.FieldNames(); }
    void SetMasterFields(const std::string& names);
    kxplatform::TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }

    // ---- ranges ----
    void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
    void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
    void ApplyRange();
    void CancelRange();

    // ---- table-level work ----
    bool Exists();
    void CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                     bool encrypted, const std::string& password, const std::string& description,
                     std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoIncValue,
                     const std::string& textIndexFields = {}, const std::vector<std::string>* stopWords = nullptr,
                     const std::string& spaceChars = {}, const std::string& includeChars = {});
    void AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                    bool encrypted, const std::string& password, const std::string& description,
                    std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoIncValue,
                    const std::string& textIndexFields, const std::vector<std::string>* stopWords,
                    const std::string& spaceChars, const std::string& includeChars, bool suppressBackups);
    void EmptyTable();
    void DeleteTable();
    void OptimizeTable(const std::string& indexName, bool suppressBackups);
    // True when no damage was found.
    bool RepairTable(bool forceIndexRebuild);
    // Checks the table as RepairTable does without changing anything; true
    // when no damage was found (findings go to OnRepairLog).
    bool VerifyTable();
    void UpgradeTable();
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                  const std::string& descFields = {}, TIndexCompression compression = TIndexCompression::icNone,
                  bool noKeyStatistics = false);
    void DeleteAllIndexes();

    // ---- data transfer (open: through the table's cursor; closed: a
    // shared cursor for the operation) ----
    // Delimited text; fieldNames ";"-separated, empty for all fields (with
    // headers the header line decides).
    void ImportTable(const std::string& fileName, char delimiter, bool withHeaders, const std::string& fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator);
    void ExportTable(const std::string& fileName, char delimiter, bool withHeaders, const std::string& fieldNames,
                     const std::string& dateFormat, const std::string& timeFormat, char decimalSeparator);
    // The engine's table stream.
    void LoadFromStream(const std::vector<std::uint8_t>& stream);
    void SaveToStream(std::vector<std::uint8_t>& stream);

    // ---- header queries (open or closed) ----
    // "4.00" for the current format; an empty text for a table of another
    // format (which UpgradeTable converts).
    std::string GetTableVersion();
    std::uint16_t GetUserMajorVersion();
    std::uint16_t GetUserMinorVersion();
    bool GetEncrypted();
    std::string GetPassword();
    std::string GetDescription();
    // The last number the table's counter (autoinc field) handed out.
    std::int32_t GetLastAutoInc();

protected:
    TKXDBCursor* CreateCursorHandle() override;
    void InternalInitFieldDefs() override;
    void AfterCursorOpened() override;
    void AddFieldDesc(const TKXDBFieldDescription& description, std::int32_t accessNo) override;
    void DoOnNewRecord() override;
    void PropertyChanged() override;

private:
    // A cursor on the table for one operation, closed and freed with it.
    class TMaintenanceCursor;
    // The engine descriptors of the definitions.
    struct TDescriptors;
    void BuildDescriptors(TDescriptors& out, bool forAlter, const std::string& textIndexFields,
                          const std::vector<std::string>* stopWords, const std::string& spaceChars,
                          const std::string& includeChars);
    TKXDBIndexDescriptor BuildIndexDescriptor(const TKXDBIndexDef& def, const std::vector<std::int32_t>& numbers);
    // The index name the index text stands for (empty: the primary index).
    std::string ResolveIndexName();
    void SwitchToIndex(const std::string& text, bool byFieldNames);
    // Refreshes the field definitions through the open cursor or a shared
    // temporary one.
    void ReadFieldDefs(TKXDBCursor& cursor);
    // Answers a header query from the open cursor, else from a maintenance
    // cursor (opened shared when needsOpenTable or when the closed table's
    // header needs a password).
    template <class Query>
    auto HeaderQuery(bool needsOpenTable, Query query);
    // The highest field number of the existing table.
    std::int32_t TableHighestFieldNo();
    void MasterChanged();
    void MasterDisabled();
    // The table's own cursor when open (browse mode checked), else null.
    TKXDBCursor* OpenCursorForWork();

    TKXDBFieldDefs tableFieldDefs_;
    TKXDBIndexDefs indexDefs_;
    kxplatform::TMasterDataLink masterLink_;
    std::string tableName_;
    std::string indexText_;
    bool byFieldNames_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool storeDefs_ = false;
    bool addingDefs_ = false;
};

}  // namespace kxdb
