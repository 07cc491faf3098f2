#pragma once
// TfrmFaecherAuswahl: the check-list over a code list (TQVFaecher). The
// user ticks one or several codes; confirmed, the result is the ticked codes
// in list order joined with "," (in single choice only the first), or
// "{EMPTY}" when the list has no entries; cancelled, the current text.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmFaecherAuswahl;
}

namespace kx {

class CheckListGrid;
class TQVFaecher;

class TfrmFaecherAuswahl : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFaecherAuswahl(QWidget* parent = nullptr);
    ~TfrmFaecherAuswahl() override;

    bool SingleChoice = false;

    void Fill(const TQVFaecher& list, const QString& current);
    QString Collect(int dialogResult) const;
    QString Execute(const TQVFaecher& list, const QString& current);

    CheckListGrid& Grid() { return *grid_; }

private:
    std::unique_ptr<Ui::TfrmFaecherAuswahl> ui_;
    CheckListGrid* grid_ = nullptr;
    QString current_;
};

}  // namespace kx
