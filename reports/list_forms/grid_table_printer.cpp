/*
 * Turns a table of strings into a banded report and shows it in the preview. The job's rows are
 * first copied into a memory data set with generated column names, while the longest text of each
 * column is noted; those lengths then divide the printable width among captions and cells. One
 * shared printer object is registered with or removed from the program's grid printing hook.
 */
#include "reports/list_forms/grid_table_printer.h"

#include <algorithm>

#include "core/domain/qvschule.h"
#include "platform/ui/user_interface.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {

namespace {

// Turns a zero-based index into a one-based name: 0 gives "Spalte1". Data set columns and the
// cells' DataField both use it, so they must keep matching.
QString GridColumnName(int column) { return QStringLiteral("Spalte%1").arg(column + 1); }

// Swallows the exception so that a table can still be printed, with an empty school label.
QString SchoolLineOrEmpty() {
    try {
        return QVSchule().Schulname1;
    } catch (const std::exception&) {
        return QString();  // no school open
    }
}

}  // namespace

void BuildGridReport(reports::TBandedReport& qr, reports::MemoryBandDataSet& rows, const GridPrintJob& job) {
    using namespace reports;
    int columns = static_cast<int>(job.header.size());
    // A row may be longer than the header; the widest one sets the column count, and its extra
    // columns get empty captions.
    for (const QStringList& row : job.rows) columns = std::max(columns, static_cast<int>(row.size()));
    QStringList names;
    for (int c = 0; c < columns; ++c) names << GridColumnName(c);
    rows.SetColumns(names);
    std::vector<int> lengths(static_cast<size_t>(columns), 1);
    // Lengths are character counts, at least 2, so that a column with no text still gets some
    // width.
    for (int c = 0; c < columns; ++c) lengths[static_cast<size_t>(c)] = std::max(2, static_cast<int>(job.header.value(c).size()));
    for (const QStringList& row : job.rows) {
        QVariantList values;
        for (int c = 0; c < columns; ++c) {
            // value(c) gives an empty string past the end, which pads short rows to the full
            // column count.
            values << row.value(c);
            lengths[static_cast<size_t>(c)] = std::max(lengths[static_cast<size_t>(c)], static_cast<int>(row.value(c).size()));
        }
        rows.AddRow(values);
    }
    // The report keeps a pointer, so rows must stay alive while it is previewed or printed.
    qr.SetDataSet(&rows);
    qr.ReportTitle = job.jobName;
    BandedPage& page = qr.Page();
    page.marginLeft = 15;
    page.marginRight = 10;
    page.marginTop = 10;
    page.marginBottom = 15;
    const double width = PaperSizeMm(page.paper, page.orientation).width() - page.marginLeft - page.marginRight;

    TBand& header = qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeaderBand1"), 14);
    auto& title = header.Add<TBandLabel>(QStringLiteral("lbTitle1"), 0, 0, width * 0.6, 8);
    title.Caption = job.title;
    title.Font.sizePt = 14;
    title.Font.bold = true;
    auto& school = header.Add<TBandLabel>(QStringLiteral("lbSchulname1"), width * 0.6, 0, width * 0.4, 5);
    school.Alignment = BandAlignment::taRightJustify;
    school.Caption = SchoolLineOrEmpty();

    TBand& captions = qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeaderBand1"), 5);
    captions.Color = Qt::black;
    TBand& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 5);
    detail.Frame = bfBottom;
    detail.FramePen.widthMm = 0.1;
    detail.FramePen.color = Qt::gray;
    int total = 0;
    for (int l : lengths) total += l;
    double x = 0;
    for (int c = 0; c < columns; ++c) {
        // With 185 mm and lengths 10, 20 and 7 (total 37), the columns get 50, 100 and 35 mm. Each
        // text then loses 1 mm on either side as padding.
        const double w = width * lengths[static_cast<size_t>(c)] / std::max(1, total);
        auto& caption = captions.Add<TBandLabel>(QStringLiteral("lbSpalte%1").arg(c + 1), x + 1, 0.7, w - 2, 4);
        caption.Caption = job.header.value(c);
        caption.Font.sizePt = 9;
        caption.Font.bold = true;
        caption.Font.color = Qt::white;
        auto& cell = detail.Add<TBandDBText>(QStringLiteral("QRDBText%1").arg(c + 1), x + 1, 0.7, w - 2, 4);
        cell.DataField = GridColumnName(c);
        cell.Font.sizePt = 9;
        x += w;
    }

    TBand& footer = qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooterBand1"), 5);
    auto& line = footer.Add<TBandLabel>(QStringLiteral("lbProg"), 0, 1, width / 2, 4);
    line.Font.sizePt = 7;
    AddReportBeforePrint(qr, [&line](reports::TBandedReport&) { line.Caption = FooterLine(); });
    auto& number = footer.Add<TBandSysData>(QStringLiteral("QRSysData1"), width / 2, 1, width / 2, 4);
    number.Alignment = BandAlignment::taRightJustify;
    number.Font.sizePt = 7;
    number.OnPrint = PageNumberPrint;
}

void TBandedGridPrinter::PrintGrid(const GridPrintJob& job) {
    try {
        reports::TBandedReport qr;
        reports::MemoryBandDataSet rows;
        BuildGridReport(qr, rows, job);
        qr.Preview();
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Die Tabelle konnte nicht gedruckt werden.\r\n\r\n") + QString::fromLocal8Bit(e.what()),
                        job.jobName, UiIcon::Error);
    }
}

namespace {
TBandedGridPrinter& GridPrinterInstance() {
    // Created on first use and kept until the program ends, so the registered pointer stays valid.
    static TBandedGridPrinter printer;
    return printer;
}
}  // namespace

void InstallGridPrinting() { SetGridPrinter(&GridPrinterInstance()); }

void UninstallGridPrinting() {
    // Another printer installed in the meantime is left in place.
    if (&GridPrinting() == &GridPrinterInstance()) SetGridPrinter(nullptr);
}

}  // namespace kx
