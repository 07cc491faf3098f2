#pragma once
// The online services' place in the main window: the help pages, the forms
// folder, and the commands of the ribbon page "Hilfe" and the form service.
#include <QString>
#include <functional>

class QWidget;

namespace kx {

class TMainCommands;
class TQVProg;

// The help menu's four pages ("home", "help", "manual", "forms") below a base
// address: the program settings' "Hilfe"/"Basisadresse" (programIni) when
// set, else the built-in default. Unknown page names give an empty address.
QString HelpPageAddress(const QString& page, const QString& programIni);
// Opens the page through the program object's OpenUrl (the desktop).
void OpenHelpPage(TQVProg& prog, const QString& page);

// "Formularordner öffnen": the folder handed to the desktop as a local-file
// address; no command line is built.
void OpenFormsFolder(const QString& formsFolder);

// btUpdates, btFernwartung, mnuFormularservice, mnuFormularordner, btInfo,
// btDesktopsymbol, btPagerHilfe, mnuHomepage, mnuHilfeSeite, mnuAnleitung,
// mnuZusatzformulare. backupBeforeUpdate backs the open school up before an
// update check.
void InstallOnlineCommands(TMainCommands& commands, TQVProg& prog, QWidget* window,
                           std::function<void()> backupBeforeUpdate);

}  // namespace kx
