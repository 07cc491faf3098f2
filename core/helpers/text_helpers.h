#pragma once
// Short texts the program handles everywhere: separator-delimited fields
// (comma lists of codes, list lines "code=text", download lines with ";"),
// joins that skip empty parts, number-or-default texts, counted phrases,
// and the pupil's sex. Sex is stored as "M" or "W"; texts that differ by sex
// are written as pairs "male<separator>female" and resolved per pupil.
//
// The fields are counted without any length limit (texts and field counts
// beyond 255 work as any other).
#include <QChar>
#include <QString>

namespace kx {

// 0 for an empty text, else the number of separators + 1 (a trailing
// separator counts an empty last field).
int FieldCount(const QString& text, QChar separator);
// The n-th field (from 1): the text between the (n-1)-th and the n-th
// separator, the last one running to the end. Empty for n < 1 or when the
// text has fewer fields.
QString ExtractField(const QString& text, QChar separator, int n);
// With the separator in the text: field 1 unless the sex in upper case is
// "W", then field 2. Without it: the text unchanged.
QString SelectGenderedWord(const QString& text, const QString& sex, QChar separator);
// "M" for the (trimmed) words M, Junge, Mann, Kerl, BO>, Er, 1, +, Adam, j
// and männlich, compared without regard to the case of the ASCII letters
// (so "MÄNNLICH" is not among them); "W" for everything else.
QString NormalizeSex(const QString& text);
// The decimal text of n, or the default when n is 0.
QString IntToStrOrDefault(int n, const QString& defaultText);
// The default when n is below the limit, else the decimal text of n.
QString IntToStrFromLimit(int n, int limit, const QString& defaultText);
// a + separator + b when both are non-empty, else whichever is non-empty.
QString JoinNonEmpty(const QString& a, const QString& b, const QString& separator);
// b + separator + a when both are non-empty, else whichever is non-empty.
QString JoinNonEmptyReversed(const QString& a, const QString& b, const QString& separator);
// b empty: a; a non-empty: a + separator1 + separator2 + b; a empty:
// separator2 + b.
QString JoinNonEmpty2Sep(const QString& a, const QString& b, const QString& separator1, const QString& separator2);
// The text, or empty when it equals value exactly.
QString EmptyIfEqual(const QString& value, const QString& text);
// "1 <singular>" for 1, else "<n> <plural>".
QString CountPhrase(int n, const QString& singular, const QString& plural);

}  // namespace kx
