#pragma once
// TfrmDatenimport ("QVS Kladdix", "Datenimport"): one row per import, each
// a label, a dot leader and "Importieren", top to bottom:
//   BitBtn2                   pupils from an XML file, by its root element:
//                             "danis" (exactly) to the DANIS reader, any
//                             other root to the own reader, an empty root
//                             told as unusable;
//   BitBtn3                   the dBase import dialog, handed the setting
//                             PROGRAMM/Importdatei, which keeps the file
//                             chosen there (empty: none);
//   btImportSchuelerTabelle   the entry and import grid;
//   btImportWJ7, btImportWJ6, btImportWJ5, BitBtn1
//                             the sibling programs (Zensaro 7, 6, 5,
//                             Medianor), with the display frozen;
//   BitBtn8                   absences from an XML file with the root
//                             "QVS-Schulversaeumnisse";
//   btImportQVSAustausch      an exchange file, then the class pick list and
//                             the pupil table anew;
//   btImportZugaenger         the transfer dialog on its import page.
// Every row first passes PassImportGate; "Schließen" (btClose) closes the
// window, which stays open between imports.
#include <QDialog>
#include <memory>

#include "exchange/import_export/import_export.h"

namespace Ui {
class TfrmDatenimport;
}

namespace kx {

class TdmData;

class TfrmDatenimport : public QDialog {
    Q_OBJECT
public:
    TfrmDatenimport(TdmData& dm, ImportExportOperations operations, QWidget* parent = nullptr);
    ~TfrmDatenimport() override;

    // Shows the window through the UI services; true when closed with
    // "Schließen".
    bool Execute();

    // ---- handlers ------------------------------------------------------------
    void BitBtn2Click();
    void BitBtn3Click();
    void btImportSchuelerTabelleClick();
    void btImportWJ7Click();
    void btImportWJ6Click();
    void btImportWJ5Click();
    void BitBtn1Click();
    void BitBtn8Click();
    void btImportQVSAustauschClick();
    void btImportZugaengerClick();

private:
    // The open dialog of both XML rows; empty when cancelled.
    QString ChooseXmlFile();
    void SiblingImport(SiblingProduct product);
    void ShowNoUsableData();

    TdmData& dm_;
    ImportExportOperations ops_;
    std::unique_ptr<Ui::TfrmDatenimport> ui_;
};

}  // namespace kx
