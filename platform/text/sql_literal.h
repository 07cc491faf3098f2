#pragma once
// The one place where the program turns values into SQL literal text. Every
// value the program puts into an SQL or filter text goes through here (or is
// a parameter); identifiers never come from typed text.
//   text       'O''Brien'  (each ' doubled, nothing else changed)
//   date       '2024-03-15' (the engine's DateToSQLText)
//   timestamp  '2024-03-15 08:30'
//   boolean    True / False
#include <QString>
#include <string>
#include <string_view>

#include "platform/text/cp1252_codec.h"

namespace kx {

// Engine text (Windows-1252 bytes) as a quoted literal.
std::string QuotedSQL(std::string_view text);
// Program text as a quoted literal; characters without a Windows-1252 byte
// become their nearest letters and are reported (see cp1252_codec.h).
std::string QuotedSQL(const QString& text, Cp1252Report* report = nullptr);
// The same literal as a QString, for statements put together as QStrings.
QString QuotedSQLText(const QString& text);
// A date-time value's date as a quoted 'yyyy-mm-dd'.
std::string SQLDate(double dt);
// A date-time value as a quoted 'yyyy-mm-dd hh:nn[:ss[.zzz]]'.
std::string SQLTimestamp(double dt);
std::string SQLBoolean(bool value);

}  // namespace kx
