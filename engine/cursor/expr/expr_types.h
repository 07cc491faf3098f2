#pragma once
// Short names for the engine's type and subtype codes as the expression code
// uses them (the codes themselves are those of field_types.h).
#include <cstdint>

#include "engine/base/bcd.h"
#include "engine/base/field_types.h"

namespace kxdb::exprtype {

constexpr std::uint8_t Untyped = kxftNone;
constexpr std::uint8_t String = kxftString;
constexpr std::uint8_t Date = kxftDate;
constexpr std::uint8_t Blob = kxftBLOB;
constexpr std::uint8_t Boolean = kxftBoolean;
constexpr std::uint8_t SmallInt = kxftSmallInt;
constexpr std::uint8_t Integer = kxftInteger;
constexpr std::uint8_t Float = kxftFloat;
constexpr std::uint8_t BCD = kxftBCD;
constexpr std::uint8_t Bytes = kxftBytes;
constexpr std::uint8_t Time = kxftTime;
constexpr std::uint8_t Timestamp = kxftTimestamp;
constexpr std::uint8_t Word = kxftWord;
constexpr std::uint8_t VarBytes = kxftVarBytes;
constexpr std::uint8_t LargeInt = kxftLargeInt;

constexpr std::uint8_t Plain = kxstNone;
constexpr std::uint8_t Money = kxstCurrency;
constexpr std::uint8_t Memo = kxstMemo;
constexpr std::uint8_t Graphic = kxstGraphic;
constexpr std::uint8_t AutoInc = kxstAutoInc;
constexpr std::uint8_t Fixed = kxstFixedChar;
constexpr std::uint8_t Wide = kxstWideChar;
constexpr std::uint8_t Guid = kxstGUID;

// Bytes an expression value buffer needs to hold any value of the type.
inline std::uint32_t ValueBufferSize(std::uint8_t type, std::uint8_t subType) {
    return GetTypeValueSize(type, subType);
}

// A BCD value (34 bytes) as currency (value x 10,000).
inline std::int64_t BCDValueToCurrency(const std::uint8_t* bcd) {
    return BCDToCurrency(static_cast<const void*>(bcd));
}

}  // namespace kxdb::exprtype
