#pragma once
// TfrmPrintTeilnehmerlisteWFRESprachen: the class ("<Alle>", "<M>" or a
// class) and the sex of a subject list.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmPrintTeilnehmerlisteWFRESprachen;
}

namespace kx {

class TdmData;

class TfrmPrintTeilnehmerlisteWFRESprachen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrintTeilnehmerlisteWFRESprachen(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmPrintTeilnehmerlisteWFRESprachen() override;

    // True on OK.
    bool Execute(const QString& title);

    QString Klasse() const;
    QString Geschlecht() const;

    Ui::TfrmPrintTeilnehmerlisteWFRESprachen* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmPrintTeilnehmerlisteWFRESprachen> ui_;
    TdmData& dm_;
};

}  // namespace kx
