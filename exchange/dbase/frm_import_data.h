#pragma once
// TfrmImportData: the window of the dBase pupil import ("Datenimport").
// The user chooses a file (btImportFileClick), a class of it (cbKlasse,
// "<alle>" first), whether SIBANK photos are taken and from which folder
// (cbFotoSibank, btSelSibankBilderordnerClick), and starts the import
// (btImportClick), which:
//   1. passes the administrator gate and the read-only guard;
//   2. keeps the class box's text as the class filter;
//   3. (the hidden, unchecked delete box: a question, then the pupil table
//      emptied);
//   4. opens the school again without a pupil filter;
//   5. runs ImportDbfFile: the character set asked (TfrmdBaseLanguage),
//      the records read with a progress bar; Escape stops the run and
//      nothing of it is kept (see exchange/dbase/dbase_import.h);
//   6. always: closes and opens the school again, and tells the counts.
// The SIBANK picture folder starts at "c:\sibwin\Bilder" as found below the
// configured Windows drive (core/helpers/windows_folders.h).
#include <QDialog>
#include <QString>
#include <memory>

#include "exchange/dbase/dbase_import.h"

namespace Ui {
class TfrmImportData;
}

namespace kx {

class TdmData;

class TfrmImportData : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportData(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmImportData() override;

    // Resets the window, shows it through the UI services and moves the
    // pupil table to its first record afterwards; true when closed with
    // "Schließen".
    bool Execute();

    void btImportFileClick();
    void FillClassList();
    void btSelSibankBilderordnerClick();
    void btImportClick();
    void ImportDbfFile();

    // The dialog's state.
    QString FileName;       // the chosen file; empty: none
    QString FileFolder;     // folder of the last chosen file
    QString SibankFolder;   // with a trailing "/"
    QString ClassFilter;
    int Inserted = 0;
    int Updated = 0;
    int Skipped = 0;
    // The last run was stopped or failed: nothing of it was kept.
    bool Abandoned = false;
    // A run is going on: the controls are disabled and only Escape reaches
    // the program.
    bool Running() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TdmData& dm_;
    std::unique_ptr<Ui::TfrmImportData> ui_;
    bool escape_ = false;
    bool running_ = false;
};

// The closing message of an import run.
QString DbfImportSummary(int inserted, int updated, int skipped, bool abandoned);

}  // namespace kx
