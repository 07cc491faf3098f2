#pragma once
// Saving the records of a cursor into a table stream (the byte format is
// TKXDBStreamBlockWriter's, engine/storage/maintenance/table_stream_format.h).
//
// Modes 0 and 1 write the visible records in the cursor's order (mode 1
// with each record's number, RecordID, RecordHash and status); mode 2 writes
// every slot whose status is not 0 in record-number order, the cursor
// switched to record-number order meanwhile. A BLOB value is read whole
// through a handle that is released again; a deleted slot's BLOBs are
// written as NULL. A save that fails leaves the block empty.
#include <cstdint>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/maintenance/table_stream_format.h"

namespace kxdb {

class TKXDBTableStreamWriter {
public:
    explicit TKXDBTableStreamWriter(TKXDBCursor& cursor) : cursor_(cursor) {}

    // Writes the stream of the mode (0, 1 or 2) into block; size is its
    // length.
    void Save(std::vector<std::uint8_t>& block, std::int64_t& size, std::uint8_t mode);

private:
    // Writes one record (header part in modes 1 and 2, then the values).
    void WriteStreamRecord(TKXDBStreamBlockWriter& writer, std::uint8_t* record, std::int32_t recordNumber,
                           bool header, bool blobsAsNull);

    TKXDBCursor& cursor_;
};

}  // namespace kxdb
