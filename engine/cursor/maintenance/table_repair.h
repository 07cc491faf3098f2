#pragma once
// Verify and repair of a table: record slots, RecordIDs, RecordHash values,
// BLOB chains, index entries and trees, and the header counters, each
// finding written to the cursor's log as a fixed English sentence.
//
// A run (Run) works on the files of one cursor, opened for repair:
//   1. the three file headers are checked (and mended), then the text-index
//      parameters;
//   2. the record pass walks every slot: RecordID (unique, not 0), deleted
//      slots (the free chain is built anew; undelete makes them live),
//      RecordHash, the index entries of every index, the highest
//      auto-increment value, the BLOB chains (TKXDBBlobChainCheck) and the
//      text-index entries;
//   3. the index pass checks every tree against the live count while the
//      entries were found; otherwise (or when forced) the indexes are
//      rebuilt from the records, and a record whose unique key is taken
//      leaves the table only with OnDataLost's consent;
//   4. the counters (next RecordID, auto-increment, BLOB stamp, record
//      count) are checked against what the passes saw;
//   5. the open's own header checks run last: what the open refuses is
//      never called sound.
// Verify reads through the caches and never writes: every correction it
// makes goes into a scratch copy of the record.
//
// A repair (Repair, not verify-only) never works on the table's own files:
// they are copied under a temporary table name, the copy is repaired by a
// run on a cursor of its own, and only a completed repair swaps the copy in;
// the replaced files stay beside the table under the backup extensions.
//
// The record layout, keys and text index come from the cursor (this class
// is its friend); the file-level parts are in
// engine/storage/maintenance/table_repair_files.h.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace kxdb {

class TKXDBCursor;

class TKXDBTableRepair {
public:
    explicit TKXDBTableRepair(TKXDBCursor& cursor) : c_(cursor) {}

    // REQUIRES: the cursor is closed, its table name is set, the checks of
    // RepairTable passed. Verify-only runs on the table's files; a repair
    // works on a copy and swaps it in. True when nothing was found.
    bool Repair(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild);
    // REQUIRES: the cursor is closed, its table name is set, exclusive. The
    // run on the cursor's own files (opened and closed again here); true
    // when nothing was found.
    bool Run(bool verifyOnly, bool upgrade, bool undelete, bool forceIndexRebuild);

private:
    // The state of one run.
    struct TRun {
        bool verify = true;
        bool upgrade = false;
        bool undelete = false;
        bool force = false;
        bool ok = true;
        bool indexesTrusted = true;
        bool hasBlobs = false;
        bool hasTextIndex = false;
        std::int32_t verifyNextID = 0;
        std::int32_t startLastID = 0;
        std::int32_t highestID = 0;
        std::int32_t highestAutoInc = 0;
        // The highest stamp of a BLOB chain a record refers to.
        std::int32_t highestStamp = 0;
        std::int32_t liveCount = 0;
        std::int32_t lastPercent = 0;
        std::string name;
        // Record slots and BLOB blocks the run walks: the header's counts, in
        // verify mode never more than the files hold (a damaged count is only
        // reported there).
        std::uint32_t slotBound = 0;
        std::int64_t blockBound = 0;
        bool stopAsking = false;
        bool continueDropping = true;
        std::vector<std::uint8_t> scratch;
        // The keys of the live records seen so far in each unique index
        // (primary first): a key seen twice is a duplicate whatever the
        // index pages say.
        std::vector<std::unordered_set<std::string>> uniqueKeys;

        // The verify or the repair wording.
        const std::string& V(const std::string& verifyText, const std::string& repairText) const {
            return verify ? verifyText : repairText;
        }
    };

    void RecordPass(TRun& run);
    void RecordSlot(TRun& run, std::int32_t n, std::int32_t& id);
    // Reports the unique keys of the live record n that an earlier record
    // has already.
    void UniqueKeys(TRun& run, std::int32_t n, std::int32_t id, const std::uint8_t* record);
    void BlobFields(TRun& run, std::int32_t n, std::int32_t id, std::uint8_t* record, bool& modified);
    void IndexPass(TRun& run);
    void RebuildIndexes(TRun& run);
    void EvictRebuildRecord(TRun& run, std::int32_t n, std::uint8_t* record);
    void Counters(TRun& run);
    void Progress(TRun& run, const std::string& status, std::int32_t done, std::int32_t total);
    bool TableHasTextIndex();
    // True when every field of the table lies inside the record (the header
    // may say otherwise in verify mode or when it cannot be mended).
    bool RecordLayoutUsable();

    TKXDBCursor& c_;
};

}  // namespace kxdb
