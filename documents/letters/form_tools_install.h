#pragma once
// The form tools in the program: every entry of FormTools() (the field and
// tick-field windows, the table wizards and properties, document
// variables, choice texts, line and page break control, the form
// background), the template collection and the template form editor behind
// the letters' services, and the main window's command
//   mnuBriefe  "Briefe und Drucksachen bearbeiten...": the collection rooted
//              at the forms folder + "Briefe und Drucksachen/" (templates
//              "*.xqv", no letterhead check box); a chosen template that
//              exists opens in the form editor, whose dialogs start in that
//              root.
// The background dialog takes the document's file from the owner window's
// windowFilePath().
#include <QString>

class QWidget;

namespace kx {

class TMainCommands;

void InstallFormTools();
void UninstallFormTools();

// The collection: true on OK with the chosen path (cleared on Cancel).
bool RunTemplateCollection(QWidget* parent, const QString& rootFolder, const QString& fileType,
                           bool hideOwnLetterhead, QString& chosenPath);
// The form editor on the file.
void RunFormEditor(QWidget* parent, const QString& templateFile, const QString& initialFolder);

// The command's work, over the window.
void EditLetterTemplates(QWidget* window);
void InstallFormEditorCommands(TMainCommands& commands, QWidget& window);

}  // namespace kx
