#pragma once
// The template runs for a pupil selection and the routines of the built-in
// template lists, registered in the list dispatcher by their captions:
//   - PrintTemplateForSelection: a template file of the school folder or the
//     forms folder (or a built-in template) over the pupils chosen in the
//     class-list dialog, once or once per class;
//   - PrintTextbookLendingList: the built-in lending list of one class;
//   - the absence lists (absence_lists.h), participant, subject and birthday
//     lists (participant_lists.h).
// Every run fills the data module's shared query, sets the selection values
// the templates print (ReportSelection) and opens the template preview. A
// cancelled dialog ends a run without output; an engine error shows the
// engine's message; no rows show the list's own empty text.
#include <QString>
#include <QStringList>
#include <functional>

namespace kx {

class TdmData;

// The template file of a chooser entry: the first that exists of the school
// folder, the forms folder's "Schuelerlisten", "Schuelerformulare" and
// "Zeugnisse" (by the exact name first, then by the name whatever the case
// of its letters); the last of them when none exists.
QString FindTemplateFile(const QString& schoolFolder, const QString& formsFolder, const QString& fileName);
// The class-list dialog's title for a template file (its file name) or a
// built-in template (its name without "KXR_"), "_" written as blanks.
QString TemplateDialogTitle(const QString& path, const QString& resourceName);

// Whether the template file starts a page with each class (a group on the
// class with a page break); false for a file that cannot be read.
bool TemplateBreaksPagesByClass(const QString& path);

void PrintTemplateForSelection(TdmData& dm, const QString& templateFile, const QString& resourceName);

// The lending list's statement for a class choice (a class, "<M>" in any
// case, "<Zugänger>", "<Abgänger>", empty for all) on the reference date d.
QStringList TextbookLendingListStatement(const QString& klasse, double d);
// "Abbrechen" does nothing.
void PrintTextbookLendingList(TdmData& dm, const QString& klasse);

// What the template lists share: the statement into the shared query. True
// when it has rows; otherwise the query is closed and the user was told
// (the engine's message for an engine error, else emptyText).
bool OpenTemplateRows(TdmData& dm, const QStringList& statement, const QString& emptyText);
// The template preview of a built-in template over the shared query, then
// the query closed.
void ShowBuiltInTemplate(TdmData& dm, const QString& resourceName);

// Registers the template run for a pupil selection and the captions of the
// absence, participant, subject and birthday lists; the routines work on the
// program's data module.
void RegisterTemplatePrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add);

}  // namespace kx
