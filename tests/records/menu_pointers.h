#pragma once
// Texts that send the user to a menu ("Datei>Schule öffnen",
// "Start>Schule>Schuldaten", "Datei>Datensicherung>Reparieren") must name
// a path this program has: an entry of the application menu "Datei" (and,
// behind "Datensicherung", a page of the database administration), or a
// ribbon page, toolbar and button of the main window's command registry.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "records/main_window/main_command_table.h"

namespace kxtest {

// The menu paths a text names ("A>B" or "A>B>C"; HTML "&gt;" counts too),
// each running to the next "<", ")", quote or line end, without a final
// "." or "..". Tags such as "<b>" are no paths.
inline QStringList MenuPointers(QString text) {
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    QStringList paths;
    const QString stops = QStringLiteral("<)\"\r\n");
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1Char('>'), at)) >= 0) {
        qsizetype start = at;
        while (start > 0 && text[start - 1].isLetter()) --start;
        qsizetype end = at;
        while (end < text.size() && !stops.contains(text[end])) ++end;
        const bool tag = start > 0 && (text[start - 1] == QLatin1Char('<') || text[start - 1] == QLatin1Char('/'));
        if (start == at || tag) {
            ++at;
            continue;
        }
        QString p = text.mid(start, end - start).trimmed();
        while (p.endsWith(QLatin1Char('.'))) p.chop(1);
        paths << p.trimmed();
        at = end;
    }
    return paths;
}

inline bool IsRealMenuPath(const QString& pointer) {
    const QStringList parts = pointer.split(QLatin1Char('>'));
    if (parts.size() < 2) return false;
    if (parts[0] == QLatin1String("Datei")) {
        const kx::MainCommand* entry = kx::FindMainCommand(kx::CommandPlace::ApplicationMenu, parts[1]);
        if (entry == nullptr) return false;
        if (parts.size() == 2) return true;
        static const QStringList adminPages = {QStringLiteral("Sichern"), QStringLiteral("Wiederherstellen"),
                                               QStringLiteral("Reparieren"), QStringLiteral("Kennwort"),
                                               QStringLiteral("Speichern")};
        return parts[1] == QLatin1String("Datensicherung") && parts.size() == 3 && adminPages.contains(parts[2]);
    }
    if (parts.size() != 3) return false;
    for (const kx::MainCommand& c : kx::MainCommands())
        if (c.place == kx::CommandPlace::Ribbon && c.page == parts[0] && c.group == parts[1] &&
            c.caption.trimmed() == parts[2])
            return true;
    return false;
}

// Every menu path of the text is real, and the text names at least one.
inline void ExpectRealMenuPointers(const QString& text) {
    const QStringList pointers = MenuPointers(text);
    EXPECT_FALSE(pointers.isEmpty()) << text.toStdString();
    for (const QString& p : pointers) EXPECT_TRUE(IsRealMenuPath(p)) << p.toStdString() << " in: " << text.toStdString();
}

}  // namespace kxtest
