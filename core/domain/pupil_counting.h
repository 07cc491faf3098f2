#pragma once
// How the program counts pupils by nationality and religion, one rule for the
// statistics window, the printed statistics and the lists:
//   German     the nationality is one of GermanNationalityCodes() ("D", and
//              "DE" that earlier imports wrote for Germany), compared whole
//              ("DK" and "MD" are not German);
//   foreign    every other pupil, also one without a nationality, so that
//              German + foreign is every pupil of a group;
//   no religion ("ohne")  the religion is empty, "--" or "O" (NoReligionCodes()).
// The conditions are SQL texts over a column name the program gives (never
// typed text); the codes are quoted through the one literal helper.
#include <QString>
#include <QStringList>

namespace kx {

// "D", "DE".
const QStringList& GermanNationalityCodes();
// "", "--", "O".
const QStringList& NoReligionCodes();

// "(Staat IN ('D','DE'))" for column "Staat".
QString GermanNationalityCondition(const QString& column);
// "((Staat IS NULL) OR (Staat NOT IN ('D','DE')))".
QString ForeignNationalityCondition(const QString& column);
// "((Religion IS NULL) OR (Religion IN ('','--','O')))".
QString NoReligionCondition(const QString& column);

}  // namespace kx
