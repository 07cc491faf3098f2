/*
 * Decides whether a text may name a school folder, either as a plain yes or no or as a German
 * message with the reason. Both ways share the same three tests of the name alone: characters and
 * length, hidden, reserved. The refusal then also compares the name with the folders already in
 * the data folder.
 */
#include "records/school_db/school_names.h"

#include <QDir>
#include <QStringList>

namespace kx {

bool IsAllowedSchoolNameChar(QChar c) {
    const char16_t u = c.unicode();
    // ß is 223, between the two accented ranges below (196 to 220 and 228 to 252), so it is tested
    // by itself.
    if (u == u' ' || u == u'_' || u == u'ß') return true;
    if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) return true;
    // Windows-1252 and Unicode agree from 160 on.
    return (u >= 196 && u <= 220) || (u >= 228 && u <= 252);
}

namespace {

bool CharactersAllowed(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxSchoolNameLength) return false;
    if (name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' '))) return false;
    for (const QChar c : name)
        if (!IsAllowedSchoolNameChar(c)) return false;
    return true;
}

bool Hidden(const QString& name) { return name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('_')); }

bool Reserved(const QString& name) {
    return name.compare(QLatin1String("Backup"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Formulare"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool IsAllowedSchoolName(const QString& name) { return CharactersAllowed(name) && !Hidden(name) && !Reserved(name); }

QString SchoolNameRefusal(const QString& dataFolder, const QString& name, SchoolNameUse use) {
    if (name.isEmpty()) return QStringLiteral("Es ist kein Schulname angegeben.");
    // Tested before the characters so that ".abc" gets the message about hidden folders, although
    // "." is no allowed character either.
    if (Hidden(name))
        return QStringLiteral("Der Schulname \"%1\" beginnt mit \".\" oder \"_\"; solche Ordner zeigt die "
                              "Schulauswahl nicht an.")
            .arg(name);
    if (Reserved(name))
        return QStringLiteral("Der Schulname \"%1\" ist dem Ordner der %2 vorbehalten.")
            .arg(name, name.compare(QLatin1String("Backup"), Qt::CaseInsensitive) == 0
                           ? QStringLiteral("Datensicherungen")
                           : QStringLiteral("Formulare"));
    if (!CharactersAllowed(name))
        return QStringLiteral("Der Schulname \"%1\" darf nur Buchstaben, Ziffern, Leerzeichen und \"_\" enthalten "
                              "(höchstens %2 Zeichen, nicht am Anfang oder Ende ein Leerzeichen).")
            .arg(name)
            .arg(kMaxSchoolNameLength);
    // Without a data folder only the name itself is judged.
    if (dataFolder.isEmpty()) return {};
    // Hidden and system folders are listed too, since they also occupy a name.
    const QStringList entries =
        QDir(dataFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
        // The search goes on after the exact match: on a disk that tells case apart, restoring
        // "Schule" is still refused when "SCHULE" lies beside it.
        if (use == SchoolNameUse::Restore && entry == name) continue;  // replaced as a whole
        if (entry == name)
            return QStringLiteral("Im Datenordner gibt es bereits eine Schule mit dem Namen \"%1\".").arg(entry);
        return QStringLiteral("Im Datenordner gibt es bereits eine Schule mit dem Namen \"%1\"; \"%2\" "
                              "unterscheidet sich davon nur in der Groß- und Kleinschreibung.")
            .arg(entry, name);
    }
    return {};
}

}  // namespace kx
