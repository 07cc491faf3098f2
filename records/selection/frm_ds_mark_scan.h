#pragma once
// TfrmDSMarkScan, the selection assistant: pupils by number or barcode into
// a list, marked at once, lists kept in text files. Its logic runs without
// showing it; Execute shows it through the UI services.
//
// Selection list file: one line per pupil, "ID;Name, Vorname;Klasse",
// Windows-1252, lines ended by CR LF. Reading takes the first field of each
// line only (LF alone and a missing last line end are read as well).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/components/query_component.h"

namespace Ui {
class TfrmDSMarkScan;
}

namespace kx {

class TdmData;

class TfrmDSMarkScan : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSMarkScan(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDSMarkScan() override;

    // The list cut to one empty row, the number field emptied and focused,
    // the dialog shown. True when closed with "Schließen".
    bool Execute();

    // Lists the pupil of the number or barcode (once) and, while
    // cbMarkSofort is ticked, marks it. False with a read-only database and
    // when there is no such pupil (a text that is no number, a barcode of
    // another kind than "3").
    bool AddPupilByNumber(const QString& text);

    // Enter in the number field.
    void NumberEntered();
    // "Auswahlliste speichern" / "Gespeicherte Auswahlliste öffnen".
    void SaveList();
    void OpenList();
    // "Schülerauswahl löschen", "Komplette Auswahl löschen".
    void ClearList();
    // "Aktuellen Eintrag löschen".
    void DeleteCurrentEntry();

    // The listed pupils, one "ID;Name, Vorname;Klasse" a row (rows with an
    // empty first cell left out).
    QStringList ListedRows() const;
    // The folder the save dialog starts in (the last one chosen).
    QString StartFolder;

    kxdb::TKXDBQuery QY;
    Ui::TfrmDSMarkScan* Form() const { return ui_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateCount();
    void FocusNumber();

    TdmData& dm_;
    std::unique_ptr<Ui::TfrmDSMarkScan> ui_;
};

}  // namespace kx
