#pragma once
// The parts of verify and repair that work on a table's files alone: the
// room a repair needs, the work copy it repairs, and the check of one BLOB
// chain. The record, index and counter passes need key building and the
// record layout of a cursor and live in engine/cursor/maintenance/
// (TKXDBTableRepair), which calls these.
//
// Invariants of a BLOB chain as the check sees it:
//   1. the first block carries the stamp of the record's field and the
//      chain's whole size; its prior link is 0;
//   2. every block but the last is full (the block's data size), the last
//      holds the rest; the used bytes of all blocks add up to the size;
//   3. next links point at blocks 1..block count, never at a block that
//      this run has already seen (a chain never shares or revisits blocks);
//   4. each block's prior link names the block before it.
// Verify reports what breaks them and changes nothing; repair mends the
// chain in the cache (cuts it where a link is bad, sets sizes and links).
#include <cstdint>
#include <string>

#include "engine/base/errors.h"

namespace kxdb {

class TKXDBDatabaseManager;
class TKXDBFileReader;
class TKXDBSparseBitmap;
class TKXDBTableManager;

// Whole blocks behind the BLOB file's header (what the file really holds,
// whatever the header's count says).
std::int64_t BlobBlocksInFile(TKXDBTableManager& table);

// Bytes of free disk space a repair of the table needs beside it: the copy
// that is repaired, a rebuilt index file beside it, and the journal of the
// repair's write-out.
std::int64_t RepairRoomNeeded(TKXDBTableManager& table);

// REQUIRES: the table is open exclusively. Copies its data file, its index
// file (when open) and its BLOB file (when the table has BLOB fields) to the
// files of the table workName of database.
void CopyTableFilesForRepair(TKXDBTableManager& table, TKXDBDatabaseManager& database, const std::string& workName);

// Checks (and in repair mode mends) BLOB chains of one table during one
// verify or repair run. Blocks are read through the table's BLOB cache on
// behalf of reader, findings go to reader.LogMessage.
class TKXDBBlobChainCheck {
public:
    // seenBlocks: the blocks the run's chains have met so far (shared by
    // all chains of the run). errorItems: names a corrupt chain's error.
    TKXDBBlobChainCheck(TKXDBTableManager& table, TKXDBFileReader& reader, TKXDBSparseBitmap& seenBlocks,
                        TKXDBErrorItems errorItems);

    // REQUIRES: the table is open. Checks the chain that starts at blockRef
    // for the record of slot recordNo (RecordID recordId) whose field holds
    // stamp; true when it is sound (0 is sound). Repair mode (not
    // verifyOnly): the chain is mended and blockRef may become 0; with
    // upgrade, a first block of another stamp takes the record's stamp
    // instead of being a finding. Raises KXDB_MEMOCORRUPT when a block
    // cannot be read.
    bool Check(bool verifyOnly, std::int32_t& blockRef, bool upgrade, std::int32_t recordId, std::int32_t recordNo,
               std::int32_t stamp);

private:
    TKXDBTableManager& table_;
    TKXDBFileReader& reader_;
    TKXDBSparseBitmap& seen_;
    TKXDBErrorItems errorItems_;
};

}  // namespace kxdb
