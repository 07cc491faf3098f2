// Template reports laid out onto prepared pages: page numbers with the page
// total, groups with their keep, reprint and new-page rules, columns, a
// master band bound at run time, the values the engine and the callback
// give, appended runs, editing prepared pages, print and PDF.
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/dataset/mem_dataset.h"
#include "platform/reports/font_map.h"
#include "platform/reports/page_dump.h"
#include "platform/reports/printer_service.h"
#include "platform/reports/report_test_support.h"
#include "platform/reports/template_report.h"
#include "platform/text/cp1252_codec.h"

namespace kx::reports {
namespace {
namespace template_report_test {

using kxplatform::TFieldType;
using kxplatform::TVariant;
using kxtest::TMemDataSet;
using testing::RunTool;

// A template file in the folder: the page (A4, margins 10 mm) and the body.
QString WriteTemplate(const QTemporaryDir& dir, const QByteArray& body, const QByteArray& page = "<page/>") {
    // The file name is fixed, so a second call with the same folder overwrites the first template.
    // The page element is written ahead of the body, and the body goes in as raw XML: attribute
    // values in it have to be escaped by the caller.
    const QString path = dir.filePath(QStringLiteral("vorlage.kxr"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kxr version=\"1\">\n" + page + "\n" + body + "\n</kxr>\n");
    // The QFile is closed and flushed by its destructor on return, so the whole template is on
    // disk before a caller passes the path to LoadFromFile.
    return path;
}

// Positions are in millimetres from the corner of the sheet, margins included: an object at left
// 0, top 0 of the first band gives y = 10. For left-aligned text x is 10.5, because text stands
// 0.5 mm inside its memo.
struct Placed {
    int page;  // from 1
    double x, y;
    QString text;
};

// The texts an object drew, in drawing order, with where they stand.
std::vector<Placed> TextsOf(const PageStore& store, const QString& objectName) {
    // Pages are walked in ascending order, so the result is sorted by page and then by drawing
    // order. The check on the kind leaves out frame lines and fills that carry the same object
    // name; without it a framed memo would be counted several times. A wrapped memo is one Text
    // primitive and gives one entry.
    std::vector<Placed> out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == objectName) out.push_back({i + 1, p.x, p.y, p.text});
    return out;
}

// Drops page and position, so a test can compare the whole sequence at once; a missing, doubled or
// misplaced text then fails a single check.
QStringList Strings(const std::vector<Placed>& placed) {
    QStringList out;
    for (const auto& p : placed) out << p.text;
    return out;
}

QString PdfPageText(const QString& pdf, int page) {
    // First and last page are set to the same number, which limits the output to that page,
    // counted from 1. The final "-" sends the text to standard output, where RunTool picks it up,
    // instead of to a file beside the PDF.
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                                                 QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
                                                 QStringLiteral("-")})
        .out;
}

// AddRow takes its values by position, so this order is the one the tests' rows follow: name,
// first name, class, amount, date of birth. Moving a column here shifts the values of the rows in
// each test that uses it.
void PupilColumns(TMemDataSet& ds) {
    ds.Columns = {{"Name", TFieldType::ftString, 30},
                  {"Vorname", TFieldType::ftString, 30},
                  {"Klasse", TFieldType::ftString, 5},
                  {"Betrag", TFieldType::ftFloat},
                  {"Geburtsdatum", TFieldType::ftDate}};
}

// The total is known only after the last row is laid out, while the footer of page 1 belongs to a
// page finished long before. Reading the PDF page by page shows that the total reached the early
// pages too. The footer takes 8 of the 277 mm, which leaves 269: two rows use 200, a third would
// need 300, so five rows split 2 + 2 + 1.
TEST(TemplatePages, EveryPageNamesItsNumberAndThePageTotalInThePdf) {
    QTemporaryDir dir;
    const QString path = WriteTemplate(dir, R"(
<page-footer name="Fuss" height="8"><memo name="MemoSeite" left="0" top="0" width="190" height="6">Seite [PAGE#] von [TOTALPAGES#]</memo></page-footer>
<master name="Zeilen" dataset="Zeilen" height="100"><memo name="MemoZeile" left="0" top="0" width="100" height="6">Zeile</memo></master>)");
    TemplateReport report;
    report.LoadFromFile(path);
    UserTemplateDataset rows(QStringLiteral("Zeilen"));
    rows.SetRecordCount(5);  // two bands of 100 mm fit a page: three pages
    report.RegisterDataset(&rows);
    report.Prepare();
    // This and similar checks are ASSERT, not EXPECT, because the lines after them read by page or
    // index and would run past the end if the count were wrong.
    ASSERT_EQ(report.Pages().PageCount(), 3);

    const QString pdf = dir.filePath(QStringLiteral("seiten.pdf"));
    QString error;
    ASSERT_TRUE(report.ExportPdf(pdf, &error)) << error.toStdString();
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(PdfPageText(pdf, page).contains(QStringLiteral("Seite %1 von 3").arg(page)))
            << "page " << page << ": " << PdfPageText(pdf, page).toStdString();
    // The footer stands at the bottom of the printable area.
    const auto footers = TextsOf(report.Pages(), QStringLiteral("MemoSeite"));
    ASSERT_EQ(footers.size(), 3u);
    // 297 mm of paper less the 10 mm margin and the 8 mm footer gives 279. Page 1 is filled only
    // down to 210 mm, so a footer placed straight after the last row would fail here.
    EXPECT_NEAR(footers[0].y, 297 - 10 - 8, 0.01);
}

// It is the third row that finds no room on page 1, so the page is closed while the engine is
// already dealing with N3. The footer must still print N2, the last row that really stands above
// it. The last page holds one row only and shows N5.
TEST(TemplatePages, APageFooterShowsTheLastRowOfItsOwnPage) {
    QTemporaryDir dir;
    const QString path = WriteTemplate(dir, R"(
<page-footer name="Fuss" height="8"><memo name="MemoLetzter" left="0" top="0" width="190" height="6" dataset="Zeilen" field="Name"/></page-footer>
<master name="Zeilen" dataset="Zeilen" height="100"><memo name="MemoZeile" left="0" top="0" width="100" height="6" dataset="Zeilen" field="Name"/></master>)");
    TMemDataSet ds;
    PupilColumns(ds);
    for (int i = 1; i <= 5; ++i) ds.AddRow({"N" + std::to_string(i), "", "5a", 0.0, TVariant::Null()});
    DbTemplateDataset rows{QStringLiteral("Zeilen")};
    rows.SetSource(&ds);
    TemplateReport report;
    report.LoadFromFile(path);
    report.RegisterDataset(&rows);
    ds.Open();
    report.Prepare();
    ASSERT_EQ(report.Pages().PageCount(), 3);  // two rows of 100 mm a page

    const auto footers = TextsOf(report.Pages(), QStringLiteral("MemoLetzter"));
    ASSERT_EQ(footers.size(), 3u);
    const char* expected[] = {"N2", "N4", "N5"};
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(footers[page].page, page + 1);
        EXPECT_EQ(footers[page].text, QString::fromLatin1(expected[page])) << "page " << page + 1;
    }
}

// Pupils grouped by class: a header of 10 mm, rows of 8 mm and a footer of 8 mm with a count and a
// sum. A test adds its rows first and then calls Run once, since Run opens the dataset and
// prepares the report in one go. Rows of one class have to be added next to each other, as a group
// ends where its condition changes.
class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        PupilColumns(ds);
        rows.SetSource(&ds);
    }
    // The attributes are pasted as they stand into the opening group tag, which is how each test
    // switches on the one rule it is about. The second argument lands behind the closing group
    // tag, so a band given there belongs to the report and not to the group.
    void Run(const QByteArray& groupAttributes, const QByteArray& after = {}) {
        const QString path = WriteTemplate(dir, R"(
<group name="GruppeKlasse" condition="[rptDBDataset1.Klasse]" height="10" )" + groupAttributes + R"(>
  <memo name="MemoKlasse" left="0" top="0" width="100" height="8">Klasse [rptDBDataset1.Klasse]</memo>
  <master name="Schueler" dataset="rptDBDataset1" height="8">
    <memo name="MemoName" left="0" top="0" width="100" height="8" dataset="rptDBDataset1" field="Name"/>
  </master>
  <group-footer name="Fuss" height="8">
    <memo name="MemoSumme" left="0" top="0" width="150" height="8" format="#,##0.00">[COUNT(Schueler)] Schüler, zusammen [SUM(Schueler, rptDBDataset1.Betrag)] €</memo>
  </group-footer>
</group>)" + after);
        report.LoadFromFile(path);
        report.RegisterDataset(&rows);
        ds.Open();
        report.Prepare();
    }
    // Members are destroyed in reverse order: the report goes first, then the rows it has a
    // pointer to, then the dataset those rows read, and the folder with the template last.
    QTemporaryDir dir;
    TMemDataSet ds;
    DbTemplateDataset rows{QStringLiteral("rptDBDataset1")};
    TemplateReport report;
};

// Two rules meet here. Page 1 takes 10 + 33 x 8 = 274 mm, and a 34th row would need 282. After the
// footer of 5a page 2 has 11 mm left: enough for the 10 mm header of 5b alone, too little for
// header and first row together at 18 mm. A header without the keep rule would therefore stand
// alone at the foot of page 2.
TEST_F(Groups, AHeaderIsReprintedOnTheNextPageAndKeptWithItsFirstRow) {
    // The data area is 277 mm: a header (10) and 33 rows (8) fill page 1; on
    // page 2 the reprinted header and 31 rows end at 268 mm, the footer (8)
    // at 276, so the next header (10) would fit but not its first row.
    for (int i = 1; i <= 64; ++i) ds.AddRow({"A" + std::to_string(i), "", "5a", 1.0, TVariant::Null()});
    for (int i = 1; i <= 3; ++i) ds.AddRow({"B" + std::to_string(i), "", "5b", 2.5, TVariant::Null()});
    Run(R"(reprint="true")");

    ASSERT_EQ(report.Pages().PageCount(), 3);
    const auto headers = TextsOf(report.Pages(), QStringLiteral("MemoKlasse"));
    // Three headers for two groups: 5a on page 1, 5a again on page 2, and 5b on page 3. A fourth
    // would mean that page 3 had reprinted the finished group as well.
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0].page, 1);
    EXPECT_EQ(headers[1].page, 2);
    EXPECT_EQ(headers[1].text, QStringLiteral("Klasse 5a"));
    EXPECT_NEAR(headers[1].y, 10, 0.01) << "reprinted at the top of the page";
    EXPECT_EQ(headers[2].page, 3);
    EXPECT_EQ(headers[2].text, QStringLiteral("Klasse 5b"));
    EXPECT_NEAR(headers[2].y, 10, 0.01);

    const auto names = TextsOf(report.Pages(), QStringLiteral("MemoName"));
    ASSERT_EQ(names.size(), 67u);
    // Index 33 is A34, the first row on page 2. Its y of 20 is the 10 mm margin plus the 10 mm of
    // the reprinted header; rows laid over the header would show 10.
    EXPECT_EQ(names[33].page, 2);
    EXPECT_NEAR(names[33].y, 20, 0.01) << "the rows of page 2 follow the reprinted header";
    EXPECT_EQ(names[64].text, QStringLiteral("B1"));
    EXPECT_EQ(names[64].page, 3) << "the first row stays with its header";
    EXPECT_NEAR(names[64].y, 20, 0.01);

    // The header of 5a is not reprinted once its group has ended.
    const auto footers = TextsOf(report.Pages(), QStringLiteral("MemoSumme"));
    ASSERT_EQ(footers.size(), 2u);
    // The count and the sum run across the page break and are not disturbed by the reprinted
    // header. The sum is 64 x 1.00, and the next group starts again from zero: 3 x 2.50 = 7.50.
    // The pattern is written with a point for decimals, the output uses the comma.
    EXPECT_EQ(footers[0].text, QStringLiteral("64 Schüler, zusammen 64,00 €"));
    EXPECT_EQ(footers[0].page, 2);
    EXPECT_EQ(footers[1].text, QStringLiteral("3 Schüler, zusammen 7,50 €"));
}

// The group footer sums start over with each group, 5 + 4 = 9 and then 2.5, while the summary
// covers the rows of both, 11.5. The summary holds the expression twice, once with and once
// without a space after the comma; both spellings must show the same figure. If each occurrence
// added the rows to one shared total, the result would be a multiple of 11.5.
TEST_F(Groups, ASumPrintedInTheFooterAndTheSummaryAddsEachRowOnce) {
    // The same sum stands twice in the group footer and once more in the
    // summary: each occurrence shows the rows above it, never a multiple.
    ds.AddRow({"A1", "", "1a", 5.0, TVariant::Null()});
    ds.AddRow({"A2", "", "1a", 4.0, TVariant::Null()});
    ds.AddRow({"B1", "", "1b", 2.5, TVariant::Null()});
    Run({}, R"(
<summary name="Ende" height="8">
  <memo name="MemoGesamt" left="0" top="0" width="150" height="8" format="0.0">Gesamt [SUM(Schueler, rptDBDataset1.Betrag)] / [SUM(Schueler,rptDBDataset1.Betrag)]</memo>
</summary>)");
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoSumme"))),
              (QStringList{QStringLiteral("2 Schüler, zusammen 9,00 €"), QStringLiteral("1 Schüler, zusammen 2,50 €")}));
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoGesamt"))),
              (QStringList{QStringLiteral("Gesamt 11,5 / 11,5")}));
}

// Each group is 10 + 2 x 8 + 8 = 34 mm high, so all three would fit one page at 102 mm and only
// the attribute can cause the breaks. Exactly three pages also shows that the first group does not
// leave an empty page before it.
TEST_F(Groups, EveryGroupStartsANewPageWhenAsked) {
    for (const char* klasse : {"5a", "5b", "6a"})
        for (int i = 1; i <= 2; ++i) ds.AddRow({std::string(klasse) + "-" + std::to_string(i), "", klasse, 1.0, TVariant::Null()});
    Run(R"(new-page="true")");
    ASSERT_EQ(report.Pages().PageCount(), 3);
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoKlasse"))),
              (QStringList{QStringLiteral("Klasse 5a"), QStringLiteral("Klasse 5b"), QStringLiteral("Klasse 6a")}));
    for (const auto& h : TextsOf(report.Pages(), QStringLiteral("MemoKlasse"))) EXPECT_NEAR(h.y, 10, 0.01);
}

// The page ends at 287 mm, so 19 mm are left after the footer of 5a. Header and first row of 5b
// need 18 mm and would fit there, which means the ordinary rule for headers would leave them on
// page 1. Only keep-together, which measures all 58 mm, moves the group.
TEST_F(Groups, AKeptGroupMovesWholeToTheNextPageWhenItFitsThere) {
    // 30 rows of 5a end at 260 mm with the footer at 268; 5b (header, 5 rows,
    // footer: 58 mm) does not fit the rest, so all of it moves.
    for (int i = 1; i <= 30; ++i) ds.AddRow({"A" + std::to_string(i), "", "5a", 1.0, TVariant::Null()});
    for (int i = 1; i <= 5; ++i) ds.AddRow({"B" + std::to_string(i), "", "5b", 1.0, TVariant::Null()});
    Run(R"(keep-together="true")");
    ASSERT_EQ(report.Pages().PageCount(), 2);
    const auto headers = TextsOf(report.Pages(), QStringLiteral("MemoKlasse"));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].page, 2);
    EXPECT_NEAR(headers[1].y, 10, 0.01);
    // Every row of 5b is checked, not just the first, since a group torn apart after its header
    // would still pass the checks above.
    for (const auto& n : TextsOf(report.Pages(), QStringLiteral("MemoName")))
        if (n.text.startsWith(QLatin1Char('B'))) {
            EXPECT_EQ(n.page, 2) << n.text.toStdString();
        }
}

// Covers the order of filling: a column is used down to its end before the next one starts, and a
// new page would come only after the last column. The column header takes room in each column, so
// its 7 mm come off the height for the rows.
TEST(TemplateColumns, SeventyRowsFillTwoColumnsDownThenAcross) {
    QTemporaryDir dir;
    const QString path = WriteTemplate(dir, R"(
<column-header name="Kopf" height="7"><memo name="MemoKopf" left="0" top="0" width="80" height="7">Name</memo></column-header>
<master name="Zeilen" dataset="Zeilen" height="7"><memo name="MemoZeile" left="0" top="0" width="80" height="7">[Zeile]</memo></master>)",
                                       R"(<page columns="2" column-gap="10"/>)");
    TemplateReport report;
    report.LoadFromFile(path);
    UserTemplateDataset rows(QStringLiteral("Zeilen"));
    rows.SetRecordCount(70);
    report.RegisterDataset(&rows);
    // The name Zeile belongs to no field, so the callback supplies it. RecNo counts from 0 and the
    // printed number from 1, hence the + 1.
    report.OnGetValue = [&rows](const QString& name, QVariant& value) {
        if (name == QLatin1String("Zeile")) value = rows.RecNo() + 1;
    };
    report.Prepare();

    // 277 mm hold the column header and 38 rows of 7 mm: rows 1-38 in the
    // left column, 39-70 in the right one, all on one page.
    ASSERT_EQ(report.Pages().PageCount(), 1);
    const auto cells = TextsOf(report.Pages(), QStringLiteral("MemoZeile"));
    ASSERT_EQ(cells.size(), 70u);
    // The 190 mm between the margins less the gap of 10 give two columns of 90 mm. The right one
    // starts at 10 + 90 + 10 = 110, so its texts stand at x = 110.5.
    const double columnWidth = (190 - 10) / 2.0;
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(cells[i].text, QString::number(i + 1));
        // Header and 38 rows need 7 + 38 x 7 = 273 mm of 277, and one more row would need 280.
        // Index 37 is thus the last on the left, and index 38, row 39, opens the right column at y
        // = 17 again.
        const bool left = i < 38;
        EXPECT_NEAR(cells[i].x, (left ? 10 : 10 + columnWidth + 10) + 0.5, 0.01);
        EXPECT_NEAR(cells[i].y, 17 + 7.0 * (left ? i : i - 38), 0.01);
    }
    const auto heads = TextsOf(report.Pages(), QStringLiteral("MemoKopf"));
    ASSERT_EQ(heads.size(), 2u) << "a column header on top of each column";
    EXPECT_NEAR(heads[1].x, 10 + columnWidth + 10 + 0.5, 0.01);
}

// The dataset is chosen after loading and before Prepare. Field memos, dates, text with names in
// brackets, a child band and a summary all have to follow the new binding, with one template
// mixing names from the dataset and from the callback.
TEST(TemplateBinding, AMasterBandBoundByNameAtRunTimeFollowsTheRows) {
    QTemporaryDir dir;
    // Written for another dataset name; the caller binds it to its own.
    const QString path = WriteTemplate(dir, R"(
<master name="Schueler" dataset="frxAlt" height="8">
  <memo name="MemoName" left="0" top="0" width="60" height="8" dataset="frxAlt" field="Name"/>
  <memo name="MemoDatum" left="60" top="0" width="40" height="8" dataset="frxAlt" field="Geburtsdatum" format="dd.mm.yyyy"/>
  <memo name="MemoAnrede" left="100" top="0" width="90" height="8">[Schueler.Vorname] aus [rptDBDataset1.Klasse]</memo>
  <child name="Unterband" height="5"><memo name="MemoKind" left="0" top="0" width="60" height="5">[rptDBDataset1.Vorname]</memo></child>
</master>
<summary name="Ende" height="6"><memo name="MemoLetzter" left="0" top="0" width="60" height="6">zuletzt [rptDBDataset1.Name]</memo></summary>)");
    TMemDataSet ds;
    PupilColumns(ds);
    ds.AddRow({"Adler", "Anna", "5a", 0.0, TVariant::Date(kxplatform::EncodeDate(2014, 3, 9))});
    ds.AddRow({"Becker", "Berta", "5b", 0.0, TVariant::Null()});
    ds.AddRow({"Cramer", "Carl", "6a", 0.0, TVariant::Date(kxplatform::EncodeDate(2013, 12, 24))});
    ds.Open();

    TemplateReport report;
    report.LoadFromFile(path);
    DbTemplateDataset rows(QStringLiteral("rptDBDataset1"));
    rows.SetSource(&ds);
    report.RegisterDataset(&rows);
    TemplateBand* band = report.FindBand(QStringLiteral("Schueler"));
    ASSERT_NE(band, nullptr);
    // Both steps are needed: the band's dataset decides which rows the band is printed for, while
    // RebindViews moves the field memos in the band from frxAlt to the same name. With the first
    // step alone the band would run three times, but its memos would still refer to a dataset that
    // is not registered.
    band->dataset = rows.Name();
    TemplateReport::RebindViews(*band, rows.Name());

    // The caller keeps its own object in step with the rows, as the
    // template preview does with its pupil object.
    QString currentFirstName;
    QStringList events;
    auto follow = [&](const char* event) {
        // The first name is read from the dataset inside the event, so the test holds only if the
        // event comes after the cursor has moved and before the band of that row is filled.
        currentFirstName = Cp1252ToQString(ds.FieldByName("Vorname").AsString());
        events << QString::fromLatin1(event) + QLatin1Char(' ') + currentFirstName;
    };
    rows.OnFirst = [&] { follow("first"); };
    rows.OnNext = [&] { follow("next"); };
    report.OnGetValue = [&](const QString& name, QVariant& value) {
        // Schueler is the band's name and not a dataset's, so this value can come only from the
        // caller's variable. Other names are left unset here and are answered from the registered
        // dataset.
        if (name == QLatin1String("Schueler.Vorname")) value = currentFirstName;
    };
    report.Prepare();

    // One event per row and none for the step past the last one. An extra "next" there would make
    // the caller's object follow a row that does not exist.
    EXPECT_EQ(events, (QStringList{QStringLiteral("first Anna"), QStringLiteral("next Berta"), QStringLiteral("next Carl")}));
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoName"))),
              (QStringList{QStringLiteral("Adler"), QStringLiteral("Becker"), QStringLiteral("Cramer")}));
    // Becker has no date of birth. The memo is still drawn, with an empty text, and does not show
    // a zero date in the dd.mm.yyyy pattern.
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoDatum"))),
              (QStringList{QStringLiteral("09.03.2014"), QString(), QStringLiteral("24.12.2013")}));
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoAnrede"))),
              (QStringList{QStringLiteral("Anna aus 5a"), QStringLiteral("Berta aus 5b"), QStringLiteral("Carl aus 6a")}));
    const auto children = TextsOf(report.Pages(), QStringLiteral("MemoKind"));
    ASSERT_EQ(children.size(), 3u);
    // The row ends at 10 + 8 = 18, where its child begins. The child's 5 mm push the second row to
    // 23, so row and child repeat as a pair.
    EXPECT_NEAR(children[0].y, 18, 0.01) << "the child band follows its row";
    EXPECT_NEAR(TextsOf(report.Pages(), QStringLiteral("MemoName"))[1].y, 23, 0.01);
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoLetzter"))), QStringList{QStringLiteral("zuletzt Cramer")})
        << "after the rows a summary reads the last one";
    // The dataset stays open for the caller.
    EXPECT_TRUE(ds.Active());
}

TEST(TemplateValues, TheEngineAndTheCallbackAnswerNamesAndUnsetNamesStayAsWritten) {
    // Each case is one memo text, an optional pattern and the answer to the name Wert. An invalid
    // QVariant stands for no answer. The rules covered: a name nobody answers keeps its brackets,
    // an empty string is an answer and makes the name vanish, an unclosed or empty pair of
    // brackets is plain text, and of doubled brackets only the inner pair is replaced, so [[Wert]]
    // with x gives [x].
    const struct {
        const char* text;
        const char* format;
        QVariant answer;  // for the name "Wert"
        const char* expected;
    } cases[] = {
        {"A[Unbekannt.Feld]B|C[Leer]D", "", QVariant(), "A[Unbekannt.Feld]B|CD"},
        {"[Wert]", "#,##0.00", QVariant(1234.5), "1.234,50"},
        {"[Wert] Tage", "0", QVariant(7), "7 Tage"},
        {"[Wert]", "dd.mm.yyyy", QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0))), "29.02.2024"},
        {"[Wert]", "hh:nn", QVariant(QDateTime(QDate(2024, 2, 29), QTime(8, 5))), "08:05"},
        {"[Wert]", "", QVariant(true), "X"},
        {"[Wert]", "", QVariant(2.5), "2,5"},
        {"[[Wert]]", "", QVariant(QStringLiteral("x")), "[x]"},
        {"[Wert", "", QVariant(QStringLiteral("x")), "[Wert"},
        {"[]", "", QVariant(QStringLiteral("x")), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        QByteArray memo = QByteArray("<title name=\"T\" height=\"8\"><memo name=\"M\" left=\"0\" top=\"0\" width=\"150\" height=\"8\"");
        // The attribute is left out altogether for an empty pattern, so those cases check how a
        // value prints without a format: true as X, and 2.5 with a decimal comma.
        if (*c.format) memo += QByteArray(" format=\"") + c.format + "\"";
        memo += QByteArray(">") + QByteArray(c.text) + "</memo></title>";
        TemplateReport report;
        report.LoadFromFile(WriteTemplate(dir, memo));
        QStringList asked;
        // The value is set only for the two known names. Leaving it untouched is how the callback
        // says that it does not know a name, which is what keeps [Unbekannt.Feld] as written.
        report.OnGetValue = [&](const QString& name, QVariant& value) {
            asked << name;
            if (name == QLatin1String("Leer")) value = QString();
            if (name == QLatin1String("Wert")) value = c.answer;
        };
        report.Prepare();
        const auto texts = TextsOf(report.Pages(), QStringLiteral("M"));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, QString::fromUtf8(c.expected));
        EXPECT_FALSE(asked.contains(QStringLiteral("PAGE#")));
    }
}

TEST(TemplateBands, AStretchingMemoGrowsItsBandAndEmptyDatasetsPrintOnlyWhenAsked) {
    // An empty dataset prints no band by default of "false", one band with "true", and with rows
    // present the attribute adds nothing: two rows give two bands, not three.
    const struct {
        const char* printIfEmpty;
        int rows;
        size_t bands;
    } cases[] = {{"false", 0, 0}, {"true", 0, 1}, {"true", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printIfEmpty) + " " + std::to_string(c.rows));
        QTemporaryDir dir;
        TemplateReport report;
        report.LoadFromFile(WriteTemplate(dir, QByteArray(R"(
<master name="Zeilen" dataset="Zeilen" height="6" print-if-empty=")") + c.printIfEmpty + R"(">
  <memo name="MemoLang" left="0" top="0" width="30" height="6" stretch="true">ein langer Text, der in dreißig Millimetern mehrere Zeilen braucht</memo>
</master>
<summary name="Ende" height="6"><memo name="MemoEnde" left="0" top="0" width="30" height="6">Ende</memo></summary>)"));
        UserTemplateDataset rows(QStringLiteral("Zeilen"));
        rows.SetRecordCount(c.rows);
        report.RegisterDataset(&rows);
        report.Prepare();
        const auto memos = TextsOf(report.Pages(), QStringLiteral("MemoLang"));
        ASSERT_EQ(memos.size(), c.bands);
        const auto end = TextsOf(report.Pages(), QStringLiteral("MemoEnde"));
        ASSERT_EQ(end.size(), 1u);
        if (c.bands == 0) {
            // With no rows the summary stands at the top margin, so the band that was left out
            // takes no height either.
            EXPECT_NEAR(end[0].y, 10, 0.01);
            continue;
        }
        // The band grew beyond its 6 mm, and the next band starts below it.
        const PagePrimitive* text = nullptr;
        // The loop ends with the last matching primitive. That is good enough, as the text is the
        // same in every band and the heights are therefore equal. The pointer refers into the page
        // and is used before anything prepares the report again.
        for (const auto& p : report.Pages().PageAt(0).Primitives())
            if (p.objectName == QLatin1String("MemoLang")) text = &p;
        ASSERT_NE(text, nullptr);
        EXPECT_GT(text->height, 10.0);
        // The memo starts at the band's top and has the band's full height of 6 mm, so the grown
        // band is exactly as high as the memo. With two bands the summary starts at 10 + 2 x that
        // height.
        EXPECT_NEAR(end[0].y, 10 + c.bands * text->height, 0.01);
    }
}

TEST(TemplateBands, AMemoOfThreeLinesMovesWhatLiesBelowAndItsBandMovesOnWholeAtThePageEnd) {
    // One word fits the memo's width, two do not: three words make three lines.
    const QString word = QStringLiteral("Mittagsbetreuung");
    // The width comes from measuring the text, so the test does not depend on the font installed.
    // The memo loses 0.5 mm on each side; adding those back and taking 1 mm off leaves a text area
    // 1 mm too narrow for two words. The default PageFont has to match the font of a memo that
    // names none.
    const double width = TextWidthMm(word + QLatin1Char(' ') + word, PageFont{}) - 1 + 2 * 0.5;
    QTemporaryDir dir;
    TemplateReport report;
    report.LoadFromFile(WriteTemplate(dir, QStringLiteral(R"(
<master name="Zeilen" dataset="Zeilen" height="10">
  <memo name="MemoLang" left="0" top="1" width="%1" height="5" stretch="true">[Lang]</memo>
  <memo name="MemoUnter" left="0" top="6" width="40" height="4">darunter</memo>
  <memo name="MemoNeben" left="120" top="1" width="40" height="4">daneben</memo>
</master>
<page-footer name="Fuss" height="10"><memo name="MemoSeite" left="0" top="0" width="60" height="5">Seite [Page] von [TOTALPAGES#]</memo></page-footer>)")
                                                   .arg(width)
                                                   .toUtf8()));
    UserTemplateDataset rows(QStringLiteral("Zeilen"));
    rows.SetRecordCount(20);
    report.RegisterDataset(&rows);
    report.OnGetValue = [&word](const QString& name, QVariant& value) {
        if (name == QLatin1String("Lang")) value = QStringList{word, word, word}.join(QLatin1Char(' '));
    };
    report.Prepare();

    // The first band is measured, and the expected layout of all 20 follows from it. The three
    // lines are asserted first, since the figures below make sense only if the memo really wrapped
    // once per word.
    const PagePrimitive* first = nullptr;
    for (const auto& p : report.Pages().PageAt(0).Primitives())
        if (p.objectName == QLatin1String("MemoLang")) {
            first = &p;
            break;
        }
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(LayoutText(*first).lines.size(), 3u);
    const double growth = first->height - 5;
    ASSERT_GT(growth, 3.0);
    // The band keeps its 4 mm under the memo; what lies below moves down.
    const double band = 10 + growth;
    // The footer takes 10 of the 277 mm, which leaves 267 for bands. The cast rounds down, because
    // a band that does not fit moves on whole. The next line rounds up: if 14 bands fitted a page,
    // (20 + 13) / 14 would give 2 pages.
    const int perPage = static_cast<int>(267 / band);
    const int pages = (20 + perPage - 1) / perPage;
    ASSERT_EQ(report.Pages().PageCount(), pages);
    const auto memos = TextsOf(report.Pages(), QStringLiteral("MemoLang"));
    const auto under = TextsOf(report.Pages(), QStringLiteral("MemoUnter"));
    const auto beside = TextsOf(report.Pages(), QStringLiteral("MemoNeben"));
    ASSERT_EQ(memos.size(), 20u);
    ASSERT_EQ(under.size(), 20u);
    for (size_t i = 0; i < memos.size(); ++i) {
        SCOPED_TRACE(i);
        const int onPage = static_cast<int>(i) % perPage;
        EXPECT_EQ(memos[i].page, 1 + static_cast<int>(i) / perPage);
        EXPECT_NEAR(memos[i].y, 10 + onPage * band + 1, 0.01);
        // MemoUnter starts where the stretched memo ended, at 6 mm, and moves down by the full
        // growth. MemoNeben, checked next, starts at the same height as the stretched memo and so
        // stays at 1 mm.
        EXPECT_NEAR(under[i].y, 10 + onPage * band + 6 + growth, 0.01);
        EXPECT_NEAR(beside[i].y, 10 + onPage * band + 1, 0.01);
        // 277 is the y at which the footer starts, 297 - 10 - 10. The small allowance covers
        // rounding in the sum of the band heights.
        EXPECT_LE(10 + (onPage + 1) * band, 277 + 1e-6) << "no band runs into the page footer";
    }
    const auto footers = TextsOf(report.Pages(), QStringLiteral("MemoSeite"));
    ASSERT_EQ(static_cast<int>(footers.size()), pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_EQ(footers[static_cast<size_t>(i)].text, QStringLiteral("Seite %1 von %2").arg(i + 1).arg(pages));
        EXPECT_NEAR(footers[static_cast<size_t>(i)].y, 277, 0.01);
    }
}

// Two kinds of page number are told apart here: [Page] starts again at 1 with each run, while
// [PAGE#] counts through all prepared pages. Header and row need 208 mm, so each row fills a page.
TEST(TemplateRuns, AnAppendedRunFollowsThePagesOfTheEarlierOne) {
    QTemporaryDir dir;
    TemplateReport report;
    report.LoadFromFile(WriteTemplate(dir, R"(
<page-header name="Kopf" height="8"><memo name="MemoKopf" left="0" top="0" width="150" height="8">Klasse [Klasse], Seite [Page], insgesamt [PAGE#] von [TOTALPAGES#]</memo></page-header>
<master name="Zeilen" dataset="Zeilen" height="200"><memo name="MemoZeile" left="0" top="0" width="50" height="6">[Klasse]</memo></master>)"));
    UserTemplateDataset rows(QStringLiteral("Zeilen"));
    report.RegisterDataset(&rows);
    QString klasse;
    // The variable is captured by reference, so changing it between the runs is enough; the
    // callback does not have to be set again, nor the template loaded again.
    report.OnGetValue = [&](const QString& name, QVariant& value) {
        if (name == QLatin1String("Klasse")) value = klasse;
    };
    klasse = QStringLiteral("5a");
    rows.SetRecordCount(2);
    report.Prepare();
    ASSERT_EQ(report.Pages().PageCount(), 2);
    const QString firstRun = DumpStore(report.Pages());

    klasse = QStringLiteral("5b");
    rows.SetRecordCount(1);
    report.Prepare(true);
    ASSERT_EQ(report.Pages().PageCount(), 3);
    // The total is fixed when a run ends. The pages of the first run still say 2 after the store
    // has grown to 3, and only the appended page counts them all.
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoKopf"))),
              (QStringList{QStringLiteral("Klasse 5a, Seite 1, insgesamt 1 von 2"),
                           QStringLiteral("Klasse 5a, Seite 2, insgesamt 2 von 2"),
                           QStringLiteral("Klasse 5b, Seite 1, insgesamt 3 von 3")}));
    EXPECT_EQ(Strings(TextsOf(report.Pages(), QStringLiteral("MemoZeile"))),
              (QStringList{QStringLiteral("5a"), QStringLiteral("5a"), QStringLiteral("5b")}));

    // A run that is not appended starts over.
    report.Prepare();
    // The record count is still 1 from the second run, so a fresh run gives one page. Four pages
    // here would mean that the earlier ones had been kept.
    EXPECT_EQ(report.Pages().PageCount(), 1);
}

// Two rows on one page, prepared anew for each test, whose pages are then edited. Edits belong to
// the prepared pages alone, so the tests compare them with the objects of the template and with
// the hash of its file.
class PreparedPages : public ::testing::Test {
protected:
    void SetUp() override {
        // CheckJa and CheckNein share the tag 1 and form a choice; CheckFrei has no tag and stands
        // for itself. CheckJa is checked in the template, so both rows start with a choice already
        // made.
        path = WriteTemplate(dir, R"(
<master name="Zeilen" dataset="Zeilen" height="10">
  <checkbox name="CheckJa" left="0" top="0" width="4" height="4" tag="1" checked="true"/>
  <checkbox name="CheckNein" left="10" top="0" width="4" height="4" tag="1"/>
  <checkbox name="CheckFrei" left="20" top="0" width="4" height="4"/>
  <memo name="MemoText" left="30" top="0" width="80" height="8" frame="all">Bemerkung</memo>
</master>)");
        // Taken before the report first touches the file, so that writing to it at any later
        // point, from loading to export, would show as a different hash.
        original = Hash(path);
        report.LoadFromFile(path);
        rows.SetRecordCount(2);
        report.RegisterDataset(&rows);
        report.Prepare();
    }
    static QByteArray Hash(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // The primitive an object drew in the row (0-based).
    const PagePrimitive* Hit(const QString& name, int row, PrimitiveKind kind) {
        // Counts matching primitives rather than rows. The two agree for an object that draws one
        // primitive of that kind per row, such as a check box. A frame draws four lines per row,
        // so there index 4 is the first line of the second row. The counter moves only when name
        // and kind match, because && stops earlier. Without a match the result is null.
        int seen = 0;
        for (const auto& p : report.Pages().PageAt(0).Primitives())
            if (p.objectName == name && p.kind == kind && seen++ == row) return &p;
        return nullptr;
    }
    // One entry per row, top to bottom, for the first page only.
    std::vector<bool> States(const QString& name) {
        std::vector<bool> out;
        for (const auto& p : report.Pages().PageAt(0).Primitives())
            if (p.objectName == name && p.kind == PrimitiveKind::CheckBox) out.push_back(p.checked);
        return out;
    }
    QTemporaryDir dir;
    QString path;
    QByteArray original;
    TemplateReport report;
    UserTemplateDataset rows{QStringLiteral("Zeilen")};
};

TEST_F(PreparedPages, CheckBoxesWithATagAreAChoiceOfOnePerBandAndTheFileStaysAsItWas) {
    const QString ja = QStringLiteral("CheckJa"), nein = QStringLiteral("CheckNein"), frei = QStringLiteral("CheckFrei");
    EXPECT_FALSE(report.Modified());
    // Row 1 starts as Ja on, Nein off. Setting Nein clears Ja in the same row, while Ja in row 2
    // stays on although it has the same tag: the choice is limited to one band.
    ASSERT_TRUE(report.ToggleCheckBox(0, Hit(nein, 0, PrimitiveKind::CheckBox)));
    EXPECT_EQ(States(ja), (std::vector<bool>{false, true})) << "only the box of the same row is cleared";
    EXPECT_EQ(States(nein), (std::vector<bool>{true, false}));
    // Nein is switched off by the second call and Ja does not come back, so the row ends with
    // neither box set. This is where the boxes differ from radio buttons.
    ASSERT_TRUE(report.ToggleCheckBox(0, Hit(nein, 0, PrimitiveKind::CheckBox)));
    EXPECT_EQ(States(nein), (std::vector<bool>{false, false})) << "a choice can be cleared again";
    ASSERT_TRUE(report.ToggleCheckBox(0, Hit(frei, 1, PrimitiveKind::CheckBox)));
    EXPECT_EQ(States(frei), (std::vector<bool>{false, true}));
    EXPECT_EQ(States(ja), (std::vector<bool>{false, true})) << "a box without tag leaves the others alone";
    EXPECT_TRUE(report.Modified());

    // Refused calls return false: the first hits a text and not a check box, the second has a
    // proper box but names page 5 of a report with a single page.
    EXPECT_FALSE(report.ToggleCheckBox(0, Hit(QStringLiteral("MemoText"), 0, PrimitiveKind::Text)));
    EXPECT_FALSE(report.ToggleCheckBox(5, Hit(ja, 0, PrimitiveKind::CheckBox)));

    // The states reach the PDF's pages; the template and its file do not change.
    EXPECT_TRUE(DumpPage(report.Pages().PageAt(0)).contains(QStringLiteral("checkbox CheckFrei box")));
    // The objects of the template keep their own states, Ja on and Nein off, although the first
    // row on the page now shows neither. The next Prepare would start from these.
    EXPECT_TRUE(report.FindObject(ja)->checked);
    EXPECT_FALSE(report.FindObject(nein)->checked);
    EXPECT_TRUE(report.ExportPdf(dir.filePath(QStringLiteral("a.pdf"))));
    EXPECT_EQ(Hash(path), original);
}

TEST_F(PreparedPages, AMemoTextChangesOnItsPageOnly) {
    const QString memo = QStringLiteral("MemoText");
    // A click on the frame reaches the memo's text as well.
    const PagePrimitive* frame = Hit(memo, 4, PrimitiveKind::Line);  // the second row's left side
    // The frame draws four lines per row, so indexes 0 to 3 belong to the first row and 4 opens
    // the second.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(report.MemoText(0, frame), QStringLiteral("Bemerkung"));
    ASSERT_TRUE(report.SetMemoText(0, frame, QStringLiteral("geändert")));
    // Only the second row's text changes, which shows that the line clicked on led to the memo of
    // its own band and not to the first memo of that name.
    EXPECT_EQ(Strings(TextsOf(report.Pages(), memo)), (QStringList{QStringLiteral("Bemerkung"), QStringLiteral("geändert")}));
    EXPECT_FALSE(report.SetMemoText(0, Hit(QStringLiteral("CheckJa"), 0, PrimitiveKind::CheckBox), QStringLiteral("x")));
    EXPECT_EQ(report.FindObject(memo)->text, QStringLiteral("Bemerkung"));

    const QString pdf = dir.filePath(QStringLiteral("b.pdf"));
    ASSERT_TRUE(report.ExportPdf(pdf));
    // The export works from the edited pages. Laying the template out again for the PDF would
    // bring back the old text.
    EXPECT_TRUE(PdfPageText(pdf, 1).contains(QStringLiteral("geändert")));
    EXPECT_EQ(Hash(path), original);
}

TEST_F(PreparedPages, APageDeletedLeavesTheOthersEditable) {
    // Three rows of 150 mm: a page each.
    rows.SetRecordCount(3);
    // Changes the loaded template in memory only, and the pages prepared in SetUp do not follow
    // until Prepare runs again. Two rows would need 300 mm of 277, so each gets a page.
    report.Template().bands[0].height = 150;
    report.Prepare();
    ASSERT_EQ(report.Pages().PageCount(), 3);
    // The address is remembered to show that deleting a page changes the same store, so a preview
    // holding a reference to it can go on using it.
    const PageStore* store = &report.Pages();
    // Page numbers count from 0 here, so with three pages 3 is the first one out of range. The
    // call is refused and nothing is removed.
    EXPECT_FALSE(report.DeletePage(3));
    ASSERT_TRUE(report.DeletePage(0));
    EXPECT_EQ(&report.Pages(), store);
    ASSERT_EQ(report.Pages().PageCount(), 2);
    // The check boxes of the page that is now first still form their choice.
    const PagePrimitive* nein = nullptr;
    for (const auto& p : report.Pages().PageAt(0).Primitives())
        if (p.objectName == QLatin1String("CheckNein")) nein = &p;
    // The former second page now has index 0. The choice has to be found through its present
    // place: if it still went by the old page number, CheckJa would stay checked beside CheckNein.
    ASSERT_TRUE(report.ToggleCheckBox(0, nein));
    for (const auto& p : report.Pages().PageAt(0).Primitives())
        if (p.kind == PrimitiveKind::CheckBox && p.tag == QLatin1String("1")) {
            EXPECT_EQ(p.checked, p.objectName == QLatin1String("CheckNein")) << p.objectName.toStdString();
        }
}

TEST(TemplateOutput, PreparedPagesGoToThePrinterAsOneJob) {
    QTemporaryDir dir, jobs;
    TemplateReport report;
    // Rows of 150 mm give one page each, so the three rows show that all pages travel in one job
    // and not in a job per page.
    report.LoadFromFile(WriteTemplate(dir, R"(
<master name="Zeilen" dataset="Zeilen" height="150"><memo name="M" left="0" top="0" width="50" height="6">Zeile</memo></master>)"));
    UserTemplateDataset rows(QStringLiteral("Zeilen"));
    rows.SetRecordCount(3);
    report.RegisterDataset(&rows);
    report.Prepare();
    FakePrinterService printers(jobs.path());
    printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
    printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    QString error;
    ASSERT_TRUE(report.Print(printers, PrintJobOptions{}, &error)) << error.toStdString();
    ASSERT_EQ(printers.Jobs().size(), 1u);
    EXPECT_EQ(printers.Jobs()[0].pages, 3);
}

// COUNT and SUM run on through the whole report and do not restart with each master row, whereas
// RecNo of the detail dataset does. The text "3.3 Fach 1" shows both: third pupil, third grade in
// all, first grade of this pupil.
TEST(TemplateBands, DetailRowsFollowEachMasterRowAndCountAndSumRunOn) {
    QTemporaryDir dir;
    TemplateReport report;
    report.LoadFromFile(WriteTemplate(dir, R"(
<master name="Schueler" dataset="rptDBDataset1" height="6">
  <memo name="MemoName" left="0" top="0" width="60" height="6" dataset="rptDBDataset1" field="Name"/>
  <detail name="Noten" dataset="Noten" height="5">
    <memo name="MemoNote" left="10" top="0" width="60" height="5">[COUNT(Schueler)].[COUNT(Noten)] [Fach]</memo>
  </detail>
</master>
<summary name="Ende" height="6"><memo name="MemoSumme" left="0" top="0" width="100" height="6">[COUNT(Noten)] Noten, Summe [SUM(Noten, Note)]</memo></summary>)"));
    TMemDataSet ds;
    PupilColumns(ds);
    for (const char* name : {"Adler", "Becker", "Cramer"}) ds.AddRow({name, "", "5a", 0.0, TVariant::Null()});
    ds.Open();
    DbTemplateDataset pupils(QStringLiteral("rptDBDataset1"));
    pupils.SetSource(&ds);
    UserTemplateDataset grades(QStringLiteral("Noten"));
    // The caller links the detail rows to the present master row.
    auto link = [&] {
        // Runs when the master row changes, before its detail rows are laid out, so the new record
        // count applies to this pupil. Adler gets two grades, Becker none and therefore no detail
        // band, Cramer one.
        const std::string name = ds.FieldByName("Name").AsString();
        grades.SetRecordCount(name == "Adler" ? 2 : name == "Becker" ? 0 : 1);
    };
    // Both events need the link: OnFirst covers the first row and OnNext those after it. Without
    // OnFirst Adler would be printed with whatever count the detail dataset started with.
    pupils.OnFirst = link;
    pupils.OnNext = link;
    report.RegisterDataset(&pupils);
    report.RegisterDataset(&grades);
    report.OnGetValue = [&](const QString& name, QVariant& value) {
        if (name == QLatin1String("Fach")) value = QStringLiteral("Fach %1").arg(grades.RecNo() + 1);
        // Also serves as the argument of SUM(Noten, Note), which is asked for at each detail row.
        // Adler's rows give 2 and 3, Cramer's single row gives 2 again, together 7.
        if (name == QLatin1String("Note")) value = double(grades.RecNo() + 2);
    };
    report.Prepare();

    QStringList order;
    // Primitives stand in drawing order, so the list shows the nesting directly: a pupil, then the
    // pupil's grades, then the next pupil. Everything takes 39 mm, so the first page holds it all.
    for (const auto& p : report.Pages().PageAt(0).Primitives())
        if (p.kind == PrimitiveKind::Text) order << p.text;
    EXPECT_EQ(order, (QStringList{QStringLiteral("Adler"), QStringLiteral("1.1 Fach 1"), QStringLiteral("1.2 Fach 2"),
                                  QStringLiteral("Becker"), QStringLiteral("Cramer"), QStringLiteral("3.3 Fach 1"),
                                  QStringLiteral("3 Noten, Summe 7")}));
}

TEST(TemplateObjects, EachKindDrawsFromItsFieldOrItsOwnValue) {
    // Makes a picture of a chosen size in memory. Each picture in the test has its own size, 2x3
    // or 4x5, so the dump tells which source was drawn.
    auto png = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QTemporaryDir dir;
    TemplateReport report;
    // Objects come in pairs: one takes its value from a field, the other from its own content or
    // attribute. The row is 40 mm high, so both rows stand on the first page and the second starts
    // at y = 50.
    report.LoadFromFile(WriteTemplate(dir, R"(
<master name="Zeile" dataset="rptDBDataset1" height="40">
  <picture name="Foto" left="0" top="0" width="20" height="25" dataset="rptDBDataset1" field="Foto"/>
  <picture name="Logo" left="25" top="0" width="10" height="10">)" + png(4, 5).toBase64() + R"(</picture>
  <checkbox name="Aktiv" left="40" top="0" width="4" height="4" dataset="rptDBDataset1" field="Aktiv"/>
  <checkbox name="Fest" left="40" top="5" width="4" height="4" checked="true"/>
  <barcode name="Code" left="50" top="0" width="40" height="12" dataset="rptDBDataset1" field="ID"/>
  <barcode name="Code2" left="50" top="14" width="40" height="12" show-text="false">K-[rptDBDataset1.ID]</barcode>
  <line name="Strich" left="0" top="30" width="100" height="0" pen-width="0.5" style="dash"/>
  <shape name="Kreis" left="100" top="0" width="10" height="10" shape="ellipse" fill="#ff0000"/>
  <memo name="Kasten" left="120" top="0" width="30" height="8" frame="all" fill="#eeeeee" align="right">x</memo>
</master>)"));
    TMemDataSet ds;
    ds.Columns = {{"Foto", TFieldType::ftBlob}, {"Aktiv", TFieldType::ftBoolean}, {"ID", TFieldType::ftInteger}};
    // toStdString goes by length and not by a terminating zero, so the zero bytes inside the PNG
    // survive on the way into the blob column.
    ds.AddRow({TVariant::Bytes(png(2, 3).toStdString()), true, 42});
    ds.AddRow({TVariant::Null(), false, 7});
    ds.Open();
    DbTemplateDataset rows(QStringLiteral("rptDBDataset1"));
    rows.SetSource(&ds);
    report.RegisterDataset(&rows);
    report.Prepare();

    const QString dump = DumpPage(report.Pages().PageAt(0));
    // Positions are the template's plus the 10 mm margins. For Kasten the right-aligned text is
    // anchored at 160 - 0.5 = 159.5, with 30 - 2 x 0.5 = 29 mm for the text. The line break after
    // "K-42" matters: it shows that no font follows, as the barcode prints no text.
    const char* expected[] = {
        "image Foto box 10.00,10.00 20.00x25.00 image=2x3",
        "image Logo box 35.00,10.00 10.00x10.00 image=4x5",
        "checkbox Aktiv box 50.00,10.00 4.00x4.00 checked",
        "checkbox Fest box 50.00,15.00 4.00x4.00 checked",
        "barcode Code box 60.00,10.00 40.00x12.00 code128 \"42\" font=",
        "barcode Code2 box 60.00,24.00 40.00x12.00 code128 \"K-42\"\n",
        "line Strich at 10.00,40.00 to 110.00,40.00 pen=0.50 dash #000000",
        "ellipse Kreis box 110.00,10.00 10.00x10.00 pen=0.20 solid #000000 brush=#ff0000",
        "rect Kasten box 130.00,10.00 30.00x8.00 pen=0.20 none #000000 brush=#eeeeee",
        "text Kasten at 159.50,10.00 anchor=right box=29.00x8.00 wrap",
        "line Kasten at 130.00,10.00 to 130.00,18.00",
        "line Kasten at 130.00,18.00 to 160.00,18.00",
        // The second row: no picture without bytes, the box unchecked.
        "checkbox Aktiv box 50.00,50.00 4.00x4.00 unchecked",
        "barcode Code box 60.00,50.00 40.00x12.00 code128 \"7\"",
    };
    for (const char* line : expected) EXPECT_TRUE(dump.contains(QString::fromUtf8(line))) << line << "\n" << dump.toStdString();
    // The search above can prove only that a line is there. Counting shows that the second row,
    // whose blob is null, drew no picture at all.
    EXPECT_EQ(dump.count(QStringLiteral("image Foto")), 1) << dump.toStdString();
}

// Camera-sized pictures are held at their printed size (300 dpi), and the
// template's own picture is decoded once for all rows.
TEST(TemplateObjects, PicturesAreKeptAtTheirPrintedSizeAndTheTemplatesPictureIsShared) {
    auto encoded = [](int w, int h, const char* format) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 50);
        return bytes;
    };
    auto jpeg = [&](int w, int h) { return encoded(w, h, "JPG"); };
    QTemporaryDir dir;
    TemplateReport report;
    report.LoadFromFile(WriteTemplate(dir, R"(
<master name="Zeile" dataset="rptDBDataset1" height="40">
  <picture name="Foto" left="0" top="0" width="22" height="28" dataset="rptDBDataset1" field="Foto"/>
  <picture name="Wappen" left="30" top="0" width="10" height="10">)" + encoded(2400, 2400, "PNG").toBase64() + R"(</picture>
</master>)"));
    TMemDataSet ds;
    ds.Columns = {{"Foto", TFieldType::ftBlob}};
    // Unreduced, each photo would take 3000 x 4000 pixels at 4 bytes, 48 million bytes, and would
    // be held for every row of a long report.
    for (int i = 0; i < 3; ++i) ds.AddRow({TVariant::Bytes(jpeg(3000, 4000).toStdString())});
    ds.Open();
    DbTemplateDataset rows(QStringLiteral("rptDBDataset1"));
    rows.SetSource(&ds);
    report.RegisterDataset(&rows);
    report.Prepare();

    std::vector<QImage> photos, crests;
    for (int page = 0; page < report.Pages().PageCount(); ++page)
        for (const auto& p : report.Pages().PageAt(page).Primitives()) {
            if (p.kind != PrimitiveKind::Image) continue;
            (p.objectName == QLatin1String("Foto") ? photos : crests).push_back(p.image);
        }
    ASSERT_EQ(photos.size(), 3u);
    ASSERT_EQ(crests.size(), 3u);
    for (const QImage& photo : photos) {
        // 28 mm at 300 dpi: 331 pixels high, the aspect of 3:4 kept.
        EXPECT_EQ(photo.height(), 331);
        EXPECT_NEAR(photo.width(), 248, 1);
    }
    // 10 mm at 300 dpi is 118.1 pixels, so 119 allows for rounding up.
    EXPECT_LE(crests[0].width(), 119);
    EXPECT_LE(crests[0].height(), 119);
    // Copies of a QImage share their pixels until one is changed, so equal addresses mean one
    // decoded picture. constBits is needed for this: bits would detach the image and give each its
    // own copy.
    for (const QImage& crest : crests) EXPECT_EQ(crest.constBits(), crests[0].constBits()) << "one decoded copy";
}

}  // namespace template_report_test
}  // namespace
}  // namespace kx::reports
