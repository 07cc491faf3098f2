#pragma once
// TfrmTeilnehmerAuswahl: the group of a participant list (an entry
// "code=name" of the group settings), the class ("<Alle>", "<M>" or a class),
// the sex, and whether the list carries address and phone number.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmTeilnehmerAuswahl;
}

namespace kx {

class TdmData;


class TfrmTeilnehmerAuswahl : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTeilnehmerAuswahl(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmTeilnehmerAuswahl() override;

    // The chosen group entry on OK, else empty.
    QString Execute(const QString& title, const QString& category);

    bool Anschrift() const;
    QString Klasse() const;
    QString Geschlecht() const;

    Ui::TfrmTeilnehmerAuswahl* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmTeilnehmerAuswahl> ui_;
    TdmData& dm_;
};

}  // namespace kx
