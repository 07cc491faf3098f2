#pragma once
// TfrmDatenexport ("QVS Kladdix", "Datenexport"): one row per export, each a
// label, a dot leader and "Exportieren", top to bottom:
//   BitBtn3               pupils into the XML file;
//   BitBtn1               pupils into a dBase file;
//   BitBtn2               pupils into a text file;
//   btExportXLS           pupils into an Excel file;
//   BitBtn8               bus pupils into a dBase file;
//   BitBtn9               pupils for the health office;
//   BitBtn4               the izn-stabil class counts;
//   btExportQVSAustausch  an exchange file of the main window's choice: the
//                         chosen grade's number (0 for "<alle>") and the
//                         class box's text, which the exchange module reads
//                         as a choice ("<Auswahl>", "<Alle>", "<M>",
//                         "<Zugänger>", "<Abgänger>") or as a class;
//   btExportUebergaenger  the transfer dialog on its export page, with the
//                         display frozen.
// The exports have no gate of their own; "Schließen" (btClose) closes.
#include <QDialog>
#include <functional>
#include <memory>

#include "exchange/import_export/import_export.h"

namespace Ui {
class TfrmDatenexport;
}

namespace kx {

class TdmData;

class TfrmDatenexport : public QDialog {
    Q_OBJECT
public:
    // choice: the main window's grade and class boxes when a row needs them.
    TfrmDatenexport(TdmData& dm, ImportExportOperations operations, std::function<MainWindowChoice()> choice,
                    QWidget* parent = nullptr);
    ~TfrmDatenexport() override;

    // Shows the window through the UI services; true when closed with
    // "Schließen".
    bool Execute();

    // ---- handlers ------------------------------------------------------------
    void BitBtn3Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void btExportXLSClick();
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn4Click();
    void btExportQVSAustauschClick();
    void btExportUebergaengerClick();

private:
    TdmData& dm_;
    ImportExportOperations ops_;
    std::function<MainWindowChoice()> choice_;
    std::unique_ptr<Ui::TfrmDatenexport> ui_;
};

}  // namespace kx
