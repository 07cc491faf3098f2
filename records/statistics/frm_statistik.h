#pragma once
// TfrmStatistik: pupil counts of the open school for a reference date, one
// page per topic (statistics.h), each run in the data module's
// shared query Qy and shown in the grid dbg bound to it. The page
// "Übersicht" per class also draws the stacked bars "Jungen" (M) and
// "Mädchen" (W) of each class.
//
// Controls (object names): tvFormu (the 22 pages), lbProgName, Chart, dbg,
// rbSchule (" ganze Schule"), rbSortGruppen (" sortiert nach " + the
// school's group name; checked at start), dtStichtag ("Berechnungsdatum"),
// btPrint, btExportIZN ("izn-stabil", only for schools of the federal state
// "NI"), btClose.
//
// The date of dtStichtag is the program's ReferenceDate: choosing one here
// changes it for the rest of the run, the window's end included. The query
// Qy stays open while the window shows a page and is closed when it ends.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "records/statistics/statistics.h"

class QBarSet;
class QChartView;
class QTableWidget;

namespace Ui {
class TfrmStatistik;
}

namespace kxplatform {
class TDataSetTableModel;
}

namespace kx {

class TdmData;

class TfrmStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TfrmStatistik(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmStatistik() override;

    // Prepares the window, shows "Übersicht", runs it modally, closes Qy;
    // true when closed with " Schließen".
    bool Execute();
    // What Execute does before running the window: caption, the radio
    // button's caption, the reference date into dtStichtag, "Übersicht".
    void Prepare();
    // Builds, runs and shows one page; a name that is no page leaves the
    // query closed. A failing query is reported ("Fehler 301: ...") and
    // leaves the grid empty.
    void RunStatisticsPage(const QString& pageName);

    // The name of the page shown.
    const QString& CurrentPage() const { return currentPage_; }

    // The chart's two stacked series: "Jungen" and "Mädchen".
    QBarSet* Series1() const { return series1_; }
    QBarSet* Series2() const { return series2_; }
    // The bar labels (classes) of the chart, in order.
    QStringList ChartCategories() const;

private:
    class ColumnAlignment;

    void SelectPage(const QString& pageName);
    void RerunCurrentPage();
    void ApplyColumnLayout();
    void FillChart();
    // The totals row under the grid: "Summe", then the sum of each counting
    // column of the page over all its rows.
    void FillTotals();
    void AlignTotals();
    void PrintClick();
    void ExportIZNClick();

    std::unique_ptr<Ui::TfrmStatistik> ui_;
    TdmData& dm_;
    std::unique_ptr<kxplatform::TDataSetTableModel> model_;
    std::unique_ptr<ColumnAlignment> aligned_;
    std::vector<StatisticsColumn> layout_;
    QString currentPage_ = QStringLiteral("Übersicht");
    QString shownPage_;  // the page whose result the grid shows
    QBarSet* series1_ = nullptr;
    QBarSet* series2_ = nullptr;
    QTableWidget* totals_ = nullptr;  // owned by the window
    QStringList summed_;              // the counting columns of the page shown
    bool preparing_ = false;
};

}  // namespace kx
