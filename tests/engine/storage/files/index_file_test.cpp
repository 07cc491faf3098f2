// Index files: header and descriptors at their places in the file, the
// checks made when a file is opened, the descriptor operations and their
// errors, pages through the cache, truncation, change detection between two
// handles, encryption, and the header's verification and repair.
#include "engine/storage/files/index_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "index_test_support.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace index_file_test {

// What an engine error carried, copied out of the exception so that it can be compared after the
// handler has ended. A code of 0 means that nothing was raised.
struct Failure {
    std::uint16_t code = 0;
    std::string table, index, field;
};

// Runs the action and turns an engine error into a value. Exceptions of other types are not caught
// here and make the test fail.
Failure FailureOf(const std::function<void()>& action) {
    Failure f;
    try {
        action();
    } catch (const EKXDBEngineError& e) {
        f.code = e.ErrorCode();
        f.table = e.ErrorTableName();
        f.index = e.ErrorIndexName();
        f.field = e.ErrorFieldName();
    }
    return f;
}

// Reads four bytes, lowest first. Each goes through an unsigned type, because a plain char may be
// negative and would spread its sign over the higher bits. The top byte is widened before the
// shift by 24, which could overflow an int.
std::uint32_t LE32At(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
           (static_cast<std::uint8_t>(b[at + 2]) << 16) | (std::uint32_t(static_cast<std::uint8_t>(b[at + 3])) << 24);
}
// The same for two bytes. Negative field numbers appear as unsigned values: -1 reads as 0xFFFF, -2
// as 0xFFFE.
std::uint16_t LE16At(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// Builds a descriptor from the given values without checking them, so tests can make bad ones too.
// The count is taken from the whole list while at most 128 fields are copied: a list of 129 gives
// a count of 129, which the limit test needs.
TKXDBIndexDescriptor Desc(const std::string& name, std::vector<std::int16_t> fields, std::uint16_t keySize,
                          bool unique = true, TKXDBIndexCompression compression = icNone) {
    TKXDBIndexDescriptor d;
    d.Name = name;
    d.KeySize = keySize;
    d.Unique = unique;
    d.Compression = compression;
    d.KeyFieldCount = static_cast<std::uint8_t>(fields.size());
    for (std::size_t i = 0; i < fields.size() && i < 128; ++i) d.KeyFields[i] = fields[i];
    return d;
}

// A text index has a fixed name and key size, is not unique, is fully compressed and keeps no key
// statistics. VerifyHeader refuses slot 31 when, for example, the name or the statistics flag
// differs.
TKXDBIndexDescriptor TextDesc(std::vector<std::int16_t> fields) {
    TKXDBIndexDescriptor d = Desc(kTextIndexName, fields, kTextIndexKeySize, false, icFull);
    d.NoKeyStatistics = true;
    return d;
}

class IndexFileTest : public ::testing::Test {
protected:
    // The owner is built from the manager, which therefore has to be declared first below. The
    // engine is started before any test body runs.
    IndexFileTest() : owner(manager) {
        SetPendingOSErrorCode(0);
        manager.Startup("kxdb.lck");
    }

    // Returns an object that has its name and open mode but is not open yet; the caller follows
    // with CreateNew or Open. Each call makes a new object for the same path, so a file can be
    // written by one and read back by another.
    std::unique_ptr<TKXDBIndexFile> NewFile(bool exclusive = true) {
        auto f = std::make_unique<TKXDBIndexFile>(&owner, table, manager);
        f->SetFileName(path);
        f->SetExclusive(exclusive);
        return f;
    }

    // A new file with a primary index on Name, the secondary index "Ort"
    // (non-unique, Ort then RecordID) and a text index on Notiz, written.
    std::unique_ptr<TKXDBIndexFile> CreateStandard(bool exclusive = true) {
        auto f = NewFile(exclusive);
        f->CreateNew();
        f->SetPrimaryIndexDesc(Desc("", {1}, 22));
        f->AddSecondaryIndexDesc(Desc("Ort", {7, -1}, 41, false, icFull));
        f->SetIndexDesc(kTextIndexSlot, TextDesc({3}));
        // Both writes are forced, so the file on disk is complete and the changed flags are clear
        // when a test begins.
        f->WriteHeader(true);
        f->WriteIndexDescs(true);
        // The cache is reset only after the descriptors are in place; the page tests take their
        // buffers after this point.
        f->ResetCache();
        return f;
    }

    TKXDBEngineManager manager;
    kxtest::FakeIndexOwner owner;
    kxtest::FakeIndexTable table;
    kxtest::TempDir dir;
    // Initialized from dir, which must stay declared above it.
    std::string path = dir.file("klassen.idx");
};

// ---- File layout ---------------------------------------------------------------------

TEST_F(IndexFileTest, HeaderAndDescriptorsLieAtTheirOffsets) {
    {
        auto f = NewFile();
        f->CreateNew();
        // The values here differ from each other and from the defaults where possible, so that a
        // field stored at the wrong offset shows up in the byte checks below.
        TKXDBIndexDescriptor primary = Desc("", {1, 2}, 26, true, icFull);
        primary.FieldDescending[1] = 1;
        primary.Rebuild = true;  // in memory only
        f->SetPrimaryIndexDesc(primary);
        TKXDBIndexDescriptor ort = Desc("Ort", {7, -1}, 41, false, icDuplicateByte);
        ort.Descending = true;
        ort.CaseInsensitive = true;
        f->AddSecondaryIndexDesc(ort);
        f->SetIndexDesc(kTextIndexSlot, TextDesc({3, -2}));
        // A descriptor in a slot behind the count never reaches the file.
        f->GetIndexDesc(5) = Desc("Geist", {6}, 5);
        f->SetIndexRootPage(1, 5);
        // The file has no pages yet, but Open accepts these page numbers all the same. Checking
        // them against the file's length is left to VerifyHeader.
        f->SetIndexParamPage(kTextIndexSlot, 6);
        f->SetNextFreePage(4);
        // The result tells whether anything was written. An unforced write does nothing once the
        // changes are on disk, and so does not raise the change counter a second time.
        EXPECT_TRUE(f->WriteHeader(false));
        EXPECT_FALSE(f->WriteHeader(false));  // nothing changed since
        EXPECT_TRUE(f->WriteIndexDescs(false));
        EXPECT_FALSE(f->WriteIndexDescs(false));
        f->Close();
    }
    const std::string b = kxtest::ReadFileBytes(path);
    // 512 bytes of header and 32 descriptors of 768 bytes each: 512 + 24576 = 25088. Pages begin
    // behind that.
    ASSERT_EQ(b.size(), 25088u);

    EXPECT_EQ(LE32At(b, 0), 1u);  // change counter: one header write
    // Byte 8 holds the format version. The open test below changes it to 5 and 9 to get the errors
    // for older and newer files.
    EXPECT_EQ(b[8], 6);
    // The digest takes bytes 9 to 24, which is why the next number starts at 25, an odd place.
    EXPECT_EQ(0, std::memcmp(&b[9], manager.SignatureDigest().data(), 16));
    EXPECT_EQ(LE32At(b, 25), 4u);  // free chain head
    EXPECT_EQ(LE32At(b, 29), 1u);  // next page: no pages yet
    EXPECT_EQ(b[33], 1);           // secondary indexes
    // Two tables of 32 numbers of four bytes: the root pages from 34, and from 34 + 128 = 162 the
    // parameter pages. The second one ends at 290, where the flag follows.
    for (int slot = 0; slot < 32; ++slot) {
        EXPECT_EQ(LE32At(b, 34 + 4 * slot), slot == 1 ? 5u : 0u) << slot;
        EXPECT_EQ(LE32At(b, 162 + 4 * slot), slot == 31 ? 6u : 0u) << slot;
    }
    EXPECT_EQ(b[290], 1);  // the changed flag as it was when written
    EXPECT_EQ(std::string(512 - 291, '\0'), b.substr(291, 512 - 291));

    // Cuts out the descriptor of one slot. Slot 1 starts at 512 + 768 = 1280, and slot 31 ends
    // exactly where the descriptor area does.
    const auto slot = [&](int s) { return b.substr(512 + 768 * static_cast<std::size_t>(s), 768); };
    const std::string p = slot(0);
    // The name starts with its length in one byte, so an empty name is a 0 there.
    EXPECT_EQ(p[0], 0);  // no name
    EXPECT_EQ(LE16At(p, 61), 26);
    EXPECT_EQ(p[128], 1);
    EXPECT_EQ(p[129], 3);
    // Two key fields. From 131 follows one descending byte for each of 128 possible fields, and
    // from 131 + 128 = 259 the field numbers with two bytes each.
    EXPECT_EQ(p[130], 2);
    EXPECT_EQ(p[131], 0);
    EXPECT_EQ(p[132], 1);
    EXPECT_EQ(LE16At(p, 259), 1);
    EXPECT_EQ(LE16At(p, 261), 2);
    // Stays 0 although Rebuild was set on this descriptor before the write.
    EXPECT_EQ(p[516], 0);

    const std::string o = slot(1);
    // The length byte 3 and then the letters. The size is passed along so that exactly these four
    // bytes are compared.
    EXPECT_EQ(o.substr(0, 4), std::string("\x03Ort", 4));
    EXPECT_EQ(LE16At(o, 61), 41);
    EXPECT_EQ(o[126], 1);
    EXPECT_EQ(o[127], 1);
    EXPECT_EQ(o[128], 0);
    // The compression is stored as its number: 1 for icDuplicateByte here, 3 for icFull in slots 0
    // and 31.
    EXPECT_EQ(o[129], 1);
    EXPECT_EQ(LE16At(o, 259), 7);
    EXPECT_EQ(LE16At(o, 261), 0xFFFF);  // RecordID
    EXPECT_EQ(o[515], 0);

    const std::string t = slot(31);
    EXPECT_EQ(t.substr(0, 9), std::string("\x08Sys Text", 9));
    EXPECT_EQ(LE16At(t, 61), 68);
    EXPECT_EQ(t[129], 3);
    EXPECT_EQ(t[130], 2);
    EXPECT_EQ(LE16At(t, 261), 0xFFFE);  // RecordHash
    // The statistics flag lies right behind the field numbers, at 259 + 2 x 128 = 515.
    EXPECT_EQ(t[515], 1);
    // This includes slot 5: the descriptor placed there in memory lies behind the count of one
    // secondary index and is written as zeros.
    for (int s = 2; s < 31; ++s) EXPECT_EQ(slot(s), std::string(768, '\0')) << s;

    // Read back as written.
    auto f = NewFile();
    f->Open();
    EXPECT_EQ(f->GetSecondaryIndexCount(), 1);
    // The byte on disk is 1, but a file just read in has no changes of its own, so the flag starts
    // clear.
    EXPECT_FALSE(f->IsHeaderChangedFlagSet());
    EXPECT_EQ(f->GetIndexRootPage(1), 5);
    EXPECT_EQ(f->GetIndexParamPage(31), 6);
    EXPECT_EQ(f->GetNextFreePage(), 4);
    EXPECT_EQ(f->GetIndexDesc(0).FieldDescending[1], 1);
    EXPECT_FALSE(f->GetIndexDesc(0).Rebuild);
    const TKXDBIndexDescriptor& back = f->GetIndexDesc(1);
    EXPECT_EQ(back.Name, "Ort");
    EXPECT_TRUE(back.Descending && back.CaseInsensitive && !back.Unique);
    EXPECT_EQ(back.Compression, icDuplicateByte);
    EXPECT_EQ(back.KeyFields[1], -1);
    EXPECT_EQ(f->GetIndexDesc(5).Name, "");
    EXPECT_EQ(f->GetIndexDesc(31).KeyFields[1], -2);
    EXPECT_TRUE(f->GetIndexDesc(31).NoKeyStatistics);
}

TEST_F(IndexFileTest, OpenRejectsForeignAndDamagedHeaders) {
    CreateStandard()->Close();
    // Every case damages a fresh copy of these bytes, so no case sees the damage of another.
    const std::string good = kxtest::ReadFileBytes(path);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::uint16_t code;
    };
    // The offsets are those of the layout test: 8 is the version, 12 lies within the digest, 33 is
    // the number of secondary indexes, of which 30 are allowed. A cut to 20000 bytes leaves the
    // header whole but ends within the descriptors, so it shows as a read error.
    const Case cases[] = {
        {"older format version 5", [](std::string& b) { b[8] = 5; }, KXDB_OLDVERSION},
        {"oldest format version 0", [](std::string& b) { b[8] = 0; }, KXDB_OLDVERSION},
        {"newer format version 9", [](std::string& b) { b[8] = 9; }, KXDB_BADSIGNATURE},
        {"foreign signature", [](std::string& b) { b[12] ^= 0x55; }, KXDB_BADSIGNATURE},
        {"31 secondary indexes", [](std::string& b) { b[33] = 31; }, KXDB_HEADERCORRUPT},
        {"short descriptor area", [](std::string& b) { b.resize(20000); }, KXDB_READERR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        kxtest::WriteFileBytes(path, bytes);
        // Made anew in each round and gone at its end, before the next round writes the file
        // again.
        auto f = NewFile();
        const Failure failure = FailureOf([&] { f->Open(); });
        EXPECT_EQ(failure.code, c.code);
        // The error names the table the file belongs to, not the file.
        EXPECT_EQ(failure.table, "Klassen");
    }
}

TEST_F(IndexFileTest, FilesOfTheDefaultSignatureOpenUnderAnyEngineSignature) {
    CreateStandard()->Close();
    manager.SetEngineSignature("Kladdix Schulbuero");
    // The object lives only for this statement; its exclusive open has to be over before the file
    // is created again.
    NewFile()->Open();  // written with the default signature

    CreateStandard()->Close();  // now written with the changed one
    manager.SetEngineSignature("Etwas anderes");
    // Only the default signature is accepted besides the engine's own. A file written under
    // another one is refused.
    EXPECT_EQ(FailureOf([&] { NewFile()->Open(); }).code, KXDB_BADSIGNATURE);
}

// ---- Descriptor operations -----------------------------------------------------------

TEST_F(IndexFileTest, DescriptorOperationsRejectBadDefinitionsAndChangeNothing) {
    auto f = NewFile();
    f->CreateNew();
    f->SetPrimaryIndexDesc(Desc("", {1}, 21));
    f->AddSecondaryIndexDesc(Desc("Ort", {7}, 32));
    // One more than the 128 fields a descriptor can hold.
    std::vector<std::int16_t> tooMany(129, 6);

    struct Case {
        const char* what;
        std::function<void()> action;
        std::uint16_t code;
        std::string index, field;
    };
    // The error carries the index name as the caller gave it, blanks included, although names are
    // compared without regard to case and trailing blanks. Only the errors about a field's type
    // also name the field.
    const Case cases[] = {
        {"second primary index", [&] { f->SetPrimaryIndexDesc(Desc("", {6}, 5)); }, KXDB_PRIMARYKEYREDEFINE,
         "Primary", ""},
        {"secondary without a name", [&] { f->AddSecondaryIndexDesc(Desc("", {6}, 5)); }, KXDB_INDEXNAMEREQUIRED, "",
         ""},
        {"name starting with a digit", [&] { f->AddSecondaryIndexDesc(Desc("1Ort", {6}, 5)); },
         KXDB_INVALIDINDEXNAME, "1Ort", ""},
        {"same name in other letters and blanks", [&] { f->AddSecondaryIndexDesc(Desc("oRT  ", {6}, 5)); },
         KXDB_INDEXEXISTS, "oRT  ", ""},
        {"memo key field", [&] { f->AddSecondaryIndexDesc(Desc("Notizen", {6, 3}, 14)); }, KXDB_SEARCHCOLREQD,
         "Notizen", "Notiz"},
        {"129 key fields", [&] { f->AddSecondaryIndexDesc(Desc("Viele", tooMany, 5)); }, KXDB_INDEXLIMIT, "Viele",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure failure = FailureOf(c.action);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.index, c.index);
        EXPECT_EQ(failure.field, c.field);
        // After each refusal the count, the primary index and the first free slot are as before: a
        // definition is checked completely before anything is stored.
        EXPECT_EQ(f->GetSecondaryIndexCount(), 1);
        EXPECT_EQ(f->GetIndexDesc(0).KeyFields[0], 1);
        EXPECT_EQ(f->GetIndexDesc(2).Name, "");
    }

    // The default RecordID index may be replaced; a BLOB key may not.
    f->DeleteIndexDesc(0, true);
    // Removing the primary index does not leave slot 0 empty but puts the RecordID index there.
    // This one does not count as defined, so a new primary index may be set over it.
    EXPECT_TRUE(f->IsDefaultPrimaryIndex());
    TKXDBIndexDescriptor picture = Desc("", {5}, 9);
    const Failure blob = FailureOf([&] { f->SetPrimaryIndexDesc(picture); });
    EXPECT_EQ(blob.code, KXDB_SEARCHCOLREQD);
    EXPECT_EQ(blob.field, "Bild");
    EXPECT_TRUE(f->IsDefaultPrimaryIndex());
    // Given with a name and as not unique. A primary index has neither property, so
    // SetPrimaryIndexDesc clears the name and sets the flag instead of refusing the definition.
    TKXDBIndexDescriptor named = Desc("Haupt", {6}, 5, false);
    f->SetPrimaryIndexDesc(named);
    EXPECT_EQ(f->GetIndexDesc(0).Name, "");
    EXPECT_TRUE(f->GetIndexDesc(0).Unique);

    // Thirty secondary indexes at most.
    for (int i = 2; i <= 30; ++i) f->AddSecondaryIndexDesc(Desc("I" + std::to_string(i), {6}, 5));
    // "Ort" and the 29 added above fill slots 1 to 30. Slot 31 belongs to the text index and is
    // not used as a further one.
    EXPECT_EQ(FailureOf([&] { f->AddSecondaryIndexDesc(Desc("Zuviel", {6}, 5)); }).code, KXDB_INDEXLIMIT);
    EXPECT_EQ(f->GetSecondaryIndexCount(), 30);
    EXPECT_TRUE(f->IndexNameExists("i17"));
    EXPECT_FALSE(f->IndexNameExists("Zuviel"));
}

TEST_F(IndexFileTest, DeletingAnIndexMovesTheSlotsBehindItDown) {
    auto f = NewFile();
    f->CreateNew();
    f->SetPrimaryIndexDesc(Desc("", {1}, 21));
    for (int i = 1; i <= 30; ++i) {
        f->AddSecondaryIndexDesc(Desc("I" + std::to_string(i), {6}, 5));
        // Root and parameter pages are derived from the slot number, so after the delete each
        // value still tells which slot it came from.
        f->SetIndexRootPage(i, 100 + i);
        f->SetIndexParamPage(i, 200 + i);
    }
    f->SetIndexRootPage(0, 99);
    // Writes everything out, which clears the changed flags. Those found set after the delete are
    // then the work of the delete.
    f->WriteIndexDescs(true);
    f->WriteHeader(true);

    f->DeleteIndexDesc(5, true);
    EXPECT_EQ(f->GetSecondaryIndexCount(), 29);
    for (int s = 1; s <= 29; ++s) {
        // Slots before the deleted one stay and the others come from one slot higher: slot 4 is
        // still I4, slot 5 holds I6 and slot 29 holds I30. The page numbers must move along with
        // the names, or an index would use the tree of its neighbour.
        const int old = s < 5 ? s : s + 1;
        EXPECT_EQ(f->GetIndexDesc(s).Name, "I" + std::to_string(old)) << s;
        EXPECT_EQ(f->GetIndexRootPage(s), 100 + old) << s;
        EXPECT_EQ(f->GetIndexParamPage(s), 200 + old) << s;
    }
    // The last slot is cleared after the move; otherwise I30 would be there twice.
    EXPECT_EQ(f->GetIndexDesc(30).Name, "");
    EXPECT_EQ(f->GetIndexRootPage(30), 0);
    EXPECT_TRUE(f->IsHeaderChangedFlagSet());
    EXPECT_TRUE(f->DescriptorsChanged());

    // Without remove the index stays defined and only loses its tree.
    f->DeleteIndexDesc(3, false);
    EXPECT_EQ(f->GetIndexDesc(3).Name, "I3");
    // A root page of 0 means that the index has no tree.
    EXPECT_EQ(f->GetIndexRootPage(3), 0);

    // A defined primary index returns to the RecordID index; that one keeps
    // its tree.
    f->DeleteIndexDesc(0, true);
    EXPECT_TRUE(f->IsDefaultPrimaryIndex());
    EXPECT_EQ(f->GetIndexDesc(0).KeySize, 5);
    // The old tree held keys of the removed definition, so the RecordID index begins without one.
    EXPECT_EQ(f->GetIndexRootPage(0), 0);
    f->SetIndexRootPage(0, 42);
    f->DeleteIndexDesc(0, false);
    // Deleting without remove does nothing to the RecordID index: the root set just before is
    // still there.
    EXPECT_EQ(f->GetIndexRootPage(0), 42);
}

// One index file object serves one file after another (a table manager's
// files are closed and opened again): whatever way a descriptor was set
// while the last file was open, the next file made starts blank.
TEST_F(IndexFileTest, AFileMadeAfterAnotherStartsWithBlankDescriptors) {
    struct Case {
        const char* how;
        // Made new instead of the standard file read in.
        bool made;
        std::function<void(TKXDBIndexFile&)> set;
    };
    // The ways in which a slot can be filled: by reading a file, by each setting method, by
    // writing through the reference of GetIndexDesc, and by a delete that moves slots.
    const Case cases[] = {
        {"read from the file", false, [](TKXDBIndexFile&) {}},
        {"primary set", true, [](TKXDBIndexFile& f) { f.SetPrimaryIndexDesc(Desc("", {2}, 9)); }},
        {"secondary added", true, [](TKXDBIndexFile& f) { f.AddSecondaryIndexDesc(Desc("Plz", {4}, 9)); }},
        {"text slot set", true, [](TKXDBIndexFile& f) { f.SetIndexDesc(kTextIndexSlot, TextDesc({5})); }},
        {"changed in place", true, [](TKXDBIndexFile& f) { f.GetIndexDesc(12) = Desc("Geist", {6}, 5); }},
        {"deleted", false, [](TKXDBIndexFile& f) { f.DeleteIndexDesc(1, true); }},
    };
    CreateStandard()->Close();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto f = NewFile();
        if (c.made) {
            // The counter keeps the names apart: the first case makes only neu1, the second makes
            // alt1 and then neu2.
            f->SetFileName(dir.file("alt" + std::to_string(n) + ".idx"));
            f->CreateNew();
        } else {
            // The standard file read in: its descriptors fill the slots.
            f->Open();
            // If the slots had not been filled here, the check for blank ones below would prove
            // nothing. as_const picks the const form of GetIndexDesc, so looking at a slot does
            // not hand out a writable reference.
            ASSERT_EQ(std::as_const(*f).GetIndexDesc(1).Name, "Ort");
        }
        c.set(*f);
        f->Close();
        // The same object goes on with another file. What is left of the first one's descriptors
        // would show in the new one.
        f->SetFileName(dir.file("neu" + std::to_string(++n) + ".idx"));
        f->CreateNew();
        // All slots are checked, including the primary one and the text slot, because the cases
        // fill different ones.
        for (int slot = 0; slot < kIndexSlotCount; ++slot) {
            const TKXDBIndexDescriptor& d = std::as_const(*f).GetIndexDesc(slot);
            EXPECT_TRUE(d.Name.empty() && d.KeySize == 0 && d.KeyFieldCount == 0 && d.KeyFields[0] == 0 &&
                        !d.Unique && !d.NoKeyStatistics)
                << "slot " << slot;
        }
        f->Close();
    }
}

// ---- Pages, truncation, change detection, encryption ----------------------------------------

TEST_F(IndexFileTest, PagesAreAppendedWrittenAndReadBack) {
    auto f = CreateStandard();
    EXPECT_EQ(f->GetNextFreePage(), 1);  // empty chain: the append position
    const std::vector<std::string> keys = {"Bonn", "Bremen", "Berlin"};
    for (int n = 1; n <= 2; ++n) {
        TKXDBBuffer* buffer = nullptr;
        // Asking for the page at the append position creates it. The first round gets page 1 and
        // the second page 2, since the free chain is empty and GetNextFreePage moves on with each
        // page added.
        ASSERT_TRUE(f->GetBuffer(nullptr, 1, static_cast<std::uint32_t>(f->GetNextFreePage()), false, rdNone, buffer));
        auto* page = dynamic_cast<TKXDBPage*>(buffer);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->KeySize(), 41);  // the layout of slot 1
        page->SetPageType(n == 1 ? ptRootLeaf : ptLeaf);
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            // A whole key of 41 bytes: the text at the front, zeros behind it, and the record
            // number in the last byte.
            std::vector<std::uint8_t> key(41, 0);
            std::memcpy(key.data(), keys[i].data(), keys[i].size());
            key[40] = static_cast<std::uint8_t>(i + 1);  // RecordID
            // Goes in as the number of keys before the new one and comes back as the new key's own
            // number, counted from 1. The third key enters with 2, and its reference is found at
            // key 3 further down.
            std::uint32_t p = i;
            page->InsertKey(key.data(), p);
            page->SetKeyReference(p, 10 * n + i);
            page->AdjustCompression(p, true, false);
        }
        // Each buffer obtained is released again before the next one is asked for.
        f->ReleaseBuffer(buffer);
    }
    EXPECT_EQ(f->GetNextPage(), 3);
    f->SetIndexRootPage(1, 1);
    // The pages go out before the header, which holds the next page number and the root that point
    // to them.
    EXPECT_TRUE(f->WriteDirtyBuffers());
    f->WriteHeader(false);
    f->Close();
    // Two pages of 1024 bytes behind the header and the descriptors.
    EXPECT_EQ(kxtest::ReadFileBytes(path).size(), 25088u + 2 * 1024);

    f = NewFile();
    f->Open();
    f->ResetCache();
    TKXDBBuffer* buffer = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 2, false, rdNone, buffer));
    auto* page = static_cast<TKXDBPage*>(buffer);
    EXPECT_EQ(page->GetPageType(), ptLeaf);
    ASSERT_EQ(page->GetKeyCount(), 3);
    // The text can be read as a C string because the key is filled up with zeros behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->GetKeyAddress(3))), "Berlin");
    EXPECT_EQ(page->GetKeyAddress(3)[40], 3);
    // Page 2 was written in the second round and this is its third key: 10 x 2 + 2 = 22.
    EXPECT_EQ(page->GetKeyReference(3), 22u);
    f->ReleaseBuffer(buffer);

    // Page 0 is never a page of the file.
    EXPECT_EQ(FailureOf([&] { f->GetBuffer(nullptr, 1, 0, false, rdNone, buffer); }).code, KXDB_INDEXCORRUPT);

    // A page leaving its tree heads the free chain and is handed out next.
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 2, false, rdNone, buffer));
    page = static_cast<TKXDBPage*>(buffer);
    page->SetKeyCount(0);
    // The page takes over the old head of the chain before it becomes the head itself. In the
    // other order it would point to itself and the rest of the chain would be lost.
    page->SetNextPage(f->GetFreeChainHead());
    f->SetNextFreePage(2);
    f->ReleaseBuffer(buffer);
    // The chain is no longer empty, so its head is returned and not the append position 3.
    EXPECT_EQ(f->GetNextFreePage(), 2);
}

TEST_F(IndexFileTest, TruncateEmptiesEveryIndexButKeepsTheDescriptors) {
    auto f = CreateStandard();
    TKXDBBuffer* buffer = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 1, false, rdNone, buffer));
    static_cast<TKXDBPage*>(buffer)->SetPageType(ptRootLeaf);
    f->ReleaseBuffer(buffer);
    // The root, the parameter page and the free chain all point to page 1, so Truncate has
    // something to reset in each of them.
    f->SetIndexRootPage(1, 1);
    f->SetIndexParamPage(31, 1);
    f->SetNextFreePage(1);
    f->WriteDirtyBuffers();
    f->WriteHeader(true);

    const std::uint32_t counted = f->GetChangeCounter();
    f->Truncate();
    // Only the header and the descriptor area remain.
    EXPECT_EQ(f->GetSize(), 25088);
    EXPECT_EQ(f->GetNextPage(), 1);
    // With the free chain empty this is the append position again, the first page.
    EXPECT_EQ(f->GetNextFreePage(), 1);
    EXPECT_EQ(f->GetIndexRootPage(1), 0);
    EXPECT_EQ(f->GetIndexParamPage(31), 0);
    // Other handles notice changes by this counter. Had it started again from 0, it could reach a
    // value they already know and the truncation would pass unseen.
    EXPECT_EQ(f->GetChangeCounter(), counted + 1);  // never back to 0
    EXPECT_TRUE(f->IsHeaderChangedFlagSet());
    EXPECT_EQ(f->GetIndexDesc(1).Name, "Ort");
    // The first page can be created again.
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 1, false, rdNone, buffer));
    EXPECT_EQ(static_cast<TKXDBPage*>(buffer)->GetKeyCount(), 0);
    f->ReleaseBuffer(buffer);
}

TEST_F(IndexFileTest, HeaderChangedSeesAnotherHandlesWrite) {
    CreateStandard()->Close();  // creating opens the file exclusively
    // Both handles are opened shared; an exclusive one would keep the other out.
    auto a = NewFile(false);
    a->Open();
    auto b = NewFile(false);
    b->Open();
    // The starting point: nothing was written since b read the header.
    EXPECT_FALSE(b->HeaderChanged());
    a->SetIndexRootPage(1, 7);
    a->FlagHeaderChanged();
    // Flagging the change also tells the owner, before anything is on disk.
    EXPECT_TRUE(owner.written);
    a->WriteHeader(false);
    // The call does more than compare: when it finds a change it reads the header in again. That
    // is why b knows the new root page right after it, and why the next call returns false.
    EXPECT_TRUE(b->HeaderChanged());
    EXPECT_EQ(b->GetIndexRootPage(1), 7);
    EXPECT_FALSE(b->HeaderChanged());
}

TEST_F(IndexFileTest, EncryptedFilesRoundTripWithTheirPassword) {
    // Set before the file is created, because creating it already writes the header and
    // descriptors, which must be enciphered too.
    owner.SetPassword("Schulleitung");
    auto f = CreateStandard();
    TKXDBBuffer* buffer = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 1, false, rdNone, buffer));
    auto* page = static_cast<TKXDBPage*>(buffer);
    page->SetPageType(ptRootLeaf);
    // A long run of one letter would be easy to find in the page if it were stored in clear.
    std::vector<std::uint8_t> key(41, 'K');
    std::uint32_t p = 0;
    page->InsertKey(key.data(), p);
    page->AdjustCompression(p, true, false);
    f->ReleaseBuffer(buffer);
    f->WriteDirtyBuffers();
    f->WriteHeader(true);
    f->Close();

    const std::string bytes = kxtest::ReadFileBytes(path);
    // The header is enciphered: the signature digest is not found in clear.
    EXPECT_NE(0, std::memcmp(&bytes[9], manager.SignatureDigest().data(), 16));
    // The place where the name lies in slot 1, just behind its length byte.
    EXPECT_EQ(bytes.substr(512 + 768 + 1, 3).find("Ort"), std::string::npos);
    // Searches everything behind the descriptor area for 20 of the 41 equal letters.
    EXPECT_EQ(bytes.substr(25088).find(std::string(20, 'K')), std::string::npos);

    // The new object has the same owner and so gets the same password.
    f = NewFile();
    f->Open();
    EXPECT_EQ(f->GetIndexDesc(1).Name, "Ort");
    f->ResetCache();
    ASSERT_TRUE(f->GetBuffer(nullptr, 1, 1, false, rdNone, buffer));
    page = static_cast<TKXDBPage*>(buffer);
    ASSERT_EQ(page->GetKeyCount(), 1);
    EXPECT_EQ(page->GetKeyAddress(1)[40], 'K');
    f->ReleaseBuffer(buffer);
}

// ---- Verification ----------------------------------------------------------------------

TEST_F(IndexFileTest, VerifyHeaderRaisesAtTheFirstFault) {
    auto f = CreateStandard();
    f->AddSecondaryIndexDesc(Desc("Nummer", {6}, 5));
    // Written out because every case below begins by reading this state back from the file.
    f->WriteHeader(true);
    f->WriteIndexDescs(true);
    f->VerifyHeader();  // the standard definition is sound

    struct Case {
        const char* what;
        std::function<void(TKXDBIndexFile&)> damage;
    };
    const std::vector<std::int16_t> eleven(11, 7);  // 11 x 32 > (1024 - 13) / 3
    // Each entry breaks one rule in memory. The file has no pages, so even page 1 lies beyond it.
    // A name has room for 60 characters between its length byte and the key size at 61. "ORT"
    // repeats "Ort", since case does not count. A key of 11 x 32 = 352 bytes is over the limit of
    // 1011 / 3 = 337.
    const Case cases[] = {
        {"free page beyond the file", [](TKXDBIndexFile& x) { x.SetNextFreePage(1); }},
        {"root page beyond the file", [](TKXDBIndexFile& x) { x.SetIndexRootPage(2, 3); }},
        {"text index parameter page beyond the file", [](TKXDBIndexFile& x) { x.SetIndexParamPage(31, 1); }},
        {"secondary name starting with a digit", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).Name = "9er"; }},
        {"secondary name of 61 characters", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).Name = std::string(61, 'n'); }},
        {"duplicate secondary name", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).Name = "ORT"; }},
        {"named primary index", [](TKXDBIndexFile& x) { x.GetIndexDesc(0).Name = "Haupt"; }},
        {"primary index not unique", [](TKXDBIndexFile& x) { x.GetIndexDesc(0).Unique = false; }},
        {"key field count 0", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).KeyFieldCount = 0; }},
        {"0 before a field number", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).KeyFields[2] = 1; }},
        {"no such field", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).KeyFields[0] = 99; }},
        {"BLOB key field", [](TKXDBIndexFile& x) { x.GetIndexDesc(2).KeyFields[0] = 5; }},
        {"key too long for the page size",
         [&](TKXDBIndexFile& x) {
             x.GetIndexDesc(2) = Desc("Nummer", eleven, 352);
         }},
        {"text index renamed", [](TKXDBIndexFile& x) { x.GetIndexDesc(31).Name = "Volltext"; }},
        {"text index without statistics flag", [](TKXDBIndexFile& x) { x.GetIndexDesc(31).NoKeyStatistics = false; }},
        {"text index on an integer", [](TKXDBIndexFile& x) { x.GetIndexDesc(31).KeyFields[0] = 6; }},
        {"text index on a picture", [](TKXDBIndexFile& x) { x.GetIndexDesc(31).KeyFields[0] = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading both parts back undoes the damage of the case before. The descriptors are kept
        // apart from the header, so reading only one would not be enough.
        f->ReadHeader();
        f->ReadIndexDescs();
        c.damage(*f);
        EXPECT_EQ(FailureOf([&] { f->VerifyHeader(); }).code, KXDB_HEADERCORRUPT);
    }
    f->ReadHeader();
    f->ReadIndexDescs();
    // The same definition passes again once it is read back, so the errors came from the damage
    // alone.
    f->VerifyHeader();
}

TEST_F(IndexFileTest, VerifyOnlyReportsAZeroInTheKeyFieldsOnceAndChangesNothing) {
    auto f = CreateStandard();
    // With true as the second argument the header is only checked. The result is true when nothing
    // was found, and then nothing is logged either.
    EXPECT_TRUE(f->RepairHeader(nullptr, true));
    EXPECT_TRUE(table.log.empty());

    f->AddSecondaryIndexDesc(Desc("Geb", {2, 0, 6}, 10));
    // The list has three entries, but only two are real fields. Setting the count to 2 makes it
    // agree with them, so the zero is the only thing left to report.
    f->GetIndexDesc(2).KeyFieldCount = 2;
    f->WriteHeader(true);
    f->WriteIndexDescs(true);

    EXPECT_FALSE(f->RepairHeader(nullptr, true));
    // The message comes once and without "error fixed", because nothing is changed in this mode.
    EXPECT_EQ(table.log, std::vector<std::string>{"Invalid field number 0 in index Geb"});
    EXPECT_EQ(f->GetIndexDesc(2).KeyFields[1], 0);
    // The writes above cleared both flags, and a mere check must not set them, or the file would
    // be written for no reason.
    EXPECT_FALSE(f->IsHeaderChangedFlagSet());
    EXPECT_FALSE(f->DescriptorsChanged());
}

TEST_F(IndexFileTest, RepairHeaderReportsAndMendsEachFault) {
    auto f = CreateStandard();
    f->GetIndexDesc(0).Name = "Haupt";
    // Damaged in several ways at once: a zero and an unknown field 99 among the key fields, a key
    // size that fits neither the old nor the mended list, and a name that slot 3 repeats in small
    // letters.
    f->GetIndexDesc(1) = Desc("Ort", {7, 0, 6, 99}, 31, false, icFull);
    // Names the checks of AddSecondaryIndexDesc would refuse are put in
    // afterwards, as a damaged file would carry them.
    f->AddSecondaryIndexDesc(Desc("Name1", {1}, 22));
    f->GetIndexDesc(2).Name = "1Name";
    f->AddSecondaryIndexDesc(Desc("Ort2", {6}, 5));
    f->GetIndexDesc(3).Name = "ort";
    // Adding an index does not check the key length against the page size, so this one gets in the
    // normal way. Only the verification and the repair object to it.
    f->AddSecondaryIndexDesc(Desc("Gross", std::vector<std::int16_t>(11, 7), 352));
    // Stands behind the index that the repair removes, to show that it moves down.
    f->AddSecondaryIndexDesc(Desc("Letzter", {6}, 5));
    f->SetIndexRootPage(2, 3);
    f->SetNextFreePage(7);
    f->GetIndexDesc(31).Name = "Volltext";
    // Field 6 is an integer, which a text index cannot use. The count is raised with it, so that
    // the repair has to correct both.
    f->GetIndexDesc(31).KeyFields[1] = 6;
    f->GetIndexDesc(31).KeyFieldCount = 2;
    f->WriteHeader(false);

    // The result says whether the header was found in order, not whether it could be mended. So it
    // is false here although the damage gets repaired.
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    // The free chain comes first, then the slots in order with the text index last. Once a name
    // has been mended, the later messages for that index use the new one, so "Ort" becomes "_Ort"
    // within the list. Of two equal names it is the one in the lower slot that changes.
    const std::vector<std::string> expected = {
        "Invalid free index page pointer, error fixed",
        "Invalid primary index definition, error fixed",
        "Duplicate index name for index Ort, error fixed",
        "Invalid field number 0 in index _Ort, error fixed and field removed from index",
        "Invalid field number 99 in index _Ort, error fixed and field removed from index",
        "Invalid key size of 31 for index _Ort, error fixed",
        "Invalid key field count of 4 for index _Ort, error fixed",
        "Invalid index name for index 1Name, error fixed",
        "Invalid root page pointer for index _1Name, error fixed",
        "Invalid key size of 352 for index Gross, error fixed and index removed",
        "Invalid index definition for index Volltext, error fixed",
        "Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
        "Invalid key field count of 2 for index Sys Text, error fixed",
    };
    EXPECT_EQ(table.log, expected);

    EXPECT_EQ(f->GetIndexDesc(0).Name, "");
    const TKXDBIndexDescriptor& ort = f->GetIndexDesc(1);
    EXPECT_EQ(ort.Name, "_Ort");
    EXPECT_EQ(ort.KeyFields[0], 7);
    // 0 and 99 are taken out and the remaining fields close up: 7, 0, 6, 99 becomes 7, 6 with a
    // count of 2.
    EXPECT_EQ(ort.KeyFields[1], 6);
    EXPECT_EQ(ort.KeyFields[2], 0);
    EXPECT_EQ(ort.KeyFieldCount, 2);
    // Computed from the mended list: 32 for field 7, 5 for the integer field 6, and 4 more that
    // this non-unique, compressed definition takes.
    EXPECT_EQ(ort.KeySize, 32 + 5 + 4);
    EXPECT_EQ(f->GetIndexDesc(2).Name, "_1Name");
    // Keeps its name, as the other index of the pair was renamed.
    EXPECT_EQ(f->GetIndexDesc(3).Name, "ort");
    // "Gross" is gone; the index behind it moved down.
    EXPECT_EQ(f->GetSecondaryIndexCount(), 4);
    // Taken over from slot 5; the next check shows that slot 5 was cleared.
    EXPECT_EQ(f->GetIndexDesc(4).Name, "Letzter");
    EXPECT_EQ(f->GetIndexDesc(5).Name, "");
    const TKXDBIndexDescriptor& text = f->GetIndexDesc(31);
    EXPECT_EQ(text.Name, "Sys Text");
    // Only field 3 is left after the integer was removed.
    EXPECT_EQ(text.KeyFieldCount, 1);
    EXPECT_EQ(text.KeyFields[0], 3);
    EXPECT_EQ(text.KeyFields[1], 0);
    // The repair works in memory. The flags are set so that the next unforced writes bring the
    // result to the file.
    EXPECT_TRUE(f->IsHeaderChangedFlagSet());
    EXPECT_TRUE(f->DescriptorsChanged());

    // What the repair mends stays mended; the page pointers wait for the
    // index rebuild.
    table.log.clear();
    EXPECT_FALSE(f->RepairHeader(nullptr, true));
    EXPECT_EQ(table.log, (std::vector<std::string>{"Invalid free index page pointer",
                                                   "Invalid root page pointer for index _1Name"}));
}

TEST_F(IndexFileTest, RepairOfAPrimaryIndexWithoutKeyFieldsRestoresTheRecordIDIndex) {
    auto f = CreateStandard();
    // No name, no fields and a key size of 0: nothing from which a definition could be rebuilt
    // field by field.
    f->GetIndexDesc(0) = Desc("", {}, 0);
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    // One message covers the whole definition, since it is replaced and not mended in parts.
    EXPECT_EQ(table.log, std::vector<std::string>{"Invalid primary index definition, error fixed"});
    EXPECT_TRUE(f->IsDefaultPrimaryIndex());
    // The key size of the RecordID index, the same that it has after DeleteIndexDesc on the
    // primary slot.
    EXPECT_EQ(f->GetIndexDesc(0).KeySize, 5);
}

}  // namespace index_file_test
}  // namespace
