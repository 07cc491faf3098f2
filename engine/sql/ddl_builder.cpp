// The table structure of CREATE TABLE, CREATE INDEX and ALTER TABLE: the
// parsed column and index items become the column and index descriptors that
// the cursor's CreateTable, AlterTable and AddSecondaryIndex take.
//
// Rules kept by every builder:
//   1. Column descriptors carry field numbers, and index key columns refer to
//      those numbers (-1 RecordID, -2 RecordHash). For ALTER TABLE a present
//      column keeps its number and a new one gets a number above every number
//      the table used, so the cursor can tell which old column a new one
//      continues.
//   2. Unknown columns, duplicate new columns and a second primary key added
//      with ADD are refused through the verifier (11949) at the place in the
//      statement where they were written.
//   3. A table opened to read its present structure is closed again on every
//      path, also when an error is raised.
#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/text_utils.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

namespace {

constexpr std::size_t kMaxDescriptorName = 60;
constexpr std::size_t kMaxDescriptorText = 100;
constexpr const char* kTextIndexName = "Sys Text";

// The descriptor's character case from the statement's (the two number the
// cases differently).
std::uint8_t DescriptorCharCase(std::uint8_t sqlCase) {
    switch (sqlCase) {
        case KXDB_CHARCASE_UPPER: return KXDB_CASE_UPPER;
        case KXDB_CHARCASE_LOWER: return KXDB_CASE_LOWER;
        default: return KXDB_CASE_AS_ENTERED;
    }
}

// Type, subtype and size or scale of a column item.
void ApplyType(const TKXDBCreateField& item, TKXDBFieldDescriptor& d) {
    d.FieldType = static_cast<EngineFieldType>(item.DataType);
    d.SubType = static_cast<EngineFieldSubtype>(item.DataSubtype);
    d.Size = 0;
    d.Scale = 0;
    if (item.DataType == kxftString || item.DataType == kxftBytes || item.DataType == kxftVarBytes)
        d.Size = item.Size;
    else if (item.DataType == kxftBCD)
        d.Scale = item.Scale;
}

// A whole column descriptor from a CREATE TABLE or ADD item.
TKXDBFieldDescriptor NewFieldDescriptor(const TKXDBCreateField& item, std::int16_t fieldNo) {
    TKXDBFieldDescriptor d;
    d.FieldNo = fieldNo;
    d.Name = item.ColumnName.substr(0, kMaxDescriptorName);
    d.Description = item.Description.substr(0, kMaxDescriptorText);
    ApplyType(item, d);
    d.Required = item.Required;
    d.CharCase = DescriptorCharCase(item.CharCase);
    d.MinValue = item.MinValue.substr(0, kMaxDescriptorText);
    d.MaxValue = item.MaxValue.substr(0, kMaxDescriptorText);
    d.DefaultValue = item.DefaultValue.substr(0, kMaxDescriptorText);
    d.CompressionLevel = item.Compression;
    d.Computed = false;
    return d;
}

// Position (0-based) of the named column in the list, -1 when none.
int FindColumn(const std::vector<TKXDBFieldDescriptor>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameText(columns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// The field number of an index column: the named column's, -1 for RecordID,
// -2 for RecordHash; an unknown name is refused at its token.
std::int16_t ResolveKeyColumn(const TKXDBExprVerifier& verifier, const TKXDBCreateIndexField& field,
                              const std::vector<TKXDBFieldDescriptor>& columns) {
    const int at = FindColumn(columns, field.ColumnName);
    if (at >= 0) return columns[static_cast<std::size_t>(at)].FieldNo;
    if (SameText(field.ColumnName, "RecordID")) return -1;
    if (SameText(field.ColumnName, "RecordHash")) return -2;
    verifier.RaiseExpectedKind(*field.ColumnToken, KXDB_KINDMASK_COLUMN);
}

// An index descriptor from an index item, key columns resolved by name.
TKXDBIndexDescriptor NewIndexDescriptor(const TKXDBExprVerifier& verifier, const TKXDBCreateIndex& item,
                                        const std::vector<TKXDBFieldDescriptor>& columns) {
    TKXDBIndexDescriptor d;
    d.Name = item.IndexName.substr(0, kMaxDescriptorName);
    d.Unique = item.Unique;
    d.CaseInsensitive = item.NoCase;
    d.Compression = static_cast<TKXDBIndexCompression>(item.Compression);
    d.NoKeyStatistics = item.NoKeyStats;
    std::size_t n = 0;
    for (const TKXDBCreateIndexField* f : item.Fields) {
        if (n >= d.KeyFields.size()) break;
        d.KeyFields[n] = ResolveKeyColumn(verifier, *f, columns);
        d.FieldDescending[n] = f->Descending ? 1 : 0;
        if (f->Descending) d.Descending = true;
        ++n;
    }
    d.KeyFieldCount = static_cast<std::uint8_t>(n);
    return d;
}

// The text index over the TEXT INDEX columns.
TKXDBIndexDescriptor NewTextIndexDescriptor(const TKXDBExprVerifier& verifier, const TKXDBCreateIndex& item,
                                            const std::vector<TKXDBFieldDescriptor>& columns) {
    TKXDBIndexDescriptor d = NewIndexDescriptor(verifier, item, columns);
    d.Name = kTextIndexName;
    d.Unique = false;
    d.CaseInsensitive = false;
    d.Compression = icFull;
    d.NoKeyStatistics = true;
    d.Descending = false;
    d.FieldDescending.fill(0);
    return d;
}

// Closes and frees the cursor opened to read a table's structure.
struct StructureReader {
    TKXDBCursor* Cursor;
    explicit StructureReader(TKXDBDatabaseManager& database, const std::string& table) {
        Cursor = TKXDBCursor::Create(database);
        try {
            Cursor->SetTableName(table);
            Cursor->SetExclusive(true);
            Cursor->OpenCursor();
        } catch (...) {
            Cursor->Destroy();
            throw;
        }
    }
    ~StructureReader() {
        try {
            Cursor->CloseCursor();
        } catch (...) {
        }
        Cursor->Destroy();
    }
    StructureReader(const StructureReader&) = delete;
    StructureReader& operator=(const StructureReader&) = delete;
};

}  // namespace

void TKXDBQueryManager::FreeStructure() {
    FieldDescs.clear();
    for (auto& slot : IndexDescs) slot.reset();
    LastIndexSlot = 0;
    TextIndexDesc.reset();
}

TKXDBIndexDescriptorSlots TKXDBQueryManager::IndexSlots() const {
    TKXDBIndexDescriptorSlots slots{};
    for (std::size_t i = 0; i < IndexDescs.size(); ++i)
        if (IndexDescs[i]) slots[i] = *IndexDescs[i];
    if (TextIndexDesc) slots[kTextIndexSlot] = *TextIndexDesc;
    return slots;
}

void TKXDBQueryManager::BuildCreateTable() {
    // 1.
    FreeStructure();
    PlaceResultTable();
    const TKXDBExprVerifier& v = Verifier();
    // 2. Columns numbered by position.
    for (int i = 0; i < CreateFields.Count(); ++i) {
        TKXDBCreateField& item = *CreateFields[i];
        item.ColumnNumber = i + 1;
        FieldDescs.push_back(NewFieldDescriptor(item, static_cast<std::int16_t>(i + 1)));
    }
    // 3. Indexes in the order written; the first becomes the primary index.
    //    A PRIMARY KEY written after a UNIQUE column still takes the primary
    //    slot: the UNIQUE indexes, which carry their column's name, become
    //    secondary indexes instead of leaving the key without a name.
    std::vector<const TKXDBCreateIndex*> order;
    for (const TKXDBCreateIndex* item : CreateIndexes) order.push_back(item);
    const auto primary = std::find_if(order.begin(), order.end(),
                                      [](const TKXDBCreateIndex* i) { return i->IndexName.empty(); });
    if (primary != order.end() && primary != order.begin()) std::rotate(order.begin(), primary, primary + 1);
    if (order.empty()) {
        IndexDescs[0] = std::make_unique<TKXDBIndexDescriptor>(DefaultPrimaryIndexDescriptor());
    } else {
        if (order.size() > IndexDescs.size()) RaiseExecError("Too many indexes for " + TargetTableName);
        for (std::size_t slot = 0; slot < order.size(); ++slot)
            IndexDescs[slot] = std::make_unique<TKXDBIndexDescriptor>(NewIndexDescriptor(v, *order[slot], FieldDescs));
        LastIndexSlot = static_cast<std::uint8_t>(order.size() - 1);
    }
    // 4.
    TextIndexDesc = std::make_unique<TKXDBIndexDescriptor>();
    if (TextIndex) *TextIndexDesc = NewTextIndexDescriptor(v, *TextIndex, FieldDescs);
}

void TKXDBQueryManager::BuildCreateIndex() {
    // 1.
    FreeStructure();
    PlaceResultTable();
    StructureReader table(*ResultDatabase, ResultTableName);
    std::vector<TKXDBFieldDescriptor> columns;
    for (std::int32_t p = 1; p <= table.Cursor->GetTableFieldCount(); ++p)
        columns.push_back(*table.Cursor->GetTableFieldDescByIndex(p));
    // 2.
    if (CreateIndexes.Count() > 0)
        IndexDescs[0] = std::make_unique<TKXDBIndexDescriptor>(NewIndexDescriptor(Verifier(), *CreateIndexes[0], columns));
    // 3. The reader closes the table.
}

void TKXDBQueryManager::BuildAlterTable() {
    // 1.
    FreeStructure();
    PlaceResultTable();
    if (IfExists && !ResultDatabase->TableExists(ResultTableName, false, false)) {
        AlterRequired = false;
        return;
    }
    StructureReader table(*ResultDatabase, ResultTableName);
    TKXDBCursor& c = *table.Cursor;
    const TKXDBExprVerifier& v = Verifier();

    // 2. Table properties.
    if (EncryptedGiven) {
        AlterRequired = true;
    } else {
        Encrypted = c.IsEncrypted();
        Password = Encrypted ? c.GetPassword() : std::string();
    }
    if (LocaleGiven) AlterRequired = true;
    else LocaleID = c.GetLocaleID();
    if (IndexPageSizeGiven) AlterRequired = true;
    else IndexPageSize = c.GetIndexPageSize();
    if (BlobBlockSizeGiven) AlterRequired = true;
    else BlobBlockSize = c.GetBlobBlockSize();
    if (DescriptionGiven) AlterRequired = true;
    else Description = c.GetDescription();
    if (UserMajorGiven) AlterRequired = true;
    else UserMajorVersion = c.GetUserMajorVersion();
    if (UserMinorGiven) AlterRequired = true;
    else UserMinorVersion = c.GetUserMinorVersion();
    if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) AlterRequired = true;

    // 3. Present columns, up to a hidden system column.
    std::int32_t highest = 0;
    for (std::int32_t p = 1; p <= c.GetTableFieldCount(); ++p) {
        const TKXDBFieldDescriptor& d = *c.GetTableFieldDescByIndex(p);
        if (d.Hidden) break;
        FieldDescs.push_back(d);
        highest = std::max<std::int32_t>(highest, d.FieldNo);
    }
    for (std::int32_t p = 1; p <= c.GetTableFieldCount(); ++p)
        highest = std::max<std::int32_t>(highest, c.GetTableFieldDescByIndex(p)->FieldNo);

    // 4. Column clauses in the order written.
    for (TKXDBCreateField* item : CreateFields) {
        const int at = FindColumn(FieldDescs, item->ColumnName);
        if (item->IsAdd) {
            item->ColumnNumber = static_cast<std::int32_t>(FieldDescs.size()) + 1;
            if (at >= 0) {
                if (item->IfNotExists) continue;
                v.RaiseErrorAtToken(*item->NameToken, "Duplicate " + item->ColumnName + " column not allowed");
            }
            AlterRequired = true;
            TKXDBFieldDescriptor d = NewFieldDescriptor(*item, static_cast<std::int16_t>(++highest));
            const std::size_t count = FieldDescs.size() + 1;
            if (item->AtPosition > 0 && item->AtPosition <= count)
                FieldDescs.insert(FieldDescs.begin() + (item->AtPosition - 1), d);
            else
                FieldDescs.push_back(d);
        } else if (item->IsRedefine) {
            if (at < 0) {
                if (item->IfExists) continue;
                v.RaiseExpectedKind(*item->NameToken, KXDB_KINDMASK_COLUMN);
            }
            TKXDBFieldDescriptor d = FieldDescs[static_cast<std::size_t>(at)];
            item->ColumnNumber = d.FieldNo;
            std::size_t position = static_cast<std::size_t>(at);
            if (item->AtPosition != 0) {
                AlterRequired = true;
                FieldDescs.erase(FieldDescs.begin() + at);
                position = item->AtPosition <= FieldDescs.size() + 1 ? item->AtPosition - 1u : FieldDescs.size();
                FieldDescs.insert(FieldDescs.begin() + static_cast<std::ptrdiff_t>(position), d);
            }
            TKXDBFieldDescriptor& target = FieldDescs[position];
            if (item->DataType != 0) {
                ApplyType(*item, target);
                AlterRequired = true;
            }
            if (!item->NewColumnName.empty()) {
                if (!SameText(item->NewColumnName, item->ColumnName) && FindColumn(FieldDescs, item->NewColumnName) >= 0)
                    v.RaiseErrorAtToken(*item->NewNameToken, "Duplicate " + item->NewColumnName + " column not allowed");
                target.Name = item->NewColumnName.substr(0, kMaxDescriptorName);
                AlterRequired = true;
            }
            if (item->DescriptionGiven) {
                target.Description = item->Description.substr(0, kMaxDescriptorText);
                AlterRequired = true;
            }
            if (item->CharCaseGiven) {
                target.CharCase = DescriptorCharCase(item->CharCase);
                AlterRequired = true;
            }
            if (item->RequiredGiven) {
                target.Required = item->Required;
                AlterRequired = true;
            }
            if (item->DefaultGiven) {
                target.DefaultValue = item->DefaultValue.substr(0, kMaxDescriptorText);
                AlterRequired = true;
            }
            if (item->MinGiven) {
                target.MinValue = item->MinValue.substr(0, kMaxDescriptorText);
                AlterRequired = true;
            }
            if (item->MaxGiven) {
                target.MaxValue = item->MaxValue.substr(0, kMaxDescriptorText);
                AlterRequired = true;
            }
            if (item->CompressionGiven) {
                target.CompressionLevel = item->Compression;
                AlterRequired = true;
            }
        } else if (item->IsDrop) {
            if (at < 0) {
                if (item->IfExists) continue;
                v.RaiseExpectedKind(*item->NameToken, KXDB_KINDMASK_COLUMN);
            }
            AlterRequired = true;
            FieldDescs.erase(FieldDescs.begin() + at);
        }
    }

    // 5. Present indexes.
    LastIndexSlot = c.GetSecondaryIndexCount();
    for (std::uint8_t i = 0; i <= LastIndexSlot; ++i)
        IndexDescs[i] = std::make_unique<TKXDBIndexDescriptor>(c.GetIndexDesc(i));

    // 6. Index clauses in the order written. A PRIMARY KEY or UNIQUE written
    //    on a column clause adds that key: PRIMARY KEY as ADD PRIMARY KEY
    //    would, UNIQUE as a unique secondary index named after the column.
    bool hasPrimary = !c.IsDefaultPrimaryIndex();
    for (const TKXDBCreateIndex* item : CreateIndexes) {
        AlterRequired = true;
        if (item->IsDrop) {
            *IndexDescs[0] = DefaultPrimaryIndexDescriptor();
            hasPrimary = false;
            continue;
        }
        const bool columnUnique = !item->IsAdd && !item->IsRedefine && !item->IndexName.empty();
        if (columnUnique) {
            for (std::uint8_t i = 1; i <= LastIndexSlot; ++i)
                if (SameText(IndexDescs[i]->Name, item->IndexName))
                    RaiseErrorAt(item->Line, item->Column, "Duplicate " + item->IndexName + " index not allowed");
            if (LastIndexSlot + 1u >= IndexDescs.size()) RaiseExecError("Too many indexes for " + TargetTableName);
            ++LastIndexSlot;
            IndexDescs[LastIndexSlot] = std::make_unique<TKXDBIndexDescriptor>(NewIndexDescriptor(v, *item, FieldDescs));
            continue;
        }
        if (!item->IsRedefine && hasPrimary)
            RaiseErrorAt(item->Line, item->Column, "Cannot REDEFINE an existing primary index using the ADD keyword");
        *IndexDescs[0] = NewIndexDescriptor(v, *item, FieldDescs);
        hasPrimary = true;
    }

    // 7. Text index.
    TextIndexDesc = std::make_unique<TKXDBIndexDescriptor>(c.GetIndexDesc(static_cast<std::uint8_t>(kTextIndexSlot)));
    if (TextIndex) {
        *TextIndexDesc = NewTextIndexDescriptor(v, *TextIndex, FieldDescs);
        AlterRequired = true;
    }
    // 8. The reader closes the table.
}

}  // namespace kxdb
