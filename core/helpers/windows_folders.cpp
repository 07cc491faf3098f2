/*
 * Maps a Windows path to a folder below one local root. LocalWindowsFolder reduces the path to its
 * plain parts and appends them to what WindowsDriveRoot returns. The INI file is read again on
 * each call, so a changed setting takes effect at the next one.
 */
#include "core/helpers/windows_folders.h"

#include <QDir>
#include <QStringList>

#include "platform/settings/ini_file.h"

namespace kx {

QString WindowsDriveRoot(const QString& iniFileName) {
    QString root;
    if (!iniFileName.isEmpty())
        root = IniFile(iniFileName).ReadString(QStringLiteral("Ordner"), QStringLiteral("Windowslaufwerk")).trimmed();
    // Also reached when the setting is missing or holds nothing but spaces.
    if (root.isEmpty()) root = QDir::homePath();
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
    return root;
}

QString LocalWindowsFolder(const QString& windowsPath, const QString& iniFileName) {
    QString path = windowsPath.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()) path.remove(0, 2);
    // Remembered here because the split below drops empty parts and with them the trailing slash.
    const bool trailing = path.endsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String("..")) parts << part;
    QString out = WindowsDriveRoot(iniFileName);
    // Each part brings its own leading "/", so a root of "/" would otherwise give "//sibwin".
    if (out == QLatin1String("/")) out.clear();
    for (const QString& part : parts) out += QLatin1Char('/') + part;
    // Reached when the root is "/" and the path had no usable part, as with "c:\".
    if (out.isEmpty()) out = QStringLiteral("/");
    if (trailing && !out.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
    return out;
}

}  // namespace kx
