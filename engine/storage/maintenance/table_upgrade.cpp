// Upgrade of tables written in the older file formats 0 to 5 ("1.00" to
// "3.00") to the current format 6 ("4.00").
//
// The old formats fall into three groups that decide their layouts:
// A = formats 0 to 2, B = format 3, C = formats 4 and 5.
//
// Old data file: a 127-byte header, the field descriptors (265 bytes each in
// group A, 768 in B and C) and the record slots of the old record size.
//   0 change counter        4 BLOB block size      8 format
//   9 first free slot      13 next record slot    17 last auto-increment
//  21 record size          23 field count         25 BLOB field count
//  27 last update (8)      35 description (1+51)  86 encrypted flag
//  87 password (1+15)     103 language id        105 sort id
// 107 user major version  109 user minor version 112 last BLOB stamp (B, C)
// Old descriptor: 0 number, 2 name (1+30), 33 description (1+50), 84 type,
// 85 subtype, 86 size, 87 scale; A: 88 offset, 90 required, 92/143/194
// minimum/maximum/default (1+50 each); B and C: 89 scale of BCD values,
// 90 offset, 92 required, 93 character case (C only), 94/145/196 texts.
// Old record: the 9 bytes status, link and RecordID, then each field at its
// old offset: a NULL byte and the value, except auto-increment fields (the
// value alone). BLOB fields: NULL byte and reference (a byte offset into the
// BLOB file before format 5, a block number from 5), from format 4 followed
// by the stamp. BCD fields before format 5: NULL byte and an old decimal.
//
// Old index file: a header of 2560 (A) or 4096 bytes (B, C): 0 change
// counter, 13 secondary index count, from 14 one entry per index of 76 (A)
// or 120 bytes (B, C); format 5 adds the text index (field count 3891,
// field numbers 3908, first parameter page 3950). Pages of 4096 bytes, page
// n at n x 4096, the next page of a chain at byte 7.
//
// Old BLOB file: a 512-byte header (0 change counter, 9 first free block,
// 13 next block slot; byte offsets before format 5) and blocks of the old
// block size with an 18-byte block header whose first two values are block
// references (byte offsets before format 5).
//
// An old encrypted table scrambles the password and description of its
// header with one key pair and its file contents with another
// (ScrambleBuffer); the new files are enciphered with the table password.
#include "engine/storage/maintenance/table_upgrade.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/bcd.h"
#include "engine/base/datetime_text.h"
#include "engine/base/format_settings.h"
#include "engine/base/number_text.h"
#include "engine/base/os_services.h"
#include "engine/base/sql_literals.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/maintenance/table_swap.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Run compares this with byte 8 of the data file: an equal or higher version ends the upgrade with
// a log line, and only a lower one is converted. It is also the version written into the new data
// header.
constexpr std::uint8_t kCurrentVersion = 6;
const char* const kVersionText = "4.00";
constexpr std::int32_t kOldHeaderSize = 127;
constexpr std::int32_t kOldIndexPageSize = 4096;
constexpr std::int32_t kNewIndexPageSize = 4096;
// The rest of a BLOB block is payload: a block of 512 bytes carries up to 494 bytes of content.
constexpr std::int32_t kBlockHeaderSize = 18;

// Guards KeysStore, which OldScrambleKeys and SetOldScrambleKeys may reach from several threads.
// Being a static inside a function, the mutex is constructed on its first use, so it is ready even
// for a call made during static initialisation.
std::mutex& KeysMutex() {
    static std::mutex m;
    return m;
}
TKXDBOldScrambleKeys& KeysStore() {
    static TKXDBOldScrambleKeys keys;
    return keys;
}

// The time is used in log lines only, so an error while reading or formatting it gives an empty
// text and does not stop the upgrade.
std::string NowText() {
    try {
        return FormatDateTime("c", EngineNow());
    } catch (...) {
        return std::string();
    }
}

enum class Group { A, B, C };

Group GroupOf(std::uint8_t version) { return version <= 2 ? Group::A : version == 3 ? Group::B : Group::C; }

// One old field as the conversion needs it.
struct OldField {
    // Counted from the start of the old record, its 9 header bytes included. It points at the NULL
    // byte of the field, or straight at the value of an auto-increment field.
    std::uint16_t offset = 0;
    // Group A has no separate byte for this and takes the ordinary scale of the descriptor; B and
    // C read it from byte 89.
    std::uint8_t bcdScale = 0;
};

// A file of the upgrade, closed however the upgrade ends.
struct ScopedFile {
    explicit ScopedFile(TKXDBEngineManager& engine) : file(engine) {}
    // This also runs while another exception unwinds the stack, and an error leaving a destructor
    // would end the process, so errors of Close are dropped here. The converters call Close
    // themselves on success, where an error still counts.
    ~ScopedFile() {
        try {
            if (file.IsOpen()) file.Close();
        } catch (...) {
        }
    }
    TKXDBEngineFile file;
};

// Converts an old BLOB byte offset into a block number.
std::int32_t OffsetToBlock(std::int32_t offset, std::uint32_t oldBlockSize) {
    // Zero and negative values are not positions in the file, so they pass through unchanged; a
    // reference of 0 (no block) stays 0.
    if (offset <= 0) return offset;
    // The 512-byte file header is taken off and blocks count from 1: with blocks of 512 bytes,
    // offset 512 becomes block 1 and offset 1024 block 2.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(offset) - 512) / oldBlockSize + 1);
}

}  // namespace

// The state of one upgrade, passed from step to step. Run fills in the version, group, keys and
// password; ConvertDataFile adds the field layouts, the block sizes and the repack decision.
// ConvertBlobFile relies on those, so it cannot run before ConvertDataFile.
struct TKXDBTableUpgrade::TRun {
    std::string name;
    std::uint8_t version = 0;
    Group group = Group::A;
    // Stays as it was read, with its texts still scrambled: Run and ConvertDataFile each
    // descramble a copy of the piece they need.
    std::uint8_t oldHeader[kOldHeaderSize] = {};
    bool encrypted = false;
    // Points at the session's entry and is not owned here. It is null for a table that is not
    // encrypted, so every use stands behind a test of encrypted.
    TKXDBPassword* password = nullptr;
    TKXDBOldScrambleKeys keys;
    std::string workName;
    std::uint16_t fieldCount = 0;
    std::uint16_t blobFieldCount = 0;
    std::uint32_t oldDescSize = 0;
    std::uint16_t oldRecordSize = 0;
    std::uint16_t newRecordSize = 0;
    std::uint32_t oldBlockSize = 0;
    std::uint32_t newBlockSize = 0;
    // Runs parallel to fields: entry i tells where field i lies in the old record, while
    // fields[i].Offset tells where it goes in the new one.
    std::vector<OldField> oldFields;
    std::vector<TKXDBFieldDescriptor> fields;
    // The percentage last reported to the host. Each phase sets it back to 0 before its loop and
    // reports 100 itself at the end if the loop did not get there.
    int lastPercent = 0;
    std::unique_ptr<ScopedFile> oldData;
    // When the block size grows (an old size that is not a multiple of 8),
    // the BLOB contents are packed anew into blocks of the new size while
    // the records are converted: the old BLOB file read, the new one written.
    bool repack = false;
    // Opened by ConvertDataFile and closed by ConvertBlobFile. It stays null when the table has no
    // BLOB file on disk, which readOldChain and ConvertBlobFile both allow for.
    std::unique_ptr<ScopedFile> oldBlob;
    std::unique_ptr<ScopedFile> newBlob;
    // Blocks written to the new BLOB file so far. The next chain starts at the number after it,
    // and the final value gives the next block slot in the header.
    std::int32_t newBlocks = 0;

    // Does nothing for a table that is not encrypted, so callers need no test of their own. It
    // uses the content key pair; the password and description in the header need the text pair and
    // go to ScrambleBuffer directly.
    void Scramble(void* p, std::size_t n) const {
        if (encrypted) ScrambleBuffer(p, n, keys.ContentLow, keys.ContentHigh);
    }
};

// Returns a copy made under the lock. Run takes its copy once at the start, so a later
// SetOldScrambleKeys does not change the keys of an upgrade that is under way.
TKXDBOldScrambleKeys TKXDBTableUpgrade::OldScrambleKeys() {
    std::lock_guard<std::mutex> lock(KeysMutex());
    return KeysStore();
}

void TKXDBTableUpgrade::SetOldScrambleKeys(const TKXDBOldScrambleKeys& keys) {
    std::lock_guard<std::mutex> lock(KeysMutex());
    KeysStore() = keys;
}

// Reports only when the percentage has grown by at least the host's step since the last report.
// With a step of 5, record 3 of 40 gives 7.5, rounded to 8, and is reported; the next report comes
// at 13 or more.
void TKXDBTableUpgrade::Progress(TRun& run, const std::string& status, std::int64_t done, std::int64_t total) {
    // A step of 0 or less would let the same percentage be reported again on every call.
    const int step = std::max(1, host_.ProgressStep());
    // With nothing to do the work counts as complete, which also avoids a division by zero.
    int percent = 100;
    if (total > 0) percent = static_cast<int>(std::lround(static_cast<double>(done) / total * 100.0));
    percent = std::clamp(percent, 0, 100);
    if (percent >= run.lastPercent + step) {
        host_.StatusProgress(status, percent);
        run.lastPercent = percent;
    }
}

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

TKXDBTableUpgrade::TKXDBTableUpgrade(TKXDBDatabaseManager& database, std::string tableName, std::string displayName,
                                     TKXDBUpgradeHost& host)
    : db_(database), tableName_(std::move(tableName)), displayName_(std::move(displayName)), host_(host) {}

TKXDBTableUpgrade::~TKXDBTableUpgrade() = default;

// Errors name the table by its display name, whereas the file names are built from tableName_.
TKXDBErrorItems TKXDBTableUpgrade::ErrorItems() const {
    TKXDBErrorItems items;
    items.Database = db_.GetDatabaseName();
    items.Table = displayName_;
    return items;
}

// The old files are only read until the swap, and everything new goes to files under a work name.
// An error in any step before the swap therefore leaves the old table as it was; the work files
// are deleted and the error passes on.
void TKXDBTableUpgrade::Run() {
    TKXDBDatabaseManager& db = db_;
    TKXDBEngineManager& engine = db_.EngineManager();
    TRun run;
    run.name = displayName_;
    run.keys = OldScrambleKeys();
    const bool inMemory = db.IsMemoryDatabase();

    // 1. The old data file stays open exclusively until the swap.
    run.oldData = std::make_unique<ScopedFile>(engine);
    TKXDBEngineFile& oldData = run.oldData->file;
    oldData.SetFileName(db.TableFileName(tableName_, false, KXDB_TABLE_DATA_FILE));
    oldData.SetInMemory(inMemory);
    oldData.SetExclusive(true);
    oldData.Open();
    // A file shorter than the header is let through here, and got tells how many bytes arrived.
    // The length is judged further down, once the version is known.
    const std::int32_t got = oldData.ReadAt(0, run.oldHeader, kOldHeaderSize, true);
    // The version byte counts only if it was really read. A file of 8 bytes or fewer gets 0xFF,
    // which is above the current version and so takes the second of the two exits below.
    run.version = got > 8 ? run.oldHeader[8] : 0xFF;
    if (run.version == kCurrentVersion) {
        oldData.Close();
        host_.Log(run.name + " is already at the highest " + "table version of " + kVersionText + ", upgrade aborted");
        return;
    }
    if (run.version > kCurrentVersion) {
        oldData.Close();
        host_.Log(run.name + " is already at a higher " + "table version then the current engine version" +
                  ", upgrade aborted");
        return;
    }
    // The 127 bytes are the header length of formats 0 to 5 only, so this test has to follow the
    // two version exits.
    if (got < kOldHeaderSize) kxdb::RaiseError(KXDB_HEADERCORRUPT, ErrorItems());
    run.group = GroupOf(run.version);

    host_.Log("Upgrade of table " + run.name + " to version " + kVersionText + " started at " + NowText());

    // 2. The password of an encrypted table must be known to the session
    // before anything is written.
    run.encrypted = run.oldHeader[86] != 0;
    if (run.encrypted) {
        // Length byte and 15 characters, descrambled in a copy so that run.oldHeader keeps its
        // stored form.
        std::uint8_t text[16];
        std::memcpy(text, run.oldHeader + 87, sizeof text);
        ScrambleBuffer(text, sizeof text, run.keys.TextLow, run.keys.TextHigh);
        const std::string password = GetFieldText(text, sizeof text);
        std::fill(std::begin(text), std::end(text), std::uint8_t{0});
        TKXDBSessionManager& session = db_.SessionManager();
        // Looks the password up again after each one the user enters, until the session holds an
        // entry with exactly this text and with key data. The converters dereference KeyData
        // without a test, so an entry lacking it is not accepted. When AskPassword returns false
        // the upgrade ends with an error, still before any file is written.
        for (;;) {
            TKXDBPassword* entry = session.FindPassword(password);
            if (entry != nullptr && entry->HasText(password) && entry->KeyData() != nullptr) {
                run.password = entry;
                break;
            }
            if (!session.AskPassword())
                kxdb::RaiseError(KXDB_NOTSUFFTABLERIGHTS, {.Database = db_.GetDatabaseName(), .Table = run.name});
        }
    }

    // Chosen only after the password check, so a refused password leaves no trace in the folder.
    run.workName = FreeWorkTableName(db);
    try {
        // 3. The new files under the work name.
        ConvertDataFile(run);
        ConvertIndexFile(run);
        // Comes after ConvertDataFile because it uses the block sizes found there and, when the
        // contents were packed anew, the files opened and the blocks counted there.
        ConvertBlobFile(run);
        // The swap renames this file, so it must be closed by now; the converters have already
        // closed the index and BLOB files they opened.
        run.oldData->file.Close();
        // 4. The new files are repaired under their temporary name: the
        // indexes are built, BLOB stamps follow the records, the counters
        // are set.
        host_.RepairWorkTable(run.workName);
        // 5. The swap.
        SwapTableFiles(db, tableName_, run.workName, TKXDBReplacedFiles::KeepAsUpgrade);
    } catch (...) {
        // The handles go first because the files are deleted next, and newBlob may still hold the
        // work table's BLOB file open. This path also serves a failed swap, which puts the new
        // files back under the work name.
        run.oldBlob.reset();
        run.newBlob.reset();
        run.oldData.reset();
        DeleteTableFilesQuietly(db, run.workName);
        throw;
    }
    host_.Log("Upgrade of table " + run.name + " to version " + kVersionText + " completed at " + NowText());
}

// ---------------------------------------------------------------------------
// Data file
// ---------------------------------------------------------------------------

void TKXDBTableUpgrade::ConvertDataFile(TRun& run) {
    // Writes the new header and descriptors, then converts the records slot by slot. On the way it
    // fills in the parts of TRun that the later steps need, and when the BLOB block size changes
    // it also writes the new BLOB blocks.
    TKXDBDatabaseManager& db = db_;
    TKXDBEngineManager& engine = db_.EngineManager();
    const std::uint8_t* old = run.oldHeader;
    const Group group = run.group;

    run.fieldCount = GetLE16(old + 23);
    run.blobFieldCount = GetLE16(old + 25);
    run.oldRecordSize = GetLE16(old + 21);
    run.oldBlockSize = GetLE32(old + 4);
    // An old block size of 500 becomes 504, while 512 stays 512. Only a changed size makes it
    // necessary to pack the contents anew.
    run.newBlockSize = RoundUpTo8(run.oldBlockSize);
    run.oldDescSize = group == Group::A ? 265 : 768;
    // These values size buffers and serve as divisors below. A record under 9 bytes could not hold
    // its status, link and RecordID, and a block of 18 bytes or fewer would have no room for
    // content. The block size is tested only when there are BLOB fields, as it is not used
    // otherwise.
    if (run.fieldCount == 0 || run.fieldCount > KXDB_MAX_FIELD_COUNT || run.oldRecordSize < 9 ||
        (run.blobFieldCount > 0 && run.oldBlockSize <= static_cast<std::uint32_t>(kBlockHeaderSize)))
        kxdb::RaiseError(KXDB_HEADERCORRUPT, ErrorItems());

    // Header.
    TKXDBDataHeader header;
    header.ChangeCount = GetLE32(old + 0);
    header.Version = kCurrentVersion;
    header.SignatureDigest = engine.SignatureDigest();
    // Records keep their slot numbers in the new file, so the first free slot and the next slot
    // are taken over unchanged, just like the links inside the records.
    header.NextFreeRecord = GetLEInt32(old + 9);
    header.NextRecordSlot = GetLEInt32(old + 13);
    // The old header has one counter for both purposes, so RecordID and auto-increment values go
    // on from the same number.
    header.LastRecordID = GetLEInt32(old + 17);
    header.LastAutoInc = GetLEInt32(old + 17);
    header.RecordCount = 0;
    header.FieldCount = run.fieldCount;
    header.BlobFieldCount = run.blobFieldCount;
    header.BlobBlockSize = static_cast<std::int32_t>(run.newBlockSize);
    // Formats 0 to 3 keep no stamps; the record loop gives every BLOB field of every slot one by
    // position. With 2 BLOB fields and next slot 11 there are 10 slots, and the last stamp is 2 x
    // 10 = 20, the same as (10 - 1) x 2 + 2 for the second field of slot 10.
    header.LastBlobStamp = run.version <= 3 ? static_cast<std::int32_t>(run.blobFieldCount) * (GetLEInt32(old + 13) - 1)
                                            : GetLEInt32(old + 112);
    header.IndexPageSize = kNewIndexPageSize;
    header.LastUpdated = GetLEDouble(old + 27);
    {
        // One length byte and up to 51 characters. The text keys apply here, not the content keys
        // that Scramble uses.
        std::uint8_t text[52];
        std::memcpy(text, old + 35, sizeof text);
        if (run.encrypted) ScrambleBuffer(text, sizeof text, run.keys.TextLow, run.keys.TextHigh);
        header.Description = GetFieldText(text, sizeof text);
    }
    header.Encrypted = run.encrypted;
    if (run.encrypted) header.PasswordDigest = run.password->EncipheredDigest();
    header.LocaleID = MakeLocaleID(GetLE16(old + 103), GetLE16(old + 105));
    header.UserMajorVersion = GetLE16(old + 107);
    header.UserMinorVersion = GetLE16(old + 109);

    // Field descriptors, converted with the formats of the table's locale.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(run.fieldCount) * run.oldDescSize);
    run.oldData->file.ReadAt(kOldHeaderSize, block.data(), static_cast<std::int32_t>(block.size()), false);
    if (run.encrypted) {
        // Up to format 3 only the first (size mod 65536) bytes of the descriptors are scrambled.
        // For 100 fields in format 3 that is 76800 mod 65536 = 11264 bytes; descrambling the rest
        // would garble plain data.
        const std::size_t scrambled = run.version <= 3 ? block.size() % 65536 : block.size();
        run.Scramble(block.data(), scrambled);
    }
    const std::string fieldStatus = "Upgrading field definitions for " + run.name;
    run.lastPercent = 0;
    run.fields.assign(run.fieldCount, TKXDBFieldDescriptor{});
    run.oldFields.assign(run.fieldCount, OldField{});
    {
        // The format settings belong to the engine and are shared, so they stay locked while the
        // locale of this table is installed. ConvertOldConstraintText reads them through
        // CurrentFormatSettings.
        engine.LockFormatSettings();
        TKXDBFormatSettings saved;
        engine.SaveFormatSettings(saved);
        // Puts the settings back when the block is left, also by an error raised in the loop.
        // Restoring comes before unlocking, so whoever takes the lock next does not find the
        // locale of this table; the lock is released even if restoring fails.
        struct Restore {
            TKXDBEngineManager& e;
            TKXDBFormatSettings& s;
            ~Restore() {
                try {
                    e.RestoreFormatSettings(s);
                } catch (...) {
                }
                e.UnlockFormatSettings();
            }
        } restore{engine, saved};
        TKXDBFormatSettings local;
        engine.GetLocaleFormatSettings(static_cast<TKXDBLocaleID>(header.LocaleID), local);
        engine.RestoreFormatSettings(local);

        // New offsets are given out from the end of the new record header, whatever the old
        // offsets were. The old ones serve only for reading.
        std::uint32_t offset = KXDB_RECORD_HEADER_SIZE;
        for (std::uint16_t i = 0; i < run.fieldCount; ++i) {
            const std::uint8_t* o = block.data() + static_cast<std::size_t>(i) * run.oldDescSize;
            TKXDBFieldDescriptor& d = run.fields[i];
            d.FieldNo = static_cast<std::int16_t>(GetLE16(o + 0));
            d.Name = GetFieldText(o + 2, 31);
            d.Description = GetFieldText(o + 33, 51);
            d.FieldType = o[84];
            d.SubType = o[85];
            d.Size = o[86];
            d.Scale = o[87];
            OldField& of = run.oldFields[i];
            // Groups B and C have the BCD scale at byte 89, which moves the offset and what
            // follows it along compared with group A.
            of.offset = GetLE16(o + (group == Group::A ? 88 : 90));
            of.bcdScale = group == Group::A ? o[87] : o[89];
            d.Required = o[group == Group::A ? 90 : 92] != 0;
            d.CharCase = group == Group::C ? o[93] : 0;
            const std::size_t texts = group == Group::A ? 92 : 94;
            d.MinValue = GetFieldText(o + texts, 51);
            d.MaxValue = GetFieldText(o + texts + 51, 51);
            d.DefaultValue = GetFieldText(o + texts + 102, 51);
            d.CompressionLevel = 0;
            // Other BLOB subtypes are not carried over; such a field becomes a plain BLOB of
            // subtype 0.
            if (d.FieldType == kxftBLOB && d.SubType != 0 && d.SubType != kxstMemo && d.SubType != kxstGraphic)
                d.SubType = 0;
            // Up to format 4 these texts are written in the table's locale or as old keywords and
            // are turned into SQL form. Format 5 texts are copied as they are.
            if (run.version <= 4) {
                d.MinValue = ConvertOldConstraintText(d.MinValue, d.FieldType);
                d.MaxValue = ConvertOldConstraintText(d.MaxValue, d.FieldType);
                d.DefaultValue = ConvertOldConstraintText(d.DefaultValue, d.FieldType);
            }
            if (SameText(d.Name, KXDB_RECORDID_FIELDNAME) || SameText(d.Name, KXDB_RECORDHASH_FIELDNAME)) {
                host_.Log("Field name '" + d.Name + "'" + " is a reserved field name and has been changed to " + "'" +
                          "_" + d.Name + "'");
                // The cut keeps the name within the limit after the underscore is added, so a name
                // that already has the full length loses its last character.
                d.Name = ("_" + d.Name).substr(0, KXDB_MAX_FIELD_NAME_LENGTH);
            }
            // Needs the type, subtype and size set above, and must run before PhysicalSize is used
            // for the next offset.
            d.DerivePhysical();
            d.Offset = static_cast<std::uint16_t>(offset);
            // In the new record every field has a NULL byte before its value, auto-increment
            // fields included: a field of physical size 4 takes 5 bytes.
            offset += d.PhysicalSize + 1u;
            // Tested after every field, so the offset given to the next one is within the record
            // limit before it is narrowed to 16 bits.
            if (offset > KXDB_MAX_RECORD_SIZE) kxdb::RaiseError(KXDB_RECTOOBIG, ErrorItems());
            Progress(run, fieldStatus, i + 1, run.fieldCount);
        }
        // A record of 45 bytes becomes one of 48. Rounding up can itself pass the limit, hence the
        // second test.
        run.newRecordSize = static_cast<std::uint16_t>(RoundUpTo8(offset));
        if (run.newRecordSize > KXDB_MAX_RECORD_SIZE) kxdb::RaiseError(KXDB_RECTOOBIG, ErrorItems());
    }
    header.RecordSize = run.newRecordSize;

    // Every old value must lie inside the old record.
    const std::uint8_t version = run.version;
    // The bytes a field takes in the old record, its NULL byte included where it has one. The
    // record loop copies by the same widths, so a change to either must be made in both.
    auto oldWidth = [&](const TKXDBFieldDescriptor& d) -> std::uint32_t {
        if (d.FieldType == kxftInteger && d.SubType == kxstAutoInc) return 4;
        if (d.FieldType == kxftBLOB) return version <= 3 ? 5 : 9;
        if (d.FieldType == kxftBCD && version <= 4) return 9;
        return d.PhysicalSize + 1u;
    };
    // This is what keeps the copies in the record loop inside oldRecord. In a format 3 record of
    // 30 bytes a BLOB field at offset 25 just fits (25 + 5 = 30), while one at 26 is refused.
    // Offsets below 9 would overlap the record header.
    for (std::uint16_t i = 0; i < run.fieldCount; ++i)
        if (run.oldFields[i].offset < 9 ||
            run.oldFields[i].offset + oldWidth(run.fields[i]) > static_cast<std::uint32_t>(run.oldRecordSize))
            kxdb::RaiseError(KXDB_HEADERCORRUPT,
                             {.Database = db_.GetDatabaseName(), .Table = run.name, .Field = run.fields[i].Name});

    // Closes the file if a later step raises an error; deleting it is then left to Run, which
    // removes all files of the work name.
    ScopedFile created(engine);
    TKXDBEngineFile& out = created.file;
    out.SetFileName(db.TableFileName(run.workName, false, KXDB_TABLE_DATA_FILE));
    out.SetInMemory(db.IsMemoryDatabase());
    out.CreateNew();
    std::uint8_t image[KXDB_DATA_HEADER_SIZE];
    WriteDataHeader(header, image);
    out.WriteAt(0, image, KXDB_DATA_HEADER_SIZE);
    std::vector<std::uint8_t> descs(static_cast<std::size_t>(run.fieldCount) * KXDB_FIELD_DESC_SIZE, 0);
    for (std::uint16_t i = 0; i < run.fieldCount; ++i)
        WriteFieldDescriptor(run.fields[i], descs.data() + static_cast<std::size_t>(i) * KXDB_FIELD_DESC_SIZE);
    // The header image above is written as it is; the descriptors, and later each record, are
    // enciphered with the table password.
    if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), descs.data(), descs.size());
    out.WriteAt(KXDB_DATA_HEADER_SIZE, descs.data(), static_cast<std::int32_t>(descs.size()));
    if (run.lastPercent != 100) host_.StatusProgress(fieldStatus, 100);
    host_.Log("Field definitions of " + run.name + " upgraded to " + "latest table version " + kVersionText);

    // Records.
    const std::string recordStatus = "Upgrading records for " + run.name;
    run.lastPercent = 0;
    // The header holds the next slot to be used, so the number of existing slots is one less: next
    // slot 11 means 10 slots. A value of 0 or below counts as an empty table.
    const std::int32_t slots = std::max<std::int32_t>(0, GetLEInt32(old + 13) - 1);
    const std::int64_t firstOld = kOldHeaderSize + static_cast<std::int64_t>(block.size());
    const std::int64_t firstNew = KXDB_DATA_HEADER_SIZE + static_cast<std::int64_t>(descs.size());
    std::vector<std::uint8_t> oldRecord(run.oldRecordSize);
    std::vector<std::uint8_t> record(run.newRecordSize);
    // Scratch space for CalcRecordHash, allocated once and used again for every record.
    std::vector<std::uint8_t> hashCopy(run.newRecordSize);

    // Re-packing of BLOB contents (see TRun::repack).
    run.repack = run.blobFieldCount > 0 && run.newBlockSize != run.oldBlockSize;
    // The upper limit for block numbers in readOldChain. It stays 0 when there is no old BLOB
    // file, so any reference met in a live record is then reported as corrupt.
    std::int64_t oldBlobBlocks = 0;
    if (run.repack) {
        const bool inMemory = db.IsMemoryDatabase();
        const std::string oldBlobName = db.TableFileName(tableName_, false, KXDB_TABLE_BLOB_FILE);
        if (engine.FileExists(oldBlobName, inMemory)) {
            run.oldBlob = std::make_unique<ScopedFile>(engine);
            run.oldBlob->file.SetFileName(oldBlobName);
            run.oldBlob->file.SetInMemory(inMemory);
            run.oldBlob->file.SetExclusive(true);
            run.oldBlob->file.Open();
            // Only whole blocks count; a partial block at the end of the file is dropped by the
            // division.
            oldBlobBlocks =
                std::max<std::int64_t>(0, (run.oldBlob->file.GetSize() - KXDB_BLOB_HEADER_SIZE) / run.oldBlockSize);
        }
        // Created without its header: the header needs the final number of blocks, so
        // ConvertBlobFile writes it once all records are through.
        run.newBlob = std::make_unique<ScopedFile>(engine);
        run.newBlob->file.SetFileName(db.TableFileName(run.workName, false, KXDB_TABLE_BLOB_FILE));
        run.newBlob->file.SetInMemory(inMemory);
        run.newBlob->file.CreateNew();
        run.newBlocks = 0;
    }
    // The content of the old chain at block first (old numbering).
    auto readOldChain = [&](std::int32_t first) {
        std::vector<std::uint8_t> content;
        std::vector<std::uint8_t> b(run.oldBlockSize);
        // Block numbers already visited. A chain that leads back to one of them raises an error
        // and cannot loop forever.
        std::set<std::int32_t> seen;
        const std::uint32_t data = run.oldBlockSize - kBlockHeaderSize;
        // The value -1 means not read yet: the total length of the content stands in the first
        // block of a chain only.
        std::int64_t size = -1;
        for (std::int32_t n = first;;) {
            // A chain that ends too early shows up here as well: its next reference of 0 is below
            // 1 and raises KXDB_MEMOCORRUPT while content is still missing.
            if (n < 1 || n > oldBlobBlocks || !seen.insert(n).second || run.oldBlob == nullptr)
                kxdb::RaiseError(KXDB_MEMOCORRUPT, ErrorItems());
            run.oldBlob->file.ReadAt(KXDB_BLOB_HEADER_SIZE + static_cast<std::int64_t>(n - 1) * run.oldBlockSize,
                                     b.data(), static_cast<std::int32_t>(run.oldBlockSize), false);
            // Block header and payload were scrambled as two separate runs and are undone in the
            // same way, here and in ConvertBlobFile.
            run.Scramble(b.data(), kBlockHeaderSize);
            run.Scramble(b.data() + kBlockHeaderSize, run.oldBlockSize - kBlockHeaderSize);
            if (size < 0) size = std::max<std::int32_t>(0, GetLEInt32(b.data() + KXDB_BLOCK_BLOB_SIZE));
            // Takes the smallest of the block's own count, the payload room and what is still
            // missing, so the copy stays inside the block and the content does not outgrow its
            // size. With blocks of 500 bytes (482 of payload) a content of 1000 bytes is read as
            // 482, 482 and 36.
            const std::uint32_t used = std::min<std::uint32_t>(
                {GetLE16(b.data() + KXDB_BLOCK_USED), data, static_cast<std::uint32_t>(size - content.size())});
            content.insert(content.end(), b.data() + kBlockHeaderSize, b.data() + kBlockHeaderSize + used);
            // The stored size ends the chain, not the next reference, so a content of size 0 stops
            // after its first block.
            if (static_cast<std::int64_t>(content.size()) >= size) break;
            std::int32_t next = GetLEInt32(b.data() + KXDB_BLOCK_NEXT);
            // Up to format 4 the link is a byte offset and has to become a block number before the
            // range test at the top of the loop.
            if (version <= 4) next = OffsetToBlock(next, run.oldBlockSize);
            n = next;
        }
        return content;
    };
    // Writes content as a new chain; returns its first block.
    auto writeNewChain = [&](const std::vector<std::uint8_t>& content, std::int32_t stamp) {
        const std::uint32_t data = run.newBlockSize - kBlockHeaderSize;
        // Rounds up, with at least one block, so that empty content still gets a block and a
        // reference other than 0. With 486 bytes of payload, 1000 bytes need (1000 + 485) / 486 =
        // 3 blocks.
        const std::size_t count = std::max<std::size_t>(1, (content.size() + data - 1) / data);
        // The blocks of a chain are written one after the other, so its links are simply the
        // neighbouring numbers.
        const std::int32_t first = run.newBlocks + 1;
        std::vector<std::uint8_t> b(run.newBlockSize);
        for (std::size_t k = 0; k < count; ++k) {
            std::fill(b.begin(), b.end(), std::uint8_t{0});
            const std::int32_t number = first + static_cast<std::int32_t>(k);
            // The inner minimum keeps the unsigned subtraction from going below zero. For 1000
            // bytes in blocks with 486 of payload, the third block (k = 2) gets 1000 - 972 = 28.
            const std::size_t used = std::min<std::size_t>(data, content.size() - std::min(content.size(), k * data));
            PutLEInt32(b.data() + KXDB_BLOCK_PRIOR, k == 0 ? 0 : number - 1);
            PutLEInt32(b.data() + KXDB_BLOCK_NEXT, k + 1 < count ? number + 1 : 0);
            PutLE16(b.data() + KXDB_BLOCK_USED, static_cast<std::uint16_t>(used));
            // The stamp and the total size belong to the first block; in the following blocks
            // these places stay 0.
            if (k == 0) {
                PutLEInt32(b.data() + KXDB_BLOCK_STAMP, stamp);
                PutLEInt32(b.data() + KXDB_BLOCK_BLOB_SIZE, static_cast<std::int32_t>(content.size()));
            }
            if (used > 0) std::memcpy(b.data() + kBlockHeaderSize, content.data() + k * data, used);
            // Done last, when links, counts and content are all in place, and over the whole block
            // at once.
            if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), b.data(), b.size());
            run.newBlob->file.WriteAt(KXDB_BLOB_HEADER_SIZE + static_cast<std::int64_t>(number - 1) * run.newBlockSize,
                                      b.data(), static_cast<std::int32_t>(run.newBlockSize));
        }
        run.newBlocks += static_cast<std::int32_t>(count);
        return first;
    };
    // Deleted slots are converted too. Leaving them out would shift the slot numbers that the
    // links and the header refer to.
    for (std::int32_t s = 1; s <= slots; ++s) {
        run.oldData->file.ReadAt(firstOld + static_cast<std::int64_t>(s - 1) * run.oldRecordSize, oldRecord.data(),
                                 run.oldRecordSize, false);
        run.Scramble(oldRecord.data(), oldRecord.size());
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        // Status, link and RecordID have the same places in the old and the new record. The rest
        // of the new record header stays 0 until the hash is set.
        std::memcpy(record.data(), oldRecord.data(), 9);
        // Counts the BLOB fields of this record from 1, for the stamps made up for formats 0 to 3.
        std::int32_t blobNo = 0;
        for (std::uint16_t i = 0; i < run.fieldCount; ++i) {
            const TKXDBFieldDescriptor& d = run.fields[i];
            const std::uint8_t* from = oldRecord.data() + run.oldFields[i].offset;
            std::uint8_t* to = record.data() + d.Offset;
            if (d.FieldType == kxftInteger && d.SubType == kxstAutoInc) {
                // The old record has no NULL byte for this field, so the new one is set to 1,
                // meaning that a value is present.
                to[0] = 1;
                std::memcpy(to + 1, from, 4);
            } else if (d.FieldType == kxftBLOB) {
                ++blobNo;
                // The old field is a NULL byte and an offset, 5 bytes in all; the stamp behind it
                // is new. The second of 2 BLOB fields in slot 3 gets (3 - 1) x 2 + 2 = 6, which
                // matches the last stamp worked out for the header.
                if (version <= 3) {
                    std::memcpy(to, from, 5);
                    PutLEInt32(to + 1, OffsetToBlock(GetLEInt32(to + 1), run.oldBlockSize));
                    PutLEInt32(to + 5, (s - 1) * static_cast<std::int32_t>(run.blobFieldCount) + blobNo);
                } else if (version == 4) {
                    std::memcpy(to, from, 9);
                    PutLEInt32(to + 1, OffsetToBlock(GetLEInt32(to + 1), run.oldBlockSize));
                } else {
                    std::memcpy(to, from, 9);
                }
                if (run.repack) {
                    // Live records take their contents along; a deleted
                    // slot gives its chain up.
                    const std::int32_t oldFirst = GetLEInt32(to + 1);
                    if (oldFirst > 0 && record[0] == KXDB_RECORD_LIVE)
                        PutLEInt32(to + 1, writeNewChain(readOldChain(oldFirst), GetLEInt32(to + 5)));
                    else
                        PutLEInt32(to + 1, 0);
                    // Without a chain the field must read as NULL, so its NULL byte is cleared
                    // together with the reference.
                    if (GetLEInt32(to + 1) == 0) to[0] = 0;
                }
            } else if (d.FieldType == kxftBCD && version <= 4) {
                // A NULL value keeps its zeroed bytes and skips the conversion.
                to[0] = from[0];
                if (from[0] != 0) {
                    std::int64_t oldDecimal = 0;
                    // Puts the 8 bytes together from the highest down to the lowest, as the value
                    // is stored little-endian: bytes 10 27 (hex) followed by zeros give 0x2710 =
                    // 10000.
                    for (int b = 7; b >= 0; --b) oldDecimal = (oldDecimal << 8) | from[1 + b];
                    // A value that cannot be converted is reported as file corruption with the
                    // table and field name, in place of the bare conversion error.
                    try {
                        BCDToBytes(CurrencyToBCD(OldDecimalToCurrency(oldDecimal), run.oldFields[i].bcdScale), to + 1);
                    } catch (const EKXDBConvertError& e) {
                        kxdb::RaiseError(KXDB_FILECORRUPT, {.Database = db_.GetDatabaseName(),
                                                            .Table = run.name,
                                                            .Field = d.Name,
                                                            .Message = e.what()});
                    }
                }
            } else {
                // The remaining types have the same form in the old and the new record, so NULL
                // byte and value are copied together.
                std::memcpy(to, from, d.PhysicalSize + 1u);
            }
        }
        std::uint8_t digest[16];
        // The hash covers the converted fields, so it is taken after the field loop, and it must
        // be in the record before the record is enciphered.
        CalcRecordHash(record.data(), hashCopy.data(), digest, run.fields, run.fieldCount, run.newRecordSize);
        SetRecordHashValue(record.data(), digest);
        if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), record.data(), record.size());
        out.WriteAt(firstNew + static_cast<std::int64_t>(s - 1) * run.newRecordSize, record.data(), run.newRecordSize);
        Progress(run, recordStatus, s, slots);
    }
    if (run.lastPercent != 100) host_.StatusProgress(recordStatus, 100);
    host_.Log(std::to_string(slots) + " records of " + run.name + " upgraded to " + "latest table version " +
              kVersionText);
    out.Close();
}

void TKXDBTableUpgrade::CalcRecordHash(const std::uint8_t* record, std::uint8_t* hashCopy, std::uint8_t out[16],
                                       const std::vector<TKXDBFieldDescriptor>& descs, std::uint16_t fieldCount,
                                       std::uint16_t recordSize) {
    // The digest is taken over a copy that holds only the fields that count; everything left out
    // stays zero, so leftovers of the previous record cannot get into it.
    std::memset(hashCopy, 0, recordSize);
    const std::size_t count = std::min<std::size_t>(fieldCount, descs.size());
    for (std::size_t i = 0; i < count; ++i) {
        const TKXDBFieldDescriptor& d = descs[i];
        // BLOB, hidden and computed fields count as zero bytes, so records that differ only in
        // them have the same hash.
        if (d.FieldType == kxftBLOB || d.Hidden || d.Computed) continue;
        // A field that would reach past the end of the record is left out, which keeps the copy
        // within both buffers.
        if (static_cast<std::uint32_t>(d.Offset) + d.PhysicalSize + 1u > recordSize) continue;
        std::memcpy(hashCopy + d.Offset, record + d.Offset, d.PhysicalSize + 1u);
    }
    // Starts behind the record header, so status, link, RecordID and the stored hash itself have
    // no influence on the digest.
    ComputeMD5Digest(hashCopy + KXDB_RECORD_HEADER_SIZE, recordSize - KXDB_RECORD_HEADER_SIZE, out);
}

// ---------------------------------------------------------------------------
// Index file
// ---------------------------------------------------------------------------

void TKXDBTableUpgrade::ConvertIndexFile(TRun& run) {
    // Converts the index definitions and, for format 5, the parameter pages of the text index. Key
    // pages are not carried over, because the repair of the work table builds the indexes anew.
    TKXDBDatabaseManager& db = db_;
    TKXDBEngineManager& engine = db_.EngineManager();
    const bool inMemory = db.IsMemoryDatabase();
    const std::string oldName = db.TableFileName(tableName_, false, KXDB_TABLE_INDEX_FILE);
    if (!engine.FileExists(oldName, inMemory)) return;

    ScopedFile oldFile(engine);
    oldFile.file.SetFileName(oldName);
    oldFile.file.SetInMemory(inMemory);
    oldFile.file.SetExclusive(true);
    oldFile.file.Open();
    const std::size_t headerSize = run.group == Group::A ? 2560 : 4096;
    std::vector<std::uint8_t> old(4096, 0);
    oldFile.file.ReadAt(0, old.data(), static_cast<std::int32_t>(headerSize), false);
    run.Scramble(old.data(), headerSize);

    const std::uint8_t secondaries = old[13];
    // The count controls how many entries are read from the old header and how many descriptors
    // are written, so a damaged value has to be stopped before the loop.
    if (secondaries > kMaxSecondaryIndexes) kxdb::RaiseError(KXDB_HEADERCORRUPT, ErrorItems());
    std::uint8_t header[kIndexHeaderSize] = {};
    PutLE32(header + 0, GetLE32(old.data()));
    header[8] = kIndexFileVersion;
    const TKXDBDigest& signature = engine.SignatureDigest();
    std::memcpy(header + 9, signature.data(), signature.size());
    PutLEInt32(header + 25, 0);
    // A first value only; it is replaced below once the number of copied pages is known.
    PutLEInt32(header + 29, 1);
    header[33] = secondaries;

    const std::string status = "Upgrading index definitions for " + run.name;
    run.lastPercent = 0;
    std::vector<std::uint8_t> descs(kIndexDescriptorsSize, 0);
    const std::size_t entrySize = run.group == Group::A ? 76 : 120;
    // Runs one further than the number of secondary indexes because the primary index has an entry
    // of its own: 3 secondary indexes give slots 0 to 3. In format 3 the entry of slot 3 starts at
    // byte 14 + 3 x 120 = 374.
    for (int slot = 0; slot <= secondaries; ++slot) {
        const std::uint8_t* e = old.data() + 14 + static_cast<std::size_t>(slot) * entrySize;
        TKXDBIndexDescriptor d;
        d.Name = GetFieldText(e, 31);
        // Group A stores the key size in one byte and has no compression byte, so the flags and
        // the field count lie closer to the front than in B and C.
        if (run.group == Group::A) {
            d.KeySize = e[31];
            d.Descending = e[32] != 0;
            d.CaseInsensitive = e[33] != 0;
            d.Unique = e[34] != 0;
            d.Compression = icNone;
            d.KeyFieldCount = e[35];
        } else {
            d.KeySize = GetLE16(e + 31);
            d.Descending = e[33] != 0;
            d.CaseInsensitive = e[34] != 0;
            d.Unique = e[35] != 0;
            // Values above the highest known level are cut down to icFull, so the cast gives a
            // valid level.
            d.Compression = static_cast<TKXDBIndexCompression>(std::min<std::uint8_t>(e[36], icFull));
            d.KeyFieldCount = e[37];
        }
        // Only 16 field numbers are stored per index, so a larger count would make the loops below
        // and later readers run past them.
        d.KeyFieldCount = std::min<std::uint8_t>(d.KeyFieldCount, 16);
        const std::size_t numbers = run.group == Group::A ? 36 : 54;
        for (int k = 0; k < 16; ++k) d.KeyFields[k] = static_cast<std::int16_t>(GetLE16(e + numbers + 2 * k));
        // The old formats have one direction for the whole index and the new one keeps a direction
        // per key field, so the old flag is spread over all fields in use.
        if (d.Descending)
            for (int k = 0; k < d.KeyFieldCount; ++k) d.FieldDescending[k] = 1;
        // When byte 3978 is set, in groups B and C, the stored entry of the primary index is
        // dropped in favour of the default definition.
        if (slot == kPrimaryIndexSlot && run.group != Group::A && old[3978] != 0) d = DefaultPrimaryIndexDescriptor();
        WriteIndexDescriptor(d, descs.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize);
        if (slot >= 1) Progress(run, status, slot, secondaries);
    }
    // The text index gets a descriptor in every table. Only format 5 supplies fields for it;
    // otherwise it stays without key fields and without pages.
    TKXDBIndexDescriptor text;
    text.Name = kTextIndexName;
    text.KeySize = kTextIndexKeySize;
    text.Compression = icFull;
    text.NoKeyStatistics = true;
    std::int32_t oldFirstPage = 0;
    if (run.version == 5) {
        text.KeyFieldCount = std::min<std::uint8_t>(old[3891], 16);
        for (int k = 0; k < 16; ++k) text.KeyFields[k] = static_cast<std::int16_t>(GetLE16(old.data() + 3908 + 2 * k));
        oldFirstPage = GetLEInt32(old.data() + 3950);
    }
    WriteIndexDescriptor(text, descs.data() + static_cast<std::size_t>(kTextIndexSlot) * kIndexDescriptorSize);

    ScopedFile created(engine);
    TKXDBEngineFile& out = created.file;
    out.SetFileName(db.TableFileName(run.workName, false, KXDB_TABLE_INDEX_FILE));
    out.SetInMemory(inMemory);
    out.CreateNew();

    // Format 5: the text index's parameter pages, in the order of their chain.
    std::int32_t copied = 0;
    if (oldFirstPage > 0) {
        const std::int64_t oldPages = oldFile.file.GetSize() / kOldIndexPageSize;
        // Pages visited so far; together with the range test below it makes a circular or broken
        // chain raise KXDB_INDEXCORRUPT.
        std::set<std::int32_t> seen;
        std::vector<std::uint8_t> page(kOldIndexPageSize);
        for (std::int32_t p = oldFirstPage; p > 0;) {
            if (p >= oldPages || !seen.insert(p).second) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
            oldFile.file.ReadAt(static_cast<std::int64_t>(p) * kOldIndexPageSize, page.data(), kOldIndexPageSize,
                                false);
            run.Scramble(page.data(), page.size());
            // Read before the link is overwritten with the new number, as the old one is needed to
            // find the next page. An old chain 9, 4, 12 is written as pages 1, 2, 3, the last one
            // with link 0.
            const std::int32_t next = GetLEInt32(page.data() + 7);
            ++copied;
            // The chain runs through the new page numbers.
            PutLEInt32(page.data() + 7, next > 0 ? copied + 1 : 0);
            if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), page.data(), page.size());
            out.WriteAt(kIndexFirstPageOffset + static_cast<std::int64_t>(copied - 1) * kNewIndexPageSize, page.data(),
                        kNewIndexPageSize);
            p = next;
        }
    }
    // The next page to be used: after 3 copied pages it is 4, with none copied it is 1.
    PutLEInt32(header + 29, copied + 1);
    // The copied chain starts at page 1, and 0 says that the text index has no page.
    PutLEInt32(header + 162 + 4 * kTextIndexSlot, copied > 0 ? 1 : 0);
    if (run.encrypted) {
        engine.EncryptBuffer(*run.password->KeyData(), header, sizeof header);
        engine.EncryptBuffer(*run.password->KeyData(), descs.data(), descs.size());
    }
    // Header and descriptors are written after the pages although they stand before them in the
    // file, since the page numbers in the header are known only now.
    out.WriteAt(0, header, kIndexHeaderSize);
    out.WriteAt(kIndexDescriptorsOffset, descs.data(), static_cast<std::int32_t>(descs.size()));
    if (run.lastPercent != 100) host_.StatusProgress(status, 100);
    host_.Log("Index definitions of " + run.name + " upgraded to " + "latest table version " + kVersionText);
    out.Close();
    oldFile.file.Close();
}

// ---------------------------------------------------------------------------
// BLOB file
// ---------------------------------------------------------------------------

void TKXDBTableUpgrade::ConvertBlobFile(TRun& run) {
    // A table without BLOB fields gets no BLOB file. The old block size was not checked in that
    // case either, so it must not be used as a divisor below.
    if (run.blobFieldCount == 0) return;
    TKXDBDatabaseManager& db = db_;
    TKXDBEngineManager& engine = db_.EngineManager();
    const bool inMemory = db.IsMemoryDatabase();
    const std::string oldName = db.TableFileName(tableName_, false, KXDB_TABLE_BLOB_FILE);
    const bool hasOld = engine.FileExists(oldName, inMemory);

    ScopedFile oldFile(engine);
    // Stays zero when there is no old file, so the new change counter then starts at 0.
    std::uint8_t old[KXDB_BLOB_HEADER_SIZE] = {};
    std::int64_t blocks = 0;
    if (run.repack) {
        // The blocks were written with the records; only the header follows.
        std::uint8_t header[KXDB_BLOB_HEADER_SIZE] = {};
        // run.oldBlob is set in this case: ConvertDataFile opened it after the same existence test
        // on the same file name.
        if (hasOld) {
            run.oldBlob->file.ReadAt(0, old, KXDB_BLOB_HEADER_SIZE, false);
            run.Scramble(old, sizeof old);
        }
        PutLE32(header + KXDB_BLOBHDR_CHANGE_COUNT, GetLE32(old + 0));
        header[KXDB_BLOBHDR_VERSION] = KXDB_BLOB_FILE_VERSION;
        const TKXDBDigest& signature = engine.SignatureDigest();
        std::memcpy(header + KXDB_BLOBHDR_SIGNATURE, signature.data(), signature.size());
        // The new file has no free blocks, as only the chains of live records were written to it,
        // without gaps.
        PutLEInt32(header + KXDB_BLOBHDR_NEXT_FREE_BLOCK, 0);
        PutLEInt32(header + KXDB_BLOBHDR_NEXT_BLOCK, run.newBlocks + 1);
        host_.Log("BLOB header of " + run.name + " upgraded to " + "latest table version " + kVersionText);
        if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), header, sizeof header);
        run.newBlob->file.WriteAt(0, header, KXDB_BLOB_HEADER_SIZE);
        host_.StatusProgress("Upgrading BLOB blocks for " + run.name, 100);
        host_.Log(std::to_string(run.newBlocks) + " BLOB blocks of " + run.name + " upgraded to " +
                  "latest table version " + kVersionText);
        run.newBlob->file.Close();
        if (run.oldBlob) run.oldBlob->file.Close();
        return;
    }
    if (hasOld) {
        oldFile.file.SetFileName(oldName);
        oldFile.file.SetInMemory(inMemory);
        oldFile.file.SetExclusive(true);
        oldFile.file.Open();
        oldFile.file.ReadAt(0, old, KXDB_BLOB_HEADER_SIZE, false);
        run.Scramble(old, sizeof old);
        blocks = (oldFile.file.GetSize() - KXDB_BLOB_HEADER_SIZE) / run.oldBlockSize;
        if (blocks < 0) blocks = 0;
    }

    std::uint8_t header[KXDB_BLOB_HEADER_SIZE] = {};
    PutLE32(header + KXDB_BLOBHDR_CHANGE_COUNT, GetLE32(old + 0));
    header[KXDB_BLOBHDR_VERSION] = KXDB_BLOB_FILE_VERSION;
    const TKXDBDigest& signature = engine.SignatureDigest();
    std::memcpy(header + KXDB_BLOBHDR_SIGNATURE, signature.data(), signature.size());
    std::int32_t firstFree = hasOld ? GetLEInt32(old + 9) : 0;
    // Without an old file the new one is empty and its first block will be number 1.
    std::int32_t nextBlock = hasOld ? GetLEInt32(old + 13) : 1;
    // Both values are byte offsets up to format 4. With blocks of 512 bytes, a next offset of 5632
    // becomes (5632 - 512) / 512 + 1 = 11.
    if (run.version <= 4 && hasOld) {
        firstFree = OffsetToBlock(firstFree, run.oldBlockSize);
        nextBlock = OffsetToBlock(nextBlock, run.oldBlockSize);
    }
    PutLEInt32(header + KXDB_BLOBHDR_NEXT_FREE_BLOCK, firstFree);
    PutLEInt32(header + KXDB_BLOBHDR_NEXT_BLOCK, nextBlock);
    host_.Log("BLOB header of " + run.name + " upgraded to " + "latest table version " + kVersionText);

    ScopedFile created(engine);
    TKXDBEngineFile& out = created.file;
    out.SetFileName(db.TableFileName(run.workName, false, KXDB_TABLE_BLOB_FILE));
    out.SetInMemory(inMemory);
    out.CreateNew();
    if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), header, sizeof header);
    out.WriteAt(0, header, KXDB_BLOB_HEADER_SIZE);

    const std::string status = "Upgrading BLOB blocks for " + run.name;
    run.lastPercent = 0;
    // Old and new block size are equal on this path, since any difference would have set
    // run.repack. Each block therefore keeps its number, and the references in the records and the
    // free chain stay valid.
    std::vector<std::uint8_t> block(std::max(run.oldBlockSize, run.newBlockSize));
    for (std::int64_t b = 1; b <= blocks; ++b) {
        std::fill(block.begin(), block.end(), std::uint8_t{0});
        oldFile.file.ReadAt(KXDB_BLOB_HEADER_SIZE + (b - 1) * run.oldBlockSize, block.data(),
                            static_cast<std::int32_t>(run.oldBlockSize), false);
        run.Scramble(block.data(), kBlockHeaderSize);
        run.Scramble(block.data() + kBlockHeaderSize, run.oldBlockSize - kBlockHeaderSize);
        // Format 5 links are block numbers already; converting them again would ruin the chains.
        if (run.version <= 4) {
            PutLEInt32(block.data() + KXDB_BLOCK_PRIOR,
                       OffsetToBlock(GetLEInt32(block.data() + KXDB_BLOCK_PRIOR), run.oldBlockSize));
            PutLEInt32(block.data() + KXDB_BLOCK_NEXT,
                       OffsetToBlock(GetLEInt32(block.data() + KXDB_BLOCK_NEXT), run.oldBlockSize));
        }
        if (run.encrypted) engine.EncryptBuffer(*run.password->KeyData(), block.data(), run.newBlockSize);
        out.WriteAt(KXDB_BLOB_HEADER_SIZE + (b - 1) * run.newBlockSize, block.data(),
                    static_cast<std::int32_t>(run.newBlockSize));
        Progress(run, status, b, blocks);
    }
    if (run.lastPercent != 100) host_.StatusProgress(status, 100);
    host_.Log(std::to_string(blocks) + " BLOB blocks of " + run.name + " upgraded to " + "latest table version " +
              kVersionText);
    out.Close();
    // Closed here and not only by the destructor, because the swap needs to rename the file and an
    // error on closing should be seen.
    if (hasOld) oldFile.file.Close();
}

// ---------------------------------------------------------------------------
// Constraint texts
// ---------------------------------------------------------------------------

std::string TKXDBTableUpgrade::ConvertOldConstraintText(const std::string& text, EngineFieldType type) {
    // Relies on the caller having installed the table's locale in the engine, as ConvertDataFile
    // does: dates, times and BCD values are read with the current format settings. An empty text
    // means that there is no constraint and stays empty.
    if (text.empty()) return text;
    const TKXDBFormatSettings settings = CurrentFormatSettings();
    auto is = [&](const char* keyword) { return SameText(TrimText(text), keyword); };
    switch (type) {
        case kxftDate:
            if (is("DATE")) return "CURRENT_DATE";
            // A text that is neither the keyword nor a valid date in this locale is kept
            // unchanged, so nothing the user entered gets lost.
            if (IsValidLocaleDateText(text)) return DateToSQLText(LocaleTextToDate(text, settings));
            return text;
        case kxftFloat:
            return FloatToSQLText(TextToFloat(text));
        case kxftBCD:
            // The text is read with the decimal separator of the table's locale, so with a comma
            // as separator "1,5" is understood as one and a half.
            return CurrencyToSQLText(TextToCurrency(text, settings.DecimalSeparator));
        case kxftTime:
            if (is("TIME")) return "CURRENT_TIME";
            if (IsValidLocaleTimeText(text)) return TimeToSQLText(true, LocaleTextToTime(text, settings));
            return text;
        case kxftTimestamp:
            if (is("NOW")) return "CURRENT_TIMESTAMP";
            if (is("DATE")) return "CURRENT_DATE";
            if (is("TIME")) return "CURRENT_TIME";
            // The blank between date and time is required so that a text with only one of the two
            // goes on to the tests below and keeps its own kind of literal. These tests must
            // therefore stay in this order.
            if (IsValidLocaleDateTimeText(text) && text.find(' ') != std::string::npos)
                return TimestampToSQLText(true, LocaleTextToDateTime(text, settings));
            if (IsValidLocaleDateText(text)) return DateToSQLText(LocaleTextToDate(text, settings));
            if (IsValidLocaleTimeText(text)) return TimeToSQLText(true, LocaleTextToTime(text, settings));
            return text;
        default:
            return text;
    }
}

}  // namespace kxdb
