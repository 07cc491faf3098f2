/*
 * Walks the shared pupil table from first to last record, puts each one through Edit and Post, and
 * converts photos that need it. The start button leads to btStartClick, which does the guard, the
 * question, the walk and the report in one pass; Execute only shows the dialog and tells whether a
 * walk was run. The table's own cursor moves, so it stands elsewhere afterwards. An error while
 * editing a record is noted in its line and the walk goes on, while an error outside that step
 * ends the walk with the lines gathered so far.
 */
#include "records/batch/frm_daten_check.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/program/qvprog.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/batch/batch.h"
#include "records/editor/datenblatt_photo.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_daten_check.h"

namespace kx {

using namespace batch;

namespace {

// Brings the current record's photo to the passport format when it is
// neither 413 pixels wide nor 531 high; true when it was changed. A record
// without a photo keeps having none; bytes that are no picture throw.
bool NormalizeRecordPhoto(kxplatform::TField& bild) {
    // NULL and empty bytes both mean no photo. They are sorted out before loading, which would
    // fail on empty bytes and mark the record as faulty.
    if (bild.IsNull()) return false;
    const std::string stored = bild.AsString();
    if (stored.empty()) return false;
    // Passes the length explicitly, because picture data can contain zero bytes.
    const QByteArray bytes(stored.data(), static_cast<qsizetype>(stored.size()));
    QImage photo;
    if (!photo.loadFromData(bytes)) throw std::runtime_error("Das Bild kann nicht gelesen werden.");
    // A photo that already fits keeps its stored bytes and loses no quality through another JPEG
    // encoding.
    if (!PupilPhotoNeedsResampling(photo.size())) return false;
    const QByteArray jpeg = PupilPhotoJpeg(NormalizePupilPhoto(photo));
    // Thrown before the field is written, so the old photo is still in place.
    if (jpeg.isEmpty()) throw std::runtime_error("Das Bild kann nicht gespeichert werden.");
    bild.SetAsString(std::string(jpeg.constData(), static_cast<std::size_t>(jpeg.size())));
    return true;
}

}  // namespace

TfrmDatenCheck::TfrmDatenCheck(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDatenCheck>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" Datenprüfung - ") + ProgramDatabaseName(dm_));
    ui_->lbText->setText(
        QStringLiteral("Das Programm sucht nach ungültigen Daten und versucht, diese zu berichtigen. \r\n\r\n"
                       "Bitte erstellen Sie vorher immer eine aktuelle Datensicherung "
                       "(Datei>Datensicherung>Sichern)"));
    connect(ui_->btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
TfrmDatenCheck::~TfrmDatenCheck() = default;

// ran_ is never reset, so one run is enough for true, however often the button is used in the same
// dialog.
bool TfrmDatenCheck::Execute() {
    Ui().ExecDialog(*this);
    return ran_;
}

// Splits at the line feed with which btStartClick joined the lines. Splitting an empty text would
// give one empty line, hence the separate case.
QStringList TfrmDatenCheck::Report() const {
    const QString text = ui_->Bericht->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmDatenCheck::btStartClick() {
    // 1. read-only guard and confirmation
    if (!WritableOrTell(dm_)) return;
    if (!Ask(dm_, QStringLiteral("Möchten Sie die Datenprüfung starten?\r\n\r\n"
                                 "Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r\n"
                                 "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt "
                                 "haben.")))
        return;
    kxdb::TKXDBTable& t = dm_.tbDaten;
    // With the table closed there is nothing to walk, and ran_ keeps its value.
    if (!t.Active()) return;
    // 2. the walk in the current filter and order
    int counter = 0;
    QStringList report;
    {
        const HourglassCursor hourglass;
        ui_->btStart->setEnabled(false);
        ui_->btClose->setEnabled(false);
        ui_->Bericht->clear();
        // Keeps bound views from following each step of the walk. It must be paired with
        // EnableControls below, which is why exceptions are caught in between.
        t.DisableControls();
        try {
            for (t.First(); !t.Eof(); t.Next()) {
                // 2.1
                ++counter;
                // An ID of 42 is padded to "000042". Name and first name go in through one call,
                // so a percent sign in a name is not taken for a place marker.
                QString line = QStringLiteral("%1  %2, %3")
                                   .arg(t.FieldByName("ID").AsInteger(), 6, 10, QLatin1Char('0'))
                                   .arg(Cp1252ToQString(t.FieldByName("Name").AsString()),
                                        Cp1252ToQString(t.FieldByName("Vorname").AsString()));
                // 2.2 - 2.3
                try {
                    // Edit has to come first, since the photo function may write to the field.
                    // Post follows for unchanged records too.
                    t.Edit();
                    if (NormalizeRecordPhoto(t.FieldByName("Bild"))) line += QStringLiteral(" (Bild geändert)");
                    t.Post();
                } catch (const std::exception&) {
                    try {
                        // A failed Post can leave the record in edit state, and Cancel drops the
                        // change before Next moves on. If Edit itself failed, the table may still
                        // be browsing and there is nothing to cancel.
                        if (t.State() != kxplatform::TDataSetState::dsBrowse) t.Cancel();
                    } catch (const std::exception&) {
                    }
                    line += QStringLiteral(" (Fehler)");
                }
                // 2.4
                report << line;
            }
        } catch (const std::exception& error) {
            // The walk itself failed: the records so far are reported.
            report << QStringLiteral("Abgebrochen: ") + MessageBytesToQString(error.what());
        }
        // 3.
        try {
            // A failure here is swallowed so that the controls and buttons below come back in any
            // case.
            t.First();
        } catch (const std::exception&) {
        }
        t.EnableControls();
        ui_->Bericht->setPlainText(report.join(QLatin1Char('\n')));
        ui_->btStart->setEnabled(true);
        ui_->btClose->setEnabled(true);
    }
    // Also reached after a walk that broke off, so true means started, not completed. The counter
    // likewise includes records marked with an error.
    ran_ = true;
    if (dm_.SignalSound) dm_.SignalSound();
    Ui().MessageBox(QStringLiteral("Datenprüfung ausgeführt.\r\n(") + QString::number(counter) +
                        QStringLiteral(" Datensätze geprüft)"),
                    dm_.Prog().ProductName, UiIcon::Information);
}

}  // namespace kx
