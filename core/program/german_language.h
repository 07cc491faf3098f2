#pragma once
// The program speaks German, whatever language the desktop is set to: Qt's
// own texts (standard buttons, file dialogs, context menus of text fields,
// network errors) come from Qt's German translation, and numbers and dates
// that Qt formats follow the German locale.
class QCoreApplication;

namespace kx {

// Installs Qt's German translation ("qtbase_de" from Qt's translations
// folder) on the application and makes German the default locale. Safe to
// call again: the translation is installed once per application. Returns
// whether the translation was found and loaded; without it the program runs
// on, with Qt's English texts.
bool InstallGermanLanguage(QCoreApplication& app);

}  // namespace kx
