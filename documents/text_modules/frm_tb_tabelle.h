#pragma once
// TfrmTBTabelle: the table editor of the school's text modules. A grid of the
// library's modules, filtered by the library's shared subject-area and rating
// filters, with the commands that add, copy, edit, mark, move and delete
// modules, import and export them and print the catalogue.
//
// Design notes:
//   1. The window works on the library it is given (the program's
//      TextModuleLibrary() when opened through TQVTextbausteine::EditTable).
//      Every row holds the index of its module; any change of the library
//      refills the grid, so the indexes never go stale.
//   2. Every command that changes the library passes the administrator gate
//      (TQVProg::CheckAdminPassword) first; a refused gate changes nothing.
//      While the school is read-only the changing commands are disabled and
//      do nothing, and closing does not save.
//   3. Closing only closes; EditTable sorts and saves the library afterwards.
#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace Ui {
class TfrmTBTabelle;
}

namespace kx {

class TQVTextbausteine;

// The subject area of module number n (line index - 2) of a version-4 set
// of the old report-card program ("ZG" for numbers outside the table).
QString Version4Area(const QString& setName, int n);
// The set names that a version-4 file starts with.
const QStringList& Version4SetNames();
// Adds the modules of a version-4 file's lines ("002", "003", ... with the
// old placeholders renamed) that the library has no text for. False when
// the first line is no set name.
bool ImportVersion4Lines(TQVTextbausteine& library, const QStringList& lines);

class TfrmTBTabelle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBTabelle(TQVTextbausteine& library, QWidget* parent = nullptr);
    ~TfrmTBTabelle() override;

    // Reloads the library from its file, sorts it, fills the grid and sets
    // the read-only state.
    void Prepare();
    // Clears and fills the grid by the filters (the choosers follow them).
    void FillGrid();

    // The module index of a grid row; -1 outside the rows.
    int ModuleOfRow(int row) const;
    QMenuBar* MenuBar() const { return menuBar_; }

    // ---- commands -----------------------------------------------------------
    void acTBInsertExecute();
    void acTBCopyExecute();
    void acTBEditExecute();
    void acTBDeleteExecute(bool ask = true);
    void btTBMarkierenClick();
    // Marks or unmarks the module of the row (a click on its star).
    void ToggleMarkOfRow(int row);
    // Where the row's star is drawn and clicked (the right edge of its text
    // cell), in the grid's viewport; empty outside the rows.
    QRect StarRect(int row) const;
    void DeleteMarked();
    void MoveMarked();
    void DeleteAll();
    void DeleteBereich();
    void RenameBereich();
    void ImportTextModuleFile();
    void ImportVersion4File();
    void QuickEntry();
    void ExportModules();
    void PrintCatalog();
    void SaveModules();
    void ShowHelp();
    void ShowOtherPrograms();
    void ShowDownload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The administrator gate and, for changing commands, the read-only state.
    bool MayChange() const;
    // The selected row's module index (the first module when none is
    // selected and firstWhenNone is set); -1 when there is none.
    int SelectedModule(bool firstWhenNone) const;
    void SetAreaFilter(const QString& chosen);
    void SetRatingFilter(int rating);
    void FillAreaChooser();
    void UpdateRow(int row);
    bool AskDeleteAll();

    std::unique_ptr<Ui::TfrmTBTabelle> ui_;
    TQVTextbausteine& library_;
    QMenuBar* menuBar_ = nullptr;
    QMenu* mnuDatei_ = nullptr;
    QMenu* mnuBearbeiten_ = nullptr;
    QMenu* mnuImport_ = nullptr;
    QMenu* mnuLoeschen_ = nullptr;
    bool filling_ = false;
    bool ctrlOnDelete_ = false;
};

}  // namespace kx
