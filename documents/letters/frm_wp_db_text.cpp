/*
 * Runs the letter window: a text held in the model doc_ and shown by the control wpt1, merged with
 * the data of the pupil on whom pupilTable_ stands. ApplyView brings the control's state into doc_
 * before it is saved, merged or printed, and ShowModel puts a changed doc_ back into the control.
 * EditFromTemplate and EditStoredDocument are the entries; both set DocumentID and pupilTable_,
 * load a text and run the dialog. DocumentID tells a filed letter from a free one, FormMode a
 * protected form from free text, and UpdateView and SetFormMode fit the window to them.
 */
#include "documents/letters/frm_wp_db_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/seams/letter_services.h"
#include "core/seams/seam_calls.h"
#include "documents/letters/frm_wp_db_text_print.h"
#include "documents/letters/frm_wp_spell_check.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "documents/letters/letter_editor.h"
#include "documents/letters/letter_editor_tools.h"
#include "documents/letters/merge_fields.h"
#include "documents/letters/spell_check.h"
#include "documents/letters/text_object_view.h"
#include "documents/letters/text_files.h"
#include "documents/letters/text_objects.h"
#include "documents/letters/watermark.h"
#include "documents/text_modules/text_modules.h"
#include "platform/dataset/db_dataset.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"
#include "engine/components/query_component.h"
#include "platform/reports/printer_service.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_wp_db_text.h"

namespace kx {

// Static, so the choice holds for all windows of this class: ReloadTemplate then puts the school's
// letterhead over that of the template.
bool TfrmWPDBText::UseOwnLetterhead = false;
// Read in eventFilter at each typed quotation mark.
bool TfrmWPDBText::SmartQuotes = true;

namespace {

const QString kCaptionPrefix = QStringLiteral("Briefe und Drucksachen [");
const QString kMailSubject = QStringLiteral("Post aus dem Schulbüro");
const QString kMakerAddress = QStringLiteral("https://www.kladdix.de");
const QString kOpenFilter = QStringLiteral(
    "Texario-Dokument (*.xqt);;Texario-Dokumentvorlage (*.xqv);;Rich-Text-Format (*.rtf);;Nur Text (*.txt);;"
    "Webseite (*.htm *.html);;Zensaro-Formular (*.wjz *.wjl *.wjk);;Alle Dateien (*.*)");
const QString kSaveFilter = QStringLiteral(
    "Texario-Dokument (*.xqt);;Texario-Dokumentvorlage (*.xqv);;Rich-Text-Format (*.rtf);;Nur Text (*.txt);;"
    "Webseite (*.html);;Zensaro-Zeugnisformular (*.wjz);;Zensaro-Zeugnisliste (*.wjl);;Zensaro-Klassenliste (*.wjk)");
const QString kCrLf = QStringLiteral("\r\n");

// Passed to RunFormTool as a plain int; its switch takes a value outside the first four as
// kTableProperties.
enum FormTool { kDataField, kTickField, kGradeTable, kTickTable, kTableProperties };

QString Upper(const QString& s) { return s.toUpper(); }

// The fallback name serves when no program object exists.
QString ProductName() { return QVProg != nullptr ? QVProg->ProductName : QStringLiteral("Kladdix"); }

// The text as the native format carries it in the pupil file (bytes as
// Windows-1252 characters) and back.
QString StoredText(const QByteArray& kxtext) {
    // The length is passed along, so a zero byte inside the data does not end the text early.
    return Cp1252ToQString(std::string_view(kxtext.constData(), static_cast<size_t>(kxtext.size())));
}
// The way back from StoredText; EditStoredDocument loads a filed letter through it.
QByteArray StoredBytes(const QString& text) {
    const std::string bytes = QStringToCp1252(text);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Cuts at the first dot, not the last: "Brief.2.xqt" gives "Brief". A name without a dot stays
// whole, one that begins with a dot gives an empty text.
QString NameUpToFirstDot(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Days count from 30 December 1899, and the time of day in the fraction is cut off: 45292.75 gives
// "1.1.2024".
QString DayText(double day) {
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(day)).toString(QStringLiteral("d.M.yyyy"));
}

// The pupil's own PDF file of a serial print beside the file chosen:
// "<chosen name> - <Name>, <Vorname>.pdf", without characters a file name
// cannot hold.
QString PupilFileName(const QString& chosen, const TQVSchueler& pupil) {
    // For the chosen file "Brief.pdf" and the pupil Vorname "Ann/a", Name "Meier", the result is
    // "Brief - Meier, Ann_a.pdf" in the same folder. Only the pupil's part is cleaned; the chosen
    // name is taken over.
    QString name = pupil.Name + QStringLiteral(", ") + pupil.Vorname;
    static const QString kBad = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : name)
        if (kBad.contains(c) || c.unicode() < 32) c = QLatin1Char('_');
    const QFileInfo info(chosen);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(" - ") + name.trimmed() +
                               QStringLiteral(".pdf"));
}

// The name itself when no such file exists, else "<name> (2).pdf", ...
QString FreeFileName(const QString& wanted) {
    if (!QFileInfo::exists(wanted)) return wanted;
    const QFileInfo info(wanted);
    // Counting starts at 2: if "Brief.pdf" and "Brief (2).pdf" exist, the result is "Brief
    // (3).pdf". The name is not reserved, so the file must be written before the next name is
    // asked for, or two pupils of the same name get the same file.
    for (int n = 2;; ++n) {
        const QString candidate = info.dir().filePath(info.completeBaseName() + QStringLiteral(" (%1).").arg(n) +
                                                      info.suffix());
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

// A missing or empty ID field gives 0, which SaveToPupilFileClick takes as no pupil chosen.
int PupilIdOf(const kxplatform::TDataSet& table) {
    const kxplatform::TField* f = table.FindField("ID");
    return f != nullptr && !f->IsNull() ? f->AsInteger() : 0;
}

// An input box run through the UI services; true when confirmed.
bool AskText(QWidget* parent, const QString& caption, const QString& label, QString& text) {
    // The text is both the preset and the result; Cancel leaves it unchanged.
    QInputDialog box(parent);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(caption);
    box.setLabelText(label);
    box.setTextValue(text);
    if (Ui().ExecDialog(box) != QDialog::Accepted) return false;
    text = box.textValue();
    return true;
}

// The order of the tests matters: a null pointer or a closed table ends the check before the
// records are asked for.
bool TableHasRecords(const kxplatform::TDataSet* table) {
    return table != nullptr && table->Active() && !table->IsEmpty();
}

}  // namespace

// ---- the window ------------------------------------------------------------------------

TfrmWPDBText::TfrmWPDBText(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmWPDBText>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    TWPEditor* e = ui_->wpt1;
    // doc_ is a member and stays the one model of this window; loading and clearing change its
    // content, not the object.
    e->SetDocument(&doc_);
    e->SetMarkerColor(QColor(0, 0, 255));
    e->SetPageLayout(true);
    // The filter sits on both objects because keys reach the editor itself, while mouse events
    // reach its viewport. Without mouse tracking, moves would come only with a button held down,
    // and the field hint would not follow the pointer.
    e->installEventFilter(this);
    e->viewport()->installEventFilter(this);
    e->viewport()->setMouseTracking(true);
    // The context is made anew at each call, so the text objects get the present file name and
    // page count. As the function holds this window's pointer, the destructor takes it away again.
    ShowTextObjects(*e, [this] {
        TextObjectContext context;
        context.documentFile = FileName;
        context.pageCount = pageCount_;
        return context;
    });
    // The panels are named "Panel1" to "Panel5", as StatusPanel counts them; the last one, for the
    // field hint, takes the width left over.
    for (int i = 0; i < 5; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        ui_->StatusBar->addWidget(panels_[i], i == 4 ? 1 : 0);
    }
    // Single shot with 300 ms: each UpdateStatusBar starts the time again, so the pages are
    // counted once after a pause.
    pageTimer_ = new QTimer(this);
    pageTimer_->setSingleShot(true);
    pageTimer_->setInterval(300);
    connect(pageTimer_, &QTimer::timeout, this, [this] { UpdatePagePanel(); });
    // Has to come before SetFormMode and UpdateView at the end of the constructor, which use the
    // menu actions made here.
    BuildMenus();
    connect(ui_->btPrior, &QToolButton::clicked, this, [this] { btPriorClick(); });
    connect(ui_->btNext, &QToolButton::clicked, this, [this] { btNextClick(); });
    connect(ui_->btNew, &QToolButton::clicked, this, [this] { NewClick(); });
    connect(ui_->btClear, &QToolButton::clicked, this, [this] { btClearClick(); });
    connect(ui_->btSaveDB, &QToolButton::clicked, this, [this] { SaveToPupilFileClick(); });
    connect(ui_->btDatenfeld, &QToolButton::clicked, this,
            [this] { RunFormTool(QStringLiteral("Datenfeld..."), kDataField); });
    connect(ui_->btZoomWidth, &QToolButton::clicked, this, [this] { ZoomTo(1); });
    connect(ui_->btZoomPage, &QToolButton::clicked, this, [this] { ZoomTo(2); });
    connect(ui_->btZoom100, &QToolButton::clicked, this, [this] { ZoomTo(100); });
    connect(ui_->btShowFelder, &QToolButton::clicked, this, [this] { btShowFelderClick(); });
    connect(ui_->btFormularmodus, &QToolButton::clicked, this, [this] { btFormularmodusClick(); });
    connect(e, &QTextEdit::cursorPositionChanged, this, [this] { UpdateStatusBar(); });
    openFolder_ = saveFolder_ = GetMyDocumentsFolder();
    SetFormMode(0);
    UpdateView();
}

TfrmWPDBText::~TfrmWPDBText() {
    // The control outlives this part of the form: its text objects no longer
    // ask the form.
    ui_->wpt1->SetTextObjectText({});
}

TWPEditor* TfrmWPDBText::Editor() const { return ui_->wpt1; }

// The flag for unsaved changes is that of the control's Qt document; this class keeps none of its
// own. Whatever puts content into the control therefore has to set or restore it.
bool TfrmWPDBText::Modified() const { return ui_->wpt1->document()->isModified(); }

void TfrmWPDBText::SetModified(bool modified) { ui_->wpt1->document()->setModified(modified); }

// The caption must match the menu text exactly, ampersand and dots included, such as "&Neu"; an
// unknown one gives null.
QAction* TfrmWPDBText::Action(const QString& caption) const {
    const auto it = actions_.find(caption);
    return it == actions_.end() ? nullptr : it->second;
}

// Panels count from 1 to 5, another number gives an empty text. If the page count of panel 3 is
// still waiting for its timer, it is made at once, so the caller gets the present pages.
QString TfrmWPDBText::StatusPanel(int panel) const {
    if (panel == 3 && pageTimer_ != nullptr && pageTimer_->isActive()) {
        pageTimer_->stop();
        const_cast<TfrmWPDBText*>(this)->UpdatePagePanel();
    }
    return panel >= 1 && panel <= 5 ? panels_[panel - 1]->text() : QString();
}

// Puts doc_ into the control after a change to the model. Showing it is no edit by the user, so
// the change flag is carried over.
void TfrmWPDBText::ShowModel() {
    const bool modified = Modified();
    ui_->wpt1->SetDocument(&doc_);
    SetModified(modified);
}

// The opposite way to ShowModel. Call it before reading or changing doc_, or what was typed since
// the last transfer is not there.
void TfrmWPDBText::ApplyView() { ui_->wpt1->ApplyToModel(); }

// Makes the action, connects it and files it in actions_ under its caption for Action(). A second
// item with the same caption would take the place of the first in that map.
QAction* TfrmWPDBText::AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                               std::function<void()> work) {
    QAction* a = menu->addAction(caption);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [work = std::move(work)] { work(); });
    actions_[caption] = a;
    return a;
}

// Wraps a method of this window into a function and goes on to the overload above.
QAction* TfrmWPDBText::AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                               void (TfrmWPDBText::*slot)()) {
    return AddItem(menu, caption, shortcut, [this, slot] { (this->*slot)(); });
}

// Builds the menu bar and the formatting tool bar. The actions that other methods check, enable or
// read are kept in the mnu members; the work itself is in short functions or in the methods named.
void TfrmWPDBText::BuildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu"));
    ui_->layMain->setMenuBar(bar);
    TWPEditor* e = ui_->wpt1;
    const auto repaint = [e] { e->viewport()->update(); };

    QMenu* file = bar->addMenu(QStringLiteral("&Datei"));
    AddItem(file, QStringLiteral("&Neu"), QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmWPDBText::NewClick);
    AddItem(file, QStringLiteral("Text öf&fnen..."), QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmWPDBText::OpenClick);
    AddItem(file, QStringLiteral("Text &speichern"), QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmWPDBText::SaveClick);
    AddItem(file, QStringLiteral("Text speichern &unter..."), {}, [this] { SaveAsClick(); });
    AddItem(file, QStringLiteral("Dokument in Schülerakte speichern..."), {}, &TfrmWPDBText::SaveToPupilFileClick);
    file->addSeparator();
    AddItem(file, QStringLiteral("&Drucken..."), QKeySequence(Qt::CTRL | Qt::Key_P), &TfrmWPDBText::PrintClick);
    QMenu* send = file->addMenu(QStringLiteral("Sen&den"));
    AddItem(send, QStringLiteral("Text als E-Mail"), {}, &TfrmWPDBText::MailTextClick);
    AddItem(send, QStringLiteral("&Text als E-Mail-Anlage..."), {}, &TfrmWPDBText::MailTextAttachmentClick);
    AddItem(send, QStringLiteral("&PDF als E-Mail-Anlage..."), {}, &TfrmWPDBText::MailPdfClick);
    file->addSeparator();
    AddItem(file, QStringLiteral("Textverarbeitung beenden"), {}, [this] { close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
    AddItem(edit, QStringLiteral("&Rückgängig"), QKeySequence(Qt::CTRL | Qt::Key_Z), [e] { e->undo(); });
    AddItem(edit, QStringLiteral("&Ausschneiden"), QKeySequence(Qt::CTRL | Qt::Key_X), [e] {
        // Sent as a key press, so the menu takes the same way as a typed Ctrl+X, through
        // eventFilter and the editor's own key handling. sendEvent finishes before it returns and
        // takes no ownership, so an event on the stack is enough.
        QKeyEvent cut(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
        QApplication::sendEvent(e, &cut);
    });
    AddItem(edit, QStringLiteral("&Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C), [e] { e->copy(); });
    AddItem(edit, QStringLiteral("&Einfügen"), QKeySequence(Qt::CTRL | Qt::Key_V), [e] {
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(e, &paste);
    });
    mnuSelectAll_ = AddItem(edit, QStringLiteral("Alles &markieren"), QKeySequence(Qt::CTRL | Qt::Key_A),
                            [e] { e->selectAll(); });
    edit->addSeparator();
    AddItem(edit, QStringLiteral("&Suchen..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this, e] {
        QString what;
        if (AskText(this, QStringLiteral("Suchen"), QStringLiteral("Suchen nach"), what) && !what.isEmpty())
            e->find(what);
    });
    AddItem(edit, QStringLiteral("Ersetzen..."), QKeySequence(Qt::CTRL | Qt::Key_H), [this, e] {
        QString what, by;
        // An empty search text ends the command. An empty replacement is accepted and removes the
        // matches.
        if (!AskText(this, QStringLiteral("Ersetzen"), QStringLiteral("Suchen nach"), what) || what.isEmpty()) return;
        if (AskText(this, QStringLiteral("Ersetzen"), QStringLiteral("Ersetzen durch"), by) &&
            e->ReplaceAll(what, by) > 0)
            SetModified(true);
    });

    QMenu* view = bar->addMenu(QStringLiteral("&Ansicht"));
    // Normal and Layout exclude each other, and each handler sets both check marks. setChecked
    // does not fire the triggered signal, so the handlers do not call each other.
    mnuNormal_ = AddItem(view, QStringLiteral("&Normal"), {}, [this, e] {
        e->SetPageLayout(false);
        mnuNormal_->setChecked(true);
        mnuLayout_->setChecked(false);
        UpdateHeaderFooterBands();
        e->viewport()->update();
    });
    mnuLayout_ = AddItem(view, QStringLiteral("Lay&out"), {}, [this, e] {
        e->SetPageLayout(true);
        mnuNormal_->setChecked(false);
        mnuLayout_->setChecked(true);
        UpdateHeaderFooterBands();
        e->viewport()->update();
    });
    mnuNormal_->setCheckable(true);
    mnuLayout_->setCheckable(true);
    mnuLayout_->setChecked(true);
    view->addSeparator();
    AddItem(view, QStringLiteral("Seitenbreite"), {}, [this] { ZoomTo(1); });
    AddItem(view, QStringLiteral("ganze Seite"), {}, [this] { ZoomTo(2); });
    AddItem(view, QStringLiteral("75 %"), {}, [this] { ZoomTo(75); });
    AddItem(view, QStringLiteral("100 %"), {}, [this] { ZoomTo(100); });
    AddItem(view, QStringLiteral("200 %"), {}, [this] { ZoomTo(200); });
    view->addSeparator();
    // These four items keep no state besides their check mark, which Qt has already turned over
    // when the handler runs; UpdateView reads the marks and applies them.
    mnuGrid_ = AddItem(view, QStringLiteral("&Gitterlinien anzeigen"), {}, [this] { UpdateView(); });
    mnuRulers_ = AddItem(view, QStringLiteral("Lineale anzeigen"), {}, [this] { UpdateView(); });
    mnuToolbar_ = AddItem(view, QStringLiteral("Werkzeugleiste anzeigen"), {}, [this] { UpdateView(); });
    mnuStatus_ = AddItem(view, QStringLiteral("Statuszeile anzeigen"), {}, [this] { UpdateView(); });
    for (QAction* a : {mnuGrid_, mnuRulers_, mnuToolbar_, mnuStatus_}) a->setCheckable(true);
    mnuToolbar_->setChecked(true);
    mnuStatus_->setChecked(true);
    mnuHeaderFooter_ = AddItem(view, QStringLiteral("Kopfzeile/Fußzeile"), {}, [this, e] {
        if (e->ExecuteHeaderFooterDialog()) SetModified(true);
        // Qt has turned the check mark over by the click alone, so it is set back to what the edit
        // area really is, also after a cancelled dialog.
        mnuHeaderFooter_->setChecked(e->EditArea() != TWPEditor::TWPEditArea::Body);
    });
    // Checked while the header or the footer is edited (a double-click into
    // its band above or below the text; one outside it returns).
    mnuHeaderFooter_->setCheckable(true);
    connect(e, &TWPEditor::EditAreaChanged, this, [this, e] {
        mnuHeaderFooter_->setChecked(e->EditArea() != TWPEditor::TWPEditArea::Body);
        UpdateStatusBar();
    });

    QMenu* insert = bar->addMenu(QStringLiteral("&Einfügen"));
    mnuInsert_ = insert->menuAction();
    AddItem(insert, QStringLiteral("Seitenwechsel"), {}, &TfrmWPDBText::InsertPageBreak);
    QMenu* textField = insert->addMenu(QStringLiteral("&Textfeld"));
    // The name is copied into the function, because the click comes long after the loop has ended.
    for (const auto& [caption, name] : kTextObjectMenuItems) {
        const QString objectName = QString::fromLatin1(name);
        AddItem(textField, QString::fromUtf8(caption), {}, [this, objectName] { InsertTextObject(objectName); });
    }
    AddItem(textField, QStringLiteral("Feld..."), {}, [this] {
        QString name;
        if (AskText(this, QStringLiteral("Textfeld einfügen"), QStringLiteral("Feldname"), name) && !name.isEmpty())
            InsertTextObject(name);
    });
    AddItem(insert, QStringLiteral("Datenfeld..."), {},
            [this] { RunFormTool(QStringLiteral("Datenfeld..."), kDataField); });
    AddItem(insert, QStringLiteral("Ankreuzfeld..."), {},
            [this] { RunFormTool(QStringLiteral("Ankreuzfeld..."), kTickField); });
    AddItem(insert, QStringLiteral("Checkbox"), {}, &TfrmWPDBText::InsertCheckbox);
    AddItem(insert, QStringLiteral("&Linie"), QKeySequence(Qt::CTRL | Qt::Key_L), &TfrmWPDBText::InsertLine);
    QMenu* picture = insert->addMenu(QStringLiteral("&Bild..."));
    AddItem(picture, QStringLiteral("einfügen an aktueller Textposition"), {}, [this, e] {
        if (e->ExecutePictureDialog(false)) SetModified(true);
    });
    AddItem(picture, QStringLiteral("einfügen auf Seite"), {}, [this, e] {
        if (e->ExecutePictureDialog(true)) SetModified(true);
    });
    AddItem(insert, QStringLiteral("Symb&ol / Sonderzeichen..."), {}, [e] { e->ExecuteSymbolDialog(); });
    insert->addSeparator();
    AddItem(insert, QStringLiteral("Datei..."), {}, &TfrmWPDBText::InsertFileClick);
    AddItem(insert, QStringLiteral("Briefkopf..."), {}, &TfrmWPDBText::InsertLetterheadClick);
    AddItem(insert, QStringLiteral("Briefkopf anpassen..."), {}, &TfrmWPDBText::EditLetterheadClick);

    QMenu* format = bar->addMenu(QStringLiteral("F&ormat"));
    // Characters of the selection: the dialog, and bold, italic, underline
    // in the menu, on the formatting tool bar and by Ctrl+B/I/U.
    const auto changed = [this] { SetModified(true); };
    AddItem(format, QStringLiteral("&Zeichen"), {}, [e, changed] { if (e->ExecuteCharacterDialog()) changed(); });
    QAction* bold = AddItem(format, QStringLiteral("&Fett"), QKeySequence(Qt::CTRL | Qt::Key_B),
                            [e] { e->ToggleCharStyle(TWPEditor::TCharToggle::Bold); });
    QAction* italic = AddItem(format, QStringLiteral("&Kursiv"), QKeySequence(Qt::CTRL | Qt::Key_I),
                              [e] { e->ToggleCharStyle(TWPEditor::TCharToggle::Italic); });
    QAction* underline = AddItem(format, QStringLiteral("&Unterstrichen"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                 [e] { e->ToggleCharStyle(TWPEditor::TCharToggle::Underline); });
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("tbFormat"));
    // The same three action objects serve menu and tool bar, so a change to one shows in both
    // places.
    for (QAction* a : {bold, italic, underline}) {
        a->setShortcutContext(Qt::WindowShortcut);
        tools->addAction(a);
    }
    // The tool bar shows this short text, while the menu keeps the full caption.
    bold->setIconText(QStringLiteral("F"));
    italic->setIconText(QStringLiteral("K"));
    underline->setIconText(QStringLiteral("U"));
    ui_->layMain->insertWidget(1, tools);
    format->addSeparator();
    AddItem(format, QStringLiteral("&Absatz..."), {}, [e, repaint] { if (e->ExecuteParagraphDialog()) repaint(); });
    AddItem(format, QStringLiteral("Nummerierung und Aufzählung..."), {},
            [e, repaint] { if (e->ExecuteNumberingDialog()) repaint(); });
    AddItem(format, QStringLiteral("&Rahmen und Schattierung..."), {},
            [e, repaint] { if (e->ExecuteBordersDialog()) repaint(); });
    AddItem(format, QStringLiteral("Ta&bulator..."), {}, [e, repaint] { if (e->ExecuteTabsDialog()) repaint(); });
    AddItem(format, QStringLiteral("Stilvorlagen..."), {}, [e, repaint] { if (e->ExecuteStylesDialog()) repaint(); });
    AddItem(format, QStringLiteral("&Seite einrichten..."), {}, [e, repaint] { if (e->ExecutePageDialog()) repaint(); });

    QMenu* tables = bar->addMenu(QStringLiteral("&Tabellen"));
    mnuTables_ = tables->menuAction();
    AddItem(tables, QStringLiteral("Tabelle mit Zensurenfelder einfügen..."), {},
            [this] { RunFormTool(QStringLiteral("Tabelle mit Zensurenfelder einfügen..."), kGradeTable); });
    AddItem(tables, QStringLiteral("Tabelle mit Ankreuzfeldern einfügen...."), {},
            [this] { RunFormTool(QStringLiteral("Tabelle mit Ankreuzfeldern einfügen...."), kTickTable); });
    AddItem(tables, QStringLiteral("Tabelleneigenschaften..."), {},
            [this] { RunFormTool(QStringLiteral("Tabelleneigenschaften..."), kTableProperties); });

    QMenu* extras = bar->addMenu(QStringLiteral("E&xtras"));
    AddItem(extras, QStringLiteral("&Rechtschreibprüfung"), QKeySequence(Qt::Key_F7), &TfrmWPDBText::SpellCheckClick);
    QMenu* modules = extras->addMenu(QStringLiteral("Textbausteine"));
    AddItem(modules, QStringLiteral("Textbausteine einfügen..."), QKeySequence(Qt::Key_F12),
            &TfrmWPDBText::InsertTextModuleByCode);
    AddItem(modules, QStringLiteral("Textbausteine aus Tabelle auswählen..."), QKeySequence(Qt::Key_F11),
            &TfrmWPDBText::InsertTextModuleFromList);
    AddItem(modules, QStringLiteral("Textbausteinsammlung bearbeiten..."), {}, [this] {
        if (TQVTextbausteine* library = FindTextModuleLibrary()) library->EditTable(this);
    });
    AddItem(modules, QStringLiteral("Textbausteinliste drucken..."), {}, [this] {
        if (TQVTextbausteine* library = FindTextModuleLibrary()) {
            library->FilterFachbereich.clear();
            library->PrintCatalog(this);
        }
    });

    // F6: resizing single table cells on and off (kept as a flag; the
    // control sizes whole columns).
    auto* f6 = new QAction(this);
    f6->setShortcut(QKeySequence(Qt::Key_F6));
    f6->setCheckable(true);
    addAction(f6);
    actions_[QStringLiteral("F6")] = f6;
}

// ---- entry points ----------------------------------------------------------------------------

bool TfrmWPDBText::EditFromTemplate(const QString& templateFolder, const QString& templateFile,
                                    const QString& resourceName) {
    dm_.Prog().HideWaitInfo();
    TemplateFolder = templateFolder;
    // -1 marks a letter without an entry in the pupil file: UpdateView shows the free layout, and
    // filing it makes a new entry without asking.
    DocumentID = -1;
    // A resource name goes before a file name; with both empty the document stays as it is.
    if (!resourceName.isEmpty())
        LoadTemplateResource(resourceName);
    else if (!templateFile.isEmpty())
        LoadTemplateFile(templateFile);
    pupilTable_ = &dm_.tbDaten;
    // Comes after the template is loaded, since it merges the pupil's data into the fields of the
    // text.
    LoadCurrentPupil();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

bool TfrmWPDBText::EditStoredDocument(const QString& documentText, int documentId) {
    dm_.Prog().HideWaitInfo();
    // The folder may come with or without a closing separator of either kind; one is added only
    // where it is missing.
    QString forms = dm_.Prog().GetFormsFolder();
    if (!forms.isEmpty() && !forms.endsWith(QLatin1Char('/')) && !forms.endsWith(QLatin1Char('\\')))
        forms += QLatin1Char('/');
    TemplateFolder = forms + QStringLiteral("Briefe und Drucksachen/");
    DocumentID = documentId;
    storedTitle_ = StoredDocumentTitle(dm_, documentId);
    // The entry's own pupil, wherever he is (another class, a leaver): his
    // row is read from the whole pupil table, never from the main window's
    // filtered view, so the letter is shown and filed for him alone.
    pupilTable_ = &dm_.tbDaten;
    // tbDaten is the fallback: it stays in use when the entry names no pupil, his row is not found
    // or the query throws.
    if (const int owner = StoredDocumentPupil(dm_, documentId); owner > 0) {
        auto row = std::make_unique<kxdb::TKXDBQuery>();
        try {
            row->SetSessionName(dm_.Session.SessionName());
            row->SetDatabaseName(dm_.DataBase.DatabaseName());
            row->SetSQL("SELECT * FROM schueler WHERE ID=" + std::to_string(owner));
            row->Open();
            if (!row->Eof()) {
                // ownerRow_ keeps the query alive, since pupilTable_ only points to it and is used
                // for as long as the window works.
                ownerRow_ = std::move(row);
                pupilTable_ = ownerRow_.get();
            }
        } catch (const std::exception&) {
        }
    }
    placeholders_.clear();
    // Runs before the stored text is loaded: it fills the pupil object and the name label, and its
    // merge touches only what the document held before. The letter then appears as it was filed,
    // not merged anew.
    LoadCurrentPupil();
    // Stored letters are in the native format; a text entry opened here
    // is read as what it is.
    if (!ui_->wpt1->LoadFromData(StoredBytes(documentText))) {
        // Text that cannot be loaded gives an empty page and not a half-read one.
        WPClearDocument(doc_);
        ShowModel();
    }
    SetModified(false);
    UpdateView();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// ---- operations --------------------------------------------------------------------------------

void TfrmWPDBText::LoadCurrentPupil() {
    // The record goes into the shared pupil object first, because MergeLetterFields gets only the
    // document. Without records the merge still runs and the name label is emptied.
    if (TableHasRecords(pupilTable_)) {
        TQVSchueler* pupil = FindQVSchueler();
        if (pupil != nullptr) FillSchuelerFromRecord(*pupil, *pupilTable_);
        if (pupil != nullptr)
            ui_->lbName->setText(pupil->Name + QStringLiteral(", ") + pupil->Vorname + QStringLiteral("   ") +
                                 pupil->Klasse);
    } else {
        ui_->lbName->clear();
    }
    MergeFields();
    // The name belonged to the letter of the pupil before. Emptied, it makes "Text speichern" ask
    // for a new one instead of writing this letter over the other.
    FileName.clear();
    // Filling in fields does not count as a change. Callers that must keep edits made earlier,
    // Step and PrintSerial, save the flag and set it again afterwards.
    SetModified(false);
    UpdateView();
}

// Merges doc_ in four steps: take over the view, lift the protection, fill the fields, show the
// result. Protection and change flag end as they began, and the caret goes to the first field.
void TfrmWPDBText::MergeFields() {
    {
        HourglassCursor wait;
        const bool protectedBefore = ui_->wpt1->Protected();
        const bool modified = Modified();
        ApplyView();
        ui_->wpt1->SetProtected(false);
        // Set back in a destructor, so a form is protected again even if the merge throws.
        struct Restore {
            TWPEditor* e;
            bool on;
            ~Restore() { e->SetProtected(on); }
        } restore{ui_->wpt1, protectedBefore};
        MergeLetterFields(doc_);
        ui_->wpt1->SetDocument(&doc_);
        SetModified(modified);
    }
    GotoFirstField();
}

void TfrmWPDBText::GotoFirstField() {
    try {
        // A new cursor stands at the start of the text, so the caret has a defined place even when
        // there is no field.
        QTextCursor c(ui_->wpt1->document());
        ui_->wpt1->setTextCursor(c);
        if (ui_->wpt1->FieldCount() > 0) {
            ui_->wpt1->GotoFirstField();
            ui_->wpt1->ensureCursorVisible();
        }
    } catch (const std::exception&) {
    }
}

// Replaces the letter by the text of a file. TemplatePath is set only when reading and loading
// both succeed, and OpenClick relies on that to tell success from failure.
void TfrmWPDBText::LoadTemplateFile(const QString& path) {
    // Tested before the document is cleared, so a refused file leaves the present letter
    // untouched.
    if (RefuseTooLargeText(path, ProductName())) return;
    WPClearDocument(doc_);
    ShowModel();
    placeholders_.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        // "NEU", in upper or lower case, stands for an empty text and is what btClearClick passes
        // without a template; only other missing paths bring the message.
        if (Upper(path) != u"NEU") {
            TaskDialogSpec spec;
            spec.title = ProductName();
            spec.instruction = QStringLiteral("Formular nicht vorhanden");
            spec.content = QStringLiteral("Das ausgewählte Formular <BR><BR><B>") + path +
                           QStringLiteral("</B> <BR><BR>wurde in der Vorlagensammlung nicht gefunden.<BR><BR>") +
                           QStringLiteral("Bitte wählen Sie ein anderes Formular oder installieren Sie das Programm neu.");
            spec.icon = UiIcon::Warning;
            spec.commonButtons = ubOk;
            Ui().TaskDialog(spec);
        }
        SetFormMode(0);
        return;
    }
    // A text beyond the bound is refused before it is read; a large one
    // shows the wait window while it is read and laid out.
    const TTextOpenWait wait(&dm_.Prog(), info.size());
    QByteArray data;
    if (ReadTextForEditor(path, data, ProductName()) == TWPReadResult::Ok && ui_->wpt1->LoadFromData(data)) {
        TemplatePath = path;
        // A template's form fields show what the user is to fill in.
        if (info.suffix().compare(QStringLiteral("xqv"), Qt::CaseInsensitive) == 0)
            placeholders_ = FormFieldTexts(doc_);
    } else {
        WPClearDocument(doc_);
        ShowModel();
    }
    SetModified(false);
    // The document itself says how it opens: "FM" or "FMx" in the variable "MOD" gives form mode,
    // another value or none gives free text.
    const QString mode = GetDocumentVariable(doc_, QStringLiteral("MOD"));
    SetFormMode(mode == u"FM" || mode == u"FMx" ? 1 : 0);
    GotoFirstField();
    UpdateView();
}

// Loads a template built into the program. The form fields' texts are noted as placeholders just
// after loading, while nothing is filled in yet, so that printing can find the ones left
// untouched.
void TfrmWPDBText::LoadTemplateResource(const QString& name) {
    WPClearDocument(doc_);
    QFile resource(QStringLiteral(":/DBDATA/") + name);
    placeholders_.clear();
    if (!resource.open(QIODevice::ReadOnly) || !ui_->wpt1->LoadFromData(resource.readAll())) {
        WPClearDocument(doc_);
    } else {
        placeholders_ = FormFieldTexts(doc_);
    }
    ShowModel();
    SetModified(false);
    UpdateView();
    ui_->wpt1->setFocus();
    ui_->wpt1->viewport()->update();
}

// False means the user cancelled, and the caller must stop before it replaces or closes the
// letter. "Nein" returns true and gives up the changes.
bool TfrmWPDBText::AskSaveChanges() {
    if (!Modified()) return true;
    const int answer = Ui().MessageBox(QStringLiteral("Möchten Sie die Änderungen im aktuellen Text speichern?"),
                                       QStringLiteral("Achtung"), UiIcon::Question, ubYes | ubNo | ubCancel);
    if (answer == mrYes) SaveClick();
    return answer != mrCancel;
}

// Switches between free text (0) and a form to fill in (1). Form mode protects the text and shuts
// off the menus that would change its structure; leaving it takes ruler and grid from the View
// menu again.
void TfrmWPDBText::SetFormMode(int mode) {
    // Values other than 1 count as free text, so FormMode holds only 0 or 1.
    FormMode = mode == 1 ? 1 : 0;
    const bool form = FormMode == 1;
    TWPEditor* e = ui_->wpt1;
    e->SetProtected(form);
    e->SetFormattingMarks(false);
    if (form) e->SetGridLines(false);
    // In free text the ruler follows its menu item, in a form it is hidden without touching the
    // check mark, which applies again later.
    e->SetRulerVisible(!form && mnuRulers_->isChecked());
    mnuHeaderFooter_->setEnabled(!form);
    // A form is filled in its body; a double-click there creates no header.
    if (form) e->SetEditArea(TWPEditor::TWPEditArea::Body);
    // Has to follow the assignment to FormMode, which it reads.
    UpdateHeaderFooterBands();
    if (form) mnuHeaderFooter_->setChecked(false);
    mnuInsert_->setEnabled(!form);
    mnuTables_->setEnabled(!form);
    mnuSelectAll_->setEnabled(!form);
    ui_->btFormularmodus->setChecked(form);
    ui_->lbFormular->setVisible(form);
    panels_[1]->setText(form ? QStringLiteral("FM") : QStringLiteral("TX"));
    if (!form) panels_[4]->clear();
    e->viewport()->update();
    UpdateStatusBar();
}

// The bands for header and footer show only where both can be edited: in free text and in page
// layout. Call it after a change to either of the two.
void TfrmWPDBText::UpdateHeaderFooterBands() {
    ui_->wpt1->SetHeaderFooterBands(FormMode == 0 && ui_->wpt1->PageLayout());
}

void TfrmWPDBText::UpdateView() {
    // Numbers above 0 are entries of the pupil file. Such a letter belongs to one pupil, so moving
    // on, clearing and inserting data fields are hidden for it.
    const bool stored = DocumentID > 0;
    if (stored) {
        setWindowTitle(QStringLiteral("Schülerakte: Dokument-ID ") + QString::number(DocumentID));
        mnuToolbar_->setChecked(false);
        mnuRulers_->setChecked(false);
    } else if (!FileName.isEmpty()) {
        setWindowTitle(kCaptionPrefix + QFileInfo(FileName).fileName() + QLatin1Char(']'));
    } else {
        setWindowTitle(kCaptionPrefix + QStringLiteral("neuer Text]"));
    }
    // In form mode marks, grid and ruler stay as SetFormMode left them.
    if (FormMode == 0) {
        ui_->wpt1->SetFormattingMarks(false);
        ui_->wpt1->SetGridLines(mnuGrid_->isChecked());
        ui_->wpt1->SetRulerVisible(mnuRulers_->isChecked());
        panels_[4]->clear();
    }
    ui_->pnTop->setVisible(stored || mnuToolbar_->isChecked());
    ui_->StatusBar->setVisible(mnuStatus_->isChecked());
    ui_->btNext->setVisible(!stored);
    ui_->btPrior->setVisible(!stored);
    ui_->btClear->setVisible(!stored);
    ui_->btDatenfeld->setVisible(!stored);
    // Comes after the general switch above and narrows it: each arrow stays only if there is a
    // pupil in its direction.
    if (!stored) UpdateNavigation();
    ui_->wpt1->setFocus();
    ui_->wpt1->viewport()->update();
    UpdateStatusBar();
}

// Finds out whether pupils come before or after the present one by stepping there and back.
// Without records, or when the table throws, the directions not yet confirmed stay hidden.
void TfrmWPDBText::UpdateNavigation() {
    bool first = true, last = true;
    if (TableHasRecords(pupilTable_)) {
        try {
            // MoveBy returns how many records it really moved. On the first of three pupils -1
            // moves 0, so "back" is hidden; +1 moves 1, so "next" shows and the table steps back.
            // The return step is made only after a real move, otherwise the table would end on
            // another pupil.
            if (pupilTable_->MoveBy(-1) != 0) {
                first = false;
                pupilTable_->MoveBy(1);
            }
            if (pupilTable_->MoveBy(1) != 0) {
                last = false;
                pupilTable_->MoveBy(-1);
            }
        } catch (const std::exception&) {
        }
    }
    ui_->btPrior->setVisible(!first);
    ui_->btNext->setVisible(!last);
}

void TfrmWPDBText::UpdateStatusBar() {
    // A hidden status bar is left alone once the window is open. Before that nothing counts as
    // visible, so the panels are filled for the first display.
    if (!ui_->StatusBar->isVisibleTo(this) && isVisible()) return;
    TWPEditor* e = ui_->wpt1;
    panels_[0]->setText(DayText(CurrentClock().Today()));
    panels_[1]->setText(FormMode == 1 ? QStringLiteral("FM") : QStringLiteral("TX"));
    panels_[3]->setText(QStringLiteral(" Wörter: ") + QString::number(e->WordCount()) + QStringLiteral("    ") +
                        QStringLiteral(" Zeilen: ") + QString::number(e->LineCount()));
    panels_[4]->setText(FieldHint(mouseHint_, *e));
    // The pages need the whole letter laid out: counted once typing pauses,
    // not at every key.
    pageTimer_->start();
}

void TfrmWPDBText::UpdatePagePanel() {
    TWPEditor* e = ui_->wpt1;
    // The value is kept for the text objects, which get it through the context set in the
    // constructor. At least 1 page is shown even if the control reports none.
    pageCount_ = std::max(1, e->PageCount());
    panels_[2]->setText(QStringLiteral(" Seite ") + QString::number(std::max(1, e->CurrentPage())) +
                        QStringLiteral(" von ") + QString::number(pageCount_));
}

void TfrmWPDBText::ShowMouseHint(const QString& hint) {
    // Mouse moves come in quick succession; the panel is written only when the pointer reaches
    // another field or leaves one.
    if (hint == mouseHint_) return;
    mouseHint_ = hint;
    panels_[4]->setText(FieldHint(mouseHint_, *ui_->wpt1));
}

void TfrmWPDBText::SpellCheckClick() {
    const bool portable = QVProg != nullptr && QVProg->Portable;
    const QString programFolder = QVProg != nullptr ? QVProg->GetExeFolder() : QString();
    const SpellConfig config =
        ReadSpellConfig(portable, programFolder, SpellSettingsFolder(ProductName()), SpellUserName());
    // Only a check that altered the text sets the flag; one without corrections leaves the letter
    // unchanged for AskSaveChanges.
    if (RunSpellCheck(this, *ui_->wpt1, config)) SetModified(true);
    ui_->wpt1->setFocus();
    UpdateStatusBar();
}

// ---- moving between pupils -----------------------------------------------------------------------

void TfrmWPDBText::Step(int distance) {
    // Moves by the given number of records and shows the letter with that pupil's data; -1 goes
    // back, 1 goes on. At the end of the table MoveBy gives 0, and the letter is not merged again.
    if (!TableHasRecords(pupilTable_)) return;
    ApplyView();
    if (pupilTable_->MoveBy(distance) == 0) return;
    // Remembered because LoadCurrentPupil clears the flag.
    const bool modified = Modified();
    LoadCurrentPupil();
    // Text typed outside the fields stays; so does the state of the change.
    SetModified(modified);
}

void TfrmWPDBText::btPriorClick() { Step(-1); }
void TfrmWPDBText::btNextClick() { Step(1); }

// ---- printing --------------------------------------------------------------------------------------

bool TfrmWPDBText::MayWriteFile(const QString& fileName) {
    // A new file needs no question; for an existing one only "Ja" gives true, so closing the box
    // keeps the file.
    if (!QFileInfo::exists(fileName)) return true;
    return Ui().MessageBox(QStringLiteral("Die Datei \"%1\" gibt es schon.\r\n\r\nSoll sie ersetzt werden?")
                               .arg(QDir::toNativeSeparators(fileName)),
                           ProductName(), UiIcon::Question, ubYes | ubNo) == mrYes;
}

void TfrmWPDBText::PrintCurrent() {
    // Prints the letter as it stands. The layout is made before the dialog opens, because the
    // dialog needs the number of pages.
    ApplyView();
    TWPLayout layout(doc_, LetterLayoutCallbacks(doc_, {WatermarkOptions::Editor::Letter, FileName, false, {}}));
    layout.Run();
    reports::PrintJobOptions options;
    options.jobName = PrintTitle();
    if (!reports::Printing().ExecPrintDialog(options, layout.PageCount(), true, this)) return;
    const QString file = options.outputFile;
    // Declining to replace the file ends the print before anything is written.
    if (!file.isEmpty() && !MayWriteFile(file)) return;
    TWPPageSelection selection{&layout, {}};
    // The dialog counts pages from 1, the selection from 0, and the range is cut to the letter:
    // pages 2 to 4 of a letter with 3 pages give 1 and 2. If "to" is 0 the list stays empty, which
    // stands for the whole letter.
    if (options.range.to > 0)
        for (int p = std::max(1, options.range.from); p <= std::min(options.range.to, layout.PageCount()); ++p)
            selection.pages.push_back(p - 1);
    QString error;
    // Copies into a file would only write it again.
    const int copies = file.isEmpty() ? std::max(1, options.copies) : 1;
    for (int copy = 0; copy < copies; ++copy)
        if (!WPPrintTo({selection}, PrintTitle(), file, &error)) {
            Ui().MessageBox(error, ProductName(), UiIcon::Error);
            return;
        }
}

QString TfrmWPDBText::PrintTitle() { return ProductName() + QStringLiteral(" Dokument"); }

// Needs a pupil table with records; PrintClick checks that before the call.
void TfrmWPDBText::PrintSerial(bool oneJob, bool filePerPupil) {
    // One copy of the document per pupil, printed together or one job each;
    // the table returns to its pupil afterwards. The print dialog chooses
    // the printer or a file for this run alone: printed into a file, the
    // letters go into that one PDF file or, one job each and asked so, into
    // a PDF file per pupil beside it, named after him. No earlier file is
    // written over without asking; a pupil's file that exists already gets
    // a free name beside it.
    kxplatform::TDataSet& table = *pupilTable_;
    ApplyView();
    reports::PrintJobOptions options;
    options.jobName = ProductName();
    if (!reports::Printing().ExecPrintDialog(options, 1, false, this)) return;
    const QString chosenFile = options.outputFile;
    // A file per pupil needs a chosen file, separate jobs and the wish for single files. With a
    // file but without that wish the letters go into the one file, even if separate jobs were
    // asked for.
    const bool filePerLetter = !chosenFile.isEmpty() && !oneJob && filePerPupil;
    const bool oneFile = !chosenFile.isEmpty() && !filePerLetter;
    if (oneFile && !MayWriteFile(chosenFile)) return;
    const int copies = chosenFile.isEmpty() ? std::max(1, options.copies) : 1;
    // Taken before the loop moves the table through all pupils.
    const kxplatform::TBookmark start = table.GetBookmark();
    // The letter is saved once and loaded again for each pupil, so each merge starts from the same
    // text and not from the values of the pupil before.
    const QByteArray source = WPSave(doc_, u"KXTEXT");
    // The job only points to the layouts, and each layout works on its document, so both are kept
    // until the end. Their order counts as well: the layouts, declared later, are destroyed before
    // the documents.
    std::vector<std::unique_ptr<TWPDocument>> documents;
    std::vector<std::unique_ptr<TWPLayout>> layouts;
    std::vector<TWPPageSelection> job;
    QString error;
    bool failed = false;
    // Prints what was gathered and empties the list. After a failure, or with nothing gathered, it
    // does nothing, so the first error message is the one shown.
    const auto printJob = [&](std::vector<TWPPageSelection>& pages, const QString& file) {
        if (pages.empty() || failed) return;
        for (int copy = 0; copy < copies && !failed; ++copy)
            if (!WPPrintTo(pages, ProductName(), file, &error)) failed = true;
        pages.clear();
    };
    try {
        HourglassCursor wait;
        for (table.First(); !table.Eof(); table.Next()) {
            TQVSchueler* pupil = FindQVSchueler();
            // The merge of the copy takes its values from this shared object, so it is filled
            // before MergeLetterFields runs.
            if (pupil != nullptr) FillSchuelerFromRecord(*pupil, table);
            auto copy = std::make_unique<TWPDocument>();
            WPLoad(*copy, source, u"KXTEXT");
            MergeLetterFields(*copy);
            auto layout = std::make_unique<TWPLayout>(
                *copy, LetterLayoutCallbacks(*copy, {WatermarkOptions::Editor::Letter, FileName, false, {}}));
            layout->Run();
            job.push_back({layout.get(), {}});
            documents.push_back(std::move(copy));
            layouts.push_back(std::move(layout));
            // Separate letters are printed at once and leave the list empty; otherwise they gather
            // for one print after the loop. The free name is sought just before writing, so the
            // file of an earlier pupil with the same name already exists and this one gets " (2)".
            if (filePerLetter)
                printJob(job, FreeFileName(PupilFileName(chosenFile, pupil != nullptr ? *pupil : TQVSchueler())));
            else if (!oneJob && !oneFile)
                printJob(job, QString());
            // Lets the windows repaint during a long run but holds back keys and clicks, which
            // could change the letter or the table meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (failed) break;
        }
        // Does nothing when the letters were printed one by one, since the list is empty then.
        printJob(job, oneFile ? chosenFile : QString());
    } catch (const std::exception& e) {
        failed = true;
        error = MessageBytesToQString(e.what());
    }
    // Back to the pupil the table stood on, his letter shown.
    try {
        table.GotoBookmark(start);
    } catch (const std::exception&) {
        // If the bookmark no longer leads anywhere, the first pupil is a defined place to stand
        // on.
        table.First();
    }
    // LoadCurrentPupil clears the flag, but the printing has saved nothing, so it is set again as
    // it was.
    const bool modified = Modified();
    LoadCurrentPupil();
    SetModified(modified);
    if (failed) Ui().MessageBox(error, ProductName(), UiIcon::Error);
}

// Showing or hiding the markers is a matter of view, so the change flag is kept over it.
void TfrmWPDBText::SetMarkers(bool visible) {
    const bool modified = Modified();
    ui_->wpt1->SetMarkersVisible(visible);
    SetModified(modified);
}

// True means go on printing: there is no untouched field, or the user wants to print anyway. The
// comparison uses placeholders_, the field texts noted when the template was loaded; without them
// there is nothing to compare with.
bool TfrmWPDBText::ConfirmUnfilledFields() {
    ApplyView();
    const QStringList unfilled = UnfilledFormFields(doc_, placeholders_);
    if (unfilled.isEmpty()) return true;
    QStringList quoted;
    for (const QString& text : unfilled) quoted << QStringLiteral("„") + text.simplified() + QStringLiteral("“");
    // One field gives "Das Feld ... ist", several give "Die Felder ..., ... sind"; simplified()
    // before that keeps a text with line breaks on one line.
    const QString which = unfilled.size() == 1 ? QStringLiteral("Das Feld ") + quoted.front() + QStringLiteral(" ist")
                                               : QStringLiteral("Die Felder ") + quoted.join(QStringLiteral(", ")) +
                                                     QStringLiteral(" sind");
    const QString question =
        which + QStringLiteral(" noch nicht ausgefüllt.\r\n\r\nSoll der Text trotzdem so gedruckt werden?");
    if (Ui().MessageBox(question, ProductName(), UiIcon::Warning, ubYes | ubNo) == mrYes) return true;
    // The first of them selected, so that typing replaces it.
    TWPEditor* e = ui_->wpt1;
    QTextCursor found(e->document());
    // The same words may also stand outside a field. The search goes on from each match until one
    // lies in a field named "Feld"; if there is none, the caret stays where it was.
    while (!(found = e->document()->find(unfilled.front(), found, QTextDocument::FindCaseSensitively)).isNull()) {
        if (e->FieldNameAt(found.selectionStart()) == QLatin1String("Feld")) {
            e->setTextCursor(found);
            break;
        }
    }
    e->setFocus();
    return false;
}

// Asks about unfilled fields first, hides the markers, and then leaves the choice between this
// letter and all pupils to a dialog. Without pupil records the letter is printed directly.
void TfrmWPDBText::PrintClick() {
    if (!ConfirmUnfilledFields()) return;
    markersBeforePrint_ = ui_->wpt1->MarkersVisible();
    SetMarkers(false);
    // The destructor brings the markers back on each way out, also after Cancel in a dialog.
    struct Restore {
        TfrmWPDBText* form;
        bool visible;
        ~Restore() { form->SetMarkers(visible); }
    } restore{this, markersBeforePrint_};
    if (TableHasRecords(pupilTable_)) {
        TfrmWPDBTextPrint dialog(this);
        // A data set may report a negative count when it does not know the number; the dialog then
        // gets 0.
        dialog.Fill(pupilTable_->RecordCount() >= 0 ? pupilTable_->RecordCount() : 0);
        if (!dialog.Execute()) return;
        if (dialog.AllPupils())
            PrintSerial(dialog.OneJob(), dialog.FilePerPupil());
        else
            PrintCurrent();
        return;
    }
    PrintCurrent();
}

// ---- files ------------------------------------------------------------------------------------------

bool TfrmWPDBText::WriteDocumentFile(const QString& fileName) {
    // Writes the present text without touching FileName or the change flag, so
    // MailTextAttachmentClick can use it as well. The file name's ending decides the format.
    ApplyView();
    const QByteArray data = WPSave(doc_, SaveFormatForFileName(fileName));
    // QSaveFile writes beside the target and replaces it only at commit, so a full disk or a
    // failed write leaves the earlier file whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) return false;
    return true;
}

void TfrmWPDBText::SaveWithFormat(const QString& fileName) {
    if (!WriteDocumentFile(fileName)) {
        Ui().MessageBox(QStringLiteral("Fehler beim Speichern der Datei\r\n\r\n") + fileName, ProductName(),
                        UiIcon::Error);
        return;
    }
    // Name and flag change only after a successful write; after an error the letter still counts
    // as unsaved.
    FileName = fileName;
    SetModified(false);
}

void TfrmWPDBText::SaveClick() {
    // A letter without a name, or whose file has gone since, is asked for its place again.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) {
        SaveAsClick();
        return;
    }
    SaveWithFormat(FileName);
    UpdateView();
}

bool TfrmWPDBText::SaveAsClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Speichern unter");
    spec.filter = kSaveFilter;
    spec.folder = saveFolder_;
    spec.defaultSuffix = QStringLiteral("xqt");
    const QString chosen = Ui().SaveFileName(spec);
    if (chosen.isEmpty()) return false;
    SaveWithFormat(chosen);
    // SaveWithFormat returns nothing; that FileName did not become the chosen name shows the
    // failure. The remembered folders then stay as they were.
    if (FileName != chosen) return false;
    saveFolder_ = QFileInfo(chosen).absolutePath();
    openFolder_ = spec.folder;
    UpdateView();
    return true;
}

QString TfrmWPDBText::AskOpenFile(const QString& caption) const {
    FileDialogSpec spec;
    spec.caption = caption;
    spec.filter = kOpenFilter;
    spec.folder = openFolder_;
    return Ui().OpenFileName(spec);
}

void TfrmWPDBText::OpenClick() {
    if (!AskSaveChanges()) return;
    const QString chosen = AskOpenFile(QStringLiteral("Öffnen"));
    if (chosen.isEmpty()) return;
    // A text beyond the bound is refused; the letter stays as it is.
    if (RefuseTooLargeText(chosen, ProductName())) return;
    // The opened text is no longer the filed letter, so a later save to the pupil file must not
    // offer to replace that entry.
    DocumentID = -1;
    LoadTemplateFile(chosen);
    // The text keeps its file's name, so "Text speichern" writes it back,
    // where it is of a format the letter is saved in (a form of another
    // program is not written over).
    static const QStringList kOwnFormats = {QStringLiteral("XQT"), QStringLiteral("XQV"), QStringLiteral("RTF"),
                                            QStringLiteral("TXT"), QStringLiteral("HTM"), QStringLiteral("HTML")};
    // TemplatePath equals the chosen path only when the loading worked. Without a FileName, as for
    // a form of another format, "Text speichern" asks for a new name.
    if (TemplatePath == chosen && kOwnFormats.contains(QFileInfo(chosen).suffix().toUpper())) {
        FileName = chosen;
        UpdateView();
    }
    GotoFirstField();
    openFolder_ = saveFolder_ = QFileInfo(chosen).absolutePath();
}

// Loads a template for the present pupil: file, own letterhead if wanted, then the merge. The
// control is not redrawn meanwhile, so the steps in between do not flicker.
void TfrmWPDBText::ReloadTemplate(const QString& path) {
    DocumentID = -1;
    ui_->wpt1->setUpdatesEnabled(false);
    {
        HourglassCursor wait;
        const QString letterhead = UseOwnLetterhead ? LoadLetterheadText(LetterheadFileName()) : QString();
        LoadTemplateFile(path);
        // Set even when the loading failed, unlike in LoadTemplateFile, so that btClearClick asks
        // for the same template again.
        TemplatePath = path;
        if (UseOwnLetterhead) {
            // The header is set in the model, hence the transfer before and the new display after
            // it.
            ApplyView();
            SetFirstPageHeaderText(doc_, letterhead);
            ShowModel();
        }
        // Runs after the letterhead is in, so that its data fields are in the document when the
        // merge goes over it.
        MergeFields();
        FileName.clear();
        SetModified(false);
        ui_->wpt1->SetPageLayout(true);
        mnuLayout_->setChecked(true);
        mnuNormal_->setChecked(false);
        UpdateHeaderFooterBands();
    }
    // Must be reached before UpdateView, whose repaint of the viewport would have no effect while
    // updates are off.
    ui_->wpt1->setUpdatesEnabled(true);
    UpdateView();
}

// Saving is offered before the choice; a cancelled or empty choice leaves the present letter as it
// is.
void TfrmWPDBText::NewClick() {
    if (!AskSaveChanges()) return;
    QString chosen;
    if (!Letters().TfrmWPTextFormularsammlung_SelectLetterTemplate(TemplateFolder, QStringLiteral("XQV"),
                                                                   !UseOwnLetterhead, chosen) ||
        chosen.isEmpty())
        return;
    ReloadTemplate(chosen);
}

void TfrmWPDBText::btClearClick() {
    if (!AskSaveChanges()) return;
    // Starts the same letter again from its template, or an empty one if there was none.
    ReloadTemplate(TemplatePath.isEmpty() ? QStringLiteral("NEU") : TemplatePath);
}

// Adds the content of a file behind the present letter, in a section of its own and not at the
// caret.
void TfrmWPDBText::InsertFileClick() {
    const QString chosen = AskOpenFile(QStringLiteral("Dokument einfügen"));
    if (chosen.isEmpty()) return;
    const TTextOpenWait wait(&dm_.Prog(), QFileInfo(chosen).size());
    QByteArray data;
    switch (ReadTextForEditor(chosen, data, ProductName())) {
        case TWPReadResult::Ok: break;
        case TWPReadResult::TooLarge: return;
        case TWPReadResult::Unreadable:
            Ui().MessageBox(QStringLiteral("Die Datei konnte nicht gelesen werden.\r\n\r\n") + chosen, ProductName(),
                            UiIcon::Error);
            return;
    }
    // Read into a document of its own first, so a file that cannot be loaded leaves the letter
    // unchanged.
    TWPDocument inserted;
    if (!WPLoad(inserted, data)) return;
    ApplyView();
    const QByteArray a = WPSave(doc_, u"KXTEXT");
    const QByteArray b = WPSave(inserted, u"KXTEXT");
    WPClearDocument(doc_);
    // Both texts are saved in the native format and joined as bytes, the letter first, with the
    // section mark between them. The two saves must come before doc_ is cleared.
    WPLoad(doc_, a + "<newsection/>" + b, u"KXTEXT");
    ShowModel();
    SetModified(true);
    UpdateView();
}

void TfrmWPDBText::InsertLetterheadClick() {
    // What was typed has to be in doc_ first, since ShowModel then shows the model and would drop
    // it.
    ApplyView();
    SetFirstPageHeaderText(doc_, LoadLetterheadText(LetterheadFileName()));
    ShowModel();
    SetModified(true);
}

void TfrmWPDBText::EditLetterheadClick() {
    // Only the administrator changes the school's letterhead.
    if (!dm_.Prog().CheckAdminPassword()) return;
    EditLetterheadOver(this);
}

// ---- the pupil file ------------------------------------------------------------------------------------

void TfrmWPDBText::SaveToPupilFileClick() {
    // Files the letter in four steps: refuse an empty text, find the pupil, ask whether to replace
    // or add, hand over the entry. Each refusal returns before anything is written.
    ApplyView();
    // 1.
    if (WPPlainText(doc_).trimmed().isEmpty()) {
        TaskDialogSpec spec;
        spec.title = ProductName();
        spec.instruction = QStringLiteral("Aktuelles Dokument ist leer!");
        spec.content = QStringLiteral("Bitte schreiben Sie vor dem Speichern zunächst den Text.");
        spec.icon = UiIcon::Warning;
        spec.commonButtons = ubOk;
        Ui().TaskDialog(spec);
        return;
    }
    // 2. The letter's pupil: the current one, or a stored document's own.
    int pupilId = 0;
    QString pupilName;
    if (TableHasRecords(pupilTable_)) {
        pupilId = PupilIdOf(*pupilTable_);
        if (TQVSchueler* pupil = FindQVSchueler()) pupilName = pupil->Vorname + QLatin1Char(' ') + pupil->Name;
    }
    // For a filed letter the pupil of the entry counts, even if the table stands on somebody else,
    // so it cannot move to another pupil's file.
    if (DocumentID > 0)
        if (const int owner = StoredDocumentPupil(dm_, DocumentID); owner > 0) pupilId = owner;
    if (pupilId <= 0) {
        Ui().MessageBox(QStringLiteral("Bitte zunächst Schüler auswählen."), ProductName(), UiIcon::Information);
        return;
    }
    // 3.
    enum { kReplace = 100, kNew = 101, kCancel = 102 };
    // A letter with no entry yet is added without a question; only DocumentID from 0 up leads to
    // the choice.
    int choice = kNew;
    if (DocumentID >= 0) {
        TaskDialogSpec spec;
        spec.title = ProductName();
        spec.instruction = QStringLiteral("Dokument in Schülerakte speichern");
        spec.content = QStringLiteral("<b>Schülerakte: ") + pupilName + QStringLiteral("</b><br><br>") +
                       QStringLiteral("Sie können das vorhanden Dokument <b>DID ") + QString::number(DocumentID) +
                       QStringLiteral("</b> ersetzen oder eine neues Dokument anlegen.");
        spec.buttons = {{kReplace, QStringLiteral("Vorhandenes Dokument ersetzen"), {}},
                        {kNew, QStringLiteral("Als neues Dokument speichern"), {}},
                        {kCancel, QStringLiteral("Abbrechen"), {}}};
        // Enter alone changes nothing in the pupil file.
        spec.defaultButton = kCancel;
        choice = Ui().TaskDialog(spec);
    }
    // Closing the box in another way gives a different answer and counts as Cancel.
    if (choice != kReplace && choice != kNew) return;
    // 4.
    QString title = NameUpToFirstDot(FileName.isEmpty() ? TemplatePath : FileName);
    // 5.
    PupilFileEntry entry;
    entry.pupilId = pupilId;
    entry.text = StoredText(WPSave(doc_, u"KXTEXT"));
    entry.type = QStringLiteral("XQT");
    if (choice == kReplace) {
        // The entry keeps its pupil and its title.
        entry.entryId = DocumentID;
        // The file name serves as the title only when the entry has none.
        entry.title = storedTitle_.isEmpty() ? title : storedTitle_;
    } else {
        // -1 asks for a new entry instead of naming an existing one.
        entry.entryId = -1;
        entry.title = title;
    }
    int id = -1;
    bool written = false;
    {
        // The block ends the wait cursor as soon as the entry is handed over.
        HourglassCursor wait;
        written = Letters().TQVAkte_FileEntry(entry, id);
    }
    // Cancelled or failed: the letter is still unsaved, and closing asks.
    if (written) SetModified(false);
}

// ---- mail ---------------------------------------------------------------------------------------------

bool TfrmWPDBText::AskMail(const QString& question) {
    return Ui().MessageBox(question, ProductName(), UiIcon::Question, ubYes | ubNo) == mrYes;
}

// Builds the lines at the end of a mail: the school's name, address and mail address, then the
// program in square brackets. An empty field still takes its line.
QString TfrmWPDBText::SenderBlock() const {
    QString out;
    TQVSchule* school = nullptr;
    // A std::logic_error from QVSchule() leaves the pointer null, and the block then holds only
    // the program's line.
    try {
        school = &QVSchule();
    } catch (const std::logic_error&) {
    }
    if (school != nullptr) {
        for (const QString& line : {school->Schulname1, school->Schulname2, school->Schulname3, school->Strasse,
                                    school->PLZ + QLatin1Char(' ') + school->Ort, school->EMail})
            out += line + kCrLf;
    }
    out += kCrLf + kCrLf + QLatin1Char('[') + ProductName() + QLatin1Char(' ') +
           (QVProg != nullptr ? QVProg->ProductVersion : QString()) + QLatin1Char(']');
    return out;
}

void TfrmWPDBText::SendMail(const QString& body, const QString& attachment) {
    // The mail is addressed to the pupil last filled in; without a pupil object the address stays
    // empty.
    const TQVSchueler* pupil = FindQVSchueler();
    Letters().SendMapiMail(kMailSubject, body, attachment, true, pupil != nullptr ? pupil->EMail : QString(),
                           QString());
}

void TfrmWPDBText::MailTextClick() {
    if (!AskMail(QStringLiteral("Möchten Sie den Text als E-Mail verschicken ?\r\rAuf dem Computer müssen ein "
                                "Internetzugang und ein Standard-E-Mail-Programm vorhanden sein.")))
        return;
    const bool markers = ui_->wpt1->MarkersVisible();
    // The markers are off while the plain text is taken and come back before the mail is sent.
    SetMarkers(false);
    ApplyView();
    const QString body = WPPlainText(doc_);
    SetMarkers(markers);
    SendMail(body, QString());
}

void TfrmWPDBText::MailTextAttachmentClick() {
    if (!AskMail(QStringLiteral("Möchten Sie das Texario-Dokument als E-Mail-Anlage verschicken ?\r\rAuf dem "
                                "Computer müssen ein Internetzugang und ein Standard-E-Mail-Programm vorhanden sein. "
                                "Der Empfänger benötigt ebenfalls das Programm QVS Texario.")))
        return;
    // A saved letter is sent as its own file, written with the present text first; an unsaved one
    // goes to "texario.xqt" in the documents folder. Either way the change flag stays as it is.
    QString attachment = FileName;
    if (attachment.isEmpty() || !QFileInfo(attachment).isFile())
        attachment = QDir(GetMyDocumentsFolder()).filePath(QStringLiteral("texario.xqt"));
    if (!WriteDocumentFile(attachment)) {
        Ui().MessageBox(QStringLiteral("Fehler beim Speichern der Datei"), ProductName(), UiIcon::Error);
        return;
    }
    const QString body = QStringLiteral("Hier kommt ein Texario-Dokument.\r\nIn der Anlage zu dieser E-Mail finden "
                                        "Sie die Datei ") +
                         QLatin1Char('"') + QFileInfo(attachment).fileName() + QLatin1Char('"') + kCrLf + kCrLf +
                         QStringLiteral("Zum Lesen von XQT-Dateien benötigen Sie das Programm") + kCrLf +
                         QStringLiteral("QVS Texario: ") + kMakerAddress + kCrLf + kCrLf +
                         QStringLiteral("Absender:") + kCrLf + kCrLf + SenderBlock();
    SendMail(body, attachment);
}

// Beside a saved letter the PDF takes its name: "Brief.2.xqt" gives "Brief.2.pdf" in the same
// folder. An unsaved letter becomes "texario.pdf" in the program's temporary folder, or in the
// system's if that is not set.
QString TfrmWPDBText::PdfMailFileName() const {
    QString base = FileName;
    if (base.isEmpty() || !QFileInfo(base).isFile()) {
        QString temp = dm_.Prog().TempFolder;
        if (temp.isEmpty()) temp = QDir::tempPath();
        base = QDir(temp).filePath(QStringLiteral("texario.xqt"));
    }
    const QFileInfo info(base);
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

bool TfrmWPDBText::ExportPdf(const QString& fileName) {
    ApplyView();
    // A copy of the content without the markers, laid out apart from the
    // control.
    TWPDocument copy;
    WPLoad(copy, WPSave(doc_, u"KXTEXT"), u"KXTEXT");
    TWPLayout layout(copy, LetterLayoutCallbacks(copy, {WatermarkOptions::Editor::Letter, FileName, false, {}}));
    layout.Run();
    // The folder is made if it is missing, because the writer needs an existing one.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QString error;
    return WPWritePdf({{&layout, {}}}, fileName, ProductName(), &error);
}

void TfrmWPDBText::MailPdfClick() {
    if (!AskMail(QStringLiteral("Möchten Sie den Text in eine PDF-Datei umwandeln und diese als E-Mail-Anlage "
                                "verschicken ?\r\rAuf dem Computer müssen ein Internetzugang und ein "
                                "Standard-E-Mail-Programm vorhanden sein.")))
        return;
    const QString pdf = PdfMailFileName();
    // The file is looked for as well, so no mail is prepared with an attachment that is not there.
    if (!ExportPdf(pdf) || !QFileInfo(pdf).isFile()) {
        Ui().MessageBox(QStringLiteral("Fehler beim Speichern der Datei"), ProductName(), UiIcon::Error);
        return;
    }
    const QString body = QStringLiteral("Hier kommt ein PDF-Dokument.\r\nIn der Anlage zu dieser E-Mail finden Sie "
                                        "die Datei ") +
                         QLatin1Char('"') + QFileInfo(pdf).fileName() + QLatin1Char('"') + kCrLf + kCrLf +
                         QStringLiteral("Absender:") + kCrLf + kCrLf + SenderBlock();
    SendMail(body, pdf);
}

// ---- inserting -----------------------------------------------------------------------------------------

void TfrmWPDBText::InsertTextObject(const QString& name) {
    TWPTextObject object;
    object.type = WPOBJ_TextObject;
    object.name = name;
    // The editor may refuse an object, and then the letter does not count as changed.
    if (ui_->wpt1->InsertObject(object)) SetModified(true);
}

void TfrmWPDBText::InsertCheckbox() {
    TWPTextObject object;
    object.type = WPOBJ_TextObject;
    object.name = QStringLiteral("FORMCHECKBOX");
    object.source = QStringLiteral("_Check");
    object.params = QStringLiteral("true");
    if (ui_->wpt1->InsertObject(object)) SetModified(true);
}

void TfrmWPDBText::InsertLine() {
    TWPEditor* e = ui_->wpt1;
    QTextCursor c = e->textCursor();
    // From the middle of "ab|cd" the caret first goes behind "d"; Return then opens a new
    // paragraph without splitting the text, and the line goes into it.
    c.movePosition(QTextCursor::EndOfBlock);
    e->setTextCursor(c);
    TWPTextObject line;
    line.type = WPOBJ_HorizontalLine;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(e, &enter);
    if (e->InsertObject(line)) SetModified(true);
}

void TfrmWPDBText::InsertPageBreak() {
    // 0x0C is the form feed character, which stands for the page break.
    if (ui_->wpt1->InsertSymbol(0x0C, QString())) SetModified(true);
}

namespace {
// The text-module dialogs insert at the editor's caret.
class EditorTarget : public TextModuleTarget {
public:
    // Keeps only a reference; the methods below create it on the stack for a single call, while
    // the editor certainly lives.
    explicit EditorTarget(TWPEditor& editor) : editor_(editor) {}
    void InsertTextAtCaret(const QString& text) override { editor_.InsertText(text); }

private:
    TWPEditor& editor_;
};
}  // namespace

void TfrmWPDBText::InsertTextModuleByCode() {
    TQVTextbausteine* library = FindTextModuleLibrary();
    // Without a text-module library the command quietly does nothing.
    if (library == nullptr) return;
    EditorTarget target(*ui_->wpt1);
    TTBCodeText result;
    library->InsertByCode(result, &target, this);
    ui_->wpt1->viewport()->update();
    ui_->wpt1->setFocus();
}

void TfrmWPDBText::InsertTextModuleFromList() {
    TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) return;
    EditorTarget target(*ui_->wpt1);
    TTBCodeText result;
    library->InsertFromList(true, result, &target, this);
    ui_->wpt1->setFocus();
}

void TfrmWPDBText::RunFormTool(const QString& caption, int tool) {
    // The tools are functions in a shared table, so this window need not know their dialogs. The
    // switch picks the entry by address, and an empty one is answered with a message instead of a
    // call.
    LetterEditorTools& tools = FormTools();
    LetterEditorTool* entry = nullptr;
    switch (tool) {
        case kDataField: entry = &tools.ShowDataFieldDialog; break;
        case kTickField: entry = &tools.ShowTickFieldDialog; break;
        case kGradeTable: entry = &tools.InsertGradeTable; break;
        case kTickTable: entry = &tools.InsertTickFieldTable; break;
        default: entry = &tools.EditTableProperties; break;
    }
    if (!*entry) {
        Ui().MessageBox(caption + QStringLiteral(" ist in dieser Version noch nicht verfügbar."), ProductName(),
                        UiIcon::Information);
        return;
    }
    (*entry)(this, ui_->wpt1);
}

// ---- view ------------------------------------------------------------------------------------------------

void TfrmWPDBText::ZoomTo(int mode) {
    TWPEditor* e = ui_->wpt1;
    // An A4 page of 21.0 by 29.7 cm in screen pixels; at 96 dpi that is about 794 by 1123.
    const double pageWidthPx = 21.0 / 2.54 * logicalDpiX();
    const double pageHeightPx = 29.7 / 2.54 * logicalDpiY();
    if (mode == 1) {
        zoomMode_ = 1;
        // A view 1190 pixels wide over 793.7 gives 149.9, cut to 149 percent, so the page never
        // comes out wider than the view.
        e->SetZoom(static_cast<int>(100.0 * e->viewport()->width() / pageWidthPx));
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else if (mode == 2) {
        zoomMode_ = 2;
        // The smaller ratio wins, so the whole page fits: a view of 1190 by 900 pixels gives 149
        // by width and 80 by height, hence 80 percent.
        e->SetZoom(static_cast<int>(100.0 * std::min(e->viewport()->width() / pageWidthPx,
                                                     e->viewport()->height() / pageHeightPx)));
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        // 0 marks a fixed percentage, which resizeEvent leaves alone; 1 and 2 are worked out again
        // for each new window size.
        zoomMode_ = 0;
        e->SetZoom(mode);
        e->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

// The button has already turned over when the click arrives, so its state is the mode wanted.
void TfrmWPDBText::btFormularmodusClick() { SetFormMode(ui_->btFormularmodus->isChecked() ? 1 : 0); }

void TfrmWPDBText::btShowFelderClick() {
    SetMarkers(!ui_->wpt1->MarkersVisible());
    ui_->wpt1->viewport()->update();
}

void TfrmWPDBText::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (zoomMode_ != 0) ZoomTo(zoomMode_);
}

// ---- typing and clicks -------------------------------------------------------------------------------------

bool TfrmWPDBText::TypeSmartQuote() {
    TWPEditor* e = ui_->wpt1;
    QTextCursor c = e->textCursor();
    // With a selection the plain quotation mark goes on to the editor as typed.
    if (c.hasSelection()) return false;
    const QString before = c.block().text().left(c.positionInBlock());
    // SmartQuoteFor chooses the sign by the text left of the caret in its paragraph. The event
    // passes eventFilter again and gets through because it carries another character; a plain
    // quotation mark here would start the exchange anew.
    QKeyEvent quote(QEvent::KeyPress, 0, Qt::NoModifier, QString(SmartQuoteFor(before)));
    QApplication::sendEvent(e, &quote);
    return true;
}

// Sees keys and mouse events before the editor does. True ends an event here; the rest goes on to
// the editor.
bool TfrmWPDBText::eventFilter(QObject* watched, QEvent* event) {
    TWPEditor* e = ui_->wpt1;
    if (watched == e && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With Ctrl or Alt held the key may be a command, so it is not exchanged.
        if (SmartQuotes && key->text() == QStringLiteral("\"") &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return TypeSmartQuote();
        // In free text the selection is dropped first and the caret kept, so Tab does not act on
        // the selected text.
        if (key->key() == Qt::Key_Tab && FormMode == 0 && e->textCursor().hasSelection()) {
            QTextCursor c = e->textCursor();
            c.clearSelection();
            e->setTextCursor(c);
        }
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return) UpdateStatusBar();
    } else if (watched == e->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && ClickTextObjectAt(*e, mouse->position().toPoint())) {
            // Clicking a text object: a tick field or check box changes, the caret stays.
            UpdateStatusBar();
            return true;
        }
        UpdateStatusBar();
    } else if (watched == e->viewport() && event->type() == QEvent::MouseMove) {
        ShowMouseHint(MouseFieldHint(*e, static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (watched == e->viewport() && event->type() == QEvent::Leave) {
        // Without this the hint of the last field would stay after the pointer has left the text.
        ShowMouseHint(QString());
    } else if (watched == e->viewport() && event->type() == QEvent::MouseButtonDblClick && FormMode == 1) {
        // A double-click in a form is swallowed, so it can neither open a header nor select a
        // word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmWPDBText::reject() {
    // Closing by the window's button, Esc or "Textverarbeitung beenden".
    if (!AskSaveChanges()) return;
    // Tool windows are closed before the text is emptied, so none of them stays open over a
    // finished letter.
    CloseDataFieldDialog();
    WPClearDocument(doc_);
    ShowModel();
    // Emptying the document is no change to be asked about when the window closes again.
    SetModified(false);
    QDialog::reject();
}

// Closes each visible window directly below this one, not only that of the data fields; children
// that are mere controls are no windows and stay.
void TfrmWPDBText::CloseDataFieldDialog() {
    // The form tools keep their windows as children of this form.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && child->isVisible()) child->close();
}

}  // namespace kx
