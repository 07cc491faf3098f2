#pragma once
// TfrmDLGAuswahldatenKxDbEdit: the editor of one selection list of the
// settings table (codes in column "Kürzel", texts in "Bezeichnung").
//
// The grid shows the list's rows below its header; there is always at least
// one data row. Every edit, moved row, "+", "-", sort and "Komplette Liste
// löschen" sets the changed flag, which alone enables "Speichern". Saving
// replaces the whole category: the rows whose code is not empty, each with
// its grid row number as `Nr` (so gaps stay where empty rows were).
//
// "Schließen" and Escape close with OK (unsaved changes are saved then);
// closing the window otherwise saves nothing more.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

class QKeyEvent;

namespace Ui {
class TfrmDLGAuswahldatenKxDbEdit;
}

namespace kx {

class TfrmDLGAuswahldatenKxDbEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDLGAuswahldatenKxDbEdit(QWidget* parent = nullptr);
    ~TfrmDLGAuswahldatenKxDbEdit() override;

    // Fill, run through the UI services, then save when confirmed and
    // changed. True when closed with "Schließen"/Escape.
    bool Execute(const QString& category, const QString& caption);

    // Stores the category, shows caption and category, loads the list.
    void Fill(const QString& category, const QString& caption);
    void LoadList();
    void SaveList();
    void SetModified(bool modified);
    bool Modified() const { return modified_; }
    const QString& Category() const { return category_; }

    // The grid's data rows (code, text) in the order shown.
    std::vector<QStringList> Rows() const;

    // The actions of the tools menu and the buttons.
    void AddRow();
    void DeleteRow();
    void SortBy(int column);
    void ClearWholeList();
    void PrintList();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetRows(const std::vector<QStringList>& rows);
    void NormalizeMovedRows();

    std::unique_ptr<Ui::TfrmDLGAuswahldatenKxDbEdit> ui_;
    QString category_;
    bool modified_ = false;
    bool loading_ = false;
};

}  // namespace kx
