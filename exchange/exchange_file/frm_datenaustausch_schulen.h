#pragma once
// TfrmDatenaustauschSchulen (" Datenaustausch"): pupils moving between
// schools through an exchange file. Two pages:
//   tbsErzeugen "Schülerdaten exportieren": the leaving date (eAbgangdatum,
//     the data module's AbgangdatumList, nothing chosen at first) fills the
//     destination schools of that date (FillLeavingSchools); a chosen school
//     counts its leavers (CountLeavers, "<n> Schüler") and enables
//     " Speichern" (btExport), which writes the leavers of that date and
//     school into an exchange file;
//   tbsEinlesen "Schülerdaten importieren": " Einlesen" (btImport) takes an
//     exchange file in as newcomers with the entry date dtZugangsdatum
//     (today at first): class "**<grade+1>", the leaving school as the
//     school they came from. Shown only when the school is writable.
// Both look-ups go through the engine query QY into the memory table
// "\Memory\TMP", dropped afterwards; a look-up that cannot run tells
// "Fehler 301: Schülerdaten können nicht gelesen werden".
// The leaving filters set on the exchange module hold for its next export
// only (exchange_file.h).
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query_component.h"

namespace Ui {
class TfrmDatenaustauschSchulen;
}

namespace kx {

class TdmData;
class TdmQVSDatenaustausch;

class TfrmDatenaustauschSchulen : public QDialog {
    Q_OBJECT
public:
    TfrmDatenaustauschSchulen(TdmData& dm, TdmQVSDatenaustausch& exchange, QWidget* parent = nullptr);
    ~TfrmDatenaustauschSchulen() override;

    // The page the dialog opens on (the export page unless the caller asks
    // for the import page before Execute).
    void ShowImportPage();
    // Fills the dialog, shows it through the UI services; true when closed
    // with OK (btClose).
    bool Execute();

    // ---- handlers ------------------------------------------------------------
    void eAbgangdatumChange();
    void cbAbgangSchuleChange();
    void FillLeavingSchools();
    void CountLeavers();
    void btExportClick();
    void btImportClick();
    void btCloseClick();
    // Makes the data folder the current folder.
    void FormClose();

    // The leaving date chosen (0: none).
    double ChosenLeavingDate() const;

protected:
    void done(int result) override;

private:
    // The look-up over the pupil table (the lines of FillLeavingSchools or
    // CountLeavers); the values of its first column, or nothing when it
    // could not run (told as "Fehler 301").
    bool LookUp(const std::vector<std::string>& sql, std::vector<QString>* values);
    // The leavers of the chosen date: their schools grouped, or (school
    // given) one row per leaver to that school.
    std::vector<std::string> LeaverSQL(const QString* school) const;

    TdmData& dm_;
    TdmQVSDatenaustausch& exchange_;
    std::unique_ptr<Ui::TfrmDatenaustauschSchulen> ui_;
    kxdb::TKXDBQuery QY;
    bool closed_ = false;
};

// Creates the dialog on the export or the import page, runs it and frees it.
// Nothing without an open school or an exchange module.
void ExecuteSchoolTransfer(TdmData& dm, bool importPage, QWidget* parent = nullptr);

}  // namespace kx
