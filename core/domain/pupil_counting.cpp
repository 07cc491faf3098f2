#include "core/domain/pupil_counting.h"

#include "core/domain/faecher.h"
#include "platform/text/sql_literal.h"

namespace kx {

namespace {

QString QuotedList(const QStringList& codes) {
    QStringList quoted;
    for (const QString& code : codes) quoted << QuotedSQLText(code);
    return quoted.join(QLatin1Char(','));
}

}  // namespace

const QStringList& GermanNationalityCodes() {
    static const QStringList codes{GermanNationalityCode(), QStringLiteral("DE")};
    return codes;
}

const QStringList& NoReligionCodes() {
    static const QStringList codes{QString(), QStringLiteral("--"), QStringLiteral("O")};
    return codes;
}

QString GermanNationalityCondition(const QString& column) {
    return QStringLiteral("(%1 IN (%2))").arg(column, QuotedList(GermanNationalityCodes()));
}

QString ForeignNationalityCondition(const QString& column) {
    return QStringLiteral("((%1 IS NULL) OR (%1 NOT IN (%2)))").arg(column, QuotedList(GermanNationalityCodes()));
}

QString NoReligionCondition(const QString& column) {
    return QStringLiteral("((%1 IS NULL) OR (%1 IN (%2)))").arg(column, QuotedList(NoReligionCodes()));
}

}  // namespace kx
