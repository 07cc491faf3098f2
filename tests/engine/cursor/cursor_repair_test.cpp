// Verify and repair of a table: verify never changes a byte; each kind of
// damage (duplicate RecordID, changed record data, broken index page, BLOB
// chain loop, wrong header counters, duplicate unique keys) gives its exact
// log lines in both modes, and after a repair a verify finds nothing and
// every good record is there. Records a repair has to take out need the
// data-lost handler's consent and stay in the backup files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cursor_repair_test {

// Field numbers follow the order of the field lists in the table definitions below. Reordering one
// of those lists without these constants would patch and check the wrong fields.
constexpr std::int32_t kNr = 1;
constexpr std::int32_t kName = 2;
constexpr std::int32_t kOrt = 3;
constexpr std::int32_t kLfd = 4;
constexpr std::int32_t kNotiz = 5;
constexpr std::int32_t kBlockSize = 64;  // 46 data bytes per block
// Also enters RecordOffset, where each field takes 768 bytes ahead of the records.
constexpr std::int32_t kFieldCount = 5;

// Carries what one call of RepairTable returned and reported, so that tests can compare it after
// the cursor is gone.
struct RunResult {
    // True only if nothing was wrong. A repair that found damage and mended it still gives false,
    // and a second verify shows whether the table is sound again.
    bool ok = false;
    std::vector<std::string> lines;     // without the start and end lines
    std::vector<std::string> allLines;  // everything
    std::vector<std::string> statuses;  // "status percent"
};

// Typical order in a test: SetUp creates the table, Populate fills and closes it, a Patch call
// damages the closed files on disk, and Run verifies or repairs them. PatchRecord and FieldOffset
// depend on recordSize and descs, which are set only once records have been added.
class RepairTest : public kxtest::CursorFixture {
protected:
    // Each helper takes the table and its file names from here, so a test switches to another
    // table by changing this before it calls CreateTable.
    std::string table = "Schueler";

    void SetUp() override {
        CursorFixture::SetUp();
        // The primary index on Nr is unique, the secondary one on Name is not. Ort is in no index,
        // which lets a test damage a record without touching a key.
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger},
             {"Name", kxftString, 20},
             {"Ort", kxftString, 20},
             {"Lfd", kxftInteger, 0, kxstAutoInc},
             {"Notiz", kxftBLOB, 0, kxstMemo}},
            {{"NachName", {kName}}}, {"", {kNr}, true});
        def.BlobBlockSize = kBlockSize;
        def.IndexPageSize = 1024;
        CreateTable(table, def);
    }

    // Opens for shared use in primary-index order. The caller destroys the cursor, and has to do
    // so before Run, which needs the table exclusively.
    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    }

    void Add(TKXDBCursor& c, std::int32_t nr, const std::string& name, const std::string& ort,
             const std::string& notiz = {}) {
        std::vector<std::uint8_t> rec(c.RecordSize(), 0);
        // Applies defaults and clears the buffer first; the fields set afterwards would be lost if
        // this came later.
        c.InitRecord(rec.data());
        c.SetFieldData(kNr, rec.data(), &nr);
        c.SetFieldData(kName, rec.data(), name.c_str());
        c.SetFieldData(kOrt, rec.data(), ort.c_str());
        // An empty text leaves the memo null and allocates no block.
        if (!notiz.empty()) {
            std::uint32_t size = 0;
            // The BLOB is opened for writing and filled before the record is appended, because the
            // record buffer carries the reference to it.
            c.OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
            c.PutBlob(kNotiz, rec.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        c.AppendRecord(rec.data(), false, true);
    }

    // Three pupils; the first has a memo of three blocks, the second one of
    // one block.
    void Populate() {
        TKXDBCursor* c = Open();
        // 120 characters at 46 per block make 46 + 46 + 28, hence three blocks.
        Add(*c, 1, "Adler", "Bonn", std::string(120, 'n'));
        Add(*c, 2, "Berg", "Koeln", "kurz");
        Add(*c, 3, "Christ", "Ulm");
        // Copied out while the cursor is still open, so that the files can be patched by offset
        // after it has been destroyed.
        recordSize = c->RecordSize();
        descs = c->TableManager()->DataFile().FieldDescs();
        c->Destroy();
    }

    std::string DataFile() const { return dir.file(table + ".dat"); }
    std::string IndexFile() const { return dir.file(table + ".idx"); }
    std::string BlobFile() const { return dir.file(table + ".blb"); }
    std::size_t RecordOffset(std::int32_t n) const {
        // With five fields the records start at 512 + 3840 = 4352. Record 1 sits there and record
        // 2 one recordSize further on.
        return 512 + 768 * kFieldCount + static_cast<std::size_t>(n - 1) * recordSize;
    }
    // Field numbers count from 1 but the vector from 0.
    std::uint16_t FieldOffset(std::int32_t f) const { return descs[static_cast<std::size_t>(f - 1)].Offset; }

    // Changes the data file's record n through edit, then stores its
    // RecordHash anew when rehash is set.
    void PatchRecord(std::int32_t n, const std::function<void(std::uint8_t*)>& edit, bool rehash) {
        // The file is read whole, changed in memory and written back, so no cursor should have the
        // table open meanwhile.
        std::string bytes = kxtest::ReadFileBytes(DataFile());
        auto* rec = reinterpret_cast<std::uint8_t*>(bytes.data() + RecordOffset(n));
        edit(rec);
        // The hash is taken after the edit. Without it the stored hash still belongs to the old
        // bytes, which is how a test produces a checksum finding.
        if (rehash) {
            std::uint8_t hash[16];
            ComputeRecordHash(rec, recordSize, descs, hash);
            SetRecordHashValue(rec, hash);
        }
        kxtest::WriteFileBytes(DataFile(), bytes);
    }
    void PatchFile(const std::string& file, std::size_t offset, const std::function<void(std::uint8_t*)>& edit) {
        std::string bytes = kxtest::ReadFileBytes(file);
        // edit receives a pointer to the given byte of the file and must stay within the bytes
        // that follow it.
        edit(reinterpret_cast<std::uint8_t*>(bytes.data() + offset));
        kxtest::WriteFileBytes(file, bytes);
    }

    RunResult Run(bool verifyOnly, bool undelete = false, bool force = false,
                  TKXDBDataLostEvent dataLost = nullptr) {
        RunResult r;
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        // RepairTable demands exclusive use and a cursor that is not open, so the flag is set here
        // and OpenCursor is left out.
        c->SetExclusive(true);
        // The handlers write into the local r by reference; that holds because the cursor is
        // destroyed before r is returned.
        c->OnLog = [&](const std::string& line) {
            r.allLines.push_back(line);
            // rfind with position 0 tests for a prefix. Start and end lines carry a time, so they
            // are kept out of the exact comparisons.
            if (line.rfind("Verification of table ", 0) != 0 && line.rfind("Repair of table ", 0) != 0)
                r.lines.push_back(line);
        };
        c->OnStatusProgress = [&](const std::string& s, int p) { r.statuses.push_back(s + " " + std::to_string(p)); };
        c->OnDataLost = std::move(dataLost);
        try {
            r.ok = c->RepairTable(verifyOnly, false, undelete, force);
        } catch (...) {
            // Destroys the cursor before passing the error on. The tests of a stopped repair look
            // at the code and then at the files, and the exclusive opening must not outlive the
            // call.
            c->Destroy();
            throw;
        }
        c->Destroy();
        return r;
    }

    // Joins all three files into one string, so a single comparison shows whether a run changed
    // any byte of them.
    std::string Files() const {
        return kxtest::ReadFileBytes(DataFile()) + "|" + kxtest::ReadFileBytes(IndexFile()) + "|" +
               kxtest::ReadFileBytes(BlobFile());
    }

    // Nr values of the live records in primary-index order, read through a
    // normal cursor.
    std::vector<std::int32_t> NrsInIndexOrder() {
        std::vector<std::int32_t> nrs;
        TKXDBCursor* c = Open();
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        while (c->GetNextRecord(rec.data()) == 0) {
            std::int32_t nr = 0;
            bool isNull = false;
            c->GetFieldData(kNr, rec.data(), &nr, isNull);
            nrs.push_back(nr);
        }
        // Compares the stored record count with the records actually reached through the index.
        EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(nrs.size()));
        c->Destroy();
        return nrs;
    }

    std::uint16_t recordSize = 0;
    std::vector<TKXDBFieldDescriptor> descs;
};

TEST_F(RepairTest, SoundTableVerifiesTrueWithOnlyStartAndEndLines) {
    Populate();
    const RunResult r = Run(true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();
    // Exactly the start and end lines; their times vary, so only the text before the time is
    // compared.
    ASSERT_EQ(r.allLines.size(), 2u);
    EXPECT_EQ(r.allLines[0].rfind("Verification of table Schueler started at ", 0), 0u) << r.allLines[0];
    EXPECT_EQ(r.allLines[1].rfind("Verification of table Schueler completed at ", 0), 0u) << r.allLines[1];
    // Every phase ends at 100.
    for (const char* s : {"Verifying headers 100", "Verifying record, index, and BLOB data 100",
                          "Verifying index data 100"})
        EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), s), r.statuses.end()) << s;
}

TEST_F(RepairTest, VerifyReportsRecordsWhoseKeyFieldsNoLongerMatchTheIndex) {
    struct Case {
        const char* What;
        std::int32_t Field;
    };
    // The change flips bits in the first value byte: 'B' of "Berg" becomes 'Z', and Nr 2 becomes
    // 26. One case therefore disturbs the secondary index and the other the primary.
    const Case cases[] = {{"name of the second pupil", kName}, {"its number", kNr}};
    Populate();
    ASSERT_TRUE(Run(true).ok);
    const std::string sound = kxtest::ReadFileBytes(DataFile());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        // Starts each case from the sound data file, so that the second one does not also carry
        // the first one's damage.
        kxtest::WriteFileBytes(DataFile(), sound);
        // A changed byte in the record body (its hash made anew, as a write
        // that went astray would leave it): the record passes on its own.
        PatchRecord(2, [&](std::uint8_t* rec) { rec[FieldOffset(k.Field) + 1] ^= 0x18; }, true);
        const RunResult r = Run(true);
        EXPECT_FALSE(r.ok);
        // Looks for the index finding anywhere in the log, since other lines may stand beside it.
        const bool named = std::any_of(r.lines.begin(), r.lines.end(), [&](const std::string& line) {
            return line.find("Indexes do not match record data") != std::string::npos;
        });
        EXPECT_TRUE(named) << (r.lines.empty() ? std::string("no findings") : r.lines.front());
    }
}

TEST_F(RepairTest, RecordPassReportsProgressByTheSessionStep) {
    Populate();
    const std::string status = "Verifying record, index, and BLOB data ";
    // Keeps the statuses of the record pass alone and cuts them down to the percentage.
    auto recordPass = [&](const RunResult& r) {
        std::vector<std::string> got;
        for (const auto& s : r.statuses)
            if (s.rfind(status, 0) == 0) got.push_back(s.substr(status.size()));
        return got;
    };
    session->SetProgressSteps(20);  // a step of 5: every slot of three is news
    // Three slots give 1/3, 2/3 and 3/3, rounded to 33, 67 and 100.
    EXPECT_EQ(recordPass(Run(true)), (std::vector<std::string>{"33", "67", "100"}));
    session->SetProgressSteps(2);  // a step of 50
    // 33 has not reached the step of 50 and stays silent, 67 has. The closing 100 comes although
    // it is only 33 further on.
    EXPECT_EQ(recordPass(Run(true)), (std::vector<std::string>{"67", "100"}));
}

TEST_F(RepairTest, EmptyTableIsSoundAndEveryPhaseReportsHundred) {
    // SetUp created the table and Populate is not called, so the passes run over no records at all
    // and still have to report their end.
    const RunResult r = Run(true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), "Verifying record, index, and BLOB data 100"),
              r.statuses.end());
    EXPECT_TRUE(Run(false).ok);
}

// One kind of damage: how it is made, and the lines verify and repair write.
struct DamageCase {
    const char* name;
    // Runs on the closed table after Populate, since it needs the record size and the field
    // offsets.
    std::function<void(RepairTest&)> inject;
    std::vector<std::string> verifyLines;
    std::vector<std::string> repairLines;
    // Nr values in primary-index order that must be readable after the repair.
    std::vector<std::int32_t> nrsAfter;
};

// Makes the protected helpers public, because the inject lambdas are not members of the fixture.
// Their static_cast is valid since the test object really is of a class derived from this one.
class RepairDamageTest : public RepairTest {
public:
    using RepairTest::BlobFile;
    using RepairTest::FieldOffset;
    using RepairTest::IndexFile;
    using RepairTest::PatchFile;
    using RepairTest::PatchRecord;
    using RepairTest::DataFile;
};

TEST_F(RepairDamageTest, EachDamageGivesItsLinesAndIsRepaired) {
    const std::vector<DamageCase> cases = {
        {"duplicate RecordID",
         [](RepairTest& t) {
             // The RecordID lies at byte 5 of the record. The hash is not renewed and yet no
             // checksum line is expected, so the RecordID is not part of what the hash covers.
             static_cast<RepairDamageTest&>(t).PatchRecord(2, [](std::uint8_t* r) { PutLE32(r + 5, 1); }, false);
         },
         // The secondary index is not unique: its keys end in the RecordID,
         // so the record's key changes with its new RecordID.
         {"Record ID 1 for physical record # 2 is invalid", "Indexes do not match record data and are invalid"},
         {"Record ID 1 for physical record # 2 is invalid, error fixed",
          "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
         {1, 2, 3}},
        {"changed record data",
         [](RepairTest& t) {
             auto& d = static_cast<RepairDamageTest&>(t);
             const std::uint16_t ort = d.FieldOffset(kOrt);
             // "Koeln" becomes "Xoeln". Ort is in no index, so the checksum is the only finding;
             // the repair keeps the changed text and mends the hash.
             d.PatchRecord(2, [ort](std::uint8_t* r) { r[ort + 1] = 'X'; }, false);
         },
         {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely "
          "corrupted"},
         {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely "
          "corrupted, error fixed"},
         {1, 2, 3}},
        {"broken index page",
         [](RepairTest& t) {
             auto& d = static_cast<RepairDamageTest&>(t);
             // Zeroes 1024 bytes, one whole index page, at the place where the pages begin. The
             // keys can be rebuilt from the records, so no record is lost.
             d.PatchFile(d.IndexFile(), 25088, [](std::uint8_t* p) { std::memset(p, 0, 1024); });
         },
         {"Indexes do not match record data and are invalid"},
         {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
         {1, 2, 3}},
        {"BLOB chain looping back to its first block",
         [](RepairTest& t) {
             // Block 2 starts at 512 + 64 = 576 and its pointer sits 4 bytes in, at 580. Cut at
             // the loop, the chain holds 92 bytes where 120 were stored, hence the second finding.
             auto& d = static_cast<RepairDamageTest&>(t);
             // Record 1's memo is blocks 1, 2, 3: block 2 now points back to 1.
             d.PatchFile(d.BlobFile(), 512 + kBlockSize + 4, [](std::uint8_t* p) { PutLE32(p, 1); });
         },
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1)",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"},
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1), error fixed",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
         {1, 2, 3}},
        {"BLOB reference beyond the file",
         [](RepairTest& t) {
             auto& d = static_cast<RepairDamageTest&>(t);
             const std::uint16_t notiz = d.FieldOffset(kNotiz);
             // The memo's value begins with the number of its first block. The file holds four
             // blocks, three for "Adler" and one for "Berg", so 99 lies beyond its end.
             d.PatchRecord(2, [notiz](std::uint8_t* r) { PutLE32(r + notiz + 1, 99); }, false);
         },
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
         {"Invalid BLOB offset into BLOB file for physical record # 2(logical record ID of 2), error fixed"},
         {1, 2, 3}},
        {"wrong header counters",
         [](RepairTest& t) {
             auto& d = static_cast<RepairDamageTest&>(t);
             // Three records were added, so the sound RecordID and record count are both 3. The
             // records themselves are untouched, and only header findings may appear.
             d.PatchFile(d.DataFile(), 0, [](std::uint8_t* h) {
                 PutLE32(h + 33, 1);   // last RecordID
                 PutLE32(h + 37, 0);   // last auto-increment value
                 PutLE32(h + 41, 99);  // record count
             });
         },
         {"Invalid next available record ID of 1", "Invalid next available auto-increment value of 0",
          "Invalid total record count of 99"},
         {"Invalid next available record ID of 1, error fixed",
          "Invalid next available auto-increment value of 0, error fixed", "Invalid total record count of 99, error fixed"},
         {1, 2, 3}},
    };

    for (const DamageCase& dc : cases) {
        SCOPED_TRACE(dc.name);
        // The position in the list names the table, T0, T1 and so on, so each kind of damage gets
        // a fresh table with its own files.
        table = std::string("T") + std::to_string(&dc - cases.data());
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger},
             {"Name", kxftString, 20},
             {"Ort", kxftString, 20},
             {"Lfd", kxftInteger, 0, kxstAutoInc},
             {"Notiz", kxftBLOB, 0, kxstMemo}},
            {{"NachName", {kName}}}, {"", {kNr}, true});
        def.BlobBlockSize = kBlockSize;
        def.IndexPageSize = 1024;
        CreateTable(table, def);
        Populate();
        dc.inject(*this);

        // Taken after the damage was done: verify has to leave exactly these damaged bytes, and
        // the backup has to hold them.
        const std::string before = Files();
        const std::string dataBefore = kxtest::ReadFileBytes(DataFile());
        const RunResult verify = Run(true);
        EXPECT_FALSE(verify.ok);
        EXPECT_EQ(verify.lines, dc.verifyLines);
        EXPECT_EQ(Files(), before) << "verify changed the files";

        const RunResult repair = Run(false);
        // False although everything is mended, because damage was found; the verify that follows
        // is what proves the repair.
        EXPECT_FALSE(repair.ok);
        EXPECT_EQ(repair.lines, dc.repairLines);
        EXPECT_EQ(repair.allLines.front().rfind("Repair of table " + table + " started at ", 0), 0u);
        // The files as they were before the repair are kept as backups.
        EXPECT_EQ(kxtest::ReadFileBytes(dir.file(table + ".dbk")), dataBefore);

        const RunResult again = Run(true);
        EXPECT_TRUE(again.ok);
        EXPECT_TRUE(again.lines.empty()) << again.lines.front();
        EXPECT_EQ(NrsInIndexOrder(), dc.nrsAfter);
    }
}

TEST_F(RepairTest, RepairKeepsChangedDataAndGivesDuplicateRecordIDANewOne) {
    Populate();
    // Record 3 now claims RecordID 2, which record 2 already holds.
    PatchRecord(3, [](std::uint8_t* r) { PutLE32(r + 5, 2); }, false);
    const std::uint16_t ort = FieldOffset(kOrt);
    // Turns "Ulm" into "Ulx" without renewing the hash, so the same record has a second fault and
    // both must be mended in one run.
    PatchRecord(3, [ort](std::uint8_t* r) { std::memcpy(r + ort + 1, "Ulx", 3); }, false);
    EXPECT_FALSE(Run(false).ok);

    TKXDBCursor* c = Open();
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    c->SetToBegin();
    std::vector<std::int32_t> ids;
    std::string lastOrt;
    while (c->GetNextRecord(rec.data()) == 0) {
        ids.push_back(TKXDBCursor::GetRecordID(rec.data()));
        // The walk follows Nr, so after the loop this holds the Ort of record 3.
        lastOrt = reinterpret_cast<const char*>(rec.data() + ort + 1);
    }
    // The repeated ID is replaced by 4, the next after the highest one given out, and not by the
    // record's former 3.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(lastOrt, "Ulx");
    EXPECT_EQ(c->GetLastRecordID(), 4);
    c->Destroy();
}

TEST_F(RepairTest, RepairedBlobChainIsCutAtTheLoopAndReadable) {
    Populate();
    // Same damage as in the loop case above, block 2 pointing back to block 1.
    PatchFile(BlobFile(), 512 + kBlockSize + 4, [](std::uint8_t* p) { PutLE32(p, 1); });
    Run(false);
    TKXDBCursor* c = Open();
    std::vector<std::uint8_t> rec(c->RecordSize(), 0);
    c->SetToBegin();
    // In primary-index order the first record is Nr 1, the one whose memo was damaged.
    ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
    std::uint32_t size = 0;
    // Reports the stored length in size. It has to fit the shortened chain and no longer the
    // original 120.
    c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
    EXPECT_EQ(size, 92u);  // two blocks of 46 bytes remain
    c->FreeBlob(kNotiz, rec.data(), false);
    c->Destroy();
}

class RepairDuplicateKeyTest : public RepairTest {
protected:
    // Record 3 takes record 1's unique Nr (with a matching RecordHash, so
    // that only the keys are wrong).
    void MakeDuplicate() {
        // Has to come first, since FieldOffset reads the descriptors that it stores.
        Populate();
        const std::uint16_t nr = FieldOffset(kNr);
        PatchRecord(3, [nr](std::uint8_t* r) { PutLEInt32(r + nr + 1, 1); }, true);
    }
};

TEST_F(RepairDuplicateKeyTest, VerifyNamesTheRecordThatRepeatsAUniqueKey) {
    MakeDuplicate();
    const RunResult r = Run(true);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.lines.empty());
    // The duplicate is met before the general index finding, so it has to be the first line; it
    // names record 3, the later of the two holders of the key.
    EXPECT_EQ(r.lines.front(),
              "Duplicate key in unique primary index for physical record # 3 (logical record ID of 3)");
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Indexes do not match record data and are invalid"),
              r.lines.end());
}

TEST_F(RepairDuplicateKeyTest, WithoutDataLostHandlerRepairStopsAndTableStaysAsItWas) {
    MakeDuplicate();
    const std::string before = Files();
    // With no handler there is nobody to agree to the loss, so the repair raises the key violation
    // instead of dropping a record.
    EXPECT_EQ(kxtest::CodeOf([&] { Run(false); }), KXDB_KEYVIOL);
    EXPECT_EQ(Files(), before);
    // The run stopped without leaving a backup file, so a stopped attempt has no visible trace on
    // disk.
    EXPECT_FALSE(FileExists(table + ".dbk"));
}

TEST_F(RepairDuplicateKeyTest, DecliningHandlerStopsTheRepair) {
    MakeDuplicate();
    const std::string before = Files();
    int asked = 0;
    EXPECT_EQ(kxtest::CodeOf([&] {
                  // The handler is told which record would go and answers through the go
                  // reference; false means stop.
                  Run(false, false, false, [&](int, const std::string& context, bool& go, bool&) {
                      ++asked;
                      EXPECT_EQ(context, "physical record # 3 (logical record ID of 3)");
                      go = false;
                  });
              }),
              KXDB_KEYVIOL);
    // One refusal ends the repair, without a second question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Files(), before);
}

TEST_F(RepairDuplicateKeyTest, AgreedEvictionIsLoggedAndRecordStaysInBackup) {
    MakeDuplicate();
    const std::string dataBefore = kxtest::ReadFileBytes(DataFile());
    const RunResult r = Run(false, false, false, [](int, const std::string&, bool& go, bool&) { go = true; });
    EXPECT_FALSE(r.ok);
    // The order shows the steps: the duplicate is found, the rebuild starts, record 3 is taken out
    // for lack of a free key, and the header count of 3 is corrected to the two records that
    // remain.
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "Duplicate key in unique primary index for physical record # 3 (logical record ID of 3)",
                           "Indexes do not match record data and are invalid, starting to fix indexes",
                           "Error rebuilding index keys for physical record # 3 (logical record ID of 3), error "
                           "fixed but physical record deleted",
                           "Invalid indexes fixed", "Invalid total record count of 3, error fixed"}));
    // The record taken out is still in the backup, which equals the data file byte for byte as it
    // was before the repair.
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file(table + ".dbk")), dataBefore);
    // Record 1 keeps the key; record 3, which had taken over its Nr, is the one that goes.
    EXPECT_EQ(NrsInIndexOrder(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(Run(true).ok);
}

TEST_F(RepairTest, TextIndexEntriesAreCheckedAndRebuilt) {
    table = "Texte";
    // Like the usual table, but the last list adds a text index over Name and the memo, so words
    // from a BLOB are index keys too.
    TKXDBTableDefinition def = kxtest::MakeTableDefinition(
        {{"Nr", kxftInteger},
         {"Name", kxftString, 20},
         {"Ort", kxftString, 20},
         {"Lfd", kxftInteger, 0, kxstAutoInc},
         {"Notiz", kxftBLOB, 0, kxstMemo}},
        {{"NachName", {kName}}}, {"", {kNr}, true}, {kName, kNotiz});
    def.BlobBlockSize = kBlockSize;
    def.IndexPageSize = 1024;
    CreateTable(table, def);
    {
        TKXDBCursor* c = Open();
        Add(*c, 1, "Adler", "Bonn", "Ein Vogel mit weiten Schwingen");
        Add(*c, 2, "Berg", "Koeln", "Gipfel und Tal");
        // Set by hand because this test adds its own records and does not call Populate.
        recordSize = c->RecordSize();
        descs = c->TableManager()->DataFile().FieldDescs();
        c->Destroy();
    }
    RunResult r = Run(true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();

    // Every index page gone: the record pass finds the keys missing.
    std::string index = kxtest::ReadFileBytes(IndexFile());
    // Clears from the first page to the end of the file and leaves what comes before the pages as
    // it was.
    std::memset(index.data() + 25088, 0, index.size() - 25088);
    kxtest::WriteFileBytes(IndexFile(), index);
    r = Run(true);
    // The losses in all the indexes are summed up in a single line, not one per index or key.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"Indexes do not match record data and are invalid"}));
    r = Run(false);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "Indexes do not match record data and are invalid, starting to fix indexes",
                           "Invalid indexes fixed"}));
    r = Run(true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();
}

TEST_F(RepairTest, ForcedRebuildOfSoundTableReturnsTrue) {
    Populate();
    const RunResult r = Run(false, false, true);
    // Forcing the rebuild does not count as a finding, so the result stays true and the log empty.
    // Only the status messages show that the indexes were built anew.
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty()) << r.lines.front();
    EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), "Rebuilding indexes 100"), r.statuses.end());
    EXPECT_EQ(NrsInIndexOrder(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(Run(true).ok);
}

TEST_F(RepairTest, UndeleteBringsDeletedRecordsBack) {
    Populate();
    {
        TKXDBCursor* c = Open();
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
        // Passing true starts an edit of the record, the step taken here before it is deleted.
        ASSERT_EQ(c->GetCurRecord(rec.data(), true), 0);
        c->DeleteRecord(rec.data(), false);
        c->Destroy();
    }
    EXPECT_EQ(NrsInIndexOrder(), (std::vector<std::int32_t>{2, 3}));
    // A deleted slot is a normal state and not damage, so verify has nothing to report.
    EXPECT_TRUE(Run(true).ok);
    const RunResult r = Run(false, true);
    // The record returns with its old Nr and its index entries; the only line in the log concerns
    // the count, which goes from 2 back to 3.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"Record count adjusted to reflect undeleted records"}));
    EXPECT_EQ(NrsInIndexOrder(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_TRUE(Run(true).ok);
}

TEST_F(RepairTest, DeletedSlotsFormTheFreeChainAgainAfterRepair) {
    Populate();
    {
        TKXDBCursor* c = Open();
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
        // The second step reaches Nr 2, so the slot freed below lies between two live ones.
        ASSERT_EQ(c->GetNextRecord(rec.data()), 0);
        ASSERT_EQ(c->GetCurRecord(rec.data(), true), 0);
        c->DeleteRecord(rec.data(), false);
        c->Destroy();
    }
    // A wrong free-chain head in the header is mended by the repair.
    PatchFile(DataFile(), 25, [](std::uint8_t* p) { PutLE32(p, 7); });
    // The table has three slots, so a chain head of 7 points at none of them; this counts as
    // damage and makes the result false.
    EXPECT_FALSE(Run(false).ok);
    EXPECT_TRUE(Run(true).ok);
    TKXDBCursor* c = Open();
    Add(*c, 4, "Dorn", "Jena");
    EXPECT_EQ(c->GetRecordSlotCount(), 3u);  // the freed slot 2 was used again
    c->Destroy();
    // Nr 4 sits in slot 2 but comes last here, because the order follows the index and not the
    // slots.
    EXPECT_EQ(NrsInIndexOrder(), (std::vector<std::int32_t>{1, 3, 4}));
}

TEST_F(RepairTest, PreconditionsAreCheckedFirst) {
    Populate();
    TKXDBCursor* c = TKXDBCursor::Create(*db);
    c->SetTableName(table);
    // The cursor is not open yet, so the lack of exclusive use is the only thing that can be
    // refused here.
    EXPECT_EQ(kxtest::CodeOf([&] { c->RepairTable(true); }), KXDB_NEEDEXCLACCESS);
    c->SetExclusive(true);
    c->OpenCursor();
    // Exclusive use is given now, but the cursor is open; RepairTable works on a closed one and
    // refuses.
    EXPECT_EQ(kxtest::CodeOf([&] { c->RepairTable(true); }), KXDB_TABLEOPEN);
    c->Destroy();
}

}  // namespace cursor_repair_test
}  // namespace
