/*
 * Connects list captions with drawn forms: registration hands the caller one routine per form, and
 * running such a routine later opens the preview through ShowDrawnForm.
 */
#include "reports/drawn/drawn_lists.h"

#include <QStringList>
#include <exception>

#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {

void ShowDrawnForm(const QString& name) {
    try {
        QVGmPrint().ShowGmFormByName(name);
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception become a message; others pass on to the
        // caller.
        Ui().MessageBox(MessageBytesToQString(e.what()), QStringLiteral("Druckvorschau"), UiIcon::Error);
    }
}

void RegisterDrawnPrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add) {
    static const char* const kCaptions[][2] = {
        {"Kalender Schuljahr", "Schuljahrskalender"},
        {"Schülerkarteikarte DIN A4", "Karteikarte DIN A4"},
        {"Schülerkarteikarte DIN A5", "Karteikarte DIN A5"},
        {"Schülerkarteikarte DIN A6", "Karteikarte DIN A6"},
        {"Schülerkarteikarte DIN A4 (2 pro Blatt)", "Karteikarte DIN A4 2"},
        {"Schülerverzeichnis für Klassenbuch", "Schülerverzeichnis für Klassenbuch"},
    };
    // Form names already reached through a caption; the second loop skips them, so they are not
    // added again under their own name.
    QStringList named;
    for (const auto& entry : kCaptions) {
        const QString name = QString::fromUtf8(entry[1]);
        named << name;
        // The name is captured by value because the routine can run after this function has
        // returned.
        add(QString::fromUtf8(entry[0]), [name] { ShowDrawnForm(name); });
    }
    // Every other drawn form under its own name.
    for (const QString& name : GmFormNames())
        if (!named.contains(name)) add(name, [name] { ShowDrawnForm(name); });
}

}  // namespace kx
