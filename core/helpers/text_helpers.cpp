/*
 * Stateless text functions that cut fields from delimited texts, choose words by sex and turn
 * numbers and optional parts into display text. ExtractField walks the separators that FieldCount
 * counts, so the fields of a non-empty text are numbered 1 to FieldCount. SelectGenderedWord takes
 * its word through ExtractField, and the "W" that NormalizeSex returns picks the second form.
 */
#include "core/helpers/text_helpers.h"

namespace kx {

namespace {

// Umlauts and ß stay as they are, whereas QString::toUpper would turn ß into "SS".
QString AsciiUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

}  // namespace

int FieldCount(const QString& text, QChar separator) {
    if (text.isEmpty()) return 0;
    return static_cast<int>(text.count(separator)) + 1;
}

QString ExtractField(const QString& text, QChar separator, int n) {
    if (n < 1) return {};
    qsizetype start = 0;
    // Each pass moves start behind one separator: for "a;b;c" and n = 3 it goes from 0 to 2 to 4,
    // and the rest, "c", is the field.
    for (int field = 1; field < n; ++field) {
        const qsizetype sep = text.indexOf(separator, start);
        if (sep < 0) return {};
        start = sep + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString SelectGenderedWord(const QString& text, const QString& sex, QChar separator) {
    // Without this return a word that has one form for both sexes would come back empty for "W",
    // as it has no field 2.
    if (!text.contains(separator)) return text;
    return ExtractField(text, separator, sex.toUpper() == QLatin1String("W") ? 2 : 1);
}

QString NormalizeSex(const QString& text) {
    static const char* const kMale[] = {"M", "JUNGE", "MANN", "KERL", "BO>", "ER", "1", "+", "ADAM", "j"};
    const QString t = AsciiUpper(text.trimmed());
    // The list words are upper-cased as well, so an entry may be written in any case, like "j".
    for (const char* word : kMale)
        if (t == AsciiUpper(QLatin1String(word))) return QStringLiteral("M");
    // "männlich" in any case, "MÄNNLICH" included.
    if (text.trimmed().toUpper() == QStringLiteral("MÄNNLICH")) return QStringLiteral("M");
    return QStringLiteral("W");
}

QString IntToStrOrDefault(int n, const QString& defaultText) { return n == 0 ? defaultText : QString::number(n); }

QString IntToStrFromLimit(int n, int limit, const QString& defaultText) {
    return n < limit ? defaultText : QString::number(n);
}

QString JoinNonEmpty(const QString& a, const QString& b, const QString& separator) {
    if (!a.isEmpty() && !b.isEmpty()) return a + separator + b;
    // At least one part is empty here, so no separator is needed; two empty parts give an empty
    // text.
    return b.isEmpty() ? a : b;
}

QString JoinNonEmptyReversed(const QString& a, const QString& b, const QString& separator) {
    if (!a.isEmpty() && !b.isEmpty()) return b + separator + a;
    return b.isEmpty() ? a : b;
}

// separator2 acts as a prefix of b and is written even without a, while separator1 needs both
// parts: with "," and " ", "x" and "y" give "x, y", but an empty a gives " y".
QString JoinNonEmpty2Sep(const QString& a, const QString& b, const QString& separator1, const QString& separator2) {
    if (b.isEmpty()) return a;
    if (!a.isEmpty()) return a + separator1 + separator2 + b;
    return separator2 + b;
}

QString EmptyIfEqual(const QString& value, const QString& text) { return text == value ? QString() : text; }

QString CountPhrase(int n, const QString& singular, const QString& plural) {
    return n == 1 ? QStringLiteral("1 ") + singular : QString::number(n) + QLatin1Char(' ') + plural;
}

}  // namespace kx
