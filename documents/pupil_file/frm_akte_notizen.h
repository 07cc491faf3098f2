#pragma once
// TfrmAkteNotizen: one pupil's notes as a table edited in place. Changed
// rows are saved through the pupil file before the table is read again,
// before moving to another pupil, before a search and before printing;
// saving keeps each note's follow-up mark and reminder date. Closing with
// unsaved changes asks; "Abbrechen" keeps the window open with the edits.
#include <QDialog>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QTableWidgetItem;
class QTimer;

namespace Ui {
class TfrmAkteNotizen;
}

namespace kx {

class TQVAkte;
class TdmData;

class TfrmAkteNotizen : public QDialog {
    Q_OBJECT
public:
    // Columns of the table.
    enum Column { colID = 0, colDatum = 1, colNotiz = 2, colKategorie = 3 };

    TfrmAkteNotizen(TQVAkte& file, bool singlePupil, QWidget* parent = nullptr);
    ~TfrmAkteNotizen() override;

    // Caption, date line, filter, font and panel from the pupil file, the
    // notes loaded (steps 1 to 4 of opening).
    void Prepare();
    // Prepare, then the window modally; true when closed with OK.
    bool ShowNotes();

    void LoadNotes();
    // Saves the marked rows; the number of rows handled.
    int SaveChangedNotes();
    void NewNote();
    // Asks for the current note's date; a date goes into the cell and the
    // notes are saved.
    void ChangeNoteDate();
    void DeleteNote();
    void DeleteAllNotes();
    void PriorPupil();
    void NextPupil();
    void SearchPupil();
    void PrintNote();
    void PrintAllNotes();
    void ExportXls();
    void CopyAllToClipboard();
    void CopySelection();
    void PasteIntoText();
    void FitRows();
    void GrowCurrentRow();
    void ChangeFontSize(int delta);
    void TogglePupilData();

    int PupilId() const { return pupilId_; }
    bool TableChanged() const { return changed_; }
    QAction* Action(const char* objectName) const;
    // The date-and-time line as the timer writes it.
    static QString ClockLine(double now);

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddRow(int row, int id, const QString& date, const QString& text, const QString& category, int status,
                double reminder);
    void MarkRowChanged(int row);
    int DataRows() const;
    void ShowReport(const QStringList& statement, const QString& file, const QString& resource, const QString& title);
    void UpdatePupilButtons();
    void MovePupil(int step);
    void UpdateClock();
    QString CategoryFilterText() const;
    void FillCategoryChooser();

    std::unique_ptr<Ui::TfrmAkteNotizen> ui_;
    TQVAkte& file_;
    TdmData& dm_;
    bool singlePupil_;
    int pupilId_ = -1;
    bool changed_ = false;
    bool loading_ = false;
    QString vorname_, name_;
    QMenu* menu_ = nullptr;
    QMenu* printMenu_ = nullptr;
    QTimer* clock_ = nullptr;
    QString lastXlsFolder_;
};

}  // namespace kx
