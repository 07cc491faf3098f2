#pragma once
// The word processor's language module: the language of its dialogs and
// the unit they measure in. The program makes it before the data module
// (German, centimetres) and frees it at the end; without one the dialogs
// speak German in centimetres as well.
#include <QString>

namespace kx {

enum class TWPUnit { Centimetres, Inches };

struct TWPLanguage {
    QString language = QStringLiteral("DE");
    TWPUnit unit = TWPUnit::Centimetres;
};

// The module in use; nullptr when none was made.
const TWPLanguage* WPLanguage();
// Makes the module (a second call replaces it) and frees it.
void WPCreateLanguage(const TWPLanguage& language = {});
void WPFreeLanguage();
// Twips in the unit of the language module ("2,54" for 1440 in cm).
QString WPFormatLength(int twips);
// Reads a length typed in the unit ("2,5", "2.5", "2,5 cm"); false for text
// that is no length.
bool WPParseLength(const QString& text, int& twips);

}  // namespace kx
