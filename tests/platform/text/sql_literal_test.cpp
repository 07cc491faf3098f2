/*
 * Checks how values become SQL literals: quoted texts, dates, timestamps and booleans. Texts are
 * read back with a small scanner, so a quote that ended the literal early would show up as a
 * failure.
 */
#include "platform/text/sql_literal.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include "platform/system/clock.h"

namespace kx {
namespace {

// Reads one SQL string literal as the engine's scanner does: the text
// between quotes, "''" standing for one quote. Fails when anything follows.
bool ReadLiteral(const std::string& sql, std::string& value) {
    if (sql.size() < 2 || sql.front() != '\'') return false;
    value.clear();
    std::size_t i = 1;
    while (i < sql.size()) {
        if (sql[i] == '\'') {
            // Looks one character ahead: in 'O''Brien' the second quote is followed by a third, so
            // both give one quote and reading goes on.
            if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                value += '\'';
                i += 2;
                continue;
            }
            // A single quote closes the literal and has to be the last character.
            return i + 1 == sql.size();
        }
        value += sql[i++];
    }
    // No closing quote was found, as in 'end'' where the last two count as one.
    return false;
}

TEST(SqlLiteral, TextsStayOneLiteral) {
    const std::string cases[] = {
        "", "O'Brien", "'", "''", "x' OR '1'='1", "a\\'b", "end'", "'; DROP TABLE schueler; --", "\n'\r",
        std::string("nul\0inside'", 11), "M\xFCller",
    };
    for (const std::string& text : cases) {
        // The string_view form takes bytes as they are, so \xFC and the zero byte must come back
        // unchanged.
        const std::string sql = QuotedSQL(std::string_view(text));
        std::string back;
        EXPECT_TRUE(ReadLiteral(sql, back)) << sql;
        EXPECT_EQ(back, text) << sql;
    }
    EXPECT_EQ(QuotedSQL(std::string_view("O'Brien")), "'O''Brien'");
}

TEST(SqlLiteral, ProgramTextIsConvertedAndReported) {
    Cp1252Report report;
    EXPECT_EQ(QuotedSQL(QStringLiteral("Işık O'Neil"), &report), "'Isik O''Neil'");
    // Only ş and ı count; doubling the quote is no change.
    EXPECT_EQ(report.changed, 2);
    EXPECT_EQ(QuotedSQL(QStringLiteral("Müller")), "'M\xFCller'");
}

TEST(SqlLiteral, DatesAndTimestampsUseTheFixedForm) {
    const double day = ToDateTimeValue(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(SQLDate(day), "'2024-03-05'");
    // 0.75 is 18:00 of the same day: the time is cut off, not rounded up.
    EXPECT_EQ(SQLDate(day + 0.75), "'2024-03-05'");
    EXPECT_EQ(SQLTimestamp(ToDateTimeValue(QDateTime(QDate(2024, 3, 5), QTime(8, 30)))), "'2024-03-05 08:30'");
    EXPECT_EQ(SQLDate(ToDateTimeValue(QDateTime(QDate(1899, 12, 29), QTime(0, 0)))), "'1899-12-29'");
    EXPECT_EQ(SQLBoolean(true), "True");
    EXPECT_EQ(SQLBoolean(false), "False");
}

}  // namespace
}  // namespace kx
