#pragma once
// TVariant: the value that travels between fields, parameters and datasets.
//
// Kinds: empty (unassigned), NULL, the integer kinds (16-bit, 32-bit, unsigned
// 16-bit, 64-bit), double, currency (a signed 64-bit count of ten-thousandths,
// the form decimal values take here), date-time (a double: days since
// 1899-12-30, the fraction is the time of day), Boolean, string (Windows-1252
// bytes) and bytes.
//
// Conversions between kinds follow fixed rules; texts use the layer's format
// settings (German defaults, never the process locale). A conversion that
// cannot be made throws EConvertError.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/db_common.h"

namespace kxplatform {

enum class TVarType { varEmpty, varNull, varSmallint, varInteger, varWord, varInt64, varDouble, varCurrency,
                      varDate, varBoolean, varString, varBytes };

const char* VarTypeName(TVarType t);

// Number and date texts of the dataset layer. Set once at start-up from the
// program's settings; never read from the process locale.
struct TDataFormatSettings {
    char DecimalSeparator = ',';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    std::string TrueText = "True";
    std::string FalseText = "False";
};
TDataFormatSettings& DataFormatSettings();

constexpr std::int64_t kCurrencyScale = 10000;

class TVariant {
public:
    TVariant() = default;
    TVariant(bool v) : type_(TVarType::varBoolean), i_(v ? 1 : 0) {}
    TVariant(int v) : type_(TVarType::varInteger), i_(v) {}
    TVariant(long v) : type_(TVarType::varInt64), i_(v) {}
    TVariant(long long v) : type_(TVarType::varInt64), i_(v) {}
    TVariant(double v) : type_(TVarType::varDouble), d_(v) {}
    TVariant(const char* v) : type_(TVarType::varString), s_(v) {}
    TVariant(std::string v) : type_(TVarType::varString), s_(std::move(v)) {}
    TVariant(std::string_view v) : type_(TVarType::varString), s_(v) {}

    static TVariant Null() { TVariant v; v.type_ = TVarType::varNull; return v; }
    static TVariant Smallint(std::int16_t v) { TVariant r; r.type_ = TVarType::varSmallint; r.i_ = v; return r; }
    static TVariant Word(std::uint16_t v) { TVariant r; r.type_ = TVarType::varWord; r.i_ = v; return r; }
    static TVariant Currency(std::int64_t scaled) { TVariant r; r.type_ = TVarType::varCurrency; r.i_ = scaled; return r; }
    static TVariant Date(double days) { TVariant r; r.type_ = TVarType::varDate; r.d_ = days; return r; }
    static TVariant Bytes(std::string bytes) { TVariant r; r.type_ = TVarType::varBytes; r.s_ = std::move(bytes); return r; }

    TVarType VarType() const { return type_; }
    bool IsEmpty() const { return type_ == TVarType::varEmpty; }
    // Empty or NULL: holds no value.
    bool IsNull() const { return type_ == TVarType::varEmpty || type_ == TVarType::varNull; }
    bool IsNumeric() const;

    // Conversions; NULL converts to false, 0, "" and 0.0 (callers that must
    // tell NULL apart ask IsNull first).
    bool AsBoolean() const;
    std::int64_t AsInt64() const;
    std::int32_t AsInteger() const;   // throws EConvertError outside 32 bits
    double AsFloat() const;
    std::int64_t AsCurrency() const;  // ten-thousandths, rounded half away from zero
    double AsDateTime() const;
    std::string AsString() const;
    const std::string& RawBytes() const { return s_; }  // string and bytes kinds

    // Same kind and value (empty equals empty, NULL equals NULL).
    bool operator==(const TVariant& other) const;

private:
    TVarType type_ = TVarType::varEmpty;
    std::int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
};

// Texts and dates -------------------------------------------------------------

// Days since 1899-12-30 for a calendar date; throws EConvertError for an
// impossible date.
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second, int msec = 0);
void DecodeDate(double dt, int& year, int& month, int& day);
void DecodeTime(double dt, int& hour, int& minute, int& second, int& msec);

// "dd.mm.yyyy", "hh:nn:ss", and both joined by a blank (the time is left out
// at midnight).
std::string DateToText(double dt);
std::string TimeToText(double dt);
std::string DateTimeToText(double dt);
// Accepts "d.m.yyyy", "yyyy-mm-dd", either followed by "h:n[:s]", or a time
// alone. Throws EConvertError.
double TextToDateTime(std::string_view text);

std::string FloatToText(double v);
double TextToFloat(std::string_view text);        // throws EConvertError
std::int64_t TextToInt64(std::string_view text);   // throws EConvertError
std::string CurrencyToText(std::int64_t scaled);
std::int64_t FloatToCurrency(double v);            // throws EConvertError on overflow

}  // namespace kxplatform
