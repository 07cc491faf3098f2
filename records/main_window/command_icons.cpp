#include "records/main_window/command_icons.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <cmath>

#include "platform/ui/program_icons.h"

namespace kx {

namespace {

struct CommandIcon {
    const char* objectName;
    const char* themeName;  // freedesktop name
    const char* letters;    // the fallback's letters
    unsigned colour;        // the fallback's colour
};

// Same picture for the same work: "Öffnen" and "Schule öffnen", the two
// "Datensicherung" and the two "Beenden".
const CommandIcon kIcons[] = {
    {"btSchueler", "avatar-default", "S", 0x2a6fb0},
    {"btNotiz", "accessories-text-editor", "N", 0x8a6d00},
    {"btBriefText", "x-office-document", "B", 0x3d7d3d},
    {"btDrucken", "document-print", "D", 0x505050},
    {"btOeffnen", "folder-open", "Ö", 0xb07a00},
    {"mnuSchuleOeffnen", "folder-open", "Ö", 0xb07a00},
    {"btSchuldaten", "go-home", "SD", 0x7a4f9a},
    {"btSuchen", "edit-find", "?", 0x2a6fb0},
    {"btFilter", "folder-saved-search", "F", 0x1d7f7f},
    {"btMarkieren", "emblem-default", "M", 0x3d7d3d},
    {"btAkten", "folder-documents", "A", 0xb07a00},
    {"btStatistik", "x-office-spreadsheet", "St", 0x3d7d3d},
    {"btFehlzeiten", "appointment-missed", "FZ", 0xb03030},
    {"btExport", "document-send", "Ex", 0x505050},
    {"btImport", "insert-object", "Im", 0x505050},
    {"btImportZeugnis", "document-open", "Z4", 0x8a6d00},
    {"btDatensicherung", "drive-harddisk", "DS", 0x505050},
    {"mnuDatensicherung", "drive-harddisk", "DS", 0x505050},
    {"btBearbeiten", "document-page-setup", "Fo", 0x7a4f9a},
    {"btZeugnis", "application-certificate", "Z", 0xb07a00},
    {"btLernmittel", "accessories-dictionary", "L", 0x8a6d00},
    {"btEmpfehlung", "starred", "E", 0xb07a00},
    {"btLoeschen", "edit-delete", "X", 0xb03030},
    {"btAendern", "document-properties", "Ä", 0x2a6fb0},
    {"btVersetzung", "go-up", "V", 0x3d7d3d},
    {"btFaecher", "format-justify-fill", "Fä", 0x1d7f7f},
    {"btInfo", "help-about", "i", 0x2a6fb0},
    {"btFernwartung", "preferences-desktop-remote-desktop", "FW", 0x505050},
    {"btQVSHilfe", "help-browser", "H", 0x2a6fb0},
    {"btUpdates", "system-software-update", "U", 0x3d7d3d},
    {"btDesktopsymbol", "user-desktop", "DT", 0x505050},
    {"mnuBeenden", "application-exit", "E", 0xb03030},
    {"btBeenden", "application-exit", "E", 0xb03030},
};

const CommandIcon* Find(const QString& objectName) {
    for (const CommandIcon& i : kIcons)
        if (objectName == QLatin1String(i.objectName)) return &i;
    return nullptr;
}

// Whether a picture stands out on the ribbon's light background: at least a
// quarter of its visible pixels dark or clearly coloured. The desktop theme
// draws some commands as pale grey outlines or white sheets that look
// disabled on the ribbon.
bool StandsOut(const QIcon& icon) {
    const QColor background = QApplication::palette().color(QPalette::Window);
    const QImage image = icon.pixmap(kToolIconSize).toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0, standing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++visible;
            if (std::abs(c.lightnessF() - background.lightnessF()) > 0.4 || c.hsvSaturationF() > 0.45) ++standing;
        }
    return visible > 0 && standing * 4 >= visible;
}

}  // namespace

QString MainCommandIconName(const QString& objectName) {
    const CommandIcon* i = Find(objectName);
    return i != nullptr ? QString::fromLatin1(i->themeName) : QString();
}

QIcon MainCommandIcon(const QString& objectName) {
    const CommandIcon* i = Find(objectName);
    if (i == nullptr) return {};
    const QIcon themed =
        ThemeIcon(QString::fromLatin1(i->themeName), QString::fromUtf8(i->letters), QColor::fromRgb(i->colour));
    return StandsOut(themed) ? themed : LetterIcon(QString::fromUtf8(i->letters), QColor::fromRgb(i->colour));
}

QStringList MainCommandsWithIcons() {
    QStringList names;
    for (const CommandIcon& i : kIcons) names << QString::fromLatin1(i.objectName);
    return names;
}

}  // namespace kx
