/*
 * Turns a template and a set of rows into prepared pages and lets the user look at, correct, print
 * or export them. Both preview runs load the template, choose the master band and with it the data
 * mode, prepare the pages, hand them to the preview widget and then block in a modal dialog. While
 * pages are prepared, the report calls back for row changes and for names. Those callbacks read
 * and write the program-wide pupil, school and report-card objects, so the run leaves these
 * changed. The later edits work on the prepared pages held by the report and are followed by a
 * refresh of the widget.
 */
#include "reports/templates/frm_preview_fr.h"

#include <QAction>
#include <QGuiApplication>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/domain/qvzeugnis.h"
#include "core/helpers/file_helpers.h"
#include "core/helpers/text_helpers.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_dataset.h"
#include "platform/reports/page_preview.h"
#include "platform/reports/printer_service.h"
#include "platform/reports/template_designer.h"
#include "platform/system/desktop.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "reports/templates/frm_fr_edit_textfeld.h"
#include "reports/templates/preview_pdf.h"
#include "reports/templates/template_values.h"
#include "ui_frm_preview_fr.h"

namespace kx {

namespace {

// Must be the name given to rptDBDataset1_ in the header: bands and rebound views find their rows
// through this string.
const QString kDatasetName = QStringLiteral("rptDBDataset1");

// Closes the wait window the callers may have opened.
void HideCallersWaitInfo() {
    if (QVProg != nullptr) QVProg->HideWaitInfo();
}

}  // namespace

TfrmPreviewFR::TfrmPreviewFR(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmPreviewFR>()) {
    ui_->setupUi(this);
    setWindowState(windowState() | Qt::WindowMaximized);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("wpStatusPanel%1").arg(i + 1));
        // The page count keeps its natural width (stretch 0); the template name takes the rest of
        // the bar (stretch 1).
        ui_->wpStatus->addWidget(panels_[i], i == 0 ? 0 : 1);
    }
    reports::PagePreview* pv = ui_->rptPreview1;
    pv->SetThumbnailCaption(QStringLiteral("Seite #"));
    // The callback brings only the mouse button, so the modifier keys are asked for at the moment
    // of the click.
    pv->OnPageMouseDown = [this](int page, const reports::PagePrimitive* hit, Qt::MouseButton) {
        rptReport1ClickObject(page, hit, QGuiApplication::keyboardModifiers());
    };

    popup_ = new QMenu(pv);
    popup_->setObjectName(QStringLiteral("pmnuPreview"));
    deletePage_ = popup_->addAction(QStringLiteral("aktuelle Seite löschen"));
    deletePage_->setObjectName(QStringLiteral("pmnuDeletePage"));
    connect(deletePage_, &QAction::triggered, this, [this] { pmnuDeletePageClick(); });
    // The position arrives in the preview's own coordinates, whereas a popup is placed in screen
    // coordinates.
    connect(pv, &QWidget::customContextMenuRequested, this,
            [this, pv](const QPoint& pos) { popup_->popup(pv->mapToGlobal(pos)); });
    connect(pv, &reports::PagePreview::PageChanged, this, [this] { UpdateStatus(); });

    connect(ui_->btClose, &QToolButton::clicked, this, [this] { btCloseClick(); });
    connect(ui_->btPrint, &QToolButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->btPDF, &QToolButton::clicked, this, [this] { btPDFClick(); });
    connect(ui_->btTextEdit, &QToolButton::clicked, this, [this] { btTextEditClick(); });
    connect(ui_->btZoom100, &QToolButton::clicked, this, [this] { btZoom100Click(); });
    connect(ui_->btZoomWidth, &QToolButton::clicked, this, [this] { btZoomWidthClick(); });
    connect(ui_->btZoomPage, &QToolButton::clicked, this, [this] { btZoomPageClick(); });

    // The report's rows and values.
    rptDBDataset1_.OnFirst = [this] { rptDBDataset1First(); };
    rptDBDataset1_.OnNext = [this] { rptDBDataset1Next(); };
    // The report gets a pointer to a member of this window, so the row source can be exchanged
    // later with SetSource without registering again.
    report_.RegisterDataset(&rptDBDataset1_);
    report_.OnGetValue = [this](const QString& name, QVariant& value) { rptReport1GetValue(name, value); };
}

TfrmPreviewFR::~TfrmPreviewFR() {
    // The preview widget is a child destroyed by the QDialog base, after report_ is gone.
    // Detaching the page store here keeps it from holding a pointer to dead pages.
    ui_->rptPreview1->SetPageStore(nullptr);
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
    // This close also covers windows that never went through done(), such as one whose preparation
    // threw.
    try {
        aqy_.Close();
    } catch (...) {
    }
}

// Counts from 1, as the object names wpStatusPanel1 and wpStatusPanel2 do; any other index gives
// null.
QLabel* TfrmPreviewFR::StatusPanel(int index) const { return (index == 1 || index == 2) ? panels_[index - 1] : nullptr; }

// ---- loading and binding ------------------------------------------------------------

bool TfrmPreviewFR::LoadTemplate(const QString& templateFile, const QString& resourceName) {
    const QString path = NativePath(templateFile);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        report_.LoadFromFile(path);
        templatePath_ = path;
        return true;
    }
    if (resourceName.isEmpty()) return false;
    const QString resource = BuiltInTemplateResource(resourceName);
    QFile stream(resource);
    if (resource.isEmpty() || !stream.open(QIODevice::ReadOnly))
        throw reports::TemplateError(resourceName, 0, QStringLiteral("Die eingebaute Vorlage wurde nicht gefunden."));
    report_.LoadFromStream(stream, resourceName);
    // The requested file name is kept even though the built-in template was loaded, because the
    // status bar and the print job take their text from it. Only without a file name does the
    // resource name stand in.
    templatePath_ = templateFile.isEmpty() ? resourceName : templateFile;
    return true;
}

// The first name in the order that exists as a master band decides the mode, and later ones are
// not looked at. A template with both "Dokument" and "Fehlzeiten" thus gets mode 2 from
// ShowTemplatePreview but mode 3 from PrintTemplatePerClass. If no name fits, the mode stays 0 and
// no band is bound.
void TfrmPreviewFR::ChooseMasterBand(std::initializer_list<BandChoice> order, bool rebindEveryMode) {
    dataMode_ = 0;
    for (const BandChoice& choice : order) {
        reports::TemplateBand* band = report_.FindBand(QString::fromLatin1(choice.name));
        // A band of the right name but of another kind is passed over, so a header called
        // "Schueler" doesn't select mode 1.
        if (band == nullptr || band->kind != reports::TemplateBandKind::Master) continue;
        dataMode_ = choice.mode;
        band->dataset = kDatasetName;
        // Points the data views inside the band at the same rows. Without rebindEveryMode, modes 3
        // and 4 keep the view bindings stored in the template.
        if (rebindEveryMode || dataMode_ == 1 || dataMode_ == 2) reports::TemplateReport::RebindViews(*band, kDatasetName);
        return;
    }
}

// The pupil has to be filled before the card, since the card's class is copied from the pupil
// object. The signature lines get neutral texts for both offices.
void TfrmPreviewFR::ResetReportCard(bool fillPupilFromRow) {
    if (fillPupilFromRow && rptDBDataset1_.Source() != nullptr) FillSchuelerFromRecord(*rptDBDataset1_.Source());
    TQVZeugnis& zeugnis = QVZeugnis();
    zeugnis.Clear();
    zeugnis.Schuljahr = QVSchule().Schuljahr;
    zeugnis.Halbjahr = QVSchule().Halbjahr;
    zeugnis.Klasse = QVSchueler().Klasse;
    zeugnis.Ausstellungsort = QVSchule().Ort;
    zeugnis.UnterschriftSL = QStringLiteral("Schulleiter oder Schulleiterin");
    zeugnis.UnterschriftKL = QStringLiteral("Klassenlehrer oder Klassenlehrerin");
}

void TfrmPreviewFR::rptDBDataset1First() {
    // In these modes a row stands for a pupil, so pupil and card follow it. In modes 2 and 3 the
    // row is an entry or an absence, and the pupil object is left as the run set it.
    if (dataMode_ == 0 || dataMode_ == 1 || dataMode_ == 4) ResetReportCard(true);
}

void TfrmPreviewFR::rptDBDataset1Next() {
    if (dataMode_ == 0 || dataMode_ == 1 || dataMode_ == 4) ResetReportCard(true);
}

void TfrmPreviewFR::rptReport1GetValue(const QString& name, QVariant& value) {
    ResolveTemplateValue(name, value, rptDBDataset1_.Source());
}

// ---- the runs ---------------------------------------------------------------------------

void TfrmPreviewFR::ShowTemplatePreview(const QString& /*title*/, const QString& templateFile,
                                        kxplatform::TDataSet* query, const QString& resourceName) {
    setWindowTitle(QStringLiteral(" Druckvorschau"));
    if (!LoadTemplate(templateFile, resourceName)) return;
    rptDBDataset1_.SetSource(query);
    // Runs before the pupil is cleared below, so the card takes its class from the pupil the
    // caller had set. In modes 2 and 3 this is the card the whole run uses.
    ResetReportCard(false);
    ChooseMasterBand({{"Schueler", 1}, {"Zeugnis", 1}, {"Dokument", 2}, {"Fehlzeiten", 3}, {"Kalender", 4}}, false);

    QVSchueler().Clear();
    if (query != nullptr && query->Active()) {
        query->First();
        // Gives names outside the master band a pupil as well. Mode 4 gets its pupil from
        // rptDBDataset1First once the rows are walked.
        if (dataMode_ == 0 || dataMode_ == 1) FillSchuelerFromRecord(*query);
    }
    {
        // The enclosing block ends the hourglass before the dialog opens; otherwise the wait
        // cursor would stay during the whole modal preview.
        HourglassCursor hourglass;
        try {
            report_.Prepare();
        } catch (...) {
            // The wait window has to go before the error travels on, or it would still stand there
            // when the caller reports the failure.
            HideCallersWaitInfo();
            throw;
        }
        HideCallersWaitInfo();
    }
    ShowPreparedPages();
    Ui().ExecDialog(*this);
}

void TfrmPreviewFR::PrintTemplatePerClass(const QString& /*title*/, const QString& templateFile,
                                          kxplatform::TDataSet* query, const QString& resourceName,
                                          const QString& sql) {
    setWindowTitle(QStringLiteral("Druckvorschau"));
    ui_->rptPreview1->SetPageStore(nullptr);
    if (!LoadTemplate(templateFile, resourceName)) return;
    rptDBDataset1_.SetSource(&aqy_);
    // Here the views are rebound in every mode, because the rows come from the window's own query
    // and not from the caller's.
    ChooseMasterBand({{"Schueler", 1}, {"Fehlzeiten", 3}, {"Dokument", 2}, {"Kalender", 4}}, true);

    const QStringList classes = query != nullptr ? DistinctClasses(*query) : QStringList();
    {
        HourglassCursor hourglass;
        try {
            bool first = true;
            for (const QString& klasse : classes) {
                ReportSelection().Klasse = klasse;
                QVSchueler().Klasse = klasse;
                // The query is reused for each class, so it is closed before session, database and
                // statement are changed.
                aqy_.Close();
                if (QVProg != nullptr) {
                    aqy_.SetSessionName(QStringToCp1252(QVProg->SessionName));
                    aqy_.SetDatabaseName(QStringToCp1252(QVProg->EngineDatabaseName));
                }
                std::vector<std::string> lines;
                // Modes 1 to 3 narrow the caller's statement to the class; in the other modes the
                // query receives no statement lines. The query works with Windows-1252 bytes,
                // hence the conversion line by line.
                if (dataMode_ == 1 || dataMode_ == 2 || dataMode_ == 3)
                    for (const QString& line : PerClassStatement(sql, klasse)) lines.push_back(QStringToCp1252(line));
                aqy_.SetSQL(lines);
                try {
                    aqy_.Open();
                } catch (...) {
                    // That class gives the pages of a run without rows.
                }
                // Removes the previous class's pupil. If the query didn't open, the pupil stays
                // empty and no old name reaches this class's pages.
                QVSchueler().Clear();
                if (aqy_.Active()) {
                    aqy_.First();
                    if (dataMode_ == 0 || dataMode_ == 1) FillSchuelerFromRecord(aqy_);
                }
                // The argument tells the report to append. For the classes 5a, 5b and 5c it is
                // false, true, true: the first run starts the page set and the other two add to
                // it.
                report_.Prepare(!first);
                first = false;
            }
        } catch (...) {
            HideCallersWaitInfo();
            throw;
        }
        HideCallersWaitInfo();
    }
    ShowPreparedPages();
    Ui().ExecDialog(*this);
}

void TfrmPreviewFR::DesignTemplateFile(const QString& templateFile) {
    reports::DesignTemplateFile(NativePath(templateFile), parentWidget());
    // This window is not executed itself, so the result is set by hand for a caller that asks for
    // it.
    setResult(mrOk);
}

void TfrmPreviewFR::ShowPreparedPages() {
    reports::PagePreview* pv = ui_->rptPreview1;
    // The preview refers to the report's own page store, so later edits need only a refresh. The
    // destructor has to undo this link.
    pv->SetPageStore(&report_.Pages());
    pv->SetThumbnailsVisible(report_.Pages().PageCount() > 1);
    pv->ZoomToWidth();
    UpdateStatus();
}

// ---- the preview --------------------------------------------------------------------------

void TfrmPreviewFR::UpdateStatus() {
    // Asks whether the bar would show once the window does. A plain isVisible() would be false
    // here on the first call, which comes before the dialog opens, and the panels would stay
    // blank.
    if (!ui_->wpStatus->isVisibleTo(this)) return;
    const int pages = report_.Pages().PageCount();
    panels_[0]->setText(QStringLiteral(" ") + CountPhrase(pages, QStringLiteral(" Seite"), QStringLiteral(" Seiten")));
    panels_[1]->setText(QStringLiteral("Formular:  ") + QFileInfo(templatePath_).fileName());
    // A single page gets a calm navy frame; with several pages the red frame marks the current
    // one.
    ui_->rptPreview1->SetActiveFrameColor(pages == 1 ? QColor(0, 0, 128) : QColor(255, 0, 0));
    deletePage_->setEnabled(pages > 1);
}

// Check boxes switch on any click, whereas texts need Ctrl or the pressed edit button. The preview
// counts pages from 1 and the report from 0, so page 3 becomes index 2.
void TfrmPreviewFR::rptReport1ClickObject(int page, const reports::PagePrimitive* hit, Qt::KeyboardModifiers shift) {
    if (hit == nullptr) return;
    const int pageIndex = page - 1;
    if (hit->kind == reports::PrimitiveKind::CheckBox) {
        if (report_.ToggleCheckBox(pageIndex, hit)) ui_->rptPreview1->RefreshPages();
        return;
    }
    // The comparison is exact: Ctrl together with Shift does not open the editor.
    if (shift == Qt::ControlModifier || ui_->btTextEdit->isChecked()) EditReportMemoText(pageIndex, hit);
}

void TfrmPreviewFR::EditReportMemoText(int pageIndex, const reports::PagePrimitive* hit) {
    // Editable is a named text primitive, even an empty one, or any primitive for which the report
    // knows a memo text. Lines and pictures without such text are ignored.
    const bool memo = (hit->kind == reports::PrimitiveKind::Text && !hit->objectName.isEmpty()) ||
                      !report_.MemoText(pageIndex, hit).isEmpty();
    if (!memo) return;
    TfrmFREditTextfeld editor(this);
    QString name = hit->objectName;
    // Shortens the name for the title, so "Memo12" is shown as "M12". The replacement changes the
    // local copy only.
    editor.Title = QStringLiteral("Textfeld:  ") + name.replace(QStringLiteral("Memo"), QStringLiteral("M"));
    QString text = report_.MemoText(pageIndex, hit);
    text.remove(QStringLiteral("\r\n"));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    editor.Text = text;
    if (!editor.EditText()) return;
    if (report_.SetMemoText(pageIndex, hit, editor.Text)) ui_->rptPreview1->RefreshPages();
}

void TfrmPreviewFR::btTextEditClick() {
    // The button's checked state is the edit mode itself, read in rptReport1ClickObject. Here the
    // user is only told about it, and only when it is switched on.
    if (!ui_->btTextEdit->isChecked()) return;
    TaskDialogSpec spec;
    spec.title = QStringLiteral("Druckvorschau");
    spec.instruction = QStringLiteral("Ausdruck anpassen");
    spec.content = QStringLiteral(
        "<b>Der Bearbeitungsmodus wurde aktiviert.</b><br><br>Sie können jetzt kleine Änderungen am "
        "Ausdruckergebnis vornehmen, indem Sie direkt in der Druckvorschau Texte anklicken und ändern.<br><br>"
        "Diese Änderung gilt nur für den nachfolgenden Druck und wird nicht gespeichert.");
    spec.commonButtons = ubOk;
    spec.icon = UiIcon::Information;
    Ui().TaskDialog(spec);
}

void TfrmPreviewFR::btPrintClick() {
    reports::PrinterService& printers = reports::Printing();
    const int pages = report_.Pages().PageCount();
    reports::PrintJobOptions options;
    // Page numbers in a print range count from 1, so the preset covers the whole report before the
    // user narrows it in the dialog.
    options.range.from = 1;
    options.range.to = pages;
    options.jobName = QFileInfo(templatePath_).completeBaseName();
    if (!printers.ExecPrintDialog(options, pages, true, this)) return;
    QString error;
    if (!report_.Print(printers, options, &error)) {
        // After a failed print the window stays open for another try; only a successful one ends
        // it.
        Ui().MessageBox(error.isEmpty() ? QStringLiteral("Der Druck ist fehlgeschlagen.") : error,
                        QStringLiteral("Druckvorschau"), UiIcon::Error);
        return;
    }
    done(mrOk);
}

void TfrmPreviewFR::btPDFClick() {
    const QString name = dataMode_ == 1 ? QStringLiteral("Liste.pdf") : QStringLiteral("Formular.pdf");
    if (SaveTemplatePreviewAsPdf(report_, name, QVSchule().Schulname1,
                                 QVProg != nullptr ? QVProg->ProductName : QString()))
        done(mrOk);
}

// Closing a visible QDialog leads through reject() to done(), so the query is closed on this path
// too.
void TfrmPreviewFR::btCloseClick() { close(); }
void TfrmPreviewFR::btZoom100Click() { ui_->rptPreview1->Zoom100(); }
void TfrmPreviewFR::btZoomWidthClick() { ui_->rptPreview1->ZoomToWidth(); }
void TfrmPreviewFR::btZoomPageClick() { ui_->rptPreview1->ZoomToPage(); }

void TfrmPreviewFR::pmnuDeletePageClick() {
    reports::PagePreview* pv = ui_->rptPreview1;
    const int page = pv->PageNumber();
    // The last remaining page can't be deleted, which keeps the preview from running without
    // pages.
    if (report_.Pages().PageCount() <= 1 || !report_.DeletePage(page - 1)) return;
    pv->RefreshPages();
    // The number stays where it was unless the end was deleted: removing page 2 of 5 shows the
    // former page 3, and removing page 5 of 5 goes to min(5, 4) = 4.
    pv->SetPageNumber(std::min(page, report_.Pages().PageCount()));
    pv->SetThumbnailsVisible(report_.Pages().PageCount() > 1);
    UpdateStatus();
}

void TfrmPreviewFR::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Escape; here the key ends the preview with mrOk, as after printing.
    if (event->key() == Qt::Key_Escape) {
        done(mrOk);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The common exit of the dialog. The per-class query is released here, and an error while closing
// it is swallowed so that the window still goes away.
void TfrmPreviewFR::done(int result) {
    try {
        aqy_.Close();
    } catch (...) {
    }
    QDialog::done(result);
}

}  // namespace kx
