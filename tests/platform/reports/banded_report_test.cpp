// The banded report engine, checked through the pages it makes: columns
// filling down then across, groups reprinted and starting new pages, the
// last detail kept with its group footer, empty reports, sums in group
// footers, suppressed bands and replaced texts, page numbers, pictures from
// BLOBs and runs that repeat.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "platform/reports/banded_report.h"
#include "platform/reports/font_map.h"
#include "platform/reports/page_dump.h"

namespace kx::reports {
namespace banded_report_test {

// A text primitive as the tests look at it.
struct Placed {
    int page;  // from 1
    // Millimetres from the page's upper left corner, margins included: a control at 3 in a band
    // behind a left margin of 25 has x = 28.
    double x, y;
    QString text;
};

// Pages and their primitives are walked in stored order, so for a control in the detail band the
// index in the result is the row's index from 0. The tests rely on this when they look at entry 99
// or 100. The store counts pages from 0, Placed from 1.
std::vector<Placed> TextsOf(const PageStore& store, const QString& objectName) {
    std::vector<Placed> out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == objectName) out.push_back({i + 1, p.x, p.y, p.text});
    return out;
}

QStringList Texts(const std::vector<Placed>& placed) {
    QStringList out;
    for (const Placed& p : placed) out << p.text;
    return out;
}

// The texts of a page, in drawing order, of the named controls.
QStringList PageTexts(const PageStore& store, int page, const QStringList& names) {
    // The page counts from 1 and must exist, because page - 1 goes to the store unchecked. Texts
    // of different controls stay mixed as they were drawn, which lets a test compare a header and
    // its rows in one list.
    QStringList out;
    for (const PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.kind == PrimitiveKind::Text && names.contains(p.objectName)) out << p.text;
    return out;
}

// A page without header and footer whose data area is exactly 280 mm.
void PlainPage(TBandedReport& qr) {
    // An A4 page is 297 mm high: 297 - 10 - 7 = 280, which is 28 bands of 10 mm. The sums in the
    // tests below rest on these margins, so a change here moves their page breaks.
    qr.Page().marginTop = 10;
    qr.Page().marginBottom = 7;
    qr.Page().marginLeft = 20;
    qr.Page().marginRight = 10;
}

// The function gets the row number from 1 and gives the row's class; without one, the rows all
// belong to 5a. Names are padded to three digits, as in P001. The report is given the address of
// the result, so a test keeps it in a local variable for as long as it calls Prepare().
MemoryBandDataSet Pupils(int count, const std::function<QString(int)>& klasse = {}) {
    MemoryBandDataSet rows({QStringLiteral("Name"), QStringLiteral("Klasse")});
    for (int i = 1; i <= count; ++i)
        rows.AddRow({QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), klasse ? klasse(i) : QStringLiteral("5a")});
    return rows;
}

TEST(BandedReport, TwoColumnsFillTheLeftColumnDownThenTheRightThenANewPage) {
    TBandedReport qr;
    qr.Page().marginTop = 10;
    qr.Page().marginBottom = 20;
    qr.Page().marginLeft = 25;
    qr.Page().marginRight = 10;
    qr.Page().columns = 2;
    qr.Page().columnSpace = 5;
    // 267 mm less header 18.8, footer 4 and column header 4: 240.2 mm, 50
    // detail lines of 4.8 mm per column.
    qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeader"), 18.8);
    qr.AddBand(BandType::rbColumnHeader, QStringLiteral("ColumnHeader"), 4)
        .Add<TBandLabel>(QStringLiteral("lbSpalte"), 0, 0, 40, 4)
        .Caption = QStringLiteral(" Klasse / Schüler");
    qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooter"), 4);
    qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 4.8)
        .Add<TBandDBText>(QStringLiteral("QRDBText3"), 3, 0, 50, 4.8)
        .DataField = QStringLiteral("Name");

    // Seventy rows fill the left column with 50 and leave 20 for the right one, so one page is
    // enough.
    MemoryBandDataSet seventy = Pupils(70);
    qr.SetDataSet(&seventy);
    qr.Prepare();
    ASSERT_EQ(qr.Pages().PageCount(), 1);
    const auto names = TextsOf(qr.Pages(), QStringLiteral("QRDBText3"));
    ASSERT_EQ(names.size(), 70u);
    // (210 - 25 - 10 - 5) / 2 = 85 mm per column. The right column therefore starts at 25 + 85 + 5
    // = 115, and its texts, set in by 3, at 118.
    const double columnWidth = (210.0 - 25 - 10 - 5) / 2;
    for (int i = 0; i < 70; ++i) {
        // Row 49 is the last on the left. Row 50 starts the right column at the height of row 0,
        // 10 + 18.8 + 4 = 32.8, since the column header takes its room there too.
        const bool left = i < 50;
        EXPECT_DOUBLE_EQ(names[i].x, 25 + 3 + (left ? 0 : columnWidth + 5)) << i;
        EXPECT_NEAR(names[i].y, 10 + 18.8 + 4 + 4.8 * (left ? i : i - 50), 1e-6) << i;
    }
    // The column header stands above each column.
    const auto headers = TextsOf(qr.Pages(), QStringLiteral("lbSpalte"));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_DOUBLE_EQ(headers[1].x, 25 + columnWidth + 5);

    // Two columns of 50 hold 100 rows, so row 101 is the first that needs another page. It must
    // start in the left column again.
    MemoryBandDataSet more = Pupils(101);
    qr.SetDataSet(&more);
    qr.Prepare();
    ASSERT_EQ(qr.Pages().PageCount(), 2);
    const auto second = TextsOf(qr.Pages(), QStringLiteral("QRDBText3"));
    EXPECT_EQ(second[99].page, 1);
    EXPECT_EQ(second[100].page, 2);
    EXPECT_EQ(second[100].text, QStringLiteral("P101"));
    EXPECT_DOUBLE_EQ(second[100].x, 25 + 3);
}

// A report of pupils grouped by class with a header and a footer per class.
struct ClassReport {
    // Header and detail are both 10 mm high, so a page of 280 mm holds 28 of them in any mix. The
    // tests count bands instead of adding up heights.
    ClassReport() {
        PlainPage(qr);
        group = &qr.AddGroup(QStringLiteral("QRGroupKlasse"), QStringLiteral("Klasse"), 10);
        // The header prints the same expression that the group breaks on, so its text tells which
        // class a header belongs to.
        group->Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, 0, 50, 10).Expression = QStringLiteral("Klasse");
        qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 10)
            .Add<TBandDBText>(QStringLiteral("QRDBText3"), 0, 0, 50, 10)
            .DataField = QStringLiteral("Name");
    }
    TBandedReport qr;
    // Points to the band inside qr and is valid as long as the report is. Tests use it to change
    // the group's options before a run or between two runs.
    TBandGroup* group;
};

TEST(BandedReport, AReprintedGroupHeaderStandsAtTheTopOfItsNextPage) {
    ClassReport r;
    r.group->ReprintOnNewPage = true;
    // 28 bands of 10 mm per page: the header and 27 pupils, then the header
    // again and the remaining 13.
    MemoryBandDataSet rows = Pupils(40);
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    ASSERT_EQ(r.qr.Pages().PageCount(), 2);
    const QStringList page2 = PageTexts(r.qr.Pages(), 2, {QStringLiteral("QRExpr1"), QStringLiteral("QRDBText3")});
    ASSERT_FALSE(page2.isEmpty());
    EXPECT_EQ(page2.first(), QStringLiteral("5a"));
    EXPECT_EQ(page2.mid(1, 1), QStringList{QStringLiteral("P028")});
    EXPECT_EQ(page2.size(), 1 + 13);

    // Without the option the next page starts with the pupil.
    r.group->ReprintOnNewPage = false;
    // Prepare() can be run again on the same report and data set: it starts from the first row,
    // builds the pages anew and follows the options as they stand now.
    r.qr.Prepare();
    EXPECT_EQ(PageTexts(r.qr.Pages(), 2, {QStringLiteral("QRExpr1"), QStringLiteral("QRDBText3")}).first(),
              QStringLiteral("P028"));
}

TEST(BandedReport, AGroupThatStartsANewPageLeavesTheRestOfThePageEmpty) {
    ClassReport r;
    r.group->ForceNewPage = true;
    // Rows 1 and 2 are 5a, rows 3 to 5 are 5b, so there is one change of class, well before the
    // page is full.
    MemoryBandDataSet rows = Pupils(5, [](int i) { return i <= 2 ? QStringLiteral("5a") : QStringLiteral("5b"); });
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    // Two pages, not three: the first group starts on the page that is already open and leaves no
    // empty one before it.
    ASSERT_EQ(r.qr.Pages().PageCount(), 2);
    const QStringList names{QStringLiteral("QRExpr1"), QStringLiteral("QRDBText3")};
    // The inner parentheses are needed, because the preprocessor would otherwise split the braced
    // list into several macro arguments at its commas.
    EXPECT_EQ(PageTexts(r.qr.Pages(), 1, names), (QStringList{"5a", "P001", "P002"}));
    EXPECT_EQ(PageTexts(r.qr.Pages(), 2, names), (QStringList{"5b", "P003", "P004", "P005"}));
    // The new page's group header stands at the top of the data area.
    EXPECT_DOUBLE_EQ(TextsOf(r.qr.Pages(), QStringLiteral("QRExpr1"))[1].y, 10);
}

TEST(BandedReport, TheLastDetailOfAGroupGoesWithTheFooterThatFollows) {
    ClassReport r;
    // The footer is 10 mm high like the other bands, so it needs one of the 28 places on a page.
    r.group->FooterBand(QStringLiteral("QRFooterKlasse"), 10)
        .Add<TBandExpr>(QStringLiteral("lbAnzahl"), 0, 0, 50, 10)
        .Expression = QStringLiteral("COUNT");
    // Header and 27 pupils fill page 1 exactly; the footer of 27 would stand
    // alone on page 2, so the 27th pupil goes with it.
    MemoryBandDataSet rows = Pupils(27);
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    ASSERT_EQ(r.qr.Pages().PageCount(), 2);
    const QStringList names{QStringLiteral("QRDBText3"), QStringLiteral("lbAnzahl")};
    // The header is not among the names, so the 26 are pupils: one place at the bottom of page 1
    // stays empty although P027 would fit there.
    EXPECT_EQ(PageTexts(r.qr.Pages(), 1, names).size(), 26);
    // The count is 27 although one pupil stands on page 2: it covers the group, not the page.
    EXPECT_EQ(PageTexts(r.qr.Pages(), 2, names), (QStringList{"P027", "27"}));

    // A group header never stands alone at the bottom: with 26 pupils of 5a
    // and the footer, 5b's header goes to page 2 with its first pupil.
    MemoryBandDataSet two = Pupils(27, [](int i) { return i <= 25 ? QStringLiteral("5a") : QStringLiteral("5b"); });
    // With the footer on, 5a would take 1 + 25 + 1 = 27 places, and the header of 5b and P026
    // would no longer both fit on page 1.
    r.group->Footer()->Enabled = false;
    r.qr.SetDataSet(&two);
    r.qr.Prepare();
    // Page 1: 5a + 25 pupils = 26 bands; 5b's header and P026 fit (28).
    EXPECT_EQ(PageTexts(r.qr.Pages(), 2, {QStringLiteral("QRExpr1"), QStringLiteral("QRDBText3")}),
              (QStringList{"P027"}));
    // With 26 pupils of 5a one band's room is left: 5b's header would fit,
    // but not with its first pupil, so both start page 2.
    MemoryBandDataSet three = Pupils(28, [](int i) { return i <= 26 ? QStringLiteral("5a") : QStringLiteral("5b"); });
    r.qr.SetDataSet(&three);
    r.qr.Prepare();
    EXPECT_EQ(PageTexts(r.qr.Pages(), 2, {QStringLiteral("QRExpr1"), QStringLiteral("QRDBText3")}),
              (QStringList{"5b", "P027", "P028"}));
}

TEST(BandedReport, AnEmptyQueryPrintsOnePageWithHeaderAndFooterUnlessTurnedOff) {
    TBandedReport qr;
    qr.ReportTitle = QStringLiteral("Kladdix Liste");
    qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeader"), 18.8)
        .Add<TBandLabel>(QStringLiteral("lbTitle"), 0, 0, 80, 10)
        .Caption = QStringLiteral("Schülerliste");
    auto& page = qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooter"), 4)
                     .Add<TBandSysData>(QStringLiteral("QRSysData1"), 150, 0, 40, 4);
    // The handler gets the text the control has worked out, here the page number, and changes it
    // in place. What it leaves in value is printed.
    page.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("Seite ") + value; };
    qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 5)
        .Add<TBandDBText>(QStringLiteral("QRDBText3"), 0, 0, 50, 5)
        .DataField = QStringLiteral("Name");
    // The column exists but there are no rows, so the report has a field to bind to and nothing to
    // print for it.
    MemoryBandDataSet none({QStringLiteral("Name")});
    qr.SetDataSet(&none);
    qr.Prepare();
    ASSERT_EQ(qr.Pages().PageCount(), 1);
    EXPECT_EQ(qr.Pages().Info().title, QStringLiteral("Kladdix Liste"));
    // QRDBText3 is asked for as well but yields nothing: without a row no detail band is printed,
    // not even a blank one.
    EXPECT_EQ(PageTexts(qr.Pages(), 1, {"lbTitle", "QRSysData1", "QRDBText3"}),
              (QStringList{"Schülerliste", "Seite 1"}));
    // The footer sits at the bottom of the printable area.
    EXPECT_DOUBLE_EQ(TextsOf(qr.Pages(), QStringLiteral("QRSysData1"))[0].y, 297 - 10 - 4);

    // With the option off, the empty run leaves no page at all, so header and footer are missing
    // too.
    qr.PrintIfEmpty = false;
    qr.Prepare();
    EXPECT_EQ(qr.Pages().PageCount(), 0);
}

TEST(BandedReport, PageHeaderAndFooterOnFirstAndLastPageFollowTheOptions) {
    ClassReport r;
    r.qr.AddBand(BandType::rbPageHeader, QStringLiteral("PageHeader"), 10)
        .Add<TBandLabel>(QStringLiteral("lbTitle"), 0, 0, 80, 10)
        .Caption = QStringLiteral("Titel");
    auto& number = r.qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooter"), 10)
                       .Add<TBandSysData>(QStringLiteral("QRSysData1"), 0, 0, 40, 10);
    number.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("Seite ") + value; };
    // Header and footer take 20 of the 280 mm, which leaves 26 places: the class header and 25
    // pupils on page 1, the other 15 pupils on page 2.
    MemoryBandDataSet rows = Pupils(40);
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    ASSERT_EQ(r.qr.Pages().PageCount(), 2);
    EXPECT_EQ(Texts(TextsOf(r.qr.Pages(), "lbTitle")), (QStringList{"Titel", "Titel"}));
    EXPECT_EQ(Texts(TextsOf(r.qr.Pages(), "QRSysData1")), (QStringList{"Seite 1", "Seite 2"}));

    // Room gained by leaving out the header or the footer cannot bring 41 bands onto one page, so
    // the run still has a first and a last page to tell apart.
    r.qr.FirstPageHeader = false;
    r.qr.LastPageFooter = false;
    r.qr.Prepare();
    ASSERT_EQ(r.qr.Pages().PageCount(), 2);
    EXPECT_EQ(TextsOf(r.qr.Pages(), "lbTitle").size(), 1u);
    EXPECT_EQ(TextsOf(r.qr.Pages(), "lbTitle")[0].page, 2);
    // The footer that remains is that of page 1. The engine has to know that page 2 is the last
    // one before it leaves out the footer there.
    EXPECT_EQ(Texts(TextsOf(r.qr.Pages(), "QRSysData1")), (QStringList{"Seite 1"}));
}

TEST(BandedReport, SumsInAGroupFooterCoverTheGroupAndInTheSummaryTheRun) {
    TBandedReport qr;
    PlainPage(qr);
    MemoryBandDataSet rows({QStringLiteral("Schulform"), QStringLiteral("Klasse"), QStringLiteral("Schüler")});
    // The rows of a school form stand together, so the group changes once, between the second and
    // the third row.
    rows.AddRow({"GS", "1a", 24});
    rows.AddRow({"GS", "1b", 23});
    rows.AddRow({"HS", "5a", 28});
    rows.AddRow({"HS", "5b", QString()});  // an empty count adds nothing
    qr.SetDataSet(&rows);
    TBandGroup& form = qr.AddGroup(QStringLiteral("QRGroup1"), QStringLiteral("Schulform"), 5);
    // The same expression stands in three bands of this report. The band it is printed in decides
    // which rows the sum covers.
    form.FooterBand(QStringLiteral("QRFooterSchulform"), 5)
        .Add<TBandExpr>(QStringLiteral("QRExprSumme"), 0, 0, 30, 5)
        .Expression = QStringLiteral("SUM(Schüler)");
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 5);
    detail.Add<TBandExpr>(QStringLiteral("QRExprLaufend"), 0, 0, 30, 5).Expression = QStringLiteral("SUM(Schüler)");
    // The detail number runs on through the change of group: the third row, the first of HS, gets
    // 3 and not 1.
    detail.Add<TBandSysData>(QStringLiteral("QRSysData3"), 40, 0, 10, 5).Data = SysDataKind::bsDetailNo;
    qr.AddBand(BandType::rbSummary, QStringLiteral("SummaryBand1"), 5)
        .Add<TBandExpr>(QStringLiteral("QRExprGesamt"), 0, 0, 30, 5)
        .Expression = QStringLiteral("SUM(Schüler)");
    qr.Prepare();
    // GS has 24 + 23 = 47 and HS has 28 with the empty field counted as nothing. The summary adds
    // both groups to 75, so a footer's sum must not clear the total of the run.
    EXPECT_EQ(Texts(TextsOf(qr.Pages(), "QRExprSumme")), (QStringList{"47", "28"}));
    EXPECT_EQ(Texts(TextsOf(qr.Pages(), "QRExprGesamt")), (QStringList{"75"}));
    // Outside a footer the sum runs over the rows printed so far.
    EXPECT_EQ(Texts(TextsOf(qr.Pages(), "QRExprLaufend")), (QStringList{"24", "47", "75", "75"}));
    EXPECT_EQ(Texts(TextsOf(qr.Pages(), "QRSysData3")), (QStringList{"1", "2", "3", "4"}));
}

TEST(BandedReport, ASuppressedBandTakesNoRoomAndOnPrintReplacesTheText) {
    TBandedReport qr;
    PlainPage(qr);
    MemoryBandDataSet rows = Pupils(4);
    qr.SetDataSet(&rows);
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 10);
    auto& name = detail.Add<TBandDBText>(QStringLiteral("QRDBText3"), 0, 0, 50, 10);
    name.DataField = QStringLiteral("Name");
    // The handler reaches the current row through the control's band and that band's report, so it
    // can add a field the control is not bound to.
    name.OnPrint = [](TBandControl& sender, QString& value) {
        value = value + QStringLiteral(", ") + sender.Parent()->Report().FieldText(QStringLiteral("Klasse"));
    };
    // A disabled control is left out on its own, while the band around it and the name beside it
    // are still printed.
    detail.Add<TBandLabel>(QStringLiteral("lbAus"), 60, 0, 20, 10).Enabled = false;
    QStringList after;
    // Runs before the band is placed. Setting print to false for P002 drops the band for this row
    // and leaves the later rows alone.
    detail.BeforePrint = [](TBand& band, bool& print) {
        print = band.Report().FieldText(QStringLiteral("Name")) != QStringLiteral("P002");
    };
    // Runs for a suppressed band as well, with printed set to false, while the report still stands
    // on that row. A handler that counts rows has to look at the flag.
    detail.AfterPrint = [&](TBand& band, bool printed) {
        after << band.Report().FieldText(QStringLiteral("Name")) + (printed ? QString() : QStringLiteral(" -"));
    };
    qr.Prepare();
    const auto placed = TextsOf(qr.Pages(), QStringLiteral("QRDBText3"));
    EXPECT_EQ(Texts(placed), (QStringList{"P001, 5a", "P003, 5a", "P004, 5a"}));
    // Entry 1 is P003. It stands at 10 + 10 = 20, directly below P001, where P002 would have been.
    EXPECT_DOUBLE_EQ(placed[1].y, 20);
    EXPECT_EQ(after, (QStringList{"P001", "P002 -", "P003", "P004"}));
    EXPECT_TRUE(TextsOf(qr.Pages(), QStringLiteral("lbAus")).empty());
}

TEST(BandedReport, AReprintedHeaderRunsItsEventsAgainSoACounterStartsAnew) {
    ClassReport r;
    r.group->ReprintOnNewPage = true;
    int counter = 0;
    // The header's event sets the counter to 1, the detail's text prints it and the detail's
    // AfterPrint adds one. The numbers are right only if these events come in that order for each
    // band printed.
    r.group->BeforePrint = [&](TBand&, bool&) { counter = 1; };
    auto* detail = r.qr.FindBand(QStringLiteral("DetailBand1"));
    auto& number = detail->Add<TBandSysData>(QStringLiteral("QRSysData3"), 60, 0, 10, 10);
    number.Data = SysDataKind::bsDetailNo;
    // The control's own detail number is replaced, because that number runs through the whole
    // report while the counter starts again under each header.
    number.OnPrint = [&](TBandControl&, QString& value) { value = QString::number(counter) + QLatin1Char('.'); };
    detail->AfterPrint = [&](TBand&, bool) { ++counter; };
    bool resetAtStart = false;
    // The report's own event runs once at the start of a run. Handlers that keep state outside the
    // report put it back here, so that a second run does not go on from the values of the first.
    r.qr.BeforePrint = [&](TBandedReport&, bool&) {
        counter = 0;
        resetAtStart = true;
    };
    MemoryBandDataSet rows = Pupils(30);
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    EXPECT_TRUE(resetAtStart);
    const auto numbers = TextsOf(r.qr.Pages(), QStringLiteral("QRSysData3"));
    ASSERT_EQ(numbers.size(), 30u);
    // Page 1 holds the header and 27 pupils, so index 26 is its last row. The header printed again
    // on page 2 sets the counter back, and index 27 gets 1.
    EXPECT_EQ(numbers[26].text, QStringLiteral("27."));
    EXPECT_EQ(numbers[27].page, 2);
    EXPECT_EQ(numbers[27].text, QStringLiteral("1."));
    EXPECT_EQ(numbers[29].text, QStringLiteral("3."));

    // A second run gives the same pages (the handlers reset at its start).
    const QString first = DumpStore(r.qr.Pages());
    // The dump turns the pages into text, so comparing two of them covers positions and texts
    // together.
    r.qr.Prepare();
    EXPECT_EQ(DumpStore(r.qr.Pages()), first);
}

TEST(BandedReport, AnEmptyGroupExpressionMakesAllRowsOneGroup) {
    ClassReport r;
    r.group->Expression.clear();
    // The four rows have the classes 1a to 4a. Grouping by class gives four headers, so a single
    // one shows that the column is not looked at.
    MemoryBandDataSet rows = Pupils(4, [](int i) { return QStringLiteral("%1a").arg(i); });
    r.qr.SetDataSet(&rows);
    r.qr.Prepare();
    EXPECT_EQ(TextsOf(r.qr.Pages(), QStringLiteral("QRExpr1")).size(), 1u);
    // The expression is read again at the next run; the group need not be built anew for the
    // change to count.
    r.group->Expression = QStringLiteral("Klasse");
    r.qr.Prepare();
    EXPECT_EQ(TextsOf(r.qr.Pages(), QStringLiteral("QRExpr1")).size(), 4u);
}

TEST(BandedReport, PicturesComeFromTheBlobAndBarcodesFromTheColumn) {
    QImage photo(20, 26, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // The picture is written into memory as JPEG, so the column holds encoded file bytes as a BLOB
    // would, not a QImage.
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPG"));
    MemoryBandDataSet rows({QStringLiteral("ID"), QStringLiteral("Bild")});
    rows.AddRow({42, jpeg});
    // This row has no picture. Its barcode, frame and memo are still expected, so an empty BLOB
    // must not hold up the rest of the band.
    rows.AddRow({43, QByteArray()});
    TBandedReport qr;
    PlainPage(qr);
    qr.SetDataSet(&rows);
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 54);
    detail.Add<TBandImage>(QStringLiteral("dbFoto"), 2, 2, 20, 26).DataField = QStringLiteral("Bild");
    auto& code = detail.Add<TBandBarcode>(QStringLiteral("BC"), 30, 2, 25, 17);
    code.DataField = QStringLiteral("ID");
    // The value arrives as the text of the column and is padded to six digits before it is
    // encoded: 42 becomes 000042.
    code.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("%1").arg(value.toInt(), 6, 10, QLatin1Char('0')); };
    auto& frame = detail.Add<TBandShape>(QStringLiteral("shRahmen"), 0, 0, 80, 54);
    frame.Shape = ShapeKind::qrsRectangle;
    detail.Add<TBandMemo>(QStringLiteral("QRSchule"), 30, 30, 40, 12).Lines = QStringList{"Schule", "", "Ort"};
    qr.Prepare();
    const QString dump = DumpStore(qr.Pages());
    EXPECT_EQ(dump.count(QStringLiteral("image dbFoto")), 1) << dump.toStdString();
    // The box is the control's place plus the margins: 20 + 2 = 22 and 10 + 2 = 12. A picture of
    // 20 by 26 pixels has the shape of the control and fills it whole.
    EXPECT_TRUE(dump.contains(QStringLiteral("image dbFoto box 22.00,12.00 20.00x26.00 image=20x26"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("code128 \"000042\""))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("code128 \"000043\""))) << dump.toStdString();
    EXPECT_EQ(dump.count(QStringLiteral("rect shRahmen")), 2);
    // The empty line in the middle is kept as two line breaks in a row, which the dump writes out
    // as \n.
    EXPECT_TRUE(dump.contains(QStringLiteral("\"Schule\\n\\nOrt\""))) << dump.toStdString();
}

// ---- controls that grow with their text -------------------------------------------------

// Three words of which one fits the width and two do not: the text wraps
// into three lines.
struct ThreeLines {
    QString word = QStringLiteral("Mittagsbetreuung");
    double width = 0;
    QString text;
    explicit ThreeLines(const PageFont& font) {
        // The width is measured, not fixed, so the wrapping holds with whatever font the machine
        // supplies: two words and a space, less 1 mm, are just too wide for one line. The font
        // given here must be the one the control prints with.
        width = TextWidthMm(word + QLatin1Char(' ') + word, font) - 1;
        text = QStringList{word, word, word}.join(QLatin1Char(' '));
    }
};

// Finds a primitive of any kind, lines and frames included, where TextsOf sees texts only. The
// result points into the store, so use it before the next Prepare(); it is null if the name is not
// on the page.
const PagePrimitive* FirstNamed(const PageStore& store, int page, const QString& name) {
    for (const PagePrimitive& p : store.PageAt(page - 1).Primitives())
        if (p.objectName == name) return &p;
    return nullptr;
}

TEST(BandedGrowth, AMemoOfThreeLinesGrowsItsBandAndMovesWhatLiesBelowIt) {
    TBandedReport qr;
    PlainPage(qr);
    MemoryBandDataSet rows({QStringLiteral("Name"), QStringLiteral("Daten")});
    // PageFont{} is the default font, which the memo below keeps because the test sets no other.
    const ThreeLines three{PageFont{}};
    rows.AddRow({QStringLiteral("P001"), three.text});
    rows.AddRow({QStringLiteral("P002"), QStringLiteral("kurz")});
    qr.SetDataSet(&rows);
    auto& detail = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 8);
    detail.Frame = bfBottom;
    auto& memo = detail.Add<TBandMemo>(QStringLiteral("qrDaten"), 10, 1, three.width, 5);
    memo.AutoStretch = true;
    TBandMemo* data = &memo;
    // The memo gets its text in the band's event. The band must therefore be measured after
    // BeforePrint, or it would get the height for the text of the row before.
    detail.BeforePrint = [data](TBand& band, bool&) {
        data->Lines = QStringList{band.Report().FieldText(QStringLiteral("Daten"))};
    };
    // A growing control needs its text for measuring and again for drawing. Counting the calls
    // shows that the handler still runs once per row, which matters for handlers that change
    // something.
    int printed = 0;
    memo.OnPrint = [&printed](TBandControl&, QString&) { ++printed; };
    // The memo reaches from 1 to 6 mm, so a label at 6 lies below it and has to move. The next
    // label starts at 1, beside the memo, and stays where it is.
    detail.Add<TBandLabel>(QStringLiteral("lbUnten"), 10, 6, 30, 2).Caption = QStringLiteral("unten");
    detail.Add<TBandLabel>(QStringLiteral("lbNeben"), 130, 1, 30, 4).Caption = QStringLiteral("neben");
    // This line covers the band's full 8 mm and has to become longer, while the rule at 7.8 mm
    // lies below the memo and has to move without growing.
    auto& left = detail.Add<TBandShape>(QStringLiteral("shLinks"), 0, 0, 1, 8);
    left.Shape = ShapeKind::qrsVertLine;
    auto& rule = detail.Add<TBandShape>(QStringLiteral("shUnten"), 0, 7.8, 100, 0.2);
    rule.Shape = ShapeKind::qrsHorLine;
    qr.Prepare();

    ASSERT_EQ(qr.Pages().PageCount(), 1);
    const auto memos = TextsOf(qr.Pages(), QStringLiteral("qrDaten"));
    ASSERT_EQ(memos.size(), 2u);
    const PagePrimitive* grownText = FirstNamed(qr.Pages(), 1, QStringLiteral("qrDaten"));
    ASSERT_NE(grownText, nullptr);
    const TextLayoutMm layout = LayoutText(*grownText);
    ASSERT_EQ(layout.lines.size(), 3u) << "the long text wraps into three lines";
    // The expected growth comes from the layout of the printed text, since the line height depends
    // on the font. The check for more than 3 mm makes sure that the positions below would differ
    // clearly without growth.
    const double growth = layout.box.height() - 5;
    ASSERT_GT(growth, 3.0);
    EXPECT_NEAR(grownText->height, 5 + growth, 0.01) << "the memo is as high as its lines";
    // The second row starts below the grown band.
    EXPECT_NEAR(memos[1].y, 10 + 8 + growth + 1, 0.01);
    const auto below = TextsOf(qr.Pages(), QStringLiteral("lbUnten"));
    EXPECT_NEAR(below[0].y, 10 + 6 + growth, 0.01);
    // The second band starts at 10 + 8 + growth and its label stands 6 mm below that. Growth of
    // its own would show up as a second amount here.
    EXPECT_NEAR(below[1].y, 10 + 8 + growth + 6, 0.01) << "a short text does not grow its band";
    EXPECT_NEAR(TextsOf(qr.Pages(), QStringLiteral("lbNeben"))[0].y, 11, 0.01);
    const PagePrimitive* line = FirstNamed(qr.Pages(), 1, QStringLiteral("shLinks"));
    EXPECT_NEAR(line->y2 - line->y, 8 + growth, 0.01) << "a line from the top grows with the band";
    const PagePrimitive* ruleLine = FirstNamed(qr.Pages(), 1, QStringLiteral("shUnten"));
    // The line is drawn through the middle of its 0.2 mm high control: 7.8 + 0.1 = 7.9.
    EXPECT_NEAR(ruleLine->y, 10 + 7.9 + growth, 0.01) << "the rule at the bottom moves down";
    const PagePrimitive* frame = FirstNamed(qr.Pages(), 1, QStringLiteral("DetailBand1"));
    EXPECT_NEAR(frame->y, 10 + 8 + growth, 0.01) << "the band's frame follows its grown height";
    EXPECT_EQ(printed, 2) << "the growing control's text is taken once per print";
    // Its size as made stays for the next run.
    EXPECT_DOUBLE_EQ(memo.Height, 5);
    // Growth applies to the printed band alone. If it were written back to the control or the
    // band, later rows and runs would start from the larger size.
    EXPECT_DOUBLE_EQ(detail.Height, 8);
}

TEST(BandedGrowth, ABandThatGrowsPastThePageEndMovesToTheNextPageWithItsFooters) {
    const ThreeLines three{PageFont{}};
    const struct {
        bool longText;
        int pages;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longText);
        TBandedReport qr;
        PlainPage(qr);  // 280 mm, less the footer of 10 mm: 27 rows of 10 mm
        MemoryBandDataSet rows({QStringLiteral("Name"), QStringLiteral("Text")});
        for (int i = 1; i <= 27; ++i)
            rows.AddRow({QStringLiteral("P%1").arg(i), i == 27 && c.longText ? three.text : QStringLiteral("kurz")});
        qr.SetDataSet(&rows);
        // The control is as high as its band, so whatever the text needs beyond 10 mm makes the
        // band higher by as much.
        auto& text = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 10)
                         .Add<TBandDBText>(QStringLiteral("QRDBText1"), 0, 0, three.width, 10);
        text.DataField = QStringLiteral("Text");
        text.AutoStretch = true;
        auto& page = qr.AddBand(BandType::rbPageFooter, QStringLiteral("PageFooter"), 10)
                         .Add<TBandSysData>(QStringLiteral("QRSysData1"), 0, 0, 30, 5);
        page.OnPrint = [](TBandControl&, QString& value) { value = QStringLiteral("Seite ") + value; };
        qr.Prepare();
        ASSERT_EQ(qr.Pages().PageCount(), c.pages);
        const auto placed = TextsOf(qr.Pages(), QStringLiteral("QRDBText1"));
        ASSERT_EQ(placed.size(), 27u);
        EXPECT_EQ(placed[25].page, 1);
        // Row index 25 stands at 10 + 25 * 10 = 260. The last row as made goes from 270 to 280,
        // exactly down to the footer, so the least growth drives it out.
        EXPECT_NEAR(placed[25].y, 260, 0.01);
        EXPECT_EQ(placed[26].page, c.pages) << "the last row moves on whole when it no longer fits";
        EXPECT_NEAR(placed[26].y, c.longText ? 10 : 270, 0.01);
        const auto footers = TextsOf(qr.Pages(), QStringLiteral("QRSysData1"));
        ASSERT_EQ(static_cast<int>(footers.size()), c.pages);
        for (int i = 0; i < c.pages; ++i) {
            EXPECT_EQ(footers[static_cast<size_t>(i)].text, QStringLiteral("Seite %1").arg(i + 1));
            // The footer starts at 297 - 7 - 10 = 280 on both pages, also below the single row on
            // page 2.
            EXPECT_NEAR(footers[static_cast<size_t>(i)].y, 280, 0.01);
        }
        // Nothing runs into the footer.
        for (int p = 1; p <= c.pages; ++p)
            for (const PagePrimitive& prim : qr.Pages().PageAt(p - 1).Primitives()) {
                if (prim.objectName == QLatin1String("QRDBText1")) {
                    EXPECT_LE(prim.y + prim.height, 280 + 1e-6) << prim.text.toStdString();
                }
            }
    }
}

TEST(BandedGrowth, AGroupHeaderGoesToTheNextPageWithItsFirstRowWhenThatRowGrows) {
    const ThreeLines three{PageFont{}};
    for (const bool longText : {false, true}) {
        SCOPED_TRACE(longText);
        TBandedReport qr;
        PlainPage(qr);
        // Class 5a: a header of 14 mm and 25 rows of 10 mm leave 16 mm on the
        // page, room for the header of 5b (6 mm) and a row as made.
        MemoryBandDataSet rows({QStringLiteral("Klasse"), QStringLiteral("Text")});
        for (int i = 0; i < 25; ++i) rows.AddRow({QStringLiteral("5a"), QStringLiteral("kurz")});
        rows.AddRow({QStringLiteral("5b"), longText ? three.text : QStringLiteral("kurz")});
        qr.SetDataSet(&rows);
        TBandGroup& group = qr.AddGroup(QStringLiteral("QRGroupKlasse"), QStringLiteral("Klasse"), 6);
        auto& title = group.Add<TBandExpr>(QStringLiteral("QRExpr1"), 0, 0, 50, 6);
        title.Expression = QStringLiteral("Klasse");
        // The handler sets the height for both classes, since a value set for 5a would otherwise
        // still stand for 5b: 14 + 10 = 24 mm do not fit into the 16 mm left, and the short case
        // would break the page as well.
        group.BeforePrint = [&group](TBand& band, bool&) {
            group.Height = band.Report().FieldText(QStringLiteral("Klasse")) == QLatin1String("5a") ? 14 : 6;
        };
        auto& text = qr.AddBand(BandType::rbDetail, QStringLiteral("DetailBand1"), 10)
                         .Add<TBandDBText>(QStringLiteral("QRDBText1"), 0, 0, three.width, 10);
        text.DataField = QStringLiteral("Text");
        text.AutoStretch = true;
        qr.Prepare();
        const auto titles = TextsOf(qr.Pages(), QStringLiteral("QRExpr1"));
        const auto texts = TextsOf(qr.Pages(), QStringLiteral("QRDBText1"));
        ASSERT_EQ(titles.size(), 2u);
        ASSERT_EQ(texts.size(), 26u);
        EXPECT_EQ(titles[1].text, QStringLiteral("5b"));
        if (!longText) {
            EXPECT_EQ(qr.Pages().PageCount(), 1);
            // 10 + 14 + 25 * 10 = 274. The header takes 6 mm and its row the last 10, so the page
            // is full to the end at 290.
            EXPECT_NEAR(titles[1].y, 274, 0.01);
            continue;
        }
        ASSERT_EQ(qr.Pages().PageCount(), 2);
        // The header alone would fit into the 16 mm left. It moves because the engine must count
        // the grown height of the first row, not its height as made, when it decides whether the
        // two fit together.
        EXPECT_EQ(titles[1].page, 2) << "the header is not left alone at the bottom of page 1";
        EXPECT_NEAR(titles[1].y, 10, 0.01);
        EXPECT_EQ(texts[25].page, 2);
        // The row follows directly below the 6 mm header: 10 + 6 = 16.
        EXPECT_NEAR(texts[25].y, 16, 0.01);
    }
}

}  // namespace banded_report_test
}  // namespace kx::reports
