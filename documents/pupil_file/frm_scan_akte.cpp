/*
 * Scans paper pages and files them as one TIFF entry for the current pupil. Prepare fills the
 * form, btScannenClick starts a new document and btFolgeseiteClick adds a page; both go through
 * AcquirePage, which collects the images in pages_. SaveScan turns that list into a single record
 * in the document table. The chosen scanner is kept in the installation settings and read again
 * whenever it is needed. UpdateSave enables saving once there is a title and at least one page.
 */
#include "documents/pupil_file/frm_scan_akte.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>
#include <QUuid>
#include <exception>

#include "core/program/qvprog.h"
#include "documents/pupil_file/frm_scan_quelle.h"
#include "documents/pupil_file/pupil_file.h"
#include "documents/pupil_file/tiff_pages.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_scan_akte.h"

namespace kx {

namespace {

const QString kScannerSection = QStringLiteral("Scanner");

// Splits the numeric date into its parts, since the date control needs a QDate; SaveScan goes the
// opposite way with EncodeDate.
QDate ScanDayOf(double value) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

// Reading and writing both get their settings here, so they use the same product key.
InstallationSettings ScannerSettings(const TdmData& dm) {
    return InstallationSettings(InstallationSettings::ProductKey(dm.Prog().ProductName));
}

}  // namespace

TfrmScanAkte::TfrmScanAkte(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmScanAkte>()), dm_(dm) {
    ui_->setupUi(this);
    connect(ui_->edTitel, &QLineEdit::textChanged, this, [this] { UpdateSave(); });
    connect(ui_->btQuelle, &QPushButton::clicked, this, [this] { btQuelleClick(); });
    connect(ui_->btScannen, &QPushButton::clicked, this, [this] { btScannenClick(); });
    connect(ui_->btFolgeseite, &QPushButton::clicked, this, [this] { btFolgeseiteClick(); });
    connect(ui_->btSpeichern, &QPushButton::clicked, this, [this] { SaveScan(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmScanAkte::~TfrmScanAkte() = default;

// Runs the whole dialog for the record on which the data module stands. Prepare has to come before
// the window is shown.
bool TfrmScanAkte::ScanForCurrentPupil(TdmData& dm) {
    TfrmScanAkte dialog(dm);
    dialog.Prepare();
    return Ui().ExecDialog(dialog) == QDialog::Accepted;
}

void TfrmScanAkte::Prepare() {
    setWindowTitle(QStringLiteral(" Dokumente einscannen"));
    QString pupil;
    // Without an open, non-empty pupil table, or after a read error, the name part of the label
    // stays empty.
    try {
        if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty())
            pupil = Cp1252ToQString(dm_.tbDaten.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                    Cp1252ToQString(dm_.tbDaten.FieldByName("Vorname").AsString());
    } catch (const std::exception&) {
    }
    ui_->lbSchueler->setText(QStringLiteral("Schülerakte:  ") + pupil);
    ui_->dtDatum->setDate(ScanDayOf(CurrentClock().Today()));
    ui_->cbStatus->setCurrentIndex(0);
    ui_->pbScan->setVisible(false);
    ui_->edTitel->setFocus();
    LoadCategories();
    ShowScannerName();
    UpdateSave();
}

// Offers the categories already in use first, followed by the usual ones. It works with a query of
// its own on the same session and database, so the data module's shared query is left alone.
void TfrmScanAkte::LoadCategories() {
    QStringList categories;
    kxdb::TKXDBQuery q;
    q.SetSessionName(dm_.Session.SessionName());
    q.SetDatabaseName(dm_.DataBase.DatabaseName());
    bool read = false;
    try {
        q.SetSQL(DistinctColumnStatement("Kategorie"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const QString value = Cp1252ToQString(q.FieldByName("Kategorie").AsString()).trimmed();
            if (!value.isEmpty()) categories << value;
        }
        // Reached just when all records were read; after an error the usual categories are not
        // added.
        read = true;
    } catch (const std::exception&) {
    }
    // Clean-up runs after success and failure alike. The query is closed first, then used again to
    // drop the memory table, and errors here do not affect the list.
    try {
        q.Close();
        q.SetSQL(DropMemoryTableStatement());
        q.ExecSQL();
        q.Close();
    } catch (const std::exception&) {
    }
    if (read) {
        for (const char* usual : {"Elternbrief", "Unfallmeldung", "Schülerbericht", "Zeugnis", "Laufbahnempfehlung",
                                  "Bescheinigung", "Krankmeldung", "Entschuldigung", "Urlaubsantrag", "Arztbericht"}) {
            const QString text = QString::fromUtf8(usual);
            // The comparison is exact, so a stored "Zeugnis" keeps its place and is not listed
            // twice.
            if (!categories.contains(text)) categories << text;
        }
    }
    ui_->cbKategorie->clear();
    ui_->cbKategorie->addItems(categories);
    // Adding items can select the first one. Index and text are cleared so that no category is
    // filed unless the user picks or types one.
    ui_->cbKategorie->setCurrentIndex(-1);
    ui_->cbKategorie->setEditText(QString());
}

// The scan buttons are visible just when a device name is stored. The label prefers the readable
// description and falls back to the device name.
void TfrmScanAkte::ShowScannerName() {
    try {
        const InstallationSettings settings = ScannerSettings(dm_);
        const QString name = settings.ReadString(kScannerSection, QStringLiteral("Geraet"));
        const QString description = settings.ReadString(kScannerSection, QStringLiteral("Bezeichnung"));
        const bool chosen = !name.isEmpty();
        ui_->lbScanner->setText(!chosen                  ? QStringLiteral("Scanner auswählen!")
                                : description.isEmpty() ? name
                                                        : description);
        ui_->btScannen->setVisible(chosen);
        ui_->btFolgeseite->setVisible(chosen);
    } catch (const std::exception&) {
        ui_->lbScanner->setText(QStringLiteral("Scannerdaten können nicht gelesen werden."));
    }
}

// If the settings cannot be read, the device name stays empty and the request is still returned.
// btQuelleClick uses the same name to mark the present scanner in the list.
ScanRequest TfrmScanAkte::SetTwainParams() const {
    ScanRequest request;
    try {
        request.device = ScannerSettings(dm_).ReadString(kScannerSection, QStringLiteral("Geraet"));
    } catch (const std::exception&) {
    }
    request.blackAndWhite = true;
    request.dpi = kScanDpi;
    return request;
}

void TfrmScanAkte::btQuelleClick() {
    std::vector<ScannerDevice> devices;
    QString error;
    {
        HourglassCursor hourglass;
        devices = ListScanners(&error);
    }
    if (devices.empty()) {
        Ui().MessageBox(QStringLiteral("Es wurde kein Scanner gefunden.") +
                            (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                        dm_.Prog().ProductName, UiIcon::Warning);
        ShowScannerName();
        return;
    }
    TfrmScanQuelle chooser(this);
    chooser.Fill(devices, SetTwainParams().device);
    if (chooser.Execute()) {
        const ScannerDevice chosen = chooser.Chosen();
        try {
            InstallationSettings settings = ScannerSettings(dm_);
            // Name and description are stored together: the name addresses the device, the
            // description is for display.
            settings.WriteString(kScannerSection, QStringLiteral("Geraet"), chosen.name);
            settings.WriteString(kScannerSection, QStringLiteral("Bezeichnung"), chosen.description);
        } catch (const std::exception&) {
            Ui().MessageBox(QStringLiteral("Scannerdaten können nicht gespeichert werden."), dm_.Prog().ProductName,
                            UiIcon::Error);
        }
    }
    ShowScannerName();
}

// Drops the earlier pages before scanning, so a failed first page leaves an empty document.
void TfrmScanAkte::btScannenClick() {
    pages_.clear();
    ui_->imgScan->clear();
    AcquirePage();
}

void TfrmScanAkte::btFolgeseiteClick() { AcquirePage(); }

// Fetches one page and appends it to pages_. A failed scan shows a message and keeps the pages
// already there, so a following page can simply be tried again.
void TfrmScanAkte::AcquirePage() {
    QString error;
    QImage page;
    // Saving is hidden while the page is on its way and shown again after success or failure.
    ui_->btSpeichern->setVisible(false);
    {
        HourglassCursor hourglass;
        const ScanRequest request = SetTwainParams();
        ui_->pbScan->setValue(0);
        ui_->pbScan->setVisible(true);
        try {
            page = ScanPage(
                request,
                [this](int percent) {
                    ui_->pbScan->setValue(percent);
                    // Repaints the progress bar but holds back clicks and keys, so no second scan
                    // or save can start from inside this callback.
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                },
                &error);
        } catch (const std::exception& e) {
            // The page is still null here, so the exception ends in the same message as an
            // ordinary scan failure.
            error = QString::fromLocal8Bit(e.what());
        }
        ui_->pbScan->setVisible(false);
        ui_->btSpeichern->setVisible(true);
    }
    if (page.isNull()) {
        Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht eingescannt werden.\r\n") + error,
                        dm_.Prog().ProductName, UiIcon::Error);
    } else {
        pages_.push_back(page);
    }
    ShowLastPage();
    UpdateSave();
}

void TfrmScanAkte::ShowLastPage() {
    ui_->lbSeiten->setText(pages_.empty()       ? QString()
                           : pages_.size() == 1 ? QStringLiteral("1 Seite")
                                                : QString::number(pages_.size()) + QStringLiteral(" Seiten"));
    if (pages_.empty()) {
        ui_->imgScan->clear();
        return;
    }
    // Limits the preview to between 10 and 4000 pixels each way: a label of 5000 x 3000 gives 4000
    // x 3000, one of 0 x 0 gives 10 x 10. Just the preview is scaled; pages_ keeps the full scan
    // for saving.
    const QSize room = ui_->imgScan->size().boundedTo(QSize(4000, 4000)).expandedTo(QSize(10, 10));
    ui_->imgScan->setPixmap(
        QPixmap::fromImage(pages_.back().scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmScanAkte::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The preview is scaled again from the stored page, so repeated resizing does not blur it.
    ShowLastPage();
}

void TfrmScanAkte::UpdateSave() {
    ui_->btSpeichern->setEnabled(!ui_->edTitel->text().trimmed().isEmpty() && !pages_.empty());
}

// Returns true once the record is posted and false when title or pages are missing or an error
// occurred. It checks the same two conditions as UpdateSave, since it can also be called without
// the button.
bool TfrmScanAkte::SaveScan() {
    if (pages_.empty() || ui_->edTitel->text().trimmed().isEmpty()) return false;
    // 1.
    int pupilId = -1;
    try {
        if (dm_.tbDaten.Active()) pupilId = dm_.tbDaten.FieldByName("ID").AsInteger();
    } catch (const std::exception&) {
    }
    const QDate day = ui_->dtDatum->date();
    const double date = kxplatform::EncodeDate(day.year(), day.month(), day.day());
    const QString title = ui_->edTitel->text().trimmed();
    const QString category = ui_->cbKategorie->currentText().trimmed();
    // Keeps the status within 0 to 4: "7" becomes 4, and text that is not a number counts as 0.
    const int status = qBound(0, ui_->cbStatus->currentText().toInt(), 4);

    // 2.
    kxdb::TKXDBTable t;
    t.SetSessionName(dm_.Session.SessionName());
    t.SetDatabaseName(dm_.DataBase.DatabaseName());
    t.SetTableName("dokumente.dat");
    try {
        // The TIFF is built before the table is opened, so a failed conversion leaves no
        // half-filled record. An empty result is thrown to share the error path below.
        const QByteArray tiff = WriteBilevelTiff(pages_, kScanDpi);
        if (tiff.isEmpty()) throw std::runtime_error("TIFF");
        HourglassCursor hourglass;
        t.Open();
        t.Append();
        t.FieldByName("GUID").SetAsString(QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString());
        t.FieldByName("DatumE").SetAsDateTime(date);
        t.FieldByName("SID").SetAsInteger(pupilId);
        t.FieldByName("DatumB").SetAsDateTime(CurrentClock().Today());
        // Cut to 100 characters before the conversion, and the category below to 25; Windows-1252
        // uses one byte per character, so these are also the byte lengths.
        t.FieldByName("Bezeichnung").SetAsString(QStringToCp1252(title.left(100)));
        t.FieldByName("Typ").SetAsString("TIF");
        t.FieldByName("Bearbeiter").SetAsString(std::string());
        t.FieldByName("Kategorie").SetAsString(QStringToCp1252(category.left(25)));
        t.FieldByName("Status").SetAsInteger(status);
        // The length is given explicitly because image data contains zero bytes, at which a plain
        // C string would end.
        t.FieldByName("Daten").SetAsString(std::string(tiff.constData(), static_cast<std::size_t>(tiff.size())));
        t.Post();
        t.Close();
    } catch (const std::exception&) {
        // 3.
        try {
            // A record that was appended but not posted is discarded. Errors while doing so are
            // swallowed, so that the message still appears.
            if (t.Active() && t.State() == kxplatform::TDataSetState::dsInsert) t.Cancel();
        } catch (const std::exception&) {
        }
        Ui().MessageBox(QStringLiteral("Fehler beim Eintrag in die Schülerakte"), dm_.Prog().ProductName,
                        UiIcon::Error);
        return false;
    }
    // The signal is an optional callback and is skipped when none is set.
    if (dm_.SignalSound) dm_.SignalSound();
    return true;
}

}  // namespace kx
