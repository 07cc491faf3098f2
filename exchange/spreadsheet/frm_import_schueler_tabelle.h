#pragma once
// TfrmImportSchuelerTabelle: the pupil entry grid. The user types new
// pupils row by row, pastes a table from another program or reads an XLS
// sheet "Schüler", and "Übernehmen" brings the rows into the open school
// (TakeOverPupilRows, exchange/spreadsheet/pupil_grid.h), with the protocol
// in TfrmImportMessage.
//
// The grid SG has 17 columns and 500 rows, the first being the caption row
// (the header here; data row r of the grid is row r of the table). Typing
// rules when an edited cell is left: a school form, grade or class is
// remembered; a typed surname gives its row the remembered ones; the sex
// becomes "M" or "W"; the birth date is read as quick date entry. Enter
// moves to the next cell, arrow down in the last row appends a row,
// Ctrl+Insert inserts a row and Ctrl+Delete deletes one.
//
// "Übernehmen" asks first, then passes the read-only guard and the
// administrator gate; nothing happens without an open school.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

#include "exchange/spreadsheet/pupil_grid.h"

class QMenu;
class QTableWidget;

namespace Ui {
class TfrmImportSchuelerTabelle;
}

namespace kx {

class TdmData;

class TfrmImportSchuelerTabelle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportSchuelerTabelle(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmImportSchuelerTabelle() override;

    // Sets the captions of columns 5 and 6 and the caption row's height,
    // then shows the dialog modally.
    void Execute();

    // ---- handlers ----------------------------------------------------------------
    void btImportClipboardClick();
    void btHelpClick();
    void btToolsClick();
    void btnOKClick();
    void KlasseFuerAlleClick();
    void CopyToClipboardClick();
    void SaveXlsClick();
    void LoadXlsClick();
    // The rules of a typed cell (data row, column): the text to keep. Also
    // carries the remembered school form, grade and class into the row when
    // a surname is typed.
    QString CellValidate(int row, int column, const QString& text);

    // ---- for the window's users and tests -----------------------------------------
    QTableWidget& Grid() const;
    QMenu& GridMenu() const { return *pmnuSG_; }
    // The caption row as stored in files ("<br>" for line breaks).
    const QStringList& Captions() const { return captions_; }
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    // Every data row, 17 cells each.
    std::vector<QStringList> DataRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCaptions(const QStringList& captions);
    void PasteText(const QString& text);
    // After a paste: the sex and date cells of every data row as if typed.
    void NormalizePastedCells();

    std::unique_ptr<Ui::TfrmImportSchuelerTabelle> ui_;
    TdmData& dm_;
    QMenu* pmnuSG_ = nullptr;
    QStringList captions_;
    PupilGridMemory memory_;
};

}  // namespace kx
