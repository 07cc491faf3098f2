#pragma once
// TfrmDLGAuswahldatenKxDbSelect: the chooser over one selection list of the
// settings table. The user ticks one or several entries; the result is the
// comma list of the ticked codes.
//
// The list is read with the program's engine session and database; a list
// that cannot be read shows no rows. Confirmed: the ticked codes in grid
// order (in single choice only the first), "{EMPTY}" when the list has no
// rows at all. Cancelled: the current list unchanged.
#include <QDialog>
#include <memory>

#include "core/helpers/check_list_grid.h"

namespace Ui {
class TfrmDLGAuswahldatenKxDbSelect;
}

namespace kx {

class CheckListGrid;

class TfrmDLGAuswahldatenKxDbSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kEmptyList = kEmptyCheckList;

    explicit TfrmDLGAuswahldatenKxDbSelect(QWidget* parent = nullptr);
    ~TfrmDLGAuswahldatenKxDbSelect() override;

    // Fill, run through the UI services, Collect.
    QString Execute(const QString& category, const QString& current, bool multiple);

    void Fill(const QString& category, const QString& current, bool multiple);
    QString Collect(int dialogResult) const;

    int ListRowCount() const { return listRows_; }
    CheckListGrid& Grid() { return *grid_; }

private:
    std::unique_ptr<Ui::TfrmDLGAuswahldatenKxDbSelect> ui_;
    CheckListGrid* grid_ = nullptr;
    int listRows_ = 0;
    bool multiple_ = true;
    QString current_;
};

}  // namespace kx
