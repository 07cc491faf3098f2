#pragma once
// Loading a table stream into the table of a cursor (the byte format is
// TKXDBStreamBlockReader's, engine/storage/maintenance/table_stream_format.h).
//
// Stream fields are matched to the cursor's fields by name and converted
// where type or size differ. The reader checks the digest, then every size
// against the bytes left before it reads or allocates anything, and reads
// and converts every record once before it applies the first, so that a
// truncated or damaged block fails with KXDB_LOADSTREAMERROR and leaves the
// table as it was. Format errors are never handed to the update-error
// callback of mode 2: the values of a record are read completely before the
// record is applied, and only the apply (insert, update or delete) can be
// answered with retry or abort. The applies run in a transaction of their
// own over the table (unless the caller's is running), so a failed apply
// leaves the table as it was too.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/maintenance/table_stream_format.h"

namespace kxdb {

class TKXDBTableStreamReader {
public:
    TKXDBTableStreamReader(TKXDBCursor& cursor, const std::uint8_t* block, std::int64_t size, std::uint8_t mode);
    TKXDBTableStreamReader(const TKXDBTableStreamReader&) = delete;
    TKXDBTableStreamReader& operator=(const TKXDBTableStreamReader&) = delete;

    // Loads the records (a block of size below 1 only reports 100 percent).
    void Load();

private:
    // A stream field definition and the cursor field it loads into.
    struct Field {
        TKXDBStreamFieldDef def;
        const TKXDBFieldDescriptor* target = nullptr;
        std::int32_t access = 0;
    };
    // BLOB values of the current record: where their bytes lie in the block.
    struct Blob {
        std::int32_t access = 0;
        bool present = false;
        std::int64_t offset = 0;
        std::uint32_t length = 0;
    };

    // Reads the header part of a mode-1 or mode-2 record.
    void ReadStreamRecordHeader();
    // Reads the values of one record; store false only consumes them.
    void ReadStreamFieldValues(std::uint8_t* record, bool store);
    // Reads and applies the next record of the stream.
    void NextStreamRecord();
    // Writes the BLOB values read for the record into its handles; oldRecord
    // (an update) gives the BLOB fields their stored contents first.
    void ApplyStreamBlobs(std::uint8_t* record, const std::uint8_t* oldRecord);

    TKXDBCursor& cursor_;
    const std::uint8_t* block_;
    std::int64_t blockSize_;
    std::uint8_t mode_;
    TKXDBStreamBlockReader reader_;
    std::vector<Field> fields_;
    // Header part of the current record.
    TKXDBStreamRecordHeader header_;
    std::vector<Blob> blobs_;
    // New record, the copy an attempt writes, the record before the change.
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> copy_;
    std::vector<std::uint8_t> old_;
};

}  // namespace kxdb
