#pragma once
// TfrmSetLMADatenKlasse: the textbook-lending data of one class
// (LendingStatements in records/batch/batch.h); the record side views open
// it through SetClassLendingData.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "engine/components/query_component.h"

namespace Ui {
class TfrmSetLMADatenKlasse;
}

namespace kx {

class TdmData;

class TfrmSetLMADatenKlasse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetLMADatenKlasse(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSetLMADatenKlasse() override;

    // Shows the dialog for the class modally; true when a change was made.
    bool Execute(const QString& klasse);
    // Fills the controls for the class without showing the dialog.
    void Fill(const QString& klasse);

    void btExecuteClick();
    // Any click on " Alle Eintragungen zur Lernmittelausleihe löschen".
    void eDeleteAllClick();
    // The SET part of the first statement (empty: none).
    std::string SetPart() const;

private:
    std::unique_ptr<Ui::TfrmSetLMADatenKlasse> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    QString klasse_;
    bool changed_ = false;
};

}  // namespace kx
