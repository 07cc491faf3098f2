/*
 * Shows filed documents as a table and keeps the table, the heading and the button states in step
 * with the chooser controls. Filter turns the controls into one filter value, which LoadOverview
 * uses to run the query and fill the rows and PrintList uses to build the list report. Showing and
 * deleting work on the ID of the current row, read back from a hidden column. The two bulk outputs
 * walk the table rows instead, lay out each suitable document and pass all layouts on as one job.
 * Prepare must run before the window is shown, because the constructor just builds and connects
 * the controls.
 */
#include "documents/pupil_file/frm_dokumentenverwaltung.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <exception>

#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/letters/text_objects.h"
#include "documents/pupil_file/pupil_file.h"
#include "documents/pupil_file/pupil_file_reports.h"
#include "platform/qtbridge/html_template_delegate.h"
#include "platform/reports/printer_service.h"
#include "platform/system/clock.h"
#include "platform/system/desktop.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_formats.h"
#include "platform/wordproc/wp_layout.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/list_routines.h"
#include "reports/templates/template_values.h"
#include "ui_frm_dokumentenverwaltung.h"

namespace kx {

namespace {

// Must stay the first item of its chooser, since Filter recognises "no restriction" by index 0 and
// not by this text. The text itself still reaches the report selection and the report title.
const QString kAllClasses = QStringLiteral("<alle>");
const QString kAllDocumentCategories = QStringLiteral("<alle Kategorien>");

// The database delivers text as Windows-1252 bytes, so umlauts come out right only after this
// conversion.
QString DocumentFieldText(const kxplatform::TField& f) { return Cp1252ToQString(f.AsString()); }
// A null date becomes 0, which the reminder test in LoadOverview (greater than 1) treats as no
// date.
double FieldDate(const kxplatform::TField& f) { return f.IsNull() ? 0 : f.AsDateTime(); }

// Swallows errors from closing, so that cleaning up, also inside LoadOverview's catch block,
// cannot throw out of the reload.
void CloseDocumentQuery(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// The comparison is exact and expects upper-case types. A type outside these groups gets a null
// icon, so its row shows text alone.
QIcon TypeIcon(const QString& type) {
    QStyle* style = QApplication::style();
    if (type == u"NOTIZ") return style->standardIcon(QStyle::SP_FileDialogInfoView);
    if (type == u"XQT" || type == u"DOC" || type == u"XLS" || type == u"PDF")
        return style->standardIcon(QStyle::SP_FileIcon);
    if (type == u"BMP" || type == u"TIF" || type == u"JPG" || type == u"JPEG")
        return style->standardIcon(QStyle::SP_DesktopIcon);
    return {};
}

// One stored document laid out as the invisible word processor does it:
// check boxes and tick fields as the letter editor shows them, the
// background picture "HG" on every page.
struct LaidOutDocument {
    // Declared before the layout that is built from it, so that the layout is destroyed first.
    TWPDocument doc;
    std::unique_ptr<TWPLayout> layout;
};

// Converts the text back to Windows-1252 bytes, lets the loader detect the format and runs the
// layout to the end, so that the caller can ask for the page count at once. Returns null when the
// loader rejects the bytes; RunDocuments then skips the entry.
std::unique_ptr<LaidOutDocument> LayOut(const QString& text, const QString& schoolFolder) {
    auto d = std::make_unique<LaidOutDocument>();
    // The stored bytes as they were filed.
    if (!WPLoad(d->doc, QByteArray::fromStdString(QStringToCp1252(text)), u"AUTO")) return nullptr;
    // Replaces the paper size the document came with. The unit is twips, 1440 to the inch: 11906 /
    // 1440 * 2.54 gives 21.0 cm, the width that the background painting below divides by.
    d->doc.pageFormat.paperw = 11906;  // A4
    d->doc.pageFormat.paperh = 16838;
    TWPLayoutCallbacks callbacks;
    // Supplies text for the two tick-box objects alone; for other names it returns false and
    // leaves the output string untouched.
    callbacks.textObjectText = [](const TWPTextObject& object, int, int pageCount, QString& out) {
        if (object.name != u"FORMCHECKBOX" && object.name != u"ANKREUZFELD") return false;
        TextObjectContext context;
        context.pageCount = pageCount;
        return TextObjectDisplayText(object, context, out);
    };
    const BackgroundPicture picture =
        BackgroundPictureOf(GetDocumentVariable(d->doc, QStringLiteral("HG")), schoolFolder);
    // A document without the variable, or whose picture file is gone, is laid out without a
    // background. The path is upper-cased first, so "logo.jpg" passes the test just as "LOGO.JPG"
    // does.
    if (!picture.file.isEmpty() && QFileInfo(picture.file).isFile()) {
        const QString upper = picture.file.toUpper();
        if (upper.contains(u".BMP") || upper.contains(u".JPG")) {
            const QImage image(picture.file);
            // Image and picture data are captured by value because the pages are painted after
            // this function has returned. Copying a QImage shares its pixels, so this costs
            // little.
            callbacks.paintPage = [image, picture](QPainter& painter, const QRectF& page, int, TWPPaintTarget, int) {
                // Picture position and size are in centimetres, and an A4 page is 21 cm wide. On a
                // page 2100 units wide this gives 100 units per cm, so a left offset of 2.5 cm
                // lands 250 units from the page edge.
                const double perCm = page.width() / 21.0;
                painter.drawImage(QRectF(page.left() + picture.left * perCm, page.top() + picture.top * perCm,
                                         picture.width * perCm, picture.height * perCm),
                                  image);
            };
        }
    }
    // Page size and callbacks have to be set by now, as the line and page breaks depend on them.
    d->layout = std::make_unique<TWPLayout>(d->doc, callbacks);
    d->layout->Run();
    return d;
}

}  // namespace

// Keeps references to the pupil file and its data module, so both must outlive the dialog. No data
// is read here; that is left to Prepare.
TfrmDokumentenverwaltung::TfrmDokumentenverwaltung(TQVAkte& file, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDokumentenverwaltung>()), file_(file), dm_(file.DataModule()) {
    ui_->setupUi(this);
    QTableWidget* t = ui_->sgDokumente;
    t->setColumnCount(colCount);
    // The labels follow the order of the Column enum, as do the cell texts in LoadOverview. A new
    // column has to be added in all three places.
    t->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Typ"), QStringLiteral("Datum"),
                                  QStringLiteral("Eintrag"), QStringLiteral("Schüler"), QStringLiteral("SNR"),
                                  QStringLiteral("Klasse"), QStringLiteral("Kategorie"), QStringLiteral("Status"),
                                  QStringLiteral("Termin"), QStringLiteral("S")});
    // Hidden columns still carry their items: SelectedId and RunDocuments read the ID and the type
    // back from them.
    for (int c : {int(colID), int(colTyp), int(colKategorie), int(colStatus)}) t->setColumnHidden(c, true);
    t->horizontalHeader()->setSectionResizeMode(colEintrag, QHeaderView::Stretch);
    // The entry and the pupil are painted from their HTML (title in bold,
    // two lines); the items keep plain texts.
    auto* html = new kxplatform::THtmlTemplateDelegate(QStringLiteral("{}"), t);
    t->setItemDelegateForColumn(colEintrag, html);
    t->setItemDelegateForColumn(colSchueler, html);
    // Long class or category names do not widen the window.
    for (QComboBox* box : {ui_->cbZeitraum, ui_->cbKlasse, ui_->cbKategorie}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    // With the Ignored policy the label's text does not count towards the minimum width, so a long
    // heading cannot widen the window either.
    ui_->lbUeberschrift->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_->btLoeschen->setToolTip(QStringLiteral("ausgewähltes Dokument aus Schülerakte löschen"));

    // The menu is a child of the dialog and is deleted with it.
    printMenu_ = new QMenu(this);
    // The object name gives each action a fixed handle that does not depend on its German caption.
    const auto add = [this](const char* name, const QString& text, auto slot) {
        QAction* a = printMenu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    add("mnuListeDrucken", QStringLiteral("Liste drucken"), [this] { PrintList(); });
    add("mnuEinzeldokument", QStringLiteral("Einzeldokument drucken..."), [this] { ShowEntry(); });
    add("mnuAlleDrucken", QStringLiteral("Alle Dokumente hintereinander drucken"), [this] { PrintAllDocuments(); });
    add("mnuAllePdf", QStringLiteral("Alle Dokumente in eine PDF-Datei speichern..."), [this] { SaveAllAsPdf(); });

    // Opens the menu upwards: its top is placed one menu height above the top edge of the button.
    // A menu 120 pixels high starts at y = -120 in button coordinates. The height is asked for at
    // each click.
    connect(ui_->btDrucken, &QPushButton::clicked, this,
            [this] { printMenu_->popup(ui_->btDrucken->mapToGlobal(QPoint(0, -printMenu_->sizeHint().height()))); });
    connect(ui_->btAnzeigen, &QPushButton::clicked, this, [this] { ShowEntry(); });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this] { ShowEntry(); });
    connect(ui_->btLoeschen, &QPushButton::clicked, this, [this] { DeleteEntry(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    // Does nothing while Prepare is filling the choosers, so that half-filled controls do not
    // start a query.
    const auto reload = [this] {
        if (!loading_) LoadOverview();
    };
    // The activated signal is sent for a choice made by the user, not for an index set in code.
    // Methods that set an index themselves therefore have to call LoadOverview if the table is to
    // follow.
    connect(ui_->cbZeitraum, qOverload<int>(&QComboBox::activated), this, reload);
    connect(ui_->cbKategorie, qOverload<int>(&QComboBox::activated), this, reload);
    // Class and pupil number replace each other: choosing a class empties the pupil field, and
    // typing in the pupil field sets the class back to all. Clearing comes before the reload, or
    // the old number would still narrow the result.
    connect(ui_->cbKlasse, qOverload<int>(&QComboBox::activated), this, [this, reload] {
        ui_->edSchueler->clear();
        reload();
    });
    connect(ui_->cbNurNotizen, &QCheckBox::toggled, this, reload);
    connect(ui_->cbNurUnerledigt, &QCheckBox::toggled, this, reload);
    // Typing resets the class at once, but the query waits for the Return key, so it is not run
    // for every digit.
    connect(ui_->edSchueler, &QLineEdit::textEdited, this, [this] { ui_->cbKlasse->setCurrentIndex(0); });
    connect(ui_->edSchueler, &QLineEdit::returnPressed, this, reload);
    // Lets eventFilter see mouse presses that go to the line edit and would not reach the dialog
    // otherwise.
    ui_->edSchueler->installEventFilter(this);
}

TfrmDokumentenverwaltung::~TfrmDokumentenverwaltung() = default;

// Refills all choosers, which puts class and category back to their "all" entries, and then loads
// the table once. Check boxes and the pupil field keep their state, so they still count in that
// load.
void TfrmDokumentenverwaltung::Prepare() {
    loading_ = true;
    setWindowTitle(QStringLiteral(" ") + file_.Title + QStringLiteral(" - ") + dm_.Prog().DatabaseName);
    QString groupWord = QStringLiteral("Klasse");
    // Schools may use their own word for a class. If it is empty or cannot be read, "Klasse" stays
    // in the column header and the label.
    try {
        if (!QVSchule().Gruppenbezeichnung.isEmpty()) groupWord = QVSchule().Gruppenbezeichnung;
    } catch (const std::exception&) {
    }
    ui_->sgDokumente->horizontalHeaderItem(colKlasse)->setText(groupWord);
    ui_->lbKlasse->setText(groupWord + QLatin1Char(':'));
    // A failed load is not reported; the chooser then offers whatever KlassenList holds at that
    // moment.
    try {
        dm_.LoadKlassenList();
    } catch (const std::exception&) {
    }
    ui_->cbKlasse->clear();
    ui_->cbKlasse->addItem(kAllClasses);
    ui_->cbKlasse->addItems(KlassenList);
    ui_->cbZeitraum->clear();
    ui_->cbZeitraum->addItems(OverviewPeriods());
    ui_->cbZeitraum->setCurrentText(QStringLiteral("Schulhalbjahr"));
    // Has to come before the Categories list is copied into the chooser below.
    file_.LoadCategories();
    ui_->cbKategorie->clear();
    ui_->cbKategorie->addItem(kAllDocumentCategories);
    ui_->cbKategorie->addItems(file_.Categories);
    QPalette palette = ui_->pnOben->palette();
    palette.setColor(QPalette::Window, dm_.Prog().ColorScheme == 2 ? QColor(128, 128, 128) : QColor(0, 64, 160));
    ui_->pnOben->setPalette(palette);
    loading_ = false;
    LoadOverview();
}

// The close button is connected to accept, so leaving by it gives true, while Escape rejects the
// dialog and gives false.
bool TfrmDokumentenverwaltung::Execute() {
    Prepare();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// Reads the controls afresh on each call and stores nothing. Index 0 in the class or category
// chooser becomes an empty string, meaning no restriction, so "<alle>" does not get into the
// statement as a class name. The period is worked out from its caption and today's date.
OverviewFilter TfrmDokumentenverwaltung::Filter() const {
    OverviewFilter f;
    f.pupilId = PupilNumberOf(ui_->edSchueler->text());
    f.klasse = ui_->cbKlasse->currentIndex() > 0 ? ui_->cbKlasse->currentText() : QString();
    f.category = ui_->cbKategorie->currentIndex() > 0 ? ui_->cbKategorie->currentText() : QString();
    f.period = PeriodOf(ui_->cbZeitraum->currentText(), CurrentClock().Today());
    f.notesOnly = ui_->cbNurNotizen->isChecked();
    f.openOnly = ui_->cbNurUnerledigt->isChecked();
    return f;
}

QString TfrmDokumentenverwaltung::Heading() const { return ui_->lbUeberschrift->text(); }

// Rebuilds the table from the current filter: heading first, then one row per record, then the
// count and the buttons. Database errors end in a message box and are not passed on; rows added
// before the error stay in the table and in the count.
void TfrmDokumentenverwaltung::LoadOverview() {
    // 1.-4.
    const OverviewFilter f = Filter();
    // Leaves the chosen texts, including the "all" captions, in the shared report selection.
    ReportSelection().Klasse = ui_->cbKlasse->currentText();
    ReportSelection().Kategorie = ui_->cbKategorie->currentText();
    const double today = CurrentClock().Today();
    ui_->lbUeberschrift->setText(OverviewHeading(f.period, today));
    // 5.-7.
    QTableWidget* t = ui_->sgDokumente;
    // Removing the rows also deletes their items. The counter goes back to zero with them, so a
    // query that fails at once leaves the buttons hidden.
    t->setRowCount(0);
    entries_ = 0;
    // This query belongs to the data module and is shared, so each path below closes it again.
    kxdb::TKXDBQuery& q = dm_.Qy;
    try {
        TListStatement(q).Add(OverviewStatement(f)).Open();
        const QStyle* style = QApplication::style();
        for (q.First(); !q.Eof(); q.Next()) {
            const int row = t->rowCount();
            t->insertRow(row);
            const QString type = DocumentFieldText(q.FieldByName("Typ")).trimmed();
            const int status = q.FieldByName("Status").IsNull() ? 0 : q.FieldByName("Status").AsInteger();
            const double reminder = FieldDate(q.FieldByName("DatumV"));
            // The entry and the pupil are shown in two lines with the title
            // in bold; the cells' own texts stay plain.
            const QString title = DocumentFieldText(q.FieldByName("Bezeichnung"));
            // The content field is read in notes mode alone; in the normal view its text is not
            // shown.
            const QString notes = f.notesOnly ? DocumentFieldText(q.FieldByName("Daten")) : QString();
            // Titles, notes and names are escaped before they are put between the tags, so a title
            // such as "Note < 4" appears as typed and is not taken for markup.
            QString entryHtml = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>");
            if (f.notesOnly) entryHtml += QStringLiteral("<br>") + notes.toHtmlEscaped();
            const QString name = DocumentFieldText(q.FieldByName("Name"));
            const QString firstName = DocumentFieldText(q.FieldByName("Vorname"));
            const QString pupilHtml = name.toHtmlEscaped() + QStringLiteral("<br>") + firstName.toHtmlEscaped();
            // One text for each column in enum order, eleven in all. The loop below indexes this
            // list up to colCount, so a missing text would read past its end. The last one is
            // empty because column S shows just an icon.
            const QStringList cells{QString::number(q.FieldByName("ID").AsInteger()),
                                    type,
                                    FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), FieldDate(q.FieldByName("DatumE"))),
                                    f.notesOnly ? title + QStringLiteral("\n") + notes : title,
                                    name + QStringLiteral(", ") + firstName,
                                    QString::number(q.FieldByName("SID").AsInteger()),
                                    DocumentFieldText(q.FieldByName("Klasse")),
                                    DocumentFieldText(q.FieldByName("Kategorie")),
                                    QString::number(status),
                                    FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), reminder),
                                    QString()};
            // The table takes ownership of each item.
            for (int c = 0; c < colCount; ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
            // The delegate paints the HTML from this role, while the item's own text remains
            // plain.
            t->item(row, colEintrag)->setData(kxplatform::THtmlTemplateDelegate::HtmlRole, entryHtml);
            t->item(row, colSchueler)->setData(kxplatform::THtmlTemplateDelegate::HtmlRole, pupilHtml);
            t->item(row, colEintrag)->setIcon(TypeIcon(type));
            // Follow-up, and a reminder due or to come.
            if (status > 0)
                t->item(row, colS)->setIcon(style->standardIcon(QStyle::SP_DialogApplyButton));
            else if (reminder > 1)
                t->item(row, colS)->setIcon(style->standardIcon(reminder <= today ? QStyle::SP_MessageBoxWarning
                                                                                  : QStyle::SP_MessageBoxInformation));
            ++entries_;
        }
        // The result set is closed before its table is dropped, and the shared query is then free
        // for the drop statement.
        CloseDocumentQuery(q);
        // Failing to drop the table is ignored, as the rows have already been read and the view is
        // complete.
        try {
            q.SetSQL(DropOverviewTableStatement().toStdString());
            q.ExecSQL();
        } catch (const std::exception&) {
        }
        CloseDocumentQuery(q);
    } catch (const std::exception&) {
        CloseDocumentQuery(q);
        Ui().MessageBox(QStringLiteral("Fehler 301: Schülerakten konnte nicht gelesen werden.\r\n"
                                       "Bitte führen Sie die Reparaturfunktion aus (Datei>Datensicherung>Reparieren)."),
                        dm_.Prog().ProductName, UiIcon::Error);
    }
    // An empty result still shows one blank row. It has no items, which is why SelectedId and
    // RunDocuments test the ID item for null.
    if (entries_ == 0) t->setRowCount(1);
    // Notes can run over several lines, so the row heights have to follow the text.
    if (f.notesOnly) t->resizeRowsToContents();
    ui_->lbAnzahl->setText(QString::number(entries_) + QStringLiteral(" Einträge gefunden"));
    // Without entries there is nothing to print, show or delete, so the three buttons disappear
    // until a later load finds some.
    for (QWidget* w : {static_cast<QWidget*>(ui_->btDrucken), static_cast<QWidget*>(ui_->btAnzeigen),
                       static_cast<QWidget*>(ui_->btLoeschen)})
        w->setVisible(entries_ > 0);
}

// Returns -1 when no row is current, when the row is the blank one of an empty result, or when the
// ID text is not a number. The type is written as soon as the row has an ID item, so callers
// should go by the returned ID first.
int TfrmDokumentenverwaltung::SelectedId(QString* type) const {
    const QTableWidget* t = ui_->sgDokumente;
    const int row = t->currentRow();
    if (row < 0 || t->item(row, colID) == nullptr) return -1;
    bool ok = false;
    const int id = t->item(row, colID)->text().toInt(&ok);
    if (type != nullptr) *type = t->item(row, colTyp)->text();
    return ok ? id : -1;
}

// Serves both the button and a double click, which can also hit the blank row; that one gives -1
// and ends here. The stored type decides which viewer opens. Errors from any of them end in the
// same message.
void TfrmDokumentenverwaltung::ShowEntry() {
    QString type;
    const int id = SelectedId(&type);
    if (id < 0) return;
    const QString title = dm_.Prog().ProductName;
    try {
        switch (ShowingOf(type)) {
            case EntryShowing::Note:
                // A changed note may have a new title, text or date, so the table is read again,
                // but just when EditNote returns true.
                if (file_.EditNote(id)) LoadOverview();
                break;
            case EntryShowing::LetterEditor:
                Letters().TfrmWPDBText_EditStoredDocument(file_.GetEntryText(id), id);
                break;
            case EntryShowing::Picture:
                file_.ShowPictureEntry(id);
                break;
            case EntryShowing::File:
                file_.OpenEntryFile(id);
                break;
        }
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht gelesen werden."), title, UiIcon::Error);
    }
}

// Asks first and names the document by its ID. The table is reloaded after a refusal or an error
// as well, so it shows what the database really holds; just a missing selection returns without a
// reload.
void TfrmDokumentenverwaltung::DeleteEntry() {
    const QString title = dm_.Prog().ProductName;
    const int id = SelectedId();
    if (id < 0) {
        Ui().MessageBox(QStringLiteral("Kein Dokument zum Löschen ausgewählt."), title, UiIcon::Information);
        return;
    }
    if (AskPupilFileAction(dm_.Prog().ProductName,
                           QStringLiteral("Eintrag aus ") + file_.Title + QStringLiteral(" löschen?"),
                           QStringLiteral("Das Dokument <b>DID ") + QString::number(id) + QStringLiteral("</b> ") +
                               QStringLiteral("wird aus der Datenbank gelöscht"),
                           QStringLiteral("Dokument löschen"), int(UiIcon::Warning))) {
        try {
            file_.DeleteEntry(id);
        } catch (const std::exception&) {
            Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht gelöscht werden."), title, UiIcon::Error);
        }
    }
    LoadOverview();
}

// Builds the report from the controls as they stand now, not from the table rows. The same filter
// picks the template and the statement, so the two match each other.
void TfrmDokumentenverwaltung::PrintList() {
    const OverviewFilter f = Filter();
    const TemplateChoice choice = OverviewReportTemplate(f);
    ShowPupilFileReport(dm_, OverviewReportStatement(f), choice.file, choice.resource,
                        OverviewReportTitle(ui_->cbKategorie->currentText(), ui_->cbKlasse->currentText(), f.pupilId,
                                            CurrentClock().Today()));
}

// Asks once for the whole batch; which rows are really printed is decided in RunDocuments by their
// type.
void TfrmDokumentenverwaltung::PrintAllDocuments() {
    if (!AskPupilFileAction(
            dm_.Prog().ProductName, QStringLiteral("Alle Dokumente drucken?"),
            QStringLiteral(
                "<b>Möchten Sie alle in der Gesamtübersicht ausgewählten Dokumente hintereinander "
                "ausdrucken?</b><br><br>"
                "Gedruckt werden alle Dokumente, die mit der eingebauten Textverarbeitung erstellt wurden (Typ XQV, "
                "XQT, "
                "TXT, RTF, NOTIZ).<br><br>Andere Dateitypen können mit der zugehörigen Anwendung ausgedruckt werden."),
            QStringLiteral("Dokumente drucken"), int(UiIcon::None)))
        return;
    RunDocuments(Output::Printer, QString());
}

// As with printing, the question comes first and the file name second. Cancelling either one ends
// the action before any document is laid out.
void TfrmDokumentenverwaltung::SaveAllAsPdf() {
    if (!AskPupilFileAction(
            dm_.Prog().ProductName, QStringLiteral("Alle Dokumente als PDF speichern?"),
            QStringLiteral(
                "<b>Möchten Sie alle in der Gesamtübersicht ausgewählten Dokumente in eine PDF-Datei "
                "speichern?</b><br><br>"
                "Berücksichtigt werden alle Dokumente, die mit der eingebauten Textverarbeitung erstellt wurden (Typ "
                "XQV, "
                "XQT, TXT, RTF).<br><br>Andere Dateitypen können mit der zugehörigen Anwendung verarbeitet werden."),
            QStringLiteral("PDF speichern"), int(UiIcon::None)))
        return;
    FileDialogSpec save;
    save.caption = QStringLiteral("Dokument speichern unter...");
    save.folder = QStringLiteral("Dokumente.pdf");
    save.filter = QStringLiteral("PDF-Datei (*.pdf)");
    save.defaultSuffix = QStringLiteral("pdf");
    const QString target = Ui().SaveFileName(save);
    if (target.isEmpty()) return;
    RunDocuments(Output::Pdf, target);
}

// Lays out each suitable row and then hands all of them over together, so the result is one print
// job or one PDF. Empty, unreadable or rejected documents are skipped without a message; just when
// nothing is left is the user told. The file name is used for PDF output alone.
void TfrmDokumentenverwaltung::RunDocuments(Output output, const QString& pdfFile) {
    TQVProg& prog = dm_.Prog();
    const QString title = prog.ProductName;
    ui_->btDrucken->setEnabled(false);
    prog.ShowWaitInfo(output == Output::Pdf ? QStringLiteral("PDF speichern") : QStringLiteral("Dokument drucken"));
    // The destructor takes down the wait window and enables the button again on every way out,
    // including the early returns and exceptions.
    struct Restore {
        TfrmDokumentenverwaltung* self;
        TQVProg& prog;
        QWidget* button;
        ~Restore() {
            prog.HideWaitInfo();
            button->setEnabled(true);
        }
    } restore{this, prog, ui_->btDrucken};
    HourglassCursor hourglass;

    // Owns the laid-out documents, while the page list below holds plain pointers into them. It
    // therefore has to live until the output is written.
    std::vector<std::unique_ptr<LaidOutDocument>> documents;
    std::vector<TWPPageSelection> pages;
    const QTableWidget* t = ui_->sgDokumente;
    const QString schoolFolder = dm_.GetDatabaseFolder();
    for (int row = 0; row < t->rowCount(); ++row) {
        if (t->item(row, colID) == nullptr) continue;
        bool ok = false;
        const int id = t->item(row, colID)->text().toInt(&ok);
        const QString type = t->item(row, colTyp)->text();
        // The type test depends on the output, so a row can be printable and still be left out of
        // the PDF.
        if (!ok || !(output == Output::Pdf ? IsPdfEntryType(type) : IsPrintableEntryType(type))) continue;
        prog.ShowWaitInfo(QStringLiteral("Dokument ") + QString::number(id));
        // Lets the wait window repaint with the new document number while the loop keeps this
        // thread busy.
        QApplication::processEvents();
        try {
            const QString text = file_.GetEntryText(id);
            if (text.isEmpty()) continue;
            std::unique_ptr<LaidOutDocument> d = LayOut(text, schoolFolder);
            if (!d || d->layout->PageCount() == 0) continue;
            // The layout pointer is taken before the move. It stays valid afterwards because
            // moving the unique_ptr does not move the document on the heap.
            pages.push_back({d->layout.get(), {}});
            documents.push_back(std::move(d));
        } catch (const std::exception&) {
            // A document that cannot be read is left out.
        }
    }
    if (pages.empty()) {
        Ui().MessageBox(QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."), title, UiIcon::Information);
        return;
    }
    QString error;
    if (output == Output::Pdf) {
        if (!WPWritePdf(pages, pdfFile, title, &error)) {
            Ui().MessageBox(error, title, UiIcon::Error);
            return;
        }
        // The finished PDF is shown.
        Desktop().OpenUrl(QUrl::fromLocalFile(pdfFile));
        return;
    }
    // The printer or a file, chosen for this print run.
    reports::PrintJobOptions options;
    options.jobName = title + QStringLiteral(" - Schülerakte");
    int pageCount = 0;
    // Adds up the pages of all documents for the print dialog: three documents of 2, 3 and 1 pages
    // give 6.
    for (const TWPPageSelection& p : pages) pageCount += p.layout->PageCount();
    // Taken down early so that the wait window does not stand in the way of the print dialog;
    // Restore hides it once more at the end.
    prog.HideWaitInfo();
    // Cancelling the dialog ends the run without a message and without output.
    if (!reports::Printing().ExecPrintDialog(options, pageCount, false, this)) return;
    if (!WPPrintTo(pages, options.jobName, options.outputFile, &error)) Ui().MessageBox(error, title, UiIcon::Error);
}

// A click into the empty pupil field fills in the number of the current pupil and reloads. With
// text already there, the click just places the cursor. The event is passed on in both cases, so
// the line edit still handles the press.
bool TfrmDokumentenverwaltung::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edSchueler && event->type() == QEvent::MouseButtonPress && ui_->edSchueler->text().isEmpty()) {
        // The current pupil's number.
        try {
            if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty())
                ui_->edSchueler->setText(QString::number(dm_.tbDaten.FieldByName("ID").AsInteger()));
        } catch (const std::exception&) {
        }
        // Set here because setText does not send textEdited, which would otherwise reset the
        // class.
        ui_->cbKlasse->setCurrentIndex(0);
        LoadOverview();
        ui_->edSchueler->setFocus();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
