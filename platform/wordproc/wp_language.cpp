/*
 * Holds the one language setting of the dialogs and converts lengths between twips and the text
 * shown for them. WPFormatLength and WPParseLength both ask InInches, so a change of the setting
 * takes effect at the next call; without a setting they work in centimetres.
 */
#include "platform/wordproc/wp_language.h"

#include <QLocale>
#include <cmath>
#include <memory>

namespace kx {

namespace {
std::unique_ptr<TWPLanguage>& Installed() {
    static std::unique_ptr<TWPLanguage> language;
    return language;
}
bool InInches() { return Installed() && Installed()->unit == TWPUnit::Inches; }
}  // namespace

const TWPLanguage* WPLanguage() { return Installed().get(); }

// Replaces and destroys the previous object, so a pointer got from WPLanguage earlier must not be
// used after this call or after WPFreeLanguage.
void WPCreateLanguage(const TWPLanguage& language) { Installed() = std::make_unique<TWPLanguage>(language); }

void WPFreeLanguage() { Installed().reset(); }

QString WPFormatLength(int twips) {
    const double value = InInches() ? twips / 1440.0 : twips / 1440.0 * 2.54;
    QString text = QString::number(value, 'f', 2);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

bool WPParseLength(const QString& text, int& twips) {
    QString t = text.trimmed();
    if (t.endsWith(QLatin1String("cm"), Qt::CaseInsensitive)) t.chop(2);
    else if (t.endsWith(QLatin1Char('"'))) t.chop(1);
    t = t.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    // The bound of 1000 keeps the rounded twips well within an int. On false, twips is left
    // unchanged.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1000) return false;
    twips = static_cast<int>(std::lround(InInches() ? value * 1440.0 : value / 2.54 * 1440.0));
    return true;
}

}  // namespace kx
