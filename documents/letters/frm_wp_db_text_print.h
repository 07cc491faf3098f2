#pragma once
// TfrmWPDBTextPrint (captioned with the program's name, "Drucken"): what the
// letter editor prints: the current pupil (preselected) or every pupil of
// the table ("Seriendruck für alle <n> Schüler"), the serial print as one
// job or a job per pupil (cbPrintjob, shown only while rbAll is chosen);
// printed into a file, a job per pupil goes into one PDF file of every
// letter or, with cbFilePerPupil, into a PDF file per pupil named after him.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmWPDBTextPrint;
}

namespace kx {

class TfrmWPDBTextPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWPDBTextPrint(QWidget* parent = nullptr);
    ~TfrmWPDBTextPrint() override;

    // Captions rbAll with the number of pupils.
    void Fill(int pupilCount);
    // Runs the form through the UI services; true on " Drucken".
    bool Execute();
    bool AllPupils() const;
    bool OneJob() const;
    // A PDF file per pupil when printed into a file (only without OneJob).
    bool FilePerPupil() const;

private:
    void UpdateControls();
    std::unique_ptr<Ui::TfrmWPDBTextPrint> ui_;
};

}  // namespace kx
