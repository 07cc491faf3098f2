/*
 * Runs one statistics page at a time on the data module's shared query and shows the rows in a
 * grid, with a totals row below and, for the overview grouped by class, a stacked bar chart. A
 * choice in the tree, a switched radio button and a new date all end in RunStatisticsPage, which
 * closes the query, sets the new statement, opens it and then does layout, chart and totals in
 * that order. The grid reads through a proxy model that takes its alignments from layout_, so
 * layout_ has to match the open result. While preparing_ is set, changes to the controls run no
 * page.
 */
#include "records/statistics/frm_statistik.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/exchange_services.h"
#include "core/seams/report_services.h"
#include "platform/dataset/db_variant.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_statistik.h"

namespace kx {

namespace {

// Has to equal the page's name in StatisticsPageNames(): SelectPage looks it up in the tree by
// exact text, and RunStatisticsPage compares with it to decide on the chart.
const QString kOverview = QStringLiteral("Übersicht");

// Only year, month and day are taken over, so a time of day in dt does not survive the way through
// the date field and back.
QDate ToQDate(double dt) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

// The date must be valid, since an invalid QDate gives 0 for year, month and day; both callers
// test isValid() first.
double FromQDate(const QDate& date) { return kxplatform::EncodeDate(date.year(), date.month(), date.day()); }

// A column the result lacks and a NULL both count as 0, so callers can pass on what FindField
// returns without testing it.
double NumberOf(const kxplatform::TField* field) {
    return field == nullptr || field->IsNull() ? 0.0 : field->AsFloat();
}

}  // namespace

// Centres the titles and cells of the columns the page's layout names.
class TfrmStatistik::ColumnAlignment : public QIdentityProxyModel {
public:
    explicit ColumnAlignment(const std::vector<StatisticsColumn>& layout) : layout_(layout) {}

    // Only the alignment of column titles is decided here. Other roles go to the source model,
    // among them the title text by which FillTotals and ApplyColumnLayout recognise the columns.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) {
            const StatisticsColumn* c = Column(section);
            return c != nullptr && c->centredTitle ? QVariant(Qt::AlignCenter)
                                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    // A column laid out as centred wins over the number test, so its numbers are centred too. Text
    // that is neither centred nor a number keeps the source model's alignment.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::TextAlignmentRole) {
            const StatisticsColumn* c = Column(index.column());
            if (c != nullptr && c->centredCells) return QVariant(Qt::AlignCenter);
            // Counts and other numbers line up on their last digit.
            if (IsNumber(QIdentityProxyModel::data(index, Qt::DisplayRole).toString()))
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // Takes a copy because the text is changed: "12,5" becomes "12.5" and passes, while "1.234,5"
    // becomes "1.234.5" and counts as text. An empty cell is no number.
    static bool IsNumber(QString text) {
        text = text.trimmed();
        if (text.isEmpty()) return false;
        bool ok = false;
        text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok;
    }
    // Gives nullptr for a column outside the layout, which happens before the first page has run,
    // when layout_ is still empty; the callers then fall back to the ordinary alignment.
    const StatisticsColumn* Column(int section) const {
        if (section < 0 || section >= static_cast<int>(layout_.size())) return nullptr;
        return &layout_[static_cast<std::size_t>(section)];
    }
    // A reference to the window's layout_, not a copy: a layout assigned by ApplyColumnLayout
    // counts at once, and the vector has to outlive this model.
    const std::vector<StatisticsColumn>& layout_;
};

TfrmStatistik::TfrmStatistik(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmStatistik>()), dm_(dm) {
    ui_->setupUi(this);

    for (const QString& page : StatisticsPageNames()) new QTreeWidgetItem(ui_->tvFormu, QStringList{page});

    // The grid over the shared query, read-only, a row at a time.
    model_ = std::make_unique<kxplatform::TDataSetTableModel>(dm_.dsQuery);
    // The engine delivers text as Windows-1252 bytes; without the decoder umlauts in titles and
    // cells would not reach the grid as Unicode.
    model_->SetTextDecoder([](const std::string& bytes) { return Cp1252ToQString(bytes); });
    aligned_ = std::make_unique<ColumnAlignment>(layout_);
    aligned_->setSourceModel(model_.get());
    ui_->dbg->setModel(aligned_.get());
    ui_->dbg->verticalHeader()->setVisible(false);
    // A reset brings new columns, so the layout is worked out again. The connection is made before
    // totals_ exists, which is why ApplyColumnLayout tests that pointer.
    connect(aligned_.get(), &QAbstractItemModel::modelReset, this, [this] { ApplyColumnLayout(); });

    // The totals row right under the grid, its columns in step with the
    // grid's.
    totals_ = new QTableWidget(1, 0, this);
    totals_->setObjectName(QStringLiteral("sgSumme"));
    totals_->horizontalHeader()->setVisible(false);
    totals_->verticalHeader()->setVisible(false);
    totals_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    totals_->setSelectionMode(QAbstractItemView::NoSelection);
    totals_->setFocusPolicy(Qt::NoFocus);
    totals_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = totals_->font();
    bold.setBold(true);
    totals_->setFont(bold);
    ui_->layoutPage->insertWidget(ui_->layoutPage->indexOf(ui_->dbg) + 1, totals_);
    totals_->setVisible(false);
    // During a change of page the grid can already have more columns than the totals row, hence
    // the test of the column number.
    connect(ui_->dbg->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column < totals_->columnCount()) totals_->setColumnWidth(column, size);
    });
    connect(ui_->dbg->horizontalScrollBar(), &QScrollBar::valueChanged, totals_->horizontalScrollBar(),
            &QScrollBar::setValue);

    // The chart (the view's own): two stacked series over the classes.
    QChart* chart = ui_->Chart->chart();
    // The series takes ownership of the two bar sets and the chart that of the series, so series1_
    // and series2_ are plain pointers that nobody here deletes.
    auto* series = new QStackedBarSeries(chart);
    series1_ = new QBarSet(QStringLiteral("Jungen"));
    series1_->setObjectName(QStringLiteral("Series1"));
    series1_->setColor(Qt::blue);
    series2_ = new QBarSet(QStringLiteral("Mädchen"));
    series2_->setObjectName(QStringLiteral("Series2"));
    series2_->setColor(Qt::red);
    series->append(series1_);
    series->append(series2_);
    chart->addSeries(series);
    auto* axisX = new QBarCategoryAxis(chart);
    axisX->setObjectName(QStringLiteral("ChartClasses"));
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis(chart);
    axisY->setObjectName(QStringLiteral("ChartCount"));
    axisY->setTitleText(QStringLiteral("Schülerzahl"));
    axisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    ui_->Chart->setVisible(false);

    ui_->btExportIZN->setVisible(QVSchule().Bundesland == u"NI");
    // Push buttons in a dialog are auto-default unless told otherwise; then Enter, pressed in the
    // date field for instance, could trigger one of them.
    for (QPushButton* b : {ui_->btPrint, ui_->btExportIZN, ui_->btClose}) b->setAutoDefault(false);

    // Connected only after the tree, grid, totals row and chart are built, so filling the tree
    // above runs no page. The item is null when the tree loses its current entry.
    connect(ui_->tvFormu, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item == nullptr || preparing_) return;
        currentPage_ = item->text(0);
        RunStatisticsPage(currentPage_);
    });
    // A button being switched off emits toggled as well; reacting only to the checked one keeps a
    // single switch from running the page twice.
    for (QRadioButton* rb : {ui_->rbSchule, ui_->rbSortGruppen}) {
        connect(rb, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) RerunCurrentPage();
        });
    }
    // Prepare sets this date itself, and preparing_ keeps that from running a page before the
    // window is ready.
    connect(ui_->dtStichtag, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (preparing_ || !date.isValid()) return;
        ReferenceDate = FromQDate(date);
        RerunCurrentPage();
    });
    connect(ui_->btPrint, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(ui_->btExportIZN, &QPushButton::clicked, this, [this] { ExportIZNClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { done(mrOk); });
}

TfrmStatistik::~TfrmStatistik() {
    // The grid lets go of the shared query before the query is touched again.
    ui_->dbg->setModel(nullptr);
    // The proxy goes before its source model. Both are released here and not left to the member
    // order, in which layout_, declared later and read by the proxy, would be destroyed first.
    aligned_.reset();
    model_.reset();
}

// The cast relies on the constructor having added a QBarCategoryAxis as the horizontal axis;
// FillChart makes the same assumption.
QStringList TfrmStatistik::ChartCategories() const {
    const auto axes = ui_->Chart->chart()->axes(Qt::Horizontal);
    if (axes.isEmpty()) return {};
    return static_cast<QBarCategoryAxis*>(axes.first())->categories();
}

// The flag covers the setting of the date and has to be cleared before SelectPage, because the
// tree's handler returns without running anything while it is set.
void TfrmStatistik::Prepare() {
    preparing_ = true;
    const QString databaseName = QVProg != nullptr ? QVProg->DatabaseName : QString();
    setWindowTitle(QVDBStatus.ProgramLabel + QStringLiteral(" - Statistik - [") + databaseName + QStringLiteral("]"));
    ui_->rbSortGruppen->setText(QStringLiteral(" sortiert nach ") + QVSchule().Gruppenbezeichnung);
    ui_->dtStichtag->setDate(ToQDate(ReferenceDate));
    preparing_ = false;
    SelectPage(kOverview);
}

bool TfrmStatistik::Execute() {
    Prepare();
    const int result = Ui().ExecDialog(*this);
    dm_.Qy.Close();
    return result == mrOk;
}

// Setting the entry that is already current emits no signal, so in that case the page is run
// directly. This is what refreshes the overview when the window is prepared again or an export
// ends. A name not in the tree changes nothing.
void TfrmStatistik::SelectPage(const QString& pageName) {
    const QList<QTreeWidgetItem*> found = ui_->tvFormu->findItems(pageName, Qt::MatchExactly);
    if (found.isEmpty()) return;
    if (ui_->tvFormu->currentItem() == found.first()) {
        currentPage_ = pageName;
        RunStatisticsPage(pageName);
    } else {
        ui_->tvFormu->setCurrentItem(found.first());  // runs the page
    }
}

// Repeats currentPage_, the page last chosen through the tree or SelectPage. A direct call of
// RunStatisticsPage changes only shownPage_.
void TfrmStatistik::RerunCurrentPage() {
    if (!preparing_) RunStatisticsPage(currentPage_);
}

void TfrmStatistik::RunStatisticsPage(const QString& pageName) {
    // 1. The date of the window is the program's reference date.
    const QDate chosen = ui_->dtStichtag->date();
    if (chosen.isValid()) ReferenceDate = FromQDate(chosen);
    ui_->lbProgName->setText(QStringLiteral("Statistik  (") + pageName + QStringLiteral(")"));
    // Set before the query is touched, since a model reset on the way runs ApplyColumnLayout,
    // which picks the column rules by this name.
    shownPage_ = pageName;
    const bool wholeSchool = ui_->rbSchule->isChecked();

    // 2.-3. A fresh query on the open school.
    ui_->Chart->setVisible(false);
    HourglassCursor hourglass;
    kxdb::TKXDBQuery& q = dm_.Qy;
    q.Close();
    if (QVProg != nullptr) {
        q.SetSessionName(QStringToCp1252(QVProg->SessionName));
        q.SetDatabaseName(QStringToCp1252(QVProg->EngineDatabaseName));
    }
    // Empties the old statement first, so that an unknown page does not leave the previous page's
    // text in the shared query.
    q.SetSQL(std::vector<std::string>{});

    // 4. The page's statement; an unknown page leaves the query closed.
    totals_->setVisible(false);
    // Comes before the early return below, so an unknown page also clears the list of summed
    // columns. The QString form of the statement is used because the names are later compared with
    // column titles.
    summed_ = StatisticsSummedColumns(StatisticsPageSQL(pageName, wholeSchool, ReferenceDate, CurrentClock().Today()));
    const std::vector<std::string> sql =
        StatisticsPageStatement(pageName, wholeSchool, ReferenceDate, CurrentClock().Today());
    if (sql.empty()) return;
    try {
        q.SetSQL(sql);
        q.Open();
    } catch (const std::exception&) {
        // Closing after a failed Open can throw again; that second error is swallowed so the
        // message below still appears.
        try {
            q.Close();
        } catch (const std::exception&) {
        }
        Ui().MessageBox(QStringLiteral("Fehler 301: Die Statistik \"") + pageName +
                            QStringLiteral("\" konnte nicht gelesen werden.\r\nBitte führen Sie die "
                                           "Reparaturfunktion aus (Datei>Datensicherung>Reparieren)."),
                        QVProg != nullptr ? QVProg->ProductName : QString(), UiIcon::Error);
        return;
    }
    // The layout comes first because FillTotals reads from it which columns are hidden or centred.
    // The chart needs one row per class and is therefore left out when the whole school is
    // grouped.
    ApplyColumnLayout();
    if (pageName == kOverview && !wholeSchool) FillChart();
    FillTotals();
}

// Sums over all rows of the result by walking the query itself, not the part the grid happens to
// show. With a closed query or no columns the row stays empty and keeps the hidden state
// RunStatisticsPage gave it.
void TfrmStatistik::FillTotals() {
    kxdb::TKXDBQuery& q = dm_.Qy;
    const int columns = model_->columnCount();
    totals_->clearContents();
    totals_->setColumnCount(columns);
    if (!q.Active() || columns == 0) return;
    std::vector<double> sums(static_cast<std::size_t>(columns), 0.0);
    std::vector<bool> counted(static_cast<std::size_t>(columns), false);
    for (int c = 0; c < columns; ++c)
        counted[static_cast<std::size_t>(c)] =
            summed_.contains(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), Qt::CaseInsensitive);
    {
        // Keeps the grid from following the cursor while the rows are read. The catch below
        // swallows standard exceptions, so EnableControls is still reached after a failed read.
        q.DisableControls();
        try {
            for (q.First(); !q.Eof(); q.Next())
                for (int c = 0; c < columns; ++c)
                    if (counted[static_cast<std::size_t>(c)])
                        sums[static_cast<std::size_t>(c)] += NumberOf(q.FindField(
                            QStringToCp1252(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString())));
            q.First();
        } catch (const std::exception&) {
            // What was read stays summed.
        }
        q.EnableControls();
    }
    // The word goes into the first visible column that is not summed, for example Schulform on the
    // overview or Vorname on the first-name page.
    bool captionPlaced = false;
    for (int c = 0; c < columns; ++c) {
        auto* item = new QTableWidgetItem();
        if (counted[static_cast<std::size_t>(c)]) {
            const double sum = sums[static_cast<std::size_t>(c)];
            // Whole sums are shown without decimals, others with two and a decimal comma: 27 gives
            // "27", 12.5 gives "12,50".
            QString text = std::floor(sum) == sum ? QString::number(sum, 'f', 0) : QString::number(sum, 'f', 2);
            text.replace(QLatin1Char('.'), QLatin1Char(','));
            item->setText(text);
            const StatisticsColumn* layout =
                c < static_cast<int>(layout_.size()) ? &layout_[static_cast<std::size_t>(c)] : nullptr;
            item->setTextAlignment(layout != nullptr && layout->centredCells ? Qt::AlignCenter
                                                                              : Qt::AlignRight | Qt::AlignVCenter);
        } else if (!captionPlaced && !ui_->dbg->isColumnHidden(c)) {
            item->setText(QStringLiteral("Summe"));
            captionPlaced = true;
        }
        totals_->setItem(0, c, item);
    }
    AlignTotals();
    totals_->setVisible(!summed_.isEmpty());
}

// Copies visibility, widths and scroll position from the grid, because the signals connected in
// the constructor report only later changes. The height is one row plus the frame above and below:
// a 24-pixel row with a 1-pixel frame gives 26.
void TfrmStatistik::AlignTotals() {
    for (int c = 0; c < totals_->columnCount(); ++c) {
        totals_->setColumnHidden(c, ui_->dbg->isColumnHidden(c));
        totals_->setColumnWidth(c, ui_->dbg->columnWidth(c));
    }
    totals_->resizeRowToContents(0);
    totals_->setFixedHeight(totals_->rowHeight(0) + 2 * totals_->frameWidth());
    totals_->horizontalScrollBar()->setValue(ui_->dbg->horizontalScrollBar()->value());
}

// Runs on a model reset and again after a page is opened; repeating it does no harm, as it derives
// everything from the current titles, the page name and the radio button.
void TfrmStatistik::ApplyColumnLayout() {
    QStringList fields;
    for (int i = 0; i < model_->columnCount(); ++i)
        fields << model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    layout_ = StatisticsColumnLayout(shownPage_, ui_->rbSchule->isChecked(), fields);
    QTableView* grid = ui_->dbg;
    for (int i = 0; i < static_cast<int>(layout_.size()); ++i) {
        const StatisticsColumn& c = layout_[static_cast<std::size_t>(i)];
        grid->setColumnHidden(i, c.hidden);
        // No column narrower than its title.
        if (!c.hidden) grid->setColumnWidth(i, std::max(c.width, grid->horizontalHeader()->sectionSizeHint(i)));
    }
    // Replacing layout_ sends no model signal, so the header has to be told to repaint with the
    // new title alignments.
    grid->horizontalHeader()->viewport()->update();
    // After a reset the totals row may still have the previous page's columns; then it is left
    // alone until FillTotals has rebuilt it.
    if (totals_ != nullptr && totals_->columnCount() == static_cast<int>(layout_.size())) AlignTotals();
}

// Expects the open overview result with the columns Klasse, M and W. The bar sets and labels are
// emptied first, since appending would otherwise add the new classes behind the old ones.
void TfrmStatistik::FillChart() {
    series1_->remove(0, series1_->count());
    series2_->remove(0, series2_->count());
    auto* axisX = static_cast<QBarCategoryAxis*>(ui_->Chart->chart()->axes(Qt::Horizontal).first());
    auto* axisY = static_cast<QValueAxis*>(ui_->Chart->chart()->axes(Qt::Vertical).first());
    axisX->clear();

    kxdb::TKXDBQuery& q = dm_.Qy;
    double highest = 0;
    QStringList classes;
    // A guard object, so the controls are switched on again even when reading a row throws.
    struct ControlsOff {
        kxdb::TKXDBQuery& q;
        explicit ControlsOff(kxdb::TKXDBQuery& query) : q(query) { q.DisableControls(); }
        ~ControlsOff() { q.EnableControls(); }
    };
    {
        ControlsOff off(q);
        for (q.First(); !q.Eof(); q.Next()) {
            const double m = NumberOf(q.FindField("M"));
            const double w = NumberOf(q.FindField("W"));
            classes << Cp1252ToQString(q.FieldByName("Klasse").AsString());
            series1_->append(m);
            series2_->append(w);
            highest = std::max(highest, m + w);
        }
        q.First();
    }
    // Labels and bars belong together by position: the third class names the third value of both
    // sets. The axis takes no label twice, and GROUP BY Klasse delivers one row per class.
    axisX->append(classes);
    // Whole-number ticks (1, 2, 5, 10, 20, 50 ... pupils apart, at most ten
    // of them) from 0 to the first tick at or above the highest bar, so the
    // labels name the lines they stand at.
    double step = 1;
    // With a highest bar of 73, steps 1, 2 and 5 would need 73, 37 and 15 ticks; step 10 needs 8
    // and is taken, giving an axis up to 80. With 31 the search stops at 5 and the axis ends at
    // 35.
    for (double base = 1; std::ceil(highest / step) > 10; base *= 10) {
        for (const double f : {1.0, 2.0, 5.0}) {
            step = f * base;
            if (std::ceil(highest / step) <= 10) break;
        }
    }
    axisY->setTickType(QValueAxis::TicksDynamic);
    axisY->setTickAnchor(0);
    axisY->setTickInterval(step);
    // The lower bound of one step keeps the axis from collapsing when there are no pupils: highest
    // 0 gives the range 0 to 1.
    axisY->setRange(0, std::max(std::ceil(highest / step), 1.0) * step);
    ui_->Chart->setVisible(true);
}

// The dialog hands its choice back in caption and preview, and printing starts only when it
// returns true. The page on show plays no part in this.
void TfrmStatistik::PrintClick() {
    QString caption;
    int preview = 0;
    if (Reports().TDBPrintFRM_Execute(QStringLiteral("Klassenübersicht"), caption, preview))
        Reports().RunPrintListByCaption(caption, preview);
}

// Runs the overview anew even if it is already selected, so Qy holds a page's result again after
// the export.
void TfrmStatistik::ExportIZNClick() {
    Exchange().TfrmExportIZN_Execute();
    SelectPage(kOverview);
}

}  // namespace kx
