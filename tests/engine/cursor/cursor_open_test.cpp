// The cursor object: names, open and close with their options, field
// descriptor copies, change detection between two sessions, text-index
// parameters and the storage wrappers that need more than a forward.
#include "engine/cursor/cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/sql_literals.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/core/hooks.h"
#include "engine/storage/session/lock_file.h"
#include "cursor_fixture.h"
#include "cursor_test_records.h"
#include "support/child_process.h"

using namespace kxdb;

namespace {
namespace cursor_open_test {

class CursorOpenTest : public kxtest::CursorFixture {
protected:
    void MakeSchueler() {
        CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}});
    }

    TKXDBCursor* NewCursor(TKXDBDatabaseManager* database = nullptr, const std::string& table = "Schueler") {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        return c;
    }

    // Reads all records in record-number order; names in slot order.
    static std::vector<std::string> ReadAll(TKXDBCursor& c) {
        std::vector<std::string> names;
        std::vector<std::uint8_t> buf(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(buf.data()) == 0) names.push_back(kxtest::RecordName(*c.TableManager(), buf.data()));
        return names;
    }
};

// ---------------------------------------------------------------------------
// Names

TEST_F(CursorOpenTest, TableNameKeepsOnlyTheFileNameWithoutDataExtensionCutTo60) {
    struct Case {
        std::string given;
        std::string stored;
    } cases[] = {
        {"Schueler", "Schueler"},
        {"C:\\Daten\\Schule\\Schueler.dat", "Schueler"},
        {"Schueler.DAT", "Schueler"},
        {"Schueler.txt", "Schueler.txt"},
        {std::string(70, 'x'), std::string(60, 'x')},
    };
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    for (const Case& k : cases) {
        c->SetTableName(k.given);
        EXPECT_EQ(c->TableName(), k.stored) << k.given;
    }
    c->SetDisplayName("Abfrage.dat");
    EXPECT_EQ(c->DisplayName(), "Abfrage");
    EXPECT_EQ(c->GetDisplayName(), "Abfrage");
    c->SetDisplayName("");
    EXPECT_EQ(c->GetDisplayName(), c->TableName());
    c->Destroy();
}

TEST_F(CursorOpenTest, RenamingAnOpenCursorIsRefusedButItsDisplayNameMayChange) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_EQ(ErrorCodeOf([&] { c->SetTableName("Lehrer"); }), KXDB_TABLEOPEN);
    EXPECT_EQ(c->TableName(), "Schueler");
    c->SetDisplayName("Ergebnis");
    EXPECT_EQ(c->GetDisplayName(), "Ergebnis");
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Open and close

TEST_F(CursorOpenTest, OpenLoadsTheTableAndCloseGivesEverythingBack) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    EXPECT_EQ(db->CursorCount(), 1);
    c->OpenCursor();
    ASSERT_TRUE(c->Active());
    ASSERT_NE(c->TableManager(), nullptr);
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(c->CursorFieldCount(), 2);
    EXPECT_EQ(c->RecordSize(), c->TableManager()->GetRecordSize());
    EXPECT_NE(c->RecordBuffer(KXDB_CURRENT_RECORD), nullptr);
    EXPECT_NE(c->PageBuffer(), nullptr);
    EXPECT_FALSE(c->ReadOnly());
    EXPECT_FALSE(c->LockFree());
    // An empty table: no record is visible.
    EXPECT_TRUE(c->Bof());
    EXPECT_TRUE(c->Eof());

    // Field descriptor copies carry their origin.
    ASSERT_NE(c->CursorFieldDesc(2), nullptr);
    EXPECT_EQ(c->CursorFieldDesc(2)->Name, "Name");
    EXPECT_EQ(c->CursorFieldDesc(2)->OriginText, "Schueler.Name");
    EXPECT_EQ(c->CursorFieldDesc(2)->OriginFieldNo, 2);
    EXPECT_EQ(c->CursorFieldDesc(3), nullptr);
    // The copies are the cursor's own.
    EXPECT_NE(c->CursorFieldDesc(1), c->TableManager()->GetFieldDesc(1));

    TKXDBTableManager* table = c->TableManager();
    c->OpenCursor();  // open already: nothing changes
    EXPECT_EQ(c->TableManager(), table);
    EXPECT_EQ(db->TableManagerCount(), 1);

    c->CloseCursor();
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->TableManager(), nullptr);
    EXPECT_EQ(c->RecordBuffer(KXDB_CURRENT_RECORD), nullptr);
    EXPECT_EQ(c->PageBuffer(), nullptr);
    EXPECT_EQ(c->CursorFieldCount(), 0);
    EXPECT_EQ(c->CursorFieldDesc(1), nullptr);
    EXPECT_EQ(db->TableManagerCount(), 0);
    c->CloseCursor();  // closed already: nothing happens

    // A closed cursor opens again.
    c->OpenCursor();
    EXPECT_TRUE(c->Active());
    c->Destroy();
    EXPECT_EQ(db->CursorCount(), 0);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

// The copies an open makes take the room of descriptors that cursors closed
// before (of another table, with longer texts, constraints and defaults, and
// changed by their user): nothing of those shows in the new copies.
TEST_F(CursorOpenTest, DescriptorCopiesShowOnlyTheirOwnTableWhateverCursorsClosedBefore) {
    MakeSchueler();
    std::vector<kxtest::FieldSpec> teacher;
    for (int i = 1; i <= 6; ++i)
        teacher.push_back({"Lehrerfeld_mit_langem_Namen_" + std::to_string(i), kxftString, 40, kxstNone, true,
                           "Vorgabe " + std::to_string(i)});
    CreateTestTable("Lehrer", teacher);

    struct Copy {
        std::string name, description, minValue, maxValue, defaultValue, originText, originDatabase;
        int fieldNo, type, size, offset, originFieldNo;
        bool required, computed;
        bool operator==(const Copy&) const = default;
    };
    const auto copies = [&](TKXDBCursor& c) {
        std::vector<Copy> result;
        for (std::int32_t n = 1; n <= c.CursorFieldCount(); ++n) {
            const TKXDBFieldDescriptor& d = *c.CursorFieldDesc(n);
            result.push_back({d.Name, d.Description, d.MinValue, d.MaxValue, d.DefaultValue, d.OriginText,
                              d.OriginDatabase, d.FieldNo, d.FieldType, d.PhysicalSize, d.Offset, d.OriginFieldNo,
                              d.Required, d.Computed});
        }
        return result;
    };
    // Opens the teachers (whose copies the user changes), closes them and
    // opens the pupils; answers the pupils' copies and flags.
    const auto run = [&](bool recycle) {
        TKXDBCursor::SetRecycleFieldDescs(recycle);
        TKXDBCursor* c = NewCursor(nullptr, "Lehrer");
        c->OpenCursor();
        EXPECT_TRUE(c->HasConstraints());
        EXPECT_TRUE(c->HasDefaults());
        c->CursorFieldDesc(1)->OriginFieldNo = 0;
        c->CursorFieldDesc(2)->MinValue = "changed";
        c->CloseCursor();
        c->SetTableName("Schueler");
        c->OpenCursor();
        std::vector<Copy> pupils = copies(*c);
        EXPECT_FALSE(c->HasConstraints());
        EXPECT_FALSE(c->HasDefaults());
        c->Destroy();
        // The same table again, after its own copies were changed.
        TKXDBCursor* again = NewCursor(nullptr, "Lehrer");
        again->OpenCursor();
        const std::vector<Copy> teachers = copies(*again);
        again->Destroy();
        TKXDBCursor::SetRecycleFieldDescs(true);
        return std::make_pair(pupils, teachers);
    };
    const auto fresh = run(false);
    const auto recycled = run(true);
    ASSERT_EQ(fresh.first.size(), 2u);
    EXPECT_EQ(fresh.first[1].name, "Name");
    EXPECT_EQ(fresh.first[1].originText, "Schueler.Name");
    EXPECT_TRUE(fresh.first[1].defaultValue.empty());
    ASSERT_EQ(fresh.second.size(), 6u);
    EXPECT_EQ(fresh.second[0].originFieldNo, 1);
    EXPECT_TRUE(fresh.second[1].minValue.empty());
    EXPECT_TRUE(recycled.first == fresh.first);
    EXPECT_TRUE(recycled.second == fresh.second);
}

// An open copies a field's descriptor when the field is first asked for:
// every way of asking (by position, by name, by existence, by number, the
// field definitions) sees the table's descriptor with its origin, a copy
// once handed out stays the same object, and the flags of constraints and
// defaults stand before any copy is made.
TEST_F(CursorOpenTest, DescriptorCopiesMadeOnDemandAreTheTablesWhicheverWayTheyAreAskedFor) {
    std::vector<kxtest::FieldSpec> fields;
    for (int i = 1; i <= 6; ++i) {
        const auto size = static_cast<std::uint16_t>(10 + i);
        fields.push_back({"Feld" + std::to_string(i), kxftString, size, kxstNone, false, i == 6 ? "Vorgabe" : ""});
    }
    CreateTestTable("Lehrer", fields);

    TKXDBCursor* c = NewCursor(nullptr, "Lehrer");
    c->OpenCursor();
    EXPECT_TRUE(c->HasDefaults()) << "known from the table's descriptors";
    EXPECT_FALSE(c->HasConstraints());
    TKXDBFieldDescriptor* third = c->CursorFieldDesc(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Name, "Feld3");

    EXPECT_TRUE(c->FieldExists("FELD6"));
    EXPECT_FALSE(c->FieldExists("Feld7"));
    TKXDBFieldDescriptor* fifth = c->FindFieldDesc("feld5");
    EXPECT_EQ(fifth->Name, "Feld5");
    EXPECT_EQ(fifth->Size, 15);
    EXPECT_EQ(fifth->OriginText, "Lehrer.Feld5");
    EXPECT_EQ(fifth->OriginFieldNo, 5);
    EXPECT_EQ(c->CursorFieldDesc(5), fifth);
    EXPECT_EQ(c->CursorFieldDesc(3), third) << "a copy handed out is never replaced";
    EXPECT_EQ(c->GetFieldDesc(6)->DefaultValue, "Vorgabe");
    for (std::int32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const TKXDBFieldDescriptor* d = c->GetFieldDescByIndex(n);
        EXPECT_EQ(d->Name, "Feld" + std::to_string(n));
        EXPECT_EQ(d->FieldNo, n);
        EXPECT_EQ(d->Offset, c->GetTableFieldDesc(n)->Offset);
        EXPECT_EQ(d->OriginText, "Lehrer.Feld" + std::to_string(n));
    }
    EXPECT_EQ(c->CursorFieldDesc(7), nullptr);
    EXPECT_EQ(c->CursorFieldDesc(0), nullptr);
    c->CloseCursor();
    EXPECT_EQ(c->CursorFieldDesc(1), nullptr);

    // Opened again, a field asked for only by name is found before any other.
    c->OpenCursor();
    EXPECT_EQ(c->FindFieldDesc("Feld2")->OriginText, "Lehrer.Feld2");
    EXPECT_EQ(c->CursorFieldDesc(1)->Name, "Feld1");
    c->Destroy();
}

TEST_F(CursorOpenTest, AFailedOpenLeavesTheCursorClosedWithoutTableManager) {
    TKXDBCursor* c = NewCursor(nullptr, "Fehlt");
    EXPECT_NE(ErrorCodeOf([&] { c->OpenCursor(); }), 0);
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->TableManager(), nullptr);
    EXPECT_EQ(c->CursorFieldCount(), 0);
    EXPECT_EQ(db->TableManagerCount(), 0);
    c->Destroy();
}

TEST_F(CursorOpenTest, ClosingTheDatabaseFreesItsCursors) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_EQ(db->CursorCount(), 1);
    db->Close(true);  // frees the cursor, which closes its table
    EXPECT_EQ(db->CursorCount(), 0);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(CursorOpenTest, ACursorMadeWhereAnotherWasDroppedStartsAsANewOne) {
    MakeSchueler();
    TKXDBTableManager* t = OpenTableManager("Schueler");
    kxtest::WriteRecord(*t, 1, "Anna");
    kxtest::WriteRecord(*t, 2, "Bernd");
    CloseTableManager(t);

    // The first cursor is left with settings, a range and a position.
    TKXDBCursor* first = NewCursor();
    first->SetExclusive(true);
    first->SetReadOnly(true);
    first->SetRecordOrderOnly(true);
    first->SetKeepTableAfterUse(true);
    first->SetPositionAtOpen(false);
    first->SetDisplayName("Abfrage");
    first->OpenCursor();
    std::vector<std::uint8_t> buf(first->RecordSize());
    ASSERT_EQ(first->GetNextRecord(buf.data()), 0);
    const void* block = first;
    first->Destroy();

    // Dropped cursors leave their blocks for the next: the cursor made there
    // knows nothing of the one before.
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    EXPECT_EQ(static_cast<const void*>(c), block);
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(c->TableName(), "");
    EXPECT_EQ(c->DisplayName(), "");
    EXPECT_FALSE(c->Exclusive());
    EXPECT_FALSE(c->ReadOnly());
    EXPECT_FALSE(c->RecordOrderOnly());
    EXPECT_FALSE(c->KeepTableAfterUse());
    EXPECT_TRUE(c->PositionAtOpen());
    EXPECT_EQ(db->CursorCount(), 1);
    c->SetTableName("Schueler");
    c->OpenCursor();
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_FALSE(c->RangeActive());
    // The records were written without keys: they are read by number.
    c->SetActiveIndex(KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(ReadAll(*c), (std::vector<std::string>{"Anna", "Bernd"}));
    c->Destroy();
    EXPECT_EQ(db->CursorCount(), 0);
}

TEST_F(CursorOpenTest, RecordOrderOnlyOpensInRecordNumberOrderBeforeTheFirstRecord) {
    MakeSchueler();
    TKXDBTableManager* t = OpenTableManager("Schueler");
    kxtest::WriteRecord(*t, 1, "Anna");
    kxtest::WriteRecord(*t, 2, "Bernd");
    CloseTableManager(t);

    TKXDBCursor* c = NewCursor();
    c->SetRecordOrderOnly(true);
    c->OpenCursor();
    EXPECT_EQ(c->ActiveIndex(), KXDB_RECORD_ORDER_INDEX);
    EXPECT_EQ(c->IndexName(), "");
    EXPECT_TRUE(c->Bof());
    EXPECT_FALSE(c->Eof());
    EXPECT_EQ(c->RecordNumber(), 1);
    std::vector<std::uint8_t> buf(c->RecordSize());
    ASSERT_EQ(c->GetNextRecord(buf.data()), 0);
    EXPECT_EQ(kxtest::RecordName(*c->TableManager(), buf.data()), "Anna");
    c->Destroy();
}

TEST_F(CursorOpenTest, ExclusiveCursorTakesNoLocksSeesNoChangesAndShutsOthersOut) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->SetExclusive(true);
    c->OpenCursor();
    EXPECT_EQ(c->TableManager()->Locks().Slot(), nullptr);
    EXPECT_FALSE(c->LockFree());

    // Another cursor of this database is refused.
    TKXDBCursor* other = NewCursor();
    EXPECT_EQ(ErrorCodeOf([&] { other->OpenCursor(); }), KXDB_OSEACCES);
    EXPECT_FALSE(other->Active());

    // A change of the header counters is never reported.
    kxtest::WriteRecord(*c->TableManager(), 1, "Anna");
    EXPECT_NE(c->TableManager()->GetDataChangeCount(), c->SavedDataChangeCount());
    EXPECT_FALSE(c->TableChanged());
    other->Destroy();
    c->Destroy();
}

TEST_F(CursorOpenTest, ReadOnlyFilesForceReadOnlyAndLockFreeUse) {
    MakeSchueler();
    for (const char* f : {"Schueler.dat", "Schueler.idx"})
        std::filesystem::permissions(dir.file(f),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    TKXDBCursor* c = NewCursor();
    c->SetReadOnly(false);
    c->OpenCursor();
    EXPECT_TRUE(c->ReadOnly());
    EXPECT_TRUE(c->LockFree());
    EXPECT_FALSE(c->TableChanged());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Change detection between two sessions

TEST_F(CursorOpenTest, AnotherSessionsAppendBecomesVisibleAfterRefresh) {
    MakeSchueler();
    TKXDBTableManager* t = OpenTableManager("Schueler");
    kxtest::WriteRecord(*t, 1, "Anna");
    kxtest::WriteRecord(*t, 2, "Bernd");
    CloseTableManager(t);

    TKXDBCursor* reader = NewCursor();
    reader->SetRecordOrderOnly(true);
    reader->OpenCursor();
    EXPECT_EQ(ReadAll(*reader), (std::vector<std::string>{"Anna", "Bernd"}));
    const std::uint32_t saved = reader->SavedDataChangeCount();

    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBTableManager* writer = OpenTableManager("Schueler", false, other);
    kxtest::WriteRecord(*writer, 3, "Clara");

    // Nothing has re-read the headers of the reader's session yet.
    EXPECT_FALSE(reader->TableChanged());
    reader->Refresh();
    EXPECT_NE(reader->SavedDataChangeCount(), saved);
    EXPECT_EQ(reader->SavedDataChangeCount(), reader->TableManager()->GetDataChangeCount());
    EXPECT_FALSE(reader->TableChanged());
    EXPECT_EQ(ReadAll(*reader), (std::vector<std::string>{"Anna", "Bernd", "Clara"}));

    CloseTableManager(writer, other);
    reader->Destroy();
}

// A cursor opened without standing at its start reads nothing at the open:
// its first read bracket stands it there, seeing what another session wrote
// after the open, and its first move reads as after an open that stood there.
TEST_F(CursorOpenTest, ACursorOpenedWithoutItsStartStandsThereInItsFirstReadBracket) {
    MakeSchueler();
    TKXDBTableManager* t = OpenTableManager("Schueler");
    kxtest::WriteRecord(*t, 1, "Anna");
    kxtest::WriteRecord(*t, 2, "Bernd");
    CloseTableManager(t);
    TKXDBDatabaseManager* other = OpenSecondSession();

    std::vector<std::uint8_t> buf;
    const auto name = [&](TKXDBCursor& c, std::uint16_t rc) {
        return rc == 0 ? kxtest::RecordName(*c.TableManager(), buf.data()) : std::string("-");
    };
    struct Case {
        const char* what;
        std::function<std::string(TKXDBCursor&)> firstMove;
        // Empty: the record written after the open.
        std::string expected;
    };
    const Case cases[] = {
        {"next", [&](TKXDBCursor& c) { return name(c, c.GetNextRecord(buf.data())); }, "Anna"},
        {"prior", [&](TKXDBCursor& c) { return name(c, c.GetPriorRecord(buf.data())); }, "-"},
        {"end and prior",
         [&](TKXDBCursor& c) {
             c.SetToEnd();
             return name(c, c.GetPriorRecord(buf.data()));
         },
         ""},
        {"refresh and next",
         [&](TKXDBCursor& c) {
             c.Refresh();
             return name(c, c.GetNextRecord(buf.data()));
         },
         "Anna"},
    };
    int written = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TKXDBCursor* c = NewCursor();
        c->SetRecordOrderOnly(true);
        c->SetPositionAtOpen(false);
        c->OpenCursor();
        buf.assign(c->RecordSize(), 0);
        EXPECT_TRUE(c->PositionPending());
        EXPECT_TRUE(c->Bof());
        const std::string added = "Neu" + std::to_string(++written);
        TKXDBTableManager* writer = OpenTableManager("Schueler", false, other);
        kxtest::WriteRecord(*writer, 100 + written, added);
        CloseTableManager(writer, other);

        EXPECT_EQ(k.firstMove(*c), k.expected.empty() ? added : k.expected);
        EXPECT_FALSE(c->PositionPending());
        c->Destroy();
    }
}

TEST_F(CursorOpenTest, StrictChangeDetectionSeesAnotherSessionsAppendAtTheNextRead) {
    MakeSchueler();
    TKXDBTableManager* t = OpenTableManager("Schueler");
    kxtest::WriteRecord(*t, 1, "Anna");
    CloseTableManager(t);

    session->SetStrictChangeDetection(true);
    TKXDBCursor* reader = NewCursor();
    reader->SetRecordOrderOnly(true);
    reader->OpenCursor();
    std::vector<std::uint8_t> buf(reader->RecordSize());
    ASSERT_EQ(reader->GetNextRecord(buf.data()), 0);

    TKXDBDatabaseManager* other = OpenSecondSession();
    TKXDBTableManager* writer = OpenTableManager("Schueler", false, other);
    kxtest::WriteRecord(*writer, 2, "Bernd");

    // The next read takes the read lock, sees the new counters and
    // resynchronises; the appended record follows.
    ASSERT_EQ(reader->GetNextRecord(buf.data()), 0);
    EXPECT_EQ(kxtest::RecordName(*reader->TableManager(), buf.data()), "Bernd");
    EXPECT_EQ(reader->GetNextRecord(buf.data()), KXDB_EOF);
    // The read lock is given back after every read.
    EXPECT_FALSE(reader->TableManager()->Locks().Slot()->ReadLocked());

    CloseTableManager(writer, other);
    reader->Destroy();
}

TEST_F(CursorOpenTest, SuppressedChangeCheckLeavesTheCursorAsItWas) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->SetRecordOrderOnly(true);
    c->OpenCursor();
    kxtest::WriteRecord(*c->TableManager(), 1, "Anna");  // same session: counters in memory move
    ASSERT_TRUE(c->TableChanged());
    c->SetSuppressChangeCheck(true);
    c->CheckTableChanged();
    EXPECT_TRUE(c->TableChanged());
    c->SetSuppressChangeCheck(false);
    c->CheckTableChanged();
    EXPECT_FALSE(c->TableChanged());
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Text-index parameters

TEST_F(CursorOpenTest, TableWithoutParameterPageReportsTheEngineDefaults) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    std::vector<std::string> words;
    TKXDBCharSet space, include;
    engine.GetDefaultTextIndexParams(words, space, include);
    TKXDBLocaleStringList& stop = c->GetStopWords();
    EXPECT_EQ(stop.Count(), static_cast<int>(words.size()));
    for (const std::string& w : words) EXPECT_GE(stop.IndexOf(w), 0) << w;
    EXPECT_EQ(c->GetSpaceChars(), space);
    EXPECT_EQ(c->GetIncludeChars(), include);
    c->Destroy();
}

TEST_F(CursorOpenTest, StoredParametersSurviveCloseAcrossSeveralPages) {
    kxdb::TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    def.IndexPageSize = 1024;  // 1,011 data bytes per page: the words need several pages
    CreateTable("Schueler", def);

    TKXDBLocaleStringList words;
    for (int i = 0; i < 150; ++i) words.Add("wort" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x'));
    const std::string longWord(1500, 'L');
    words.Add(longWord);
    TKXDBCharSet space, include;
    space.IncludeRange(0, 47);
    include.Include('_');

    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    c->SetTextIndexParams(&words, space, include);
    c->CloseCursor();

    TKXDBCursor* d = NewCursor();
    d->OpenCursor();
    EXPECT_NE(d->TableManager()->GetIndexParamPage(kTextIndexSlot), 0);
    TKXDBLocaleStringList& stored = d->GetStopWords();
    ASSERT_EQ(stored.Count(), words.Count());
    for (int i = 0; i < 150; ++i) {
        const std::string w = "wort" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x');
        EXPECT_GE(stored.IndexOf(w), 0) << w;
    }
    // A word longer than a page's data is stored cut to that size.
    EXPECT_GE(stored.IndexOf(longWord.substr(0, 1011)), 0);
    EXPECT_EQ(d->GetSpaceChars(), space);
    EXPECT_EQ(d->GetIncludeChars(), include);

    // Clearing the list writes an empty list over the same chain.
    d->SetTextIndexParams(nullptr, include, space);
    d->CloseCursor();
    d->OpenCursor();
    EXPECT_EQ(d->GetStopWords().Count(), 0);
    EXPECT_EQ(d->GetSpaceChars(), include);
    c->Destroy();
    d->Destroy();
}

TEST_F(CursorOpenTest, AParameterPageOfAnotherTypeIsReportedAsCorrupt) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->SetExclusive(true);
    c->OpenCursor();
    // Point the parameter page at a page laid out as an ordinary leaf.
    TKXDBKeyPathStorage path;
    TKXDBIndexTree tree(*c->TableManager(), 1,
                        [](const std::uint8_t*, const std::uint8_t*, std::uint32_t) { return 0; }, path.Path(), c);
    TKXDBPage* page = tree.AllocIndexPage();
    page->SetPageType(ptRootLeaf);
    const auto n = static_cast<std::int32_t>(page->BufferNo());
    tree.ReleasePage(page);
    c->TableManager()->SetIndexParamPage(kTextIndexSlot, n);
    EXPECT_EQ(ErrorCodeOf([&] { c->GetStopWords(); }), KXDB_INDEXCORRUPT);
    c->TableManager()->SetIndexParamPage(kTextIndexSlot, 0);
    c->Destroy();
}

// ---------------------------------------------------------------------------
// Storage wrappers and header values

TEST_F(CursorOpenTest, BlobBlockCountsFollowTheBlockDataSize) {
    MakeSchueler();  // block size 512: 494 data bytes per block
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    ASSERT_EQ(c->GetBlobBlockDataSize(), 494);
    struct Case {
        std::int64_t length, offset;
        std::int32_t blocks;
    } cases[] = {{0, 0, 1}, {10, 10, 1}, {10, 20, 1}, {1, 0, 1}, {494, 0, 1}, {495, 0, 2}, {1000, 12, 2}, {989, 0, 3}};
    for (const Case& k : cases) EXPECT_EQ(c->CalcBlobBlocks(k.length, k.offset), k.blocks) << k.length << "/" << k.offset;
    EXPECT_EQ(c->GetIndexPageDataSize(), c->GetIndexPageSize() - 13);
    c->Destroy();
}

TEST_F(CursorOpenTest, HeaderValuesOfAClosedCursorComeFromTheDataFile) {
    kxdb::TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}});
    def.Description = "Sch\xFClerdaten";
    def.UserMajorVersion = 3;
    def.UserMinorVersion = 7;
    def.LastAutoInc = 41;
    CreateTable("Schueler", def);
    TKXDBCursor* c = NewCursor();
    EXPECT_EQ(c->GetDescription(), "Sch\xFClerdaten");
    EXPECT_EQ(c->GetUserMajorVersion(), 3);
    EXPECT_EQ(c->GetUserMinorVersion(), 7);
    EXPECT_EQ(c->GetLastAutoInc(), 41);
    EXPECT_EQ(c->GetVersionText(), "4.00");
    EXPECT_FALSE(c->IsEncrypted());
    c->OpenCursor();
    EXPECT_EQ(c->GetDescription(), "Sch\xFClerdaten");
    EXPECT_EQ(c->GetVersionText(), "4.00");
    c->Destroy();
}

TEST_F(CursorOpenTest, CallbacksAreCalledWhenSetAndClearedAtClose) {
    MakeSchueler();
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    std::vector<std::string> log;
    int percent = -1;
    c->OnLog = [&](const std::string& m) { log.push_back(m); };
    c->OnProgress = [&](int p) { percent = p; };
    c->OnDataLost = [](int, const std::string&, bool& cont, bool& stop) {
        cont = false;
        stop = true;
    };
    c->DoLog("Zeile");
    c->DoProgress(40);
    bool cont = true, stop = false;
    c->DoDataLost(1, "x", cont, stop);
    EXPECT_EQ(log, std::vector<std::string>{"Zeile"});
    EXPECT_EQ(percent, 40);
    EXPECT_FALSE(cont);
    EXPECT_TRUE(stop);
    c->DoStatusProgress("ohne Empfaenger", 10);  // no callback: nothing happens
    c->CloseCursor();
    EXPECT_FALSE(c->OnLog);
    EXPECT_FALSE(c->OnProgress);
    EXPECT_FALSE(c->OnDataLost);
    c->Destroy();
}

}  // namespace cursor_open_test
}  // namespace

namespace {
namespace cursor_open_test {

// A table whose index file was lost: the exclusive open that makes it anew
// builds the RecordID primary index over every live record at once.
TEST_F(CursorOpenTest, LostIndexFileIsRecreatedWithEveryRecordReachableByThePrimaryIndex) {
    CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {{"NachName", {2}}}, {"", {1}});
    std::vector<std::string> names;
    {
        TKXDBCursor* c = NewCursor();
        c->SetExclusive(true);
        c->OpenCursor();
        for (std::int32_t nr = 1; nr <= 300; ++nr) {
            std::vector<std::uint8_t> rec(c->RecordSize());
            c->InitRecord(rec.data());
            kxtest::PutRecordFields(*c->TableManager(), rec.data(), nr,
                                    std::string("N").append(std::to_string(1000 - nr)));
            c->AppendRecord(rec.data(), false, true);
        }
        // One deleted record: not reachable afterwards.
        std::vector<std::uint8_t> rec(c->RecordSize());
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
        c->DeleteRecord(rec.data(), false);
        c->Destroy();
    }
    for (std::int32_t nr = 2; nr <= 300; ++nr) names.push_back(std::string("N").append(std::to_string(1000 - nr)));
    ASSERT_TRUE(std::filesystem::remove(dir.file("Schueler.idx")));

    TKXDBCursor* c = NewCursor();
    c->SetExclusive(true);
    c->OpenCursor();
    EXPECT_TRUE(c->IsDefaultPrimaryIndex());
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(c->GetRecordCount(), 299);
    // Every record through the primary index, in RecordID order.
    std::vector<std::string> seen;
    std::vector<std::uint8_t> rec(c->RecordSize());
    c->SetToBegin();
    std::int32_t lastId = 0;
    while (c->GetNextRecord(rec.data()) == 0) {
        EXPECT_GT(TKXDBCursor::GetRecordID(rec.data()), lastId);
        lastId = TKXDBCursor::GetRecordID(rec.data());
        seen.push_back(kxtest::RecordName(*c->TableManager(), rec.data()));
    }
    EXPECT_EQ(seen, names);
    // Positioning by number reaches the middle.
    EXPECT_TRUE(c->SetToRecNo(150));
    EXPECT_EQ(c->GetRecNo(), 150);
    c->Destroy();

    // A second open finds the index as the first left it, and a verify finds
    // nothing.
    TKXDBCursor* again = NewCursor();
    again->OpenCursor();
    EXPECT_EQ(again->GetRecordCount(), 299);
    again->Destroy();
    TKXDBCursor* check = NewCursor();
    check->SetExclusive(true);
    EXPECT_TRUE(check->RepairTable(true));
    check->Destroy();
}

// Opening a table while another process appends to it: the header check
// compares the header with the file size, and both are taken under one read
// lock, so a growing file is never reported as a damaged header.
TEST_F(CursorOpenTest, OpeningWhileAnotherProcessAppendsNeverReportsADamagedHeader) {
    CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}});
    kxtest::ChildProcess writer("tablerace_helper", {dir.path()});
    kxtest::ChildProcess readerA("tablerace_helper", {dir.path()});
    kxtest::ChildProcess readerB("tablerace_helper", {dir.path()});
    writer.SendLine("append Schueler 4");
    readerA.SendLine("openloop Schueler 3.5");
    readerB.SendLine("openloop Schueler 3.5");
    const std::string a = readerA.ReadLine(30000);
    const std::string b = readerB.ReadLine(30000);
    const std::string w = writer.ReadLine(30000);
    ASSERT_EQ(w.rfind("OK ", 0), 0u) << w;
    EXPECT_GT(std::stoi(w.substr(3)), 0);
    for (const std::string& answer : {a, b}) {
        ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        EXPECT_GT(std::stoi(answer.substr(3)), 0);
    }
    // Everything the writer appended is there.
    TKXDBCursor* c = NewCursor();
    c->OpenCursor();
    EXPECT_EQ(c->GetRecordCount(), std::stoi(w.substr(3)));
    c->Destroy();
    for (kxtest::ChildProcess* p : {&writer, &readerA, &readerB}) {
        p->SendLine("quit");
        p->Wait();
    }
}

}  // namespace cursor_open_test
}  // namespace
