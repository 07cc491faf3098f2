#pragma once
// TfrmWPDBText ("Briefe und Drucksachen [...]"): the letter editor. It holds
// one document in the word-processor control wpt1, merges its fields for
// the pupil on which the data module's pupil table stands, steps through
// that table, prints for one pupil or serially for all, saves as a file or
// into the pupil file, hands the text to the mail program and fills forms
// in form mode.
//
// Design notes
//  1. The document (doc_) is the truth; the control shows it. Every step
//     that reads or changes the model writes the view back first
//     (ApplyToModel) and shows the model again afterwards.
//  2. A serial print merges the document for each pupil into a copy of its
//     own and prints all copies as one job (or one job each). Afterwards the
//     table returns to the pupil it stood on and the document is merged for
//     him again, so that what is shown and filed is his letter.
//  3. A stored document is shown for its own pupil: the table moves to the
//     pupil the entry belongs to (when the table holds him), and
//     "Vorhandenes Dokument ersetzen" keeps the entry's pupil.
//  4. Every question to the user goes through Ui(); the form runs through
//     Ui().ExecDialog.
//  5. Header and footer are edited in the control itself: in text mode with
//     the page layout, a double-click into the band above or below the text
//     enters them, one outside them returns ("Kopfzeile/Fußzeile" is checked
//     meanwhile). Form mode keeps to the body.
//  6. The form fields ("Feld") of a template show what the user is to write
//     there; the template's texts are kept (placeholders_), and printing
//     names a field still showing one, to be filled or printed as it is. A
//     blank field is left for the pen.
#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "platform/wordproc/wp_document.h"

class QAction;
class QTimer;
class QLabel;
class QMenu;

namespace Ui {
class TfrmWPDBText;
}

namespace kxplatform {
class TDataSet;
}
namespace kxdb {
class TKXDBQuery;
}

namespace kx {

class TdmData;
class TWPEditor;

class TfrmWPDBText : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWPDBText(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmWPDBText() override;

    // ---- fields --------------------------------------------------------------
    QString TemplateFolder;  // root of the template collection, trailing separator
    int DocumentID = -1;     // entry of the pupil file; -1 for a new document
    QString TemplatePath;    // the template last loaded; btClear reloads it
    int FormMode = 0;        // 1 form mode, 0 text mode
    QString FileName;        // the document's file; empty for none

    // ---- entry points ---------------------------------------------------------
    // The editor on a template file, a built-in resource (resourceName) or
    // an empty sheet (both empty), merged for the current pupil; modal.
    // False: the editor has no OK button.
    bool EditFromTemplate(const QString& templateFolder, const QString& templateFile,
                          const QString& resourceName = QString());
    // The editor on a document of the pupil file (native format), shown for
    // the entry's pupil (note 3) and not merged; modal.
    bool EditStoredDocument(const QString& documentText, int documentId);

    // ---- operations -----------------------------------------------------------
    void LoadCurrentPupil();
    void MergeFields();
    void GotoFirstField();
    void LoadTemplateFile(const QString& path);
    void LoadTemplateResource(const QString& name);
    // False only when the user cancelled.
    bool AskSaveChanges();
    void SetFormMode(int mode);
    void UpdateView();
    void UpdateStatusBar();

    // ---- commands (menu items and speed buttons) --------------------------------
    void btPriorClick();
    void btNextClick();
    void PrintClick();
    void SaveClick();
    bool SaveAsClick();
    void OpenClick();
    void NewClick();
    void btClearClick();
    void InsertFileClick();
    void InsertLetterheadClick();
    void EditLetterheadClick();
    void SaveToPupilFileClick();
    void MailTextClick();
    void MailTextAttachmentClick();
    void MailPdfClick();
    void btFormularmodusClick();
    void btShowFelderClick();
    // "&Rechtschreibprüfung" (F7): the spell check of the text.
    void SpellCheckClick();
    // The file the PDF for the mail goes to (note: the document's file with
    // ".pdf", else "texario.pdf" in the temporary folder).
    QString PdfMailFileName() const;
    // Writes the document (merge markers hidden) as PDF; false with nothing
    // left behind on failure.
    bool ExportPdf(const QString& fileName);

    // Closing: asks to save a changed text; Cancel keeps the window open.
    void reject() override;

    // ---- state ------------------------------------------------------------------
    TWPEditor* Editor() const;
    TWPDocument& Document() { return doc_; }
    bool Modified() const;
    void SetModified(bool modified);
    // The action of a menu item by its caption (with "&"); nullptr when none.
    QAction* Action(const QString& caption) const;
    // The text of a status panel (1..5).
    QString StatusPanel(int panel) const;

    // Globals of the word processor (last state of " Eigenen Briefkopf
    // einfügen", smart quotes).
    static bool UseOwnLetterhead;
    static bool SmartQuotes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenus();
    QAction* AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut, void (TfrmWPDBText::*slot)());
    QAction* AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut, std::function<void()> work);
    void ShowModel();        // the model into the control (note 1)
    void ApplyView();        // the control into the model
    void SetMarkers(bool visible);  // keeps the modified state
    void ReloadTemplate(const QString& path);  // "&Neu" after OK and btClear
    QString AskOpenFile(const QString& caption) const;
    void SaveWithFormat(const QString& fileName);
    bool WriteDocumentFile(const QString& fileName);
    bool AskMail(const QString& question);
    void SendMail(const QString& body, const QString& attachment);
    QString SenderBlock() const;
    void InsertTextObject(const QString& name);
    void InsertCheckbox();
    void InsertLine();
    void InsertPageBreak();
    void InsertTextModuleByCode();
    void InsertTextModuleFromList();
    void RunFormTool(const QString& caption, int tool);
    void ZoomTo(int mode);
    void UpdateNavigation();
    void Step(int distance);
    bool TypeSmartQuote();
    void ShowMouseHint(const QString& hint);
    void CloseDataFieldDialog();
    void PrintSerial(bool oneJob, bool filePerPupil);
    void PrintCurrent();
    // True when the file does not exist or the user lets it be replaced.
    bool MayWriteFile(const QString& fileName);
    static QString PrintTitle();
    // Before printing: form fields that still show the template's text
    // (placeholders_) are named, and the user chooses to print anyway or
    // to fill them first (the caret then stands in the first). True: print.
    bool ConfirmUnfilledFields();
    // Header and footer bands in text mode with the page layout.
    void UpdateHeaderFooterBands();

    std::unique_ptr<Ui::TfrmWPDBText> ui_;
    TdmData& dm_;
    kxplatform::TDataSet* pupilTable_ = nullptr;
    // A stored document's own pupil, read from the whole pupil table (the
    // main window's view may filter him out); the pupil table then.
    std::unique_ptr<kxdb::TKXDBQuery> ownerRow_;
    QString storedTitle_;  // the stored document's title, kept on replacing
    // The texts of the form fields ("Feld") of the template last loaded:
    // what the user is to replace by his own.
    QStringList placeholders_;
    TWPDocument doc_;
    QString openFolder_, saveFolder_;
    bool markersBeforePrint_ = true;
    int zoomMode_ = 0;  // 0 fixed, 1 page width, 2 whole page
    int pageCount_ = 1;  // as last counted, for the text object "SEITENZAHL"
    QTimer* pageTimer_ = nullptr;  // the page panel, once typing pauses
    void UpdatePagePanel();
    QString mouseHint_;  // "Maus über Datenfeld  ..." while the mouse is over one
    QLabel* panels_[5] = {};
    std::map<QString, QAction*> actions_;
    QAction* mnuInsert_ = nullptr;
    QAction* mnuTables_ = nullptr;
    QAction* mnuSelectAll_ = nullptr;
    QAction* mnuHeaderFooter_ = nullptr;
    QAction* mnuGrid_ = nullptr;
    QAction* mnuRulers_ = nullptr;
    QAction* mnuToolbar_ = nullptr;
    QAction* mnuStatus_ = nullptr;
    QAction* mnuLayout_ = nullptr;
    QAction* mnuNormal_ = nullptr;
};

}  // namespace kx
