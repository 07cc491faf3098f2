// Altering a table: the three paths (descriptors only, index rebuild in
// place, full copy) each keep the data; values and records that cannot be
// carried over go to the data-lost handler (or stop the alter with an error
// when there is none, the table unchanged); backups; and a failure at the
// swap's last rename leaves the old table whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/maintenance/table_swap.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cursor_alter_test {

using Buffer = std::vector<std::uint8_t>;
using Listing = std::map<std::string, std::string>;

// A table definition as AlterTable takes it.
struct Definition {
    std::uint32_t LocaleId = 0;
    std::int32_t IndexPageSize = 0;
    std::int32_t BlobBlockSize = 0;
    std::vector<TKXDBFieldDescriptor> Fields;
    std::int32_t IndexCount = 0;
    // Slot 0 is the primary index, slots 1 to IndexCount are the secondary ones, and the text
    // index sits at kTextIndexSlot. IndexCount counts only the secondary indexes, so a test that
    // adds or removes one must change both.
    TKXDBIndexDescriptorSlots Indexes{};

    // Returns a reference into Fields, so a change through it alters the definition. It ends as
    // soon as Fields is reassigned or resized. An unknown name throws, so that a misspelt field
    // cannot make a test pass unnoticed.
    TKXDBFieldDescriptor& Field(const std::string& name) {
        for (auto& f : Fields)
            if (f.Name == name) return f;
        throw std::runtime_error("no field " + name);
    }
};

// One reported loss.
struct Loss {
    int Cause;
    // The name of the field concerned, or of the index in the case of a key violation.
    std::string Context;
    bool operator==(const Loss& o) const { return Cause == o.Cause && Context == o.Context; }
};
// Lets a failed comparison print the cause and the name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Loss& l) { return os << "{" << l.Cause << "," << l.Context << "}"; }


// The words of the text index of the table cursor c, each as
// "WORD@recordNo", in key order.
std::vector<std::string> TextWords(TKXDBCursor& c) {
    std::vector<std::string> out;
    // The walk needs the text index to be the active one. The caller's choice is put back at the
    // end.
    const std::uint8_t saved = c.ActiveIndex();
    c.SetActiveIndex(kTextIndexSlot);
    std::int32_t n = c.GetIndexRootPage();
    TKXDBPage* page = nullptr;
    // A root page of 0 means the index has no pages, and the result is then an empty list.
    if (n != 0 && c.GetIndexPage(n, page)) {
        while (page->HasChildren()) {
            // In an inner page the reference of a key is the number of a child page. It has to be
            // read before the page is released.
            n = static_cast<std::int32_t>(page->GetKeyReference(1));
            c.ReleasePage(page);
            if (!c.GetIndexPage(n, page)) return out;
        }
        for (;;) {
            for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) {
                // The word starts 3 bytes into the key. The length is bounded to 61, so a word
                // that fills its space without a closing zero is still read within limits.
                const char* word = reinterpret_cast<const char*>(page->GetKeyAddress(i) + 3);
                out.push_back(std::string(word, strnlen(word, 61)) + "@" + std::to_string(page->GetKeyReference(i)));
            }
            // Read while the page is still held; 0 marks the last leaf.
            const std::int32_t next = page->GetNextPage();
            c.ReleasePage(page);
            if (next == 0 || !c.GetIndexPage(next, page)) break;
        }
    }
    c.SetActiveIndex(saved);
    return out;
}

class CursorAlterTest : public kxtest::CursorFixture {
protected:
    // "Kurs": Nr Integer (primary), Name String 20 (secondary "NachName"),
    // Notiz memo, Note String 5.
    void MakeKurs() {
        auto def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB}, {"Note", kxftString, 5}},
            {{"NachName", {2}}}, {"", {1}});
        def.Fields[2].SubType = kxstMemo;
        def.BlobBlockSize = 64;
        CreateTable("Kurs", def);
        TKXDBCursor* c = Open();
        Add(*c, 1, "Maier", std::string(150, 'm'), "12");
        Add(*c, 2, "Albers", "", "x7");
        Add(*c, 3, "Zoller", std::string(90, 'z'), "3");
        Add(*c, 4, "Albers", "zweiter", "");
        Add(*c, 5, "Becker", std::string(300, 'b'), "5");
        c->Destroy();
    }

    // The caller owns the cursor and must call Destroy() on it. Do so before calling Alter(),
    // which needs the table for itself.
    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
        return c;
    }

    static void Add(TKXDBCursor& c, std::int32_t nr, const std::string& name, const std::string& notiz,
                    const std::string& note) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        c.SetFieldData(1, r.data(), &nr);
        c.SetFieldData(2, r.data(), name.c_str());
        // An empty memo is never opened for writing, so the field stays NULL and Rows() shows it
        // as "-".
        if (!notiz.empty()) {
            std::uint32_t size = 0;
            c.OpenBlob(3, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
            c.PutBlob(3, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        // An empty string is stored as NULL here: record 4 gets "" and reads back as "-".
        c.SetFieldData(4, r.data(), note.c_str());
        c.AppendRecord(r.data(), true, true);
        // The memo was opened for this one record buffer and is released only after the record has
        // been appended, since the append still needs it.
        c.FreeAllBlobs(true);
    }

    // Takes a copy of everything, so the result stays valid after the cursor is destroyed. Tests
    // change the copy and hand it to Alter(), which keeps the difference between old and new down
    // to the lines they write.
    Definition Current() {
        TKXDBCursor* c = Open();
        TKXDBTableManager& t = *c->TableManager();
        Definition d;
        d.LocaleId = t.GetLocaleID();
        d.IndexPageSize = t.GetIndexPageSize();
        d.BlobBlockSize = t.GetBlobBlockSize();
        // Field numbers start at 1 and the vector at 0: Note is field 4 and stands at Fields[3].
        for (std::int32_t n = 1; n <= t.GetFieldCount(); ++n) d.Fields.push_back(*t.GetFieldDesc(n));
        d.IndexCount = t.GetSecondaryIndexCount();
        // Starts at 0 to take the primary index along: with one secondary index, slots 0 and 1 are
        // copied.
        for (int s = 0; s <= d.IndexCount; ++s) d.Indexes[static_cast<std::size_t>(s)] = t.GetIndexDesc(s);
        d.Indexes[kTextIndexSlot] = t.GetIndexDesc(kTextIndexSlot);
        c->Destroy();
        return d;
    }

    // Alters "Kurs"; losses are recorded when a handler is wanted
    // (stopAskingAfter: the handler sets StopAsking at that call; stopAt:
    // it clears Continue at that call).
    void Alter(Definition d, bool noBackup = false, std::vector<Loss>* losses = nullptr, int stopAskingAfter = 0,
               int stopAt = 0, std::vector<int>* progress = nullptr) {
        // The cursor is made exclusive but not opened, because AlterTable refuses both shared
        // access and an open cursor.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetExclusive(true);
        // Without a list no handler is attached, and the first loss then ends the alter with an
        // error. Passing a list is therefore what allows losses.
        if (losses) {
            c->OnDataLost = [losses, stopAskingAfter, stopAt](int cause, const std::string& context, bool& go,
                                                              bool& stopAsking) {
                losses->push_back({cause, context});
                // The loss is recorded first, so the count starts at 1 and the default 0 for
                // either limit never matches. With stopAt 2 the list ends up with two entries.
                const int calls = static_cast<int>(losses->size());
                if (calls == stopAskingAfter) stopAsking = true;
                if (calls == stopAt) go = false;
            };
        }
        if (progress) c->OnProgress = [progress](int p) { progress->push_back(p); };
        TKXDBCharSet none{};
        // The cursor must be destroyed on failure too, or the table would stay in use while the
        // test looks at its files. The error is passed on for CodeOf to read.
        try {
            c->AlterTable(d.LocaleId, 0, 0, false, "", "", d.IndexPageSize, d.BlobBlockSize, -1, nullptr, none, none,
                          noBackup, true, true, d.Fields, d.IndexCount, d.Indexes);
        } catch (...) {
            c->Destroy();
            throw;
        }
        c->Destroy();
    }

    // "Nr|Name|Notiz length|Note|RecordID" per record in physical order.
    std::vector<std::string> Rows(const std::string& index = "*") {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Kurs");
        c->SetRecordOrderOnly(index == "*");
        c->OpenCursor();
        // Can only be chosen once the cursor is open. A name the table does not have raises
        // KXDB_INVALIDINDEXNAME, which a test below uses as proof that the index is gone.
        if (index != "*") c->SetIndexName(index);
        std::vector<std::string> out;
        Buffer r(c->RecordSize());
        // Sets the cursor before the first record, so the first GetNextRecord() returns that one.
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK) {
            std::string row;
            for (std::int32_t f = 1; f <= c->CursorFieldCount(); ++f) {
                const TKXDBFieldDescriptor* d = c->CursorFieldDesc(f);
                if (f > 1) row += "|";
                // The byte at the field's offset tells whether there is a value, 0 meaning NULL.
                // The data starts one byte later, hence the + 1 in the branches below.
                if (r[d->Offset] == 0) {
                    row += "-";
                } else if (d->FieldType == kxftBLOB) {
                    std::uint32_t size = 0;
                    // Opening the BLOB gives its size, which is needed to make the string before
                    // the bytes are read. It is released again for each record.
                    c->OpenBlob(f, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
                    std::string s(size, '\0');
                    std::uint32_t got = 0;
                    c->GetBlob(f, r.data(), 0, s.data(), size, got, false);
                    c->FreeBlob(f, r.data(), false);
                    // A memo of more than 12 bytes is shortened to its length and first letter:
                    // 150 times "m" becomes "150m", while "zweiter" with 7 letters is shown in
                    // full.
                    row += s.size() > 12 ? std::to_string(s.size()) + s.substr(0, 1) : s;
                } else if (d->FieldType == kxftInteger) {
                    row += std::to_string(GetLEInt32(r.data() + d->Offset + 1));
                } else {
                    row += reinterpret_cast<const char*>(r.data() + d->Offset + 1);
                }
            }
            // The record number is part of the row, so a copy that numbered the records anew would
            // show up in each comparison.
            row += "|#" + std::to_string(TKXDBCursor::GetRecordID(r.data()));
            out.push_back(row);
        }
        c->Destroy();
        return out;
    }

    // Reads the full content of each file in the folder. The lock file is left out because it is
    // no part of the table.
    Listing Files() const {
        Listing out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != "kxdb.lck")
                out[entry.path().filename().string()] = kxtest::ReadFileBytes(entry.path().string());
        return out;
    }
    // The files that differ from before (names listed): a data file only by
    // what follows its header (the header's change counter and time stamp
    // move with every flush), index and BLOB files by anything but their
    // change counter (the first 4 bytes), any other file by any byte.
    static std::string Changed(const Listing& before, const Listing& after) {
        std::string out;
        // Names from both sides are gathered, so a file that appeared or vanished counts as
        // changed, for example a backup left behind.
        std::set<std::string> names;
        for (const auto& [name, bytes] : before) names.insert(name);
        for (const auto& [name, bytes] : after) names.insert(name);
        for (const std::string& name : names) {
            auto a = before.find(name);
            auto b = after.find(name);
            bool same = a != before.end() && b != after.end() && a->second.size() == b->second.size();
            if (same) {
                const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
                // The number of leading bytes to ignore: 512 for a data file, 4 for index and BLOB
                // files, none for others. It is limited to the file's size, because compare()
                // throws when its start lies past the end.
                const std::size_t skip =
                    std::min<std::size_t>(ext == ".dat" ? 512 : (ext == ".idx" || ext == ".blb") ? 4 : 0,
                                          a->second.size());
                same = a->second.compare(skip, std::string::npos, b->second, skip, std::string::npos) == 0;
            }
            if (!same) out += name + " ";
        }
        return out;
    }
    std::set<std::string> FileNames() const {
        std::set<std::string> out;
        for (const auto& [name, bytes] : Files()) out.insert(name);
        return out;
    }

    // What Rows() gives for the table as MakeKurs() leaves it. A test comparing with it says that
    // no value, no record number and no position has changed.
    const std::vector<std::string> kRows = {"1|Maier|150m|12|#1", "2|Albers|-|x7|#2", "3|Zoller|90z|3|#3",
                                            "4|Albers|zweiter|-|#4", "5|Becker|300b|5|#5"};
};

// ---- descriptor path ------------------------------------------------------------

TEST_F(CursorAlterTest, RenamingAFieldOnlyRewritesTheDescriptor) {
    MakeKurs();
    // The bytes of the BLOB file are compared in full below, change counter included, which is
    // stricter than Changed().
    const std::string blobs = kxtest::ReadFileBytes(dir.file("Kurs.blb"));
    Definition d = Current();
    d.Field("Name").Name = "Nachname";
    d.Field("Note").Description = "Zeugnisnote";
    d.Indexes[1].Name = "NachNachname";
    // Backups are allowed in this call, so finding none afterwards shows that nothing was copied
    // or rebuilt.
    Alter(d);

    // No copy and no rebuild: no backup of any file, BLOB file untouched.
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb"}));
    EXPECT_TRUE(kxtest::ReadFileBytes(dir.file("Kurs.blb")) == blobs);
    EXPECT_EQ(Rows(), kRows);
    const Definition after = Current();
    EXPECT_EQ(after.Fields[1].Name, "Nachname");
    EXPECT_EQ(after.Fields[3].Description, "Zeugnisnote");
    EXPECT_EQ(after.Indexes[1].Name, "NachNachname");
    // The renamed index still works and still puts Albers first, with record 2 ahead of record 4.
    EXPECT_EQ(Rows("NachNachname").front(), "2|Albers|-|x7|#2");
}

// ---- index path --------------------------------------------------------------------

TEST_F(CursorAlterTest, AddingAnIndexBuildsOnlyThatIndex) {
    MakeKurs();
    const std::string data = kxtest::ReadFileBytes(dir.file("Kurs.dat"));
    TKXDBCursor* probe = Open();
    // The root pages serve as marks: an index that was rebuilt would be expected to get another
    // one. The probe is destroyed before the alter because that needs exclusive access.
    const std::int32_t nameRoot = probe->TableManager()->GetIndexRootPage(1);
    const std::int32_t primaryRoot = probe->TableManager()->GetIndexRootPage(0);
    probe->Destroy();

    Definition d = Current();
    // The new index goes into the next free slot, 2, and the count has to rise with it.
    d.IndexCount = 2;
    d.Indexes[2] = kxtest::MakeIndexDesc({"NachNote", {4}, false, false, true});
    Alter(d);

    // Only the index file has a backup (.ibk), as neither data nor BLOB file is replaced on this
    // path.
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb", "Kurs.ibk"}));
    EXPECT_EQ(Changed({{"Kurs.dat", data}}, {{"Kurs.dat", kxtest::ReadFileBytes(dir.file("Kurs.dat"))}}), "")
        << "no record was rewritten";
    probe = Open();
    EXPECT_EQ(probe->TableManager()->GetIndexRootPage(1), nameRoot);
    EXPECT_EQ(probe->TableManager()->GetIndexRootPage(0), primaryRoot);
    probe->Destroy();
    // Descending by the Note text; the NULL Note sorts as the lowest.
    EXPECT_EQ(Rows("NachNote"), (std::vector<std::string>{"2|Albers|-|x7|#2", "5|Becker|300b|5|#5",
                                                         "3|Zoller|90z|3|#3", "1|Maier|150m|12|#1",
                                                         "4|Albers|zweiter|-|#4"}));
    EXPECT_EQ(Rows("NachName").size(), 5u);
    EXPECT_EQ(Rows(), kRows);
}

TEST_F(CursorAlterTest, ChangingTheIndexDirectionRebuildsTheIndex) {
    MakeKurs();
    Definition d = Current();
    d.Indexes[1].Descending = true;
    Alter(d, true);
    std::vector<std::string> names;
    // The search starts at position 2, behind the first bar, and so finds the second one:
    // "3|Zoller|90z|3|#3" is cut to "3|Zoller".
    for (const std::string& row : Rows("NachName")) names.push_back(row.substr(0, row.find('|', 2)));
    // Only the key is turned round. The two records with the same name still come in ascending
    // order of record number.
    EXPECT_EQ(names, (std::vector<std::string>{"3|Zoller", "1|Maier", "5|Becker", "2|Albers", "4|Albers"}));
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb"}));
}

TEST_F(CursorAlterTest, MakingAnIndexUniqueOverDuplicates) {
    struct Case {
        const char* label;
        bool handler;
        int stopAt;
    };
    // The three ways the same conflict can end: the handler accepts the loss, the handler stops at
    // its first call, or there is nobody to ask.
    for (const Case& k : {Case{"handler goes on", true, 0}, Case{"handler stops", true, 1},
                          Case{"no handler", false, 0}}) {
        SCOPED_TRACE(k.label);
        // Each case starts with an empty folder, since the first one changes the table and
        // MakeKurs() has to create it anew.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        MakeKurs();
        const Listing before = Files();
        Definition d = Current();
        d.Indexes[1].Unique = true;
        std::vector<Loss> losses;
        const std::uint16_t code = kxtest::CodeOf([&] { Alter(d, false, k.handler ? &losses : nullptr, 0, k.stopAt); });
        if (k.handler && k.stopAt == 0) {
            EXPECT_EQ(code, 0);
            // A key violation names the index, not a field.
            EXPECT_EQ(losses, (std::vector<Loss>{{dlKeyViolation, "NachName"}}));
            // The later duplicate is gone physically, the first one stays.
            EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Maier|150m|12|#1", "2|Albers|-|x7|#2",
                                                        "3|Zoller|90z|3|#3", "5|Becker|300b|5|#5"}));
            TKXDBCursor* c = Open();
            EXPECT_EQ(c->GetTableRecordCount(), 4);
            EXPECT_TRUE(c->TableManager()->GetIndexDesc(1).Unique);
            c->Destroy();
            // The dropped record must be gone from every index, also from the primary one, which
            // is not the index that was changed.
            EXPECT_EQ(Rows("NachName").size(), 4u);
            EXPECT_EQ(Rows("").size(), 4u);
        } else {
            // A stop by the handler is no error and gives code 0, while the missing handler gives
            // KXDB_KEYVIOL. The table is the same after both.
            EXPECT_EQ(code, k.handler ? 0 : KXDB_KEYVIOL);
            // Stopped or refused: every file as it was, the index backup gone.
            EXPECT_EQ(Changed(before, Files()), "");
            EXPECT_EQ(Rows(), kRows);
            EXPECT_EQ(Rows("NachName").size(), 5u);
        }
    }
}

// ---- full copy -----------------------------------------------------------------------

TEST_F(CursorAlterTest, RemovingAnIndexFreesItAndKeepsTheRecords) {
    MakeKurs();
    Definition d = Current();
    d.IndexCount = 0;
    // The slot is emptied as well as the count lowered, so that no trace of the old index is
    // passed along.
    d.Indexes[1] = TKXDBIndexDescriptor{};
    Alter(d, true);
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb"}));
    EXPECT_EQ(Current().IndexCount, 0);
    EXPECT_EQ(kxtest::CodeOf([&] { Rows("NachName"); }), KXDB_INVALIDINDEXNAME);
    // Read by the primary index. Nr rises with the order of entry, so the rows match the physical
    // order.
    EXPECT_EQ(Rows(""), kRows);
}

TEST_F(CursorAlterTest, ARecordFailingANewConstraintIsReportedAndLeftOut) {
    MakeKurs();
    const Listing before = Files();
    Definition d = Current();
    // Record 4 has no Note and is the only one to fail the new rule.
    d.Field("Note").Required = true;

    // Without a handler the constraint's own error stops the alter.
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { Alter(d); }, &raised), KXDB_REQDERR);
    EXPECT_EQ(raised.Field, "Note");
    EXPECT_EQ(Changed(before, Files()), "");

    std::vector<Loss> losses;
    Alter(d, true, &losses);
    // Here the whole record is left out, unlike a failed conversion, which costs only the one
    // value. The handler is told the field that broke the rule.
    EXPECT_EQ(losses, (std::vector<Loss>{{dlValidityCheckFail, "Note"}}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Maier|150m|12|#1", "2|Albers|-|x7|#2", "3|Zoller|90z|3|#3",
                                                "5|Becker|300b|5|#5"}));
    EXPECT_TRUE(Current().Field("Note").Required);
}


TEST_F(CursorAlterTest, StringToIntegerCopiesEveryRecordAndReportsTheBadValue) {
    MakeKurs();
    Definition d = Current();
    TKXDBFieldDescriptor& note = d.Field("Note");
    note.FieldType = kxftInteger;
    note.Size = 0;
    // The default decides what "x7" turns into: record 2 gets 0. Record 4 had no value to convert,
    // so it stays NULL and is not reported.
    note.DefaultValue = "0";
    std::vector<Loss> losses;
    std::vector<int> progress;
    Alter(d, false, &losses, 0, 0, &progress);

    EXPECT_EQ(losses, (std::vector<Loss>{{dlFieldConversion, "Note"}}));
    // "x7" is no number: that record keeps the field's default.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Maier|150m|12|#1", "2|Albers|-|0|#2", "3|Zoller|90z|3|#3",
                                                "4|Albers|zweiter|-|#4", "5|Becker|300b|5|#5"}));
    EXPECT_EQ(Current().Field("Note").FieldType, kxftInteger);
    // The full copy replaces all three files, so with backups allowed each leaves one behind.
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb", "Kurs.dbk", "Kurs.ibk",
                                                  "Kurs.bbk"}));
    EXPECT_EQ(Rows("NachName").size(), 5u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The value 100 may come once only and has to be the last, so progress can be taken as
    // finished when it appears.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
}

TEST_F(CursorAlterTest, WithoutHandlerALostValueStopsTheAlterAndChangesNothing) {
    MakeKurs();
    // Taken once for all three cases. This works because each of them must leave the files as they
    // were, so the next starts from the same state.
    const Listing before = Files();
    struct Case {
        const char* label;
        std::function<void(Definition&)> change;
        const char* field;
    };
    const Case cases[] = {
        {"conversion",
         [](Definition& d) {
             d.Field("Note").FieldType = kxftInteger;
             d.Field("Note").Size = 0;
         },
         "Note"},
        {"removed field with values",
         [](Definition& d) {
             d.Fields.erase(d.Fields.begin() + 3);
         },
         "Note"},
        {"memo cut into a short string",
         [](Definition& d) {
             // 100 characters are too few for the memos of 150 and 300 bytes. The subtype is reset
             // because a plain string has none.
             d.Field("Notiz").FieldType = kxftString;
             d.Field("Notiz").SubType = kxstNone;
             d.Field("Notiz").Size = 100;
         },
         "Notiz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Definition d = Current();
        k.change(d);
        TKXDBErrorContext raised;
        // All three kinds of loss give the same code, so the field name in the error context is
        // what tells them apart.
        EXPECT_EQ(kxtest::CodeOf([&] { Alter(d); }, &raised), KXDB_INVALIDFLDTYPE);
        EXPECT_EQ(raised.Field, k.field);
        EXPECT_EQ(Changed(before, Files()), "") << "no backup, no work table, old files unchanged";
        EXPECT_EQ(Rows(), kRows);
    }
}

TEST_F(CursorAlterTest, RemovingAFieldIsReportedPerRecordUntilStopAsking) {
    struct Case {
        int stopAskingAfter;
        std::size_t calls;
    };
    // There are five records, so without a limit the handler is called five times, also for record
    // 4, whose Note is NULL. With a limit of 3 the third call is the last.
    for (const Case& k : {Case{0, 5}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(k.stopAskingAfter);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        MakeKurs();
        Definition d = Current();
        d.Fields.erase(d.Fields.begin() + 3);  // Note
        std::vector<Loss> losses;
        Alter(d, true, &losses, k.stopAskingAfter);
        ASSERT_EQ(losses.size(), k.calls);
        for (const Loss& l : losses) EXPECT_EQ(l, (Loss{dlFieldDeletion, "Note"}));
        // All five records arrive in every case: StopAsking ends the questions and not the
        // copying.
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Maier|150m|#1", "2|Albers|-|#2", "3|Zoller|90z|#3",
                                                    "4|Albers|zweiter|#4", "5|Becker|300b|#5"}));
        // With the no-backup flag no backup file remains.
        EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb"}));
    }
}

TEST_F(CursorAlterTest, ANewFieldAndAMovedFieldKeepTheirValuesAndIndexes) {
    MakeKurs();
    Definition d = Current();
    // Note moves to the front, a new field "Klasse" (number 9, no old
    // field has it) goes behind Nr; the index on Name follows its field.
    TKXDBFieldDescriptor klasse;
    // Old and new fields are matched by number. No old field has 9, so Klasse is new and is filled
    // with its default "5a" in every record.
    klasse.FieldNo = 9;
    klasse.Name = "Klasse";
    klasse.FieldType = kxftString;
    klasse.Size = 3;
    klasse.DefaultValue = "5a";
    // The new list is built apart and assigned afterwards, because Field() returns references into
    // the very list that is being replaced.
    std::vector<TKXDBFieldDescriptor> fields = {d.Field("Note"), d.Field("Nr"), klasse, d.Field("Name"),
                                                d.Field("Notiz")};
    d.Fields = fields;
    // The index definitions still hold the old field numbers, 2 for Name and 1 for Nr. AlterTable
    // itself translates them to the new positions.
    Alter(d);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"12|1|5a|Maier|150m|#1", "x7|2|5a|Albers|-|#2",
                                                "3|3|5a|Zoller|90z|#3", "-|4|5a|Albers|zweiter|#4",
                                                "5|5|5a|Becker|300b|#5"}));
    const Definition after = Current();
    // The numbers given in the definition only serve to find the old fields. In the altered table
    // the fields are numbered by position, so Klasse has 3 and no longer 9.
    for (std::size_t i = 0; i < after.Fields.size(); ++i) EXPECT_EQ(after.Fields[i].FieldNo, std::int16_t(i + 1));
    EXPECT_EQ(after.Indexes[1].KeyFields[0], 4) << "the index follows Name to position 4";
    EXPECT_EQ(after.Indexes[0].KeyFields[0], 2) << "the primary index follows Nr to position 2";
    std::vector<std::string> byName = Rows("NachName");
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName.back(), "3|3|5a|Zoller|90z|#3");
}

TEST_F(CursorAlterTest, AMemoBecomesAStringCutToTheFieldSize) {
    MakeKurs();
    Definition d = Current();
    d.Field("Notiz").FieldType = kxftString;
    d.Field("Notiz").SubType = kxstNone;
    d.Field("Notiz").Size = 120;
    std::vector<Loss> losses;
    Alter(d, false, &losses);
    // 150 and 300 bytes do not fit 120 characters.
    EXPECT_EQ(losses, (std::vector<Loss>{{dlFieldConversion, "Notiz"}, {dlFieldConversion, "Notiz"}}));
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "1|Maier|" + std::string(120, 'm') + "|12|#1");
    EXPECT_EQ(rows[2], "3|Zoller|" + std::string(90, 'z') + "|3|#3");
    EXPECT_EQ(rows[3], "4|Albers|zweiter|-|#4");
    // No BLOB field is left: the new table has no BLOB file; the old one is
    // kept as backup.
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.dbk", "Kurs.ibk", "Kurs.bbk"}));
}

TEST_F(CursorAlterTest, AHandlerThatStopsTheCopyLeavesTheTableAsItWas) {
    MakeKurs();
    const Listing before = Files();
    Definition d = Current();
    d.Fields.erase(d.Fields.begin() + 3);
    std::vector<Loss> losses;
    // The handler refuses at its second call. The copy must end there without an error, so the
    // list has exactly two entries and neither work files nor backups are left.
    Alter(d, false, &losses, 0, 2);
    EXPECT_EQ(losses.size(), 2u);
    EXPECT_EQ(Changed(before, Files()), "");
    EXPECT_EQ(Rows(), kRows);
}

TEST_F(CursorAlterTest, AUniqueIndexOverDuplicatesInACopyDropsTheLaterRecord) {
    MakeKurs();
    Definition d = Current();
    d.Field("Note").Size = 10;  // a layout change: full copy
    d.Indexes[1].Unique = true;
    std::vector<Loss> losses;
    Alter(d, true, &losses);
    // The conflict is reported just as on the index path, with the same cause and index name,
    // although here it is found while copying records.
    EXPECT_EQ(losses, (std::vector<Loss>{{dlKeyViolation, "NachName"}}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Maier|150m|12|#1", "2|Albers|-|x7|#2", "3|Zoller|90z|3|#3",
                                                "5|Becker|300b|5|#5"}));
    TKXDBCursor* c = Open();
    // Record 4 was dropped but the others keep their numbers, so the last number is still 5 with
    // four records left.
    EXPECT_EQ(c->GetLastRecordID(), 5);
    c->Destroy();
}

// ---- text index --------------------------------------------------------------------

TEST_F(CursorAlterTest, NewStopWordsRebuildTheTextIndexInPlace) {
    // The last argument lists the fields of the text index: Name and Notiz. A word may thus come
    // from either of them.
    auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB},
                                            {"Note", kxftString, 5}},
                                           {{"NachName", {2}}}, {"", {1}}, {2, 3});
    def.Fields[2].SubType = kxstMemo;
    CreateTable("Kurs", def);
    TKXDBCursor* c = Open();
    Add(*c, 1, "Maier", "Ausflug nach Bonn", "1");
    Add(*c, 2, "Albers", "Bonn und Maier", "2");
    c->Destroy();
    const std::string data = kxtest::ReadFileBytes(dir.file("Kurs.dat"));

    Definition d = Current();
    TKXDBLocaleStringList stop;
    // The stop words are given in small letters while the index holds its words in capitals, so
    // the match must not depend on case.
    stop.Add("maier");
    stop.Add("und");
    TKXDBCharSet none{};
    c = TKXDBCursor::Create(*db);
    c->SetTableName("Kurs");
    c->SetExclusive(true);
    // Called directly because Alter() passes no stop words. Nothing else in the definition
    // differs, so the new list alone has to cause the rebuild.
    c->AlterTable(d.LocaleId, 0, 0, false, "", "", d.IndexPageSize, d.BlobBlockSize, -1, &stop, none, none, false,
                  true, true, d.Fields, d.IndexCount, d.Indexes);
    c->Destroy();

    EXPECT_EQ(Changed({{"Kurs.dat", data}}, {{"Kurs.dat", kxtest::ReadFileBytes(dir.file("Kurs.dat"))}}), "");
    EXPECT_EQ(FileNames(), (std::set<std::string>{"Kurs.dat", "Kurs.idx", "Kurs.blb", "Kurs.ibk"}));
    c = Open();
    EXPECT_EQ(c->GetStopWords().Count(), 2);
    std::vector<std::string> words = TextWords(*c);
    std::sort(words.begin(), words.end());
    // Maier is gone both as the name in record 1 and as a word in the memo of record 2, and "und"
    // is gone too. Bonn appears once per record that contains it.
    EXPECT_EQ(words, (std::vector<std::string>{"ALBERS@2", "AUSFLUG@1", "BONN@1", "BONN@2", "NACH@1"}));
    c->Destroy();
}

TEST_F(CursorAlterTest, AFullCopyKeysTheTextIndexOfTheNewTable) {
    auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB}},
                                           {}, {"", {1}}, {2, 3});
    def.Fields[2].SubType = kxstMemo;
    CreateTable("Kurs", def);
    TKXDBCursor* c = Open();
    for (const char* name : {"Maier", "Albers", "Zoller"}) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        // The code of the first letter serves as the number. The three letters differ, so the
        // primary keys do too.
        std::int32_t nr = name[0];
        c->SetFieldData(1, r.data(), &nr);
        c->SetFieldData(2, r.data(), name);
        c->AppendRecord(r.data(), true, true);
    }
    c->Destroy();
    Definition d = Current();
    // The longer string changes the record layout, which forces the full copy.
    d.Field("Name").Size = 30;
    Alter(d, true);
    c = Open();
    std::vector<std::string> words = TextWords(*c);
    std::sort(words.begin(), words.end());
    // Each word must point to the record number in the new table. A copy that left the text index
    // unfilled would give an empty list here.
    EXPECT_EQ(words, (std::vector<std::string>{"ALBERS@2", "MAIER@1", "ZOLLER@3"}));
    c->Destroy();
}

TEST_F(CursorAlterTest, InTheMemoryDatabaseAFullCopyKeepsNoBackup) {
    // Replaces the fixture's database, so MakeKurs(), Alter() and Rows() below all work in memory
    // without any change.
    db = OpenDatabase(session, "Memory", " ");
    MakeKurs();
    Definition d = Current();
    d.Field("Note").Size = 10;
    // Backups are not switched off in this call, yet none may be found afterwards.
    Alter(d, false);
    EXPECT_EQ(Rows(), kRows);
    EXPECT_EQ(Current().Field("Note").Size, 10);
    // Makes the following checks meaningful: it shows that a name put together this way finds a
    // file that exists, so a miss means the backup is absent.
    ASSERT_TRUE(engine.FileExists(db->Directory() + "Kurs.dat", true)) << "the names below are built alike";
    for (const char* ext : {".dbk", ".ibk", ".bbk"})
        EXPECT_FALSE(engine.FileExists(db->Directory() + "Kurs" + ext, true)) << ext;
    EXPECT_TRUE(engine.FileExists(db->TableFileName("Kurs", false, KXDB_TABLE_BLOB_FILE), true));
}

// The swap's last rename fails: the old table is back, whole.
TEST_F(CursorAlterTest, FailureAtTheLastSwapStepLeavesTheOldTableReadable) {
    MakeKurs();
    const Listing before = Files();
    // The order by index is saved too, because the index file also has to be back in its old state
    // after the failure.
    const std::vector<std::string> byName = Rows("NachName");
    Definition d = Current();
    d.Field("Note").Size = 10;
    int steps = 0;
    // The hook is asked at each step of the swap and stays in place until the scope object is
    // destroyed. Returning 0 lets the step go on; a negated error code makes it fail, and that
    // code is what Alter() raises.
    TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string&) {
        steps = step;
        return step == 6 ? -static_cast<std::int32_t>(KXDB_OSEACCES) : 0;
    });
    EXPECT_EQ(kxtest::CodeOf([&] { Alter(d); }), KXDB_OSEACCES);
    // Shows that the swap really got as far as step 6, so the failure was not an earlier one.
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(Changed(before, Files()), "");
    EXPECT_EQ(Rows(), kRows);
    EXPECT_EQ(Rows("NachName"), byName);
    // Reads through the primary index as well, so that all ways into the old table are tried.
    EXPECT_EQ(Rows("").size(), 5u);
}

TEST_F(CursorAlterTest, PreconditionsAndABadDefinitionRaiseBeforeAnythingIsTouched) {
    MakeKurs();
    const Listing before = Files();
    Definition d = Current();
    TKXDBCharSet none{};

    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName("Kurs");
    // Works on one cursor kept across the calls, unlike Alter(), because the test has to change
    // its state in between.
    auto alter = [&](Definition def) {
        c->AlterTable(def.LocaleId, 0, 0, false, "", "", def.IndexPageSize, def.BlobBlockSize, -1, nullptr, none,
                      none, false, true, true, def.Fields, def.IndexCount, def.Indexes);
    };
    // The checks come one at a time: first shared access, then an exclusive cursor with a faulty
    // definition, and last a correct definition on an open cursor.
    EXPECT_EQ(kxtest::CodeOf([&] { alter(d); }), KXDB_NEEDEXCLACCESS);
    c->SetExclusive(true);
    Definition twice = d;
    // Fields[3] is Note, so the definition now has two fields called Name.
    twice.Fields[3].Name = "Name";
    EXPECT_EQ(kxtest::CodeOf([&] { alter(twice); }), KXDB_INVALIDFIELDNAME);
    c->OpenCursor();
    EXPECT_EQ(kxtest::CodeOf([&] { alter(d); }), KXDB_TABLEOPEN);
    c->Destroy();
    // Compared after the cursor is gone, and with backups allowed in all three calls, so a backup
    // made too early would be found here.
    EXPECT_EQ(Changed(before, Files()), "");
}

}  // namespace cursor_alter_test
}  // namespace
