#pragma once
// TfrmKlassenSelect: the pupils a list is printed for, a class, the marked
// ones or all (SelectKlasseForPrint in records/selection/selection.h asks
// through it).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmKlassenSelect;
}

namespace kx {

class TfrmKlassenSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKlassenSelect(QWidget* parent = nullptr);
    ~TfrmKlassenSelect() override;
    // classes: the class pick list ("<Zugänger>" is put in front).
    void Prepare(const QString& title, const QStringList& classes, const QString& presetClass);
    // The class, "M*", "" or "-1" for the dialog's result.
    QString Choice(int dialogResult) const;
    Ui::TfrmKlassenSelect* Form() const { return ui_.get(); }

private:
    void UpdateCombo();
    std::unique_ptr<Ui::TfrmKlassenSelect> ui_;
};

}  // namespace kx
