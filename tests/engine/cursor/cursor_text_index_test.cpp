// The text index: the word keys that appends, modifies, deletes and purges
// leave in index 31 (string fields and memos), the checks and rebuilds of
// repair, the index search of TEXTSEARCH filters and the per-record
// TEXTSEARCH / TEXTOCCURS, which must find exactly the records the index
// finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/base/field_types.h"
#include "engine/base/locales.h"

using namespace kxdb;

namespace {
namespace cursor_text_index_test {

using Buffer = std::vector<std::uint8_t>;

// Field numbers count from 1 in the order of the field list in SetUp, so the entry of a field in
// def.Fields is its number minus one.
constexpr std::int32_t kTextNr = 1;
constexpr std::int32_t kTitel = 2;  // string 40, text-indexed
constexpr std::int32_t kText = 3;   // memo, text-indexed
constexpr std::int32_t kKurz = 4;   // string 20, not text-indexed

// One key of index 31, decoded.
struct TextKey {
    // Together with Word and RecordID this is what the key bytes themselves hold, after a leading
    // flag byte.
    std::uint16_t FieldNo = 0;
    std::string Word;
    std::int32_t RecordID = 0;
    // Taken from the reference stored beside the key in the leaf, not from the key bytes, so a
    // test can compare it with the record number that Add returned.
    std::uint32_t RecordNo = 0;
    bool operator<(const TextKey& o) const {
        return std::tie(FieldNo, RecordID, Word) < std::tie(o.FieldNo, o.RecordID, o.Word);
    }
};

// Fixture with an empty table "Notizen" and an open cursor on it. Its helpers change notes through
// the cursor's normal record calls, read the index back page by page, or damage single keys. A
// field in a record buffer is a flag byte at Offset (0 for no value) followed by PhysicalSize
// value bytes.
class TextIndexTest : public kxtest::CursorFixture {
protected:
    // The base SetUp comes first because the table and the cursor are created on what it prepares,
    // and the definition has to be complete before CreateTable receives it.
    void SetUp() override {
        CursorFixture::SetUp();
        // Titel and Text are named in the last list, which makes them the text-indexed fields.
        // Kurz is left out on purpose, so that tests can show that its words never become keys.
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Titel", kxftString, 40}, {"Text", kxftBLOB}, {"Kurz", kxftString, 20}}, {},
            {"", {kTextNr}}, {kTitel, kText});
        // The locale decides how words are upper-cased before they become keys, for example byte
        // FC to DC, so the expected key words in the tests depend on it.
        def.LocaleID = KXDB_GERMAN_LOCALE;
        def.Fields[kText - 1].SubType = kxstMemo;
        // Small pages: a few dozen keys already make a tree of several levels.
        def.IndexPageSize = 1024;
        CreateTable("Notizen", def);
        c = TKXDBCursor::Create(*db);
        c->SetTableName("Notizen");
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
    }

    // The whole field is cleared before the new text goes in, so no tail of a longer old value
    // survives. An empty text leaves the flag byte 0. Longer text is cut to PhysicalSize - 1
    // bytes, which keeps a zero byte at the end that Str relies on.
    void SetStr(std::uint8_t* r, int f, const std::string& s) {
        const TKXDBFieldDescriptor* d = c->CursorFieldDesc(f);
        std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
        if (s.empty()) return;
        r[d->Offset] = 1;
        std::memcpy(r + d->Offset + 1, s.data(), std::min<std::size_t>(s.size(), d->PhysicalSize - 1));
    }
    // Steps over the flag byte without testing it. The tests use it only for Nr, which Add sets in
    // each note.
    std::int32_t Int(const std::uint8_t* r, int f) { return GetLEInt32(r + c->CursorFieldDesc(f)->Offset + 1); }
    // Reads up to the zero byte behind the text, so it needs the terminator that SetStr leaves
    // room for.
    std::string Str(const std::uint8_t* r, int f) {
        const TKXDBFieldDescriptor* d = c->CursorFieldDesc(f);
        if (r[d->Offset] == 0) return {};
        return std::string(reinterpret_cast<const char*>(r + d->Offset + 1));
    }
    // Truncating to 0 before writing keeps the end of a longer old memo from staying behind a
    // shorter new one. The blob is left open here: Add and Change write the record first and then
    // free all blobs.
    void PutMemo(std::uint8_t* r, const std::string& text) {
        std::uint32_t size = 0;
        c->OpenBlob(kText, r, KXDB_BLOB_OPEN_WRITE, false, false, size);
        c->TruncateBlob(kText, r, 0, false);
        c->PutBlob(kText, r, 0, text.data(), static_cast<std::uint32_t>(text.size()), false);
    }
    // OpenBlob reports the size that the buffer is made for, GetBlob the number of bytes really
    // read, and the result is cut to the latter. The blob is freed before returning, so a read
    // leaves nothing open.
    std::string Memo(std::uint8_t* r) {
        std::uint32_t size = 0;
        c->OpenBlob(kText, r, KXDB_BLOB_OPEN_READ, false, false, size);
        std::string s(size, '\0');
        std::uint32_t got = 0;
        c->GetBlob(kText, r, 0, s.data(), size, got, false);
        c->FreeBlob(kText, r, false);
        s.resize(got);
        return s;
    }

    // Appends a note; an empty memo text leaves the memo alone. Returns the
    // record number.
    std::int32_t Add(std::int32_t nr, const std::string& titel, const std::string& memo = {},
                     const std::string& kurz = {}) {
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        const TKXDBFieldDescriptor* d = c->CursorFieldDesc(kTextNr);
        // The flag byte has to be set along with the number, otherwise the field would count as
        // having no value.
        r[d->Offset] = 1;
        PutLEInt32(r.data() + d->Offset + 1, nr);
        SetStr(r.data(), kTitel, titel);
        SetStr(r.data(), kKurz, kurz);
        // The memo goes in before AppendRecord, so that its words are there when the writer makes
        // the keys of the new record.
        if (!memo.empty()) PutMemo(r.data(), memo);
        c->AppendRecord(r.data(), true, true);
        c->FreeAllBlobs(true);
        // The number is read from the buffer after the append, since the record gets its slot only
        // there.
        return TKXDBCursor::GetRecordNumber(r.data());
    }

    // Moves onto the note with Nr and reads it (an edit begins with lock).
    Buffer Seek(std::int32_t nr, bool lock = false) {
        // Finds the note by reading forward from the start, so it works whatever index is active.
        // The cursor stays on the note found, which Change and Remove need for their next call.
        Buffer r(c->RecordSize());
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK) {
            if (Int(r.data(), kTextNr) == nr) {
                // Reads the row again with the lock, so that the buffer an edit starts from is the
                // locked state and not the one seen during the scan.
                if (lock) c->GetCurRecord(r.data(), true);
                return r;
            }
        }
        // ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with
        // whatever the last read left in the buffer.
        ADD_FAILURE() << "no note " << nr;
        return r;
    }

    // Changes the note's title (and memo, when given) through ModifyRecord.
    void Change(std::int32_t nr, const std::string& titel, const std::string* memo = nullptr) {
        // The title is always replaced, and an empty one clears the field. A null memo pointer
        // keeps the stored memo, whereas a pointer to an empty string would truncate it.
        Buffer r = Seek(nr, true);
        SetStr(r.data(), kTitel, titel);
        if (memo != nullptr) PutMemo(r.data(), *memo);
        c->ModifyRecord(r.data(), true, true);
        c->FreeAllBlobs(true);
    }

    void Remove(std::int32_t nr) {
        Buffer r = Seek(nr);
        c->DeleteRecord(r.data(), true);
    }

    // Every key of the text index in key order.
    std::vector<TextKey> Keys() {
        // Walks the tree itself instead of searching it, so that surplus or stale keys show up as
        // well. The active index is saved and put back, which lets tests call this between two
        // checks of ActiveIndex.
        std::vector<TextKey> keys;
        const std::uint8_t saved = c->ActiveIndex();
        c->Refresh();
        c->SetActiveIndex(kTextIndexSlot);
        // A root page of 0 means that the index has no pages, and the result is then empty.
        std::int32_t n = c->GetIndexRootPage();
        TKXDBPage* page = nullptr;
        if (n != 0) {
            EXPECT_TRUE(c->GetIndexPage(n, page));
            // Goes down through the first child of each level to the leftmost leaf. Keys on a page
            // count from 1, and in a page with children the key's reference is a child page
            // number. It is copied to n before the page is released.
            while (page->HasChildren()) {
                n = static_cast<std::int32_t>(page->GetKeyReference(1));
                c->ReleasePage(page);
                EXPECT_TRUE(c->GetIndexPage(n, page));
            }
            // The leaves are chained in key order, so following the next-page numbers yields the
            // keys sorted by field, then word, then RecordID, without going back up the tree.
            for (;;) {
                for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) {
                    const std::uint8_t* k = page->GetKeyAddress(i);
                    EXPECT_EQ(k[0], 1);
                    TextKey key;
                    // Big-endian, so that comparing bytes also orders the field numbers: bytes 00
                    // 02 give field 2.
                    key.FieldNo = static_cast<std::uint16_t>(k[1] << 8 | k[2]);
                    const char* word = reinterpret_cast<const char*>(k + 3);
                    // The word area is bytes 3 to 63, which is 61 bytes for at most 60 characters
                    // and a zero. strnlen keeps the read inside the area even if the zero were
                    // missing.
                    key.Word = std::string(word, strnlen(word, 61));
                    const std::uint32_t id = (std::uint32_t(k[64]) << 24) | (std::uint32_t(k[65]) << 16) |
                                             (std::uint32_t(k[66]) << 8) | k[67];
                    // The sign bit is stored flipped so that signed numbers sort correctly as
                    // plain bytes. RecordID 1 is stored as 80 00 00 01, and the XOR turns it back
                    // into 1.
                    key.RecordID = static_cast<std::int32_t>(id ^ 0x80000000u);
                    // On a leaf the reference is the record number, unlike in the descent above,
                    // where it named a page.
                    key.RecordNo = page->GetKeyReference(i);
                    keys.push_back(key);
                }
                // Has to be read before ReleasePage, since the page must not be used afterwards. A
                // value of 0 marks the last leaf.
                const std::int32_t next = page->GetNextPage();
                c->ReleasePage(page);
                if (next == 0) break;
                EXPECT_TRUE(c->GetIndexPage(next, page));
            }
        }
        c->SetActiveIndex(saved);
        return keys;
    }

    // "field:WORD" of every key, sorted.
    std::vector<std::string> Words() {
        // The record is left out of the text, so a word held by two records appears twice, as
        // "3:MATHE" does for two memos with that word. Sorting as strings makes the result
        // independent of the order in the tree.
        std::vector<std::string> out;
        for (const TextKey& k : Keys()) out.push_back(std::to_string(k.FieldNo) + ":" + k.Word);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The records found through the index for a search on a field.
    std::set<std::uint32_t> IndexSearch(std::uint16_t field, const std::string& words) {
        // Calls the filter's text search directly, without filter text and without activating
        // anything, so the result is what the index alone delivers.
        TKXDBFilter filter(*c);
        TKXDBSparseBitmap set;
        // Bits stand for record numbers, so the bitmap has to cover all slots of the table,
        // including those of deleted records.
        set.SetSize(c->TableManager()->GetRecordSlotCount());
        filter.TextSearch(set, field, static_cast<std::uint32_t>(words.size()), words.data(),
                          c->CursorFieldDesc(field)->Name);
        std::set<std::uint32_t> out;
        // Record numbers start at 1, so 0 serves as the position before the first; each FindNext
        // moves n on to the next set bit.
        std::uint32_t n = 0;
        while (set.FindNext(n)) out.insert(n);
        return out;
    }

    // The records of a TEXTSEARCH filter, in record-number order.
    std::set<std::uint32_t> FilterSearch(const std::string& filterText) {
        const std::uint32_t handle = c->AddFilter(filterText, nullptr, false, nullptr, {}, false, false, false, false);
        c->ActivateFilter(handle);
        std::set<std::uint32_t> out;
        Buffer r(c->RecordSize());
        // The filter is already active here, so the scan meets only the rows that pass it.
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == KXDB_READ_OK)
            out.insert(static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(r.data())));
        // Without this the filter would stay on the cursor and hide rows from later calls such as
        // Seek.
        c->DropFilter(handle);
        return out;
    }

    // A write bracket for calling the maintenance operations directly: the
    // table's write lock, and the changed pages flushed at its end.
    struct WriteScope {
        explicit WriteScope(TKXDBCursor& cursor) : c(cursor) { c.BeginWrite(); }
        ~WriteScope() {
            // The flush has to come before EndWrite, while the write lock is still held; otherwise
            // other sessions could take the lock and read pages that lack the changes. Tests put
            // the scope in its own block so that it ends before they read the keys again.
            c.FlushBuffers(false, false, false, true, false);
            c.EndWrite();
        }
        TKXDBCursor& c;
    };

    // Deletes one key of the text index (damage).
    void DropKey(std::uint16_t field, const std::string& word, const std::uint8_t* record) {
        // Builds the key by hand in the layout that Keys decodes. The word is copied as it is, so
        // the caller passes the upper-cased form, and the record buffer must carry the RecordID of
        // the stored record.
        WriteScope write(*c);
        const std::uint8_t saved = c->ActiveIndex();
        c->SetActiveIndex(kTextIndexSlot);
        // Starts out all zero because the bytes behind the word are part of the key; anything left
        // there would make it a different key.
        TKXDBKeyBuffer key{};
        key[0] = 1;
        EncodeWordKey(field, key.data() + 1);
        std::memcpy(key.data() + 3, word.data(), word.size());
        EncodeIntegerKey(TKXDBCursor::GetRecordID(record), key.data() + 64);
        // ASSERT_TRUE leaves this helper on failure, so DeleteKey is reached only for a key that
        // exists. A misspelt word thus fails here and does not pass as damage.
        ASSERT_TRUE(c->KeyExists(key.data())) << word;
        c->DeleteKey(key.data());
        c->SetActiveIndex(saved);
    }

    // Characters the title field holds.
    std::size_t TitleCapacity() { return c->CursorFieldDesc(kTitel)->PhysicalSize - 1u; }

    TKXDBCursor* c = nullptr;
};

// Turns the signed numbers that Add returns into the unsigned set that the search helpers return.
// An empty list stands for "finds nothing".
std::set<std::uint32_t> Records(std::initializer_list<std::int32_t> numbers) {
    std::set<std::uint32_t> out;
    for (std::int32_t n : numbers) out.insert(static_cast<std::uint32_t>(n));
    return out;
}

// ---------------------------------------------------------------------------
// Keys written by the record writer
// ---------------------------------------------------------------------------

TEST_F(TextIndexTest, AKeyHoldsFlagFieldNumberUpperCaseWordAndRecordID) {
    // Byte FC is the small u umlaut in the single-byte code page, so the test covers upper-casing
    // beyond ASCII.
    const std::int32_t n = Add(7, "gr\xFCn");  // "grün"
    Buffer r = Seek(7);
    const std::vector<TextKey> keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].FieldNo, kTitel);
    EXPECT_EQ(keys[0].Word, "GR\xDCN");  // upper-cased by the locale: "GRÜN"
    EXPECT_EQ(keys[0].RecordID, TKXDBCursor::GetRecordID(r.data()));
    EXPECT_EQ(keys[0].RecordNo, static_cast<std::uint32_t>(n));
    // Bytes 1-2 are the field number big-endian, bytes 64-67 the RecordID
    // with the sign bit flipped (checked through the decoding above), and the
    // word area is zero behind the word.
    EXPECT_EQ(c->GetIndexDesc(kTextIndexSlot).KeySize, 68);
}

TEST_F(TextIndexTest, AppendKeysTheDistinctNonStopWordsOfEachTextField) {
    struct Case {
        const char* titel;
        const char* memo;
        std::vector<std::string> words;
    };
    const std::string run75(75, 'x');
    // The title field cuts the run of 75 before the word limit can, so the expected key is as long
    // as the field's capacity. The limit of 60 is tested with a memo below.
    const std::string cut(TitleCapacity(), 'X');
    const std::vector<Case> cases = {
        {"Rot und Blau", "", {"2:BLAU", "2:ROT", "2:UND"}},
        {"the and of a", "", {}},  // stop words only: no key
        {"M\xFCller, m\xFCller M\xDCLLER", "", {"2:M\xDCLLER"}},  // one key per word, whatever its case
        {"O'Brien", "", {"2:OBRIEN"}},  // an apostrophe is dropped, the word stays whole
        {"", "Hausaufgabe: Mathe-Heft", {"3:HAUSAUFGABE", "3:HEFT", "3:MATHE"}},
        {"Zeugnis", "zeugnis THE Zeugnis", {"2:ZEUGNIS", "3:ZEUGNIS"}},
        {run75.c_str(), "", {"2:" + cut}},  // as much of the run as the field holds
    };
    const std::uint8_t index = c->ActiveIndex();
    int nr = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.titel) + " / " + tc.memo);
        ++nr;
        // Kurz is filled in each case, yet no expected list has a "4:" entry: a field without text
        // index must add no key.
        const std::int32_t n = Add(nr, tc.titel, tc.memo, "Kurz Wort");
        std::vector<std::string> added;
        for (const TextKey& k : Keys()) {
            // The notes of earlier cases stay in the table, so only the keys that refer to the new
            // record are compared.
            if (k.RecordNo != static_cast<std::uint32_t>(n)) continue;
            added.push_back(std::to_string(k.FieldNo) + ":" + k.Word);
        }
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, tc.words);
    }
    EXPECT_EQ(c->ActiveIndex(), index) << "the writer restores the cursor's index";
}

TEST_F(TextIndexTest, LongMemoWordsAreCutToSixtyCharacters) {
    // A memo has no field size that cuts the run first, so here the word limit takes effect: 75
    // characters become a key word of 60.
    Add(1, "", std::string(75, 'q') + " kurz");
    EXPECT_EQ(Words(), (std::vector<std::string>{"3:KURZ", "3:" + std::string(60, 'Q')}));
}

TEST_F(TextIndexTest, ModifyWithoutTextChangeChangesNoKey) {
    Add(1, "rot blau", "gelb gruen");
    const std::vector<TextKey> before = Keys();
    // r stays as the stored version and changed becomes the new one, since the update compares the
    // words of the two buffers.
    Buffer r = Seek(1, true);
    Buffer changed = r;
    SetStr(changed.data(), kKurz, "anders");
    // Reordered words and a different case are the same words.
    SetStr(changed.data(), kTitel, "BLAU Rot");
    // The new record comes first and the old one second. BLAU and ROT are in both, so there is
    // nothing to insert or delete and the result is false.
    EXPECT_FALSE(c->UpdateTextIndexEntries(changed.data(), r.data()));
    c->ModifyRecord(changed.data(), true, true);
    const std::vector<TextKey> after = Keys();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].Word, before[i].Word);
}

TEST_F(TextIndexTest, ModifyOfAStringFieldDeletesAndInsertsOnlyTheChangedWords) {
    // Both notes hold "rot". After the change to note 1 a single ROT key must remain, and the
    // search below shows that it belongs to note 2.
    Add(1, "rot blau");
    Add(2, "rot");
    Change(1, "blau gr\xFCn");
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU", "2:GR\xDCN", "2:ROT"}));
    EXPECT_EQ(IndexSearch(kTitel, "rot"), Records({2}));
    // Emptying the field removes its words.
    Change(1, "");
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:ROT"}));
}

TEST_F(TextIndexTest, ModifyOfAMemoChangesExactlyTheKeysOfItsChangedWords) {
    Add(1, "", "red blue");
    const std::vector<TextKey> before = Keys();
    ASSERT_EQ(before.size(), 2u);
    const std::string memo = "blue green";
    Change(1, "", &memo);
    const std::vector<TextKey> after = Keys();
    std::vector<std::string> words;
    for (const TextKey& k : after) words.push_back(k.Word);
    // Not sorted by the test: both keys have the same field, so key order is word order and BLUE
    // comes before GREEN.
    EXPECT_EQ(words, (std::vector<std::string>{"BLUE", "GREEN"}));
    // A modify keeps the RecordID, which is part of the key, so the key of the unchanged word BLUE
    // stays valid as it is.
    EXPECT_EQ(after[0].RecordID, before[0].RecordID);
    // The stored memo is what was written, and the index search finds it.
    Buffer r = Seek(1);
    EXPECT_EQ(Memo(r.data()), memo);
    EXPECT_EQ(IndexSearch(kText, "green"), Records({1}));
    EXPECT_TRUE(IndexSearch(kText, "red").empty());
}

TEST_F(TextIndexTest, UpdateReportsWhetherAKeyChanged) {
    Add(1, "rot blau");
    Buffer r = Seek(1);
    struct Case {
        const char* titel;
        bool changed;
    };
    // Order, case, punctuation and an added stop word leave the set of key words {BLAU, ROT} as it
    // was. Leaving out "blau" deletes a key, and adding "gelb" inserts one.
    for (const Case& tc : {Case{"blau rot", false}, Case{"ROT, Blau.", false}, Case{"rot blau the", false},
                           Case{"rot", true}, Case{"rot blau gelb", true}}) {
        SCOPED_TRACE(tc.titel);
        Buffer changed = r;
        SetStr(changed.data(), kTitel, tc.titel);
        // Set to another index first, so that the check of ActiveIndex below can tell that the
        // maintenance call itself switched to the text index.
        c->SetActiveIndex(0);
        const std::vector<std::string> before = Words();
        {
            // UpdateTextIndexEntries is called without ModifyRecord around it, so the test has to
            // provide the write lock and the flush itself.
            WriteScope write(*c);
            EXPECT_EQ(c->UpdateTextIndexEntries(changed.data(), r.data()), tc.changed);
            EXPECT_EQ(c->ActiveIndex(), kTextIndexSlot) << "the maintenance leaves the text index active";
            // Back to the stored words.
            EXPECT_EQ(c->UpdateTextIndexEntries(r.data(), changed.data()), tc.changed);
        }
        EXPECT_EQ(Words(), before);
    }
}

TEST_F(TextIndexTest, DeleteRemovesTheWordsOfTheStringsAndOfTheTruncatedMemo) {
    Add(1, "rot", "Hausaufgabe Mathe");
    Add(2, "blau", "Mathe Deutsch");
    const std::uint8_t index = c->ActiveIndex();
    Remove(1);
    // Both memos held "Mathe". The one MATHE key left must be that of note 2, which the loop over
    // the record numbers confirms.
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU", "3:DEUTSCH", "3:MATHE"}));
    for (const TextKey& k : Keys()) EXPECT_EQ(k.RecordNo, 2u);
    EXPECT_EQ(c->ActiveIndex(), index);
    // The slot is reused by a new record without stale words.
    const std::int32_t n = Add(3, "gelb");
    // If a ROT key had been left for the old slot, this search would now return the new record,
    // which does not hold the word.
    EXPECT_EQ(IndexSearch(kTitel, "rot"), Records({}));
    EXPECT_EQ(IndexSearch(kTitel, "gelb"), Records({n}));
}

TEST_F(TextIndexTest, PurgeRemovesTheWordsAndKeepsTheActiveIndex) {
    Add(1, "rot", "Mathe");
    Add(2, "blau");
    Buffer r = Seek(1);
    // Purging has to work on the text index to remove its keys, so a different index is made
    // active first to show that it is put back.
    c->SetActiveIndex(0);
    c->PurgeRecord(r.data(), 1);
    EXPECT_EQ(c->ActiveIndex(), 0);
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU"}));
}

TEST_F(TextIndexTest, AMissingKeyFailsAnUpdateButNotADelete) {
    Add(1, "rot blau");
    Buffer r = Seek(1);
    // ROT is removed behind the writer's back, while the stored title still says "rot blau".
    DropKey(kTitel, "ROT", r.data());

    // Changing the title to "blau" means deleting the key ROT. It is not there, so the index
    // disagrees with the stored record and the modify is refused.
    EXPECT_EQ(ErrorCodeOf([&] { Change(1, "blau"); }), KXDB_INDEXCORRUPT);
    // Change took the record lock and failed before it could finish the edit, so the edit has to
    // be given up before the note is read again.
    c->CancelRecord();
    // Nothing was written.
    EXPECT_EQ(Str(Seek(1).data(), kTitel), "rot blau");
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU"}));
    // A delete wants the keys gone anyway, so a missing one is no reason to fail, and the
    // remaining BLAU is still removed.
    EXPECT_NO_THROW(Remove(1));
    EXPECT_TRUE(Keys().empty());
}

// ---------------------------------------------------------------------------
// Repair: stored records
// ---------------------------------------------------------------------------

TEST_F(TextIndexTest, CheckFindsAMissingKeyAndAddRestoresTheStoredRecordsKeys) {
    Add(1, "rot", "Mathe Deutsch");
    Add(2, "blau", "Mathe");
    c->Refresh();
    Buffer one(c->RecordSize());
    // The table is new, so the first note is in slot 1. The copy keeps the stored record's
    // RecordID, which DropKey needs to build the right keys.
    ASSERT_TRUE(c->ReadRecordCopy(1, rdNone, true, one.data()));
    EXPECT_TRUE(c->CheckTextIndexEntries(one.data()));

    // Every key of record 1 goes missing; the check notices the first one
    // (string field and memo alike).
    DropKey(kText, "DEUTSCH", one.data());
    EXPECT_FALSE(c->CheckTextIndexEntries(one.data()));
    DropKey(kTitel, "ROT", one.data());
    DropKey(kText, "MATHE", one.data());
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU", "3:MATHE"}));
    EXPECT_FALSE(c->CheckTextIndexEntries(one.data()));

    // Rebuilt from the stored record, the memo read from the table.
    {
        WriteScope write(*c);
        // All three keys of record 1 were dropped before, so the call has to bring back the string
        // word as well as both memo words.
        c->AddTextIndexEntries(one.data());
    }
    EXPECT_TRUE(c->CheckTextIndexEntries(one.data()));
    // MATHE is listed twice because each of the two records has its own key for it. The loop below
    // therefore skips that word and checks only the two that belong to record 1 alone.
    EXPECT_EQ(Words(), (std::vector<std::string>{"2:BLAU", "2:ROT", "3:DEUTSCH", "3:MATHE", "3:MATHE"}));
    for (const TextKey& k : Keys()) {
        if (k.Word == "ROT" || k.Word == "DEUTSCH") {
            EXPECT_EQ(k.RecordNo, 1u) << k.Word;
        }
    }
}

TEST_F(TextIndexTest, IsTextIndexFieldNamesTheIndexedFields) {
    EXPECT_FALSE(c->IsTextIndexField(kTextNr));
    EXPECT_TRUE(c->IsTextIndexField(kTitel));
    EXPECT_TRUE(c->IsTextIndexField(kText));
    EXPECT_FALSE(c->IsTextIndexField(kKurz));
    EXPECT_TRUE(c->HasTextIndex());
}

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

class TextSearchTest : public TextIndexTest {
protected:
    // Adds four notes whose words overlap between the fields, so that a search on the wrong field
    // or by the wrong prefix finds too much. Their Nr values are 1 to 4, which the per-record
    // loops rely on.
    void SetUp() override {
        TextIndexTest::SetUp();
        n1 = Add(1, "Hausaufgabe Mathe", "Die Aufgabe ist schwer");
        n2 = Add(2, "Mathe-Test", "the test of M\xFCller");
        n3 = Add(3, "Deutsch Aufsatz", "Aufgaben zum Haus");
        n4 = Add(4, "", "", "Mathe");  // words only in the field without text index
    }
    std::int32_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
};

TEST_F(TextSearchTest, IndexSearchFindsTheRecordsHoldingEverySearchWord) {
    struct Case {
        int field;
        const char* search;
        std::set<std::uint32_t> expected;
    };
    // Each case is run twice: through the index, and as a direct test of the stored text of each
    // of the four notes.
    const std::vector<Case> cases = {
        {kTitel, "mathe", Records({n1, n2})},
        {kTitel, "MATHE test", Records({n2})},          // every word must be there
        {kTitel, "mathe deutsch", Records({})},
        {kTitel, "Au*", Records({n3})},                // a prefix starts a word: Aufsatz
        {kText, "aufgabe*", Records({n1, n3})},        // Aufgabe, Aufgaben
        {kText, "aufgabe", Records({n1})},
        {kText, "MULLER", Records({n2})},              // diacritics count as their base letter
        {kText, "the", Records({})},                   // a stop word alone finds nothing
        {kText, "the test", Records({n2})},            // stop words are left out
        {kText, "th*", Records({})},                   // nor does a prefix find a stop word
        {kText, "", Records({})},
        {kText, "mathe", Records({})},                 // words of other fields are not found
        {kText, "*", Records({n1, n2, n3})},           // any word
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(c->CursorFieldDesc(tc.field)->Name) + ": " + tc.search);
        const std::set<std::uint32_t>& expected = tc.expected;
        EXPECT_EQ(IndexSearch(static_cast<std::uint16_t>(tc.field), tc.search), expected);
        // The per-record search agrees for every record.
        for (std::int32_t nr = 1; nr <= 4; ++nr) {
            Buffer r = Seek(nr);
            // The per-record search gets the text from its caller, so it is read here from the
            // field the case is about.
            const std::string text = tc.field == kTitel ? Str(r.data(), kTitel) : Memo(r.data());
            const std::string name = c->CursorFieldDesc(tc.field)->Name;
            // A record has to match exactly when its number is in the expected set, so the misses
            // are checked as strictly as the hits.
            EXPECT_EQ(c->TextSearchRecord(name, static_cast<std::uint32_t>(text.size()), text.data(),
                                          static_cast<std::uint32_t>(std::strlen(tc.search)), tc.search),
                      expected.count(static_cast<std::uint32_t>(TKXDBCursor::GetRecordNumber(r.data()))) == 1)
                << "record " << nr;
        }
    }
}

TEST_F(TextSearchTest, ATextSearchFilterShowsTheFoundRecords) {
    const std::uint8_t index = c->ActiveIndex();
    EXPECT_EQ(FilterSearch("TEXTSEARCH('mathe' IN Titel)"), Records({n1, n2}));
    EXPECT_EQ(FilterSearch("TEXTSEARCH('AUFGABE*' IN Text)"), Records({n1, n3}));
    EXPECT_EQ(FilterSearch("TEXTSEARCH('the' IN Text)"), Records({}));
    // A form the index cannot answer is evaluated per record through the
    // cursor's expression access.
    EXPECT_EQ(FilterSearch("TEXTOCCURS('mathe' IN Titel) > 0"), Records({n1, n2}));
    EXPECT_EQ(c->ActiveIndex(), index);
}

TEST_F(TextSearchTest, TextOccursCountsTheMatchingWords) {
    const std::string text = "Rot rot ROT, blau; rote Rosen the the";
    struct Case {
        const char* search;
        std::int32_t count;
    };
    // Counts occurrences, not distinct words, and adds up the search words. The text has ROT three
    // times and BLAU, ROTE and ROSEN once: "ro*" gives 3 + 1 + 1 = 5, "rot blau" 3 + 1 = 4, and
    // "ROSEN rot*" 1 + 4 = 5. Stop words and an empty search count nothing.
    for (const Case& tc : {Case{"rot", 3}, Case{"ro*", 5}, Case{"rot blau", 4}, Case{"gelb", 0},
                           Case{"the", 0}, Case{"", 0}, Case{"ROSEN rot*", 5}}) {
        SCOPED_TRACE(tc.search);
        EXPECT_EQ(c->TextOccurs("Text", static_cast<std::uint32_t>(text.size()), text.data(),
                                static_cast<std::uint32_t>(std::strlen(tc.search)), tc.search),
                  tc.count);
    }
}

TEST_F(TextSearchTest, TheExpressionAccessReadsTheColumnValueAndTheTablesAutoIncValue) {
    TKXDBExprTableAccess& access = c->ExprTableAccess();
    // The cursor hands out the same access object each time, so a reference to it may be kept.
    EXPECT_EQ(&access, &c->ExprTableAccess());
    TKXDBExprToken column;
    column.Kind = KXDB_EXPR_COLUMN;
    column.ColumnName = "Titel";
    column.DataType = exprtype::String;
    const std::string value = "Mathe-Test";
    column.AllocData(64);
    std::memcpy(column.Data.get(), value.c_str(), value.size() + 1);
    // The data size includes the zero terminator, so "Mathe-Test" with its 10 characters is set as
    // 11.
    column.SetDataSize(static_cast<std::int32_t>(value.size() + 1));
    EXPECT_TRUE(access.TextSearchValue(column, "test"));
    EXPECT_FALSE(access.TextSearchValue(column, "deutsch"));
    // The hyphen separates two words, MATHE and TEST, and each is matched once.
    EXPECT_EQ(access.TextOccursValue(column, "mathe test"), 2);
    // The text is still in the buffer, so this shows that the null flag decides and not the data.
    column.IsNull = true;
    EXPECT_FALSE(access.TextSearchValue(column, "test"));

    TKXDBExprToken function;
    TKXDBExprToken name;
    function.Kind = KXDB_EXPR_FUNCTION;
    function.Code = exprcode::LastAutoInc;
    function.SetArg(0, &name);
    const auto setName = [&](const std::string& text) {
        name.DataType = exprtype::String;
        name.AllocData(64);
        std::memcpy(name.Data.get(), text.c_str(), text.size() + 1);
        name.SetDataSize(static_cast<std::int32_t>(text.size() + 1));
    };
    c->TableManager()->SetLastAutoInc(41);
    setName("notizen");
    // The table is named "Notizen", so the name is compared without regard to case.
    EXPECT_EQ(access.LastAutoInc(function), 41);
    setName("Schueler");
    EXPECT_EQ(access.LastAutoInc(function), 0) << "another table's value is not this one's";
    // name is declared after function and so destroyed first. Clearing the argument keeps function
    // from holding a pointer to a token that is gone.
    function.SetArg(0, nullptr);
}

TEST_F(TextSearchTest, TheTextFilterHookShapesIndexAndPerRecordSearchAlike) {
    // Set before Add, so that the keys of the new note are made from the changed text. The leading
    // space makes "Geheim" a word of its own instead of an ending of the last one.
    engine.OnTextIndexFilter = [](const std::string&, const std::string& field, std::string& text) {
        if (field == "Titel") text += " Geheim";
    };
    const std::int32_t n5 = Add(5, "Physik");
    // The notes from SetUp were written before the hook was set and have no such key, so only the
    // new one is found.
    EXPECT_EQ(IndexSearch(kTitel, "geheim"), Records({n5}));
    const std::string titel = "Physik";
    // The text passed in is just "Physik", so a match is possible only if the per-record search
    // runs the hook too. The next line passes the same text as field "Text", which the hook leaves
    // alone.
    EXPECT_TRUE(c->TextSearchRecord("Titel", static_cast<std::uint32_t>(titel.size()), titel.data(), 6, "geheim"));
    EXPECT_FALSE(c->TextSearchRecord("Text", static_cast<std::uint32_t>(titel.size()), titel.data(), 6, "geheim"));
    // The delete removes the words the hook produced.
    Remove(5);
    EXPECT_TRUE(IndexSearch(kTitel, "physik").empty());
    EXPECT_TRUE(IndexSearch(kTitel, "geheim").empty());
    engine.OnTextIndexFilter = nullptr;
}

// ---------------------------------------------------------------------------
// Index search and per-record search agree
// ---------------------------------------------------------------------------

// Words with umlauts and sharp s, in mixed case, and stop words.
const std::vector<std::string> kVocabulary = {
    "M\xFCller", "MULLER",  "muller",   "Stra\xDF" "e", "STRASSE", "\xC4pfel", "apfel",   "\xDC" "bung",
    "ubung",     "\xF6l",   "OL",       "Haus",         "haus",    "H\xE4user", "Hausaufgabe", "Zeugnis",
    "zeugnisse", "the",     "AND",      "of",           "a",       "Mathe",    "mathematik",  "Ma",
};
// Single and double characters, so that runs of separators between words are covered as well.
const std::vector<std::string> kSeparators = {" ", ", ", "-", ". ", "  ", "/"};

std::string RandomText(std::mt19937& rng, int maxWords) {
    // The count may be 0, so some notes get an empty title or memo.
    std::uniform_int_distribution<int> count(0, maxWords);
    std::uniform_int_distribution<std::size_t> word(0, kVocabulary.size() - 1);
    std::uniform_int_distribution<std::size_t> sep(0, kSeparators.size() - 1);
    std::string text;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        if (i > 0) text += kSeparators[sep(rng)];
        text += kVocabulary[word(rng)];
    }
    return text;
}

std::string RandomSearch(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 3);
    std::uniform_int_distribution<std::size_t> word(0, kVocabulary.size() - 1);
    // Drawn twice per word: a 0 on the first draw makes it a prefix, a 1 on the second makes it
    // upper case, each about one time in three. A word can become both.
    std::uniform_int_distribution<int> coin(0, 2);
    std::string search;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        std::string w = kVocabulary[word(rng)];
        if (coin(rng) == 0) {
            // A prefix of 0 to 4 characters.
            std::uniform_int_distribution<std::size_t> length(0, std::min<std::size_t>(4, w.size()));
            // A length of 0 leaves only "*", the search for any word.
            w = w.substr(0, length(rng)) + "*";
        }
        if (coin(rng) == 1) UpperCaseLocale(KXDB_GERMAN_LOCALE, w);
        if (i > 0) search += " ";
        search += w;
    }
    return search;
}

TEST_F(TextIndexTest, IndexSearchAndPerRecordSearchFindTheSameRecords) {
    // The seed is fixed, so a failing run can be repeated with the same library.
    std::mt19937 rng(20261213);
    std::map<std::int32_t, std::pair<std::string, std::string>> notes;  // nr -> (titel, memo)
    // Titles are cut to what the field holds.
    const std::size_t capacity = TitleCapacity();
    // Makes the same cut as SetStr. Otherwise the notes map would hold words that never reached
    // the table, and the key count further down would not match.
    const auto titleOf = [&](const std::string& t) { return t.substr(0, capacity); };
    for (std::int32_t nr = 1; nr <= 40; ++nr) {
        const std::string titel = titleOf(RandomText(rng, 4));
        const std::string memo = RandomText(rng, 12);
        Add(nr, titel, memo);
        notes[nr] = {titel, memo};
    }
    // Changes and deletes on the way.
    std::uniform_int_distribution<std::int32_t> pick(1, 40);
    for (int i = 0; i < 15; ++i) {
        const std::int32_t nr = pick(rng);
        // The note was deleted in an earlier round, so there is nothing left to change.
        if (notes.count(nr) == 0) continue;
        // True for i = 4, 9 and 14, so at most three of the 40 notes are deleted and at least 37
        // are left to search.
        if (i % 5 == 4) {
            Remove(nr);
            notes.erase(nr);
            continue;
        }
        const std::string titel = titleOf(RandomText(rng, 4));
        const std::string memo = RandomText(rng, 12);
        // For an empty random memo a null pointer is passed, which keeps the stored memo; the
        // notes map below keeps its old text in the same case.
        Change(nr, titel, memo.empty() ? nullptr : &memo);
        notes[nr].first = titel;
        if (!memo.empty()) notes[nr].second = memo;
    }

    // Every live record's words are in the index, and no other key is.
    std::size_t expectedKeys = 0;
    std::map<std::uint32_t, std::int32_t> numberOf;  // record number -> Nr
    c->Refresh();
    for (std::uint32_t n = 1; n <= c->TableManager()->GetRecordSlotCount(); ++n) {
        Buffer r(c->RecordSize());
        ASSERT_TRUE(c->ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, r.data()));
        // Deleted records still occupy slots and are counted by GetRecordSlotCount, so they have
        // to be passed over here.
        if (TKXDBCursor::GetRecordStatus(r.data()) != KXDB_RECORD_LIVE) continue;
        numberOf[n] = Int(r.data(), kTextNr);
        EXPECT_TRUE(c->CheckTextIndexEntries(r.data())) << "record " << n;
        for (int field : {kTitel, kText}) {
            const auto& note = notes[Int(r.data(), kTextNr)];
            const std::string& text = field == kTitel ? note.first : note.second;
            // The expected count comes from splitting the text in the notes map into words, not
            // from the stored record, so a wrong stored text would also show up.
            TKXDBCursor::WordList words(KXDB_GERMAN_LOCALE);
            c->ExtractWords("Notizen", "x", false, false, words, static_cast<std::uint32_t>(text.size()), text.data());
            for (std::size_t i = 0; i < words.Count(); ++i)
                if (c->GetStopWords().IndexOf(words.Word(i)) < 0) ++expectedKeys;
        }
    }
    c->SetActiveIndex(0);
    const std::vector<TextKey> keys = Keys();
    // The check of each live record shows that no key is missing. An equal total then shows that
    // there is no surplus key either, such as one left by a change or a delete.
    EXPECT_EQ(keys.size(), expectedKeys);
    for (const TextKey& k : keys) EXPECT_EQ(numberOf.count(k.RecordNo), 1u) << k.Word;

    int nonEmpty = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string search = RandomSearch(rng);
        for (int field : {kTitel, kText}) {
            SCOPED_TRACE(std::to_string(field) + ": " + search);
            const std::set<std::uint32_t> byIndex = IndexSearch(static_cast<std::uint16_t>(field), search);
            std::set<std::uint32_t> byRecord;
            // Searches the text remembered in the notes map for each live record, so this side of
            // the comparison does not use the index.
            for (const auto& [n, nr] : numberOf) {
                const std::string& text = field == kTitel ? notes[nr].first : notes[nr].second;
                if (c->TextSearchRecord(c->CursorFieldDesc(field)->Name, static_cast<std::uint32_t>(text.size()),
                                        text.data(), static_cast<std::uint32_t>(search.size()), search.data()))
                    byRecord.insert(n);
            }
            EXPECT_EQ(byIndex, byRecord);
            if (!byIndex.empty()) ++nonEmpty;
        }
    }
    // Two empty sets are equal too, so a search that never found anything would pass the
    // comparison. More than 20 of the 120 comparisons must have a result.
    EXPECT_GT(nonEmpty, 20) << "the searches must find something to compare";

    // The same through TEXTSEARCH filters.
    for (int i = 0; i < 10; ++i) {
        const std::string search = RandomSearch(rng);
        SCOPED_TRACE(search);
        // No word of the vocabulary contains an apostrophe, so the search can be placed between
        // the quotes of the filter text as it is.
        EXPECT_EQ(FilterSearch("TEXTSEARCH('" + search + "' IN Text)"), IndexSearch(kText, search));
    }
}

}  // namespace cursor_text_index_test
}  // namespace
