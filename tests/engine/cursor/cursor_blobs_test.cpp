// BLOB handles of the cursor: opening shares one handle per field, reading
// and writing the in-memory content, freeing, cancelling and trigger copies,
// writing the contents back with the record (chain reuse, empty BLOBs,
// compression), the stale-stamp re-read across sessions and damaged chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/containers.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cursor_blobs_test {

// Field numbers count from 1, while def.Fields in MakeAkten counts from 0, so kNotiz (2) is
// Fields[1] and kBild (3) is Fields[2].
constexpr std::int32_t kNr = 1;
constexpr std::int32_t kNotiz = 2;  // plain BLOB
constexpr std::int32_t kBild = 3;   // compressed BLOB
// Smallest block size: 46 data bytes per block, so short texts span chains.
constexpr std::int32_t kBlockSize = 64;
// The content bytes one block carries; tests give lengths as multiples of it to choose the chain
// length, e.g. 3 * 46 = 138 bytes fill three blocks exactly.
constexpr std::uint32_t kBlockData = kBlockSize - KXDB_BLOCK_HEADER_SIZE;

// Repeats a run of 26 characters starting at first. As 26 does not divide the 46 bytes of a block,
// neighbouring blocks differ: with 'a' the second block begins at index 46, 46 % 26 = 20, so with
// 'u'. Blocks read in the wrong order therefore fail a comparison.
std::string Text(std::size_t n, char first = 'a') {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + static_cast<char>(i % 26));
    return s;
}

// Works on raw record buffers the way a caller of the cursor does. A BLOB field moves between two
// states: closed, where the record holds the first block's number or 0, and open, where it holds
// the negated number of a handle. The static helpers read or switch that state, and Post moves a
// buffer with open handles back into the table.
class CursorBlobsTest : public kxtest::CursorFixture {
protected:
    // Creates the table named by the member table. Only Bild gets a compression level, so Notiz
    // shows chain lengths that follow directly from the content size. textFields lists field
    // numbers to be text indexed, which makes their handles keep a before image.
    void MakeAkten(const std::vector<std::int16_t>& textFields = {}) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Notiz", kxftBLOB}, {"Bild", kxftBLOB}}, {}, {}, textFields);
        // The definition has to be complete before CreateTable, which is the last step here; the
        // chain arithmetic in the tests depends on this block size.
        def.BlobBlockSize = kBlockSize;
        def.Fields[1].SubType = kxstMemo;
        def.Fields[2].SubType = kxstGraphic;
        def.Fields[2].CompressionLevel = 6;
        CreateTable(table, def);
    }

    // Opens the current table in the fixture's database, or in the one passed, which is how a test
    // gets a cursor of another session. The tests that loop over several tables Destroy their
    // cursors at the end of each round.
    TKXDBCursor* OpenAkten(TKXDBDatabaseManager* database = nullptr) {
        TKXDBCursor* c = TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->SetRecordOrderOnly(true);
        c->OpenCursor();
        return c;
    }

    // Builds a record that is not in the table yet. The buffer is zeroed, so both BLOB fields
    // start as NULL with reference 0 and stamp 0; only Nr gets its null byte set to 1 and its
    // value stored behind it.
    static std::vector<std::uint8_t> NewRecord(TKXDBCursor& c, std::int32_t nr) {
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(kNr);
        rec[d->Offset] = 1;
        PutLEInt32(rec.data() + d->Offset + 1, nr);
        return rec;
    }

    // A BLOB field is laid out as one null byte, a 32-bit reference at +1 and a 32-bit stamp at
    // +5. The reference is the first block when positive, no chain when 0, and an open handle when
    // negative: -3 means handle 3.
    static std::int32_t Ref(TKXDBCursor& c, const std::vector<std::uint8_t>& rec, std::int32_t field) {
        return GetLEInt32(rec.data() + c.CursorFieldDesc(field)->Offset + 1);
    }
    // The stamp ties the record to its chain: the first block carries the same value, and a
    // mismatch on opening means that the record copy is out of date or the chain is damaged.
    static std::int32_t Stamp(TKXDBCursor& c, const std::vector<std::uint8_t>& rec, std::int32_t field) {
        return GetLEInt32(rec.data() + c.CursorFieldDesc(field)->Offset + 5);
    }
    // 1 when the field has content, 0 when it is NULL; an empty BLOB counts as NULL.
    static std::uint8_t NullByte(TKXDBCursor& c, const std::vector<std::uint8_t>& rec, std::int32_t field) {
        return rec[c.CursorFieldDesc(field)->Offset];
    }

    // Replaces the whole content of a field already open for writing. The cut to 0 is needed
    // because PutBlob only overwrites the range it is given: writing "neu" over "Klassenfahrt"
    // without it would leave "neussenfahrt".
    static void Put(TKXDBCursor& c, std::vector<std::uint8_t>& rec, std::int32_t field, const std::string& s) {
        c.TruncateBlob(field, rec.data(), 0, false);
        c.PutBlob(field, rec.data(), 0, s.data(), static_cast<std::uint32_t>(s.size()), false);
    }

    // Reads an open field. The string is cut to the count GetBlob reports, so a short read shows
    // up as a shorter string and not as trailing zero bytes.
    static std::string ReadAll(TKXDBCursor& c, const std::vector<std::uint8_t>& rec, std::int32_t field) {
        std::uint32_t size = 0;
        c.GetBlobSize(field, rec.data(), size, false);
        std::string s(size, '\0');
        std::uint32_t got = 0;
        c.GetBlob(field, rec.data(), 0, s.data(), size, got, false);
        s.resize(got);
        return s;
    }

    // The content of a field as a fresh open shows it (then freed again).
    static std::string Content(TKXDBCursor& c, std::vector<std::uint8_t>& rec, std::int32_t field) {
        // Opening replaces the reference in rec with a handle and the free puts the block number
        // back, so rec must be writable although the content is only read.
        std::uint32_t size = 0;
        c.OpenBlob(field, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
        std::string s = ReadAll(c, rec, field);
        c.FreeBlob(field, rec.data(), false);
        return s;
    }

    // Posts the record the way the record writer does: new stamps, contents
    // written, first blocks into the record, then the record into its slot
    // (slot 0: a new slot) under the table's write lock. The handles are
    // freed afterwards and rec holds what the table holds. Returns the slot.
    static std::int32_t Post(TKXDBCursor& c, std::vector<std::uint8_t>& rec, std::int32_t slot = 0) {
        TKXDBTableManager& t = *c.TableManager();
        // The lock is held from the new stamps to the flush, so that record and chain change
        // together for other sessions.
        t.Locks().WriteLock();
        // Stamps come first because WriteBlobs puts them into the blocks; renewed later, the
        // record and its first block would disagree and the next open would treat the record as
        // stale.
        c.RenewBlobStamps(rec.data(), false);
        c.WriteBlobs();
        // Has to follow WriteBlobs, since the first block of a new chain is not known earlier, and
        // precede the copy into the slot, which would otherwise store negative handle references
        // in the table.
        c.SyncBlobHandles(rec.data(), false, false);
        TKXDBRecord* r = nullptr;
        if (slot == 0) {
            // A new slot gets a fresh RecordID and raises the record count. The other branch keeps
            // the RecordID, which is how a stale reader can tell a changed record from a replaced
            // one.
            EXPECT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, r));
            r->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
            t.IncRecordCount();
        } else {
            EXPECT_TRUE(t.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(slot), false, rdNone, r));
        }
        // The header is left out of the copy so that the slot keeps its own, with the RecordID set
        // above.
        std::memcpy(r->Data() + KXDB_RECORD_HEADER_SIZE, rec.data() + KXDB_RECORD_HEADER_SIZE,
                    c.RecordSize() - KXDB_RECORD_HEADER_SIZE);
        std::uint8_t hash[16];
        // The hash covers the record's data, so it is computed after the copy.
        ComputeRecordHash(r->Data(), t.GetRecordSize(), t.DataFile().FieldDescs(), hash);
        SetRecordHashValue(r->Data(), hash);
        r->SetModified(true);
        // The slot number is taken while the buffer is still held, because r must not be used
        // after its release.
        const auto n = static_cast<std::int32_t>(r->BufferNo());
        std::memcpy(rec.data(), r->Data(), KXDB_RECORD_HEADER_SIZE);
        t.ReleaseRecordBuffer(r);
        t.MarkHeadersChanged(true, false, true);
        // Flushed before the unlock, so that a session taking the lock next finds the new state in
        // the files.
        t.FlushBuffers(false, false);
        t.Locks().WriteUnlock();
        // Passing true frees the callers' handles as well as the temporary ones. References still
        // in other record buffers then name no handle; rec itself is read again from the table
        // below.
        c.FreeAllBlobs(true);
        // What the table now holds, with the record number stamped.
        EXPECT_TRUE(c.ReadRecordCopy(n, rdNone, true, rec.data(), false));
        return n;
    }

    // A record with the given Notiz and Bild, posted; returns the slot.
    std::int32_t AddAkte(TKXDBCursor& c, std::int32_t nr, const std::string& notiz, const std::string& bild = {}) {
        // Both fields are opened for writing even for an empty text. Since a new field has no
        // chain, posting it empty leaves reference 0 and null byte 0.
        std::vector<std::uint8_t> rec = NewRecord(c, nr);
        std::uint32_t size = 0;
        c.OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        Put(c, rec, kNotiz, notiz);
        c.OpenBlob(kBild, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        Put(c, rec, kBild, bild);
        return Post(c, rec);
    }

    // Gives the record as the table holds it, with block references and no open handles. Tests
    // take such a copy before a change to obtain a stale record.
    static std::vector<std::uint8_t> ReadRecord(TKXDBCursor& c, std::int32_t n) {
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        EXPECT_TRUE(c.ReadRecordCopy(n, rdNone, true, rec.data(), false));
        return rec;
    }

    // The BLOB file's logical path uses '\\' as separator.
    std::string BlobPath() const {
        std::string path = db->TableFileName(table, false, KXDB_TABLE_BLOB_FILE);
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        return path;
    }

    // MakeAkten, OpenAkten and BlobPath all read this name, so a test that needs a fresh table per
    // round sets it before calling them.
    std::string table = "Akten";

    // Patches a 32-bit value in a block of the BLOB file on disk.
    void PatchBlock(std::int32_t block, std::uint32_t offset, std::int32_t value) {
        std::string bytes = kxtest::ReadFileBytes(BlobPath());
        // Block numbers start at 1, so block 2 begins one block size after the file header. The
        // range is checked before the write, so a wrong block or offset fails the test and leaves
        // the buffer alone.
        const std::size_t at = KXDB_BLOB_HEADER_SIZE + static_cast<std::size_t>(block - 1) * kBlockSize + offset;
        ASSERT_LE(at + 4, bytes.size()) << BlobPath();
        PutLEInt32(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, value);
        kxtest::WriteFileBytes(BlobPath(), bytes);
    }
};

// ---------------------------------------------------------------------------
// Opening, sharing and freeing handles
// ---------------------------------------------------------------------------

TEST_F(CursorBlobsTest, OpeningTwiceSharesOneHandleUntilTheLastFree) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "Zeugnis liegt vor");
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    // Kept because opening overwrites the reference in rec; the last free must bring back exactly
    // this number.
    const std::int32_t firstBlock = Ref(*c, rec, kNotiz);
    ASSERT_GT(firstBlock, 0);

    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    EXPECT_EQ(size, 17u);
    const std::int32_t ref = Ref(*c, rec, kNotiz);
    ASSERT_LT(ref, 0);
    EXPECT_EQ(NullByte(*c, rec, kNotiz), 1);

    // A second open of the same field finds the negative reference and raises the handle's open
    // count to 2, leaving the record as it was.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    EXPECT_EQ(Ref(*c, rec, kNotiz), ref);
    TKXDBBlobBuffer* handle = c->GetBlobHandle(static_cast<std::uint32_t>(-ref));
    EXPECT_EQ(handle->OpenCount(), 2);
    EXPECT_EQ(handle->RecordNo(), static_cast<std::uint32_t>(slot));

    // The first free only lowers the count from 2 to 1, so the field stays open and readable.
    c->FreeBlob(kNotiz, rec.data(), false);
    EXPECT_EQ(Ref(*c, rec, kNotiz), ref);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "Zeugnis liegt vor");

    // The last free removes the handle and restores the block number; the old handle number is
    // refused from then on.
    c->FreeBlob(kNotiz, rec.data(), false);
    EXPECT_EQ(Ref(*c, rec, kNotiz), firstBlock);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(static_cast<std::uint32_t>(-ref)); }),
              KXDB_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, ReferencesThatNameNoHandleAreRefused) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    std::vector<std::uint8_t> rec = NewRecord(*c, 1);
    std::uint32_t size = 0;
    std::uint32_t got = 0;
    char buf[4];

    // A field that is not open.
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlob(kNotiz, rec.data(), 0, buf, 4, got, false); }),
              KXDB_INVALIDBLOBHANDLE);
    // The reference of a new record is 0, which names no handle, so a free without an open is an
    // error and not a silent no-op.
    EXPECT_EQ(kxtest::CodeOf([&] { c->FreeBlob(kNotiz, rec.data(), false); }), KXDB_INVALIDBLOBHANDLE);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);

    // A negative reference whose handle was freed meanwhile.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    // FreeAllBlobs gets no record and cannot restore references, so this copy goes on naming a
    // handle that no longer exists. OpenBlob reports that as a bad offset, while the calls that
    // need an open handle report a bad handle.
    std::vector<std::uint8_t> stale = rec;
    c->FreeAllBlobs(true);
    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenBlob(kNotiz, stale.data(), KXDB_BLOB_OPEN_READ, false, false, size); }),
              KXDB_INVALIDBLOBOFFSET);

    // Not a BLOB field, or no field at all.
    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenBlob(kNr, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size); }),
              KXDB_OUTOFRANGE);
    // The table has three fields, so 9 lies beyond the last one.
    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenBlob(9, rec.data(), KXDB_BLOB_OPEN_READ, true, false, size); }),
              KXDB_OUTOFRANGE);
}

TEST_F(CursorBlobsTest, HandleTableFullLeavesNoHandleAndTheRecordUnchanged) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    std::vector<std::vector<std::uint8_t>> recs;
    std::uint32_t size = 0;
    // Each handle needs a record of its own: opening the same field of one record again would
    // share its handle and not fill the table.
    for (std::uint32_t i = 0; i < KXDB_MAX_CURSOR_BLOBS; ++i) {
        recs.push_back(NewRecord(*c, static_cast<std::int32_t>(i)));
        c->OpenBlob(kNotiz, recs.back().data(), KXDB_BLOB_OPEN_READ, false, false, size);
    }
    std::vector<std::uint8_t> extra = NewRecord(*c, 999);
    // The failed open must not leave a reference behind, so the whole buffer is compared and not
    // just the field.
    const std::vector<std::uint8_t> before = extra;
    EXPECT_THROW(c->OpenBlob(kNotiz, extra.data(), KXDB_BLOB_OPEN_READ, false, false, size),
                 EKXDBHandleObjectsError);
    EXPECT_EQ(extra, before);

    // Freeing a single handle is enough to make its place usable again for the refused record.
    c->FreeBlob(kNotiz, recs[0].data(), false);
    c->OpenBlob(kNotiz, extra.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    EXPECT_LT(Ref(*c, extra, kNotiz), 0);
}

TEST_F(CursorBlobsTest, TemporaryHandleIsTakenOverByAWriterAndFreedOnlyWhenTemporary) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    std::vector<std::uint8_t> rec = NewRecord(*c, 1);
    std::uint32_t size = 0;
    // The fifth argument marks the handle as temporary; both fields start that way here.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
    c->OpenBlob(kBild, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
    const std::int32_t notiz = Ref(*c, rec, kNotiz);

    // A stream opening the engine's temporary handle keeps it, one open.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    // Taking the handle over clears its temporary mark and does not count the first open, so the
    // count stays at 1 and one FreeBlob by the new owner would close it.
    TKXDBBlobBuffer* h = c->GetBlobHandle(static_cast<std::uint32_t>(-notiz));
    EXPECT_FALSE(h->Temporary());
    EXPECT_EQ(h->OpenCount(), 1);

    // With false only temporary handles go: Notiz was taken over and survives as the same object,
    // Bild is freed. The record still holds Bild's old reference, which is used to show that the
    // number is now refused.
    c->FreeAllBlobs(false);
    EXPECT_EQ(c->GetBlobHandle(static_cast<std::uint32_t>(-notiz)), h);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, kBild))); }),
              KXDB_INVALIDBLOBHANDLE);
    c->FreeAllBlobs(true);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(static_cast<std::uint32_t>(-notiz)); }),
              KXDB_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, CancelFreesUnmodifiedAndTemporaryHandlesOnly) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "alt", "bild");
    std::uint32_t size = 0;

    struct Case {
        const char* what;
        bool temporary;
        bool modify;
        bool freed;
    };
    // A handle survives the cancel only when it is modified and not temporary; each row changes
    // one of these conditions.
    const Case cases[] = {
        {"unmodified", false, false, true},
        {"modified", false, true, false},
        {"modified temporary", true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Every round reads the record again, because the round before may have left a handle
        // reference in its buffer.
        std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
        const std::int32_t firstBlock = Ref(*c, rec, kNotiz);
        c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, k.temporary, size);
        if (k.modify) Put(*c, rec, kNotiz, "neu");
        c->CancelBlobs(rec.data());
        if (k.freed) {
            EXPECT_EQ(Ref(*c, rec, kNotiz), firstBlock);
        } else {
            ASSERT_LT(Ref(*c, rec, kNotiz), 0);
            EXPECT_EQ(ReadAll(*c, rec, kNotiz), "neu");
        }
        // The modified handle outlives CancelBlobs and would otherwise still be open, with its
        // change, in the next round.
        c->FreeAllBlobs(true);
    }
}

// ---------------------------------------------------------------------------
// Reading and writing the content
// ---------------------------------------------------------------------------

TEST_F(CursorBlobsTest, ReadsCopyWhatLiesInsideTheContent) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    std::vector<std::uint8_t> rec = NewRecord(*c, 1);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    Put(*c, rec, kNotiz, "0123456789");

    struct Case {
        std::uint32_t offset, count;
        std::string expected;
    };
    // A read is cut at the end of the content: offset 8 with count 5 gives the two bytes "89", and
    // offset 10 is already past the last byte. In the last row offset plus count wraps in 32 bits
    // to 16, so a range check must not rely on that sum.
    const Case cases[] = {
        {0, 10, "0123456789"}, {3, 4, "3456"}, {8, 5, "89"}, {10, 1, ""}, {50, 3, ""}, {0xFFFFFFF0u, 0x20, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        // The filler shows any byte written beyond the reported count, and the 99 in got shows
        // whether the count is set even when nothing is copied.
        std::string buf(16, '#');
        std::uint32_t got = 99;
        c->GetBlob(kNotiz, rec.data(), k.offset, buf.data(), k.count, got, false);
        EXPECT_EQ(buf.substr(0, got), k.expected);
        EXPECT_EQ(buf.substr(got), std::string(16 - got, '#'));
    }
}

TEST_F(CursorBlobsTest, WritesGrowAndCutTheContentAndTheNullByteFollows) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    std::vector<std::uint8_t> rec = NewRecord(*c, 1);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(NullByte(*c, rec, kNotiz), 0);

    c->PutBlob(kNotiz, rec.data(), 3, "xy", 2, false);  // gap is zero-filled
    // The explicit length is needed, since a string built from the literal alone would end at the
    // first zero byte.
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), std::string("\0\0\0xy", 5));
    EXPECT_EQ(NullByte(*c, rec, kNotiz), 1);
    c->PutBlob(kNotiz, rec.data(), 0, "AB", 2, false);  // overwrite inside
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), std::string("AB\0xy", 5));
    c->TruncateBlob(kNotiz, rec.data(), 2, false);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "AB");
    // TruncateBlob sets the length in both directions: from 2 to 4 it appends two zero bytes.
    c->TruncateBlob(kNotiz, rec.data(), 4, false);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), std::string("AB\0\0", 4));
    c->TruncateBlob(kNotiz, rec.data(), 0, false);
    EXPECT_EQ(NullByte(*c, rec, kNotiz), 0);
    TKXDBBlobBuffer* h = c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, kNotiz)));
    // The content is empty as it was at the start, but the handle still counts as modified, since
    // it was written to in between.
    EXPECT_TRUE(h->Modified());

    // A length beyond what a BLOB can hold is refused and changes nothing.
    c->PutBlob(kNotiz, rec.data(), 0, "k", 1, false);
    // One byte at 0x7FFFFFFF would need a length of 0x80000000, more than a signed 32-bit size can
    // express. The "k" stored before shows that the refusal leaves the content alone.
    EXPECT_EQ(kxtest::CodeOf([&] { c->PutBlob(kNotiz, rec.data(), 0x7FFFFFFFu, "z", 1, false); }),
              KXDB_INVALIDBLOBLEN);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "k");
}

TEST_F(CursorBlobsTest, ReadModeAndTriggerCopiesIgnoreWrites) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "bleibt", "auch");
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    const std::int32_t notizBlock = Ref(*c, rec, kNotiz);
    const std::int32_t notizStamp = Stamp(*c, rec, kNotiz);
    std::uint32_t size = 0;

    // Writes through a read handle are ignored without an error, and the handle must not become
    // modified, or the next WriteBlobs would pick it up.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    c->PutBlob(kNotiz, rec.data(), 0, "XX", 2, false);
    c->TruncateBlob(kNotiz, rec.data(), 1, false);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "bleibt");
    EXPECT_FALSE(c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, kNotiz)))->Modified());
    c->FreeBlob(kNotiz, rec.data(), false);

    // Trigger copies of all BLOB fields: readable, never written or stamped.
    c->OpenRecordBlobs(rec.data(), true);
    EXPECT_EQ(ReadAll(*c, rec, kBild), "auch");
    c->TruncateBlob(kNotiz, rec.data(), 0, false);
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "bleibt");
    // Renewing the stamps has to pass over trigger copies: nothing of them is written, so a new
    // stamp in the record would no longer match the chain. WriteBlobs returns false because it
    // finds nothing to write.
    c->RenewBlobStamps(rec.data(), false);
    EXPECT_FALSE(c->WriteBlobs());
    c->CloseRecordBlobs(rec.data(), true);
    EXPECT_EQ(Ref(*c, rec, kNotiz), notizBlock);
    EXPECT_EQ(Stamp(*c, rec, kNotiz), notizStamp);
    EXPECT_GT(Ref(*c, rec, kBild), 0);
    // Closing the record's copies leaves no handle behind, so number 1 is refused.
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, AWriterSharingAReadHandleHasItsWritesKept) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "alt");
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    std::uint32_t size = 0;
    // The shared handle starts in read mode, where writes are ignored. The second open has to make
    // it writable, or the writer's text would be lost without an error.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    Put(*c, rec, kNotiz, "neu");
    EXPECT_EQ(ReadAll(*c, rec, kNotiz), "neu");
}

// ---------------------------------------------------------------------------
// Writing with the record
// ---------------------------------------------------------------------------

TEST_F(CursorBlobsTest, PostedContentsReadBackInAnotherSession) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    // 5 * 46 + 7 = 237 bytes, so the chain has five full blocks and a sixth with 7 bytes, which
    // covers the partly filled end.
    const std::string longText = Text(5 * kBlockData + 7);
    // Compressible, so its stored form is far shorter than the content.
    const std::string picture(3000, 'P');
    const std::int32_t slot = AddAkte(*c, 1, longText, picture);
    // Takes the next slot, which the check of the empty contents below reads as slot + 1.
    AddAkte(*c, 2, "", "");

    TKXDBCursor* other = OpenAkten(OpenSecondSession());
    std::vector<std::uint8_t> rec = ReadRecord(*other, slot);
    EXPECT_EQ(Content(*other, rec, kNotiz), longText);
    EXPECT_EQ(Content(*other, rec, kBild), picture);
    EXPECT_NE(Stamp(*other, rec, kNotiz), Stamp(*other, rec, kBild));

    // The compressed field's chain holds fewer bytes than the content.
    std::vector<std::uint8_t> stored;
    // Reads the chain directly from the BLOB file, past the cursor's handles, and so yields the
    // stored bytes before they are decompressed.
    ASSERT_TRUE(other->TableManager()->BlobFile().ReadBlob(other, Ref(*other, rec, kBild), Stamp(*other, rec, kBild),
                                                           stored));
    EXPECT_LT(stored.size(), picture.size());
    EXPECT_NE(std::string(stored.begin(), stored.end()), picture);

    // Empty contents leave no blocks and a NULL field.
    std::vector<std::uint8_t> empty = ReadRecord(*other, slot + 1);
    EXPECT_EQ(Ref(*other, empty, kNotiz), 0);
    EXPECT_EQ(NullByte(*other, empty, kNotiz), 0);
    EXPECT_EQ(Content(*other, empty, kNotiz), "");
}

TEST_F(CursorBlobsTest, ShrinkingAndGrowingReuseTheChain) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, Text(3 * kBlockData));
    // The baseline after the first post, when the three-block chain already exists; later counts
    // are measured against it.
    const std::uint32_t blocks = c->GetBlobBlockCount();
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    const std::int32_t firstBlock = Ref(*c, rec, kNotiz);
    std::uint32_t size = 0;

    // Lengths of 10, 138, 230 and 0 bytes need 1, 3, 5 and 0 blocks. Blocks no longer needed stay
    // with the chain, so the file grows only at the third step, by the two blocks beyond the three
    // it had.
    struct Step {
        std::size_t length;
        std::uint32_t blockCount;  // blocks of the BLOB file after the post
    };
    // One block; back to three (the old blocks); five (two more); empty.
    const Step steps[] = {{10, blocks}, {3 * kBlockData, blocks}, {5 * kBlockData, blocks + 2}, {0, blocks + 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.length);
        // Post reads the record back into rec, so each step starts with the stamp of the step
        // before, and every post must change it, also the one that empties the field.
        const std::int32_t oldStamp = Stamp(*c, rec, kNotiz);
        c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        Put(*c, rec, kNotiz, Text(s.length, 'A'));
        Post(*c, rec, slot);
        EXPECT_EQ(c->GetBlobBlockCount(), s.blockCount);
        EXPECT_EQ(Ref(*c, rec, kNotiz), firstBlock);  // the chain stays with the field
        EXPECT_NE(Stamp(*c, rec, kNotiz), oldStamp);
        EXPECT_EQ(NullByte(*c, rec, kNotiz), s.length > 0 ? 1 : 0);
        EXPECT_EQ(Content(*c, rec, kNotiz), Text(s.length, 'A'));
    }

    // The emptied BLOB's first block: size 0 and the record's new stamp.
    TKXDBBlock* block = nullptr;
    // An emptied field keeps its chain and its reference, unlike a new field posted empty, whose
    // reference is 0. The block buffer obtained here has to be given back with ReleaseBlockBuffer.
    ASSERT_TRUE(c->GetBlockBuffer(firstBlock, rdNone, block));
    EXPECT_EQ(block->GetBlobSize(), 0);
    EXPECT_EQ(block->GetBlobStamp(), Stamp(*c, rec, kNotiz));
    c->ReleaseBlockBuffer(block);
}

TEST_F(CursorBlobsTest, ModifiedBlobsOfTwoRecordsAreNotWrittenTogether) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t a = AddAkte(*c, 1, "eins");
    const std::int32_t b = AddAkte(*c, 2, "zwei");
    std::vector<std::uint8_t> ra = ReadRecord(*c, a);
    std::vector<std::uint8_t> rb = ReadRecord(*c, b);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, ra.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    c->OpenBlob(kNotiz, rb.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    Put(*c, ra, kNotiz, "x");
    Put(*c, rb, kNotiz, "y");
    // WriteBlobs takes no record and works on the cursor's modified handles, so these must all
    // belong to one record. Handles of another record have to be posted or freed first.
    EXPECT_EQ(kxtest::CodeOf([&] { c->WriteBlobs(); }), KXDB_MEMOCORRUPT);
}

TEST_F(CursorBlobsTest, EmptyBlobsOpensEveryBlobFieldEmptied) {
    MakeAkten();
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "weg", "auch weg");
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    // No field is opened beforehand: EmptyBlobs opens the handles itself. They are temporary, so
    // the engine can drop them, and modified, so that the next post writes the empty contents.
    c->EmptyBlobs(rec.data());
    for (std::int32_t field : {kNotiz, kBild}) {
        SCOPED_TRACE(field);
        ASSERT_LT(Ref(*c, rec, field), 0);
        EXPECT_EQ(NullByte(*c, rec, field), 0);
        TKXDBBlobBuffer* h = c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, field)));
        EXPECT_TRUE(h->Temporary());
        EXPECT_TRUE(h->Modified());
        EXPECT_EQ(h->Size(), 0u);
    }
    Post(*c, rec, slot);
    EXPECT_EQ(Content(*c, rec, kNotiz), "");
    EXPECT_EQ(Content(*c, rec, kBild), "");
}

TEST_F(CursorBlobsTest, TextIndexFieldsKeepTheContentAsOpened) {
    MakeAkten({kNotiz});
    TKXDBCursor* c = OpenAkten();
    const std::int32_t slot = AddAkte(*c, 1, "Klassenfahrt", "bild");
    std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
    std::uint32_t size = 0;
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    c->OpenBlob(kBild, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    // Written after the open, so the before image must still show the text the handle was opened
    // with.
    Put(*c, rec, kNotiz, "Wandertag");
    TKXDBBlobBuffer* notiz = c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, kNotiz)));
    TKXDBBlobBuffer* bild = c->GetBlobHandle(static_cast<std::uint32_t>(-Ref(*c, rec, kBild)));
    const std::string before(notiz->BeforeImage().begin(), notiz->BeforeImage().end());
    EXPECT_EQ(before, "Klassenfahrt");
    // Bild is not text indexed, so no copy of its old content is kept.
    EXPECT_EQ(bild->BeforeImageSize(), 0u);
}

// ---------------------------------------------------------------------------
// Stale stamps and damaged chains
// ---------------------------------------------------------------------------

// The reader is a cursor of the fixture's session; another session writes.
// Under strict change detection the reader's cached blocks are dropped when
// it opens the BLOB; otherwise a reader whose blocks are not cached finds
// the change on the first fetch.
TEST_F(CursorBlobsTest, AStaleStampReReadsTheRecordAndShowsTheNewContent) {
    struct Case {
        const char* what;
        bool strict;
        bool warmCache;
    };
    const Case cases[] = {{"strict, blocks cached", true, true}, {"lenient, blocks not cached", false, false}};
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case uses its own table, so neither blocks nor stamps of the previous case play a
        // part.
        table = "Stale" + std::to_string(++n);
        MakeAkten();
        TKXDBCursor* writer = OpenAkten(OpenSecondSession());
        const std::int32_t slot = AddAkte(*writer, 1, Text(2 * kBlockData));

        session->SetStrictChangeDetection(k.strict);
        TKXDBCursor* c = OpenAkten();
        // Read before the other session posts, so it keeps the old stamp and is the stale record
        // under test.
        std::vector<std::uint8_t> old = ReadRecord(*c, slot);
        if (k.warmCache) {
            // The open goes through a copy, which brings the blocks into the reader's cache while
            // old stays exactly as read.
            std::vector<std::uint8_t> copy = old;
            ASSERT_EQ(Content(*c, copy, kNotiz), Text(2 * kBlockData));
        }

        // The other session rewrites the memo, longer: the chain grows.
        std::vector<std::uint8_t> rec = ReadRecord(*writer, slot);
        std::uint32_t size = 0;
        writer->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        Put(*writer, rec, kNotiz, Text(4 * kBlockData, 'K'));
        Post(*writer, rec, slot);

        // The stamp in old does not match the first block any more. The cursor reads the record
        // again, takes over its reference and stamp and then loads the chain, so the caller sees 4
        // * 46 = 184 bytes and no error.
        c->OpenBlob(kNotiz, old.data(), KXDB_BLOB_OPEN_READ, false, false, size);
        EXPECT_EQ(size, 4 * kBlockData);
        EXPECT_EQ(ReadAll(*c, old, kNotiz), Text(4 * kBlockData, 'K'));
        // The field must be closed before the comparison below, as an open one would show a handle
        // reference in place of the block.
        c->FreeBlob(kNotiz, old.data(), false);
        // The caller's record took the table's reference and stamp.
        EXPECT_EQ(Ref(*c, old, kNotiz), Ref(*writer, rec, kNotiz));
        EXPECT_EQ(Stamp(*c, old, kNotiz), Stamp(*writer, rec, kNotiz));
        c->Destroy();
        writer->Destroy();
    }
}

TEST_F(CursorBlobsTest, AStaleStampOfAReplacedRecordIsRefused) {
    MakeAkten();
    TKXDBCursor* writer = OpenAkten(OpenSecondSession());
    const std::int32_t slot = AddAkte(*writer, 1, "erste Fassung");
    TKXDBCursor* c = OpenAkten();
    std::vector<std::uint8_t> old = ReadRecord(*c, slot);
    const std::vector<std::uint8_t> kept = old;

    // The slot gets another record (another RecordID) with another memo.
    std::vector<std::uint8_t> rec = ReadRecord(*writer, slot);
    std::uint32_t size = 0;
    writer->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
    Put(*writer, rec, kNotiz, "zweite Fassung");
    Post(*writer, rec, slot);
    {
        // Post keeps the RecordID of an existing slot, so it is changed here by hand. The reader's
        // re-read then finds a different record in the slot and must report the old one as gone
        // rather than show another record's memo.
        TKXDBTableManager& t = *writer->TableManager();
        t.Locks().WriteLock();
        TKXDBRecord* r = nullptr;
        ASSERT_TRUE(t.GetRecordBuffer(nullptr, static_cast<std::uint32_t>(slot), false, rdNone, r));
        r->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
        r->SetModified(true);
        t.ReleaseRecordBuffer(r);
        t.MarkHeadersChanged(true, false, false);
        t.FlushBuffers(false, false);
        t.Locks().WriteUnlock();
    }

    EXPECT_EQ(kxtest::CodeOf([&] { c->OpenBlob(kNotiz, old.data(), KXDB_BLOB_OPEN_READ, false, false, size); }),
              KXDB_KEYORRECDELETED);
    // After the refusal old still holds its own reference and stamp; nothing of the new record may
    // leak into it.
    EXPECT_EQ(old, kept);
    EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, DamagedChainsRaiseTheirErrorsAndLeaveNoHandle) {
    struct Case {
        const char* what;
        int block;  // 1..3: block of the chain to patch
        std::uint32_t offset;
        std::int32_t value;
        std::uint16_t code;
    };
    // The intact chain is 1, 2, 3 with 138 bytes. Looping back gives 1, 2, 1, and an early end
    // leaves 2 * 46 = 92 bytes, the one case with its own code. A wrong stamp first causes a
    // re-read of the record, but the record is unchanged, so the mismatch remains and counts as
    // damage.
    const Case cases[] = {
        {"link beyond the file", 1, KXDB_BLOCK_NEXT, 9999, KXDB_MEMOCORRUPT},
        {"negative link", 2, KXDB_BLOCK_NEXT, -3, KXDB_MEMOCORRUPT},
        {"chain loops back", 2, KXDB_BLOCK_NEXT, 1, KXDB_MEMOCORRUPT},
        {"stamp stays wrong", 1, KXDB_BLOCK_STAMP, 424242, KXDB_MEMOCORRUPT},
        {"size the file cannot hold", 1, KXDB_BLOCK_BLOB_SIZE, 100000, KXDB_MEMOCORRUPT},
        {"chain ends early", 2, KXDB_BLOCK_NEXT, 0, KXDB_ENDOFBLOB},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new table per case gives a new BLOB file, whose chain starts at block 1, as the patch
        // positions assume; the check of Ref below confirms it.
        table = "Kaputt" + std::to_string(++n);
        MakeAkten();
        TKXDBCursor* writer = OpenAkten();
        // A new BLOB file: the chain is blocks 1, 2 and 3.
        const std::int32_t slot = AddAkte(*writer, 1, Text(3 * kBlockData));
        ASSERT_EQ(Ref(*writer, ReadRecord(*writer, slot), kNotiz), 1);
        // The writer is closed before the file is rewritten on disk, and the damaged chain is then
        // read through another session.
        writer->Destroy();
        PatchBlock(k.block, k.offset, k.value);

        TKXDBCursor* c = OpenAkten(OpenSecondSession());
        std::vector<std::uint8_t> rec = ReadRecord(*c, slot);
        const std::vector<std::uint8_t> kept = rec;
        // Starts at 7 so that the 0 expected afterwards proves that the failing call sets it.
        std::uint32_t size = 7;
        EXPECT_EQ(kxtest::CodeOf([&] { c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size); }),
                  k.code);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(rec, kept);
        EXPECT_EQ(kxtest::CodeOf([&] { c->GetBlobHandle(1); }), KXDB_INVALIDBLOBHANDLE);
        c->Destroy();
    }
}

}  // namespace cursor_blobs_test
}  // namespace
