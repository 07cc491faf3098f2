// The data file: creating and opening a table file, the header and
// descriptors as they lie on disk, the header checks at open, records through
// the cache, the chain of deleted slots, encryption, counters, field lookup,
// locks and the verify/repair of a damaged header.
#include "engine/storage/files/data_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/datetime_text.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace data_file_test {


// Stands in for the table manager: names, settings, the password of an
// encrypted table and the verify/repair log.
class FakeOwner : public TKXDBDataFileOwner {
public:
    // Keeps a reference, so the manager must outlive the owner. The fixture declares its manager
    // before its owner for that reason.
    explicit FakeOwner(TKXDBEngineManager& m) : manager(m) {}

    std::string GetTableName() override { return "schueler"; }
    std::string GetDatabaseName() override { return "Schule"; }
    bool IsRemote() override { return false; }
    bool IsEncrypted() override { return encrypted; }
    void EncryptBuffer(void* buffer, std::size_t length) override {
        ++cipherCalls;
        // The cipher works on whole 8-byte units, so the data file has to hand over lengths such
        // as 768 for a descriptor or 64 for a record. A failed check is reported, but the call
        // still goes on.
        EXPECT_EQ(length % 8, 0u);
        manager.EncryptBuffer(context, buffer, length);
    }
    void DecryptBuffer(void* buffer, std::size_t length) override {
        ++cipherCalls;
        EXPECT_EQ(length % 8, 0u);
        manager.DecryptBuffer(context, buffer, length);
    }
    bool IsExclusive() override { return false; }
    bool IsReadOnly() override { return false; }
    bool InTransaction() override { return false; }
    bool Written() override { return written; }
    void SetWritten() override { written = true; }
    bool StrictChangeDetection() override { return false; }
    bool ForceBufferFlush() override { return false; }
    bool ReadLock(TKXDBFileReader*) override { return false; }

    // Compares the digest stored in the header with the digest of this owner's password. On a
    // mismatch it raises before the cipher is keyed, so encrypted stays false. On a match the
    // digest itself, not the password text, becomes the key.
    void CheckPassword(const std::uint8_t storedDigest[16]) override {
        const TKXDBDigest given = TextDigest(password);
        if (!SameDigest(given.data(), storedDigest)) {
            TKXDBErrorItems items;
            items.Table = "schueler";
            RaiseError(KXDB_NOTSUFFTABLERIGHTS, items);
        }
        manager.CryptoInit(given.data(), given.size(), context);
        encrypted = true;
    }
    // Hands the data file's own read-ahead count back unchanged, so the tests run with the number
    // the file proposes.
    std::int32_t GetReadAheadCount(TKXDBFileReader*, std::int32_t base, TKXDBReadDirection) override { return base; }
    void LogMessage(TKXDBFileReader*, const std::string& message) override { log.push_back(message); }

    // Keys the cipher for a new encrypted table.
    void UsePassword(const std::string& text) {
        password = text;
        // Must derive the key exactly as CheckPassword does, from the digest of the text.
        // Otherwise a file written by this owner could not be deciphered by another one that opens
        // it with the same password.
        const TKXDBDigest key = TextDigest(text);
        manager.CryptoInit(key.data(), key.size(), context);
        encrypted = true;
    }

    TKXDBEngineManager& manager;
    TKXDBCryptoContext context;
    std::string password;
    bool encrypted = false;
    bool written = false;
    int cipherCalls = 0;
    // Messages are kept in the order they arrive and pile up over several runs, so tests clear the
    // list before the run whose messages they compare.
    std::vector<std::string> log;
};

// The number and offset are not set here; Layout assigns them. DerivePhysical comes last because
// it works from the type, subtype and size: a string of 20 gets 21 physical bytes, an integer 4.
TKXDBFieldDescriptor Field(const std::string& name, EngineFieldType type, std::uint16_t size = 0,
                           EngineFieldSubtype sub = 0, std::uint8_t scale = 0) {
    TKXDBFieldDescriptor d;
    d.Name = name;
    d.FieldType = type;
    d.SubType = sub;
    d.Size = size;
    d.Scale = scale;
    d.DerivePhysical();
    return d;
}

// Numbers and offsets laid out from 25 on, as table creation does.
std::vector<TKXDBFieldDescriptor> Layout(std::vector<TKXDBFieldDescriptor> descs) {
    std::uint32_t offset = KXDB_RECORD_HEADER_SIZE;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        descs[i].FieldNo = static_cast<std::int16_t>(i + 1);
        descs[i].Offset = static_cast<std::uint16_t>(offset);
        // The extra byte is the presence flag in front of each value. For the school table the
        // fields start at 25, then 25 + 4 + 1 = 30, then 30 + 21 + 1 = 52, and the 9 bytes of Foto
        // end the fields at 61, which rounds up to a record of 64.
        offset += descs[i].PhysicalSize + 1u;
    }
    return descs;
}

// Schüler table: Nr integer (25..29), Name string 20 (30..51), Foto BLOB
// (52..60); record size 64.
std::vector<TKXDBFieldDescriptor> SchoolFields() {
    return Layout({Field("Nr", kxftInteger), Field("Name", kxftString, 20), Field("Foto", kxftBLOB, 0, kxstGraphic)});
}

// Gives each test a fresh engine, directory and owner. Create and Reopen return independent
// handles on the same path, so a test can hold two at once to see what one notices of the other.
// Records added through a handle reach the disk with Flush.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears an OS error code that an earlier test may have left pending, so that it cannot
        // colour an error raised in this one.
        SetPendingOSErrorCode(0);
        manager.Startup("kxdb.lck");
        path = dir.file("schueler.dat");
    }
    void TearDown() override {
        // The clock is set through a free function, outside the fixture object, so a fixed time
        // set by one test would otherwise still be in force in the next.
        SetEngineClock({});
        manager.Shutdown();
    }

    // Sets the name and touches nothing on disk; the caller goes on with CreateNew or Open. The
    // owner may be null, which the encryption test uses.
    std::unique_ptr<TKXDBDataFile> NewFile(TKXDBDataFileOwner* o) {
        auto f = std::make_unique<TKXDBDataFile>(o, manager);
        f->SetFileName(path);
        return f;
    }

    // The table manager's creation sequence.
    std::unique_ptr<TKXDBDataFile> Create(const std::vector<TKXDBFieldDescriptor>& descs, bool encrypted = false) {
        auto f = NewFile(&owner);
        f->CreateNew();
        TKXDBDigest digest{};
        // For a plain table the digest stays all zero and is written that way. For an encrypted
        // one the owner needs UsePassword beforehand, since the digest comes from its password and
        // the descriptors are enciphered through it.
        if (encrypted) digest = TextDigest(owner.password);
        f->SetHeaderValues(0, 2, 0, 512, 4096, "Schülerdaten", digest.data(), encrypted, 7);
        // Sets the field count, BLOB count and record size, which are part of the header, so it
        // has to come before WriteHeader.
        f->SetFieldDescs(descs);
        f->WriteHeader(true);
        f->WriteFieldDescs();
        f->ResetCache();
        return f;
    }

    std::unique_ptr<TKXDBDataFile> Reopen(TKXDBDataFileOwner* o) {
        // If Open raises, the handle is destroyed on the way out and the error reaches the caller,
        // so a failing Reopen can be wrapped in CodeOf directly.
        auto f = NewFile(o);
        f->Open();
        return f;
    }

    // Appends a live record (Nr, Name) through the chain and the cache;
    // returns its slot number.
    std::uint32_t AddRecord(TKXDBDataFile& f, std::int32_t nr, const std::string& name) {
        // AllocateRecordSlot takes the head of the deleted chain or, when that is empty, the
        // append position, and returns the record pinned. It does not count the record, which is
        // why IncRecordCount follows below.
        TKXDBRecord* rec = nullptr;
        EXPECT_TRUE(f.AllocateRecordSlot(nullptr, rec));
        std::uint8_t* data = rec->Data();
        // A field's presence flag stands at its offset and the value one byte later: Nr has its
        // flag at 25 and its value from 26, Name its flag at 30 and its text from 31. The name is
        // copied without a length check, so callers must stay within 20 bytes.
        data[25] = 1;
        std::memcpy(data + 26, &nr, 4);  // little-endian host
        data[30] = 1;
        std::memcpy(data + 31, name.data(), name.size());
        rec->SetRecordID(static_cast<std::uint32_t>(f.NextRecordID()));
        std::uint8_t hash[16];
        // The hash has to be taken after the field bytes are in place, because it covers the
        // record from byte 25 on. Status, link and RecordID lie in front of that and do not affect
        // it.
        ComputeRecordHash(data, f.GetRecordSize(), f.FieldDescs(), hash);
        rec->SetRecordHash(hash);
        f.IncRecordCount();
        // Read before the release, since afterwards the pin no longer holds the record for this
        // caller.
        const std::uint32_t n = rec->BufferNo();
        f.ReleaseBuffer(rec);
        return n;
    }

    void DeleteRecord(TKXDBDataFile& f, std::uint32_t n) {
        TKXDBBuffer* buffer = nullptr;
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with the record still in place.
        ASSERT_TRUE(f.GetBuffer(nullptr, 0, n, false, rdNone, buffer));
        auto* rec = static_cast<TKXDBRecord*>(buffer);
        // Marks the slot deleted and makes it the new head of the chain. The record count is not
        // touched by this, so it is lowered separately, mirroring IncRecordCount in AddRecord.
        f.FreeRecordSlot(rec);
        f.DecRecordCount();
        f.ReleaseBuffer(rec);
    }

    void Flush(TKXDBDataFile& f) {
        // Records go out before the header that holds their count and the chain head.
        // WriteHeader(false) writes only if the header has changed since the last write.
        f.WriteDirtyBuffers();
        f.WriteHeader(false);
    }

    std::string RecordBytes(const std::string& file, std::uint32_t fieldCount, std::uint32_t size, std::uint32_t n) {
        // Slots count from 1 and start behind the header and the descriptors. Slot 2 of a table
        // with 3 fields and 64-byte records lies at 512 + 2304 + 64 = 2880.
        return kxtest::ReadFileBytes(file).substr(512 + 768 * fieldCount + (n - 1) * size, size);
    }

    TKXDBEngineManager manager;
    kxtest::TempDir dir;
    std::string path;
    FakeOwner owner{manager};
};

std::uint32_t LE32(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Goes from the highest byte down to the lowest, so the result does not depend on the host's
    // byte order. The cast to an unsigned byte matters where char is signed: a byte of 0x80 or
    // more would otherwise be sign-extended and set all the higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return v;
}

std::uint16_t LE16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                      (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

// ---------------------------------------------------------------------------
// The file as written by table creation

TEST_F(DataFileTest, CreatedTableHeaderAndDescriptorsLieAtTheirOffsets) {
    // 1 January 2000, noon.
    SetEngineClock([] { return 36526.5; });
    // The clock must be fixed before Create, as the header takes its time stamp when it is
    // written.
    auto f = Create(SchoolFields());
    f->Close();

    const std::string bytes = kxtest::ReadFileBytes(path);
    // 512 + 2304 = 2816 bytes: the header and three descriptors, with no space set aside for
    // records yet.
    ASSERT_EQ(bytes.size(), 512u + 3 * 768);
    EXPECT_EQ(LE32(bytes, 0), 1u);        // one header write
    EXPECT_EQ(bytes[8], 6);               // current format
    const TKXDBDigest sig = manager.SignatureDigest();
    EXPECT_EQ(bytes.substr(9, 16), std::string(sig.begin(), sig.end()));
    EXPECT_EQ(LE32(bytes, 25), 0u);       // empty chain
    EXPECT_EQ(LE32(bytes, 29), 1u);       // next record slot
    EXPECT_EQ(LE32(bytes, 41), 0u);       // record count
    EXPECT_EQ(LE16(bytes, 45), 64);       // 25 + 5 + 21 + 9 = 60 -> 64
    EXPECT_EQ(LE16(bytes, 47), 3);
    EXPECT_EQ(LE16(bytes, 49), 1);        // one BLOB field
    EXPECT_EQ(LE32(bytes, 51), 512u);
    EXPECT_EQ(LE32(bytes, 59), 4096u);
    double updated;
    std::memcpy(&updated, bytes.data() + 63, 8);
    // The stored day number lies 693,594 below the engine's: 36526.5 - 693594 = -657067.5. Reading
    // must add the same amount back, which the GetLastUpdated check after reopening covers.
    EXPECT_EQ(updated, -657067.5);
    // The length byte counts bytes, not letters, so an umlaut counts with as many bytes as its
    // encoding takes.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[71]), std::string("Schülerdaten").size());
    EXPECT_EQ(bytes.substr(72, bytes[71]), "Schülerdaten");
    EXPECT_EQ(bytes[172], 0);
    EXPECT_EQ(bytes.substr(173, 16), std::string(16, '\0'));
    EXPECT_EQ(LE16(bytes, 193), 2);
    EXPECT_EQ(LE16(bytes, 195), 7);
    EXPECT_EQ(bytes[197], 1);  // the flag as it stood when the header was written
    EXPECT_EQ(bytes.substr(198, 306), std::string(306, '\0'));
    // The table identity: random, never 0.
    EXPECT_NE(bytes.substr(504, 8), std::string(8, '\0'));

    // Second descriptor: "Name", string 20 at offset 30.
    const std::size_t d2 = 512 + 768;
    EXPECT_EQ(LE16(bytes, d2 + 0), 2);
    // Names are stored with a length byte in front. The escape ends after 04 only because N is not
    // a hex digit; a name starting with A to F would be drawn into it.
    EXPECT_EQ(bytes.substr(d2 + 2, 5), std::string("\x04Name"));
    EXPECT_EQ(bytes[d2 + 164], kxftString);
    EXPECT_EQ(LE16(bytes, d2 + 166), 20);
    EXPECT_EQ(LE16(bytes, d2 + 169), 21);
    EXPECT_EQ(LE16(bytes, d2 + 172), 30);
    // Third: the BLOB with its subtype.
    const std::size_t d3 = 512 + 2 * 768;
    EXPECT_EQ(bytes[d3 + 164], kxftBLOB);
    EXPECT_EQ(bytes[d3 + 165], kxstGraphic);
    EXPECT_EQ(LE16(bytes, d3 + 172), 52);

    auto g = Reopen(&owner);
    EXPECT_EQ(g->GetLastUpdated(), 36526.5);
    EXPECT_EQ(g->GetDescription(), "Schülerdaten");
    EXPECT_EQ(g->GetUserMajorVersion(), 2);
    EXPECT_EQ(g->GetUserMinorVersion(), 7);
    EXPECT_EQ(g->GetBlobFieldCount(), 1);
    ASSERT_EQ(g->GetFieldCount(), 3);
    EXPECT_EQ(g->GetFieldDesc(2)->Name, "Name");
    EXPECT_EQ(g->GetFieldDesc(3)->SubType, kxstGraphic);
    // The changed flag is 1 in the file, as checked above, yet an opened table counts as
    // unchanged. Were the stored flag taken over, merely opening a table would lead to a header
    // write.
    EXPECT_FALSE(g->HeaderChangedFlag());
    EXPECT_EQ(g->GetFirstBufferOffset(), 512 + 3 * 768);
}

TEST_F(DataFileTest, SetFieldDescsLimitsAndLeavesTheFileAsItWasOnFailure) {
    auto f = Create(SchoolFields());
    // 256 BLOB fields are fine, a 257th is not.
    std::vector<TKXDBFieldDescriptor> blobs(256, Field("B", kxftBLOB));
    // CodeOf gives 0 when nothing is raised. The fields here all carry the same name and still
    // pass: SetFieldDescs limits counts and sizes, while duplicate names are a matter for the
    // header checks.
    EXPECT_EQ(CodeOf([&] { f->SetFieldDescs(Layout(blobs)); }), 0);
    EXPECT_EQ(f->GetBlobFieldCount(), 256);
    // Back to the three-field layout before the failing call, so that the checks at the end can
    // tell a table left alone from one that was half changed.
    f->SetFieldDescs(SchoolFields());
    blobs.push_back(Field("B", kxftBLOB));
    EXPECT_EQ(CodeOf([&] { f->SetFieldDescs(Layout(blobs)); }), KXDB_BLOBLIMIT);

    // 127 bytes fields of 512 + 1: 25 + 127 x 513 = 65,176 fits; one more does not.
    std::vector<TKXDBFieldDescriptor> big(127, Field("X", kxftBytes, 512));
    // The record size is held in 16 bits. 65,176 is already a multiple of 8 and stays as it is; a
    // 128th field would bring it to 65,689, beyond 65,535.
    EXPECT_EQ(CodeOf([&] { f->SetFieldDescs(Layout(big)); }), 0);
    EXPECT_EQ(f->GetRecordSize(), 65176);
    f->SetFieldDescs(SchoolFields());
    big.push_back(Field("X", kxftBytes, 512));
    EXPECT_EQ(CodeOf([&] { f->SetFieldDescs(Layout(big)); }), KXDB_RECTOOBIG);

    // More fields than the header can describe.
    std::vector<TKXDBFieldDescriptor> many(1025, Field("I", kxftBoolean));
    // These fields have no numbers or offsets laid out; the count of 1,025 alone is enough for the
    // refusal.
    EXPECT_EQ(CodeOf([&] { f->SetFieldDescs(many); }), KXDB_FLDLIMIT);

    // None of the failures changed the table's layout.
    EXPECT_EQ(f->GetFieldCount(), 3);
    EXPECT_EQ(f->GetBlobFieldCount(), 1);
    EXPECT_EQ(f->GetRecordSize(), 64);
}

// ---------------------------------------------------------------------------
// Open checks

TEST_F(DataFileTest, OpenRejectsOtherVersionsSignaturesAndTooManyFields) {
    Create(SchoolFields())->Close();
    // Every case starts from this intact image, so each open fails for the one change made to it
    // and not for one left over from the case before.
    const std::string good = kxtest::ReadFileBytes(path);
    struct Case {
        std::size_t offset;
        std::uint8_t value;
        std::uint16_t code;
    };
    // Byte 8 is the format number, currently 6. Lower values report an old version, while higher
    // ones are reported like a foreign signature.
    const Case cases[] = {
        {8, 0, KXDB_OLDVERSION},   {8, 5, KXDB_OLDVERSION},     {8, 7, KXDB_BADSIGNATURE},
        {8, 9, KXDB_BADSIGNATURE}, {9, 0x55, KXDB_BADSIGNATURE},  // a digest byte
        {48, 0x04, KXDB_HEADERCORRUPT},                           // field count 1,027
    };
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.offset] = static_cast<char>(c.value);
        // The field count takes bytes 47 and 48, low byte first: 4 x 256 + 3 = 1,027.
        if (c.offset == 48) bad[47] = 3;
        kxtest::WriteFileBytes(path, bad);
        auto f = NewFile(&owner);
        TKXDBErrorContext raised;
        EXPECT_EQ(CodeOf([&] { f->Open(); }, &raised), c.code) << "offset " << c.offset << " value " << int(c.value);
        // The table name in the error comes from the owner, since the data file itself was given
        // only a path.
        EXPECT_EQ(raised.Table, "schueler");
        // The file stays open for the table manager to close.
        EXPECT_TRUE(f->IsOpen());
    }
}

TEST_F(DataFileTest, SignatureOfTheWritingEngineOrTheDefaultIsAccepted) {
    // A file written under the default signature opens under any signature.
    Create(SchoolFields())->Close();
    manager.SetEngineSignature("Schulbuero 2");
    EXPECT_EQ(CodeOf([&] { Reopen(&owner); }), 0);

    // A file written under another signature only while it is the engine's.
    std::remove(path.c_str());
    // The new file carries the digest of "Schulbuero 2", the signature in force at this point.
    Create(SchoolFields())->Close();
    EXPECT_EQ(CodeOf([&] { Reopen(&owner); }), 0);
    manager.SetEngineSignature("Schulbuero 3");
    EXPECT_EQ(CodeOf([&] { Reopen(&owner); }), KXDB_BADSIGNATURE);
    // Going back to the default does not help. The default is accepted when it stands in the file,
    // not when it is merely the engine's signature, and this file holds neither the current nor
    // the default one.
    manager.SetEngineSignature(KXDB_DEFAULT_ENGINE_SIGNATURE);
    EXPECT_EQ(CodeOf([&] { Reopen(&owner); }), KXDB_BADSIGNATURE);
}

TEST_F(DataFileTest, ShortOrMissingFileFailsToOpen) {
    auto f = NewFile(&owner);
    EXPECT_EQ(CodeOf([&] { f->Open(); }), KXDB_OSENOENT);
    kxtest::WriteFileBytes(path, std::string(100, '\0'));
    auto g = NewFile(&owner);
    EXPECT_EQ(CodeOf([&] { g->Open(); }), KXDB_READERR);
    // A failed Open leaves the file open, so it has to be closed before Create builds a new file
    // at the same path.
    g->Close();
    // Descriptors shorter than the header's field count.
    Create(SchoolFields())->Close();
    // Keeps the header and the first of three descriptors, 1,280 bytes. The header passes its
    // checks, and the read of the descriptors then runs past the end.
    kxtest::WriteFileBytes(path, kxtest::ReadFileBytes(path).substr(0, 512 + 768));
    auto h = NewFile(&owner);
    EXPECT_EQ(CodeOf([&] { h->Open(); }), KXDB_READERR);
}

// ---------------------------------------------------------------------------
// Records and the chain of deleted slots

TEST_F(DataFileTest, RecordsAreWrittenAtTheirSlotsWithStatusLinkIdAndHash) {
    auto f = Create(SchoolFields());
    EXPECT_EQ(f->GetNextFreeRecord(), 1);  // empty table: the append position
    EXPECT_EQ(AddRecord(*f, 17, "Anna"), 1u);
    EXPECT_EQ(f->GetNextRecordSlot(), 2);
    EXPECT_EQ(AddRecord(*f, 18, "Bert"), 2u);
    Flush(*f);
    f->Close();

    // Slot 2 starts at 512 + 2304 + 64 = 2880. The bytes are read after Flush and Close, so they
    // show the file and not the cache.
    const std::string rec2 = RecordBytes(path, 3, 64, 2);
    EXPECT_EQ(rec2[0], 0);            // live
    // A live slot stores its own number in the link field, whereas a deleted one stores the next
    // slot of the chain. GetNextFree hides this and returns 0 for a live record, as checked
    // further down.
    EXPECT_EQ(LE32(rec2, 1), 2u);     // its own number
    EXPECT_EQ(LE32(rec2, 5), 2u);     // RecordID
    EXPECT_EQ(rec2[25], 1);           // Nr present
    EXPECT_EQ(LE32(rec2, 26), 18u);
    // The length is given explicitly because the closing zero byte belongs to the comparison;
    // without it the literal would end after "Bert".
    EXPECT_EQ(rec2.substr(31, 5), std::string("Bert\0", 5));
    std::uint8_t hash[16];
    // The hash runs over bytes 25 to 63, 39 in all, padding included. A plain MD5 over them equals
    // ComputeRecordHash here because the BLOB slot holds nothing but zeros.
    ComputeMD5Digest(rec2.data() + 25, 64 - 25, hash);  // BLOB slot is zero here
    EXPECT_EQ(rec2.substr(9, 16), std::string(reinterpret_cast<char*>(hash), 16));

    auto g = Reopen(&owner);
    EXPECT_EQ(g->GetRecordCount(), 2);
    EXPECT_EQ(g->GetLastRecordID(), 2);
    TKXDBBuffer* buffer = nullptr;
    // GetBuffer returns the record pinned through the general buffer type, so each successful call
    // needs its own ReleaseBuffer. For slots from 1 on the buffer is a record, which makes the
    // cast valid.
    ASSERT_TRUE(g->GetBuffer(nullptr, 0, 1, false, rdNone, buffer));
    auto* rec = static_cast<TKXDBRecord*>(buffer);
    EXPECT_EQ(rec->GetStatus(), KXDB_RECORD_LIVE);
    EXPECT_EQ(rec->GetNextFree(), 0u);  // a live slot has no chain link
    EXPECT_EQ(rec->GetRecordID(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec->Data()) + 31, 4), "Anna");
    g->ReleaseBuffer(rec);
}

TEST_F(DataFileTest, DeletedSlotsAreReusedLastDeletedFirst) {
    auto f = Create(SchoolFields());
    for (int i = 1; i <= 10; ++i) AddRecord(*f, i, "R" + std::to_string(i));
    // Deleting 3 makes it the head with link 0. Deleting 7 then makes 7 the head with link 3.
    DeleteRecord(*f, 3);
    DeleteRecord(*f, 7);
    // With a chain present GetNextFreeRecord gives its head. With an empty chain it gives the
    // append position instead, so the number alone does not tell whether a slot is being reused.
    EXPECT_EQ(f->GetNextFreeRecord(), 7);
    EXPECT_EQ(f->GetRecordCount(), 8);
    Flush(*f);

    // On disk: 7 is the head and links to 3, which ends the chain.
    const std::string rec7 = RecordBytes(path, 3, 64, 7);
    const std::string rec3 = RecordBytes(path, 3, 64, 3);
    EXPECT_EQ(rec7[0], 1);
    EXPECT_EQ(LE32(rec7, 1), 3u);
    EXPECT_EQ(rec3[0], 1);
    EXPECT_EQ(LE32(rec3, 1), 0u);
    EXPECT_EQ(LE32(kxtest::ReadFileBytes(path), 25), 7u);

    // Reopened, the chain still works as a stack.
    f->Close();
    auto g = Reopen(&owner);
    // Taking 7 moves the head to its link, 3; taking 3 moves it to 0. From then on new records go
    // to the end, here slot 11.
    EXPECT_EQ(AddRecord(*g, 100, "Neu1"), 7u);
    EXPECT_EQ(AddRecord(*g, 101, "Neu2"), 3u);
    EXPECT_EQ(g->GetNextFreeRecord(), 11);  // chain empty: the append position
    EXPECT_EQ(AddRecord(*g, 102, "Neu3"), 11u);
    Flush(*g);
    const std::string reused = RecordBytes(path, 3, 64, 3);
    EXPECT_EQ(reused[0], 0);
    // On reuse the link goes from chain end back to the slot's own number, the mark of a live
    // record.
    EXPECT_EQ(LE32(reused, 1), 3u);
    EXPECT_EQ(reused.substr(31, 5), std::string("Neu2\0", 5));
    // 10 added, 2 deleted and 3 added make 11, which equals the number of slots because no deleted
    // one is left.
    EXPECT_EQ(g->GetRecordCount(), 11);
}

TEST_F(DataFileTest, ABrokenChainNeverOverwritesALiveRecord) {
    auto f = Create(SchoolFields());
    for (int i = 1; i <= 3; ++i) AddRecord(*f, i, "R");
    Flush(*f);

    // Head pointing at a live record, beyond the slots, or negative.
    for (std::int32_t head : {2, 4, -1}) {
        // Three records occupy slots 1 to 3. Slot 2 is live and so cannot belong to the chain, 4
        // is still the append position, and -1 is no slot at all.
        f->SetNextFreeRecord(head);
        TKXDBRecord* rec = nullptr;
        EXPECT_EQ(CodeOf([&] { f->AllocateRecordSlot(nullptr, rec); }), KXDB_FILECORRUPT) << head;
        // On failure the caller gets no record, so there is nothing for it to release.
        EXPECT_EQ(rec, nullptr);
    }
    // Sets the raw head to 0, an empty chain, so that the deletion further down starts from a
    // sound state.
    f->SetNextFreeRecord(0);
    TKXDBBuffer* buffer = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, 2, false, rdNone, buffer));
    EXPECT_EQ(static_cast<TKXDBRecord*>(buffer)->GetStatus(), KXDB_RECORD_LIVE);
    // The 1 is the pin taken two lines above. A pin leaked by the attempt with head 2 would show
    // here as a higher count.
    EXPECT_EQ(buffer->PinCount(), 1);  // the failed attempts released it
    f->ReleaseBuffer(buffer);

    // A deleted slot whose link leaves the file.
    DeleteRecord(*f, 2);
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, 2, false, rdNone, buffer));
    // Slot 2 is now the head, but its link names slot 99 while the slots end at 3. Handing out
    // slot 2 would make 99 the next head, so the link has to be checked before the slot is given
    // away.
    static_cast<TKXDBRecord*>(buffer)->SetNextFree(99);
    f->ReleaseBuffer(buffer);
    TKXDBRecord* rec = nullptr;
    EXPECT_EQ(CodeOf([&] { f->AllocateRecordSlot(nullptr, rec); }), KXDB_FILECORRUPT);

    // Deleting a deleted slot again would make the chain loop.
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, 2, false, rdNone, buffer));
    // Slot 2 is still deleted after the failed allocation, and FreeRecordSlot refuses it by its
    // status. The buffer stays pinned after the error and is released by the caller.
    EXPECT_EQ(CodeOf([&] { f->FreeRecordSlot(static_cast<TKXDBRecord*>(buffer)); }), KXDB_KEYORRECDELETED);
    f->ReleaseBuffer(buffer);
}

TEST_F(DataFileTest, TruncateEmptiesTheRecordsAndResetsTheCounts) {
    auto f = Create(SchoolFields());
    for (int i = 1; i <= 4; ++i) AddRecord(*f, i, "R");
    DeleteRecord(*f, 2);
    f->NextBlobStamp();
    f->SetLastAutoInc(9);
    Flush(*f);
    // Taken after Flush, so that the write's own step of the counter is already included and the
    // difference below belongs to Truncate alone.
    const std::uint32_t counted = f->GetChangeCount();
    f->Truncate();
    EXPECT_EQ(f->GetRecordCount(), 0);
    EXPECT_EQ(f->GetNextFreeRecord(), 1);
    EXPECT_EQ(f->GetLastRecordID(), 0);
    EXPECT_EQ(f->GetLastAutoInc(), 0);
    // Other handles notice changes by this counter. If it went back to 0 it could come to equal a
    // value they have already seen, and they would miss the truncation.
    EXPECT_EQ(f->GetChangeCount(), counted + 1);  // never back to 0
    EXPECT_EQ(f->GetLastBlobStamp(), 1);  // stays
    EXPECT_TRUE(f->HeaderChangedFlag());
    // 2,816 bytes remain: the header and the three descriptors stay, and the record area is gone.
    EXPECT_EQ(f->GetSize(), 512 + 3 * 768);
    EXPECT_EQ(AddRecord(*f, 1, "Frisch"), 1u);  // no stale cached record in the way
    f->Truncate();
    // Truncate cuts the file but leaves the new header values in memory, flagged as changed.
    // Without this write the reopened table would read the older counts from disk.
    f->WriteHeader(false);
    f->Close();
    auto g = Reopen(&owner);
    EXPECT_EQ(g->GetFieldCount(), 3);
    EXPECT_EQ(AddRecord(*g, 1, "Neu"), 1u);
}

// ---------------------------------------------------------------------------
// Encryption

TEST_F(DataFileTest, EncryptedTableRoundTripsAndKeepsRecordsAndDescriptorsOutOfClearText) {
    // Has to come before Create, which takes the digest from the owner's password and writes the
    // descriptors through its cipher.
    owner.UsePassword("Geheim!");
    auto f = Create(SchoolFields(), true);
    AddRecord(*f, 4711, "Zebrafink");
    AddRecord(*f, 4712, "Kolibri");
    Flush(*f);
    f->Close();

    const std::string bytes = kxtest::ReadFileBytes(path);
    EXPECT_EQ(bytes[172], 1);
    const TKXDBDigest digest = TextDigest("Geheim!");
    EXPECT_EQ(bytes.substr(173, 16), std::string(digest.begin(), digest.end()));
    // The header is never enciphered; descriptors and records are.
    EXPECT_NE(bytes.find("Schülerdaten"), std::string::npos);
    EXPECT_EQ(bytes.find("Name"), std::string::npos);
    EXPECT_EQ(bytes.find("Zebrafink"), std::string::npos);
    EXPECT_EQ(bytes.find("Kolibri"), std::string::npos);

    // The right password reads everything back.
    FakeOwner reader(manager);
    // This owner's cipher has not been keyed yet. Open has to read the clear header, pass its
    // digest to CheckPassword and only then decipher the descriptors.
    reader.password = "Geheim!";
    auto g = Reopen(&reader);
    EXPECT_TRUE(g->IsEncrypted());
    EXPECT_EQ(g->GetFieldDesc(2)->Name, "Name");
    EXPECT_EQ(g->GetFieldDesc(2)->Offset, 30);
    TKXDBBuffer* buffer = nullptr;
    ASSERT_TRUE(g->GetBuffer(nullptr, 0, 2, true, rdForward, buffer));
    auto* rec = static_cast<TKXDBRecord*>(buffer);
    EXPECT_EQ(rec->GetRecordID(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec->Data()) + 31, 7), "Kolibri");
    std::uint8_t stored[16], computed[16];
    rec->GetRecordHash(stored);
    ComputeRecordHash(rec->Data(), g->GetRecordSize(), g->FieldDescs(), computed);
    // The hash covers the clear text. It matches after the round trip only if both the stored hash
    // and the fields were deciphered correctly.
    EXPECT_TRUE(SameDigest(stored, computed));
    g->ReleaseBuffer(rec);
    ASSERT_TRUE(g->GetBuffer(nullptr, 0, 1, false, rdNone, buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->Data()) + 31, 9), "Zebrafink");
    g->ReleaseBuffer(buffer);
    g->Close();

    // A wrong password, or no table manager at all, opens nothing.
    FakeOwner wrong(manager);
    // Differs from the right password only in the case of its first letter: the digest is taken
    // from the text as typed.
    wrong.password = "geheim!";
    EXPECT_EQ(CodeOf([&] { Reopen(&wrong); }), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(CodeOf([&] { Reopen(nullptr); }), KXDB_NOTSUFFTABLERIGHTS);
}

TEST_F(DataFileTest, ReadAheadOverEncryptedRecordsDeciphersEachAndKeepsAHeldOne) {
    owner.UsePassword("pw");
    auto f = Create(SchoolFields(), true);
    for (int i = 1; i <= 3; ++i) AddRecord(*f, i, "Name" + std::to_string(i));
    Flush(*f);
    // Empties the cache so that the records below come from disk and pass through the cipher.
    f->ClearBuffers();
    // Record 2 is held, changed, while a read-ahead over 1..3 passes it.
    TKXDBBuffer* two = nullptr;
    ASSERT_TRUE(f->GetBuffer(nullptr, 0, 2, false, rdNone, two));
    // Copies 10 bytes, the nine letters and the closing zero, so that nothing of the old name
    // follows the new one.
    std::memcpy(two->Data() + 31, "Geaendert", 10);
    // Without this mark Flush would not write the change, as it looks at dirty buffers only.
    two->SetModified(true);
    // Any cursor makes the owner's read-ahead count apply (the fake never
    // looks at it).
    auto* cursor = reinterpret_cast<TKXDBFileReader*>(&owner);
    TKXDBBuffer* one = nullptr;
    ASSERT_TRUE(f->GetBuffer(cursor, 0, 1, true, rdForward, one));
    EXPECT_EQ(f->CachedBufferCount(), 3);  // one physical read brought 1 and 3 as well
    EXPECT_EQ(std::string(reinterpret_cast<char*>(one->Data()) + 31, 5), "Name1");
    // The read-ahead fetches the old bytes of slot 2 along with its neighbours. They must not be
    // copied or deciphered into the held buffer, or the unsaved change would be lost.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(two->Data()) + 31, 9), "Geaendert");
    TKXDBBuffer* three = f->FindCachedBuffer(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(three->Data()) + 31, 5), "Name3");
    EXPECT_EQ(static_cast<TKXDBRecord*>(three)->GetRecordID(), 3u);
    f->ReleaseBuffer(one);
    f->ReleaseBuffer(two);
    Flush(*f);
    f->Close();

    FakeOwner reader(manager);
    reader.password = "pw";
    // Opened through a second owner, so the record is read from disk and shows that the held
    // change was written in enciphered form.
    auto g = Reopen(&reader);
    ASSERT_TRUE(g->GetBuffer(nullptr, 0, 2, false, rdNone, two));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(two->Data()) + 31, 9), "Geaendert");
    g->ReleaseBuffer(two);
}

// ---------------------------------------------------------------------------
// Header writes and change detection

TEST_F(DataFileTest, HeaderIsWrittenOnlyWhenChangedAndOtherHandlesSeeTheCounter) {
    Create(SchoolFields())->Close();
    auto f = Reopen(&owner);
    const std::uint32_t start = f->GetChangeCount();
    EXPECT_FALSE(f->WriteHeader(false));
    f->SetRecordCount(0);  // no change: no flag
    // The setter takes the raw chain head, 0 for an empty chain, whereas the getter would answer 1
    // here, the append position. Passing the getter's result back would therefore turn an empty
    // chain into one starting at slot 1.
    f->SetNextFreeRecord(0);
    f->SetLastRecordID(0);
    EXPECT_FALSE(f->WriteHeader(false));
    EXPECT_EQ(f->GetChangeCount(), start);

    auto other = Reopen(&owner);
    EXPECT_FALSE(other->HeaderChanged());

    f->IncRecordCount();
    EXPECT_TRUE(f->WriteHeader(false));
    EXPECT_EQ(f->GetChangeCount(), start + 1);
    EXPECT_TRUE(owner.written);
    // HeaderChanged compares the counter on disk with the one this handle knows and, when they
    // differ, takes over the new header. That is why the record count is current afterwards and
    // the second call gives false.
    EXPECT_TRUE(other->HeaderChanged());
    EXPECT_EQ(other->GetRecordCount(), 1);
    EXPECT_FALSE(other->HeaderChanged());

    // Flagging counts a change without writing; the next write carries it.
    f->FlagHeaderChanged();
    // The counter moves in memory alone: the file still holds start + 1, so the other handle sees
    // nothing. The write adds a step of its own, and the other handle goes from start + 1 straight
    // to start + 3.
    EXPECT_EQ(f->GetChangeCount(), start + 2);
    EXPECT_FALSE(other->HeaderChanged());
    EXPECT_TRUE(f->WriteHeader(false));
    EXPECT_TRUE(other->HeaderChanged());
    EXPECT_EQ(other->GetChangeCount(), start + 3);
    EXPECT_TRUE(f->WriteHeader(true));  // forced
}

TEST_F(DataFileTest, IdCountersWrapFromTheLargestValueToOne) {
    auto f = Create(SchoolFields());
    EXPECT_EQ(f->NextRecordID(), 1);
    // One below the largest signed 32-bit value. The next ID is that largest value, and the one
    // after it starts again at 1: adding on would overflow, and 0 is what a table without any IDs
    // holds.
    f->SetLastRecordID(2147483646);
    EXPECT_EQ(f->NextRecordID(), 2147483647);
    EXPECT_EQ(f->NextRecordID(), 1);
    EXPECT_EQ(f->GetLastRecordID(), 1);
    // BLOB stamps have their own counter, which starts at 1 regardless of the record IDs drawn
    // above.
    EXPECT_EQ(f->NextBlobStamp(), 1);
    EXPECT_EQ(f->NextBlobStamp(), 2);
}

TEST_F(DataFileTest, HeaderValuesSurviveTheWriteAndGetHeaderGivesTheImage) {
    auto f = Create(SchoolFields());
    TKXDBDigest pw = TextDigest("x");
    // The description is longer than its field. Its length byte is at 71 and the text has bytes 72
    // to 171, as the encryption flag follows at 172, so 100 of the 130 characters are kept. The
    // digest is stored even though the table is not encrypted.
    f->SetHeaderValues(1031, 5, 88, 1024, 8192, std::string(130, 'd'), pw.data(), false, 6);
    f->WriteHeader(false);
    std::uint8_t image[512];
    f->GetHeader(image);
    std::string onDisk = kxtest::ReadFileBytes(path).substr(0, 512);
    // On disk the changed flag stands as it was at the write; in memory it
    // was cleared after it.
    EXPECT_EQ(onDisk[197], 1);
    EXPECT_EQ(image[197], 0);
    // Evens out the one byte that may differ, so that the remaining 511 can be compared as a
    // whole.
    onDisk[197] = 0;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 512), onDisk);
    f->Close();
    auto g = Reopen(&owner);
    EXPECT_EQ(g->GetLocaleID(), 1031u);
    EXPECT_EQ(g->GetLastAutoInc(), 88);
    EXPECT_EQ(g->GetBlobBlockSize(), 1024);
    EXPECT_EQ(g->GetIndexPageSize(), 8192);
    EXPECT_EQ(g->GetDescription(), std::string(100, 'd'));
    EXPECT_EQ(g->GetPasswordDigest(), pw);
}

// ---------------------------------------------------------------------------
// Field lookup

TEST_F(DataFileTest, FieldsAreFoundByNumberAndNameAndThePseudoFieldsByEither) {
    auto f = Create(SchoolFields());
    struct NameCase {
        const char* name;
        std::int32_t number;
    };
    // Real fields count from 1, the pseudo fields have negative numbers, and 0 means not found.
    // Case is ignored for both kinds.
    const NameCase cases[] = {{"RecordID", -1}, {"recordid", -1}, {"RECORDHASH", -2}, {"Name", 2},
                              {"nAmE", 2},      {"FOTO", 3},      {"Vorname", 0},      {"", 0}};
    for (const NameCase& c : cases) EXPECT_EQ(f->GetFieldNoByName(c.name), c.number) << c.name;

    const TKXDBFieldDescriptor* id = f->FindFieldDescByName("recordID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->FieldNo, -1);
    EXPECT_EQ(id->FieldType, kxftInteger);
    EXPECT_EQ(id->PhysicalSize, 4);
    // The pseudo fields point into the record header, in front of the first real field at 25:
    // RecordID has bytes 5 to 8 and the hash bytes 9 to 24. They have no presence flag, so the
    // offset leads straight to the value.
    EXPECT_EQ(id->Offset, 5);
    const TKXDBFieldDescriptor* hash = f->GetFieldDesc(-2);
    EXPECT_EQ(hash->FieldType, kxftBytes);
    EXPECT_EQ(hash->SubType, 100);
    EXPECT_EQ(hash->Size, 16);
    EXPECT_EQ(hash->PhysicalSize, 16);
    EXPECT_EQ(hash->Offset, 9);
    EXPECT_EQ(f->FindFieldDesc(-2), hash);

    EXPECT_EQ(f->FindFieldDesc(3)->Name, "Foto");
    EXPECT_EQ(f->FindFieldDesc(3)->LookupPosition, 3);
    EXPECT_EQ(f->FindFieldDesc(4), nullptr);
    EXPECT_EQ(f->FindFieldDescByName("NAME")->LookupPosition, 2);
    EXPECT_EQ(f->GetFieldDesc(0), nullptr);
    EXPECT_EQ(f->GetFieldDesc(4), nullptr);
}

TEST_F(DataFileTest, UpdateFieldDescChangesTextsButNeverTheLayout) {
    auto f = Create(SchoolFields());
    // Mixes values that may change with ones that must not. Type, size and offset describe how
    // existing records lie on disk, so taking them over would make stored data unreadable; the
    // checks after reopening expect the old ones.
    TKXDBFieldDescriptor change = Field("Nachname", kxftInteger, 99, kxstFixedChar);
    change.FieldNo = 2;
    change.Offset = 1;
    change.Description = "Familienname";
    change.Required = true;
    change.DefaultValue = "Muster";
    f->UpdateFieldDesc(2, change);
    EXPECT_TRUE(f->DescriptorsChanged());
    // The first write clears the mark, so the second finds nothing to do and returns false.
    EXPECT_TRUE(f->WriteFieldDescs());
    EXPECT_FALSE(f->WriteFieldDescs());  // nothing left to write
    f->Close();
    auto g = Reopen(&owner);
    const TKXDBFieldDescriptor* d = g->GetFieldDesc(2);
    EXPECT_EQ(d->Name, "Nachname");
    EXPECT_EQ(d->SubType, kxstFixedChar);
    EXPECT_EQ(d->Description, "Familienname");
    EXPECT_TRUE(d->Required);
    EXPECT_EQ(d->DefaultValue, "Muster");
    EXPECT_EQ(d->FieldType, kxftString);
    EXPECT_EQ(d->Size, 20);
    EXPECT_EQ(d->PhysicalSize, 21);
    EXPECT_EQ(d->Offset, 30);
    EXPECT_EQ(CodeOf([&] { g->UpdateFieldDesc(4, change); }), KXDB_OUTOFRANGE);
}

// ---------------------------------------------------------------------------
// Locks

TEST_F(DataFileTest, RecordTableAndSemaphoreLocksConflictAcrossHandles) {
    Create(SchoolFields())->Close();
    auto a = Reopen(&owner);
    auto b = Reopen(&owner);
    // The table is empty: a record lock is taken on a number, and no record has to exist for it.
    ASSERT_TRUE(a->LockRecord(5));
    EXPECT_FALSE(b->LockRecord(5));
    EXPECT_TRUE(b->LockRecord(6));
    // The table lock covers every record lock.
    EXPECT_FALSE(b->LockTable());
    EXPECT_FALSE(a->LockTable());  // b holds record 6
    EXPECT_TRUE(b->UnlockRecord(6));
    EXPECT_TRUE(a->UnlockRecord(5));
    // Succeeds only now that neither handle holds a record lock any more.
    ASSERT_TRUE(a->LockTable());
    EXPECT_FALSE(b->LockRecord(1));
    // The table lock reaches up to the highest record number the engine allows, not just to the
    // slots in use, so no record can be locked past its end.
    EXPECT_FALSE(b->LockRecord(manager.MaxRecordCount()));
    // Semaphores lie outside the table region.
    EXPECT_TRUE(b->LockSemaphore(1));
    EXPECT_FALSE(a->LockSemaphore(1));
    EXPECT_TRUE(a->LockSemaphore(2));
    EXPECT_TRUE(a->UnlockTable());
    EXPECT_TRUE(b->LockRecord(1));
    EXPECT_TRUE(b->UnlockSemaphore(1));
    EXPECT_TRUE(a->LockSemaphore(1));
}

// ---------------------------------------------------------------------------
// Verify and repair of the header

class HeaderCheckTest : public DataFileTest {
protected:
    // A file with the given descriptors and header values as they stand,
    // bypassing the checks of table creation; reopened.
    std::unique_ptr<TKXDBDataFile> Damaged(std::vector<TKXDBFieldDescriptor> descs,
                                           const std::function<void(TKXDBDataHeader&)>& editHeader = {},
                                           std::int64_t extraBytes = 0) {
        // A real file is created first so that the header has a valid version and signature. The
        // damaged image then passes the checks of Open, and its faults are left for VerifyHeader
        // and RepairHeader to find.
        auto f = NewFile(&owner);
        f->CreateNew();
        f->SetFieldDescs(Layout(SchoolFields()));  // for the header fields only
        TKXDBDataHeader h = f->Header();
        f->Close();
        // The counts and the record size are worked out from the descriptors as given, so a
        // damaged descriptor does not add a header fault by disagreeing with them.
        h.FieldCount = static_cast<std::uint16_t>(descs.size());
        h.RecordSize = static_cast<std::uint16_t>(CalcRecordSize(descs));
        h.BlobFieldCount = 0;
        for (const auto& d : descs) h.BlobFieldCount += d.FieldType == kxftBLOB;
        // Runs after the derived values are set, so a test can replace any of them with a wrong
        // one.
        if (editHeader) editHeader(h);
        std::string bytes(512 + 768 * descs.size(), '\0');
        WriteDataHeader(h, reinterpret_cast<std::uint8_t*>(bytes.data()));
        for (std::size_t i = 0; i < descs.size(); ++i) {
            auto* out = reinterpret_cast<std::uint8_t*>(bytes.data()) + 512 + 768 * i;
            WriteFieldDescriptor(descs[i], out);
            // A name beyond its field, as a damaged file may hold it.
            if (descs[i].Name.size() > 60) {
                // The name is put in by hand, with its length byte at 2 and its text from 3. With
                // 61 letters it runs one byte past the 60 that a valid name may have.
                out[2] = static_cast<std::uint8_t>(descs[i].Name.size());
                std::memcpy(out + 3, descs[i].Name.data(), descs[i].Name.size());
            }
        }
        // Filler for the record area. The header checks look at how long this area is, so the
        // bytes need not form valid records.
        bytes += std::string(std::size_t(extraBytes), 'r');
        kxtest::WriteFileBytes(path, bytes);
        return Reopen(&owner);
    }
};

TEST_F(HeaderCheckTest, HealthyHeaderPassesAllChecks) {
    auto f = Create(SchoolFields());
    for (int i = 1; i <= 3; ++i) AddRecord(*f, i, "R");
    DeleteRecord(*f, 2);
    Flush(*f);
    EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), 0);
    // The second argument is true for checking only. The result is true when no fault was found,
    // and then nothing is logged either.
    EXPECT_TRUE(f->RepairHeader(nullptr, true));
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(HeaderCheckTest, EachDescriptorFaultIsReportedAndRepairedAsTheTableSays) {
    // One damage to the field Name, with the message expected when checking. Repair logs the same
    // message with an ending that tells whether the fault could be fixed, and the last function
    // checks the field afterwards.
    struct Case {
        const char* what;
        std::function<void(TKXDBFieldDescriptor&)> damage;
        std::string verifyMessage;
        std::string repairEnding;
        std::function<void(const TKXDBFieldDescriptor&)> repaired;
    };
    // Lengths are cut to what fits into 512 bytes: a string of 600 becomes 512, and a wide string
    // of 300 becomes 256 characters of two bytes, so both take 512 + 1 = 513 physical bytes. An
    // unknown type and a string of size 0 cannot be fixed, because nothing in the descriptor tells
    // the right value.
    const std::vector<Case> cases = {
        {"blank name", [](auto& d) { d.Name = ""; }, "Invalid field name (blank) for field # 2 in table header",
         ", error fixed", [](auto& d) { EXPECT_EQ(d.Name, "Repaired_Fld2"); }},
        {"first character", [](auto& d) { d.Name = "2Name"; },
         "Invalid field name (first character) for field 2Name in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Name, "_2Name"); }},
        {"umlaut first is fine but 255 is not", [](auto& d) { d.Name = "\xFFName"; },
         "Invalid field name (first character) for field \xFFName in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Name, "_\xFFName"); }},
        {"too long", [](auto& d) { d.Name = std::string(61, 'L'); },
         "Invalid field name (too long) for field " + std::string(61, 'L') + " in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Name, std::string(60, 'L')); }},
        {"type 0", [](auto& d) { d.FieldType = 0; d.Size = 0; },
         "Invalid field data type (Unknown) for field Name in table header", ", error cannot be fixed",
         [](auto& d) { EXPECT_EQ(d.FieldType, 0); }},
        {"string too long", [](auto& d) { d.Size = 600; },
         "Invalid field length for field Name in table header (600)", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Size, 512); EXPECT_EQ(d.PhysicalSize, 513); }},
        {"wide string too long", [](auto& d) { d.SubType = kxstWideChar; d.Size = 300; },
         "Invalid field length for field Name in table header (300)", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Size, 256); EXPECT_EQ(d.PhysicalSize, 513); }},
        {"string of size 0", [](auto& d) { d.Size = 0; },
         "Invalid field length for field Name in table header (0)", ", error cannot be fixed",
         [](auto& d) { EXPECT_EQ(d.Size, 0); }},
        {"size on an integer", [](auto& d) { d.FieldType = kxftInteger; d.Size = 20; },
         "Invalid field length for field Name in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.Size, 0); EXPECT_EQ(d.PhysicalSize, 4); }},
        {"default", [](auto& d) { d.FieldType = kxftInteger; d.Size = 0; d.DefaultValue = "zwölf"; },
         "Invalid default value for field Name in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.DefaultValue, ""); }},
        {"minimum", [](auto& d) { d.FieldType = kxftDate; d.Size = 0; d.MinValue = "31.12.2020"; },
         "Invalid minimum value for field Name in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.MinValue, ""); }},
        {"maximum", [](auto& d) { d.FieldType = kxftBLOB; d.Size = 0; d.MaxValue = "x"; },
         "Invalid maximum value for field Name in table header", ", error fixed",
         [](auto& d) { EXPECT_EQ(d.MaxValue, ""); }},
        {"decimals", [](auto& d) { d.Scale = 2; }, "Invalid field decimals for field Name in table header",
         ", error fixed", [](auto& d) { EXPECT_EQ(d.Scale, 0); EXPECT_EQ(d.PhysicalScale, 0); }},
        {"offset", [](auto& d) { d.Offset = 31; }, "Invalid field offset for field Name in table header",
         ", error fixed", [](auto& d) { EXPECT_EQ(d.Offset, 30); }},
        {"number", [](auto& d) { d.FieldNo = 9; }, "Invalid field number for field Name in table header",
         ", error fixed", [](auto& d) { EXPECT_EQ(d.FieldNo, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TKXDBFieldDescriptor> descs = SchoolFields();
        c.damage(descs[1]);
        // Later faults (offsets, record size) may follow; the first message
        // is the one under test.
        descs[1].DerivePhysical();
        auto f = Damaged(descs);
        // A copy, not a pointer, because reading the descriptors again and repairing them both
        // change what the pointer would show.
        const auto before = *f->GetFieldDesc(2);
        EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), KXDB_HEADERCORRUPT);

        owner.log.clear();
        f->ReadFieldDescs();
        EXPECT_FALSE(f->RepairHeader(nullptr, true));
        // Ends the test if nothing was logged, since front() on an empty list is undefined.
        ASSERT_FALSE(owner.log.empty());
        EXPECT_EQ(owner.log.front(), c.verifyMessage);
        EXPECT_EQ(f->GetFieldDesc(2)->Name, before.Name);  // verify only changes nothing
        EXPECT_EQ(f->GetFieldDesc(2)->Size, before.Size);
        EXPECT_FALSE(f->DescriptorsChanged());

        owner.log.clear();
        // False means that faults were found, even where they have been fixed. A caller learns
        // that the table is sound only from a further run.
        EXPECT_FALSE(f->RepairHeader(nullptr, false));
        ASSERT_FALSE(owner.log.empty());
        EXPECT_EQ(owner.log.front(), c.verifyMessage + c.repairEnding);
        c.repaired(*f->GetFieldDesc(2));
        // Holds for the cases that cannot be fixed too: a repair run marks header and descriptors
        // as changed whatever it finds. Nothing is on disk until both are written.
        EXPECT_TRUE(f->DescriptorsChanged());
        EXPECT_TRUE(f->HeaderChangedFlag());
        // The next case writes a new file at the same path, so this handle must be closed first.
        f->Close();
    }
}

TEST_F(HeaderCheckTest, RepairedHeaderIsWrittenAndThenPassesTheChecks) {
    std::vector<TKXDBFieldDescriptor> descs = SchoolFields();
    descs[0].Name = "1Nr";
    // The clash arises only during the repair. Field 1 becomes "_1Nr" while this one is still
    // "1nr"; then this one becomes "_1nr", equals the first apart from case, and gets its number
    // in front: "_2_1nr".
    descs[1].Name = "1nr";  // repeats the first name without regard to case
    descs[1].Offset = 99;
    descs[2].FieldNo = 7;
    auto f = Damaged(descs, [](TKXDBDataHeader& h) {
        // 8 against the 64 the fields need, 3 BLOB fields against 1, and slot and chain values
        // that do not fit a file without records. The version is the current one and causes no
        // message.
        h.RecordSize = 8;
        h.BlobFieldCount = 3;
        h.NextRecordSlot = 5;
        h.NextFreeRecord = 9;
        h.Version = 6;
    });
    owner.log.clear();
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    const std::vector<std::string> expected = {
        "Invalid field name (first character) for field 1Nr in table header, error fixed",
        "Invalid field name (first character) for field 1nr in table header, error fixed",
        "Invalid field name (duplicate) for field _1nr in table header, error fixed",
        "Invalid field offset for field _2_1nr in table header, error fixed",
        "Invalid field number for field Foto in table header, error fixed",
        "Invalid physical record length in table header, error fixed",
        "Physical record count not correct, error fixed",
        "Invalid next free record pointer, error fixed",
        "Invalid BLOB field count in table header, error fixed",
    };
    // The order counts: faults of the descriptors come first, field by field, then record length,
    // slot count, chain head and BLOB count. Later messages use the name already repaired, as
    // "_2_1nr" in the offset line shows.
    EXPECT_EQ(owner.log, expected);
    EXPECT_EQ(f->GetFieldDesc(1)->Name, "_1Nr");
    // The number goes in front behind a "_", so that the name stays valid.
    EXPECT_EQ(f->GetFieldDesc(2)->Name, "_2_1nr");
    EXPECT_EQ(f->GetRecordSize(), 64);
    // The file has no bytes behind its descriptors, so it holds no records and the next slot is 1.
    EXPECT_EQ(f->GetNextRecordSlot(), 1);
    EXPECT_EQ(f->GetBlobFieldCount(), 1);

    f->WriteHeader(false);
    // RepairHeader works in memory, and header and descriptors are written separately. Leaving out
    // either write would bring its faults back at the next open.
    f->WriteFieldDescs();
    f->Close();
    auto g = Reopen(&owner);
    owner.log.clear();
    EXPECT_TRUE(g->RepairHeader(nullptr, true)) << ::testing::PrintToString(owner.log);
    EXPECT_EQ(CodeOf([&] { g->VerifyHeader(); }), 0);
    EXPECT_TRUE(g->RepairHeader(nullptr, true));
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(HeaderCheckTest, RecordAreaFaultsAreFoundAndATornTailIsCutOnlyWhenRepairing) {
    // Two whole records and 10 bytes of a third.
    auto f = Damaged(SchoolFields(), [](TKXDBDataHeader& h) { h.NextRecordSlot = 3; }, 2 * 64 + 10);
    // 512 + 2304 + 128 + 10 = 2,954 bytes, of which 2,944 end on a whole record.
    const std::int64_t fullSize = 512 + 3 * 768 + 2 * 64 + 10;
    EXPECT_EQ(f->GetSize(), fullSize);
    EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), KXDB_HEADERCORRUPT);

    owner.log.clear();
    EXPECT_FALSE(f->RepairHeader(nullptr, true));
    EXPECT_EQ(owner.log, std::vector<std::string>{"Physical records not aligned on even record size boundaries"});
    EXPECT_EQ(f->GetSize(), fullSize);

    owner.log.clear();
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    EXPECT_EQ(owner.log,
              std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed"});
    EXPECT_EQ(f->GetSize(), fullSize - 10);
    EXPECT_EQ(kxtest::ReadFileBytes(path).size(), std::size_t(fullSize - 10));
    EXPECT_EQ(f->GetNextRecordSlot(), 3);  // the two whole records stay counted
    // Closed before Damaged writes the next file at the same path.
    f->Close();

    // Wrong slot count and chain head, reported and repaired.
    auto g = Damaged(SchoolFields(), [](TKXDBDataHeader& h) { h.NextRecordSlot = 2; h.NextFreeRecord = 3; },
                     2 * 64);
    owner.log.clear();
    EXPECT_FALSE(g->RepairHeader(nullptr, true));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"Physical record count not correct",
                                                   "Invalid next free record pointer"}));
    EXPECT_EQ(g->GetNextRecordSlot(), 2);  // unchanged when only verifying
    EXPECT_FALSE(g->RepairHeader(nullptr, false));
    // The slot count is worked out from the file size: 128 bytes of records / 64 = 2 records, so
    // the next slot is 3.
    EXPECT_EQ(g->GetNextRecordSlot(), 3);
    EXPECT_EQ(g->GetNextFreeRecord(), 3);  // head 0: the append position
}

TEST_F(HeaderCheckTest, NamesEqualAfterTrimmingAndCaseAreDuplicates) {
    std::vector<TKXDBFieldDescriptor> descs = SchoolFields();
    // Differs from "Nr" in case and in trailing blanks, neither of which makes a name distinct.
    descs[1].Name = "nR  ";
    auto f = Damaged(descs);
    EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), KXDB_HEADERCORRUPT);
    owner.log.clear();
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    // The first of the pair is renamed; the second then no longer clashes.
    EXPECT_EQ(owner.log, std::vector<std::string>{"Invalid field name (duplicate) for field Nr in table header, error fixed"});
    // Fields are repaired in order and field 1 already clashes with field 2 when its turn comes,
    // so field 1 is the one renamed. Field 2 keeps its blanks, since they are no fault in
    // themselves.
    EXPECT_EQ(f->GetFieldDesc(1)->Name, "_1Nr");
    EXPECT_EQ(f->GetFieldDesc(2)->Name, "nR  ");
}

TEST_F(HeaderCheckTest, LocaleThatIsNotInstalledFailsVerifyOnly) {
    auto f = Damaged(SchoolFields(), [](TKXDBDataHeader& h) { h.LocaleID = 0x7FFF0001; });
    // A missing locale raises its own code instead of the general one for a corrupt header, so a
    // caller can tell the two apart.
    EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), KXDB_CANNOTLOADLDDRV);
    owner.log.clear();
    // What the open refuses, verify reports, and repair gives the table the
    // default locale.
    EXPECT_FALSE(f->RepairHeader(nullptr, true));
    EXPECT_EQ(f->GetLocaleID(), 0x7FFF0001u);
    EXPECT_FALSE(f->RepairHeader(nullptr, false));
    EXPECT_EQ(f->GetLocaleID(), KXDB_ANSI_LOCALE);
    // The locale was replaced in memory, and VerifyHeader passes on this handle without the header
    // having been written.
    EXPECT_EQ(CodeOf([&] { f->VerifyHeader(); }), 0);
}

TEST_F(HeaderCheckTest, RepairSetsTheCurrentVersionAndEmptiesTheChain) {
    auto f = Create(SchoolFields());
    for (int i = 1; i <= 3; ++i) AddRecord(*f, i, "R");
    DeleteRecord(*f, 2);
    Flush(*f);
    owner.log.clear();
    // A sound table gives true and no messages, yet the repair still changes it: the chain is
    // emptied and both parts are marked for writing. Slot 2 is then reached by no chain until one
    // is built again.
    EXPECT_TRUE(f->RepairHeader(nullptr, false));
    EXPECT_TRUE(owner.log.empty());
    EXPECT_EQ(f->GetNextFreeRecord(), 4);  // chain emptied for the record repair to rebuild
    EXPECT_EQ(f->GetTableVersion(), 6);
    EXPECT_TRUE(f->HeaderChangedFlag());
    EXPECT_TRUE(f->DescriptorsChanged());
}

}  // namespace data_file_test
}  // namespace
