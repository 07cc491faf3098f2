#pragma once
// TfrmQVStatistikSelFremdsprache: the foreign-language picker of the
// statistics key tables. One row per line "code=text#key" with a check box,
// the code and the text; Enter or a double click confirms. Confirmed: the
// ticked codes in grid order joined with "," (empty when none); cancelled:
// the current list.
#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmQVStatistikSelFremdsprache;
}

namespace kx {

class CheckListGrid;

class TfrmQVStatistikSelFremdsprache : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVStatistikSelFremdsprache(QWidget* parent = nullptr);
    ~TfrmQVStatistikSelFremdsprache() override;

    void Fill(const QStringList& lines, const QString& current);
    QString Collect(int dialogResult) const;
    QString Execute(const QStringList& lines, const QString& current);

    CheckListGrid& Grid() { return *grid_; }

private:
    std::unique_ptr<Ui::TfrmQVStatistikSelFremdsprache> ui_;
    CheckListGrid* grid_ = nullptr;
    QString current_;
};

}  // namespace kx
