#include "records/main_window/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QShortcutEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <iterator>

#include "core/settings/program_settings.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/ui/mnemonics.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "platform/ui/program_icons.h"
#include "platform/ui/screen_fit.h"
#include "records/main_window/command_icons.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/pupil_grid_model.h"
#include "ui_frm_main.h"

namespace kx {

// ---- the data module, as the window uses it ------------------------------------------------

namespace {

TdmData& DM() { return dmData(); }
kxdb::TKXDBTable& Pupils() { return DM().tbDaten; }
bool SchoolOpen() { return QVDBStatus.DatabaseOpen; }
QString CurrentPupilsFilter() { return QVDBStatus.CurrentPupilsFilter(); }
QString ProgramLabel() { return QVDBStatus.ProgramLabel; }

QString ClassWord() { return QVSchule().Gruppenbezeichnung; }

QString TableIndexName() { return Cp1252ToQString(Pupils().IndexName()); }

}  // namespace

// ---- status bar panels -------------------------------------------------------------------------

// One panel of the status bar: a text with an optional icon, clickable,
// drawn dark or light.
class TStatusPanel : public QLabel {
public:
    TStatusPanel(int number, QWidget* parent) : QLabel(parent), number_(number) {
        setObjectName(QStringLiteral("StatusPanel%1").arg(number));
        setFrameShape(QFrame::StyledPanel);
        setMargin(1);
        SetDark(false);
    }
    std::function<void(int)> OnClick;

    void SetDark(bool dark) {
        dark_ = dark;
        setStyleSheet(dark ? QStringLiteral("background: #404040; color: white; font-weight: bold;")
                           : QStringLiteral("background: transparent;"));
    }
    bool Dark() const { return dark_; }
    void SetPanelText(const QString& text) {
        text_ = text;
        Render();
    }
    const QString& PanelText() const { return text_; }
    void SetIcon(const QPixmap& icon) {
        icon_ = icon;
        Render();
    }
    bool HasIcon() const { return !icon_.isNull(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (OnClick) OnClick(number_);
    }

private:
    void Render() {
        setTextFormat(Qt::PlainText);
        setText(text_);
        // Room for the icon before the text.
        setIndent(icon_.isNull() ? -1 : 20);
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (icon_.isNull()) return;
        QPainter p(this);
        p.drawPixmap(3, (height() - icon_.height()) / 2, icon_);
    }

    int number_;
    bool dark_ = false;
    QString text_;
    QPixmap icon_;
};

// ---- creation ------------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TfrmMain>()) {
    setObjectName(QStringLiteral("TfrmMain"));
    ui_->setupUi(this);
    setMinimumSize(600, 300);
    BuildMenus();
    BuildStatusBar();
    BuildGrid();
    ConnectCommands();
    InstallPolicy();
    FormCreate();
}

TfrmMain::~TfrmMain() {
    if (TdmData* dm = dmDataOrNull()) dm->AfterSchoolLost = nullptr;
    // The grid lets go of its models before they go.
    ui_->dbgDaten->setModel(nullptr);
}

QTableView* TfrmMain::Grid() const { return ui_->dbgDaten; }

void TfrmMain::BuildMenus() {
    // The ribbon takes the height of its buttons only.
    ui_->AdvToolBarPager->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Pictures of the commands: the program's icon theme, one size on
    // every tool bar.
    for (const QString& name : MainCommandsWithIcons()) {
        if (auto* action = findChild<QAction*>(name)) action->setIcon(MainCommandIcon(name));
    }
    for (QToolBar* bar : ui_->AdvToolBarPager->findChildren<QToolBar*>())
        bar->setIconSize(QSize(kToolIconSize, kToolIconSize));

    // The tool bar buttons show their captions with the mnemonic (a caption
    // of its own for the button keeps the "&"); the caption is the tool tip
    // too, for the narrow window where the buttons show their pictures alone.
    for (QToolBar* bar : findChildren<QToolBar*>())
        for (QAction* a : bar->actions()) {
            a->setIconText(a->text());
            if (a->toolTip().isEmpty() || a->toolTip() == QString(a->text()).remove(QLatin1Char('&')))
                a->setToolTip(QString(a->text()).remove(QLatin1Char('&')).trimmed());
        }
    ui_->AdvToolBarPager->installEventFilter(this);
    connect(ui_->AdvToolBarPager, &QTabWidget::currentChanged, this, [this] { RelayRibbonPage(); });
    ui_->lbStufe->setBuddy(ui_->cbStufe);

    // The application menu "Datei".
    AdvShapeButton1_ = new QToolButton(this);
    AdvShapeButton1_->setObjectName(QStringLiteral("AdvShapeButton1"));
    AdvShapeButton1_->setText(QStringLiteral("&Datei"));
    AdvShapeButton1_->setPopupMode(QToolButton::InstantPopup);
    AdvShapeButton1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AdvShapeButton1_->setFocusPolicy(Qt::StrongFocus);
    mnuMain_ = new QMenu(this);
    mnuMain_->setObjectName(QStringLiteral("mnuMain"));
    mnuMain_->addAction(ui_->mnuSchuleOeffnen);
    mnuMain_->addAction(ui_->mnuDatensicherung);
    mnuMain_->addSeparator();
    mnuMain_->addAction(ui_->mnuBeenden);
    // The menu's "Beenden" button is its last entry; the command stays
    // reachable under its own name as well.
    addAction(ui_->btBeenden);
    AdvShapeButton1_->setMenu(mnuMain_);
    ui_->AdvToolBarPager->setCornerWidget(AdvShapeButton1_, Qt::TopLeftCorner);

    // The pager's help button.
    pagerHelp_ = new QToolButton(this);
    pagerHelp_->setObjectName(QStringLiteral("btPagerHilfe"));
    pagerHelp_->setText(QStringLiteral("?"));
    pagerHelp_->setToolTip(QStringLiteral("Hilfe (F1)"));
    ui_->AdvToolBarPager->setCornerWidget(pagerHelp_, Qt::TopRightCorner);
    connect(pagerHelp_, &QToolButton::clicked, this, [this] { RunCommand(QStringLiteral("btPagerHilfe")); });

    // "Bearbeiten" of the forms tool bar and "QVS Hilfe" of the help page.
    mnuFormulare_ = new QMenu(this);
    mnuFormulare_->setObjectName(QStringLiteral("mnuFormulare"));
    for (QAction* a :
         {ui_->mnuBriefkopf, ui_->mnuBriefe, ui_->mnuTextbausteine, ui_->mnuSchuelerformulare, ui_->mnuZeugnisformulare,
          ui_->mnuSchuelerlisten, ui_->mnuFormularservice, ui_->mnuFormularordner})
        mnuFormulare_->addAction(a);
    ui_->btBearbeiten->setMenu(mnuFormulare_);
    mnuQVSHilfe_ = new QMenu(this);
    mnuQVSHilfe_->setObjectName(QStringLiteral("mnuQVSHilfe"));
    for (QAction* a : {ui_->mnuHomepage, ui_->mnuHilfeSeite, ui_->mnuAnleitung, ui_->mnuZusatzformulare})
        mnuQVSHilfe_->addAction(a);
    ui_->btQVSHilfe->setMenu(mnuQVSHilfe_);
    for (QToolBar* bar : {ui_->tbFormulare, ui_->tbHilfen}) {
        for (QAction* a : {ui_->btBearbeiten, ui_->btQVSHilfe}) {
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
                b->setPopupMode(QToolButton::InstantPopup);
                b->installEventFilter(this);
            }
        }
    }
    AdvShapeButton1_->installEventFilter(this);

    // The context menu of the sort panel.
    mnuMarkData_ = new QMenu(this);
    mnuMarkData_->setObjectName(QStringLiteral("mnuMarkData"));
    mnuMarkData_->addAction(ui_->mnuEinzelmarkierung);
    mnuMarkData_->addAction(ui_->mnuGesamteListe);
    mnuMarkData_->addAction(ui_->mnuMarkierungenEntfernen);
    mnuMarkData_->addSeparator();
    mnuMarkData_->addAction(ui_->mnuNurMarkierte);
    mnuMarkData_->addAction(ui_->mnuDatenfilterEntfernen);
    mnuMarkData_->addSeparator();
    mnuMarkData_->addAction(ui_->mnuMarkierteKlasse);
    mnuMarkData_->addAction(ui_->mnuMarkierteDaten);
    mnuMarkData_->addAction(ui_->mnuMarkierteAbgang);
    mnuMarkData_->addSeparator();
    mnuMarkData_->addAction(ui_->mnuDatenpruefung);
    mnuMarkData_->addAction(ui_->mnuAnzeigeAktualisieren);
    mnuSortiertNach_ = mnuMarkData_->addMenu(QStringLiteral("Schüler &sortiert nach"));
    mnuSortiertNach_->setObjectName(QStringLiteral("mnuSortiertNach"));
    for (QAction* a : {ui_->mnuSortSNR, ui_->mnuSortName, ui_->mnuSortGeschlecht, ui_->mnuSortKlasse})
        mnuSortiertNach_->addAction(a);
    // The class entry carries the school's class word, with a letter of its
    // own in the sort menu.
    connect(mnuMarkData_, &QMenu::aboutToShow, this, [this] {
        try {
            QString taken;
            for (QAction* a : mnuSortiertNach_->actions())
                if (a != ui_->mnuSortKlasse && !MnemonicOf(a->text()).isNull()) taken += MnemonicOf(a->text());
            ui_->mnuSortKlasse->setText(WithMnemonic(ClassWord(), taken));
        } catch (const std::exception&) {
        }
    });
}

void TfrmMain::BuildStatusBar() {
    static const int widths[4] = {80, 100, 100, 0};
    static const char* designTexts[4] = {"Datum", "Einträge", "Filter", "sortiert nach"};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new TStatusPanel(i, ui_->StatusBar);
        panel->SetPanelText(QString::fromUtf8(designTexts[i]));
        if (widths[i] > 0) {
            panel->setFixedWidth(widths[i]);
            panel->setAlignment(Qt::AlignCenter);
            ui_->StatusBar->addWidget(panel);
        } else {
            ui_->StatusBar->addWidget(panel, 1);
        }
        panel->OnClick = [this](int n) { RunCommand(QStringLiteral("StatusPanel%1").arg(n)); };
        panels_[i] = panel;
    }
    ui_->StatusBar->setSizeGripEnabled(true);
}

void TfrmMain::BuildGrid() {
    QTableView* grid = ui_->dbgDaten;
    sourceModel_ = std::make_unique<kxplatform::TDataSetTableModel>(DM().dsDaten);
    sourceModel_->SetTextDecoder([](const std::string& bytes) { return Cp1252ToQString(bytes); });
    gridModel_ = std::make_unique<TPupilGridModel>(*sourceModel_, Pupils());
    grid->setModel(gridModel_.get());
    delegate_ = new TPupilGridDelegate(*gridModel_, grid);
    grid->setItemDelegate(delegate_);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setFixedHeight(25);
    QPalette pal = grid->palette();
    pal.setColor(QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf0));
    grid->setPalette(pal);
    static const int designWidths[GridColumnCount] = {29, 72, 213, 83, 43, 50, 68, 54, 38, 61, 0, 0};
    // No column narrower than its header.
    for (int c = 0; c < GridColumnCount; ++c)
        grid->setColumnWidth(c, std::max(designWidths[c], grid->horizontalHeader()->sectionSizeHint(c)));
    grid->horizontalHeader()->setSectionResizeMode(colStrasse, QHeaderView::Stretch);

    // The grid's row and the table's current record move together.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (!current.isValid() || current.row() == sourceModel_->CurrentRow()) return;
                try {
                    sourceModel_->SetCurrentRow(current.row());
                } catch (const std::exception&) {
                    const int row = sourceModel_->CurrentRow();
                    if (row >= 0) ui_->dbgDaten->setCurrentIndex(gridModel_->index(row, current.column()));
                }
            });
    sourceModel_->OnCurrentRowChanged = [this](int row) {
        QTableView* g = ui_->dbgDaten;
        if (row < 0 || row >= gridModel_->rowCount()) return;
        const int column = g->currentIndex().isValid() ? g->currentIndex().column() : colID;
        if (g->currentIndex().row() != row) g->setCurrentIndex(gridModel_->index(row, column));
    };

    // Header click sorts; any cell click remembers the table's index.
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) { SortByHeader(column); });
    connect(grid, &QTableView::clicked, this, [this](const QModelIndex&) {
        try {
            if (SchoolOpen()) SortIndexName = TableIndexName();
        } catch (const std::exception&) {
        }
    });
    // Double click, Enter and Space open the record editor.
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != colM0) RunCommand(QStringLiteral("btSchueler"));
    });
    // Tab moves on to the next control; the arrow keys move in the grid.
    grid->setTabKeyNavigation(false);
    // A right click and the menu key open the marking menu at the row.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowMarkMenuAt(pos); });
    grid->installEventFilter(this);
    ui_->cbStufe->installEventFilter(this);
    ui_->cbKlasse->installEventFilter(this);
}

void TfrmMain::ConnectCommands() {
    for (QAction* action : findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name.isEmpty() || action->menu() != nullptr) continue;
        connect(action, &QAction::triggered, this, [this, name] { RunCommand(name); });
    }
    // Right mouse button released on "Filter".
    if (QWidget* filterButton = ui_->tbAuswahl->widgetForAction(ui_->btFilter)) {
        filterButton->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(filterButton, &QWidget::customContextMenuRequested, this,
                [this] { RunCommand(QStringLiteral("btFilterRechts")); });
    }
    connect(ui_->cbStufe, &QComboBox::activated, this, [this] { ChooserActivated(); });
    connect(ui_->cbKlasse, &QComboBox::activated, this, [this] { ChooserActivated(); });
}

void TfrmMain::InstallPolicy() {
    // Gate and read-only state come from the program object when the command
    // runs; the window brings itself up to date after it.
    CommandCallbacks callbacks;
    callbacks.postPendingEdit = [] {
        TdmData* dm = dmDataOrNull();
        if (dm != nullptr && dm->tbDaten.Active() && dm->tbDaten.State() == kxplatform::TDataSetState::dsEdit)
            dm->tbDaten.Post();
    };
    callbacks.afterStep = [this](AfterStep step) {
        switch (step) {
            case AfterStep::FillChoosers: FillChoosers(false); break;
            case AfterStep::FillChoosersRebuild: FillChoosers(true); break;
            case AfterStep::RefreshGrid: RefreshGrid(); break;
            case AfterStep::TableRefresh:
                if (TdmData* dm = dmDataOrNull(); dm != nullptr && dm->tbDaten.Active()) dm->tbDaten.Refresh();
                break;
            case AfterStep::GridRepaint: ui_->dbgDaten->viewport()->update(); break;
            case AfterStep::UpdateStatus: UpdateStatus(); break;
        }
    };
    InstallCommandPolicy(commands_, std::move(callbacks));
    // Panels 0 and 1 do nothing when clicked.
    commands_.Register(QStringLiteral("StatusPanel0"), [] {});
    commands_.Register(QStringLiteral("StatusPanel1"), [] {});
}

void TfrmMain::RunCommand(const QString& name) {
    QString caption;
    if (auto* action = findChild<QAction*>(name)) caption = WithoutMnemonic(action->text());
    commands_.Run(name, caption);
}

void TfrmMain::ShowMarkMenuAt(const QPoint& viewportPos) {
    QTableView* grid = ui_->dbgDaten;
    // The row under the mouse becomes the current one, so that the marking
    // commands work on the pupil clicked.
    const QModelIndex at = grid->indexAt(viewportPos);
    if (at.isValid() && at.row() != grid->currentIndex().row())
        grid->setCurrentIndex(gridModel_->index(at.row(), grid->currentIndex().isValid() ? grid->currentIndex().column() : colID));
    QPoint pos = viewportPos;
    if (!grid->viewport()->rect().contains(pos)) pos = grid->viewport()->rect().center();
    mnuMarkData_->popup(grid->viewport()->mapToGlobal(pos));
}

void TfrmMain::ShowSortMenu() {
    const QPoint topLeft = ui_->StatusBar->mapToGlobal(QPoint(0, 0));
    mnuMarkData_->popup(topLeft + QPoint(100, -200));
}

// ---- FormCreate / FormCloseQuery -------------------------------------------------------------------

void TfrmMain::FormCreate() {
    // 1. Hints stay 7.5 seconds.
    for (QWidget* w : findChildren<QWidget*>()) w->setToolTipDuration(7500);
    // 2.
    setWindowTitle(QVProg->ProductName);
    ui_->lbProgName->setText(QStringLiteral("Kladdix"));
    // 3.
    UpdateStatus();
    // A school whose folder went away is closed by the data module; the
    // window then shows that no school is open.
    DM().AfterSchoolLost = [this] { RefreshGrid(); };
    // 4.
    RestoreWindowPlacement(*this, QVProg->RegistryKey + QStringLiteral("\\Ansicht"));
    // The window fits the screen it comes up on.
    FitToScreen(*this);
    // 5.
    StoreExeFolder();
    LoadProgramSettings();
    // 6. The grid paints again whatever happens.
    ui_->dbgDaten->setUpdatesEnabled(false);
    try {
        DM().OpenSchoolDatabase();
        FillChoosers(true);
    } catch (...) {
        ui_->dbgDaten->setUpdatesEnabled(true);
        throw;
    }
    ui_->dbgDaten->setUpdatesEnabled(true);
    // 7.
    RefreshGrid();
    UpdateStatus();
}

bool TfrmMain::FormCloseQuery() {
    // A school whose folder went away is closed first, with its one
    // message: there is nothing to back up or save.
    if (DM().SchoolFolderLost()) DM().CloseLostSchool();
    // 1.
    if (QVProg->AutoBackup && !QVProg->BackupOnExit()) return false;
    // 2.
    QCoreApplication::processEvents();
    QVProg->ShowWaitInfo(QStringLiteral("Programm wird beendet"));
    try {
        // 3.
        QTableView* grid = ui_->dbgDaten;
        if (gridModel_->columnCount() > 1 && gridModel_->rowCount() > 1)
            grid->setCurrentIndex(gridModel_->index(0, colID));
        // 4.
        DM().CloseSchoolDatabase();
        // 5.
        UpdateStatus();
        SaveProgramSettings();
        SaveWindowPlacement(*this, QVProg->RegistryKey + QStringLiteral("\\Ansicht"));
    } catch (...) {
        // 6. The wait window goes whatever happened.
        QVProg->HideWaitInfo();
        throw;
    }
    QVProg->HideWaitInfo();
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    bool canClose = false;
    try {
        canClose = FormCloseQuery();
    } catch (const std::exception& e) {
        // The school is closed as far as it could be; the program ends.
        Ui().MessageBox(MessageBytesToQString(e.what()), QVProg->ProductName, UiIcon::Error);
        canClose = true;
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
}

// ---- UpdateStatus ------------------------------------------------------------------------------------------

void TfrmMain::UpdateStatus() {
    QTableView* grid = ui_->dbgDaten;
    // 1.
    setWindowTitle(ProgramLabel());
    const QDate today = FromDateTimeValue(CurrentClock().Today()).date();
    panels_[0]->SetPanelText(QStringLiteral(" %1.%2.%3").arg(today.day()).arg(today.month()).arg(today.year()));
    if (gridModel_->columnCount() > 1 && grid->currentIndex().isValid() && grid->currentIndex().column() != colID)
        grid->setCurrentIndex(gridModel_->index(grid->currentIndex().row(), colID));

    const bool open = SchoolOpen();
    if (open) {
        // 2.1 - 2.3
        setWindowTitle(ProgramLabel() + QStringLiteral(" - [") + QVProg->DatabaseName + QStringLiteral("]"));
        panels_[1]->SetPanelText(QStringLiteral(" %1 Schüler").arg(Pupils().RecordCount()));
        ui_->lbStufe->setText(QStringLiteral("S&tufe / ") + ClassWord());
        // 2.4
        const bool filterOn = DM().FilterText != CurrentPupilsFilter();
        panels_[2]->SetDark(filterOn);
        panels_[2]->SetPanelText(filterOn ? QStringLiteral("Filter EIN") : QString());
        // 2.5
        panels_[3]->SetIcon(TPupilGridDelegate::SortIcon());
        const QString index = TableIndexName();
        QString sortText;
        if (index.isEmpty()) {
            sortText = QStringLiteral("sortiert nach Schüler-Nr.");
        } else {
            sortText = index;
            const qsizetype ix = sortText.indexOf(QLatin1String("ix"));
            if (ix >= 0) sortText.replace(ix, 2, QStringLiteral("sortiert nach "));
            const qsizetype k = sortText.indexOf(QLatin1String("Klasse"));
            if (k >= 0) sortText.replace(k, 6, ClassWord());
        }
        if (QVProg->ReadOnly) sortText += QStringLiteral("    Schreibschutz EIN");
        panels_[3]->SetPanelText(sortText);
        // 2.6
        gridModel_->SetClassWord(ClassWord());
        // 2.7
        try {
            ApplyGridLayout();
        } catch (const std::exception&) {
            Ui().MessageBox(QStringLiteral("Fehler beim Anzeigen der Daten"), QVProg->ProductName, UiIcon::Error);
        }
    } else {
        // 3.
        setWindowTitle(ProgramLabel() + QStringLiteral(" - [Schule auswählen]"));
        for (int i = 0; i < 3; ++i) {
            panels_[i]->SetPanelText(QString());
            panels_[i]->SetDark(false);
        }
        panels_[3]->SetIcon(QPixmap());
        panels_[3]->SetPanelText(
            QStringLiteral(" Klicken Sie auf Datei>Schule öffnen, um eine Schuldatenbank auszuwählen."));
    }

    // 4.
    QTabWidget* pager = ui_->AdvToolBarPager;
    pager->setTabVisible(pager->indexOf(ui_->tabZusatz), open);
    for (QToolBar* bar : {ui_->tbSchueler, ui_->tbUebersichten, ui_->tbAuswahl, ui_->tbDrucken}) bar->setVisible(open);
    ui_->btSchuldaten->setVisible(open);
    ui_->btFernwartung->setVisible(open);
    // A read-only school is still shown: its grid appears once it is open;
    // otherwise a read-only database leaves the grid as it was.
    if (!QVProg->ReadOnly || open) grid->setVisible(open);
    // 5.
    ui_->StatusBar->update();
}

void TfrmMain::ApplyGridLayout() {
    QTableView* grid = ui_->dbgDaten;
    grid->setColumnWidth(colBeurlaubt, 0);
    grid->setColumnWidth(colFahrschueler, 0);
    grid->setColumnHidden(colBeurlaubt, true);
    grid->setColumnHidden(colFahrschueler, true);
    if (gridModel_->columnCount() > 6) {
        multiLine_ = ProgramWide().MainListMultiLine;
        grid->verticalHeader()->setDefaultSectionSize(multiLine_ ? 55 : 25);
        grid->verticalHeader()->setMinimumSectionSize(multiLine_ ? 55 : 25);
        const int widths[4] = {30, 72, 50, 60};
        const int columns[4] = {colM0, colID, colStaat, colReligion};
        for (int i = 0; i < 4; ++i) {
            grid->setColumnHidden(columns[i], multiLine_);
            if (!multiLine_) grid->setColumnWidth(columns[i], widths[i]);
        }
        if (multiLine_) {
            delegate_->SetTemplates({
                {colNameVorname, QStringLiteral("<B><#Name>, <#Vorname>   (<#Geschlecht>)</B><BR><BR><#ID>")},
                {colGeburtsdatum, QStringLiteral("<#Geburtsdatum><BR><#Staat><BR><#Religion>")},
                {colStrasse, QStringLiteral("<#Strasse><BR><#PLZ> <#Ort><BR><#Telefon1>")},
            });
        } else {
            delegate_->SetTemplates({});
        }
        grid->viewport()->update();
    }
    grid->horizontalHeader()->setFixedHeight(25);
}

// ---- RefreshGrid -----------------------------------------------------------------------------------------

void TfrmMain::RefreshGrid(bool) {
    if (SchoolOpen()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            Pupils().Refresh();
            sourceModel_->Reload();
            ui_->dbgDaten->viewport()->update();
        } catch (...) {
            // A table that cannot be read any more: the school is closed
            // without a message.
            try {
                DM().CloseSchoolDatabase();
            } catch (...) {
            }
        }
        QApplication::restoreOverrideCursor();
    }
    UpdateStatus();
}

// ---- choosers --------------------------------------------------------------------------------------------

void TfrmMain::FillChoosers(bool reset) {
    if (!SchoolOpen()) return;
    QComboBox* stufe = ui_->cbStufe;
    QComboBox* klasse = ui_->cbKlasse;
    // 1.
    DM().LoadStufenList();
    const QStringList grades = StufenList;
    stufe->clear();
    stufe->addItem(QStringLiteral("<alle>"));
    stufe->addItems(grades);
    stufe->setCurrentIndex(0);
    // 2.
    const QString remembered = klasse->currentText();
    DM().LoadKlassenList();
    const QStringList classes = KlassenList;
    klasse->clear();
    klasse->addItems({QStringLiteral("<Auswahl>"), QStringLiteral("<Alle>"), QStringLiteral("<Zugänger>"),
                      QStringLiteral("<Abgänger>"), QStringLiteral("<M>")});
    klasse->addItems(classes);
    // 3.
    if (reset) {
        klasse->setCurrentIndex(1);
    } else {
        const int at = klasse->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        klasse->setCurrentIndex(at > 0 ? at : 0);
    }
    // 4.
    if (!ui_->dbgDaten->isHidden()) ui_->dbgDaten->setFocus();
}

void TfrmMain::ChooserActivated() {
    ApplyClassFilter(ui_->cbStufe->currentText(), ui_->cbKlasse->currentText());
    ui_->dbgDaten->setFocus();
}

QString TfrmMain::ClassFilterText(const QString& grade, const QString& classText, double referenceDate) {
    const QString d = QString::fromStdString(SQLDate(referenceDate));
    const QString present = PresentPupilsCondition(d);
    QString filter;
    if (classText == QLatin1String("<Alle>")) {
        filter = present;
    } else if (classText == QStringLiteral("<Zugänger>")) {
        filter = QStringLiteral("(Zugangdatum>=") + d + QStringLiteral(")");
    } else if (classText == QStringLiteral("<Abgänger>")) {
        filter = QStringLiteral("(Abgangdatum<=") + d + QStringLiteral(")");
    } else if (classText == QLatin1String("<M>")) {
        filter = QStringLiteral("M0=True");
    } else if (!classText.isEmpty()) {
        // The class's pupils present on the reference date.
        filter = QStringLiteral("(Klasse=") + Cp1252ToQString(QuotedSQL(classText)) + QStringLiteral(") AND ") +
                 present;
    }
    bool isNumber = false;
    const int number = grade.trimmed().toInt(&isNumber);
    if (isNumber && number > 0) filter += QStringLiteral(" AND (Stufe=%1)").arg(number);
    return filter;
}

void TfrmMain::ApplyClassFilter(const QString& grade, const QString& classText) {
    // 1.
    if (classText == QLatin1String("<Auswahl>")) {
        ui_->cbStufe->setCurrentIndex(0);
        return;
    }
    // 2. - 4.
    const QString filter = ClassFilterText(grade, classText, ReferenceDate);
    // 5. The table's own filter; the data module's remembered one stays.
    if (SchoolOpen()) {
        kxdb::TKXDBTable& table = Pupils();
        if (!filter.isEmpty()) {
            table.SetFilter(QStringToCp1252(filter));
            table.SetFiltered(true);
        } else {
            table.SetFiltered(false);
            table.SetFilter(std::string());
        }
        table.Refresh();
        ui_->dbgDaten->viewport()->update();
        RefreshGrid();
    }
    // 6.
    UpdateStatus();
}

// ---- sorting -------------------------------------------------------------------------------------------------

void TfrmMain::SortByHeader(int column) {
    if (!SchoolOpen()) return;
    const QString header = gridModel_->headerData(column, Qt::Horizontal).toString();
    QString index;
    if (header == QLatin1String("Name, Vorname"))
        index = QStringLiteral("ixName");
    else if (column == colKlasse)
        index = QStringLiteral("ixKlasse");
    try {
        Pupils().SetIndexName(QStringToCp1252(index));
        sourceModel_->Reload();
        ui_->dbgDaten->viewport()->update();
        Ui().Beep();
    } catch (const std::exception&) {
    }
    try {
        SortIndexName = TableIndexName();
    } catch (const std::exception&) {
    }
    UpdateStatus();
}

void TfrmMain::SortByMenu(const QString& indexName) {
    if (!SchoolOpen()) return;
    kxdb::TKXDBTable& table = Pupils();
    table.DisableControls();
    try {
        table.SetIndexName(QStringToCp1252(indexName));
        if (table.Active()) table.First();
    } catch (...) {
        table.EnableControls();
        sourceModel_->Reload();
        UpdateStatus();
        return;
    }
    table.EnableControls();
    sourceModel_->Reload();
    UpdateStatus();
    Ui().Beep();
    SortIndexName = TableIndexName();
}

// ---- status bar queries -------------------------------------------------------------------------------------

QString TfrmMain::StatusPanelText(int panel) const { return panels_.at(panel)->PanelText(); }
bool TfrmMain::StatusPanelDark(int panel) const { return panels_.at(panel)->Dark(); }
bool TfrmMain::StatusPanelHasIcon(int panel) const { return panels_.at(panel)->HasIcon(); }

// ---- keys ----------------------------------------------------------------------------------------------------------

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F7) {
        RunCommand(QStringLiteral("btSuchen"));
        return;
    }
    if (event->key() == Qt::Key_F1) {
        // F1 opens the help pages, as "Hilfe" in the help menu does.
        RunCommand(QStringLiteral("mnuHilfeSeite"));
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmMain::FitRibbon() {
    QTabWidget* pager = ui_->AdvToolBarPager;
    // The room of a page: the pager's width less its frame.
    const int room = pager->width() - 2 * pager->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pager) - 4;
    struct Step {
        int icon;
        Qt::ToolButtonStyle style;
        int spacing;     // between the groups of a page
        int margin;      // inside each group
        double caption;  // the captions' size, from the window's
    };
    static const Step kSteps[] = {
        {kToolIconSize, Qt::ToolButtonTextUnderIcon, 6, 2, 1.0},
        {16, Qt::ToolButtonTextUnderIcon, 2, 0, 1.0},
        {16, Qt::ToolButtonTextUnderIcon, 0, 0, 0.85},
        {16, Qt::ToolButtonTextUnderIcon, 0, 0, 0.75},
        {16, Qt::ToolButtonIconOnly, 2, 0, 1.0},
    };
    const QFont windowFont = font();
    const auto apply = [pager, &windowFont](const Step& step) {
        QFont captions = windowFont;
        if (step.caption < 1.0) {
            if (windowFont.pointSizeF() > 0)
                captions.setPointSizeF(windowFont.pointSizeF() * step.caption);
            else
                captions.setPixelSize(std::max(8, static_cast<int>(windowFont.pixelSize() * step.caption)));
        }
        for (int i = 0; i < pager->count(); ++i) {
            QWidget* page = pager->widget(i);
            if (page->layout() != nullptr) page->layout()->setSpacing(step.spacing);
            for (QToolBar* bar : page->findChildren<QToolBar*>()) {
                bar->setFont(captions);
                bar->setIconSize(QSize(step.icon, step.icon));
                bar->setToolButtonStyle(step.style);
                bar->setContentsMargins(step.margin, 0, step.margin, 0);
                if (bar->layout() != nullptr) bar->layout()->setSpacing(step.margin);
            }
        }
    };
    const auto fits = [pager, room] {
        for (int i = 0; i < pager->count(); ++i) {
            QWidget* page = pager->widget(i);
            int needed = 0;
            if (page->layout() != nullptr) {
                const QMargins m = page->layout()->contentsMargins();
                needed = m.left() + m.right();
                int groups = 0;
                for (QToolBar* bar : page->findChildren<QToolBar*>()) {
                    needed += bar->sizeHint().width();
                    ++groups;
                }
                needed += page->layout()->spacing() * std::max(0, groups - 1);
            }
            if (needed > room) return false;
        }
        return true;
    };
    int chosen = static_cast<int>(std::size(kSteps)) - 1;
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
        apply(kSteps[i]);
        if (fits()) {
            chosen = i;
            break;
        }
    }
    ribbonStep_ = chosen;
    RelayRibbonPage();
}

// A tool bar lays its buttons out again only when its own size changes; one
// that kept its size through a change of the buttons would keep an overflow
// button it no longer needs.
void TfrmMain::RelayRibbonPage() {
    QWidget* page = ui_->AdvToolBarPager->currentWidget();
    if (page == nullptr) return;
    if (page->layout() != nullptr) page->layout()->activate();
    for (QToolBar* bar : page->findChildren<QToolBar*>()) {
        if (bar->layout() == nullptr) continue;
        bar->layout()->invalidate();
        bar->layout()->activate();
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->AdvToolBarPager && event->type() == QEvent::Resize) FitRibbon();
    // The mnemonic of a button that only opens its menu ("Datei",
    // "Bearbeiten", "QVS Hilfe") opens the menu.
    if (event->type() == QEvent::Shortcut) {
        auto* button = qobject_cast<QToolButton*>(watched);
        if (button != nullptr && button->menu() != nullptr && button->popupMode() == QToolButton::InstantPopup &&
            !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            QMetaObject::invokeMethod(button, &QToolButton::showMenu, Qt::QueuedConnection);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window sees its keys first.
        if (key->key() == Qt::Key_F7) {
            RunCommand(QStringLiteral("btSuchen"));
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            RunCommand(QStringLiteral("mnuHilfeSeite"));
            return true;
        }
        if (watched == ui_->dbgDaten && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                         key->key() == Qt::Key_Space)) {
            RunCommand(QStringLiteral("btSchueler"));
            return true;
        }
        if ((watched == ui_->cbStufe || watched == ui_->cbKlasse) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            ChooserActivated();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the window's own commands ----------------------------------------------------------------------

namespace {

QString FormsFolderWithSeparator() {
    if (QVProg == nullptr) return {};
    QString folder = QVProg->GetFormsFolder();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

void RunLetterCommandOn(TdmData& dm) {
    RunLetterCommand(QVDBStatus.DatabaseOpen ? dm.tbDaten.RecordCount() : 0, FormsFolderWithSeparator(), QVProg);
}

}  // namespace

void InstallMainWindowCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    TfrmMain* w = &window;
    commands.Register(QStringLiteral("mnuSortSNR"), [w] { w->SortByMenu(QString()); });
    commands.Register(QStringLiteral("mnuSortName"), [w] { w->SortByMenu(QStringLiteral("ixName")); });
    commands.Register(QStringLiteral("mnuSortGeschlecht"), [w] { w->SortByMenu(QStringLiteral("ixGeschlecht")); });
    commands.Register(QStringLiteral("mnuSortKlasse"), [w] { w->SortByMenu(QStringLiteral("ixKlasse")); });
    commands.Register(QStringLiteral("StatusPanel3"), [w] { w->ShowSortMenu(); });
    commands.Register(QStringLiteral("mnuBeenden"), [w] { w->close(); });
    commands.Register(QStringLiteral("btBeenden"), [w] { w->close(); });
    // The work is all in the row's after-steps: the pupil table re-reads
    // its records, then the grid and the status follow.
    commands.Register(QStringLiteral("mnuAnzeigeAktualisieren"), [] {});
    commands.Register(QStringLiteral("btBriefText"), [&dm] { RunLetterCommandOn(dm); });
    commands.Register(QStringLiteral("btDrucken"),
                      [&dm] { RunPrintCommand(FormsFolderWithSeparator(), [&dm] { RunLetterCommandOn(dm); }); });
    const struct {
        const char16_t* objectName;
        const char16_t* subfolder;
    } templates[] = {
        {u"mnuSchuelerformulare", u"Schuelerformulare"},
        {u"mnuZeugnisformulare", u"Zeugnis"},
        {u"mnuSchuelerlisten", u"Schuelerlisten"},
    };
    for (const auto& t : templates) {
        const QString subfolder = QString::fromUtf16(t.subfolder);
        commands.Register(QString::fromUtf16(t.objectName),
                          [subfolder] { EditReportTemplates(FormsFolderWithSeparator(), subfolder); });
    }
}

}  // namespace kx
