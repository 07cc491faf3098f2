// Fuzz target: opening and reading a table whose files were damaged.
//
// At start-up the target builds a sound table in the in-memory database:
// Nr (Integer, primary), Name (String 20, case-insensitive index), Geburt
// (Date) + Name index, Note (Float) and Akte (memo BLOB), with records
// spread over several index pages and BLOB blocks. Each input is a list of
// edits applied to copies of its three files (data, index, BLOB):
//
//   op byte      bits 0-1: file (0 data, 1 index, 2 BLOB, 3 data)
//                bits 2-3: 0 or 2 overwrite, 1 cut the file, 3 append
//   3 bytes      offset (little-endian, taken modulo the file size + 1)
//   1 byte       count n, then n bytes (overwrite and append)
//
// The damaged table is then opened, read in record order and along every
// index, its BLOBs are read, a key is searched and a record appended.
// Damage must be refused with engine errors; a crash, a sanitizer report, a
// hang or another exception is a finding. Then the same damaged files are
// verified: verify must end with a bounded log, and a table the open refused
// must never be called sound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

constexpr int kNr = 1;
constexpr int kName = 2;
constexpr int kGeburt = 3;
constexpr int kNote = 4;
constexpr int kAkte = 5;
constexpr int kSeedRecords = 40;
// Steps along one index at most (the sound table has kSeedRecords + 1).
constexpr int kMaxSteps = 4 * kSeedRecords;

struct State {
    TKXDBEngineManager engine;
    TKXDBDatabaseManager* db = nullptr;
    std::string files[3];   // memory file names of table "T"
    std::string images[3];  // the sound table's file contents
};

State& S() {
    static State* state = new State;  // lives until the process ends
    return *state;
}

void Fail(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

std::string ReadMemoryFile(const std::string& name) {
    TKXDBFile* f = nullptr;
    bool readOnly = false;
    bool attribute = false;
    const std::int32_t h = S().engine.OpenFile(name, true, false, false, false, readOnly, attribute, f);
    if (h <= 0) return {};
    std::string out(static_cast<std::size_t>(f->GetFileSize()), '\0');
    f->SeekFile(h, 0, 0);
    if (!out.empty()) f->ReadFile(h, out.data(), static_cast<std::int32_t>(out.size()));
    S().engine.CloseFile(f, true, h);
    return out;
}

void WriteMemoryFile(const std::string& name, const std::string& bytes) {
    TKXDBFile* f = nullptr;
    const std::int32_t h = S().engine.CreateFile(name, true, false, false, f);
    if (h <= 0) Fail("cannot create a memory file");
    if (!bytes.empty()) f->WriteFile(h, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    S().engine.CloseFile(f, true, h);
}

// A cursor that is destroyed (and its table closed) on every path.
class CursorGuard {
public:
    explicit CursorGuard(TKXDBDatabaseManager& db) : c_(TKXDBCursor::Create(db)) {}
    ~CursorGuard() { c_->Destroy(); }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;
    TKXDBCursor* operator->() const { return c_; }
    TKXDBCursor& operator*() const { return *c_; }

private:
    TKXDBCursor* c_;
};

// The damaged descriptors come from the file: the target writes a field only
// when the descriptor places it inside the record (the engine is left to
// cope with the rest).
bool FieldFits(TKXDBCursor& c, int field, std::uint32_t valueSize) {
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(field);
    return d && d->PhysicalSize >= valueSize && d->Offset + 1u + d->PhysicalSize <= c.RecordSize();
}

void SetInt(TKXDBCursor& c, std::uint8_t* r, int field, std::int32_t v) {
    if (!FieldFits(c, field, 4)) return;
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(field);
    r[d->Offset] = 1;
    PutLEInt32(r + d->Offset + 1, v);
}
void SetText(TKXDBCursor& c, std::uint8_t* r, int field, const std::string& s) {
    if (!FieldFits(c, field, 1)) return;
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(field);
    std::memset(r + d->Offset, 0, 1u + d->PhysicalSize);
    r[d->Offset] = 1;
    std::memcpy(r + d->Offset + 1, s.data(), std::min<std::size_t>(s.size(), d->PhysicalSize - 1u));
}

void AppendSeedRecord(TKXDBCursor& c, std::int32_t nr, bool withBlob) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    SetInt(c, r.data(), kNr, nr);
    SetText(c, r.data(), kName, "Name" + std::to_string((nr * 37) % 101));
    SetInt(c, r.data(), kGeburt, 730000 + nr * 13);
    if (FieldFits(c, kNote, 8)) {
        const TKXDBFieldDescriptor* note = c.CursorFieldDesc(kNote);
        r[note->Offset] = 1;
        PutLEDouble(r.data() + note->Offset + 1, 1.0 + nr % 5);
    }
    if (withBlob) {
        std::uint32_t size = 0;
        c.OpenBlob(kAkte, r.data(), KXDB_BLOB_OPEN_WRITE, false, false, size);
        const std::string text(static_cast<std::size_t>(nr * 29 % 1500), static_cast<char>('A' + nr % 26));
        c.PutBlob(kAkte, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()), false);
    }
    c.AppendRecord(r.data(), false, true);
    c.FreeAllBlobs(true);
}

void BuildSeedTable() {
    State& s = S();
    s.engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = s.engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    s.db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
    s.db->TableManagerFactory = TKXDBTableManager::Factory();

    std::vector<TKXDBFieldDescriptor> fields(5);
    const char* names[5] = {"Nr", "Name", "Geburt", "Note", "Akte"};
    const EngineFieldType types[5] = {kxftInteger, kxftString, kxftDate, kxftFloat, kxftBLOB};
    for (int i = 0; i < 5; ++i) {
        fields[static_cast<std::size_t>(i)].FieldNo = static_cast<std::int16_t>(i + 1);
        fields[static_cast<std::size_t>(i)].Name = names[i];
        fields[static_cast<std::size_t>(i)].FieldType = types[i];
    }
    fields[1].Size = 20;
    fields[4].SubType = kxstMemo;
    TKXDBIndexDescriptorSlots indexes{};
    indexes[0].Unique = true;
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyFields[0] = kNr;
    indexes[1].Name = "NachName";
    indexes[1].CaseInsensitive = true;
    indexes[1].KeyFieldCount = 1;
    indexes[1].KeyFields[0] = kName;
    indexes[2].Name = "NachGeburt";
    indexes[2].KeyFieldCount = 2;
    indexes[2].KeyFields[0] = kGeburt;
    indexes[2].KeyFields[1] = kName;
    {
        CursorGuard c(*s.db);
        c->SetTableName("T");
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Fuzz", 1024, 256, 0, nullptr, {}, {}, true, fields, 2, indexes, true);
        for (int nr = 1; nr <= kSeedRecords; ++nr) AppendSeedRecord(*c, nr, nr % 3 != 0);
    }
    for (int which = 0; which < 3; ++which) {
        s.files[which] = s.db->TableFileName("T", false, which);
        s.images[which] = ReadMemoryFile(s.files[which]);
    }
    if (s.images[0].empty() || s.images[1].empty() || s.images[2].empty()) Fail("the seed table was not built");
}

std::uint32_t Le24(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16; }

void ApplyEdits(const std::uint8_t* data, std::size_t size, std::string (&files)[3]) {
    std::size_t i = 0;
    while (i + 5 <= size) {
        const std::uint8_t op = data[i];
        std::string& file = files[(op & 3) == 3 ? 0 : op & 3];
        const std::size_t offset = Le24(data + i + 1) % (file.size() + 1);
        const std::size_t count = data[i + 4];
        i += 5;
        const std::size_t available = std::min(count, size - i);
        const std::string bytes(reinterpret_cast<const char*>(data + i), available);
        switch ((op >> 2) & 3) {
            case 1: file.resize(offset); break;
            case 3: file += bytes; i += available; break;
            default:
                if (offset + bytes.size() > file.size()) file.resize(offset + bytes.size());
                file.replace(offset, bytes.size(), bytes);
                i += available;
                break;
        }
    }
}

// Steps along the active index (or record order) from the start, reading
// the BLOBs on the way when asked to, and back from the end.
void WalkActiveOrder(TKXDBCursor& c, std::vector<std::uint8_t>& r, bool readBlobs) {
    c.SetToBegin();
    for (int steps = 0; steps < kMaxSteps && c.GetNextRecord(r.data()) == KXDB_READ_OK; ++steps) {
        if (readBlobs && c.CursorFieldCount() >= kAkte && c.CursorFieldDesc(kAkte)->FieldType == kxftBLOB &&
            r[c.CursorFieldDesc(kAkte)->Offset] != 0) {
            std::uint32_t size = 0;
            try {
                c.OpenBlob(kAkte, r.data(), KXDB_BLOB_OPEN_READ, false, false, size);
                std::string content(std::min<std::uint32_t>(size, 1u << 20), '\0');
                std::uint32_t got = 0;
                c.GetBlob(kAkte, r.data(), 0, content.data(), static_cast<std::uint32_t>(content.size()), got, false);
                if (got > content.size()) Fail("GetBlob reported more bytes than asked for");
                c.FreeBlob(kAkte, r.data(), false);
            } catch (const EKXDBEngineError&) {
                c.FreeAllBlobs(true);
            }
        }
    }
    c.SetToEnd();
    for (int steps = 0; steps < kMaxSteps && c.GetPriorRecord(r.data()) == KXDB_READ_OK; ++steps) {
    }
}

void Exercise(TKXDBDatabaseManager& db) {
    CursorGuard c(db);
    c->SetTableName("T");
    c->OpenCursor();
    std::vector<std::uint8_t> r(c->RecordSize() + 16);
    const int indexes = c->GetSecondaryIndexCount();
    for (int index = -1; index <= indexes; ++index) {
        try {
            c->SetActiveIndex(index < 0 ? KXDB_RECORD_ORDER_INDEX : static_cast<std::uint8_t>(index));
            WalkActiveOrder(*c, r, index < 0);
        } catch (const EKXDBEngineError&) {
        }
    }
    try {
        c->SetActiveIndex(0);
        if (c->CursorFieldCount() >= kNr && c->CursorFieldDesc(kNr)->FieldType == kxftInteger) {
            c->InitRecord(r.data());
            SetInt(*c, r.data(), kNr, 17);
            c->Find(false, r.data(), 1, true, 0, r.data());
        }
    } catch (const EKXDBEngineError&) {
    }
    if (c->CursorFieldCount() == 5 && c->CursorFieldDesc(kName)->FieldType == kxftString &&
        c->CursorFieldDesc(kAkte)->FieldType == kxftBLOB && c->CursorFieldDesc(kNr)->FieldType == kxftInteger &&
        c->CursorFieldDesc(kGeburt)->FieldType == kxftDate && c->CursorFieldDesc(kNote)->FieldType == kxftFloat) {
        try {
            AppendSeedRecord(*c, 100000, true);
        } catch (const EKXDBEngineError&) {
            c->FreeAllBlobs(true);
        }
    }
}

// The most lines a verify run writes: its first and last line, the listed
// findings and the count of the others.
constexpr std::size_t kMaxVerifyLines = 100 + 3;

void VerifyAgreesWithOpen(TKXDBDatabaseManager& db) {
    bool refused = false;
    try {
        CursorGuard c(db);
        c->SetTableName("T");
        c->OpenCursor();
    } catch (const EKXDBEngineError&) {
        refused = true;
    }
    CursorGuard v(db);
    v->SetTableName("T");
    v->SetExclusive(true);
    std::size_t lines = 0;
    v->OnLog = [&lines](const std::string&) { ++lines; };
    bool sound = false;
    try {
        sound = v->RepairTable(true);
    } catch (const EKXDBEngineError&) {
        sound = false;
    }
    if (lines > kMaxVerifyLines) Fail("verify wrote more lines than it lists");
    if (refused && sound) Fail("verify called a table sound that the open refused");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    try {
        BuildSeedTable();
    } catch (const EKXDBEngineError& e) {
        std::fprintf(stderr, "seed table: engine error %u: %s\n", e.ErrorCode(), e.what());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    State& s = S();
    std::string files[3] = {s.images[0], s.images[1], s.images[2]};
    ApplyEdits(data, size, files);
    for (int which = 0; which < 3; ++which) WriteMemoryFile(s.files[which], files[which]);
    try {
        Exercise(*s.db);
    } catch (const EKXDBEngineError&) {
        // Refused with an engine error: the expected end of a damaged table.
    }
    for (int which = 0; which < 3; ++which) WriteMemoryFile(s.files[which], files[which]);
    VerifyAgreesWithOpen(*s.db);
    return 0;
}
