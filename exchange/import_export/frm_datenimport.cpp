/*
 * Connects the buttons of the import window to the functions in ops_, with the import gate in
 * front of each. A handler asks PassImportGate first and returns without a trace when it refuses.
 * The two XML rows then let the user choose a file and look at its root element before an import
 * starts. Other handlers pass a setting, a product or a page on, or bring the main view up to date
 * afterwards.
 */
#include "exchange/import_export/frm_datenimport.h"

#include <QPushButton>

#include "core/program/qvprog.h"
#include "core/settings/qvoptions.h"
#include "exchange/exchange_file/import_gate.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_datenimport.h"

namespace kx {

TfrmDatenimport::TfrmDatenimport(TdmData& dm, ImportExportOperations operations, QWidget* parent)
    : QDialog(parent), dm_(dm), ops_(std::move(operations)), ui_(std::make_unique<Ui::TfrmDatenimport>()) {
    ui_->setupUi(this);
    using B = ExchangeButton<TfrmDatenimport>;
    const B buttons[] = {
        {"BitBtn2", &TfrmDatenimport::BitBtn2Click},
        {"BitBtn3", &TfrmDatenimport::BitBtn3Click},
        {"btImportSchuelerTabelle", &TfrmDatenimport::btImportSchuelerTabelleClick},
        {"btImportWJ7", &TfrmDatenimport::btImportWJ7Click},
        {"btImportWJ6", &TfrmDatenimport::btImportWJ6Click},
        {"btImportWJ5", &TfrmDatenimport::btImportWJ5Click},
        {"BitBtn1", &TfrmDatenimport::BitBtn1Click},
        {"BitBtn8", &TfrmDatenimport::BitBtn8Click},
        {"btImportQVSAustausch", &TfrmDatenimport::btImportQVSAustauschClick},
        {"btImportZugaenger", &TfrmDatenimport::btImportZugaengerClick},
    };
    // The handler pointer is copied into the lambda, as the array is gone when a button is
    // clicked.
    for (const B& b : buttons) ConnectExchangeButton(*this, b.name, [this, h = b.handler] { (this->*h)(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The form class is complete only here, which deleting it through unique_ptr requires.
TfrmDatenimport::~TfrmDatenimport() = default;

bool TfrmDatenimport::Execute() { return Ui().ExecDialog(*this) == QDialog::Accepted; }

QString TfrmDatenimport::ChooseXmlFile() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("XML-Datei öffnen...");
    spec.filter = QStringLiteral("XML-Datei (*.xml)");
    return Ui().OpenFileName(spec);
}

void TfrmDatenimport::ShowNoUsableData() {
    Ui().MessageBox(QStringLiteral("Die ausgewählte XML-Datei enthält keine verwendbaren Daten."),
                    dm_.Prog().ProductName);
}

// The gate comes before the file dialog, so nobody chooses a file for an import that may not run.
// Cancelling the dialog ends the row without a message.
void TfrmDatenimport::BitBtn2Click() {
    // 1.
    if (!PassImportGate(dm_.Prog())) return;
    // 2.
    const QString file = ChooseXmlFile();
    if (file.isEmpty()) return;
    // 3. to 5.
    const QString root = XmlRootName(file);
    // Each reader's case has its own freeze, which ends with its block. The message for an
    // unusable file therefore appears with the display unfrozen.
    switch (PupilXmlReaderFor(root)) {
        case XmlPupilReader::None:
            ShowNoUsableData();
            return;
        case XmlPupilReader::Danis: {
            const DisplayFreeze freeze(dm_);
            ops_.importDanisXml(file);
            return;
        }
        case XmlPupilReader::Own: {
            const DisplayFreeze freeze(dm_);
            ops_.importSchuelerXml(file);
            return;
        }
    }
}

// Whatever importDbf returns is stored, so an empty result clears the remembered file. A refused
// gate leaves the setting untouched.
void TfrmDatenimport::BitBtn3Click() {
    if (!PassImportGate(dm_.Prog())) return;
    const QString category = QStringLiteral("PROGRAMM"), name = QStringLiteral("Importdatei");
    const QString chosen = ops_.importDbf(QVOptions().GetString(category, name, QString()));
    QVOptions().SetString(category, name, chosen);
}

void TfrmDatenimport::btImportSchuelerTabelleClick() {
    if (!PassImportGate(dm_.Prog())) return;
    ops_.importGrid();
}

// The shared path of the four sibling programs. The gate is asked before the display is frozen,
// and the freeze holds until the import returns or throws.
void TfrmDatenimport::SiblingImport(SiblingProduct product) {
    if (!PassImportGate(dm_.Prog())) return;
    const DisplayFreeze freeze(dm_);
    ops_.importSibling(product);
}

void TfrmDatenimport::btImportWJ7Click() { SiblingImport(SiblingProduct::Zensaro7); }
void TfrmDatenimport::btImportWJ6Click() { SiblingImport(SiblingProduct::Zensaro6); }
void TfrmDatenimport::btImportWJ5Click() { SiblingImport(SiblingProduct::Zensaro5); }
void TfrmDatenimport::BitBtn1Click() { SiblingImport(SiblingProduct::Medianor); }

void TfrmDatenimport::BitBtn8Click() {
    if (!PassImportGate(dm_.Prog())) return;
    const QString file = ChooseXmlFile();
    if (file.isEmpty()) return;
    // Redraws the window at once instead of through the event loop, which has to wait while the
    // file is read.
    repaint();
    // Unlike the pupil import, which has a reader for other roots too, this row turns away every
    // root that IsAbsenceXmlRoot does not accept.
    if (!IsAbsenceXmlRoot(XmlRootName(file))) {
        ShowNoUsableData();
        return;
    }
    ops_.importFehlzeitenXml(file);
}

// The class list and the table are renewed after the import, whatever its outcome, as no result is
// checked. Only the refresh is guarded: an exception from the import or from LoadKlassenList goes
// on to the caller.
void TfrmDatenimport::btImportQVSAustauschClick() {
    if (!PassImportGate(dm_.Prog())) return;
    ops_.importExchangeFile();
    dm_.LoadKlassenList();
    try {
        if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
    } catch (const std::exception&) {
        // The rows are stored; the view catches up with its next move.
    }
}

// The argument true selects the import page; the export window passes false to the same operation.
void TfrmDatenimport::btImportZugaengerClick() {
    if (!PassImportGate(dm_.Prog())) return;
    ops_.schoolTransfer(true);
}

}  // namespace kx
