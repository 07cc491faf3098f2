/*
 * Makes German the default locale and loads Qt's own German texts into the application.
 */
#include "core/program/german_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kx {

bool InstallGermanLanguage(QCoreApplication& app) {
    const QLocale german(QLocale::German, QLocale::Germany);
    // Set before the translation is loaded, so it holds even when false is returned.
    QLocale::setDefault(german);
    static const char* const kName = "kxQtGermanTranslation";
    // The object name marks the translator, so a repeated call does not install a second one.
    if (app.findChild<QTranslator*>(QLatin1String(kName), Qt::FindDirectChildrenOnly) != nullptr) return true;
    auto* translator = new QTranslator(&app);
    translator->setObjectName(QLatin1String(kName));
    if (!translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace kx
