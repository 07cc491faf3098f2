/*
 * Builds quoted SQL literals: text is converted to Windows-1252 first and quoted after, dates and
 * booleans get their text from the engine.
 */
#include "platform/text/sql_literal.h"

#include "engine/base/sql_literals.h"

namespace kx {

std::string QuotedSQL(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// Converting must come before quoting: a prime (U+2032) becomes an apostrophe on the way, which
// then still has to be doubled.
std::string QuotedSQL(const QString& text, Cp1252Report* report) {
    return QuotedSQL(QStringToCp1252(text, report));
}

std::string SQLDate(double dt) { return QuotedSQL(kxdb::DateToSQLText(dt)); }

std::string SQLTimestamp(double dt) { return QuotedSQL(kxdb::TimestampToSQLText(true, dt)); }

std::string SQLBoolean(bool value) { return kxdb::BooleanToSQLText(value); }

QString QuotedSQLText(const QString& text) { return Cp1252ToQString(QuotedSQL(text)); }

}  // namespace kx
