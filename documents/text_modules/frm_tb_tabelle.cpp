/*
 * Edits the text-module library in a table window and runs its import, export, move, delete and
 * print commands. The rows hold indexes into the library, not modules, so commands that add,
 * remove or sort modules end in FillGrid(), while editing and marking refresh one row. The filters
 * live in the library and are shared with the selection window and the catalogue. EditTable()
 * frames it all: it places the window, calls Prepare() to load the file, shows the dialog and
 * afterwards saves, except in a read-only program.
 */
#include "documents/text_modules/frm_tb_tabelle.h"
#include "documents/text_modules/frm_tb_select.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QtMath>

#include "core/helpers/file_helpers.h"
#include "core/helpers/text_helpers.h"
#include "core/helpers/windows_folders.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/text_modules/text_modules.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "reports/drawn/drawn_input.h"
#include "reports/templates/frm_tb_preview_fr.h"
#include "ui_frm_tb_tabelle.h"

namespace kx {
namespace tb_tabelle_detail {

const QString kTbTableAll = QStringLiteral("<alle>");
// Holds the module's index in the library. It is valid only until modules are sorted, added or
// removed, after which FillGrid() has to write it anew.
constexpr int kModuleRole = Qt::UserRole;
constexpr int kMarkRole = Qt::UserRole + 1;

// Empty without a program object, so the window also works where QVProg was never set.
QString TbTableProduct() { return QVProg != nullptr ? QVProg->ProductName : QString(); }

// The library's file could not be written.
void TellModulesNotSaved() {
    Ui().MessageBox(QStringLiteral("Textbausteine konnten nicht gespeichert werden. (Textbausteindatei "
                                   "schreibgeschützt oder nicht freigegeben)"),
                    TbTableProduct(), UiIcon::Error);
}

// Without a program object the library counts as writable.
bool TbTableReadOnly() { return QVProg != nullptr && QVProg->ReadOnly; }

// The yellow star of a marked module.
const QIcon& TbTableStarIcon() {
    // Drawn on first use and then kept. A pixmap needs the running application object, so this
    // must not become a global that is built before it.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF star;
        // Ten corners, 36 degrees apart and starting at the top, alternate between the outer
        // radius 7.5 and the inner 3.2. Corner 0 lies at (8, 0.5), corner 1 at about (9.9, 5.4),
        // so the star stays inside the 16 pixels.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 == 0) ? 7.5 : 3.2;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(8 + r * std::cos(a), 8 + r * std::sin(a));
        }
        p.setPen(QColor(160, 120, 0));
        p.setBrush(QColor(255, 215, 0));
        p.drawPolygon(star);
        return QIcon(pixmap);
    }();
    return icon;
}

// An area "MA" with rating 3 gives "MA.3". With rating 0 it gives "MA", but "MA.0" while a rating
// filter is on, as can happen when a listed module is edited down to 0.
QString TbTableAreaCell(const TQVTextbaustein& m, bool ratingFilter) {
    if (m.Wertung != 0 || ratingFilter) return m.Fachbereich + QLatin1Char('.') + QString::number(m.Wertung);
    return m.Fachbereich;
}

// The match is exact, case included. No replacement yields text that a later one would find, since
// "<Name>" needs the bracket directly before the "N"; the order of the lines is therefore free.
QString ReplaceOldPlaceholders(QString text) {
    text.replace(QStringLiteral("<Vorname>"), QString::fromUtf8("<Schülervorname>"));
    text.replace(QStringLiteral("<Name>"), QString::fromUtf8("<Schülername>"));
    text.replace(QStringLiteral("<Konfdat>"), QStringLiteral("<Konferenzdatum>"));
    return text;
}

// The text cell of a row draws the module's mark at its right edge: the
// yellow star of a marked module, the outline where a click marks one.
constexpr int kStarZone = 22;  // pixels at the cell's right edge
class StarAtRightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.icon = QIcon();
        o.features &= ~QStyleOptionViewItem::HasDecoration;
        // The text ends before the star zone, so a long text is elided there instead of running
        // under the star.
        o.rect.setRight(o.rect.right() - kStarZone);
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~QStyleOptionViewItem::HasDecoration;
        QStyledItemDelegate::paint(painter, background, QModelIndex());
        QStyledItemDelegate::paint(painter, o, index);
        // The 16 pixels start 3 pixels inside the zone. With the cell's right edge at 400 the star
        // covers 381 to 396, within the zone from 379 to 400 that StarRect() takes for clicks.
        const QRect star(option.rect.right() - kStarZone + 3, option.rect.top() + 3, 16, 16);
        if (index.data(kMarkRole).toBool()) {
            TbTableStarIcon().paint(painter, star);
        } else {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QColor(200, 200, 200));
            painter->setBrush(Qt::NoBrush);
            QPolygonF outline;
            // The same corners as in TbTableStarIcon(), moved by the star's top left corner;
            // change both together or outline and icon no longer coincide.
            for (int i = 0; i < 10; ++i) {
                const double r = (i % 2 == 0) ? 7.5 : 3.2;
                const double a = -M_PI / 2 + i * M_PI / 5;
                outline << QPointF(star.left() + 8 + r * std::cos(a), star.top() + 8 + r * std::sin(a));
            }
            painter->drawPolygon(outline);
            painter->restore();
        }
    }
};

}  // namespace tb_tabelle_detail

using namespace tb_tabelle_detail;

// ---- the version-4 files --------------------------------------------------------------

const QStringList& Version4SetNames() {
    // ImportVersion4Lines() compares a file's first line with these names exactly, so spelling,
    // blanks and case must stay as they are.
    static const QStringList names = {
        QStringLiteral("Textbausteine z12-V2"),   QStringLiteral("Textbausteine z34-V2"),
        QStringLiteral("Textbausteine zOS-V2"),   QStringLiteral("Textbausteine zHS-V2"),
        QStringLiteral("Textbausteine zRS-V2"),   QStringLiteral("Textbausteine zGY-V2"),
        QStringLiteral("Textbausteine zSoS1-V3"), QStringLiteral("Textbausteine zSoS5-V3"),
        QStringLiteral("Textbausteine zSoS7-V3")};
    return names;
}

// Finds the area of module n by its group of fifty. For "Textbausteine z34-V2" and n = 120 the
// prefix of 14 characters is cut off, 120 / 50 = 2, and the third area of that row is "IN". An
// unknown set gives "ZG".
QString Version4Area(const QString& setName, int n) {
    struct Row {
        const char* sets[3];
        const char* areas[7];
    };
    // Sets that divide their modules alike share a row. Unused name slots are null, and the search
    // below skips them.
    static const Row table[] = {
        {{"z12-V2"}, {"AV", "IN", "LS", "SR", "MA", "BM", "SV"}},
        {{"z34-V2"}, {"AV", "AG", "IN", "BM", "SV", "ZG", "ZG"}},
        {{"zOS-V2"}, {"WU", "BM", "GT", "AV", "SV", "ZG", "ZG"}},
        {{"zHS-V2", "zRS-V2", "zGY-V2"}, {"AG", "BM", "AV", "SV", "ZG", "ZG", "ZG"}},
        {{"zSoS1-V3"}, {"AVSV", "IN", "LS", "SR", "MA", "BM", "ZG"}},
        {{"zSoS5-V3"}, {"AVSV", "DEMA", "IN", "BM", "ZG", "ZG", "ZG"}},
        {{"zSoS7-V3"}, {"AG", "BM", "AVSV", "ZG", "ZG", "ZG", "ZG"}},
    };
    const QString set = setName.startsWith(QStringLiteral("Textbausteine ")) ? setName.mid(14) : setName;
    // Seven areas of fifty modules make 350. This bound keeps n / 50 within 0 to 6, the valid
    // indexes of areas.
    if (n < 0 || n >= 350) return QStringLiteral("ZG");
    for (const Row& row : table)
        for (const char* name : row.sets)
            if (name != nullptr && set == QLatin1String(name)) return QString::fromLatin1(row.areas[n / 50]);
    return QStringLiteral("ZG");
}

// Adds the modules of a version-4 file to the library. The first line must name a known set, else
// the result is false and the library is untouched. True means only that the set was recognised,
// even when no module was added.
bool ImportVersion4Lines(TQVTextbausteine& library, const QStringList& lines) {
    if (lines.isEmpty() || !Version4SetNames().contains(lines.first())) return false;
    const QString set = lines.first();
    for (int i = 2; i < lines.size(); ++i) {
        // Empty lines are skipped but still counted, because the code and the area both come from
        // a line's position.
        if (lines[i].isEmpty()) continue;
        const QString code = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString text = ReplaceOldPlaceholders(lines[i].trimmed());
        // A code that already has a text in the library keeps it, so the import adds modules and
        // does not overwrite the user's own.
        if (text.isEmpty() || !library.GetText(code).isEmpty()) continue;
        library.AddOrUpdate(code, text, 0, Version4Area(set, i - 2));
    }
    return true;
}

// ---- the window ------------------------------------------------------------------------

TfrmTBTabelle::TfrmTBTabelle(TQVTextbausteine& library, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBTabelle>()), library_(library) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Textbausteinsammlung bearbeiten - ") + TbTableProduct());

    // The menu bar.
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu1"));
    // A QDialog has no menu bar of its own; the layout reserves the room for it above the form.
    ui_->layoutMain->setMenuBar(menuBar_);
    mnuDatei_ = menuBar_->addMenu(QStringLiteral("&Datei"));
    mnuDatei_->setObjectName(QStringLiteral("mnuDatei"));
    mnuDatei_->addAction(ui_->mnuSpeichern);
    mnuDatei_->addSeparator();
    mnuImport_ = mnuDatei_->addMenu(QStringLiteral("Textbausteine importieren"));
    mnuImport_->setObjectName(QStringLiteral("mnuImport"));
    mnuImport_->addAction(ui_->mnuImportTBS);
    mnuImport_->addAction(ui_->mnuImportWJ4);
    mnuImport_->addAction(ui_->mnuImportClipboard);
    mnuDatei_->addAction(ui_->mnuExport);
    mnuDatei_->addSeparator();
    mnuDatei_->addAction(ui_->mnuPrint);
    mnuDatei_->addSeparator();
    mnuDatei_->addAction(ui_->mnuClose);
    mnuBearbeiten_ = menuBar_->addMenu(QStringLiteral("&Bearbeiten"));
    mnuBearbeiten_->setObjectName(QStringLiteral("mnuBearbeiten"));
    mnuBearbeiten_->addAction(ui_->acTBInsert);
    mnuBearbeiten_->addAction(ui_->acTBEdit);
    mnuBearbeiten_->addAction(ui_->acTBCopy);
    mnuBearbeiten_->addAction(ui_->acTBDelete);
    mnuBearbeiten_->addSeparator();
    mnuBearbeiten_->addAction(ui_->mnuSchnelleingabe);
    mnuBearbeiten_->addAction(ui_->mnuMoveMarked);
    mnuBearbeiten_->addAction(ui_->mnuRenameBereich);
    mnuLoeschen_ = mnuBearbeiten_->addMenu(QStringLiteral("Textbausteine löschen"));
    mnuLoeschen_->setObjectName(QStringLiteral("mnuLoeschen"));
    mnuLoeschen_->addAction(ui_->mnuDeleteMarked);
    mnuLoeschen_->addAction(ui_->mnuDeleteBereich);
    mnuLoeschen_->addAction(ui_->mnuDeleteAll);
    QMenu* help = menuBar_->addMenu(QStringLiteral("&Hilfe"));
    help->setObjectName(QStringLiteral("mnuHilfeMenu"));
    help->addAction(ui_->mnuHilfe);
    help->addAction(ui_->mnuAndereProgramme);
    help->addAction(ui_->mnuDownload);

    // The grid and its popup.
    QTableWidget& grid = *ui_->sgTB;
    grid.horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid.setColumnWidth(0, 90);
    grid.setColumnWidth(2, 90);
    // This size also enters the row fitting, both in the height of a line and in the width left
    // for the text. Set it before the rows are fitted.
    grid.setIconSize(QSize(16, 16));
    KeepTextModuleRowsFitted(grid, 1);
    grid.addAction(ui_->acTBInsert);
    grid.addAction(ui_->acTBEdit);
    grid.addAction(ui_->acTBCopy);
    grid.addAction(ui_->acTBDelete);
    grid.installEventFilter(this);
    // A click on a row's star marks or unmarks its module.
    grid.setItemDelegateForColumn(1, new StarAtRightDelegate(&grid));
    // Mouse events go to the viewport and key events to the grid itself, so both need the filter.
    grid.viewport()->installEventFilter(this);
    // The clicked signal does not tell which modifiers were held; the filter notes Ctrl from the
    // mouse event before the button handles it.
    ui_->btTBDelete->installEventFilter(this);
    ui_->cbBereich->lineEdit()->installEventFilter(this);

    connect(&grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { acTBEditExecute(); });
    connect(ui_->cbBereich, &QComboBox::activated, this,
            [this](int index) { SetAreaFilter(ui_->cbBereich->itemText(index)); });
    connect(ui_->cbTBWertung, &QComboBox::activated, this, [this](int index) { SetRatingFilter(index); });

    // Connects an action to a handler without parameters; the lambda drops the checked flag that
    // triggered() carries.
    auto on = [this](QAction* action, void (TfrmTBTabelle::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(ui_->acTBInsert, &TfrmTBTabelle::acTBInsertExecute);
    on(ui_->acTBCopy, &TfrmTBTabelle::acTBCopyExecute);
    on(ui_->acTBEdit, &TfrmTBTabelle::acTBEditExecute);
    // From the menu and its shortcut a deletion is always confirmed; only the button can skip the
    // question.
    connect(ui_->acTBDelete, &QAction::triggered, this, [this] { acTBDeleteExecute(true); });
    on(ui_->mnuSpeichern, &TfrmTBTabelle::SaveModules);
    on(ui_->mnuImportTBS, &TfrmTBTabelle::ImportTextModuleFile);
    on(ui_->mnuImportWJ4, &TfrmTBTabelle::ImportVersion4File);
    on(ui_->mnuImportClipboard, &TfrmTBTabelle::QuickEntry);
    on(ui_->mnuExport, &TfrmTBTabelle::ExportModules);
    on(ui_->mnuPrint, &TfrmTBTabelle::PrintCatalog);
    // Closing does not save here. EditTable() does so once the dialog has returned, whatever its
    // result.
    connect(ui_->mnuClose, &QAction::triggered, this, [this] { accept(); });
    on(ui_->mnuSchnelleingabe, &TfrmTBTabelle::QuickEntry);
    on(ui_->mnuMoveMarked, &TfrmTBTabelle::MoveMarked);
    on(ui_->mnuRenameBereich, &TfrmTBTabelle::RenameBereich);
    on(ui_->mnuDeleteMarked, &TfrmTBTabelle::DeleteMarked);
    on(ui_->mnuDeleteBereich, &TfrmTBTabelle::DeleteBereich);
    on(ui_->mnuDeleteAll, &TfrmTBTabelle::DeleteAll);
    on(ui_->mnuHilfe, &TfrmTBTabelle::ShowHelp);
    on(ui_->mnuAndereProgramme, &TfrmTBTabelle::ShowOtherPrograms);
    on(ui_->mnuDownload, &TfrmTBTabelle::ShowDownload);

    connect(ui_->btTBInsert, &QToolButton::clicked, this, [this] { acTBInsertExecute(); });
    connect(ui_->btTBEdit, &QToolButton::clicked, this, [this] { acTBEditExecute(); });
    connect(ui_->btTBCopy, &QToolButton::clicked, this, [this] { acTBCopyExecute(); });
    connect(ui_->btTBDelete, &QToolButton::clicked, this, [this] {
        // Read and cleared at once, so that a later click from the keyboard, which sends no mouse
        // event, does not inherit an old Ctrl and delete without asking.
        const bool ctrl = ctrlOnDelete_;
        ctrlOnDelete_ = false;
        acTBDeleteExecute(!ctrl);
    });
    connect(ui_->btTBMarkieren, &QToolButton::clicked, this, [this] { btTBMarkierenClick(); });
    connect(ui_->btSchnelleingabe, &QToolButton::clicked, this, [this] { QuickEntry(); });
    connect(ui_->btPrint, &QToolButton::clicked, this, [this] { PrintCatalog(); });
}

TfrmTBTabelle::~TfrmTBTabelle() = default;

// Loads and shows the library, then locks the commands of a read-only program. Call it once before
// the dialog is shown: a second call would add the read-only note to the title again.
void TfrmTBTabelle::Prepare() {
    library_.LoadFromFile();
    library_.Sort();
    FillGrid();
    const bool readOnly = TbTableReadOnly();
    if (readOnly) setWindowTitle(windowTitle() + QStringLiteral("  (schreibgeschützt)"));
    // These are only ever disabled here. In a writable program the states that FillGrid() has just
    // set, such as Edit being off for an empty list, must stand.
    for (QWidget* w : {static_cast<QWidget*>(ui_->btTBInsert), static_cast<QWidget*>(ui_->btTBEdit),
                       static_cast<QWidget*>(ui_->btTBDelete), static_cast<QWidget*>(ui_->btTBCopy),
                       static_cast<QWidget*>(ui_->btSchnelleingabe)})
        if (readOnly) w->setEnabled(false);
    if (readOnly) {
        for (QAction* a : {ui_->acTBInsert, ui_->acTBEdit, ui_->acTBDelete, ui_->acTBCopy, ui_->mnuSpeichern,
                           ui_->mnuImportTBS, ui_->mnuImportWJ4, ui_->mnuImportClipboard})
            a->setEnabled(false);
        mnuLoeschen_->setEnabled(false);
        mnuImport_->setEnabled(false);
        mnuBearbeiten_->setEnabled(false);
        mnuBearbeiten_->menuAction()->setEnabled(false);
    }
    // A read-only library is not saved at closing, so the entry then speaks of closing alone.
    ui_->mnuClose->setText(readOnly ? QStringLiteral("Beenden") : QStringLiteral("Speichern und Beenden"));
}

// Rebuilds the rows from the library and its filters and brings buttons, choosers and status bar
// into line. Commands that change the set or order of modules call it last, because it renews the
// indexes kept in the rows. The cursor goes back to the first row.
void TfrmTBTabelle::FillGrid() {
    HourglassCursor hourglass;
    // While this is set, SetAreaFilter() and SetRatingFilter() return at once, so filling the
    // choosers cannot start another fill.
    filling_ = true;
    QTableWidget& grid = *ui_->sgTB;
    grid.setRowCount(0);
    if (library_.FilterFachbereich == kTbTableAll) library_.FilterFachbereich.clear();
    // Sorting has to come before the loop, since the rows store positions in the sorted library.
    library_.Sort();
    const QString area = library_.FilterFachbereich;
    const int rating = library_.FilterWertung;
    for (int i = 0; i < library_.Count(); ++i) {
        const TQVTextbaustein& m = library_.Item(i);
        if (!area.isEmpty() && area != m.Fachbereich) continue;
        if (rating > 0 && m.Wertung != rating) continue;
        const int row = grid.rowCount();
        grid.insertRow(row);
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Written to all three cells, though ModuleOfRow() reads column 0. UpdateRow() below
            // depends on it being there already.
            item->setData(kModuleRole, i);
            grid.setItem(row, c, item);
        }
        grid.item(row, 2)->setTextAlignment(Qt::AlignCenter);
        UpdateRow(row);
    }
    grid.horizontalHeader()->setVisible(grid.rowCount() > 0);
    const bool any = grid.rowCount() > 0;
    const bool readOnly = TbTableReadOnly();
    // The read-only test is repeated here, because each refill would otherwise enable again what
    // Prepare() has locked.
    for (QAction* a : {ui_->acTBEdit, ui_->acTBDelete, ui_->acTBCopy}) a->setEnabled(any && !readOnly);
    ui_->btTBEdit->setEnabled(any && !readOnly);
    ui_->btTBDelete->setEnabled(any && !readOnly);
    ui_->btTBCopy->setEnabled(any && !readOnly);
    ui_->btTBMarkieren->setEnabled(any);
    ui_->btPrint->setEnabled(any);
    ui_->mnuPrint->setEnabled(any);
    if (any) grid.setCurrentCell(0, 0);
    grid.setFocus();
    FillAreaChooser();
    // The entry's index is the rating itself, with 0 for no restriction, so it must stay within 0
    // to 9.
    ui_->cbTBWertung->setCurrentIndex(std::clamp(rating, 0, 9));
    ui_->StatusBar1->showMessage(CountPhrase(grid.rowCount(), QStringLiteral(" Textbaustein"),
                                             QStringLiteral(" Textbausteine")));
    FitTextModuleRows(grid, 1);
    filling_ = false;
}

void TfrmTBTabelle::FillAreaChooser() {
    const QString area = library_.FilterFachbereich;
    FillTextModuleAreaChooser(*ui_->cbBereich, *ui_->lbBereich, library_.Fachbereiche, area);
    // Deleting by area is offered only while an area is filtered. Without one, DeleteBereich()
    // would turn to deleting the whole collection.
    ui_->mnuDeleteBereich->setEnabled(!area.isEmpty() && !TbTableReadOnly());
}

// Copies one module from the library into its row again, without touching the order, the cursor or
// the other rows.
void TfrmTBTabelle::UpdateRow(int row) {
    const int index = ModuleOfRow(row);
    if (index < 0) return;
    const TQVTextbaustein& m = library_.Item(index);
    QTableWidget& grid = *ui_->sgTB;
    grid.item(row, 0)->setText(m.Kuerzel);
    grid.item(row, 1)->setText(m.Text);
    grid.item(row, 1)->setData(Qt::DecorationRole, m.Markiert ? TbTableStarIcon() : QIcon());
    grid.item(row, 2)->setText(TbTableAreaCell(m, library_.FilterWertung > 0));
    grid.item(row, 2)->setData(kMarkRole, m.Markiert);
}

// Gives -1 for a missing row, including row -1 when nothing is current, and for an index beyond
// the library. An index in range is not checked against the module once shown there, so refill
// after every change of order.
int TfrmTBTabelle::ModuleOfRow(int row) const {
    const QTableWidgetItem* item = ui_->sgTB->item(row, 0);
    if (item == nullptr) return -1;
    const int index = item->data(kModuleRole).toInt();
    return index >= 0 && index < library_.Count() ? index : -1;
}

// Copying accepts the first row when none is current. Deleting passes false, so that it never hits
// a module the user did not choose.
int TfrmTBTabelle::SelectedModule(bool firstWhenNone) const {
    const int row = ui_->sgTB->currentRow();
    const int index = ModuleOfRow(row);
    if (index >= 0) return index;
    return firstWhenNone ? ModuleOfRow(0) : -1;
}

// Every command that changes modules asks this first, as the keys reach edit and delete even when
// their actions are disabled. The read-only test comes first, so no password is asked for in vain.
// Marking, export and printing do without it.
bool TfrmTBTabelle::MayChange() const {
    if (TbTableReadOnly()) return false;
    return QVProg == nullptr || QVProg->CheckAdminPassword();
}

// Takes typed text as well as a chosen entry. "<alle>" becomes the empty filter; an area no module
// has leaves the grid empty but stays in the chooser.
void TfrmTBTabelle::SetAreaFilter(const QString& chosen) {
    if (filling_) return;
    const QString area = chosen.trimmed();
    library_.FilterFachbereich = area == kTbTableAll ? QString() : area;
    FillGrid();
}

void TfrmTBTabelle::SetRatingFilter(int rating) {
    if (filling_) return;
    library_.FilterWertung = std::clamp(rating, 0, 9);
    FillGrid();
}

// ---- commands ------------------------------------------------------------------------

void TfrmTBTabelle::acTBInsertExecute() {
    if (!MayChange()) return;
    // The new module starts with the filtered area and rating, so it appears in the current list
    // unless the user changes them.
    if (library_.EditNew(QString(), QString(), library_.FilterFachbereich, ui_->cbTBWertung->currentIndex(), false,
                         this))
        FillGrid();
}

void TfrmTBTabelle::acTBCopyExecute() {
    if (!MayChange()) return;
    const int index = SelectedModule(true);
    if (index < 0) return;
    // A copy, not a reference: EditNew() works on the same library while these values are in use.
    const TQVTextbaustein m = library_.Item(index);
    // The code is left empty, because codes identify the modules and the copy needs its own.
    if (library_.EditNew(QString(), m.Text, m.Fachbereich, m.Wertung, false, this)) FillGrid();
}

// Refreshes only the edited row, which keeps the cursor and the scroll position. The row stays
// visible until the next FillGrid() even if the module no longer matches the filters. Its stored
// index must still mean the same module after EditAt().
void TfrmTBTabelle::acTBEditExecute() {
    if (!MayChange()) return;
    const int row = ui_->sgTB->currentRow();
    const int index = ModuleOfRow(row);
    if (index < 0) return;
    if (!library_.EditAt(library_.IndexOfCode(library_.Item(index).Kuerzel), this)) return;
    UpdateRow(row);
    FitTextModuleRows(*ui_->sgTB, 1);
    // FillAreaChooser() runs outside FillGrid() here, so the flag has to be set by hand around it.
    filling_ = true;
    FillAreaChooser();
    filling_ = false;
}

// Without ask the module goes at once; only a click on the delete button with Ctrl held does that.
void TfrmTBTabelle::acTBDeleteExecute(bool ask) {
    if (!MayChange()) return;
    const int index = SelectedModule(false);
    if (index < 0) return;
    library_.CurrentModule = index;
    if (ask) {
        Ui().Beep();
        const QString text = QStringLiteral("Möchten Sie den Baustein \"") + library_.Item(index).Kuerzel +
                             QStringLiteral("\" wirklich löschen?");
        if (Ui().MessageBox(text, QStringLiteral("Textbausteine"), UiIcon::Question, ubYes | ubNo) != mrYes) return;
    }
    library_.Delete(index);
    // The modules behind the deleted one have moved up by one, so all row indexes must be renewed.
    FillGrid();
}

void TfrmTBTabelle::btTBMarkierenClick() { ToggleMarkOfRow(ui_->sgTB->currentRow()); }

// Flips the mark in the library and refreshes the row. There is no MayChange() here, so marking
// also works in a read-only program.
void TfrmTBTabelle::ToggleMarkOfRow(int row) {
    const int index = ModuleOfRow(row);
    if (index < 0) return;
    library_.Item(index).Markiert = !library_.Item(index).Markiert;
    UpdateRow(row);
    ui_->sgTB->viewport()->update();
}

// The zone is in viewport coordinates, as the mouse positions are. It spans the cell's full
// height, so a click beside the star in a two-line row counts too. A missing row gives an empty
// rectangle, which contains no point.
QRect TfrmTBTabelle::StarRect(int row) const {
    const QTableWidgetItem* item = ui_->sgTB->item(row, 1);
    if (item == nullptr) return {};
    const QRect cell = ui_->sgTB->visualItemRect(item);
    return QRect(cell.right() - kStarZone + 1, cell.top(), kStarZone, cell.height());
}

void TfrmTBTabelle::DeleteMarked() {
    if (!MayChange()) return;
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = QStringLiteral("Markierte Textbausteine löschen?");
    spec.content = QStringLiteral(
        "<b>Möchten Sie alle mit einem gelben Stern markierten Bausteine löschen?</b><br><br>Hinweis:<br>In der "
        "Textbausteintabelle können Sie beliebige Bausteine durch Klick auf den gelben Stern markieren.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Textbausteine löschen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    // Only button 100 goes on; 101 and any other result leave the modules alone.
    if (Ui().TaskDialog(spec) != 100) return;
    // Every starred row loses its module (the rows shown, as the user sees
    // them).
    std::vector<int> doomed;
    for (int row = 0; row < ui_->sgTB->rowCount(); ++row) {
        const int index = ModuleOfRow(row);
        if (index >= 0 && library_.Item(index).Markiert) doomed.push_back(index);
    }
    // Deletes from the highest index down. With 2, 5 and 7 marked, removing 2 first would turn 5
    // into 4 and 7 into 6, and the wrong modules would go.
    std::sort(doomed.rbegin(), doomed.rend());
    for (int index : doomed) library_.Delete(index);
    library_.RebuildFachbereiche();
    FillGrid();
}

void TfrmTBTabelle::MoveMarked() {
    if (!MayChange()) return;
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = QStringLiteral("Textbausteine in anderen Fachbereich verschieben?");
    spec.content = QStringLiteral(
        "<b>Möchten Sie alle mit einem gelben Stern markierten Bausteine einem anderen Fachbereich zuordnen?</b>"
        "<br><br>Hinweis:<br>In der Textbausteintabelle können Sie beliebige Bausteine durch Klick auf den gelben "
        "Stern markieren.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Markierte Textbausteine verschieben"), {}},
                    {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    if (Ui().TaskDialog(spec) != 100) return;
    QString area;
    if (!DrawnInputBox(QStringLiteral("Textbausteine in anderen Fachbereich verschieben"),
                       QStringLiteral("Neuer Fachbereich (Kürzel)"), area))
        return;
    area = area.trimmed();
    // An empty area would mean "all" as a filter, so it is refused as a target.
    if (area.isEmpty()) return;
    // Like the deletion, this covers only the rows shown; marked modules hidden by a filter keep
    // their area. Nothing is added or removed, so the indexes hold during the loop.
    for (int row = 0; row < ui_->sgTB->rowCount(); ++row) {
        const int index = ModuleOfRow(row);
        if (index >= 0 && library_.Item(index).Markiert) library_.Item(index).Fachbereich = area;
    }
    // The view switches to the target area, so the user sees where the modules went.
    library_.FilterFachbereich = area;
    // The areas were written straight into the modules, so the library's list of areas has to be
    // built again before the chooser is filled from it.
    library_.RebuildFachbereiche();
    FillGrid();
}

// Shared by DeleteAll() and by DeleteBereich() when no single area is chosen. It only asks; the
// caller does the deleting.
bool TfrmTBTabelle::AskDeleteAll() {
    Ui().Beep();
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = QStringLiteral("Alle Textbausteine wirklich löschen ?");
    spec.content = QStringLiteral(
        "Die gesamte Textbausteinsammlung wird gelöscht.<br><br>Anschließend können Sie neue Textbausteine "
        "eingeben oder über <b>Datei&gt;Textbausteine importieren</b> einlesen.<br><br>Die aktuelle Sammlung "
        "können Sie vorher über <b>Datei&gt;Textbausteine exportieren</b> sichern.");
    spec.icon = UiIcon::Warning;
    spec.buttons = {{100, QStringLiteral("Alle Textbausteine löschen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    return Ui().TaskDialog(spec) == 100;
}

void TfrmTBTabelle::DeleteAll() {
    if (!MayChange()) return;
    if (!AskDeleteAll()) return;
    library_.Clear();
    library_.Sort();
    library_.RebuildFachbereiche();
    FillGrid();
}

void TfrmTBTabelle::DeleteBereich() {
    if (!MayChange()) return;
    // Reads the chooser's text, not the filter, so a typed area counts even before Enter has
    // confirmed it.
    const QString area = ui_->cbBereich->currentText().trimmed();
    // Compared without regard to case, so that "<Alle>" typed by hand also means the whole
    // collection and not an area of that name.
    if (area.isEmpty() || area.toUpper() == kTbTableAll.toUpper()) {
        if (!AskDeleteAll()) return;
        library_.Clear();
        library_.Sort();
        library_.RebuildFachbereiche();
        FillGrid();
        return;
    }
    Ui().Beep();
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = QStringLiteral("Textbausteine des ausgewählten Fachbereichs löschen ?");
    // The dialog shows HTML, so a typed "<" or "&" must be escaped to appear as text.
    spec.content = QStringLiteral("Alle Textbausteine des Fachbereichs <B>\"") + area.toHtmlEscaped() +
                   QStringLiteral("\"</B> werden gelöscht.");
    spec.icon = UiIcon::Warning;
    spec.buttons = {{100, QStringLiteral("Textbausteine löschen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    if (Ui().TaskDialog(spec) != 100) return;
    try {
        // Deleting an area can fail on the library's file. The message is shown, and the grid is
        // refilled either way to match what is in memory.
        library_.DeleteFachbereich(area);
    } catch (const TextModuleFileError&) {
        TellModulesNotSaved();
    }
    FillGrid();
}

void TfrmTBTabelle::RenameBereich() {
    if (!MayChange()) return;
    library_.RenameFachbereich(ui_->cbBereich->currentText());
    try {
        // Saved straight away, not just when the window closes. If that fails, the message appears
        // and the grid still shows the state in memory.
        library_.SaveToFile();
    } catch (const TextModuleFileError&) {
        TellModulesNotSaved();
    }
    library_.Sort();
    FillGrid();
}

void TfrmTBTabelle::ImportTextModuleFile() {
    if (!MayChange()) return;
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = QStringLiteral("Hinweis: \"Textbausteindatei importieren\"");
    spec.content = QStringLiteral(
        "<b>A Textbausteine hinzufügen:</b> Die Textbausteine der Datei werden zur eigenen Sammlung "
        "hinzugefügt; Bausteine mit gleichem Kürzel werden durch die Fassung der Datei ersetzt.<br><br>"
        "<b>B Textbausteine ersetzen:</b> Die eigenen Textbausteine werden zuerst gelöscht und durch die "
        "Textbausteine der Datei ersetzt.");
    spec.icon = UiIcon::Information;
    spec.buttons = {{100, QStringLiteral("A Textbausteine hinzufügen"), {}},
                    {101, QStringLiteral("B Textbausteine ersetzen"), {}},
                    {102, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    const int choice = Ui().TaskDialog(spec);
    if (choice != 100 && choice != 101) return;
    FileDialogSpec files;
    files.caption = QStringLiteral("Textbausteindatei laden");
    files.folder = JoinPath(GetMyDocumentsFolder(), QStringLiteral("*.tbs"));
    files.filter = QStringLiteral("Textbausteindatei (*.tbs)");
    const QString path = Ui().OpenFileName(files);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    if (choice == 101) {
        // The own modules go only for a file that can be read: a foreign or
        // damaged file (its message shown) leaves them as they are.
        TQVTextbausteine probe;
        probe.FileName = path;
        if (!probe.LoadFromFile()) return;
        library_.Clear();
    }
    // A merge needs the library's own file.
    if (!QFileInfo::exists(library_.FileName)) {
        try {
            library_.SaveToFile();
        } catch (const TextModuleFileError&) {
        }
    }
    library_.ImportFromFile(path, true);
    library_.RebuildFachbereiche();
    // The rating filter is dropped so that it does not hide imported modules; the area filter
    // stays as it was.
    library_.FilterWertung = 0;
    FillGrid();
}

void TfrmTBTabelle::ImportVersion4File() {
    if (!MayChange()) return;
    FileDialogSpec files;
    files.caption = QStringLiteral("Textbausteindatei WJ4 öffnen");
    const QString iniFile = QVProg != nullptr ? QVProg->GetProgramIniFileName() : QString();
    files.folder = LocalWindowsFolder(QStringLiteral("c:\\zeugnis\\zdaten"), iniFile) + QStringLiteral("/*.t*");
    files.filter = QStringLiteral("Textbausteindatei WJ4 (*.t*)");
    const QString path = Ui().OpenFileName(files);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    QStringList lines;
    {
        HourglassCursor hourglass;
        QFile file(path);
        // A file that cannot be opened, or has 16 MiB or more, leaves lines empty. The import then
        // refuses it with the same message as a file of another kind.
        if (file.open(QIODevice::ReadOnly) && file.size() < 16LL * 1024 * 1024) {
            const QByteArray bytes = file.readAll();
            // The old program wrote its files in the Windows code page.
            const QString text = Cp1252ToQString(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            // Accepts files with "\n" and with "\r\n". A "\r" left at the end of the first line
            // would make the exact comparison with the set names fail.
            lines = text.split(QLatin1Char('\n'));
            for (QString& line : lines)
                if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        }
        if (!ImportVersion4Lines(library_, lines)) {
            Ui().Beep();
            Ui().MessageBox(QStringLiteral("Die ausgewählte Datei enthält keine gültigen Textbausteine."),
                            TbTableProduct(), UiIcon::Warning);
            return;
        }
    }
    library_.Sort();
    library_.RebuildFachbereiche();
    library_.FilterWertung = 0;
    FillGrid();
    Ui().MessageBox(QStringLiteral("Textbausteine wurden hinzugefügt."), TbTableProduct(), UiIcon::Information);
}

// Serves the import from the clipboard as well as the quick entry. The areas are rebuilt
// afterwards, since the entered rows may bring new ones.
void TfrmTBTabelle::QuickEntry() {
    if (!MayChange()) return;
    library_.QuickEntry(this);
    library_.RebuildFachbereiche();
    FillGrid();
}

// Changes no module, so it needs no MayChange(); the filtered area is preselected in the export
// dialog.
void TfrmTBTabelle::ExportModules() { library_.ExportSelection(this); }

void TfrmTBTabelle::PrintCatalog() {
    const QString area = ui_->cbBereich->currentText().trimmed();
    // Takes over an area that was typed but not yet confirmed, so the catalogue matches what the
    // chooser shows.
    library_.FilterFachbereich = area == kTbTableAll ? QString() : area;
    library_.PrintCatalog(this);
    // The catalogue can set the library's area filter through its source, so the grid is brought
    // back into line afterwards.
    FillGrid();
}

void TfrmTBTabelle::SaveModules() {
    if (!MayChange()) return;
    // Stays false when the writing throws or SaveToFile() returns false, so success is reported
    // only for a file that was written.
    bool saved = false;
    try {
        saved = library_.SaveToFile();
    } catch (const TextModuleFileError&) {
        TellModulesNotSaved();
    }
    library_.Sort();
    FillGrid();
    if (saved)
        Ui().MessageBox(QStringLiteral("Die Textbausteinsammlung wurde gespeichert.\rSie können das "
                                       "Textbausteinfenster jetzt schließen."),
                        TbTableProduct(), UiIcon::Information);
}

void TfrmTBTabelle::ShowHelp() {
    Letters().TfrmQVRTFMessageWP_ShowResourceText(QStringLiteral("RFT_InfoTextbausteine"), QStringLiteral(" Hilfe"));
}

namespace {

void ShowTbInformation(const QString& instruction, const QString& content) {
    TaskDialogSpec spec;
    spec.title = TbTableProduct();
    spec.instruction = instruction;
    spec.content = content;
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

}  // namespace

void TfrmTBTabelle::ShowOtherPrograms() {
    ShowTbInformation(
        QStringLiteral("Textbausteine aus anderen QVS-Programmen"),
        QStringLiteral(
            "Die QVS-Programme verwenden dasselbe Format für ihre Textbausteindateien (*.tbs).<br><br>"
            "Mit <b>Datei&gt;Textbausteine exportieren</b> speichern Sie Ihre Textbausteine in eine eigene Datei, "
            "die Sie in einem anderen QVS-Programm über <b>Datei&gt;Textbausteine importieren</b> einlesen "
            "können, und umgekehrt.<br><br>Textbausteine austauschen können unter anderem: die Schulverwaltung, "
            "das Zeugnisprogramm und die Lernmittelverwaltung."));
}

void TfrmTBTabelle::ShowDownload() {
    ShowTbInformation(QStringLiteral("Textbausteine zum Download"),
                      QStringLiteral("Mustersammlungen von Textbausteinen finden Sie im Downloadbereich auf der "
                                     "Internetseite von Quivel Software.<br><br>Laden Sie die gewünschte Datei "
                                     "(*.tbs) herunter und lesen Sie sie über <b>Datei&gt;Textbausteine "
                                     "importieren</b> ein."));
}

// ---- keys and mouse ------------------------------------------------------------------------

bool TfrmTBTabelle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->btTBDelete &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress)) {
        // Noted on press and release, both of which arrive here before the button emits clicked.
        // The event is passed on, so the button works as usual.
        ctrlOnDelete_ = (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
    } else if (watched == ui_->sgTB->viewport() &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        // Gives -1 below the last row, so a click in the empty part of the grid goes on to the
        // table.
        const int row = ui_->sgTB->rowAt(at.y());
        if (mouse->button() == Qt::LeftButton && row >= 0 && StarRect(row).contains(at)) {
            // The star: the row becomes the current one, its module's mark
            // changes (a double-click is a second click, no edit).
            ui_->sgTB->setCurrentCell(row, 1);
            ToggleMarkOfRow(row);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == ui_->sgTB) {
            // Tested before the printable characters, so a digit sets the rating filter and does
            // not open the editor.
            if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
                SetRatingFilter(key->key() - Qt::Key_0);
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                acTBDeleteExecute(true);
                return true;
            }
            const QString text = key->text();
            // Any printable key opens the editor for the current row, but the character itself is
            // not handed over. Most Ctrl combinations yield a control character or no text and
            // pass through.
            if (enter || (!text.isEmpty() && text.at(0).isPrint())) {
                acTBEditExecute();
                return true;
            }
        } else if (watched == ui_->cbBereich->lineEdit() && enter) {
            // Consumed after filtering, because Enter could otherwise press the dialog's default
            // button and close the window.
            SetAreaFilter(ui_->cbBereich->currentText());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmTBTabelle::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Fits the rows at once; the fitter set up in the constructor follows when the text column has
    // taken its new width.
    FitTextModuleRows(*ui_->sgTB, 1);
}

// ---- the library's table editor and catalogue ------------------------------------------------

namespace {

// The library as the catalogue window reads it.
class LibraryCatalogSource : public TextModuleCatalogSource {
public:
    explicit LibraryCatalogSource(TQVTextbausteine& library) : library_(library) {}
    QString FileName() const override { return library_.FileName; }
    // Hands over copies of all modules in the library's order. The filters are not applied here
    // but offered separately, so the catalogue can change them without asking for another library.
    std::vector<TextModuleCatalogEntry> Modules() const override {
        std::vector<TextModuleCatalogEntry> out;
        out.reserve(std::size_t(library_.Count()));
        for (int i = 0; i < library_.Count(); ++i) {
            const TQVTextbaustein& m = library_.Item(i);
            out.push_back({m.Kuerzel, m.Text, m.Fachbereich, m.Wertung});
        }
        return out;
    }
    QStringList Fachbereiche() const override { return library_.Fachbereiche; }
    QString FilterFachbereich() const override { return library_.FilterFachbereich; }
    // Writes into the library itself, so the choice outlasts the catalogue window and applies to
    // the other text-module windows too.
    void SetFilterFachbereich(const QString& area) override { library_.FilterFachbereich = area; }
    int FilterWertung() const override { return library_.FilterWertung; }

private:
    TQVTextbausteine& library_;
};

}  // namespace

void TQVTextbausteine::PrintCatalog(QWidget* parent) {
    // The window works on this source, so it must live longer; declared first, it is destroyed
    // last.
    LibraryCatalogSource source(*this);
    TfrmTBPreviewFR window(source, parent);
    window.ShowCatalogPreview();
}

void TQVTextbausteine::EditTable(QWidget* owner) {
    if (owner == nullptr) {
        // The main window, when there is one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TfrmMain") && w->isVisible()) owner = w;
    }
    {
        // The inner block destroys the window before the library is sorted and saved, so no rows
        // with outdated indexes are left on the screen.
        TfrmTBTabelle window(*this, owner);
        if (owner != nullptr) {
            // A maximized or minimized owner would give unsuitable bounds, so its normal ones are
            // taken instead.
            const QRect bounds = owner->isMaximized() || owner->isMinimized() ? owner->normalGeometry()
                                                                              : owner->geometry();
            window.setGeometry(bounds);
        }
        window.Prepare();
        Ui().ExecDialog(window);
    }
    // A read-only school's file stays as it is.
    if (TbTableReadOnly()) return;
    // Reached however the dialog was closed, since its result is not looked at; cancelling does
    // not discard the changes.
    Sort();
    try {
        SaveToFile();
    } catch (const TextModuleFileError&) {
        TellModulesNotSaved();
    }
}

}  // namespace kx
