// Creating, deleting, renaming, copying and emptying tables through a cursor,
// and the data header of a closed table.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/base/sql_literals.h"
#include "support/child_process.h"

using namespace kxdb;

namespace {
namespace cursor_tables_test {

// Checks table operations of a cursor by their effects on disk. A test builds a Definition with
// SchoolDefinition, writes the table through a fresh cursor with Create, and adds rows with
// AddRecord on a table manager rather than on the cursor. It then looks at the outcome from
// another side: FolderFiles for the files in the folder, a newly opened manager or second cursor
// for the stored contents. Because cursors are exclusive by default, a test closes its manager or
// cursor before something else opens the same table, unless a refusal is what it wants to see.
class CursorTablesTest : public kxtest::CursorFixture {
protected:
    // Schueler: Nr integer, Name string 20, optionally Foto BLOB; a unique
    // index on Nr and a secondary one on Name.
    struct Definition {
        std::vector<TKXDBFieldDescriptor> Fields;
        // Slot 0 is the primary index, the secondary ones follow from slot 1, and the text index
        // sits in kTextIndexSlot. IndexCount counts the secondary ones alone, so a table with a
        // primary index and NachName has the value 1.
        TKXDBIndexDescriptorSlots Indexes{};
        std::int32_t IndexCount = 0;
    };
    static Definition SchoolDefinition(bool withBlob) {
        // Field numbers start at 1 and follow this order: Nr is 1, Name is 2 and Foto, if present,
        // is 3. The index lists below and the tests refer to fields by these numbers.
        std::vector<kxtest::FieldSpec> fields = {{"Nr", kxftInteger}, {"Name", kxftString, 20}};
        if (withBlob) fields.push_back({"Foto", kxftBLOB, 0, kxstGraphic});
        // The arguments after the fields are the secondary indexes, the primary index (unnamed, on
        // field 1, unique) and the fields of the text index.
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition(fields, {{"NachName", {2}}}, {"", {1}, true}, {2});
        // Sizes, locale and description of def are dropped here; Create passes its own values for
        // them.
        return {def.Fields, def.Indexes, def.SecondaryIndexCount};
    }

    // Returns a closed cursor, so a caller can still change it, for instance to read-only, before
    // opening or creating. Exclusive is the default because CreateTable and EmptyTable are refused
    // without it with KXDB_NEEDEXCLACCESS.
    TKXDBCursor* NewCursor(const std::string& table, bool exclusive = true, TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->SetExclusive(exclusive);
        return c;
    }

    // The fixed arguments are values that tests read back: version 3.7, page size 1020, BLOB block
    // size 500 and last autoinc value 41. Changing one here means changing the expectations in the
    // creation, copy and file comparison tests.
    void Create(TKXDBCursor* c, Definition d, bool overwrite = false, bool leaveOpen = false,
                const TKXDBLocaleStringList* stopWords = nullptr, const std::string& description = "Schülerdaten") {
        c->CreateTable(0, 3, 7, false, "", description, 1020, 500, 41, stopWords, TKXDBCharSet{}, TKXDBCharSet{},
                       overwrite, d.Fields, d.IndexCount, d.Indexes, leaveOpen);
    }

    // Appends a live record (Nr, Name) through the table manager.
    static void AddRecord(TKXDBTableManager& t, std::int32_t nr, const std::string& name) {
        // Writes the row straight into a slot and adds no index key itself. The name must fit the
        // 20 characters of the field, as the copy below does not check its length.
        TKXDBRecord* rec = nullptr;
        // ASSERT_TRUE returns from this helper alone, which is why the helper is void; the calling
        // test goes on after a failure here.
        ASSERT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, rec));
        std::uint8_t* data = rec->Data();
        const TKXDBFieldDescriptor* f1 = t.GetFieldDesc(1);
        const TKXDBFieldDescriptor* f2 = t.GetFieldDesc(2);
        // A field begins with a flag byte, 1 for a field that has a value, and the value follows
        // it. Nr at offset 25 therefore has its flag at 25 and its four bytes at 26 to 29.
        data[f1->Offset] = 1;
        std::memcpy(data + f1->Offset + 1, &nr, 4);
        data[f2->Offset] = 1;
        // No terminator is copied. Records reads the name up to the first zero byte, so the rest
        // of the field has to be zero already.
        std::memcpy(data + f2->Offset + 1, name.data(), name.size());
        // Record IDs come from the table's counter: the first three rows of a new table get 1, 2
        // and 3, whatever their Nr.
        rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
        rec->SetModified(true);
        // Taking a slot does not count the record. Without this call the header would still say 0
        // records after the row was added.
        t.IncRecordCount();
        t.ReleaseRecordBuffer(rec);
        // Flushed at once, so that the row is in the table before the test closes it and opens it
        // by another way.
        t.FlushBuffers(false, true, true, true, false);
    }

    // (RecordID, Name) of every live record in slot order.
    static std::vector<std::pair<std::uint32_t, std::string>> Records(TKXDBTableManager& t) {
        std::vector<std::pair<std::uint32_t, std::string>> result;
        // Slots are numbered from 1 and the last one is included. The slot count also covers
        // deleted records, so it can be larger than the record count.
        const std::uint32_t slots = t.GetRecordSlotCount();
        const TKXDBFieldDescriptor* f2 = t.GetFieldDesc(2);
        for (std::uint32_t n = 1; n <= slots; ++n) {
            TKXDBRecord* rec = nullptr;
            EXPECT_TRUE(t.GetRecordBuffer(nullptr, n, false, rdNone, rec));
            if (rec->GetStatus() != KXDB_RECORD_DELETED)
                result.emplace_back(rec->GetRecordID(),
                                    std::string(reinterpret_cast<const char*>(rec->Data() + f2->Offset + 1)));
            // Released for deleted slots as well, since the buffer was fetched before the status
            // could be looked at.
            t.ReleaseRecordBuffer(rec);
        }
        return result;
    }

    // A set makes the comparison independent of the order in which the directory is listed. The
    // lock file kxdb.lck is left out because it belongs to no single table.
    std::set<std::string> FolderFiles() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "kxdb.lck") names.insert(e.path().filename().string());
        return names;
    }
};

// ---------------------------------------------------------------------------
// Create

TEST_F(CursorTablesTest, CreatedTableHasItsFilesHeaderAndCompletedDescriptors) {
    TKXDBCursor* c = NewCursor("Schueler");
    Create(c, SchoolDefinition(true));
    // Create was called without leaveOpen, so the cursor is closed again and the table manager
    // below can open the table.
    EXPECT_FALSE(c->Active());
    // The .blb file is there because the definition has a BLOB field; without one the table
    // consists of two files.
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Schueler.dat", "Schueler.idx", "Schueler.blb"}));

    TKXDBTableManager* t = OpenTableManager("Schueler");
    EXPECT_EQ(t->GetUserMajorVersion(), 3);
    EXPECT_EQ(t->GetUserMinorVersion(), 7);
    EXPECT_EQ(t->GetDescription(), "Schülerdaten");
    EXPECT_EQ(t->GetLastAutoInc(), 41);
    // Page and block size rounded up to multiples of 8.
    EXPECT_EQ(t->GetIndexPageSize(), 1024);
    // 500 lies between 62 * 8 = 496 and 63 * 8 = 504 and goes up to 504; in the same way 1020
    // becomes 128 * 8 = 1024.
    EXPECT_EQ(t->GetBlobBlockSize(), 504);
    ASSERT_EQ(t->GetFieldCount(), 3);
    // Each offset is the previous one plus the width of the field. Nr takes a flag and 4 bytes, 25
    // + 5 = 30; Name takes a flag, 20 characters and a terminator, 30 + 22 = 52.
    EXPECT_EQ(t->GetFieldDesc(1)->Offset, 25);
    EXPECT_EQ(t->GetFieldDesc(2)->Offset, 30);
    EXPECT_EQ(t->GetFieldDesc(3)->Offset, 52);
    EXPECT_FALSE(t->IsDefaultPrimaryIndex());
    // One flag byte and the four bytes of the integer.
    EXPECT_EQ(t->GetIndexDesc(0).KeySize, 5);
    EXPECT_EQ(t->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(t->GetIndexDesc(1).Name, "NachName");
    // Name with its terminator is 21 bytes and its flag 1. This key carries four bytes more, which
    // the key of the unique primary index does not have: 26 in all.
    EXPECT_EQ(t->GetIndexDesc(1).KeySize, 21 + 1 + 4);
    EXPECT_EQ(t->GetIndexDesc(kTextIndexSlot).Name, "Sys Text");
    EXPECT_EQ(t->GetIndexDesc(kTextIndexSlot).KeyFields[0], 2);
    CloseTableManager(t);
}

// Gives the stop words but leaves the character sets empty, so one creation shows both cases: a
// given parameter is stored, an empty one falls back to the engine's default.
TEST_F(CursorTablesTest, TextIndexParametersAreStoredAndLeaveOpenOpensTheCursor) {
    TKXDBLocaleStringList words;
    words.Add("und");
    words.Add("oder");
    TKXDBCursor* c = NewCursor("Schueler");
    Create(c, SchoolDefinition(false), false, true, &words);
    ASSERT_TRUE(c->Active());
    EXPECT_EQ(c->CursorFieldCount(), 2);
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Schueler.dat", "Schueler.idx"}));
    // The creating cursor is exclusive and still open. It has to let go of the table before the
    // shared reader below can open it.
    c->CloseCursor();

    TKXDBCursor* reader = NewCursor("Schueler", false);
    reader->OpenCursor();
    TKXDBLocaleStringList& stored = reader->GetStopWords();
    // The given list replaces the default one (kept sorted).
    ASSERT_EQ(stored.Count(), 2);
    EXPECT_EQ(stored.Strings(0), "oder");
    EXPECT_EQ(stored.Strings(1), "und");
    // Empty sets keep the engine's defaults.
    std::vector<std::string> defaultWords;
    TKXDBCharSet spaces, includes;
    // Here the default words are fetched just because the call returns all three parameters; the
    // character sets are what gets compared.
    engine.GetDefaultTextIndexParams(defaultWords, spaces, includes);
    EXPECT_EQ(reader->GetSpaceChars().Bits, spaces.Bits);
    EXPECT_EQ(reader->GetIncludeChars().Bits, includes.Bits);
}

// A new table's index file gets only its used descriptor slots written (the
// rest of the area reads as zeros); its files are byte for byte those the
// whole area's write gives, and its stop words those the defaults sorted
// by the table's locale give.
TEST_F(CursorTablesTest, NewTableFilesAreTheSameWithOnlyTheUsedDescriptorSlotsWritten) {
    struct Case {
        const char* Name;
        bool WithBlob;
        bool Secondary;
        std::uint32_t Locale;
        bool GivenWords;
    };
    const Case cases[] = {
        {"primary index only, defaults", false, false, KXDB_ANSI_LOCALE, false},
        {"blob, secondary, German locale, defaults", true, true, KXDB_GERMAN_LOCALE, false},
        {"phone-book locale, given words", false, true, KXDB_GERMAN_PHONE_BOOK_LOCALE, true},
        {"English locale, defaults", true, true, KXDB_ENGLISH_US_LOCALE, false},
    };
    // Gives the whole file as bytes. A file that cannot be opened gives an empty vector, so the
    // caller must check for that, or two missing files would compare as equal.
    auto fileBytes = [&](const std::string& name) {
        std::ifstream in(std::filesystem::path(dir.path()) / name, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The switch is a static setting of TKXDBIndexFile and would stay on for later tables. The
    // destructor turns it off again, also when CreateTable throws.
    struct WholeArea {
        explicit WholeArea(bool on) { TKXDBIndexFile::SetWriteWholeDescriptorArea(on); }
        ~WholeArea() { TKXDBIndexFile::SetWriteWholeDescriptorArea(false); }
    };
    int round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        TKXDBLocaleStringList words;
        words.Add("Straße");
        words.Add("und");
        words.Add("STRASSE");
        Definition d = SchoolDefinition(k.WithBlob);
        // Only the count is lowered. The NachName descriptor stays in slot 1, so this case also
        // shows that the count, not the slot's content, decides what is used.
        if (!k.Secondary) d.IndexCount = 0;
        const std::string oldWay = "Alt" + std::to_string(round);
        const std::string newWay = "Neu" + std::to_string(round);
        ++round;
        // The same definition is created twice, first as "Alt" with the whole descriptor area
        // written, then as "Neu" with the used slots only. The guard lives for one pass, so the
        // setting cannot reach the other table.
        for (const std::string& name : {oldWay, newWay}) {
            WholeArea whole(name == oldWay);
            TKXDBCursor* c = NewCursor(name);
            c->CreateTable(k.Locale, 3, 7, false, "", "Schülerdaten", 1020, 500, 41, k.GivenWords ? &words : nullptr,
                           TKXDBCharSet{}, TKXDBCharSet{}, false, d.Fields, d.IndexCount, d.Indexes, false);
        }
        // Every table has an identity of its own (bytes 504..511 of the
        // data and BLOB headers) and the data header its time of writing
        // (bytes 63..70); all other bytes are the same.
        auto withoutStamps = [](std::vector<char> bytes, bool data) {
            // Both loops also stop at the end of the bytes, so a file shorter than the header is
            // compared as it is instead of being written past its end.
            for (std::size_t i = 504; i < 512 && i < bytes.size(); ++i) bytes[i] = 0;
            for (std::size_t i = 63; data && i < 71 && i < bytes.size(); ++i) bytes[i] = 0;
            return bytes;
        };
        for (const std::string ext : {".dat", ".idx", ".blb"}) {
            if (ext == ".blb" && !k.WithBlob) continue;
            std::vector<char> before = fileBytes(oldWay + ext);
            // Stops here if the first file is missing or empty; otherwise a pair of absent files
            // would pass as identical.
            ASSERT_FALSE(before.empty()) << ext;
            std::vector<char> after = fileBytes(newWay + ext);
            // The index file has neither stamp, so it is compared without blanking a byte.
            if (ext != ".idx") {
                before = withoutStamps(before, ext == ".dat");
                after = withoutStamps(after, ext == ".dat");
            }
            // Needed for the message alone. The form with four iterators also copes with files of
            // different length: if one is the start of the other, the reported position is the
            // length of the shorter one.
            const auto diff = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
            EXPECT_TRUE(before == after) << ext << " differs at " << (diff.first - before.begin()) << " of "
                                         << before.size();
        }
        TKXDBCursor* reader = NewCursor(newWay, false);
        reader->OpenCursor();
        const TKXDBLocaleStringList& stored = reader->GetStopWords();
        TKXDBLocaleStringList expected;
        // The locale is set before the words go in, as it decides how the list sorts them. Both
        // sides go through the same list class, so the test does not need to state itself how
        // "Straße" and "STRASSE" compare in each locale.
        expected.SetLocaleID(static_cast<TKXDBLocaleID>(k.Locale));
        std::vector<std::string> defaults;
        TKXDBCharSet spaces, includes;
        engine.GetDefaultTextIndexParams(defaults, spaces, includes);
        // Given words take the place of the defaults and are not added to them.
        if (k.GivenWords) defaults = {"Straße", "und", "STRASSE"};
        for (const std::string& w : defaults) expected.Add(w);
        ASSERT_EQ(stored.Count(), expected.Count());
        for (int i = 0; i < expected.Count(); ++i) EXPECT_EQ(stored.Strings(i), expected.Strings(i)) << i;
        reader->CloseCursor();
    }
}

// Each case departs from a valid creation in one point, through the cursor's settings or through
// spoil, so the code that comes back belongs to that point. The folder check at the end of a round
// covers files left half built.
TEST_F(CursorTablesTest, RefusedCreationsRaiseTheirCodeAndLeaveTheFolderAsItWas) {
    struct Case {
        const char* what;
        bool exclusive;
        bool readOnly;
        std::function<void(Definition&)> spoil;
        std::uint16_t code;
    };
    const std::vector<Case> cases = {
        {"not exclusive", false, false, [](Definition&) {}, KXDB_NEEDEXCLACCESS},
        {"read-only cursor", true, true, [](Definition&) {}, KXDB_OSEACCES},
        {"field named recordid", true, false, [](Definition& d) { d.Fields[0].Name = "recordid"; },
         KXDB_INVALIDFIELDNAME},
        {"31 secondary indexes", true, false, [](Definition& d) { d.IndexCount = 31; }, KXDB_INDEXLIMIT},
        {"index on a missing field", true, false, [](Definition& d) { d.Indexes[1].KeyFields[0] = 9; },
         KXDB_INVALIDIDXDESC},
        {"BLOB key field", true, false, [](Definition& d) { d.Indexes[1].KeyFields[0] = 3; }, KXDB_SEARCHCOLREQD},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TKXDBCursor* c = NewCursor("Neu", k.exclusive);
        c->SetReadOnly(k.readOnly);
        // Built anew in every round, so that what spoil changed for one case does not reach the
        // next.
        Definition d = SchoolDefinition(true);
        k.spoil(d);
        // Caught by hand rather than with ErrorCodeOf, because the table and database names in the
        // error are checked too.
        try {
            Create(c, d);
            ADD_FAILURE() << "created";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), k.code);
            // The error names the table and its database.
            EXPECT_EQ(e.Table(), "Neu");
            EXPECT_EQ(e.Database(), db->GetDatabaseName());
        }
        // The folder was empty before the attempt, so a refused creation must leave nothing at
        // all, and the next case starts from the same state.
        EXPECT_TRUE(FolderFiles().empty());
        c->Destroy();
    }
}

TEST_F(CursorTablesTest, ExistingTableIsKeptWithoutOverwriteAndReplacedWithIt) {
    Create(NewCursor("Schueler"), SchoolDefinition(true), false, false, nullptr, "alt");
    TKXDBTableManager* t = OpenTableManager("Schueler");
    AddRecord(*t, 1, "Anna");
    CloseTableManager(t);

    // The lower-case name meets the existing "Schueler": table names are matched without regard to
    // case. The error must come before a file is touched, which the description and record count
    // below confirm.
    EXPECT_EQ(ErrorCodeOf([&] { Create(NewCursor("schueler"), SchoolDefinition(false), false); }),
              KXDB_TABLEEXISTS);
    t = OpenTableManager("Schueler");
    EXPECT_EQ(t->GetDescription(), "alt");
    EXPECT_EQ(t->GetRecordCount(), 1);

    // Replacing a table that is open here is refused; the table stays whole.
    EXPECT_EQ(ErrorCodeOf([&] { Create(NewCursor("Schueler"), SchoolDefinition(false), true); }), KXDB_OSEACCES);
    EXPECT_EQ(t->GetRecordCount(), 1);
    CloseTableManager(t);
    // The .blb file is still there after the refused replacement, although the new definition has
    // no BLOB field.
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Schueler.dat", "Schueler.idx", "Schueler.blb"}));

    // Now that the manager is closed, overwrite is allowed. The new definition lacks Foto, so the
    // old .blb has to be removed and not merely left unreplaced.
    Create(NewCursor("Schueler"), SchoolDefinition(false), true, false, nullptr, "neu");
    // The old BLOB file went with the old table; nothing else is left over.
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Schueler.dat", "Schueler.idx"}));
    t = OpenTableManager("Schueler");
    EXPECT_EQ(t->GetDescription(), "neu");
    EXPECT_EQ(t->GetRecordCount(), 0);
    EXPECT_EQ(t->GetFieldCount(), 2);
    CloseTableManager(t);
}

// ---------------------------------------------------------------------------
// Delete and rename

TEST_F(CursorTablesTest, DeleteRemovesEveryFileOfTheTable) {
    // Runs for a table of two files and one of three. Lehrer stands beside it to show that a
    // delete takes the files of its own table alone.
    for (bool withBlob : {false, true}) {
        SCOPED_TRACE(withBlob);
        Create(NewCursor("Schueler"), SchoolDefinition(withBlob));
        CreateTestTable("Lehrer", {{"Nr", kxftInteger}});
        // Unlike creating and emptying, deleting works from a closed cursor that was not set to
        // exclusive.
        NewCursor("Schueler", false)->DeleteTable();
        EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Lehrer.dat", "Lehrer.idx"}));
        // Leaves the folder empty, so that the second round can create both tables again without
        // overwrite.
        NewCursor("Lehrer", false)->DeleteTable();
    }
}

// The code tells who is in the way: KXDB_TABLEOPEN when the cursor itself has the table open,
// KXDB_OSEACCES when another cursor or session has it. The file list is compared afterwards,
// because a refused rename must not have moved even one of the three files.
TEST_F(CursorTablesTest, DeleteAndRenameAreRefusedWhileTheTableIsInUse) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    const std::set<std::string> files = FolderFiles();

    TKXDBCursor* open = NewCursor("Schueler", false);
    open->OpenCursor();
    EXPECT_EQ(ErrorCodeOf([&] { open->DeleteTable(); }), KXDB_TABLEOPEN);
    EXPECT_EQ(ErrorCodeOf([&] { open->RenameTable("Kinder"); }), KXDB_TABLEOPEN);
    // Another cursor of this database, and a cursor of another session.
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->DeleteTable(); }), KXDB_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->RenameTable("Kinder"); }), KXDB_OSEACCES);
    TKXDBDatabaseManager* other = OpenSecondSession();
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false, other)->DeleteTable(); }), KXDB_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false, other)->RenameTable("Kinder"); }), KXDB_OSEACCES);
    EXPECT_EQ(FolderFiles(), files);

    open->CloseCursor();
    // The extension in the new name is dropped: "Kinder.dat" gives Kinder.dat, Kinder.idx and
    // Kinder.blb, not Kinder.dat.dat.
    NewCursor("Schueler", false)->RenameTable("Kinder.dat");
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Kinder.dat", "Kinder.idx", "Kinder.blb"}));
    TKXDBCursor* renamed = NewCursor("Kinder", false);
    renamed->OpenCursor();
    EXPECT_EQ(renamed->CursorFieldCount(), 3);
}

TEST_F(CursorTablesTest, RenameNeverReplacesFilesOfTheNewName) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    CreateTestTable("Kinder", {{"Nr", kxftInteger}});
    // A stray BLOB file alone also blocks the name.
    kxtest::WriteFileBytes(dir.file("Gast.blb"), "x");
    const std::set<std::string> files = FolderFiles();
    // "kinder" differs from the existing table in case only and is refused as taken.
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->RenameTable("kinder"); }), KXDB_TABLEEXISTS);
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->RenameTable("Gast"); }), KXDB_TABLEEXISTS);
    // Both the source files and those of the blocked names are still in place, so the name check
    // comes before the first file is renamed.
    EXPECT_EQ(FolderFiles(), files);
}

// Changes one byte in the header of a good table and expects both delete and rename to refuse it
// with KXDB_BADSIGNATURE. This keeps the engine from removing files that merely have the right
// name.
TEST_F(CursorTablesTest, FilesThatAreNoTableOfThisEngineAreNotDeleted) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Offset 8 is read as the version and offset 9 belongs to the signature; a wrong value in
    // either one is enough for the refusal.
    const std::vector<Case> cases = {{"unknown version", 8, 7}, {"foreign signature", 9, 0x5A}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Create(NewCursor("Schueler"), SchoolDefinition(false));
        std::string bytes = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
        bytes[k.offset] = static_cast<char>(k.value);
        kxtest::WriteFileBytes(dir.file("Schueler.dat"), bytes);
        EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->DeleteTable(); }), KXDB_BADSIGNATURE);
        EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->RenameTable("X"); }), KXDB_BADSIGNATURE);
        EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Schueler.dat", "Schueler.idx"}));
        // The engine refuses these files, so they are removed directly. The next round creates the
        // same name without overwrite and would otherwise end in KXDB_TABLEEXISTS.
        std::filesystem::remove(dir.file("Schueler.dat"));
        std::filesystem::remove(dir.file("Schueler.idx"));
    }
    // A table that does not exist gives a code of its own, so a caller can tell it from a file
    // that was refused.
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Fehlt", false)->DeleteTable(); }), KXDB_OSENOENT);
}

TEST_F(CursorTablesTest, EncryptedTableNeedsItsPasswordForHeaderAndDelete) {
    Definition d = SchoolDefinition(false);
    TKXDBCursor* c = NewCursor("Geheim");
    // The password is given with blanks around it and comes back from GetDataHeader as "Zeugnis",
    // so it is trimmed before it is stored.
    c->CreateTable(0, 1, 0, true, " Zeugnis ", "", 4096, 512, 0, nullptr, {}, {}, false, d.Fields, d.IndexCount,
                   d.Indexes, false);
    // The caller provides the buffer and GetDataHeader is not told its size, so it must have room
    // for the full header.
    std::uint8_t header[KXDB_DATA_HEADER_SIZE];
    EXPECT_EQ(NewCursor("Geheim", false)->GetDataHeader(header), "Zeugnis");
    EXPECT_EQ(header[172], 1);

    // Another session does not hold the password: it is asked for once, and
    // declining refuses the delete.
    TKXDBDatabaseManager* other = OpenSecondSession();
    int asked = 0;
    other->SessionManager().SetPasswordEvent([&] {
        ++asked;
        // False means that no password was supplied. The engine then gives up with
        // KXDB_NOTSUFFTABLERIGHTS instead of asking again, hence the count of 1.
        return false;
    });
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Geheim", false, other)->DeleteTable(); }), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(FileExists("Geheim.dat"));

    // Giving it lets the delete go through.
    other->SessionManager().SetPasswordEvent([&] {
        // The handler does not return the password itself. It adds it to the session and returns
        // true, after which the engine finds it there and goes on.
        other->SessionManager().AddPassword("Zeugnis");
        return true;
    });
    NewCursor("Geheim", false, other)->DeleteTable();
    EXPECT_FALSE(FileExists("Geheim.dat"));
}

// ---------------------------------------------------------------------------
// Empty

TEST_F(CursorTablesTest, EmptyTableRemovesRecordsAndKeepsTextIndexParameters) {
    TKXDBLocaleStringList words;
    words.Add("der");
    Create(NewCursor("Schueler"), SchoolDefinition(true), false, false, &words);
    TKXDBTableManager* t = OpenTableManager("Schueler");
    AddRecord(*t, 1, "Anna");
    AddRecord(*t, 2, "Ben");
    CloseTableManager(t);

    // Two separate conditions are tested: a shared cursor fails on the access it lacks, and an
    // exclusive but read-only one fails on the right to write.
    EXPECT_EQ(ErrorCodeOf([&] { NewCursor("Schueler", false)->EmptyTable(); }), KXDB_NEEDEXCLACCESS);
    TKXDBCursor* ro = NewCursor("Schueler");
    ro->SetReadOnly(true);
    EXPECT_EQ(ErrorCodeOf([&] { ro->EmptyTable(); }), KXDB_OSEACCES);

    TKXDBCursor* c = NewCursor("Schueler");
    c->OpenCursor();
    EXPECT_EQ(c->GetRecordCount(), 2);
    // Emptying works on the open cursor, which stays open and reports the new count at once.
    c->EmptyTable();
    EXPECT_EQ(c->GetRecordCount(), 0);
    EXPECT_TRUE(c->Active());
    c->CloseCursor();

    TKXDBCursor* reader = NewCursor("Schueler", false);
    reader->OpenCursor();
    EXPECT_EQ(reader->GetRecordCount(), 0);
    // The slots themselves are gone. Deleting the two records one by one could leave a record
    // count of 0 with slots still in the file.
    EXPECT_EQ(reader->TableManager()->GetRecordSlotCount(), 0u);
    // The single word "der" was given at creation. Had emptying built the table anew with the
    // default parameters, the list would hold the defaults instead.
    ASSERT_EQ(reader->GetStopWords().Count(), 1);
    EXPECT_EQ(reader->GetStopWords().Strings(0), "der");
    // Structure untouched.
    EXPECT_EQ(reader->TableManager()->GetIndexDesc(1).Name, "NachName");
}

// ---------------------------------------------------------------------------
// Copy

TEST_F(CursorTablesTest, CopyWithoutIndexesKeepsOnlyTheRecordIDPrimaryIndex) {
    // Copies three rows, the middle one deleted, without their indexes. The copy gets a primary
    // index on the record ID in place of the one on Nr, and neither NachName nor the text index.
    Create(NewCursor("Schueler"), SchoolDefinition(false));
    TKXDBTableManager* t = OpenTableManager("Schueler");
    AddRecord(*t, 1, "Anna");
    AddRecord(*t, 2, "Ben");
    AddRecord(*t, 3, "Cem");
    // A deleted slot in the middle is not copied.
    TKXDBRecord* rec = nullptr;
    ASSERT_TRUE(t->GetRecordBuffer(nullptr, 2, false, rdNone, rec));
    // The counterpart of AddRecord: the slot is freed and the record count lowered by a separate
    // call, then both are flushed before the table is closed.
    t->DataFile().FreeRecordSlot(rec);
    t->ReleaseRecordBuffer(rec);
    t->DecRecordCount();
    t->FlushBuffers(false, true, true, true, false);
    CloseTableManager(t);

    TKXDBCursor* source = NewCursor("Schueler", false);
    std::vector<int> reported;
    source->OpenCursor();
    source->OnProgress = [&](int p) { reported.push_back(p); };
    // An empty folder name stands for the folder of the source's own database. The third argument
    // asks for the indexes and the last one for the records; both vary between the copy tests.
    source->CopyTable("", "Kopie", false, false, true);
    EXPECT_EQ(reported.back(), 100);

    TKXDBTableManager* copy = OpenTableManager("Kopie");
    EXPECT_TRUE(copy->IsDefaultPrimaryIndex());
    EXPECT_EQ(copy->GetSecondaryIndexCount(), 0);
    // Field number 0 means that no field is set, so the copy has no text index.
    EXPECT_EQ(copy->GetIndexDesc(kTextIndexSlot).KeyFields[0], 0);
    EXPECT_EQ(copy->GetRecordCount(), 2);
    // Record IDs are carried over, not given out again: two records remain, with IDs 1 and 3, and
    // the counter goes on from 3.
    EXPECT_EQ(copy->GetLastRecordID(), 3);
    EXPECT_EQ(copy->GetLastAutoInc(), 41);
    EXPECT_EQ(Records(*copy), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "Anna"}, {3, "Cem"}}));
    // The primary index holds one key per record.
    EXPECT_NE(copy->GetIndexRootPage(0), 0);
    CloseTableManager(copy);
}

TEST_F(CursorTablesTest, CopyWithIndexesAndDataIntoAnotherFolder) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    TKXDBTableManager* t = OpenTableManager("Schueler");
    AddRecord(*t, 7, "Dora");
    CloseTableManager(t);

    kxtest::TempDir otherDir;
    TKXDBCursor* source = NewCursor("Schueler", false);
    // The cursor was never opened. CopyTable opens the table for itself and leaves the cursor
    // closed again, as the next check shows.
    source->CopyTable(otherDir.path(), "Archiv", true, false, true);
    EXPECT_FALSE(source->Active());
    EXPECT_TRUE(std::filesystem::exists(otherDir.file("Archiv.blb")));

    TKXDBDatabaseManager* archive = OpenDatabase(session, "Archiv", otherDir.path());
    TKXDBTableManager* copy = OpenTableManager("Archiv", false, archive);
    EXPECT_FALSE(copy->IsDefaultPrimaryIndex());
    EXPECT_EQ(copy->GetIndexDesc(1).Name, "NachName");
    EXPECT_EQ(copy->GetDescription(), "Schülerdaten");
    // The number is the record ID, not Nr: Dora is the first row and has ID 1, although her Nr is
    // 7.
    EXPECT_EQ(Records(*copy), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "Dora"}}));
    CloseTableManager(copy, archive);
}

// The source is open and held exclusively, so the copy has to read it through this cursor's own
// hold on the table. It must also leave that hold as it was, with the cursor still active.
TEST_F(CursorTablesTest, CopyOfATableTheCursorHoldsExclusively) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    TKXDBTableManager* t = OpenTableManager("Schueler");
    // The rows go in against the order of Nr, 7 before 3. The copy still has Dora first with ID 1
    // and Emil with ID 2, while a copy written in Nr order would list Emil first.
    AddRecord(*t, 7, "Dora");
    AddRecord(*t, 3, "Emil");
    CloseTableManager(t);

    kxtest::TempDir otherDir;
    TKXDBCursor* source = NewCursor("Schueler", true);
    source->OpenCursor();
    source->CopyTable(otherDir.path(), "Archiv", true, false, true);
    EXPECT_TRUE(source->Active());
    source->CloseCursor();

    TKXDBDatabaseManager* archive = OpenDatabase(session, "Archiv", otherDir.path());
    TKXDBTableManager* copy = OpenTableManager("Archiv", false, archive);
    EXPECT_FALSE(copy->IsDefaultPrimaryIndex());
    EXPECT_EQ(copy->GetIndexDesc(1).Name, "NachName");
    EXPECT_EQ(Records(*copy), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "Dora"}, {2, "Emil"}}));
    CloseTableManager(copy, archive);
}

TEST_F(CursorTablesTest, CopyOfStructureOnlyReplacesTheDestinationAndReportsNothing) {
    Create(NewCursor("Schueler"), SchoolDefinition(false));
    // The destination already exists with a different field. CopyTable replaces it without being
    // asked to, unlike CreateTable, and the field checks below would find "Alt" if it had been
    // kept.
    CreateTestTable("Kopie", {{"Alt", kxftInteger}});
    TKXDBCursor* source = NewCursor("Schueler", false);
    source->OpenCursor();
    std::vector<int> reported;
    source->OnProgress = [&](int p) { reported.push_back(p); };
    // With the last argument false no record is copied, and the progress event is not raised even
    // once.
    source->CopyTable("", "Kopie", true, false, false);
    EXPECT_TRUE(reported.empty());
    TKXDBTableManager* copy = OpenTableManager("Kopie");
    EXPECT_EQ(copy->GetFieldCount(), 2);
    EXPECT_EQ(copy->GetFieldDesc(1)->Name, "Nr");
    EXPECT_EQ(copy->GetRecordCount(), 0);
    CloseTableManager(copy);
}

TEST_F(CursorTablesTest, CopyOfAnEmptyTableReportsOneHundredOnce) {
    Create(NewCursor("Schueler"), SchoolDefinition(false));
    TKXDBCursor* source = NewCursor("Schueler", false);
    source->OpenCursor();
    std::vector<int> reported;
    source->OnProgress = [&](int p) { reported.push_back(p); };
    source->CopyTable("", "Leer", false, false, true);
    // With no records there are no steps in between, but a caller waiting for 100 still gets it,
    // exactly once.
    EXPECT_EQ(reported, std::vector<int>{100});
}

// ---------------------------------------------------------------------------
// File helpers

TEST_F(CursorTablesTest, IndexBackupRestoresTheIndexFileAndMovesBesideTheTable) {
    // Follows an index backup through both ways of finishing it, once with the backup in another
    // database's folder and once beside the table.
    Create(NewCursor("Schueler"), SchoolDefinition(false));
    const std::string original = kxtest::ReadFileBytes(dir.file("Schueler.idx"));
    kxtest::TempDir work;
    TKXDBDatabaseManager* workDb = OpenDatabase(session, "Work", work.path());

    TKXDBCursor* c = NewCursor("Schueler", false);
    c->BackupIndexFile(*workDb);
    EXPECT_TRUE(std::filesystem::exists(work.file("Schueler.ibk")));
    // Cutting the index file to its first 600 bytes damages it, so the comparison below can
    // succeed only if the backup was really copied back.
    kxtest::WriteFileBytes(dir.file("Schueler.idx"), original.substr(0, 600));
    // Finished with false, false, the index file is restored and the backup leaves the work folder
    // for a place beside the table, as the next three checks show.
    c->FinishIndexBackup(*workDb, false, false);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.idx")), original);
    EXPECT_FALSE(std::filesystem::exists(work.file("Schueler.ibk")));
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.ibk")), original);

    // An .ibk from the first half is already in this folder, so the backup has to cope with an
    // older file of the same name.
    c->BackupIndexFile(*db);
    // Finished with true, true, no backup remains, neither the new one nor the older one.
    c->FinishIndexBackup(*db, true, true);
    EXPECT_FALSE(FileExists("Schueler.ibk"));
}

TEST_F(CursorTablesTest, RenameToBackupAndMoveTableFiles) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    kxtest::TempDir work;
    TKXDBDatabaseManager* workDb = OpenDatabase(session, "Work", work.path());
    // Moves the files and changes their name in one step; the original folder is empty afterwards.
    NewCursor("Schueler", false)->MoveTableFiles(*workDb, "Neu");
    EXPECT_TRUE(FolderFiles().empty());
    EXPECT_TRUE(std::filesystem::exists(work.file("Neu.dat")));
    EXPECT_TRUE(std::filesystem::exists(work.file("Neu.blb")));

    // Each file keeps its base name and gets the extension of its backup: .dat becomes .dbk, .idx
    // becomes .ibk and .blb becomes .bbk. The cursor must belong to workDb, since the table now
    // lives there.
    NewCursor("Neu", false, workDb)->RenameToBackup();
    EXPECT_TRUE(std::filesystem::exists(work.file("Neu.dbk")));
    EXPECT_TRUE(std::filesystem::exists(work.file("Neu.ibk")));
    EXPECT_TRUE(std::filesystem::exists(work.file("Neu.bbk")));
    EXPECT_FALSE(std::filesystem::exists(work.file("Neu.dat")));
}

}  // namespace cursor_tables_test
}  // namespace

// ---------------------------------------------------------------------------
// Copy between disk and memory databases, record by record

namespace {
namespace cursor_tables_test {

// One row in a form that can be compared across databases. MemoNull starts as true, so rows of a
// table without a memo field look the same in FillSource and in ReadAll.
struct CopiedRecord {
    std::int32_t RecordID = 0;
    std::int32_t Nr = 0;
    std::string Name;
    bool MemoNull = true;
    std::string Memo;
    // Sorts by record ID alone, while equality compares every member. Two lists are thus brought
    // into the same order first, and then any difference in content shows.
    bool operator<(const CopiedRecord& o) const { return RecordID < o.RecordID; }
    bool operator==(const CopiedRecord& o) const = default;
};

// Works through cursors alone, so the same helpers serve disk and memory databases. CreateSource
// makes the table, FillSource fills it and returns the rows a copy must contain, and ReadAll reads
// a table back in the same form for comparison.
class CursorCopyAcrossTest : public kxtest::CursorFixture {
protected:
    TKXDBDatabaseManager* MemoryDatabase() {
        // "Memory" is also the destination that the tests pass to CopyTable, which is how a copy
        // and this manager meet in the same database.
        auto* memory = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
        // Set before a table is opened here, so that the tables of this database are made as
        // TKXDBTableManager, the type the tests work with.
        memory->TableManagerFactory = TKXDBTableManager::Factory();
        return memory;
    }

    // Nr integer, Name string 20, optionally Notiz memo; unique primary
    // index on Nr, a secondary index on Name, the text index on Name.
    static void CreateSource(TKXDBDatabaseManager& database, const std::string& name, bool memo) {
        std::vector<kxtest::FieldSpec> fields = {{"Nr", kxftInteger}, {"Name", kxftString, 20}};
        if (memo) fields.push_back({"Notiz", kxftBLOB, 0, kxstMemo});
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(fields, {{"NachName", {2}}}, {"", {1}, true}, {2});
        TKXDBOwnedCursor c(database);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Quelle", 1024, 512, 0, nullptr, TKXDBCharSet{}, TKXDBCharSet{}, false,
                       def.Fields, def.SecondaryIndexCount, def.Indexes, false);
    }

    // Appends records through a cursor: every third memo is NULL, the others
    // span several BLOB blocks for the higher numbers.
    static std::vector<CopiedRecord> FillSource(TKXDBDatabaseManager& database, const std::string& name, bool memo) {
        TKXDBOwnedCursor c(database);
        c->SetTableName(name);
        c->OpenCursor();
        std::vector<CopiedRecord> expected;
        for (std::int32_t nr = 1; nr <= 40; ++nr) {
            // The caller owns the record buffer. It is new for each row, so no flag or BLOB
            // reference of the previous row can remain in it.
            std::vector<std::uint8_t> rec(c->RecordSize(), 0);
            c->InitRecord(rec.data());
            const TKXDBFieldDescriptor* fNr = c->CursorFieldDesc(1);
            const TKXDBFieldDescriptor* fName = c->CursorFieldDesc(2);
            rec[fNr->Offset] = 1;
            PutLEInt32(rec.data() + fNr->Offset + 1, nr);
            // Names run against the numbers: row 1 is Name40 and row 40 is Name1. Name order
            // therefore differs from record order, and a secondary index filled in record order
            // would be noticed.
            const std::string text = std::string("Name").append(std::to_string(41 - nr));
            rec[fName->Offset] = 1;
            std::memcpy(rec.data() + fName->Offset + 1, text.data(), text.size());
            // A new table numbers its records 1, 2, ...
            CopiedRecord r{nr, nr, text, true, {}};
            if (memo && nr % 3 != 0) {
                r.MemoNull = false;
                // Length and letter depend on the row, so mixed-up memos show. Row 1 has 97 times
                // 'b' and fits one block of 512 bytes; row 40 has 40 * 97 = 3880 times 'o' and
                // needs several.
                r.Memo = std::string(static_cast<std::size_t>(nr) * 97, static_cast<char>('a' + nr % 26));
                std::uint32_t size = 0;
                // The BLOB is opened and filled against the record buffer before the row is
                // appended, because the appended record must already carry its reference.
                c->OpenBlob(3, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
                c->PutBlob(3, rec.data(), 0, r.Memo.data(), static_cast<std::uint32_t>(r.Memo.size()), false);
            }
            c->AppendRecord(rec.data(), false, true);
            expected.push_back(r);
        }
        // A deleted record is not copied.
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        // The return value 0 means that a record was read; ReadAll ends its loop on the first
        // other value.
        EXPECT_EQ(c->GetNextRecord(rec.data()), 0);
        // The ID is taken from the record that was really read, so the expected list stays right
        // whichever row the cursor's order puts first.
        const std::int32_t deletedId = TKXDBCursor::GetRecordID(rec.data());
        c->DeleteRecord(rec.data(), false);
        std::erase_if(expected, [&](const CopiedRecord& r) { return r.RecordID == deletedId; });
        c->CloseCursor();
        std::sort(expected.begin(), expected.end());
        return expected;
    }

    // Every record of the table in the given index order.
    static std::vector<CopiedRecord> ReadAll(TKXDBDatabaseManager& database, const std::string& name,
                                             std::uint8_t index) {
        TKXDBOwnedCursor c(database);
        c->SetTableName(name);
        c->OpenCursor();
        // Index 0 is the primary index and 1 the first secondary one. The switch comes before
        // SetToBegin, so that the walk starts at the first key of the chosen index.
        c->SwitchIndex(index);
        std::vector<CopiedRecord> result;
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        while (c->GetNextRecord(rec.data()) == 0) {
            CopiedRecord r;
            r.RecordID = TKXDBCursor::GetRecordID(rec.data());
            const TKXDBFieldDescriptor* fNr = c->CursorFieldDesc(1);
            const TKXDBFieldDescriptor* fName = c->CursorFieldDesc(2);
            r.Nr = GetLEInt32(rec.data() + fNr->Offset + 1);
            r.Name = reinterpret_cast<const char*>(rec.data() + fName->Offset + 1);
            // The field count is checked first, as a table without the memo has no descriptor 3 to
            // read. A flag byte of 0 means NULL and leaves MemoNull true.
            if (c->CursorFieldCount() >= 3 && rec[c->CursorFieldDesc(3)->Offset] != 0) {
                r.MemoNull = false;
                std::uint32_t size = 0;
                c->OpenBlob(3, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
                r.Memo.assign(size, '\0');
                std::uint32_t got = 0;
                if (size > 0) c->GetBlob(3, rec.data(), 0, r.Memo.data(), size, got, false);
                // Cut to what was really read, so a short read shows up as a memo of the wrong
                // length. For an empty BLOB nothing is read and got stays 0.
                r.Memo.resize(got);
                // Ends what OpenBlob began for this record before the buffer is used for the next
                // one.
                c->FreeBlob(3, rec.data(), false);
            }
            result.push_back(r);
        }
        c->CloseCursor();
        return result;
    }
};

// Runs the 16 combinations of source, target, indexes and memo. Each is checked three ways: the
// rows through a cursor, the header values through a table manager, and the structure by a verify.
TEST_F(CursorCopyAcrossTest, EveryRecordAndBlobArrivesBetweenDiskAndMemory) {
    struct Case {
        bool SourceInMemory;
        bool TargetInMemory;
        bool CopyIndexes;
        bool Memo;
    };
    std::vector<Case> cases;
    for (bool fromMemory : {false, true})
        for (bool toMemory : {false, true})
            for (bool indexes : {false, true})
                for (bool memo : {false, true}) cases.push_back({fromMemory, toMemory, indexes, memo});

    TKXDBDatabaseManager* memory = MemoryDatabase();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.SourceInMemory ? "memory" : "disk") + " -> " +
                     (k.TargetInMemory ? "memory" : "disk") + (k.CopyIndexes ? ", indexes" : "") +
                     (k.Memo ? ", memo" : ""));
        // The databases live through all rounds, so a running number keeps the tables of one round
        // from meeting those of another.
        const std::string sourceName = std::string("Quelle").append(std::to_string(n));
        const std::string targetName = std::string("Ziel").append(std::to_string(n));
        ++n;
        TKXDBDatabaseManager& from = k.SourceInMemory ? *memory : *db;
        TKXDBDatabaseManager& to = k.TargetInMemory ? *memory : *db;
        CreateSource(from, sourceName, k.Memo);
        const std::vector<CopiedRecord> expected = FillSource(from, sourceName, k.Memo);

        {
            // The inner block ends the source cursor before the copy is opened and checked. The
            // cursor is not opened here; CopyTable does that itself.
            TKXDBOwnedCursor source(from);
            source->SetTableName(sourceName);
            std::vector<int> reported;
            source->OnProgress = [&](int p) { reported.push_back(p); };
            source->CopyTable(k.TargetInMemory ? "Memory" : dir.path(), targetName, k.CopyIndexes, false, true);
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), 100);
        }

        std::vector<CopiedRecord> copied = ReadAll(to, targetName, 0);
        EXPECT_EQ(copied.size(), expected.size());
        // Index 0 of the copy is on Nr or on the record ID, depending on CopyIndexes. Sorting by
        // record ID makes the comparison the same for both.
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(copied, expected);

        TKXDBTableManager* t = OpenTableManager(targetName, false, &to);
        EXPECT_EQ(t->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
        // 40 records were numbered and one was deleted, so the count is 39, but the counter must
        // stay at 40.
        EXPECT_EQ(t->GetLastRecordID(), 40);
        EXPECT_EQ(t->IsDefaultPrimaryIndex(), !k.CopyIndexes);
        EXPECT_EQ(t->GetSecondaryIndexCount(), k.CopyIndexes ? 1 : 0);
        CloseTableManager(t, &to);
        if (k.CopyIndexes) {
            // The secondary index reaches every record, in name order.
            const std::vector<CopiedRecord> byName = ReadAll(to, targetName, 1);
            ASSERT_EQ(byName.size(), expected.size());
            EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end(),
                                       [](const CopiedRecord& a, const CopiedRecord& b) { return a.Name < b.Name; }));
        }

        // The copy passes a verify.
        TKXDBOwnedCursor check(to);
        check->SetTableName(targetName);
        // The verify asks for exclusive access, which is possible because the manager and the
        // reading cursors above have already closed the table.
        check->SetExclusive(true);
        EXPECT_TRUE(check->RepairTable(true));
    }
}

TEST_F(CursorCopyAcrossTest, IndexOnAHiddenFieldStaysBehindWithTheField) {
    // A result set whose last column is hidden (an aggregate helper): the
    // copy leaves out the column and every index that names it.
    CreateSource(*db, "Quelle", false);
    const std::vector<CopiedRecord> expected = FillSource(*db, "Quelle", false);
    {
        TKXDBOwnedCursor c(*db);
        c->SetTableName("Quelle");
        c->SetExclusive(true);
        c->OpenCursor();
        // A second secondary index, on Nr. Together with the unique primary index on Nr and
        // NachName on Name, the source now has two indexes on the field to be hidden and one on
        // the other field.
        TKXDBIndexDescriptor byNr;
        byNr.Name = "NachNr";
        byNr.KeyFields[0] = 1;
        byNr.KeyFieldCount = 1;
        c->AddSecondaryIndex(byNr, false, false, false);
        c->CloseCursor();
    }
    TKXDBOwnedCursor source(*db);
    source->SetTableName("Quelle");
    source->OpenCursor();
    // Set on the descriptor of the open cursor, so it must come after OpenCursor. Field 1 is Nr;
    // without it Name moves from number 2 to number 1 in the copy.
    source->CursorFieldDesc(1)->Hidden = true;
    source->CopyTable("Memory", "Ohne", true, false, true);
    source->CloseCursor();

    TKXDBDatabaseManager* memory = MemoryDatabase();
    TKXDBTableManager* t = OpenTableManager("Ohne", false, memory);
    EXPECT_EQ(t->GetFieldCount(), 1);
    EXPECT_EQ(t->GetFieldDesc(1)->Name, "Name");
    // The primary index on Nr and NachNr stayed behind; NachName became the
    // primary index, on the field's new number.
    EXPECT_EQ(t->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(t->GetIndexDesc(0).KeyFields[0], 1);
    // Leaving out a field costs no rows: all 39 that remain in the source arrive.
    EXPECT_EQ(t->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    CloseTableManager(t, memory);
}

// ---------------------------------------------------------------------------
// Creating over an existing table

TEST_F(CursorTablesTest, DatabaseCreateOverAClosedTableIsRefusedUnlessOverwriteIsAsked) {
    Create(NewCursor("Schueler"), SchoolDefinition(true));
    TKXDBTableManager* t = OpenTableManager("Schueler");
    AddRecord(*t, 1, "Anna");
    AddRecord(*t, 2, "Ben");
    CloseTableManager(t);
    const auto before = FolderFiles();

    TKXDBTableDefinition other = kxtest::MakeTableDefinition({{"Alt", kxftInteger}});
    // The tables below are created through the database manager and not through a cursor, so the
    // test runs the definition checks itself before the definition is used.
    TKXDBDefinitionChecks checks(db->GetDatabaseName(), "Schueler", engine);
    checks.ValidateTableDefinition(other.LocaleID, false, "", other.IndexPageSize, other.BlobBlockSize, 0,
                                   other.Fields, 0, other.Indexes);
    // The database manager is handed this function to write the files. It captures the definition
    // by reference, so other has to stay alive for all the calls below.
    auto createFiles = [&](TKXDBDatabaseTable& table) { static_cast<TKXDBTableManager&>(table).CreateTable(other); };
    // The same table in three spellings: as created, in other case and with its extension. All
    // must be recognised as the existing one.
    for (const char* name : {"Schueler", "SCHUELER", "Schueler.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorCodeOf([&] { db->CreateTableManager(name, true, false, createFiles); }), KXDB_TABLEEXISTS);
    }
    EXPECT_EQ(FolderFiles(), before);
    t = OpenTableManager("Schueler");
    EXPECT_EQ(Records(*t), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "Anna"}, {2, "Ben"}}));
    CloseTableManager(t);

    // Asked for, the files are replaced.
    TKXDBDatabaseTable* replaced = db->CreateTableManager("Schueler", true, false, createFiles, true);
    // CreateTableManager returns the table open, so it is closed through the database before it is
    // opened again for the checks.
    db->CloseTable(replaced, true, false, false, false);
    t = OpenTableManager("Schueler");
    EXPECT_EQ(t->GetFieldCount(), 1);
    EXPECT_EQ(t->GetRecordCount(), 0);
    CloseTableManager(t);
}

// Two helper processes work in the same folder and are told to create the same table. One must win
// and the other must get KXDB_TABLEEXISTS, with no mixture of both builds on disk. Eight rounds
// give the two several chances to collide at different points.
TEST_F(CursorTablesTest, TwoProcessesCreatingOneNewTableAtOnceGetOneTableAndOneExistsError) {
    kxtest::ChildProcess first("tablerace_helper", {dir.path()});
    kxtest::ChildProcess second("tablerace_helper", {dir.path()});
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::string table = std::string("Neu").append(std::to_string(round));
        // The path of a file that does not exist yet. Both helpers receive it with their command,
        // and its appearance is the common signal to start.
        const std::string go = dir.file(std::string("go").append(std::to_string(round)));
        first.SendLine("create " + table + " " + go);
        second.SendLine("create " + table + " " + go);
        // Gives both processes time to read their command before the go file appears, so that
        // neither gets a head start.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        { std::ofstream(go).put('x'); }
        std::vector<std::string> answers = {first.ReadLine(20000), second.ReadLine(20000)};
        // Either process may win. After sorting, "ERR ..." comes before "OK", so one expected list
        // fits both outcomes.
        std::sort(answers.begin(), answers.end());
        const std::string exists = std::string("ERR ").append(std::to_string(KXDB_TABLEEXISTS));
        EXPECT_EQ(answers, (std::vector<std::string>{exists, "OK"}));
        // The table is whole: it opens, has its fields and no records, and
        // nothing of the loser's build is left beside it.
        TKXDBTableManager* t = OpenTableManager(table);
        EXPECT_EQ(t->GetFieldCount(), 2);
        EXPECT_EQ(t->GetRecordCount(), 0);
        CloseTableManager(t);
        // The go file lies in the table folder and would otherwise be found as a leftover by the
        // check at the end.
        std::filesystem::remove(go);
    }
    std::set<std::string> files = FolderFiles();
    // Takes out the files of the tables themselves, recognised by their prefix; whatever remains
    // was left behind by a creation.
    std::erase_if(files, [](const std::string& f) { return f.rfind("Neu", 0) == 0; });
    // The message is evaluated only if the check fails, so begin() is not dereferenced on an empty
    // set.
    EXPECT_TRUE(files.empty()) << *files.begin();
    first.SendLine("quit");
    second.SendLine("quit");
    // Waits for both helpers to end, so that neither still uses the folder when the test is over.
    first.Wait();
    second.Wait();
}

}  // namespace cursor_tables_test
}  // namespace
