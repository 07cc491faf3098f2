// Where a cursor stands and what it walks, for a test whether anything
// moved or changed between two times (TKXDBCursor::PositionStamp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxdb {

struct TKXDBPositionStamp {
    const void* Table = nullptr;
    std::uint8_t Index = 0;
    std::int32_t Position = 0;
    std::int32_t PageSlot = 0;
    std::int32_t RecordNumber = 0;
    std::int32_t KeyListPos = 0;
    bool Bof = false;
    bool Eof = false;
    bool Pending = false;
    bool RangeActive = false;
    std::int32_t RangeStart = 0;
    std::int32_t RangeEnd = 0;
    bool UseRecordSets = false;
    std::int32_t FilteredCount = 0;
    std::size_t Filters = 0;
    std::size_t KeyListSize = 0;
    std::int32_t RecordCount = 0;
    std::uint32_t DataChanges = 0;
    std::uint32_t IndexChanges = 0;
    bool operator==(const TKXDBPositionStamp&) const = default;
};

}  // namespace kxdb
