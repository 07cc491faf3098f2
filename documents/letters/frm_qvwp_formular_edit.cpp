/*
 * Runs the dialog in which form templates are edited: it loads a file into a document model, shows
 * it in an editor control and writes it back. The model doc_ and the control's view hold the same
 * text twice, so code that saves, prints or rebuilds the model first brings the view's changes
 * into it. Unsaved changes are noted in two places, modified_ and the control's own flag, which
 * Modified() joins; AskBeforeLeaving consults it before New, Open and Close discard the form. The
 * menus are built in code, and their actions are found again by object name.
 */
#include "documents/letters/frm_qvwp_formular_edit.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "documents/letters/form_editor_control.h"
#include "documents/letters/form_tools.h"
#include "documents/letters/frm_qvwp_rtf_variable_set.h"
#include "documents/letters/frm_qvwpt_absatzkontrolle.h"
#include "documents/letters/frm_qvwpt_hyperlink.h"
#include "documents/letters/frm_qvwpt_notentabelle_insert.h"
#include "documents/letters/frm_qvwpt_tabelle_ankreuzfelder.h"
#include "documents/letters/frm_qvwpt_tabelleneigenschaften.h"
#include "documents/letters/frm_qvwpt_watermark.h"
#include "documents/letters/frm_wp_datenfeld.h"
#include "documents/letters/frm_wp_formularfeld.h"
#include "documents/letters/text_object_view.h"
#include "documents/letters/text_files.h"
#include "documents/letters/text_objects.h"
#include "documents/letters/watermark.h"
#include "platform/reports/printer_service.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialogs.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "ui_frm_qvwp_formular_edit.h"

namespace kx {

namespace {

// The save dialog's types, in the order of their filter indexes (from 1).
const char* const kSaveFilters[] = {
    "Texario-Dokument (*.xqt)",          "Texario-Dokumentvorlage (*.xqv)", "Rich-Text-Format (*.rtf)",
    "Nur Text (*.txt)",                  "Webseite (*.html)",               "Zensaro-Zeugnisformular (*.wjz)",
    "Zensaro-Zeugnisliste (*.wjl)",      "Zensaro-Klassenliste (*.wjk)",
};
const char kOpenFilter[] =
    "Alle Texario-Dokumente (*.xqt *.xqv *.wjz *.wjl *.wjk);;Texario-Dokument (*.xqt);;"
    "Texario-Dokumentvorlage (*.xqv);;Rich-Text-Format (*.rtf);;Nur Text (*.txt);;Webseite (*.htm *.html);;"
    "Zensaro-Formular (*.wjz *.wjl *.wjk);;Alle Dateien (*)";

// Gives an empty text without a program object; the dialogs then carry an empty title.
QString ProductName() { return QVProg != nullptr ? QVProg->ProductName : QString(); }

// "Änderungen an der Formulardatei speichern?": 100 save as a new form, 101
// replace the old one, 102 (with dontSave) do not save; "Abbrechen", the
// default, gives its own number after them.
int AskSaveChanges(const QString& content, bool dontSave) {
    TaskDialogSpec spec;
    spec.title = ProductName();
    spec.instruction = QStringLiteral("Änderungen an der Formulardatei speichern?");
    spec.content = content;
    spec.buttons = {{100, QStringLiteral("Als neues Formular speichern"), {}},
                    {101, QStringLiteral("Vorhandenes Formular ersetzen"), {}}};
    if (dontSave) spec.buttons.push_back({102, QStringLiteral("Nicht speichern"), {}});
    // Cancel takes the first free number, so 102 means "do not save" with dontSave and cancel
    // without it. A caller has to read the answer by the flag it passed.
    const int cancel = dontSave ? 103 : 102;
    spec.buttons.push_back({cancel, QStringLiteral("Abbrechen"), {}});
    spec.defaultButton = cancel;
    return Ui().TaskDialog(spec);
}

// Appends the names of fillable fields in p and, by recursion, in its child paragraphs to out. The
// order is that of first appearance, and a name used twice is listed once, since out is searched
// before each addition.
void CollectNames(const TWPParagraph& p, QStringList& out) {
    for (const TWPChar& c : p.chars) {
        // A character without a valid index into this paragraph's objects is passed over; the size
        // test keeps a wrong index from reading past the vector.
        if (c.object < 0 || static_cast<size_t>(c.object) >= p.objects.size()) continue;
        const TWPTextObject& o = p.objects[static_cast<size_t>(c.object)];
        // A merge field has an opening and a closing object; only the opening one is looked at, so
        // a field is judged once.
        if (o.type != WPOBJ_MergeField || o.Closing()) continue;
        // All four prefixes are five characters long, so the first five characters decide, and
        // case counts: "Note_Deutsch" is taken, "Notenbild" (which gives "Noten") and "note_x" are
        // not. A prefix of another length would need its own cut.
        const QString prefix = o.name.left(5);
        if ((prefix == QLatin1String("Text_") || prefix == QLatin1String("Note_") || prefix == QLatin1String("Fach_") ||
             prefix == QLatin1String("Kurs_")) &&
            !out.contains(o.name))
            out << o.name;
    }
    for (const auto& child : p.children) CollectNames(*child, out);
}

}  // namespace

QStringList CollectFormFieldNames(const TWPDocument& doc) {
    QStringList out;
    // The body goes first, so its names lead the list, and a name that also stands in an element
    // keeps its place from the body.
    for (const auto& p : doc.body) CollectNames(*p, out);
    for (const auto& e : doc.elements)
        for (const auto& p : e->paragraphs) CollectNames(*p, out);
    return out;
}

// Maps a file's suffix, in upper or lower case, to the filter index of kSaveFilters, counted from
// 1: "a.rtf" is found at 1, plus 2 gives 3; "a.wjk" is found at 6 and gives 8. "xqt" is not in the
// list, so it gives 1 like an unknown or empty suffix. The result stays within 1 to 8.
int FormFilterIndexForFile(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    // The order must match kSaveFilters from its second entry on, and the extensions in
    // FormDefaultExtension.
    const QStringList order{QStringLiteral("XQV"), QStringLiteral("RTF"), QStringLiteral("TXT"), QStringLiteral("HTML"),
                            QStringLiteral("WJZ"), QStringLiteral("WJL"), QStringLiteral("WJK")};
    // Both spellings share the one web page filter: "HTML", found at 3, also gives 5.
    if (ext == QLatin1String("HTM")) return 5;
    const int at = static_cast<int>(order.indexOf(ext));
    return at < 0 ? 1 : at + 2;
}

// The way back from FormFilterIndexForFile: index 5 reads extensions[4], "html". Indexes outside 2
// to 8, 0 included, give "xqt", so no index reads past the array.
QString FormDefaultExtension(int filterIndex) {
    static const char* const extensions[] = {"xqt", "xqv", "rtf", "txt", "html", "wjz", "wjl", "wjk"};
    return QString::fromLatin1(filterIndex >= 2 && filterIndex <= 8 ? extensions[filterIndex - 1] : extensions[0]);
}

// Sets up the control on doc_ and connects the signals; a file is loaded later, through
// EditTemplateFile. setupUi has to run first, because it creates the control, the buttons and the
// layout to which BuildMenus attaches the menu bar.
TfrmQVWPFormularEdit::TfrmQVWPFormularEdit(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPFormularEdit>()) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    TFormEditorControl* wpt = ui_->wpt;
    // Tables are edited as tables: rows, columns and cells.
    wpt->SetTablesEditable(true);
    wpt->SetDocument(&doc_);
    wpt->SetMarkerColor(QColor(255, 0, 0));
    wpt->SetMarkersVisible(false);
    wpt->SetProtected(false);
    wpt->SetPageLayout(true);
    // Only the change to true is taken over. A return to unmodified, as after setModified(false),
    // must not clear modified_ here, because that flag also holds changes noted apart from the
    // control's text document.
    connect(wpt->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (changed) modified_ = true;
    });
    connect(wpt, &QTextEdit::cursorPositionChanged, this, [this] { UpdateStatus(); });
    connect(wpt, &TFormEditorControl::MouseHintChanged, this,
            [this] { ui_->sbFeld->setText(FieldHint(ui_->wpt->MouseHint(), *ui_->wpt)); });
    BuildMenus();
    connect(ui_->btSaveToDB, &QToolButton::clicked, this, [this] { btSaveToDBClick(); });
    connect(ui_->btDatenfeld, &QToolButton::clicked, this, [this] { InsertDataField(); });
    connect(ui_->btFormularfeld, &QToolButton::clicked, this, [this] { InsertFormField(); });
    connect(ui_->btStyles, &QToolButton::clicked, this, [this] { EditStyles(); });
    connect(ui_->btHelp, &QToolButton::clicked, this, [this] { ShowHelp(); });
    connect(ui_->btZoom100, &QToolButton::clicked, this, [this] { ZoomTo(0); });
    connect(ui_->btZoomBreite, &QToolButton::clicked, this, [this] { ZoomTo(1); });
    connect(ui_->btZoomSeite, &QToolButton::clicked, this, [this] { ZoomTo(2); });
    wpt->setContextMenuPolicy(Qt::CustomContextMenu);
    // FindTableSpot goes by the caret, not by the mouse position, and brings the view into the
    // model on the way. For a scroll area Qt gives pos in viewport coordinates, hence the mapping
    // through viewport().
    connect(wpt, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const bool inTable = FindTableSpot(*ui_->wpt).table != nullptr;
        Command(QStringLiteral("pmTabelleneigenschaften"))->setVisible(inTable);
        popup_->popup(ui_->wpt->viewport()->mapToGlobal(pos));
    });
}

// The control is a child widget, deleted by the QWidget base destructor after this class's members
// are gone, so it has to let go of doc_ here.
TfrmQVWPFormularEdit::~TfrmQVWPFormularEdit() { ui_->wpt->SetDocument(nullptr); }

TFormEditorControl* TfrmQVWPFormularEdit::Editor() const { return ui_->wpt; }
// Either flag is enough: modified_ holds changes set by hand, such as table commands and inserted
// objects, and the state carried over when the view is built again.
bool TfrmQVWPFormularEdit::Modified() const { return modified_ || ui_->wpt->document()->isModified(); }

// Searches all descendants, which reaches the actions because they belong to their menus and these
// to the dialog. An unknown name gives null, and the callers here use the result at once, so they
// may only pass names that BuildMenus sets.
QAction* TfrmQVWPFormularEdit::Command(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// The slot type fits methods that return nothing; Save and SaveAs return bool and are therefore
// connected by hand in BuildMenus. The action belongs to the menu and is returned for further
// settings, as the grid lines entry needs them.
QAction* TfrmQVWPFormularEdit::AddCommand(QMenu* menu, const char* objectName, const QString& text,
                                          void (TfrmQVWPFormularEdit::*slot)(), const QKeySequence& key) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(objectName));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return a;
}

void TfrmQVWPFormularEdit::BuildMenus() {
    using F = TfrmQVWPFormularEdit;
    // The object names set from here on are the keys by which Command, UpdateTableCommands and
    // TableCommand find the actions and tell them apart, so renaming one means changing it there
    // too.
    menuBar_ = new QMenuBar(this);
    layout()->setMenuBar(menuBar_);
    QMenu* file = menuBar_->addMenu(QStringLiteral("&Datei"));
    AddCommand(file, "mnuNeu", QStringLiteral("&Neues Formular"), &F::NewForm, QKeySequence(QStringLiteral("Ctrl+N")));
    AddCommand(file, "mnuOeffnen", QStringLiteral("Formular öf&fnen..."), &F::OpenForm, QKeySequence(QStringLiteral("Ctrl+O")));
    QAction* save = file->addAction(QStringLiteral("Formular &speichern"));
    save->setObjectName(QStringLiteral("mnuSpeichern"));
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(save, &QAction::triggered, this, [this] { Save(); });
    QAction* saveAs = file->addAction(QStringLiteral("Formular speichern &unter..."));
    saveAs->setObjectName(QStringLiteral("mnuSpeichernUnter"));
    connect(saveAs, &QAction::triggered, this, [this] { SaveAs(); });
    file->addSeparator();
    AddCommand(file, "mnuDrucken", QStringLiteral("&Drucken..."), &F::PrintForm, QKeySequence(QStringLiteral("Ctrl+P")));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Beenden"));
    quit->setObjectName(QStringLiteral("mnuBeenden"));
    // Goes through closeEvent, which asks about unsaved changes first.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* view = menuBar_->addMenu(QStringLiteral("&Ansicht"));
    view->menuAction()->setObjectName(QStringLiteral("mnuAnsicht"));
    // Percentages stand beside the two special modes in one field; ZoomMenu takes each value other
    // than kZoomWidth and kZoomPage as a percentage.
    const struct {
        const char* name;
        const char* caption;
        int mode;
    } zooms[] = {{"mnuZoomBreite", "Seitenbreite", kZoomWidth}, {"mnuZoomSeite", "ganze Seite", kZoomPage},
                 {"mnuZoom75", "75 %", 75}, {"mnuZoom100", "100 %", 100}, {"mnuZoom200", "200 %", 200}};
    for (const auto& z : zooms) {
        QAction* a = view->addAction(QString::fromUtf8(z.caption));
        a->setObjectName(QString::fromLatin1(z.name));
        // Copied for the lambda, because z refers to an array that is gone when the action fires.
        const int mode = z.mode;
        connect(a, &QAction::triggered, this, [this, mode] { ZoomMenu(mode); });
    }

    QMenu* insert = menuBar_->addMenu(QStringLiteral("&Einfügen"));
    AddCommand(insert, "mnuSeitenwechsel", QStringLiteral("Seitenwechsel"), &F::InsertPageBreak);
    QMenu* textField = insert->addMenu(QStringLiteral("&Textfeld"));
    textField->menuAction()->setObjectName(QStringLiteral("mnuTextfeld"));
    // The object name serves twice: after "mnuTextfeld_" it names the action, and unchanged it
    // goes to InsertNamedTextObject as the object to insert.
    for (const auto& [caption, name] : kTextObjectMenuItems) {
        const QString objectName = QString::fromLatin1(name);
        QAction* a = textField->addAction(QString::fromUtf8(caption));
        a->setObjectName(QStringLiteral("mnuTextfeld_") + objectName);
        connect(a, &QAction::triggered, this, [this, objectName] { InsertNamedTextObject(objectName); });
    }
    AddCommand(textField, "mnuTextfeldFeld", QStringLiteral("Feld..."), &F::InsertTextFieldByName);
    AddCommand(insert, "mnuDatei", QStringLiteral("Datei..."), &F::InsertFile);
    AddCommand(insert, "mnuLinie", QStringLiteral("&Linie"), &F::InsertLine, QKeySequence(QStringLiteral("Ctrl+L")));
    AddCommand(insert, "mnuSymbol", QStringLiteral("Symb&ol..."), &F::InsertSymbol);
    insert->addSeparator();
    AddCommand(insert, "mnuDatenfeld", QStringLiteral("Datenfeld..."), &F::InsertDataField);
    AddCommand(insert, "mnuFormularfeld", QStringLiteral("Formularfeld..."), &F::InsertFormField);
    AddCommand(insert, "mnuAuswahltext", QStringLiteral("Auswahltext..."), &F::InsertChoiceText);
    AddCommand(insert, "mnuAnkreuzfeld", QStringLiteral("Ankreuzfeld"), &F::InsertTickField);
    AddCommand(insert, "mnuCheckBox", QStringLiteral("Check-Box"), &F::InsertCheckBox);
    AddCommand(insert, "mnuTabelleAnkreuzfelder", QStringLiteral("Tabelle mit Ankreuzfeldern einfügen..."), &F::InsertTickTable);
    AddCommand(insert, "mnuTabelleZensuren", QStringLiteral("Tabelle mit Zensurenfeldern einfügen..."), &F::InsertGradeTable);
    AddCommand(insert, "mnuDokumentvariable", QStringLiteral("Dokumentvariable..."), &F::EditVariable);
    QMenu* picture = insert->addMenu(QStringLiteral("&Bild..."));
    AddCommand(picture, "mnuBildText", QStringLiteral("an Cursorposition in Text..."), &F::InsertPictureInText);
    AddCommand(picture, "mnuBildSeite", QStringLiteral("frei verschiebbar auf Seite..."), &F::InsertPictureOnPage);
    AddCommand(picture, "mnuHintergrund", QStringLiteral("Hintergundbild (Wasserzeichen)  / Rahmen..."), &F::EditBackground);

    QMenu* format = menuBar_->addMenu(QStringLiteral("F&ormat"));
    AddCommand(format, "mnuUmbruch", QStringLiteral("Zeilen- und Seitenumbruch..."), &F::EditParagraphControl);
    AddCommand(format, "mnuStilvorlagen", QStringLiteral("Stilvorlagen..."), &F::EditStyles);
    AddCommand(format, "mnuSeiteEinrichten", QStringLiteral("&Seite einrichten..."), &F::EditPage);

    QMenu* tables = menuBar_->addMenu(QStringLiteral("&Tabellen"));
    tables->menuAction()->setObjectName(QStringLiteral("mnuTabellen"));
    AddCommand(tables, "mnuTabelleEinfuegen", QStringLiteral("Tabelle einfügen..."), &F::InsertTable);
    // The table commands work where the caret stands in a table.
    const std::pair<const char*, const char*> commands[] = {
        {"mnuZeilenEinfuegen", "Zeilen einfügen"},   {"mnuSpaltenEinfuegen", "Spalten einfügen"},
        {"mnuZeilenLoeschen", "Zeilen löschen"},     {"mnuSpaltenLoeschen", "Spalten löschen"},
        {"mnuZellenTeilen", "Zellen teilen"},         {"mnuZellenVerbinden", "Zellen verbinden"},
        {"mnuZellenVertikalVerbinden", "Zellen vertikal verbinden"}};
    // Each action passes its own object name to TableCommand, which picks the operation from it.
    for (const auto& [name, caption] : commands) {
        QAction* a = tables->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        const QString command = QString::fromLatin1(name);
        connect(a, &QAction::triggered, this, [this, command] { TableCommand(command); });
    }
    // The enabled state is worked out each time the menu opens, so it fits the caret's place at
    // that moment.
    connect(tables, &QMenu::aboutToShow, this, [this] { UpdateTableCommands(); });
    AddCommand(tables, "mnuTabelleneigenschaften", QStringLiteral("Tabelleneigenschaften..."), &F::EditTableProperties);
    QAction* grid = AddCommand(tables, "mnuGitterlinien", QStringLiteral("&Gitterlinien anzeigen"), &F::ToggleGridLines);
    grid->setCheckable(true);
    grid->setChecked(true);

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("pmEditor"));
    // A second action with a name of its own, because the context menu hides it outside tables
    // while the one in the menu bar stays visible.
    AddCommand(popup_, "pmTabelleneigenschaften", QStringLiteral("Tabelleneigenschaften..."), &F::EditTableProperties);
    QAction* all = popup_->addAction(QStringLiteral("Alles Markieren"));
    all->setObjectName(QStringLiteral("pmAllesMarkieren"));
    connect(all, &QAction::triggered, ui_->wpt, &QTextEdit::selectAll);
}

// ---- loading, view and status ----------------------------------------------------------------

void TfrmQVWPFormularEdit::ShowDocument() {
    // Shows doc_ after its content was replaced. The flags are cleared last, since filling the
    // view can mark the text document as modified and, through the handler in the constructor,
    // modified_ too. The form counts as unchanged afterwards, so a caller that made a real change
    // must set modified_ itself.
    ui_->wpt->SetDocument(&doc_);
    ui_->wpt->SetDocumentFile(fileName_);
    ui_->wpt->document()->setModified(false);
    modified_ = false;
}

void TfrmQVWPFormularEdit::LoadFile(const QString& fileName) {
    // The old form is dropped before anything is read, so a file that cannot be found leaves an
    // empty form without a name instead of the previous one.
    WPClearDocument(doc_);
    fileName_.clear();
    const QString path = NativePath(fileName);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // A text beyond the bound is refused before it is read; a large
        // one shows the wait window while it is read and laid out.
        const TTextOpenWait wait(QVProg, QFileInfo(path).size());
        QByteArray data;
        const TWPReadResult read = ReadTextForEditor(path, data, ProductName());
        // doc_ is cleared once more when reading or WPLoad fails, so that no partly loaded
        // document is shown.
        if (read != TWPReadResult::Ok || !WPLoad(doc_, data)) WPClearDocument(doc_);
        // A refused file is not the document's: saving never writes over it.
        if (read != TWPReadResult::TooLarge) fileName_ = QFileInfo(path).absoluteFilePath();
        ShowDocument();
        UpdateView();
        return;
    }
    ShowDocument();
    UpdateView();
    // An empty name passes in silence; a name whose file is missing gets the message, over the
    // empty form that is already shown.
    if (fileName.isEmpty()) return;  // a new form
    TaskDialogSpec spec;
    spec.title = ProductName();
    spec.instruction = QStringLiteral("Formular nicht vorhanden");
    spec.content = QStringLiteral("Das ausgewählte Formular <br><br><b>") + fileName +
                   QStringLiteral("</b> <br><br>wurde in der Vorlagensammlung nicht gefunden.<br><br>") +
                   QStringLiteral("Bitte wählen Sie ein anderes Formular oder installieren Sie das Programm neu.");
    spec.commonButtons = ubOk;
    spec.icon = UiIcon::Warning;
    Ui().TaskDialog(spec);
}

// Loads the file and runs the dialog until it is closed. lastFolder_ starts at the initial folder,
// so the file dialogs begin there as long as the form has no file of its own.
bool TfrmQVWPFormularEdit::EditTemplateFile(const QString& fileName, const QString& initialFolder) {
    InitialFolder = initialFolder;
    lastFolder_ = initialFolder;
    LoadFile(fileName);
    // Names set by the caller beforehand win; otherwise the form's own fields supply the list that
    // InsertFormField hands on. This reads the loaded document and so has to follow LoadFile.
    if (FieldNames.isEmpty()) FieldNames = CollectFormFieldNames(doc_);
    UpdateView();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmQVWPFormularEdit::UpdateView() {
    setWindowTitle(fileName_.isEmpty() ? QStringLiteral("Formular bearbeiten [Neu]")
                                       : QStringLiteral("Formular bearbeiten  [") + QFileInfo(fileName_).fileName() +
                                             QLatin1Char(']'));
    TFormEditorControl* wpt = ui_->wpt;
    // Both flags are read before the view settings are applied and written to modified_ after
    // them, so a modificationChanged raised in between does not set it, and an earlier edit is not
    // lost.
    const bool wasModified = Modified();
    wpt->SetMarkersVisible(true);
    wpt->SetFormattingMarks(true);
    wpt->SetGridLines(true);
    wpt->SetDocumentFile(fileName_);
    wpt->RefreshPrintArea();
    modified_ = wasModified;
    wpt->setFocus();
    wpt->viewport()->update();
    UpdateStatus();
}

// Runs at every caret move, so slow work does not belong here. The field hint is also refreshed on
// its own when the mouse hint changes.
void TfrmQVWPFormularEdit::UpdateStatus() {
    TFormEditorControl* wpt = ui_->wpt;
    ui_->sbSeite->setText(QStringLiteral(" Seite ") + QString::number(wpt->CurrentPage()) + QStringLiteral(" von ") +
                          QString::number(wpt->PageCount()));
    ui_->sbWoerter->setText(QStringLiteral(" Wörter: ") + QString::number(wpt->WordCount()) + QStringLiteral("    ") +
                            QStringLiteral(" Zeilen: ") + QString::number(wpt->LineCount()));
    ui_->sbFeld->setText(FieldHint(wpt->MouseHint(), *wpt));
}

// ---- saving ------------------------------------------------------------------------------------

bool TfrmQVWPFormularEdit::SaveTo(const QString& fileName) {
    // Text typed since the last transfer exists only in the view; without this step the file would
    // get the older model.
    ui_->wpt->ApplyToModel();
    QString error;
    if (!WPSaveFile(doc_, NativePath(fileName), &error)) {
        Ui().MessageBox(QStringLiteral("Das Formular konnte nicht gespeichert werden.") +
                            (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error),
                        ProductName(), UiIcon::Error);
        return false;
    }
    // Name, folder and flags change only after a successful write. On failure the form keeps its
    // old name and stays modified, and the false returned above keeps AskBeforeLeaving from
    // discarding it.
    fileName_ = QFileInfo(NativePath(fileName)).absoluteFilePath();
    lastFolder_ = QFileInfo(fileName_).absolutePath();
    ui_->wpt->document()->setModified(false);
    modified_ = false;
    UpdateView();
    return true;
}

bool TfrmQVWPFormularEdit::Save() {
    // A new form, or one whose file has been removed or renamed since, has no file to replace, so
    // the user is asked for a name.
    if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) return SaveAs();
    return SaveTo(fileName_);
}

// Offers the form's own path and type or, for a form without a file, the last folder and type
// used, and then saves under the chosen name. Gives false on Cancel and on a failed write, and
// callers rely on that to keep the form open.
bool TfrmQVWPFormularEdit::SaveAs() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Formulardatei speichern unter");
    if (!fileName_.isEmpty() && QFileInfo(fileName_).isFile()) {
        spec.folder = fileName_;
        lastFilterIndex_ = FormFilterIndexForFile(fileName_);
    } else {
        // The last folder used comes first, then the initial one; if the result is empty or no
        // longer a folder, the program's forms folder takes its place.
        QString folder = lastFolder_.isEmpty() ? InitialFolder : lastFolder_;
        if (folder.isEmpty() || !QFileInfo(NativePath(folder)).isDir())
            folder = QVProg != nullptr ? QVProg->GetFormsFolder() : QString();
        // Keeps the index usable for kSaveFilters[index - 1] below; one not set so far becomes 1,
        // the type *.xqt.
        if (lastFilterIndex_ < 1) lastFilterIndex_ = 1;
        spec.folder = QDir(NativePath(folder)).filePath(QStringLiteral("*.xqt"));
    }
    // For "Brief.rtf" the index is 3, so the suffix is "rtf" and the filters run *.rtf, *.xqt,
    // *.xqv, *.txt and on in their usual order.
    spec.defaultSuffix = FormDefaultExtension(lastFilterIndex_);
    // The type of the index comes first, so that the dialog shows it.
    QStringList filters;
    filters << QString::fromUtf8(kSaveFilters[lastFilterIndex_ - 1]);
    // Adds the other seven types; the one already put first is left out, so it does not show
    // twice.
    for (int i = 0; i < 8; ++i)
        if (i != lastFilterIndex_ - 1) filters << QString::fromUtf8(kSaveFilters[i]);
    spec.filter = filters.join(QStringLiteral(";;"));
    QString chosen = Ui().SaveFileName(spec);
    if (chosen.isEmpty()) return false;
    // A name typed without a suffix gets the default one: with index 3, "Zeugnis" becomes
    // "Zeugnis.rtf". "Zeugnis.2" counts as having the suffix "2" and stays as it is.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1Char('.') + spec.defaultSuffix;
    return SaveTo(chosen);
}

void TfrmQVWPFormularEdit::btSaveToDBClick() {
    // Without an existing file there is nothing to replace, so the question is skipped and the
    // save dialog opens at once. With a file the question comes even for an unchanged form, since
    // Modified() is not consulted.
    if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) {
        SaveAs();
        return;
    }
    const int answer = AskSaveChanges(QStringLiteral(
        "Sie können das Formular unter dem alten Dateinamen speichern und damit das vorhandene Formular durch die "
        "geänderte Version ersetzen oder das Formular als neues Formular unter einem eigenen Dateinamen speichern "
        "(empfohlen).<BR><BR>Wenn die Formulardatei (Dateiendung *.xqv) im Formularordner gespeichert wird, erscheint "
        "das Formular anschließend automatisch in der Formularsammlung des Programms.<br><br><b>Änderungen im "
        "Programm- und Formularordner können für normale Windowsbenutzer gesperrt sein. Zum Bearbeiten der Formulare "
        "muss QVS Zensaro von einem Administrator oder Windowsbenutzer mit entsprechenden Zugriffsrechten gestartet "
        "werden.</b>"), false);
    // The remaining answer, 102, is cancel here and does nothing.
    if (answer == 100) SaveAs();
    else if (answer == 101) Save();
}

// True means that the caller may drop the form. An unchanged form passes without a question.
// Cancelling, in the question or in the save dialog, and a failed write all give false, so the
// form and its changes stay.
bool TfrmQVWPFormularEdit::AskBeforeLeaving() {
    if (!Modified()) return true;
    switch (AskSaveChanges(QStringLiteral(
        "Sie können das Formular unter dem alten Dateinamen speichern und damit das vorhandene Formular durch die "
        "geänderte Version ersetzen oder das Formular als neues Formular unter einem anderen Dateinamen speichern."
        "<BR><BR>(Eigene Formulare sollten Sie grundsätzlich unter eigenen Dateinamen speichern und nicht die Namen der "
        "Musterformulare verwenden.)<BR><BR>Wenn die Formulardatei (Dateiendung *.wjz) im Formularordner gespeichert "
        "wird, erscheint das Formular anschließend automatisch in der Formularsammlung des Programms."), true)) {
    case 100: return SaveAs();
    case 101: return Save();
    case 102: return true;
    default: return false;
    }
}

// ---- file commands --------------------------------------------------------------------------

void TfrmQVWPFormularEdit::NewForm() {
    // Asked before anything is cleared, so that a refusal leaves the form as it was.
    if (!AskBeforeLeaving()) return;
    WPClearDocument(doc_);
    fileName_.clear();
    ShowDocument();
    UpdateView();
}

void TfrmQVWPFormularEdit::OpenForm() {
    if (!AskBeforeLeaving()) return;
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Öffnen");
    // Starts beside the current form; a new one has no folder, so the last one used stands in.
    spec.folder = !fileName_.isEmpty() ? QFileInfo(fileName_).absolutePath() : lastFolder_;
    spec.filter = QString::fromUtf8(kOpenFilter);
    const QString chosen = Ui().OpenFileName(spec);
    if (chosen.isEmpty()) return;
    LoadFile(chosen);
    lastFolder_ = QFileInfo(NativePath(chosen)).absolutePath();
    UpdateView();
}

void TfrmQVWPFormularEdit::PrintForm() {
    TFormEditorControl* wpt = ui_->wpt;
    // The print is laid out from the model, so edits that are only in the view have to go in
    // first.
    wpt->ApplyToModel();
    WatermarkOptions options;
    options.editor = WatermarkOptions::Editor::Form;
    options.documentFile = fileName_;
    TWPLayoutCallbacks callbacks = LetterLayoutCallbacks(doc_, options);
    // Fields print their text without the markers.
    TWPLayout layout(doc_, callbacks);
    // Has to run before the print dialog, which is given the page count; the same layout is
    // printed afterwards.
    layout.Run();
    reports::PrintJobOptions job;
    job.jobName = ProductName();
    if (!reports::Printing().ExecPrintDialog(job, layout.PageCount(), true, this)) return;
    wpt->RefreshPrintArea();  // the dialog may have chosen another printer
    std::vector<int> pages;
    // The dialog counts pages from 1, the list from 0: a range from 2 to 4 gives 1, 2, 3. With
    // "to" at 0 the range runs to the last page; with "from" at 0 the list stays empty.
    if (job.range.from > 0)
        for (int p = job.range.from; p <= (job.range.to > 0 ? job.range.to : layout.PageCount()); ++p) pages.push_back(p - 1);
    QString error;
    if (!WPPrint({{&layout, pages}}, ProductName(), &error)) Ui().MessageBox(error, ProductName(), UiIcon::Warning);
}

// The window's close button, the "Beenden" entry and, through reject(), the Esc key all end here,
// so the question about unsaved changes stands in one place.
void TfrmQVWPFormularEdit::closeEvent(QCloseEvent* event) {
    if (!AskBeforeLeaving()) {
        event->ignore();
        return;
    }
    WPClearDocument(doc_);
    fileName_.clear();
    // Also resets both flags, so a further close does not ask again about a form that is already
    // gone.
    ShowDocument();
    event->accept();
    // The base version is called by name: this class's own reject() calls close() and would lead
    // back into closeEvent.
    QDialog::reject();
}

void TfrmQVWPFormularEdit::reject() { close(); }

// ---- insert commands ---------------------------------------------------------------------------

void TfrmQVWPFormularEdit::InsertDataField() {
    auto* dialog = FormToolWindow::ShowFor<TfrmWPDatenfeld>(this, ui_->wpt);
    dialog->Merge = {};  // nothing is merged here
}

void TfrmQVWPFormularEdit::InsertFormField() {
    // Form fields are recognised by their markers, so these are switched on before one is
    // inserted.
    ui_->wpt->SetMarkersVisible(true);
    FormToolWindow::ShowFor<TfrmWPFormularfeld>(this, ui_->wpt)->SetFieldNames(FieldNames);
}

void TfrmQVWPFormularEdit::InsertChoiceText() { InsertChoiceTextDialog(this, ui_->wpt); }
void TfrmQVWPFormularEdit::InsertTickTable() { InsertTickFieldTable(this, ui_->wpt); }
// The kx:: is needed because the member of the same name hides the free function; the same holds
// for EditParagraphControl and EditTableProperties below.
void TfrmQVWPFormularEdit::InsertGradeTable() { kx::InsertGradeTable(this, ui_->wpt); }
void TfrmQVWPFormularEdit::EditVariable() { EditDocumentVariable(this, ui_->wpt); }
void TfrmQVWPFormularEdit::InsertPictureInText() { ui_->wpt->ExecutePictureDialog(false); }
void TfrmQVWPFormularEdit::InsertPictureOnPage() { ui_->wpt->ExecutePictureDialog(true); }
void TfrmQVWPFormularEdit::EditBackground() { EditFormBackground(this, ui_->wpt, fileName_, QDir::currentPath()); }

void TfrmQVWPFormularEdit::InsertTickField() {
    // Symbol 3 with the field name AKF, which TickFieldObject appends to Source as "#AKF". Its
    // Params "false" is then replaced by "true". InsertTextObject marks the document as modified
    // itself, so modified_ is not set here.
    TWPTextObject o = TickFieldObject(3, QStringLiteral("AKF"));
    o.params = QStringLiteral("true");
    InsertTextObject(*ui_->wpt, o);
}

void TfrmQVWPFormularEdit::InsertCheckBox() {
    TWPTextObject o = TickFieldObject(0, {});
    // Symbol 0 supplies the rest of the object; its Source is replaced as a whole, so the check
    // box carries "_Check" and no field name.
    o.source = QStringLiteral("_Check");
    o.params = QStringLiteral("true");
    InsertTextObject(*ui_->wpt, o);
}

void TfrmQVWPFormularEdit::EditParagraphControl() { kx::EditParagraphControl(this, ui_->wpt); }
void TfrmQVWPFormularEdit::EditStyles() { ui_->wpt->ExecuteStylesDialog(); }
void TfrmQVWPFormularEdit::EditPage() { ui_->wpt->ExecutePageDialog(); }
void TfrmQVWPFormularEdit::EditTableProperties() { kx::EditTableProperties(this, ui_->wpt); }
void TfrmQVWPFormularEdit::InsertSymbol() { ui_->wpt->ExecuteSymbolDialog(); }

void TfrmQVWPFormularEdit::InsertTable() {
    TWPTableDialog dialog(this);
    // Starts at 3 columns, 3 rows and 17 cm: 17 x 566.929 = 9637.79, rounded to 9638 twips.
    dialog.Fill(3, 3, FormCmToTwips(17.0));
    int columns = 0, rows = 0, width = 0;
    QString error;
    // The same dialog comes back with its entries after unusable input, until Collect accepts them
    // or the user cancels.
    while (Ui().ExecDialog(dialog) == QDialog::Accepted) {
        if (dialog.Collect(columns, rows, width, &error)) {
            // Mind the order: Collect fills columns before rows, WPMakeTable takes rows first.
            // False means that the caret stands in a table; the dialog does not come back then,
            // since other numbers would not help.
            if (!InsertTableAtCaret(*ui_->wpt, WPMakeTable(rows, columns, width)))
                Ui().MessageBox(QStringLiteral("In eine Tabelle kann keine weitere Tabelle eingefügt werden. Bitte setzen "
                                               "Sie den Cursor vor oder hinter die Tabelle."),
                                dialog.windowTitle(), UiIcon::Warning);
            return;
        }
        Ui().MessageBox(error, dialog.windowTitle(), UiIcon::Warning);
    }
}

void TfrmQVWPFormularEdit::ToggleGridLines() {
    // Only the check mark changes (the grid lines stay shown).
}

void TfrmQVWPFormularEdit::InsertPageBreak() {
    TFormEditorControl* wpt = ui_->wpt;
    // Taken before the view goes into the model. Its position later serves as both anchor and
    // position, so a selection is dropped and the caret stays where it was.
    const QTextCursor c = wpt->textCursor();
    const std::vector<TWPParagraph*> paragraphs = SelectedTextParagraphs(*wpt);
    // Tables are left out of the list, so with the caret in a table nothing happens.
    if (paragraphs.empty()) return;
    // The break belongs to the paragraph: the first selected one starts on a new page as a whole,
    // even when the caret is in its middle. Setting the bit again changes nothing, and the other
    // mode bits are kept.
    paragraphs.front()->mode |= kWPParNewPage;
    ShowModelAgain(*wpt, c.position(), c.position(), true);
}

void TfrmQVWPFormularEdit::ShowHelp() {
    TaskDialogSpec spec;
    spec.title = ProductName();
    spec.instruction = QStringLiteral("Kurzanleitung: Formulare bearbeiten");
    spec.content = QStringLiteral(
        "Bei der Neuerstellung und Bearbeitung von Formularen können Sie zunächst die üblichen "
        "Textverarbeitungsfunktionen nutzen.An allen Stellen, an denen später vom Programm Daten eingefügt werden "
        "sollen, müssen \"Datenfelder\" und \"Formularfelder\" eingefügt werden. Diese sind erkennbar an den roten "
        "Klammern [ ].<br><br>Datenfelder werden automatisch vom Programm ausgefüllt.<br><br>Formularfelder können "
        "vom Anwender am Bildschirm ausgefüllt werden, falls diese Möglichkeit im jeweiligen Programm vorgesehen ist."
        "<br><br>Beim Einfügen der Felder müssen Sie einen Feldnamen angeben. Dieser im Formular verwendete Name muss "
        "exakt mit dem im Programm verwendeten Feldnamen übereinstimmen, um die richtige Verbindung zwischen Daten und "
        "Formular herzustellen.<br><br>Formularfelder können auch ohne Namen eingegeben werden. Sie lassen sich dann am "
        "Bildschirm ausfüllen, speichern und drucken, die eingegebenen Daten lassen sich aber nicht für andere Zwecke "
        "im Programm auslesen.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

// ---- table commands -----------------------------------------------------------------------------

void TfrmQVWPFormularEdit::UpdateTableCommands() {
    // The names must be ones that BuildMenus has set, since the result of Command is used without
    // a test for null.
    const bool inTable = ui_->wpt->InEditableTable();
    for (const char* name : {"mnuZeilenEinfuegen", "mnuSpaltenEinfuegen", "mnuZeilenLoeschen", "mnuSpaltenLoeschen",
                             "mnuZellenTeilen", "mnuZellenVerbinden", "mnuZellenVertikalVerbinden"})
        Command(QString::fromLatin1(name))->setEnabled(inTable);
}

void TfrmQVWPFormularEdit::TableCommand(const QString& name) {
    TFormEditorControl* wpt = ui_->wpt;
    bool done = false;
    // The action's object name picks the operation; the two merge commands share one method and
    // differ in its argument, true for vertical. A name not in this chain leaves done false.
    if (name == QLatin1String("mnuZeilenEinfuegen")) done = wpt->TableInsertRows();
    else if (name == QLatin1String("mnuSpaltenEinfuegen")) done = wpt->TableInsertColumns();
    else if (name == QLatin1String("mnuZeilenLoeschen")) done = wpt->TableDeleteRows();
    else if (name == QLatin1String("mnuSpaltenLoeschen")) done = wpt->TableDeleteColumns();
    else if (name == QLatin1String("mnuZellenTeilen")) done = wpt->TableSplitCells();
    else if (name == QLatin1String("mnuZellenVerbinden")) done = wpt->TableMergeCells(false);
    else if (name == QLatin1String("mnuZellenVertikalVerbinden")) done = wpt->TableMergeCells(true);
    // Set by hand when the operation reports success. Otherwise the flag stays as it was, so a
    // refused command does not lead to a question about saving.
    if (done) modified_ = true;
    wpt->setFocus();
    wpt->viewport()->update();
    UpdateStatus();
}

// ---- text fields, files and lines --------------------------------------------------------------

void TfrmQVWPFormularEdit::InsertNamedTextObject(const QString& name) {
    TWPTextObject object;
    object.type = WPOBJ_TextObject;
    object.name = name;
    // Counts as a change only if the control took the object.
    if (ui_->wpt->InsertObject(object)) modified_ = true;
}

void TfrmQVWPFormularEdit::InsertTextFieldByName() {
    QInputDialog box(this);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(QStringLiteral("Textfeld einfügen"));
    box.setLabelText(QStringLiteral("Feldname"));
    if (Ui().ExecDialog(box) != QDialog::Accepted) return;
    const QString name = box.textValue();
    // An empty name inserts nothing, just like Cancel.
    if (!name.isEmpty()) InsertNamedTextObject(name);
}

void TfrmQVWPFormularEdit::InsertFile() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Dokument einfügen");
    spec.folder = !fileName_.isEmpty() ? QFileInfo(fileName_).absolutePath() : lastFolder_;
    spec.filter = QString::fromUtf8(kOpenFilter);
    const QString chosen = Ui().OpenFileName(spec);
    if (chosen.isEmpty()) return;
    const TTextOpenWait wait(QVProg, QFileInfo(NativePath(chosen)).size());
    QByteArray data;
    const TWPReadResult read = ReadTextForEditor(NativePath(chosen), data, ProductName());
    if (read == TWPReadResult::TooLarge) return;
    // Read into a document of its own, so a file that cannot be loaded leaves the form untouched.
    TWPDocument inserted;
    if (read != TWPReadResult::Ok || !WPLoad(inserted, data)) {
        Ui().MessageBox(QStringLiteral("Die Datei konnte nicht gelesen werden.\r\n\r\n") + chosen, ProductName(),
                        UiIcon::Error);
        return;
    }
    // The inserted file follows the form as a new section.
    ui_->wpt->ApplyToModel();
    // Both documents are written in the same text format, so they can be joined as plain bytes.
    // This has to happen before doc_ is cleared, because doc_ is then read back from the joined
    // text: the form, the section mark, the inserted file.
    const QByteArray a = WPSave(doc_, u"KXTEXT");
    const QByteArray b = WPSave(inserted, u"KXTEXT");
    WPClearDocument(doc_);
    WPLoad(doc_, a + "<newsection/>" + b, u"KXTEXT");
    ui_->wpt->SetDocument(&doc_);
    // Set before UpdateView, which carries the state over.
    modified_ = true;
    UpdateView();
}

void TfrmQVWPFormularEdit::InsertLine() {
    TFormEditorControl* wpt = ui_->wpt;
    // A horizontal line in a new paragraph after the caret's.
    QTextCursor c = wpt->textCursor();
    // Going to the end of the paragraph keeps it whole: the new paragraph follows it, and no text
    // after the caret is split off or replaced.
    c.clearSelection();
    c.movePosition(QTextCursor::EndOfBlock);
    if (!wpt->CanChange(c.position(), c.position())) {
        Ui().MessageBox(QStringLiteral("An dieser Stelle kann nichts eingefügt werden."), QStringLiteral("Einfügen"),
                        UiIcon::Warning);
        return;
    }
    c.insertBlock();
    // c is only a copy of the control's cursor; without setting it back, the control's caret would
    // not stand in the new paragraph when the line is inserted.
    wpt->setTextCursor(c);
    TWPTextObject line;
    line.type = WPOBJ_HorizontalLine;
    if (wpt->InsertObject(line)) modified_ = true;
}

void TfrmQVWPFormularEdit::ZoomMenu(int mode) {
    // As in the letter editor: the whole page without scroll bars, the page
    // width with a vertical one only, a fixed zoom with both.
    TFormEditorControl* wpt = ui_->wpt;
    // ZoomTo numbers its modes differently, 1 for the page width and 2 for the whole page, so the
    // constants are translated here and percentages go straight to SetZoom.
    if (mode == kZoomWidth || mode == kZoomPage) ZoomTo(mode == kZoomWidth ? 1 : 2);
    else KeepingCaret([wpt, mode] { wpt->SetZoom(mode); });
    // Set after the zoom, because ZoomTo turns both scroll bars back to as-needed.
    wpt->setHorizontalScrollBarPolicy(mode == kZoomWidth || mode == kZoomPage ? Qt::ScrollBarAlwaysOff
                                                                               : Qt::ScrollBarAsNeeded);
    wpt->setVerticalScrollBarPolicy(mode == kZoomPage ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TfrmQVWPFormularEdit::KeepingCaret(const std::function<void()>& change) {
    // The view is built again at the new scale: the caret stays where it
    // was and the form does not count as changed.
    TFormEditorControl* wpt = ui_->wpt;
    // Joins both flags before the change, so that clearing the control's flag below loses no
    // earlier edit.
    const bool wasModified = Modified();
    const QTextCursor before = wpt->textCursor();
    const int anchor = before.anchor(), position = before.position();
    change();
    // characterCount includes the final paragraph mark: "abc" counts 4, so end is 3, the place
    // after "c". Clamping to it keeps setPosition within the document if the new view is shorter.
    const int end = std::max(0, wpt->document()->characterCount() - 1);
    QTextCursor c(wpt->document());
    c.setPosition(std::clamp(anchor, 0, end));
    // Moving with KeepAnchor restores the selection in its direction, also one made backwards.
    c.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    wpt->setTextCursor(c);
    wpt->document()->setModified(false);
    modified_ = wasModified;
}

void TfrmQVWPFormularEdit::ZoomTo(int mode) {
    TFormEditorControl* wpt = ui_->wpt;
    wpt->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    wpt->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Twips to pixels: 12240 / 1440 is 8.5 inches, at 96 dpi 816 pixels. In a viewport 1000 pixels
    // wide, mode 1 gives 1000 x 100 / 816 = 122.5, cut to 122, so rounding does not make the page
    // wider than the viewport.
    const double pageWidth = doc_.pageFormat.paperw / 1440.0 * wpt->logicalDpiX();
    const double pageHeight = doc_.pageFormat.paperh / 1440.0 * wpt->logicalDpiY();
    KeepingCaret([&] {
        // Mode 0 is 100 percent, 1 the page width, 2 the whole page by its height. The tests
        // against 0 prevent a division by zero; for a page without width and height the zoom stays
        // as it is.
        if (mode == 0) wpt->SetZoom(100);
        else if (mode == 1 && pageWidth > 0) wpt->SetZoom(static_cast<int>(wpt->viewport()->width() * 100 / pageWidth));
        else if (pageHeight > 0) wpt->SetZoom(static_cast<int>(wpt->viewport()->height() * 100 / pageHeight));
    });
}

}  // namespace kx
