#pragma once
// The pupil file's reports and the install functions of its windows.
//   - ShowPupilFileReport: the template under the forms folder (else the
//     built-in one of that name) over the data module's shared query, in
//     the template preview; "Keine zur Auswahl passenden Daten vorhanden."
//     for no rows.
//   - InstallPupilFileWindows: the notes window and the document overview
//     behind the pupil file (TQVAkte::ShowNotesWindow, ShowDocumentManager).
//   - InstallPupilFileCommands: the main window's "Notiz" (btNotiz, the
//     notes window on the current pupil) and "Akten" (btAkten, the document
//     overview).
#include <QString>
#include <QStringList>

class QWidget;

namespace kx {

class TdmData;
class TMainCommands;

void ShowPupilFileReport(TdmData& dm, const QStringList& statement, const QString& templateFile,
                         const QString& resourceName, const QString& title);
// A task dialog of the pupil file's windows with the action's button and
// "Abbrechen" (the default); true when the action was chosen.
bool AskPupilFileAction(const QString& productName, const QString& instruction, const QString& content,
                        const QString& action, int icon);
// The single-note report: Titel "Akteneintrag-Nr. " and the entry's ID.
void PrintSingleNote(TdmData& dm, int entryId);

void InstallPupilFileWindows();
void UninstallPupilFileWindows();
void InstallPupilFileCommands(TMainCommands& commands, TdmData& dm);

}  // namespace kx
