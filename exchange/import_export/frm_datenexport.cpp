/*
 * Connects the buttons of the export window to the functions in ops_. The constructor ties each
 * button to its handler, and a click runs that handler, which hands over to one operation. Only
 * the exchange file and the transfer need more than a plain call: the first asks choice_ at the
 * click, the second freezes the display.
 */
#include "exchange/import_export/frm_datenexport.h"

#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_datenexport.h"

namespace kx {

TfrmDatenexport::TfrmDatenexport(TdmData& dm, ImportExportOperations operations,
                                 std::function<MainWindowChoice()> choice, QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      ops_(std::move(operations)),
      choice_(std::move(choice)),
      ui_(std::make_unique<Ui::TfrmDatenexport>()) {
    ui_->setupUi(this);
    using B = ExchangeButton<TfrmDatenexport>;
    // The names must match the object names in the form, since the buttons are connected by name.
    const B buttons[] = {
        {"BitBtn3", &TfrmDatenexport::BitBtn3Click},
        {"BitBtn1", &TfrmDatenexport::BitBtn1Click},
        {"BitBtn2", &TfrmDatenexport::BitBtn2Click},
        {"btExportXLS", &TfrmDatenexport::btExportXLSClick},
        {"BitBtn8", &TfrmDatenexport::BitBtn8Click},
        {"BitBtn9", &TfrmDatenexport::BitBtn9Click},
        {"BitBtn4", &TfrmDatenexport::BitBtn4Click},
        {"btExportQVSAustausch", &TfrmDatenexport::btExportQVSAustauschClick},
        {"btExportUebergaenger", &TfrmDatenexport::btExportUebergaengerClick},
    };
    // The lambda copies the handler pointer because the array ends with the constructor.
    for (const B& b : buttons) ConnectExchangeButton(*this, b.name, [this, h = b.handler] { (this->*h)(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the form class is complete, as unique_ptr needs to delete it.
TfrmDatenexport::~TfrmDatenexport() = default;

bool TfrmDatenexport::Execute() { return Ui().ExecDialog(*this) == QDialog::Accepted; }

void TfrmDatenexport::BitBtn3Click() { ops_.exportSchuelerXml(); }
void TfrmDatenexport::BitBtn1Click() { ops_.exportSchuelerDbf(); }
void TfrmDatenexport::BitBtn2Click() { ops_.exportSchuelerText(); }
void TfrmDatenexport::btExportXLSClick() { ops_.exportSchuelerXls(); }
void TfrmDatenexport::BitBtn8Click() { ops_.exportFahrschuelerDbf(); }
void TfrmDatenexport::BitBtn9Click() { ops_.exportGesundheitsamtDbf(); }
void TfrmDatenexport::BitBtn4Click() { ops_.exportIZN(); }

void TfrmDatenexport::btExportQVSAustauschClick() {
    // Without a choice function a default MainWindowChoice is used.
    const MainWindowChoice choice = choice_ ? choice_() : MainWindowChoice();
    ops_.exportExchangeFile(QString(), ExportGradeOf(choice.stufe), choice.klasse);
}

void TfrmDatenexport::btExportUebergaengerClick() {
    // The freeze lasts until schoolTransfer has returned.
    const DisplayFreeze freeze(dm_);
    ops_.schoolTransfer(false);
}

}  // namespace kx
