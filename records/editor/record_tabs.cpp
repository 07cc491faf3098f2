/*
 * Builds the two list tabs of the record editor, the absences and the pupil file, and installs the
 * factories that create them. Load stores the pupil's ID and reads the list through the data
 * module's query into an in-memory table, fills the grid from it and drops the table again; a list
 * whose grid is hidden is not read. The buttons act on the current grid row or open another
 * window. Most of them finish in ShowRecordAgain, which lets the editor re-show the whole record,
 * or reloads the list when no callback is set.
 */
#include "records/editor/record_tabs.h"

#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/enter_key_filter.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/absences/absences.h"
#include "records/absences/frm_fehlzeiten.h"
#include "records/school_db/dm_data.h"
#include "ui_record_absences_tab.h"
#include "ui_record_file_tab.h"

namespace kx {

namespace {

// Both tabs use this one table name and the same query object, so a load has to drop the table
// before the next list is read.
const std::string kDropMemoryTable = "DROP TABLE IF EXISTS \"\\Memory\\tmp\"";
const std::string kIntoMemoryTable = "INTO \"\\Memory\\tmp\"";

QDate ToQDate(double dt) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

// Carries the calendar day only, with no time of day.
double FromQDate(const QDate& date) { return kxplatform::EncodeDate(date.year(), date.month(), date.day()); }

// A count as the grids show it (the overview of the absences shows it alike).
QString NumberText(double value) { return AbsenceCountText(value); }

// Empty for 0.
QString NumberOrEmpty(double value) { return value == 0 ? QString() : NumberText(value); }

// A null count or a null SUM reads as 0, which NumberOrEmpty then turns into an empty cell.
double FloatOf(const kxplatform::TField& f) { return f.IsNull() ? 0.0 : f.AsFloat(); }

// Closes the query, drops the memory table and closes again; errors are
// of no interest here.
void DropMemoryTable(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
        q.SetSQL(kDropMemoryTable);
        q.ExecSQL();
        q.Close();
    } catch (const std::exception&) {
    }
}

// Used while another error is being handled, where a second exception from Close would escape to
// the caller.
void CloseQuietly(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// The page's form goes into the editor's page, filling it.
// Opens the statement into the memory table: the record count, or -1 when
// it could not be read (the table is dropped again then).
int OpenIntoMemoryTable(kxdb::TKXDBQuery& q, const std::vector<std::string>& lines) {
    // On success the query stays open on the result, and the caller must read the rows and then
    // call DropMemoryTable. An exception and a query that is not active after Open both end in the
    // drop and -1, so 0 always means a readable but empty list.
    try {
        q.Close();
        q.SetSQL(lines);
        q.Open();
        if (q.Active()) return q.RecordCount();
    } catch (const std::exception&) {
        CloseQuietly(q);
    }
    DropMemoryTable(q);
    return -1;
}

// "Fehler 301" for a list that could not be read.
void ShowReadError(const QString& list, const QString& title) {
    Ui().MessageBox(QStringLiteral("Fehler 301: ") + list +
                        QStringLiteral(" konnte nicht gelesen werden.\r\nBitte führen Sie die "
                                       "Reparaturfunktion aus (Datei>Datensicherung>Reparieren)."),
                    title, UiIcon::Error);
}

// The new widget is a child of the page, which therefore deletes it. A page without a layout gets
// one with no margins so that the widget fills it; an existing layout is kept and extended.
// Without a page the widget has no parent.
QWidget* MakePageWidget(QWidget* page) {
    auto* widget = new QWidget(page);
    if (page != nullptr) {
        QLayout* layout = page->layout();
        if (layout == nullptr) {
            layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(widget);
    }
    return widget;
}

// The cell of a grid as an ID; -1 when it is no number.
int CellId(const QTableWidget* grid, int row, int column) {
    // A grid without a current cell reports row -1. The blank row that an empty list shows has no
    // items, so it gives -1 as well.
    if (row < 0) return -1;
    const QTableWidgetItem* item = grid->item(row, column);
    if (item == nullptr) return -1;
    bool ok = false;
    const int id = item->text().trimmed().toInt(&ok);
    return ok ? id : -1;
}

QString CellText(const QTableWidget* grid, int row, int column) {
    if (row < 0) return {};
    const QTableWidgetItem* item = grid->item(row, column);
    return item == nullptr ? QString() : item->text();
}

// Both delete buttons ask through this. Answer 100 means delete, and the default is 101, so
// pressing Enter cancels.
TaskDialogSpec DeleteQuestion(const QString& instruction, const QString& content, const QString& doIt) {
    TaskDialogSpec spec;
    spec.title = QVProg != nullptr ? QVProg->ProductName : QString();
    spec.instruction = instruction;
    spec.content = content;
    spec.icon = UiIcon::Question;
    spec.commandLinks = true;
    spec.buttons = {{100, doIt, {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    return spec;
}

// ---- type icons of the pupil file ------------------------------------------------

QPixmap TypeIcon(const QString& kind) {
    static const struct {
        const char* kind;
        QColor colour;
        const char* letter;
    } kIcons[] = {{"note", QColor(240, 200, 40), "N"},   {"text", QColor(40, 120, 200), "T"},
                  {"word", QColor(30, 80, 170), "W"},    {"sheet", QColor(30, 140, 60), "X"},
                  {"pdf", QColor(200, 30, 30), "P"},     {"picture", QColor(130, 60, 170), "B"}};
    // Starts transparent, so a kind that is not in the table gives an invisible icon.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    for (const auto& icon : kIcons) {
        if (kind != QLatin1String(icon.kind)) continue;
        // The painter ends with this block, before the pixmap is returned.
        QPainter p(&pixmap);
        p.setPen(icon.colour.darker());
        p.setBrush(icon.colour);
        // With a one-pixel outline a size of 13 covers 14 pixels, which is the area the letter is
        // centred in below.
        p.drawRect(1, 1, 13, 13);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::fromLatin1(icon.letter));
    }
    return pixmap;
}

// Draws the type icon 20 pixels left of the right edge of a "Datum" cell.
class TypeIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cell is drawn first so that its background and text do not cover the icon.
        QStyledItemDelegate::paint(painter, option, index);
        const QString kind = index.data(TRecordFileTab::IconKindRole).toString();
        if (kind.isEmpty()) return;
        const QPixmap icon = TypeIcon(kind);
        // Centres the icon in the row: a row 30 pixels high with a 16-pixel icon leaves 7 pixels
        // above it.
        const int top = option.rect.top() + (option.rect.height() - icon.height()) / 2;
        painter->drawPixmap(option.rect.right() - 20, top, icon);
    }
};

const QString kDateiFilter = QStringLiteral(
    "Word-Dateien (*.doc)|*.doc|Excel-Dateien (*.xls)|*.xls|PDF-Dateien (*.pdf)|*.pdf|Texario-Dateien "
    "(*.xqt)|*.xqt|Text-Dateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*");

// "Text (*.txt)|*.txt|..." as the file choosers take it: the descriptions
// joined by ";;" (each already names its masks).
QString ChooserFilter(const QString& pairs) {
    // Splitting gives description and mask in turn, so the loop takes parts 0, 2, 4 and so on. "A
    // (*.a)|*.a|B (*.b)|*.b" becomes "A (*.a);;B (*.b)". A last description without a mask is
    // dropped.
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out.join(QStringLiteral(";;"));
}

}  // namespace

// ==== absences =============================================================================

TRecordAbsencesTab::TRecordAbsencesTab(TdmData& dm, QWidget* page)
    : dm_(dm), widget_(MakePageWidget(page)), ui_(std::make_unique<Ui::TRecordAbsencesTab>()) {
    ui_->setupUi(widget_);
    QTableWidget* grid = ui_->sgFehlzeiten;
    grid->setColumnCount(7);
    grid->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Datum"), QStringLiteral("FTG  E"),
                                     QStringLiteral("FTG  UE"), QStringLiteral("FST  E"), QStringLiteral("FST  UE"),
                                     QStringLiteral("Grund")});
    grid->verticalHeader()->setVisible(false);
    const int widths[7] = {0, 100, 71, 55, 60, 65, 111};
    for (int c = 0; c < 7; ++c) grid->setColumnWidth(c, widths[c]);
    // The ID column is hidden but filled, because deleting reads the record's ID from it.
    grid->setColumnHidden(0, true);

    // The connections use context_ as receiver, so they end with this object even if the page and
    // its buttons live on.
    QObject::connect(ui_->btFehltage, &QPushButton::clicked, &context_, [this] { btFehltageClick(); });
    QObject::connect(ui_->btFehlzeitenDel, &QPushButton::clicked, &context_, [this] { btFehlzeitenDelClick(); });
    // The list reloads on a changed date, on leaving the field and on Enter. Only the first is
    // held back by settingPeriod_, because setDate does not emit editingFinished.
    for (QDateEdit* edit : {ui_->eDatumVon, ui_->eDatumBis}) {
        QObject::connect(edit, &QDateEdit::dateChanged, &context_, [this] {
            if (!settingPeriod_) LoadAbsences();
        });
        QObject::connect(edit, &QDateEdit::editingFinished, &context_, [this] { LoadAbsences(); });
        // Owned by context_, so it goes with this object even while the page stays.
        edit->installEventFilter(new EnterKeyFilter(&context_, [this] { LoadAbsences(); }));
    }
    // Runs after the signals are connected, and relies on settingPeriod_ to keep the preset dates
    // from starting a load.
    SetPeriodForDay(CurrentClock().Today());
    ui_->btFehlzeitenDel->setVisible(false);
}

TRecordAbsencesTab::~TRecordAbsencesTab() = default;

QTableWidget* TRecordAbsencesTab::Grid() const { return ui_->sgFehlzeiten; }
double TRecordAbsencesTab::DateFrom() const { return FromQDate(ui_->eDatumVon->date()); }
double TRecordAbsencesTab::DateTo() const { return FromQDate(ui_->eDatumBis->date()); }

void TRecordAbsencesTab::SetPeriodForDay(double day) {
    // Without the flag, setting the first date would already load the list for a period made of
    // the new start and the old end. The caller loads afterwards if it wants the new period shown.
    settingPeriod_ = true;
    ui_->eDatumVon->setDate(ToQDate(SchuljahrStart(day)));
    ui_->eDatumBis->setDate(ToQDate(SchuljahrEnd(day)));
    settingPeriod_ = false;
}

void TRecordAbsencesTab::Load(int pupilId) {
    // Kept even when the list is hidden and LoadAbsences returns at once, so a later reload works
    // on the right pupil.
    pupilId_ = pupilId;
    LoadAbsences();
}

void TRecordAbsencesTab::ShowRecordAgain() {
    // The editor's callback is expected to re-show the record including this list; reloading only
    // the list is the fallback when none is set.
    if (RecordChanged)
        RecordChanged();
    else
        LoadAbsences();
}

void TRecordAbsencesTab::LoadAbsences() {
    QTableWidget* grid = ui_->sgFehlzeiten;
    // Tests visibility within the window, not on the screen: a list on a tab page in the
    // background is skipped, but one on the front page loads even before the window itself is
    // shown.
    if (widget_ == nullptr || !grid->isVisibleTo(grid->window())) return;
    ui_->btFehltage->setEnabled(!dm_.Prog().ReadOnly);

    const std::string id = std::to_string(pupilId_);
    const std::string d1 = SQLDate(DateFrom());
    const std::string d2 = SQLDate(DateTo());
    const std::string where = "WHERE (SchuelerID=" + id + ")";
    // Both ends belong to the period. The same condition is used for the rows and for the sums, so
    // the totals match the list.
    const std::string period = "AND (Datum>=" + d1 + ") AND (Datum <=" + d2 + ")";
    kxdb::TKXDBQuery& q = dm_.Qy;

    const int count = OpenIntoMemoryTable(q, {"SELECT * ", kIntoMemoryTable, "FROM fehlzeiten", where, period,
                                              "ORDER BY Datum DESC"});
    if (count < 0) {
        ShowReadError(QStringLiteral("Fehlzeiten"), dm_.Prog().ProductName);
        return;
    }

    ui_->btFehlzeitenDel->setVisible(count > 0);
    if (count == 0)
        ui_->lbFehlzeiten->setText(QStringLiteral("Keine Schulversäumnisse"));
    else if (count == 1)
        ui_->lbFehlzeiten->setText(QStringLiteral("1 Schulversäumnis"));
    else
        ui_->lbFehlzeiten->setText(QString::number(count) + QStringLiteral(" Schulversäumnisse"));

    HourglassCursor hourglass;
    grid->setRowCount(0);
    double sums[4] = {0, 0, 0, 0};
    try {
        for (q.First(); !q.Eof(); q.Next()) {
            const int row = grid->rowCount();
            grid->insertRow(row);
            grid->setItem(row, 0, new QTableWidgetItem(QString::number(q.FieldByName("ID").AsInteger())));
            grid->setItem(row, 1, new QTableWidgetItem(FormatDateOrEmpty(QStringLiteral("ddd  dd.mm.yyyy"),
                                                                         q.FieldByName("Datum").AsDateTime())));
            // The order follows grid columns 2 to 5, hence c + 2 for the cell.
            const char* names[4] = {"FTG_E", "FTG_UE", "FST_E", "FST_UE"};
            for (int c = 0; c < 4; ++c)
                grid->setItem(row, c + 2, new QTableWidgetItem(NumberOrEmpty(FloatOf(q.FieldByName(names[c])))));
            // The whole stored code (codes may have two characters).
            const QString code = Cp1252ToQString(q.FieldByName("Grund_K").AsString()).trimmed();
            grid->setItem(row, 6, new QTableWidgetItem(TdmData::AbsenceReasonText(code)));
        }
        // The query object is used again for the totals, so the finished row list is closed first.
        q.Close();
        q.SetSQL(std::vector<std::string>{
            "SELECT SchuelerID,SUM(FTG_E) AS SUM_FTGE, SUM(FTG_UE) AS SUM_FTGUE",
            ",SUM(FST_E) AS SUM_FSTE, SUM(FST_UE) AS SUM_FSTUE", kIntoMemoryTable, "FROM fehlzeiten", where, period,
            "GROUP BY SchuelerID"});
        q.Open();
        // GROUP BY returns no row when no absence falls into the period; the sums then stay 0.
        if (!q.Eof()) {
            const char* names[4] = {"SUM_FTGE", "SUM_FTGUE", "SUM_FSTE", "SUM_FSTUE"};
            for (int c = 0; c < 4; ++c) sums[c] = FloatOf(q.FieldByName(names[c]));
        }
    } catch (const std::exception&) {
        // The rows read so far stay; the sums count what was summed.
    }
    // Shows the total and then its two parts: sums of 3 and 1 give "4 (3/1)". Unlike the cells of
    // the grid, a 0 is written out here.
    ui_->lbFTG->setText(NumberText(sums[0] + sums[1]) + QStringLiteral(" (") + NumberText(sums[0]) +
                        QStringLiteral("/") + NumberText(sums[1]) + QStringLiteral(")"));
    ui_->lbFST->setText(NumberText(sums[2] + sums[3]) + QStringLiteral(" (") + NumberText(sums[2]) +
                        QStringLiteral("/") + NumberText(sums[3]) + QStringLiteral(")"));

    DropMemoryTable(q);
    // An empty list still shows one blank row. It has no items, which is why the loop below tests
    // each one before aligning it.
    if (grid->rowCount() < 1) grid->setRowCount(1);
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (QTableWidgetItem* item = grid->item(r, 1)) item->setTextAlignment(Qt::AlignCenter);
        for (int c = 2; c <= 5; ++c)
            if (QTableWidgetItem* item = grid->item(r, c)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TRecordAbsencesTab::btFehltageClick() {
    {
        // The inner block destroys the form before the record is shown again. Its result is not
        // used; the record is re-shown either way.
        TfrmFehlzeiten form(dm_, widget_);
        form.Execute();
    }
    ShowRecordAgain();
}

void TRecordAbsencesTab::btFehlzeitenDelClick() {
    QTableWidget* grid = ui_->sgFehlzeiten;
    const int row = grid->currentRow();
    // The ID and the date are taken from the row before the question opens; the date only serves
    // to name the entry in it.
    const int id = CellId(grid, row, 0);
    const QString dateText = CellText(grid, row, 1);
    const int answer = Ui().TaskDialog(DeleteQuestion(
        QStringLiteral("Eintrag aus Fehlzeitenliste löschen?"),
        QStringLiteral("Der Eintrag <b> ") + dateText + QStringLiteral("</b> ") +
            QStringLiteral("wird aus der Datenbank gelöscht"),
        QStringLiteral("Eintrag löschen")));
    // Any other answer deletes nothing. After a database error the message comes first, and the
    // record is then re-shown as in the other cases.
    if (answer == 100) {
        try {
            dm_.DeleteAbsence(id);
        } catch (const std::exception&) {
            Ui().MessageBox(QStringLiteral("Datenbankfehler"), dm_.Prog().ProductName, UiIcon::Error);
        }
    }
    ShowRecordAgain();
}

// ==== pupil file ===========================================================================

TRecordFileTab::TRecordFileTab(TdmData& dm, QWidget* page)
    : dm_(dm), widget_(MakePageWidget(page)), ui_(std::make_unique<Ui::TRecordFileTab>()) {
    ui_->setupUi(widget_);
    QTableWidget* grid = ui_->sgAkte;
    grid->setColumnCount(4);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Typ"), QStringLiteral("Datum"), QStringLiteral("Eintrag")});
    grid->verticalHeader()->setVisible(false);
    const int widths[4] = {31, 122, 101, 343};
    for (int c = 0; c < 4; ++c) grid->setColumnWidth(c, widths[c]);
    // The delegate sits on the date column because the type column is hidden; the grid is its
    // parent and deletes it.
    grid->setItemDelegateForColumn(2, new TypeIconDelegate(grid));

    QObject::connect(ui_->btAkteBrief, &QPushButton::clicked, &context_, [this] { btBriefClick(); });
    QObject::connect(ui_->btAkteScannen, &QPushButton::clicked, &context_, [this] { btScannenClick(); });
    QObject::connect(ui_->btAkteBild, &QPushButton::clicked, &context_, [this] { btBildClick(); });
    QObject::connect(ui_->btAkteDatei, &QPushButton::clicked, &context_, [this] { btDateiClick(); });
    QObject::connect(ui_->btAkteNotizen, &QPushButton::clicked, &context_, [this] { btNotizenClick(); });
    QObject::connect(ui_->btAkteAnzeigen, &QPushButton::clicked, &context_, [this] { btAkteAnzeigenClick(); });
    QObject::connect(ui_->btAkteDelete, &QPushButton::clicked, &context_, [this] { btAkteDeleteClick(); });
    QObject::connect(grid, &QTableWidget::cellDoubleClicked, &context_, [this] { btAkteAnzeigenClick(); });
    // Keeps the document label in step with the selected row, except during a load, which blocks
    // the grid's signals.
    QObject::connect(grid, &QTableWidget::currentCellChanged, &context_, [this] { ShowDocId(); });
    ui_->btAkteAnzeigen->setVisible(false);
    ui_->btAkteDelete->setVisible(false);
}

TRecordFileTab::~TRecordFileTab() = default;

QTableWidget* TRecordFileTab::Grid() const { return ui_->sgAkte; }

QString TRecordFileTab::IconKindOfType(const QString& type) {
    // The comparison is exact and in capitals, so the type must be trimmed first. The results have
    // to match the kinds in TypeIcon; an unlisted type gives an empty kind and the delegate draws
    // no icon.
    if (type == u"NOTIZ") return QStringLiteral("note");
    if (type == u"XQT") return QStringLiteral("text");
    if (type == u"DOC") return QStringLiteral("word");
    if (type == u"XLS") return QStringLiteral("sheet");
    if (type == u"PDF") return QStringLiteral("pdf");
    if (type == u"BMP" || type == u"TIF" || type == u"JPG" || type == u"JPEG") return QStringLiteral("picture");
    return {};
}

void TRecordFileTab::Load(int pupilId) {
    pupilId_ = pupilId;
    LoadPupilFile();
}

void TRecordFileTab::ShowRecordAgain() {
    if (RecordChanged)
        RecordChanged();
    else
        LoadPupilFile();
}

// Without a callback there is nothing to ask, and the action goes ahead.
bool TRecordFileTab::AskSave() { return AskSaveChanges ? AskSaveChanges() : true; }

void TRecordFileTab::LoadPupilFile() {
    QTableWidget* grid = ui_->sgAkte;
    // A list on a background tab page is not read; Load has already kept the pupil's ID for the
    // next reload.
    if (widget_ == nullptr || !grid->isVisibleTo(grid->window())) return;
    kxdb::TKXDBQuery& q = dm_.Qy;

    const int count = OpenIntoMemoryTable(q, {"SELECT ID,SID,DatumE,Bezeichnung,Typ", kIntoMemoryTable,
                                              "FROM \"dokumente.dat\"", "WHERE SID=" + std::to_string(pupilId_),
                                              "ORDER BY DatumE DESC"});
    if (count < 0) {
        ShowReadError(QStringLiteral("Schülerakte"), dm_.Prog().ProductName);
        return;
    }

    ui_->btAkteAnzeigen->setVisible(count > 0);
    ui_->btAkteDelete->setVisible(count > 0);
    if (count == 0)
        ui_->lbAkteAnzahl->setText(QStringLiteral("Kein Eintrag in Schülerakte vorhanden"));
    else if (count == 1)
        ui_->lbAkteAnzahl->setText(QStringLiteral("1 Eintrag in Schülerakte"));
    else
        ui_->lbAkteAnzahl->setText(QString::number(count) + QStringLiteral(" Einträge in Schülerakte"));

    {
        HourglassCursor hourglass;
        // Clearing and filling would otherwise fire currentCellChanged and run ShowDocId on
        // half-filled rows. The label is cleared by hand at the end instead.
        const QSignalBlocker block(grid);
        grid->setRowCount(0);
        try {
            for (q.First(); !q.Eof(); q.Next()) {
                const int row = grid->rowCount();
                grid->insertRow(row);
                // Trimmed because the type is later compared exactly: "PDF " would match neither
                // an icon nor a viewer.
                const QString type = Cp1252ToQString(q.FieldByName("Typ").AsString()).trimmed();
                grid->setItem(row, 0, new QTableWidgetItem(QString::number(q.FieldByName("ID").AsInteger())));
                grid->setItem(row, 1, new QTableWidgetItem(type));
                auto* date = new QTableWidgetItem(
                    FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), q.FieldByName("DatumE").AsDateTime()));
                // The icon kind travels with the date cell, where the delegate looks it up under
                // the same role.
                date->setData(IconKindRole, IconKindOfType(type));
                grid->setItem(row, 2, date);
                grid->setItem(row, 3, new QTableWidgetItem(Cp1252ToQString(q.FieldByName("Bezeichnung").AsString())));
            }
        } catch (const std::exception&) {
        }
        DropMemoryTable(q);
        if (grid->rowCount() < 1) grid->setRowCount(1);
        // ID and type are hidden but remain the source for SelectedId, SelectedType and the
        // document label.
        grid->setColumnHidden(0, true);
        grid->setColumnHidden(1, true);
    }
    ui_->lbDocID->clear();
}

int TRecordFileTab::SelectedId() const { return CellId(ui_->sgAkte, ui_->sgAkte->currentRow(), 0); }
QString TRecordFileTab::SelectedType() const {
    return CellText(ui_->sgAkte, ui_->sgAkte->currentRow(), 1).trimmed();
}

void TRecordFileTab::ShowDocId() {
    const int row = ui_->sgAkte->currentRow();
    const QString id = CellText(ui_->sgAkte, row, 0);
    // Empty for no current row and for the blank row of an empty list. Otherwise ID 57 with type
    // PDF shows "DID 57 PDF".
    if (id.isEmpty()) {
        ui_->lbDocID->clear();
        return;
    }
    ui_->lbDocID->setText(QStringLiteral("DID ") + id + QStringLiteral(" ") + CellText(ui_->sgAkte, row, 1));
}

void TRecordFileTab::btBriefClick() {
    // The save question comes first; when the user cancels it, no letter is started and the record
    // is not re-shown.
    if (!AskSave()) return;
    dm_.Prog().ShowWaitInfo(QStringLiteral("Textverarbeitung wird gestartet"));
    QString root = dm_.Prog().GetFormsFolder();
    // Adds the slash only where it is missing, so "forms" and "forms/" lead to the same template
    // folder. An empty root stays empty and gives a relative path.
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    Letters().TfrmWPDBText_EditFromTemplate(root + QStringLiteral("Briefe und Drucksachen/"), QString(), 0);
    dm_.Prog().HideWaitInfo();
    ShowRecordAgain();
}

void TRecordFileTab::btScannenClick() {
    Letters().TfrmScanAkte_ScanForCurrentPupil();
    ShowRecordAgain();
}

void TRecordFileTab::SaveChosenFile(const QString& path) {
    // No file chosen means nothing to store; the callers still re-show the record.
    if (path.isEmpty()) return;
    PupilFileEntry entry;
    entry.entryId = -1;
    entry.pupilId = pupilId_;
    entry.filePath = path;
    Letters().TQVAkte_SaveEntry(entry);
}

void TRecordFileTab::btBildClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Bilddatei auswählen");
    spec.filter = QStringLiteral("Bilddateien (*.jpg *.jpeg *.png *.bmp *.tif *.tiff);;Alle Dateien (*.*)");
    SaveChosenFile(Ui().OpenFileName(spec));
    ShowRecordAgain();
}

void TRecordFileTab::btDateiClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Datei auswählen");
    // The filter is kept as pairs of description and mask and has to be converted for the chooser,
    // while the picture filter above is already written in that form.
    spec.filter = ChooserFilter(kDateiFilter);
    SaveChosenFile(Ui().OpenFileName(spec));
    ShowRecordAgain();
}

void TRecordFileTab::btNotizenClick() {
    Letters().TQVAkte_ShowNotesWindow(pupilId_, true);
    // Reloads this list only; unlike the other buttons it does not call RecordChanged.
    LoadPupilFile();
}

void TRecordFileTab::btAkteAnzeigenClick() {
    if (!AskSave()) return;
    // Read after the save question, so that ID and type come from the row that is current once the
    // question is settled.
    const int id = SelectedId();
    const QString type = SelectedType();
    // An ID below 0 means that no entry is selected; nothing opens, but the record is still
    // re-shown.
    if (id >= 0) {
        // The type picks the window: a note opens in the note editor, text types are fetched by ID
        // and edited as stored documents, and pictures go to the picture view. The rest, such as
        // PDF or DOC, is opened as a file.
        if (type == u"NOTIZ") {
            Letters().TQVAkte_EditNote(id);
        } else if (type == u"XQT" || type == u"WJZ" || type == u"TXT") {
            dm_.Prog().ShowWaitInfo(QStringLiteral("Textverarbeitung wird gestartet"));
            const QString text = Letters().TQVAkte_GetEntryText(id);
            Letters().TfrmWPDBText_EditStoredDocument(text, id);
            dm_.Prog().HideWaitInfo();
        } else if (type == u"JPG" || type == u"TIF" || type == u"BMP" || type == u"PNG") {
            Letters().TQVAkte_ShowPictureEntry(id);
        } else {
            Letters().TQVAkte_OpenEntryFile(id);
        }
    }
    ShowRecordAgain();
}

void TRecordFileTab::btAkteDeleteClick() {
    const int id = SelectedId();
    const int answer = Ui().TaskDialog(
        DeleteQuestion(QStringLiteral("Eintrag aus Schülerakte löschen?"),
                       QStringLiteral("Das Dokument <b>DID ") + QString::number(id) + QStringLiteral("</b> ") +
                           QStringLiteral("wird aus der Datenbank gelöscht"),
                       QStringLiteral("Dokument löschen")));
    // Deletes only on the confirming answer and with a real entry selected; the blank row of an
    // empty list gives -1 and is left out here.
    if (answer == 100 && id >= 0) Letters().TQVAkte_DeleteEntry(id);
    ShowRecordAgain();
}

bool TRecordFileTab::DropFile(const QString& path) {
    // False tells the editor that the file was not taken. With a path and a writable program the
    // file is handed over for the current pupil and the result is true.
    if (dm_.Prog().ReadOnly || path.isEmpty()) return false;
    PupilFileEntry entry;
    entry.entryId = -1;
    entry.pupilId = pupilId_;
    entry.filePath = path;
    Letters().TQVAkte_SaveEntryAndConfirm(entry);
    ShowRecordAgain();
    return true;
}

// ==== installation =========================================================================

void InstallRecordListTabs() {
    // Has to run before the editor asks for its tabs, since an entry that is not set counts as a
    // missing part. Only these two entries are set here; the side windows keep what they have. The
    // caller owns the tab object, while the widget belongs to the page.
    SideViews().MakeAbsencesTab = [](TdmData& dm, QWidget* page) -> std::unique_ptr<PupilListTab> {
        return std::make_unique<TRecordAbsencesTab>(dm, page);
    };
    SideViews().MakePupilFileTab = [](TdmData& dm, QWidget* page) -> std::unique_ptr<PupilListTab> {
        return std::make_unique<TRecordFileTab>(dm, page);
    };
}

}  // namespace kx
