#pragma once
// TfrmTBSelect: the library's modules with a check column, filtered by the
// library's shared subject-area and rating filters. A double click or Enter
// takes the row under the cursor with the checked ones; the digit keys set
// the rating filter. The window keeps its bounds for the program run: the
// first time at the screen's top right, afterwards where it was closed.
#include <QDialog>
#include <QRect>
#include <memory>

class QComboBox;
class QLabel;
class QTableWidget;

namespace Ui {
class TfrmTBSelect;
}

namespace kx {

class TQVTextbausteine;

// The area chooser of the text-module windows: "<alle>", then the library's
// areas; the chosen area (kept even when no module has it any more) current
// and its label red, or "<alle>" and the label black.
void FillTextModuleAreaChooser(QComboBox& box, QLabel& label, const QStringList& areas, const QString& area);

// Keeps the rows of a text-module grid at text height: one line when the
// module's text fits the width of its column, else two, the rest elided;
// a text that does not fit whole shows whole in the cell's tooltip. The
// rows follow when the text column changes its width.
void FitTextModuleRows(QTableWidget& grid, int textColumn);
void KeepTextModuleRowsFitted(QTableWidget& grid, int textColumn);

class TfrmTBSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBSelect(TQVTextbausteine& library, QWidget* parent = nullptr);
    ~TfrmTBSelect() override;

    // Reloads the library from its file, sorts it and fills the grid.
    void Fill();
    // The codes of the checked rows, top to bottom, joined by "+"; empty
    // when cancelled. Remembers the window's bounds.
    QString Collect(int dialogResult);

    // The grid's rows (one per listed module).
    int RowCount() const;
    void SetChecked(int row, bool checked);
    bool IsChecked(int row) const;

    // The bounds the next window takes (forgotten: the first-time place).
    static void ForgetBounds();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillGrid();
    void SetAreaFilter(const QString& chosen);
    void PickRow(int row);
    void btHelpClick();

    std::unique_ptr<Ui::TfrmTBSelect> ui_;
    TQVTextbausteine& library_;
    bool filling_ = false;
};

}  // namespace kx
