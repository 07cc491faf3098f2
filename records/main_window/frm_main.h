#pragma once
// TfrmMain, the program's one main window: the pupils of the open school in
// a grid over the data module's pupil table, the class and grade choosers,
// sorting, the status bar, and the ribbon and menus whose commands run
// through the command registry (core/seams/main_commands.h). The window sets
// the registry's policy to its command table (main_command_table.h), so
// every registered command, the window's own and each feature's, passes its
// row's gate, guard and after-steps.
//
// Controls keep their documented names: AdvToolBarPager (pages "Start",
// "Zusatz", "Hilfe" of tool bars), AdvShapeButton1 ("Datei", the menu
// mnuMain), pnTitle with lbProgName, cbStufe and cbKlasse, dbgDaten,
// StatusBar with the panels StatusPanel0 .. StatusPanel3, and the context
// menu mnuMarkData. Each command (QAction) is named as its button or menu
// entry ("btSuchen", "mnuBeenden" ...) and runs the registry entry of that
// name.
//
// Grid columns (12): 0 M0 (check box), 1 ID "SNR", 2 NameVorname, 3
// Geburtsdatum, 4 Staat, 5 Religion, 6 Strasse (stretches; bus icon), 7
// Schulform "SF", 8 Stufe, 9 Klasse (header: the school's class word;
// padlock icon), 10 Beurlaubt and 11 Fahrschüler (hidden; they feed the
// icons). The multi-line layout (PROGRAMM/HauptlisteEW) hides columns 0, 1,
// 4 and 5 and shows their data in HTML cells of columns 2, 3 and 6.
//
// The window owns no data: the table, its filter and the remembered sort
// index belong to the data module.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "core/seams/main_commands.h"

class QLabel;
class QMenu;
class QModelIndex;
class QPoint;
class QTableView;
class QToolButton;

namespace Ui {
class TfrmMain;
}
namespace kxplatform {
class TDataSetTableModel;
}

namespace kx {

class TdmData;
class TPupilGridModel;
class TPupilGridDelegate;
class TStatusPanel;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // The grid's column numbers.
    enum GridColumn : int {
        colM0 = 0,
        colID = 1,
        colNameVorname = 2,
        colGeburtsdatum = 3,
        colStaat = 4,
        colReligion = 5,
        colStrasse = 6,
        colSchulform = 7,
        colStufe = 8,
        colKlasse = 9,
        colBeurlaubt = 10,
        colFahrschueler = 11,
        GridColumnCount = 12,
    };

    // Runs FormCreate: opens the last school and fills the window.
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- the documented operations -------------------------------------
    void FormCreate();
    // The close query; false keeps the window open.
    bool FormCloseQuery();
    void UpdateStatus();
    // The argument is ignored.
    void RefreshGrid(bool ignored = false);
    void FillChoosers(bool reset);
    void ApplyClassFilter(const QString& grade, const QString& classText);
    // A click on the grid's header cell of the column.
    void SortByHeader(int column);
    // The sort entries of the context menu ("", "ixName", "ixGeschlecht",
    // "ixKlasse").
    void SortByMenu(const QString& indexName);

    // The filter text of a class choice and a grade on the reference date.
    static QString ClassFilterText(const QString& grade, const QString& classText, double referenceDate);

    // ---- for the commands and for tests --------------------------------
    TMainCommands& Commands() { return commands_; }
    QTableView* Grid() const;
    TPupilGridModel* GridModel() const { return gridModel_.get(); }
    // The text of a status panel (0 .. 3), whether it is drawn dark, and
    // whether it shows its icon.
    QString StatusPanelText(int panel) const;
    bool StatusPanelDark(int panel) const;
    bool StatusPanelHasIcon(int panel) const;
    // The context menu of the sort panel (mnuMarkData).
    QMenu* MarkDataMenu() const { return mnuMarkData_; }
    // Pops the context menu up above the status bar (a click on the sort
    // panel).
    void ShowSortMenu();
    // Pops the context menu up in the grid (a right click or the menu key),
    // at the point given in the grid's viewport; the row there becomes the
    // current one.
    void ShowMarkMenuAt(const QPoint& viewportPos);
    // The grid's current layout is the multi-line one.
    bool MultiLineLayout() const { return multiLine_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildStatusBar();
    void BuildGrid();
    void ConnectCommands();
    void InstallPolicy();
    void RunCommand(const QString& name);
    void ApplyGridLayout();
    void ChooserActivated();
    // Keeps every command of the ribbon on its page: when the pages do not
    // fit the window's width, the buttons draw closer and their pictures
    // smaller, and on a very narrow window they show their pictures alone
    // (the caption in the tool tip), never hiding a command behind "››".
    void FitRibbon();
    void RelayRibbonPage();

    std::unique_ptr<Ui::TfrmMain> ui_;
    int ribbonStep_ = -1;  // FitRibbon's step in force
    TMainCommands commands_;
    std::unique_ptr<kxplatform::TDataSetTableModel> sourceModel_;
    std::unique_ptr<TPupilGridModel> gridModel_;
    TPupilGridDelegate* delegate_ = nullptr;  // owned by the grid
    std::array<TStatusPanel*, 4> panels_{};
    QMenu* mnuMain_ = nullptr;
    QMenu* mnuMarkData_ = nullptr;
    QMenu* mnuSortiertNach_ = nullptr;
    QMenu* mnuFormulare_ = nullptr;
    QMenu* mnuQVSHilfe_ = nullptr;
    QToolButton* AdvShapeButton1_ = nullptr;
    QToolButton* pagerHelp_ = nullptr;
    bool multiLine_ = false;
    bool closing_ = false;
};

// The window's own commands in its registry: sorting (mnuSort*), the sort
// panel's menu (StatusPanel3), closing (mnuBeenden, btBeenden), "Anzeige
// aktualisieren" (mnuAnzeigeAktualisieren: its row's after-steps re-read the
// pupil table, refresh the grid and the status), and the commands that reach
// the letter editor and the report designer through the program's seams
// (btBriefText, btDrucken, mnuSchuelerformulare, mnuZeugnisformulare,
// mnuSchuelerlisten).
void InstallMainWindowCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
