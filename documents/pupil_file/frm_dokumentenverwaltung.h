#pragma once
// TfrmDokumentenverwaltung: the pupil-file entries of all pupils in one
// table, narrowed by period, class, category, pupil number, open items and
// notes; entries are shown, deleted and printed from here (a list report,
// every word-processor document in one print job or in one PDF file).
#include <QDialog>
#include <QString>
#include <memory>

#include "documents/pupil_file/dokumentenverwaltung.h"

class QMenu;

namespace Ui {
class TfrmDokumentenverwaltung;
}

namespace kx {

class TQVAkte;
class TdmData;

class TfrmDokumentenverwaltung : public QDialog {
    Q_OBJECT
public:
    enum Column {
        colID = 0,
        colTyp,
        colDatum,
        colEintrag,
        colSchueler,
        colSNR,
        colKlasse,
        colKategorie,
        colStatus,
        colTermin,
        colS,
        colCount
    };

    explicit TfrmDokumentenverwaltung(TQVAkte& file, QWidget* parent = nullptr);
    ~TfrmDokumentenverwaltung() override;

    // Caption, choosers and the table (everything but showing the window).
    void Prepare();
    // Prepare, then the window modally; true when closed with OK.
    bool Execute();
    void LoadOverview();
    OverviewFilter Filter() const;
    QString Heading() const;
    int EntryCount() const { return entries_; }

    void ShowEntry();
    void DeleteEntry();
    void PrintList();
    void PrintAllDocuments();
    void SaveAllAsPdf();
    QMenu* PrintMenu() const { return printMenu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int SelectedId(QString* type = nullptr) const;
    // Every listed entry the word processor can lay out, in table order.
    enum class Output { Printer, Pdf };
    void RunDocuments(Output output, const QString& pdfFile);

    std::unique_ptr<Ui::TfrmDokumentenverwaltung> ui_;
    TQVAkte& file_;
    TdmData& dm_;
    QMenu* printMenu_ = nullptr;
    int entries_ = 0;
    bool loading_ = false;
};

}  // namespace kx
