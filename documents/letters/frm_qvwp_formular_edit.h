#pragma once
// TfrmQVWPFormularEdit ("Formular bearbeiten"): the template form editor.
// The user lays out a template and places data fields, form fields, choice
// texts, tick fields, tables, document variables, the background picture
// and the frame; nothing is merged here, fields show their names between
// red markers. Tables are shown and edited as tables: the "&Tabellen" menu
// inserts and deletes rows and columns and merges and splits cells where
// the caret stands, each undone in one step (Ctrl+Z).
//
// Leaving a changed form (new, open, close) asks whether to save it as a
// new form, replace the old one, not save it, or stay; a save that fails or
// is cancelled keeps the editor open on the changes. Saving picks the
// format by the extension (".rtf", ".htm", ".html", ".txt", else the
// native format); the save dialog offers the form types with the current
// file's type first and adds its extension to a name given without one.
#include <QDialog>
#include <QKeySequence>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/wordproc/wp_document.h"

class QAction;
class QMenu;
class QMenuBar;

namespace Ui {
class TfrmQVWPFormularEdit;
}

namespace kx {

class TFormEditorControl;

// The form-field names of a document: the merge fields of body, headers
// and footers (tables included) whose names start with "Text_", "Note_",
// "Fach_" or "Kurs_", in document order, each once.
QStringList CollectFormFieldNames(const TWPDocument& doc);
// The save dialog's filter index (1..8) for a file's extension, and the
// default extension for an index.
int FormFilterIndexForFile(const QString& fileName);
QString FormDefaultExtension(int filterIndex);

class TfrmQVWPFormularEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVWPFormularEdit(QWidget* parent = nullptr);
    ~TfrmQVWPFormularEdit() override;

    QString InitialFolder;
    QStringList FieldNames;

    // Loads the file, collects the form-field names on the first file, and
    // runs the window; true when closed with OK (it has no OK button).
    bool EditTemplateFile(const QString& fileName, const QString& initialFolder);

    TFormEditorControl* Editor() const;
    TWPDocument& Document() { return doc_; }
    QString FileName() const { return fileName_; }
    bool Modified() const;
    QMenuBar* MenuBar() const { return menuBar_; }
    // A command by its object name ("mnuSpeichernUnter" ...).
    QAction* Command(const QString& objectName) const;
    // The filter index the last save dialog was given.
    int LastSaveFilterIndex() const { return lastFilterIndex_; }

    void LoadFile(const QString& fileName);
    void UpdateView();
    void UpdateStatus();
    bool Save();
    bool SaveAs();
    void btSaveToDBClick();
    // True when the user may go on (saved, not to be saved, or unchanged).
    bool AskBeforeLeaving();
    void NewForm();
    void OpenForm();
    void PrintForm();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, const char* objectName, const QString& text, void (TfrmQVWPFormularEdit::*slot)(),
                        const QKeySequence& key = {});
    bool SaveTo(const QString& fileName);
    void ShowDocument();
    void InsertDataField();
    void InsertFormField();
    void InsertChoiceText();
    void InsertTickTable();
    void InsertGradeTable();
    void EditVariable();
    void InsertPictureInText();
    void InsertPictureOnPage();
    void EditBackground();
    void InsertTickField();
    void InsertCheckBox();
    void EditParagraphControl();
    void EditStyles();
    void EditPage();
    void InsertTable();
    void EditTableProperties();
    void ToggleGridLines();
    void InsertPageBreak();
    void InsertSymbol();
    void ShowHelp();
    // The zoom buttons: 0 100 %, 1 the page width, 2 the whole page.
    void ZoomTo(int mode);
    // The zoom items: a percentage, kZoomWidth or kZoomPage.
    static constexpr int kZoomWidth = -1, kZoomPage = -2;
    void ZoomMenu(int mode);
    void KeepingCaret(const std::function<void()>& change);
    void UpdateTableCommands();
    void TableCommand(const QString& name);
    void InsertNamedTextObject(const QString& name);
    void InsertTextFieldByName();
    void InsertFile();
    void InsertLine();

    std::unique_ptr<Ui::TfrmQVWPFormularEdit> ui_;
    TWPDocument doc_;
    QString fileName_;
    QString lastFolder_;
    bool modified_ = false;
    int lastFilterIndex_ = 0;
    QMenuBar* menuBar_ = nullptr;
    QMenu* popup_ = nullptr;
};

}  // namespace kx
