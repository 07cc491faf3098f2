#pragma once
// TfrmImportZensaro: the dialog "Datenimport" that takes pupils out of a
// school database of a sibling program (the report-card program 5, 6 and 7
// and the textbook program; their differences: SiblingProductOf in
// sibling_import.h). Its object name is the product's dialog class
// ("TfrmImportZensaro5" ... "TfrmImportMDNX").
//
// Execute: the sibling's data folder (LocateSiblingDataFolder; not found:
// "<product> wurde auf diesem Rechner nicht gefunden"), its schools into
// tvSchulen, then the dialog. Choosing a school (tvSchulenChange) enables
// "Importieren" when the school holds the product's pupil table.
//
// "Importieren" (ImportSiblingPupils):
//   1. the administrator gate and the read-only guard;
//   2. the typed password and its two derived forms go to the data module's
//      session (an empty edit: the table password); never shown or logged;
//   3. the sibling's pupils ("<AB>" left out) opened in place;
//   4. the question "Möchten Sie jetzt N Schüler aus <product> übernehmen?";
//   5. Yes: the run (RunSiblingImport) with a progress bar, buttons off;
//   6. always: the closing message with the three counts, an error after
//      it; the pupil table of the main window refreshed.
#include <QDialog>
#include <QString>
#include <memory>

#include "exchange/sibling_import/sibling_import.h"

namespace Ui {
class TfrmImportZensaro;
}

namespace kx {

class TdmData;

class TfrmImportZensaro : public QDialog {
    Q_OBJECT
public:
    TfrmImportZensaro(SiblingProduct product, TdmData& dm, QWidget* parent = nullptr);
    ~TfrmImportZensaro() override;

    // Steps of Execute above; true when closed with "Schließen".
    bool Execute();
    void LocateSiblingDataFolder();
    void ListSiblingDatabases();
    void tvSchulenChange();
    void ImportSiblingPupils();

    const SiblingProductInfo& Info() const { return info_; }
    QString SiblingDataFolder;      // with trailing "/", empty when not found
    QString SiblingDatabaseFolder;  // the chosen school's folder
    SiblingImportResult LastResult;

private:
    const SiblingProductInfo& info_;
    TdmData& dm_;
    std::unique_ptr<Ui::TfrmImportZensaro> ui_;
};

// Creates the product's dialog, runs it and frees it (the import window's
// entries call it).
void ExecuteSiblingImport(SiblingProduct product, TdmData& dm, QWidget* parent = nullptr);

}  // namespace kx
