#pragma once
// TfrmDSMarkChangeKlasse: class, grade and school form of the marked pupils.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "records/selection/frm_ds_mark_change_base.h"

namespace Ui {
class TfrmDSMarkChangeKlasse;
}

namespace kx {

class TfrmDSMarkChangeKlasse : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    // The built-in school forms of cbSchulform.
    static const QStringList& BuiltInSchulformen();

    explicit TfrmDSMarkChangeKlasse(QWidget* parent = nullptr);
    ~TfrmDSMarkChangeKlasse() override;
    // The school-form combo selects schulform1 among the built-in entries;
    // then the pick list replaces the entries (the text stays); the class
    // edit gets the focus.
    void Prepare(const QString& schulform1, const QStringList& schulformList);
    // A change of the class text: the grade derived from it.
    void KlasseChanged(const QString& klasse);

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkChangeKlasse* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSMarkChangeKlasse> ui_;
};

}  // namespace kx
