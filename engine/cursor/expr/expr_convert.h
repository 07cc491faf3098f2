#pragma once
// Conversion of values between the engine's field types.
//
// ConvertFieldValue converts one value in a buffer from one type to another,
// in place (CAST, storing expression results into typed slots, storing values
// into columns, import, export and alter table). A value that does not fit the
// target, or a text that does not parse, reports failure: nothing wraps
// silently. Texts use the SQL literal forms ("." as the decimal point,
// yyyy-mm-dd, 24-hour times, True/False) whatever the format settings hold.
//
// ConvertExprValue converts a numeric or date constant to the type of the
// column it is compared with; a value outside the target's range is clamped to
// the nearest bound and the clamp is reported.
//
// Value formats (in-memory, native byte order): String zero-terminated, Date
// int32 day number (day 1 = 0001-01-01), Boolean 16-bit, SmallInt int16,
// Integer int32, Float double, BCD the 34-byte packed decimal, Time int32
// milliseconds of the day, Timestamp double (day number x 86,400,000 + ms),
// Word uint16, LargeInt int64; Bytes and VarBytes raw.
#include <cstdint>

namespace kxdb {

// Converts the value in `buffer` from (srcType, srcSize, srcScale) to
// (dstType, dstSize, dstScale). The buffer must hold at least
// max(srcSize, dstSize) bytes. True when the value converted; on false the
// target value is zero-filled over dstSize, except that a text that is no
// valid date or timestamp leaves 30 December 1899 at midnight and a text that
// is no valid time leaves 0. BLOB sources and codes without a value form are
// left unchanged and report true. Never throws.
bool ConvertFieldValue(std::uint8_t srcType, std::uint16_t srcSize, std::uint8_t srcScale,
                       std::uint8_t dstType, std::uint16_t dstSize, std::uint8_t dstScale,
                       void* buffer);

// Converts the value at `value` (of srcType) into `result` (sized for
// dstType). `clamped` is cleared on entry and set to 1 when the value was
// replaced by a bound of the target. A pair without a conversion leaves the
// result as it was.
void ConvertExprValue(std::uint8_t srcType, const void* value, std::uint8_t dstType,
                      std::uint8_t dstScale, void* result, std::uint8_t& clamped);

// 0 and 1 stay, every other value gives 1.
std::uint16_t NormalizeBoolean(std::uint16_t value);
// -1, 0 or 1 by the sign of value.
int SignOfInteger(std::int64_t value);
// The value of a SmallInt, Integer, Float, BCD, Word or LargeInt buffer; 0 for
// any other type (and for a malformed BCD value).
long double NumericValueToFloat(std::uint8_t type, const void* buffer);
// The value of a SmallInt, Integer, Word or LargeInt buffer as int32 (a
// LargeInt gives its low 32 bits); 0 for any other type, Float and BCD too.
std::int32_t NumericValueToInteger(std::uint8_t type, const void* buffer);

}  // namespace kxdb
