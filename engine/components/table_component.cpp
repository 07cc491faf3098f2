/*
 * Opens and closes the database on behalf of a dataset, and implements the table component on top
 * of that. A set of flag bits records why the database is needed: the first reason opens it and
 * the last one to go closes it. Opening a table creates an engine cursor, picks the index and
 * applies the master range. Work on a closed table goes through a short-lived maintenance cursor
 * instead. Field and index definitions are read from the engine, marked out of date when the table
 * changes, and turned back into engine descriptors when a table is created or altered.
 */
#include "engine/components/table_component.h"

#include <algorithm>

#include "engine/base/text_utils.h"
#include "engine/components/session_component.h"
#include "engine/cursor/cursor.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;
using kxplatform::SameText;
using kxplatform::TField;
namespace msg = kxplatform::msg;

namespace {

// Upper limits checked before descriptors are filled, so a slot or key position past them is never
// written. Exactly 1024 fields, 31 indexes or 128 key fields still pass; one more throws.
constexpr std::size_t kMaxFieldDefs = 1024;
constexpr std::size_t kMaxIndexDefs = 31;
constexpr std::size_t kMaxKeyFields = 128;

// Names are kept with backslashes only, so the setters compare and split one spelling:
// "data/orders" and "data\orders" count as the same value.
std::string BackSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Strips spaces only; tabs and line ends stay part of the name.
std::string Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Splits a semicolon list, dropping blanks around names and empty entries: "Name; City;;" gives
// "Name" and "City". An empty text gives an empty list.
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The bound includes text.size(), where substr is still valid and yields an empty piece that
    // is skipped. After the last name pos becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        std::string name = Trimmed(std::string_view(text).substr(pos, end - pos));
        if (!name.empty()) out.push_back(name);
        pos = end + 1;
    }
    return out;
}

// Compares with SameText, the same test that recognises RecordID and RecordHash, rather than with
// plain string equality.
bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// Any value other than upper or lower maps to "as entered", so an unexpected enum value leaves the
// text as typed.
std::uint8_t EngineCharCase(TFieldCharCase c) {
    switch (c) {
        case TFieldCharCase::fcUpperCase: return KXDB_CASE_UPPER;
        case TFieldCharCase::fcLowerCase: return KXDB_CASE_LOWER;
        default: return KXDB_CASE_AS_ENTERED;
    }
}

// Tells for which types a definition's Size is copied to the descriptor's Size. BuildDescriptors
// handles GUID and BCD separately, and for other types Size is not passed on.
bool SizedType(TFieldType t) {
    switch (t) {
        case TFieldType::ftString:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: return true;
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TKXDBDBDataSet
// ---------------------------------------------------------------------------

TKXDBDBDataSet::~TKXDBDBDataSet() {
    // Set before Close so that code run by the close can see the object is going away. Exceptions
    // are swallowed here because one leaving a destructor would end the program.
    destroying_ = true;
    try {
        Close();
    } catch (...) {
    }
    // A database still held after Close means some reason bit was left set. The bits are wiped and
    // the database released directly, so it does not keep a pointer to a destroyed client.
    if (database_ != nullptr) {
        dbFlags_ = 0;
        try {
            CloseDatabase();
        } catch (...) {
        }
    }
}

// The comparison uses the converted text, so setting the same path with other slashes is no change
// and is allowed even while the dataset is open.
void TKXDBDBDataSet::SetDatabaseName(const std::string& name) {
    const std::string value = BackSlashes(name);
    if (value == databaseName_) return;
    CheckInactive();
    // A closed dataset can still hold the database for another reason, such as table-level work.
    // Renaming then would leave databaseName_ naming a different database from the one in use.
    if (database_ != nullptr) throw EDatabaseError(compmsg::DatabaseOpen);
    databaseName_ = value;
    PropertyChanged();
}

void TKXDBDBDataSet::SetSessionName(const std::string& name) {
    if (name == sessionName_) return;
    CheckInactive();
    sessionName_ = name;
    PropertyChanged();
}

// Counts reasons by bits, not by calls. With dbfOpened set, adding dbfFieldList does not open
// again, and clearing either one keeps the database; clearing the second closes it. Setting a bit
// twice has no further effect, and the returned earlier state lets a caller tell whether it was
// the one that set it.
bool TKXDBDBDataSet::SetDBFlag(TDBFlag flag, bool on) {
    const bool was = DBFlag(flag);
    if (on && !was) {
        // Opened before the bit is recorded: if OpenDatabase throws, dbFlags_ stays 0 and the next
        // attempt tries to open again.
        if (dbFlags_ == 0) OpenDatabase();
        dbFlags_ = static_cast<std::uint16_t>(dbFlags_ | Bit(flag));
    } else if (!on && was) {
        // The bit goes before the close, so a CloseDatabase that throws does not leave a reason
        // recorded for a database no longer held.
        dbFlags_ = static_cast<std::uint16_t>(dbFlags_ & ~Bit(flag));
        if (dbFlags_ == 0) CloseDatabase();
    }
    return was;
}

// Resolves the session by name, or takes the default one for an empty name, and registers this
// dataset as a client of the database. Called by SetDBFlag when the first reason appears.
void TKXDBDBDataSet::OpenDatabase() {
    TKXDBEngineInstance& instance = GetEngineInstance();
    TKXDBSession* session =
        sessionName_.empty() ? &instance.DefaultSession() : instance.FindSession(sessionName_);
    if (session == nullptr) throw EDatabaseError(FormatMessage(compmsg::InvalidSessionName, {sessionName_}));
    TKXDBDatabase& database = session->OpenDatabase(databaseName_);
    database.RegisterClient(this);
    // Assigned last, so database_ stays null when any earlier step throws.
    database_ = &database;
}

void TKXDBDBDataSet::CloseDatabase() {
    TKXDBDatabase* database = database_;
    // Cleared first, so a failure below or a call back into this dataset finds no database and
    // cannot release it a second time.
    database_ = nullptr;
    if (database == nullptr) return;
    // The client is taken off before the session closes the database, while the database pointer
    // is still good to use.
    database->UnRegisterClient(this);
    if (TKXDBSession* session = database->Session()) session->CloseDatabase(database);
}

// The database must be held before the base class opens, because CreateCursorHandle takes its
// engine database to make the cursor.
void TKXDBDBDataSet::InternalOpen() {
    SetDBFlag(TDBFlag::dbfOpened, true);
    try {
        TKXDBDataSet::InternalOpen();
    } catch (...) {
        // If the open failed with the cursor still in place, the reason is kept: that cursor still
        // works on the database, and the later InternalClose gives it up.
        if (!IsCursorOpen()) SetDBFlag(TDBFlag::dbfOpened, false);
        throw;
    }
}

// The cursor is closed first and the database reason dropped afterwards, on the failing path as
// well, so a failed close does not hold the database open.
void TKXDBDBDataSet::InternalClose() {
    try {
        TKXDBDataSet::InternalClose();
    } catch (...) {
        SetDBFlag(TDBFlag::dbfOpened, false);
        throw;
    }
    SetDBFlag(TDBFlag::dbfOpened, false);
}

// ---------------------------------------------------------------------------
// Maintenance cursor and descriptors
// ---------------------------------------------------------------------------

class TKXDBTable::TMaintenanceCursor {
public:
    // Holds the table-level-work reason while it lives.
    TMaintenanceCursor(TKXDBTable& table, TDBFlag flag, bool exclusive, bool readOnly, bool open)
        : guard_(table, flag) {
        // guard_ is already constructed here, so Database() is available below. A throw at this
        // point releases the guard through normal member destruction.
        if (table.TableName().empty()) throw EDatabaseError(dsmsg::MissingTableName);
        cursor_ = TKXDBCursor::Create(*table.Database()->EngineDatabase());
        try {
            cursor_->SetTableName(table.TableName());
            cursor_->SetExclusive(exclusive);
            cursor_->SetReadOnly(readOnly);
            // With open false the cursor is only given its name and modes. Work such as creating,
            // deleting or repairing needs that, and HeaderQuery first tries to answer without
            // opening.
            if (open) cursor_->OpenCursor();
        } catch (...) {
            // A constructor that throws never gets its destructor run, so the cursor has to be
            // freed by hand. guard_ is a finished member and is released by the language.
            Free();
            throw;
        }
    }
    ~TMaintenanceCursor() { Free(); }
    TMaintenanceCursor(const TMaintenanceCursor&) = delete;
    TMaintenanceCursor& operator=(const TMaintenanceCursor&) = delete;
    TKXDBCursor& operator*() const { return *cursor_; }
    TKXDBCursor* operator->() const { return cursor_; }

private:
    // Closing and destroying have separate handlers: a close that throws must still be followed by
    // Destroy, or the cursor would leak. Nothing escapes, since this also runs from the
    // destructor.
    void Free() noexcept {
        if (cursor_ == nullptr) return;
        try {
            if (cursor_->Active()) cursor_->CloseCursor();
        } catch (...) {
        }
        try {
            cursor_->Destroy();
        } catch (...) {
        }
        cursor_ = nullptr;
    }

    // Declared first and cleaned up last: the destructor body frees the cursor before guard_ gives
    // up its database reason. Swapping that order could close the database under a live cursor.
    TKXDBDBFlagGuard guard_;
    TKXDBCursor* cursor_ = nullptr;
};

// Everything BuildDescriptors prepares for the cursor's CreateTable and AlterTable. It owns the
// stop word list and hands out a raw pointer, so it must outlive the engine call; the pointer is
// null when the caller gave no list.
struct TKXDBTable::TDescriptors {
    std::vector<TKXDBFieldDescriptor> Fields;
    TKXDBIndexDescriptorSlots Indexes{};
    std::int32_t SecondaryCount = 0;
    std::unique_ptr<TKXDBLocaleStringList> StopWords;
    TKXDBCharSet SpaceChars{};
    TKXDBCharSet IncludeChars{};
};

// ---------------------------------------------------------------------------
// TKXDBTable
// ---------------------------------------------------------------------------

TKXDBTable::TKXDBTable() : tableFieldDefs_(this), indexDefs_(this), masterLink_(*this) {
    // An update made from outside marks the definitions as ones to store. While addingDefs_ is set
    // the lists are being filled from the table itself, which must not count as such a change.
    tableFieldDefs_.OnUpdate = [this] {
        if (!addingDefs_) storeDefs_ = true;
    };
    indexDefs_.OnUpdate = [this] {
        if (!addingDefs_) storeDefs_ = true;
    };
    // The link calls back through a captured this. The table is therefore the owner of the link,
    // and neither may be copied or moved separately.
    masterLink_.OnMasterChange = [this] { MasterChanged(); };
    masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TKXDBTable::~TKXDBTable() {
    // The table closes here although the base destructor closes too: by then this class's members,
    // among them the master link and the index definitions, are already destroyed.
    destroying_ = true;
    try {
        Close();
    } catch (...) {
    }
}

// Marks both definition lists as out of date without clearing them; the next update reads them
// again. It runs when the table or database name changes and after work that changes the table's
// structure.
void TKXDBTable::PropertyChanged() {
    DataSetFieldDefs().SetUpdated(false);
    indexDefs_.SetUpdated(false);
}

// A path is split after its last backslash or colon: "C:/data/orders" becomes "C:\data\orders",
// giving the database name "C:\data\" and the table name "orders". A plain name leaves the
// database name alone.
void TKXDBTable::SetTableName(const std::string& name) {
    std::string value = BackSlashes(name);
    if (value == tableName_) return;
    CheckInactive();
    const std::size_t slash = value.find_last_of("\\:");
    if (slash != std::string::npos) {
        // Runs before tableName_ changes, so if the database name is refused the old table name
        // stays in place.
        SetDatabaseName(value.substr(0, slash + 1));
        value = value.substr(slash + 1);
    }
    tableName_ = value;
    PropertyChanged();
}

void TKXDBTable::SetExclusive(bool on) {
    if (on == exclusive_) return;
    CheckInactive();
    exclusive_ = on;
}

void TKXDBTable::SetReadOnly(bool on) {
    if (on == readOnly_) return;
    CheckInactive();
    readOnly_ = on;
}

// ---- opening ---------------------------------------------------------------

TKXDBCursor* TKXDBTable::CreateCursorHandle() {
    // 1.
    if (tableName_.empty()) throw EDatabaseError(dsmsg::MissingTableName);
    // 2.
    indexDefs_.SetUpdated(false);
    TKXDBCursor* c = TKXDBCursor::Create(*Database()->EngineDatabase());
    try {
        c->SetTableName(tableName_);
        c->SetExclusive(exclusive_);
        c->SetReadOnly(readOnly_);
        c->OpenCursor();
        // The cursor reports the mode it really opened in, and the property follows that rather
        // than the requested value.
        readOnly_ = c->ReadOnly();
        // 3.
        cursor_ = c;
        // cursor_ is already set at this point on purpose: ResolveIndexName may call
        // UpdateIndexDefs, which then reads through this cursor instead of opening a second one on
        // the table.
        const std::string index = ResolveIndexName();
        if (!index.empty()) c->SetIndexName(index);
    } catch (...) {
        // Undoes step 3 before the cursor is destroyed, so the table is not left pointing at a
        // dead cursor. The original error is passed on whether or not the close succeeds.
        cursor_ = nullptr;
        try {
            if (c->Active()) c->CloseCursor();
        } catch (...) {
        }
        c->Destroy();
        throw;
    }
    return c;
}

// The master range waits until the cursor exists. An active link without fields sets no range, so
// the table then shows its records unrestricted by the master.
void TKXDBTable::AfterCursorOpened() {
    // 4.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        SetLinkRanges(masterLink_.Fields());
        SetCursorRange();
    }
}

// ---- definitions -----------------------------------------------------------

void TKXDBTable::AddFieldDesc(const TKXDBFieldDescription& d, std::int32_t accessNo) {
    TKXDBDBDataSet::AddFieldDesc(d, accessNo);
    // A type with no component equivalent is passed to the base class but kept out of
    // tableFieldDefs_, whose entries are later used to build engine descriptors.
    if (d.DataType == TFieldType::ftUnknown) return;
    tableFieldDefs_.AddWithFieldNo(d.FieldNo, d.Name, d.DataType, d.Size, d.Required, d.DefaultValue, d.MinValue,
                                   d.MaxValue, d.Description, d.CharCase, d.Compression);
}

// Clears both lists before refilling them, since a second read would otherwise add to the first.
// addingDefs_ is reset on both ways out; left on, it would hide later edits from storeDefs_.
void TKXDBTable::ReadFieldDefs(TKXDBCursor& cursor) {
    addingDefs_ = true;
    try {
        DataSetFieldDefs().Clear();
        tableFieldDefs_.Clear();
        AddFieldDescs(cursor, false);
    } catch (...) {
        addingDefs_ = false;
        throw;
    }
    addingDefs_ = false;
}

// An open table is read through its own cursor. A closed one is opened shared for the moment, so
// reading definitions does not need exclusive access.
void TKXDBTable::InternalInitFieldDefs() {
    TKXDBDBFlagGuard guard(*this, TDBFlag::dbfFieldList);
    if (tableName_.empty()) throw EDatabaseError(dsmsg::MissingTableName);
    if (cursor_ != nullptr) {
        ReadFieldDefs(*cursor_);
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfFieldList, false, readOnly_, true);
    ReadFieldDefs(*c);
}

void TKXDBTable::UpdateIndexDefs() {
    // Callers that change the indexes must call SetUpdated(false), or this returns the old list
    // without asking the engine.
    if (indexDefs_.Updated()) return;
    TKXDBDBFlagGuard guard(*this, TDBFlag::dbfIndexList);
    std::unique_ptr<TMaintenanceCursor> own;
    TKXDBCursor* c = cursor_;
    // own keeps the temporary cursor alive to the end of the method; c only borrows it, or borrows
    // the table's open cursor.
    if (c == nullptr) {
        own = std::make_unique<TMaintenanceCursor>(*this, TDBFlag::dbfIndexList, false, readOnly_, true);
        c = &**own;
    }
    // Turns a key field number into a name. The negative numbers -1 and -2 are the record's own
    // columns and have no field descriptor. The rest are searched by FieldNo, because a field's
    // position and its number can differ. False means no field has that number, and the caller
    // skips that key part.
    auto fieldName = [c](std::int16_t no, std::string& name) {
        if (no == -1) name = "RecordID";
        else if (no == -2) name = "RecordHash";
        else {
            for (std::int32_t p = 1; p <= c->GetTableFieldCount(); ++p)
                if (c->GetTableFieldDesc(p)->FieldNo == no) {
                    name = c->GetTableFieldDesc(p)->Name;
                    return true;
                }
            return false;
        }
        return true;
    };
    addingDefs_ = true;
    try {
        indexDefs_.Clear();
        const int secondaries = c->GetSecondaryIndexCount();
        // The bound is inclusive because the primary slot comes before the secondaries: with 3
        // secondary indexes, slots 0 to 3 are read.
        for (int slot = 0; slot <= secondaries; ++slot) {
            const TKXDBIndexDescriptor& d = c->GetIndexDesc(static_cast<std::uint8_t>(slot));
            // Rebuilds the semicolon lists that SplitNames takes apart. A key on City ascending
            // and Name descending gives "City;Name" and "Name".
            std::string fields, descFields;
            for (int i = 0; i < d.KeyFieldCount; ++i) {
                std::string name;
                if (!fieldName(d.KeyFields[static_cast<std::size_t>(i)], name)) continue;
                fields += (fields.empty() ? "" : ";") + name;
                if (d.FieldDescending[static_cast<std::size_t>(i)] != 0)
                    descFields += (descFields.empty() ? "" : ";") + name;
            }
            TIndexOptions options;
            if (slot == kPrimaryIndexSlot) options.Include(TIndexOption::ixPrimary);
            // Set when any key field descends. The list in descFields names which ones, so
            // BuildIndexDescriptor does not take the option to mean the whole key.
            if (d.Descending) options.Include(TIndexOption::ixDescending);
            if (d.CaseInsensitive) options.Include(TIndexOption::ixCaseInsensitive);
            if (d.Unique) options.Include(TIndexOption::ixUnique);
            indexDefs_.Add(d.Name, fields, options, descFields, static_cast<TIndexCompression>(d.Compression),
                           d.NoKeyStatistics);
        }
    } catch (...) {
        addingDefs_ = false;
        throw;
    }
    addingDefs_ = false;
    // Marked as current only after the full read, so a failed one is repeated on the next call.
    indexDefs_.SetUpdated(true);
}

// ---- index selection ---------------------------------------------------------

std::string TKXDBTable::ResolveIndexName() {
    if (indexText_.empty()) return {};
    if (!byFieldNames_) return indexText_;
    UpdateIndexDefs();
    return indexDefs_.FindIndexForFields(indexText_).Name();
}

// Serves both selection properties, which share indexText_; byFieldNames_ tells how to read it. A
// closed table just remembers the choice, and CreateCursorHandle resolves it at the next open.
void TKXDBTable::SwitchToIndex(const std::string& text, bool byFieldNames) {
    if (Active()) CheckBrowseMode();
    if (text == indexText_ && byFieldNames == byFieldNames_) return;
    if (!Active()) {
        indexText_ = text;
        byFieldNames_ = byFieldNames;
        return;
    }
    const std::string oldText = indexText_;
    const bool oldBy = byFieldNames_;
    // Stored before resolving because ResolveIndexName reads these members. The saved pair
    // restores them if the name cannot be resolved or the cursor refuses it.
    indexText_ = text;
    byFieldNames_ = byFieldNames;
    try {
        const std::string name = ResolveIndexName();
        // Range values belong to the key of the index they were set for, so the range goes before
        // the index changes. Resolving comes first, so a name that cannot be resolved leaves the
        // range untouched.
        ResetCursorRange();
        cursor_->SetIndexName(name);
    } catch (...) {
        indexText_ = oldText;
        byFieldNames_ = oldBy;
        throw;
    }
    GetIndexInfo();
    // The range for the master's values was dropped with the old index and is set up again here
    // for the new one, before Resync refreshes the records shown.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        SetLinkRanges(masterLink_.Fields());
        SetCursorRange();
    }
    Resync();
}

void TKXDBTable::SetIndexName(const std::string& name) { SwitchToIndex(name, false); }

void TKXDBTable::SetIndexFieldNames(const std::string& names) { SwitchToIndex(names, true); }

// ---- ranges and master link ----------------------------------------------------

void TKXDBTable::ApplyRange() {
    CheckBrowseMode();
    // Moves to the first record only when SetCursorRange returns true; otherwise the position
    // stays.
    if (SetCursorRange()) First();
}

void TKXDBTable::CancelRange() {
    CheckBrowseMode();
    // Taken before the range goes, so that the check below can tell whether the current record
    // still exists. If so the table stays on it and refreshes; an empty or invalid bookmark leads
    // to the first record.
    const kxplatform::TBookmark at = GetBookmark();
    if (!ResetCursorRange()) return;
    if (!at.empty() && BookmarkValid(at)) Resync();
    else First();
}

void TKXDBTable::SetMasterSource(kxplatform::TDataSource* source) {
    // A table that depends on itself, directly or through other datasets, would make each move of
    // the master trigger another. A null source skips the test and removes the link.
    if (source != nullptr && IsLinkedTo(source)) throw EDatabaseError(msg::CircularDataLink);
    masterLink_.SetDataSource(source);
}

void TKXDBTable::SetMasterFields(const std::string& names) { masterLink_.SetFieldNames(names); }

// Called by the link when the master moves. The range is rebuilt from the master's current values,
// and First shows the start of the new detail set.
void TKXDBTable::MasterChanged() {
    CheckBrowseMode();
    SetLinkRanges(masterLink_.Fields());
    SetCursorRange();
    First();
}

// Without a master the table shows its records unrestricted again. When no range was in force the
// position is kept.
void TKXDBTable::MasterDisabled() {
    if (ResetCursorRange()) First();
}

void TKXDBTable::DoOnNewRecord() {
    // The master's values go into the leading fields of the active index.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const std::vector<TField*>& master = masterLink_.Fields();
        // The shorter list decides: two master fields against a three-field index fill the first
        // two key fields, and extra master fields are ignored.
        const std::size_t n = std::min(master.size(), static_cast<std::size_t>(IndexFieldCount()));
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t no = IndexFieldNo(static_cast<int>(i));
            // Numbers of zero or below are not table fields, such as -1 for RecordID, and cannot
            // be written. The value goes straight into the record image.
            if (no > 0) WriteRecordValue(*cursor_, no, ActiveImage(), false, master[i]->GetAsVariant());
        }
    }
    // Runs last, so whatever the base class does for a new record already finds the master's
    // values in place.
    TKXDBDBDataSet::DoOnNewRecord();
}

// ---- descriptors -------------------------------------------------------------

TKXDBIndexDescriptor TKXDBTable::BuildIndexDescriptor(const TKXDBIndexDef& def,
                                                      const std::vector<std::int32_t>& numbers) {
    // Turns one index definition into the engine's form. numbers runs parallel to tableFieldDefs_:
    // entry i is the field number of definition i. Names are looked up there, so the list must be
    // filled before this is called.
    TKXDBIndexDescriptor d;
    d.Name = def.Name().substr(0, 60);
    const TIndexOptions options = def.Options();
    d.CaseInsensitive = options.Contains(TIndexOption::ixCaseInsensitive);
    // A primary index is made unique even when its definition does not say so.
    d.Unique = options.Contains(TIndexOption::ixUnique) || options.Contains(TIndexOption::ixPrimary);
    d.Compression = static_cast<TKXDBIndexCompression>(def.Compression());
    d.NoKeyStatistics = def.NoKeyStatistics();
    const std::vector<std::string> fields = SplitNames(def.Fields());
    if (fields.size() > kMaxKeyFields)
        throw EDatabaseError(FormatMessage(dsmsg::TooManyIndexDefs, {std::to_string(kMaxKeyFields)}));
    const std::vector<std::string> descending = SplitNames(def.DescFields());
    // Descending without a field list means the whole key. With fields "A;B", the option and the
    // list "B", only B descends; with the option and no list, both do.
    const bool allDescending = options.Contains(TIndexOption::ixDescending) && descending.empty();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::int16_t no = 0;
        if (SameText(fields[i], "RecordID")) no = -1;
        else if (SameText(fields[i], "RecordHash")) no = -2;
        else no = static_cast<std::int16_t>(numbers.at(static_cast<std::size_t>(tableFieldDefs_.Find(fields[i]).Index())));
        // Key parts keep the order in which the definition lists them, since that order decides
        // how the index sorts.
        d.KeyFields[i] = no;
        const bool desc = allDescending || ContainsName(descending, fields[i]);
        d.FieldDescending[i] = desc ? 1 : 0;
        // The index-level flag is true as soon as one key field descends, which matches how
        // UpdateIndexDefs reads it back.
        d.Descending = d.Descending || desc;
    }
    d.KeyFieldCount = static_cast<std::uint8_t>(fields.size());
    return d;
}

void TKXDBTable::BuildDescriptors(TDescriptors& out, bool forAlter, const std::string& textIndexFields,
                                  const std::vector<std::string>* stopWords, const std::string& spaceChars,
                                  const std::string& includeChars) {
    // 1.
    if (tableFieldDefs_.Count() == 0) {
        // With no table definitions of its own, the table takes them from its field objects.
        // Calculated, lookup and other non-data fields are skipped because they have no column.
        for (int i = 0; i < Fields().Count(); ++i) {
            const TField& f = Fields()[i];
            if (f.FieldKind() != kxplatform::TFieldKind::fkData) continue;
            tableFieldDefs_.AddWithFieldNo(f.FieldNo(), f.FieldName(), f.DataType(), f.Size(), f.Required());
        }
    }
    // Last source: the dataset's own field definitions. These two fallbacks carry name, type, size
    // and the required mark only, not ranges or defaults. If all sources are empty, the field list
    // stays empty.
    if (tableFieldDefs_.Count() == 0) {
        kxplatform::TFieldDefs& layer = DataSetFieldDefs();
        for (int i = 0; i < layer.Count(); ++i)
            tableFieldDefs_.AddWithFieldNo(layer[i].FieldNo(), layer[i].Name(), layer[i].DataType(), layer[i].Size(),
                                           layer[i].Required());
    }
    // Checked once the fallbacks have run, so fields taken from them count towards the limit too.
    if (static_cast<std::size_t>(tableFieldDefs_.Count()) > kMaxFieldDefs)
        throw EDatabaseError(FormatMessage(dsmsg::TooManyFieldDefs, {std::to_string(kMaxFieldDefs)}));
    if (static_cast<std::size_t>(indexDefs_.Count()) > kMaxIndexDefs)
        throw EDatabaseError(FormatMessage(dsmsg::TooManyIndexDefs, {std::to_string(kMaxIndexDefs)}));

    // 2. Field numbers, then the field descriptors.
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(tableFieldDefs_.Count()));
    std::int32_t highest = 0;
    if (forAlter) {
        // Above every number the table uses too: a field that the new
        // definition leaves out keeps its data under its number until the
        // restructure, so a new field must never take it over.
        highest = TableHighestFieldNo();
        for (int i = 0; i < tableFieldDefs_.Count(); ++i) highest = std::max(highest, tableFieldDefs_[i].FieldNo());
    }
    // A new table numbers its fields 1, 2, 3 by position, whatever numbers the definitions carry.
    // An altered one keeps existing numbers and gives new fields the next free ones: with a
    // highest number of 5, definitions numbered 1, 0, 4, 0 become 1, 6, 4, 7.
    for (int i = 0; i < tableFieldDefs_.Count(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!forAlter) numbers[k] = i + 1;
        else numbers[k] = tableFieldDefs_[i].FieldNo() > 0 ? tableFieldDefs_[i].FieldNo() : ++highest;
    }
    out.Fields.clear();
    for (int i = 0; i < tableFieldDefs_.Count(); ++i) {
        const TKXDBFieldDef& def = tableFieldDefs_[i];
        TKXDBFieldDescriptor d;
        d.FieldNo = static_cast<std::int16_t>(numbers[static_cast<std::size_t>(i)]);
        // Names are cut to 60 characters and the texts below to 100, without an error.
        d.Name = def.Name().substr(0, 60);
        const TKXDBEngineTypeCode code = EngineTypeOf(def.DataType());
        d.FieldType = code.Type;
        d.SubType = code.SubType;
        // What Size means depends on the type: a length for the sized types, the scale for BCD. A
        // GUID ignores the definition and takes a fixed length.
        if (SizedType(def.DataType())) d.Size = static_cast<std::uint16_t>(def.Size());
        else if (def.DataType() == TFieldType::ftGuid) d.Size = 38;
        else if (def.DataType() == TFieldType::ftBCD) d.Scale = static_cast<std::uint8_t>(def.Size());
        d.Required = def.Required();
        d.CharCase = EngineCharCase(def.CharCase());
        d.MinValue = def.MinValue().substr(0, 100);
        d.MaxValue = def.MaxValue().substr(0, 100);
        d.DefaultValue = def.DefaultValue().substr(0, 100);
        d.Description = def.Description().substr(0, 100);
        d.CompressionLevel = def.Compression();
        out.Fields.push_back(d);
    }

    // 3. and 4. Index descriptors, the primary first.
    std::vector<const TKXDBIndexDef*> order;
    // The primary may stand anywhere in the definitions. For ByName, a primary, and ByDate, the
    // primary gets its own slot, ByName slot 1, ByDate slot 2, and SecondaryCount is 2.
    // Secondaries keep their order among themselves.
    const TKXDBIndexDef* primary = nullptr;
    for (int i = 0; i < indexDefs_.Count(); ++i) {
        const TKXDBIndexDef& def = indexDefs_[i];
        if (def.Options().Contains(TIndexOption::ixPrimary)) {
            // There is one slot for a primary index, so a second one is refused rather than
            // allowed to overwrite the first.
            if (primary != nullptr) throw EDatabaseError(dsmsg::OnePrimaryIndex);
            primary = &def;
        } else {
            order.push_back(&def);
        }
    }
    // Reset first, so unused slots hold default descriptors.
    out.Indexes = TKXDBIndexDescriptorSlots{};
    if (primary != nullptr) out.Indexes[kPrimaryIndexSlot] = BuildIndexDescriptor(*primary, numbers);
    for (std::size_t i = 0; i < order.size(); ++i) out.Indexes[i + 1] = BuildIndexDescriptor(*order[i], numbers);
    out.SecondaryCount = static_cast<std::int32_t>(order.size());

    // 5. The text index.
    const std::vector<std::string> textFields = SplitNames(textIndexFields);
    // The text index goes through the same builder as the others, so its fields are looked up the
    // same way. It has a slot of its own and is not part of SecondaryCount.
    if (!textFields.empty()) {
        TKXDBIndexDef text;
        text.SetName("Sys Text");
        text.SetFields(textIndexFields);
        TKXDBIndexDescriptor d = BuildIndexDescriptor(text, numbers);
        d.Compression = icFull;
        d.NoKeyStatistics = true;
        out.Indexes[kTextIndexSlot] = d;
    }

    // 6.
    out.SpaceChars = CharSetFromText(spaceChars);
    out.IncludeChars = CharSetFromText(includeChars);
    // A null list leaves StopWords null, which differs from an empty list: that one is passed on
    // as a list with no words.
    if (stopWords != nullptr) {
        out.StopWords = std::make_unique<TKXDBLocaleStringList>();
        for (const std::string& w : *stopWords) out.StopWords->Add(w);
    }
}

// The highest number can exceed the number of fields: numbers 1, 2 and 7 give 7. The shared cursor
// is closed on return, before AlterTable makes its exclusive one.
std::int32_t TKXDBTable::TableHighestFieldNo() {
    TMaintenanceCursor c(*this, TDBFlag::dbfFieldList, false, readOnly_, true);
    std::int32_t highest = 0;
    for (std::int32_t p = 1; p <= c->GetTableFieldCount(); ++p)
        highest = std::max<std::int32_t>(highest, c->GetTableFieldDesc(p)->FieldNo);
    return highest;
}

// ---- table-level work ------------------------------------------------------------

bool TKXDBTable::Exists() {
    // An open table answers without asking the engine. An empty name is simply false here, where
    // most other operations throw.
    if (Active()) return true;
    if (tableName_.empty()) return false;
    TKXDBDBFlagGuard guard(*this, TDBFlag::dbfExecute);
    return Database()->EngineDatabase()->TableExists(tableName_, false, false);
}

// The cursor is exclusive but not opened, since there is no table yet. Descriptors are built
// first, so a bad definition is reported before the cursor exists. Afterwards the definitions
// count as out of date and are read from the new table.
void TKXDBTable::CreateTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                             bool encrypted, const std::string& password, const std::string& description,
                             std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoIncValue,
                             const std::string& textIndexFields, const std::vector<std::string>* stopWords,
                             const std::string& spaceChars, const std::string& includeChars) {
    CheckInactive();
    TDescriptors d;
    BuildDescriptors(d, false, textIndexFields, stopWords, spaceChars, includeChars);
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, false, false);
    c->CreateTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                   blobBlockSize, lastAutoIncValue, d.StopWords.get(), d.SpaceChars, d.IncludeChars, false, d.Fields,
                   d.SecondaryCount, d.Indexes, false);
    PropertyChanged();
}

void TKXDBTable::AlterTable(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                            bool encrypted, const std::string& password, const std::string& description,
                            std::int32_t indexPageSize, std::int32_t blobBlockSize, std::int32_t lastAutoIncValue,
                            const std::string& textIndexFields, const std::vector<std::string>* stopWords,
                            const std::string& spaceChars, const std::string& includeChars, bool suppressBackups) {
    CheckInactive();
    TDescriptors d;
    // Must finish before the exclusive cursor below is made, because it opens the table shared to
    // find the highest field number.
    BuildDescriptors(d, true, textIndexFields, stopWords, spaceChars, includeChars);
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, false, false);
    // The returned object has to stay in scope until the work ends. Declared after c, it is
    // destroyed before the cursor. The bools passed to the engine say whether a handler is
    // assigned.
    auto callbacks = InstallCallbacks(*c, TProgressKind::Alter, true);
    c->AlterTable(localeId, userMajorVersion, userMinorVersion, encrypted, password, description, indexPageSize,
                  blobBlockSize, lastAutoIncValue, d.StopWords.get(), d.SpaceChars, d.IncludeChars, suppressBackups,
                  static_cast<bool>(OnAlterProgress), static_cast<bool>(OnDataLost), d.Fields, d.SecondaryCount,
                  d.Indexes);
    PropertyChanged();
}

// An open table is filled through its own cursor, a closed one through a temporary shared cursor.
// The base class method is named in full because this overload hides the one that takes a cursor.
void TKXDBTable::ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const std::string& fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
    if (Active()) {
        TKXDBDataSet::ImportTable(*cursor_, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                                  decimalSeparator);
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, false, readOnly_, true);
    TKXDBDataSet::ImportTable(*c, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                              decimalSeparator);
}

// Chooses its cursor as ImportTable does, so exporting a closed table does not open the dataset
// itself.
void TKXDBTable::ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const std::string& fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
    if (Active()) {
        TKXDBDataSet::ExportTable(*cursor_, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                                  decimalSeparator);
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, false, readOnly_, true);
    TKXDBDataSet::ExportTable(*c, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                              decimalSeparator);
}

// Picks the table's own or a temporary shared cursor, like the import; SaveToStream is its
// counterpart.
void TKXDBTable::LoadFromStream(const std::vector<std::uint8_t>& stream) {
    if (Active()) {
        TKXDBDataSet::LoadFromStream(*cursor_, stream);
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, false, readOnly_, true);
    TKXDBDataSet::LoadFromStream(*c, stream);
}

void TKXDBTable::SaveToStream(std::vector<std::uint8_t>& stream) {
    if (Active()) {
        TKXDBDataSet::SaveToStream(*cursor_, stream);
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, false, readOnly_, true);
    TKXDBDataSet::SaveToStream(*c, stream);
}

// Gives the table's own cursor for work that may run while it is open, after CheckBrowseMode. Null
// means the table is closed and the caller must make a maintenance cursor.
TKXDBCursor* TKXDBTable::OpenCursorForWork() {
    if (!Active()) return nullptr;
    CheckBrowseMode();
    return cursor_;
}

void TKXDBTable::EmptyTable() {
    if (TKXDBCursor* own = OpenCursorForWork()) {
        own->EmptyTable();
        // The records were removed through the cursor without the dataset's part, so it is told
        // that its position no longer holds before it moves to the first record.
        CursorPosChanged();
        First();
        return;
    }
    // With the table closed, emptying it takes an exclusive open.
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, true);
    c->EmptyTable();
}

// Works on a closed table through an exclusive cursor that is never opened. The definitions are
// marked out of date, since they described the deleted table.
void TKXDBTable::DeleteTable() {
    CheckInactive();
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, false);
    c->DeleteTable();
    PropertyChanged();
}

// Leaves the definitions marked as they were: the field and index lists are not touched here,
// unlike in the alter and upgrade methods.
void TKXDBTable::OptimizeTable(const std::string& indexName, bool suppressBackups) {
    CheckInactive();
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, false);
    auto callbacks = InstallCallbacks(*c, TProgressKind::Optimize, false);
    c->OptimizeTable(indexName, suppressBackups, static_cast<bool>(OnOptimizeProgress));
}

bool TKXDBTable::RepairTable(bool forceIndexRebuild) {
    CheckInactive();
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, false);
    auto callbacks = InstallCallbacks(*c, TProgressKind::Repair, true);
    return c->RepairTable(false, false, false, forceIndexRebuild, static_cast<bool>(OnRepairLog),
                          static_cast<bool>(OnRepairProgress));
}

// Runs the same engine routine as RepairTable, with its first argument true and no forced index
// rebuild. Progress and log lines therefore arrive through the repair handlers.
bool TKXDBTable::VerifyTable() {
    CheckInactive();
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, false);
    auto callbacks = InstallCallbacks(*c, TProgressKind::Repair, true);
    return c->RepairTable(true, false, false, false, static_cast<bool>(OnRepairLog),
                          static_cast<bool>(OnRepairProgress));
}

void TKXDBTable::UpgradeTable() {
    CheckInactive();
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, true, readOnly_, false);
    auto callbacks = InstallCallbacks(*c, TProgressKind::Upgrade, false);
    c->UpgradeTable(static_cast<bool>(OnUpgradeProgress), static_cast<bool>(OnUpgradeLog));
    // The upgrade rewrites the table, so the definitions are read again at the next use.
    PropertyChanged();
}

void TKXDBTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                          const std::string& descFields, TIndexCompression compression, bool noKeyStatistics) {
    // The key fields by the table's own numbering.
    if (Active()) CheckBrowseMode();
    // Field numbers must be those of the table as it stands. Clearing the updated mark forces a
    // real read even when only tableFieldDefs_ is empty and the other list counts as current.
    if (tableFieldDefs_.Count() == 0 || !DataSetFieldDefs().Updated()) {
        DataSetFieldDefs().SetUpdated(false);
        UpdateFieldDefs();
    }
    std::vector<std::int32_t> numbers;
    // Real field numbers are used, not positions, since an altered table can have gaps such as 1,
    // 4, 6.
    for (int i = 0; i < tableFieldDefs_.Count(); ++i) numbers.push_back(tableFieldDefs_[i].FieldNo());
    TKXDBIndexDef def;
    def.SetName(name);
    def.SetFields(fields);
    def.SetOptions(options);
    def.SetDescFields(descFields);
    def.SetCompression(compression);
    def.SetNoKeyStatistics(noKeyStatistics);
    const TKXDBIndexDescriptor d = BuildIndexDescriptor(def, numbers);

    TKXDBDBFlagGuard guard(*this, TDBFlag::dbfIndexList);
    // Shared by the open and the closed case. The handlers are installed around the build only,
    // and the ixPrimary option decides which engine call is made.
    auto run = [&](TKXDBCursor& c) {
        auto callbacks = InstallCallbacks(c, TProgressKind::Index, true);
        if (options.Contains(TIndexOption::ixPrimary))
            c.AddPrimaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
        else
            c.AddSecondaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
    };
    if (TKXDBCursor* own = OpenCursorForWork()) {
        // The build leaves the cursor before the first record; the dataset
        // goes back to the record it showed.
        const kxplatform::TBookmark at = GetBookmark();
        CursorPosChanged();
        // Used on success and failure alike, since a failed build may have moved the cursor as
        // well. The index list is marked out of date, the old record is found again by its
        // bookmark, and the view is refreshed.
        auto back = [&] {
            indexDefs_.SetUpdated(false);
            if (!at.empty()) InternalGotoBookmark(at);
            Resync();
        };
        try {
            run(*own);
        } catch (...) {
            back();
            throw;
        }
        back();
        return;
    }
    // A closed table is opened exclusively for the build, and the definitions are marked out of
    // date only if it succeeds.
    TMaintenanceCursor c(*this, TDBFlag::dbfIndexList, true, readOnly_, true);
    run(*c);
    indexDefs_.SetUpdated(false);
}

void TKXDBTable::DeleteAllIndexes() {
    TKXDBDBFlagGuard guard(*this, TDBFlag::dbfIndexList);
    if (TKXDBCursor* own = OpenCursorForWork()) {
        CursorPosChanged();
        own->DeleteAllIndexes();
        indexDefs_.SetUpdated(false);
        // The selected index no longer exists. Keeping its name would make the next open, or the
        // next resolve by field names, ask for it again.
        indexText_.clear();
        byFieldNames_ = false;
        GetIndexInfo();
        First();
        return;
    }
    TMaintenanceCursor c(*this, TDBFlag::dbfIndexList, true, readOnly_, true);
    c->DeleteAllIndexes();
    indexDefs_.SetUpdated(false);
}

// ---- header queries ----------------------------------------------------------------

template <class Query>
auto TKXDBTable::HeaderQuery(bool needsOpenTable, Query query) {
    // An open table answers from its own cursor, whichever kind of query it is. The return type is
    // deduced from the query, so this definition has to stand above the methods that use it.
    if (cursor_ != nullptr) return query(*cursor_);
    TMaintenanceCursor c(*this, TDBFlag::dbfExecute, false, readOnly_, false);
    if (!needsOpenTable) {
        // The header of a closed table comes straight from its file; an
        // encrypted table's file takes the session's password only through
        // an open, so that one is opened (shared) to answer.
        try {
            return query(*c);
        } catch (const std::exception& e) {
            // Only the missing-rights error leads on to the open below; any other error goes to
            // the caller.
            if (GetErrorCode(e) != KXDB_NOTSUFFTABLERIGHTS) throw;
        }
    }
    // Opens the same maintenance cursor and asks again. Its destructor closes it once the answer
    // has been returned.
    c->OpenCursor();
    return query(*c);
}

std::string TKXDBTable::GetTableVersion() {
    try {
        return HeaderQuery(false, [](TKXDBCursor& c) { return c.GetVersionText(); });
    } catch (const std::exception& e) {
        // The closed-file read refuses a table of another format before it
        // reports the format; such a table needs the upgrade.
        if (GetErrorCode(e) != KXDB_OLDVERSION) throw;
        // An empty text therefore means "older format", not "unknown"; other errors still reach
        // the caller.
        return std::string();
    }
}

std::uint16_t TKXDBTable::GetUserMajorVersion() {
    return HeaderQuery(false, [](TKXDBCursor& c) { return c.GetUserMajorVersion(); });
}

std::uint16_t TKXDBTable::GetUserMinorVersion() {
    return HeaderQuery(false, [](TKXDBCursor& c) { return c.GetUserMinorVersion(); });
}

bool TKXDBTable::GetEncrypted() {
    return HeaderQuery(false, [](TKXDBCursor& c) { return c.IsEncrypted(); });
}

std::string TKXDBTable::GetPassword() {
    // The password the session knows for the table: only an open table has
    // it (a plain table answers with an empty text).
    return HeaderQuery(true, [](TKXDBCursor& c) { return c.GetPassword(); });
}

std::string TKXDBTable::GetDescription() {
    return HeaderQuery(false, [](TKXDBCursor& c) { return c.GetDescription(); });
}

// Reads the stored value through HeaderQuery, so a closed table can be asked without opening the
// dataset.
std::int32_t TKXDBTable::GetLastAutoInc() {
    return HeaderQuery(false, [](TKXDBCursor& c) { return c.GetLastAutoInc(); });
}

}  // namespace kxdb
