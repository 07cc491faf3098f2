// The pupil and statistics list forms over rows of the test's own: a class
// list that fills its left column before the right one, sums per school form
// that run on over a page break and start at 0 with the next school form,
// the German month names, and the German currency form of the fees.
#include <gtest/gtest.h>

#include "core/domain/qvschule.h"
#include "platform/reports/banded_dataset.h"
#include "platform/reports/font_map.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/qr_gruppenlisten.h"
#include "reports/list_forms/qr_schuelerliste.h"
#include "reports/list_forms/qr_statistik.h"

namespace kx {
namespace qr_forms_test {

using namespace reports;

// Page and left edge are kept beside the text, because the tests tell columns and page breaks
// apart by position.
struct Seen {
    QString text;
    int page;
    double x;
};

// The printed texts of the controls of that name, with page (from 1) and
// left edge, in page order.
std::vector<Seen> Printed(const PageStore& store, const QString& name) {
    std::vector<Seen> out;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == name) out.push_back({p.text, i + 1, p.x});
    return out;
}

// Drops the positions where a test compares just the order of the texts.
QStringList TextsOf(const std::vector<Seen>& seen) {
    QStringList out;
    for (const Seen& s : seen) out << s.text;
    return out;
}

// The school record is created before a test builds its form and freed after the form, a local of
// the test body, has gone.
class ListForms : public ::testing::Test {
protected:
    void SetUp() override {
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
    }
    void TearDown() override { FreeQVSchule(); }
};

TEST_F(ListForms, SeventyPupilsOfAClassFillTheLeftColumnAndGoOnInTheRight) {
    MemoryBandDataSet rows({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Vorname"),
                            QStringLiteral("Klasse"), QStringLiteral("Geschlecht")});
    // The number is padded to two digits, "Kind01" to "Kind70". The first 35 are boys and the rest
    // girls, so the change of sex falls inside the class and must not start a new page or column
    // title.
    for (int i = 0; i < 70; ++i)
        rows.AddRow({i + 1, QStringLiteral("Kind%1").arg(i + 1, 2, 10, QLatin1Char('0')), QStringLiteral("Kim"),
                     QStringLiteral("5a"), i < 35 ? QStringLiteral("M") : QStringLiteral("W")});
    // The form is built without a query; the test's rows are attached before Prepare.
    TfrmQRListeKlassen form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    ASSERT_EQ(form.QR.Pages().PageCount(), 1);
    const auto names = Printed(form.QR.Pages(), QStringLiteral("QRDBText3"));
    ASSERT_EQ(names.size(), 70u);
    const double left = names.front().x;
    // Names in one column share exactly the same left edge, so plain equality finds the length of
    // the first run. The bound is tested first and keeps the index below 70 if no name ever moves
    // to the right.
    int inLeft = 0;
    while (inLeft < 70 && names[static_cast<std::size_t>(inLeft)].x == left) ++inLeft;
    EXPECT_GT(inLeft, 40) << "the left column is filled first";
    EXPECT_LT(inLeft, 70);
    // From the first name outside the left column on, each one has to stand more than 80 to its
    // right, so the list cannot jump back.
    for (std::size_t i = static_cast<std::size_t>(inLeft); i < names.size(); ++i)
        EXPECT_GT(names[i].x, left + 80) << "then the right column, in order: " << names[i].text.toStdString();
    // Together with the column check this shows that the last pupil closes the right column and
    // none was lost.
    EXPECT_EQ(names.back().text, "Kind70, Kim");
    // The class title heads both columns, the captions repeat above each.
    EXPECT_EQ(TextsOf(Printed(form.QR.Pages(), QStringLiteral("QRExpr1"))), (QStringList{"Klasse 5a", "Klasse 5a"}));
    EXPECT_EQ(TextsOf(Printed(form.QR.Pages(), QStringLiteral("ColumnHeaderBand1_Caption1"))),
              (QStringList{" Klasse / Schüler", " Klasse / Schüler"}));
}

// Rows of one class each: a school form of `classes` classes of one boy
// each, then one class of another school form.
MemoryBandDataSet StatisticsRows(int classes) {
    MemoryBandDataSet rows({QStringLiteral("Schulform"), QStringLiteral("Stufe"), QStringLiteral("Klasse"),
                            QStringLiteral("Schüler"), QStringLiteral("M"), QStringLiteral("W"),
                            QStringLiteral("Deutsch"), QStringLiteral("EV"), QStringLiteral("RK"), QStringLiteral("IS"),
                            QStringLiteral("SO"), QStringLiteral("ohne"), QStringLiteral("TEV"), QStringLiteral("TRK"),
                            QStringLiteral("TEU"), QStringLiteral("TO")});
    // Every class of the first school form has one pupil: a boy, German, EV and TEV. Each of these
    // sums therefore equals the number of classes, and the remaining columns sum to 0.
    for (int i = 0; i < classes; ++i)
        rows.AddRow({QStringLiteral("GS"), 1, QStringLiteral("K%1").arg(i + 1), 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0});
    // The second school form is the opposite: two girls, none German, RK and TRK. A sum carried
    // over from the first form would show at once, for instance 47 pupils instead of 2.
    rows.AddRow({QStringLiteral("HS"), 5, QStringLiteral("5a"), 2, 0, 2, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0});
    return rows;
}

// The column captions of the class statistics stay inside their columns
// ("Staatsangehörigkeit" over the German and foreign counts, "Schülerzahl"):
// set smaller where needed, whole where 6 pt suffice.
TEST_F(ListForms, TheClassStatisticsCaptionsFitTheirColumns) {
    MemoryBandDataSet rows = StatisticsRows(3);
    TfrmQRStatistik form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    ASSERT_GE(pages.PageCount(), 1);
    int captions = 0;
    QStringList texts;
    for (const PagePrimitive& p : pages.PageAt(0).Primitives()) {
        // A text without a width has no column that it could overflow.
        if (p.kind != PrimitiveKind::Text || p.width <= 0) continue;
        if (!p.objectName.startsWith(QLatin1String("QRLabelO")) && !p.objectName.startsWith(QLatin1String("QRLabelU")))
            continue;
        ++captions;
        texts << p.text;
        SCOPED_TRACE(p.text.toStdString());
        // Measured in the font the caption was printed with, that is after any reduction in size.
        EXPECT_LE(kx::reports::TextWidthMm(p.text, p.font), p.width);
        EXPECT_GE(p.font.sizePt, 6.0);
    }
    // Guards the loop itself: if the name prefixes matched nothing, the checks inside would pass
    // without having looked at a caption.
    EXPECT_GE(captions, 20);
    EXPECT_TRUE(texts.contains(QStringLiteral("Staatsangehörigkeit"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Schülerzahl")));
}

TEST_F(ListForms, TheClassStatisticsSumASchoolFormOverAPageBreak) {
    MemoryBandDataSet rows = StatisticsRows(45);
    TfrmQRStatistik form(nullptr);
    form.QR.SetDataSet(&rows);
    // The second run prepares the same form again. Sums that were not reset would then read 90
    // instead of 45.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        form.QR.Prepare();
        const PageStore& pages = form.QR.Pages();
        ASSERT_GE(pages.PageCount(), 2);
        const auto forms = Printed(pages, QStringLiteral("QRExpr1"));
        // At least three headers: the first school form on both pages, then the second one. The
        // check also protects the access to forms[1].
        ASSERT_GE(forms.size(), 3u);
        EXPECT_EQ(forms[1].text, "GS") << "the school form's header again on the next page";
        EXPECT_EQ(forms[1].page, 2);
        // Each control prints one text per school form, in row order. A subtotal at the page break
        // would show up as an extra entry. The rows carry no count of foreign pupils; it is the
        // difference between pupils and Germans, 45 - 45 = 0 and 2 - 0 = 2.
        const struct {
            const char* control;
            QStringList texts;
        } cases[] = {
            {"QRExprSumme", {"45", "2"}}, {"lbSum1", {"45", "0"}},  // boys: a number also for 0
            {"lbSum2", {"0", "2"}},                                 // girls
            {"lbSum3", {"45", "-"}},                                // German
            {"lbSum4", {"-", "2"}},                                 // foreign
            {"lbSum5", {"45", "-"}},                                // EV
            {"lbSum6", {"-", "2"}},                                 // RK
            {"lbSum10", {"45", "-"}},                               // TEV
        };
        for (const auto& c : cases)
            EXPECT_EQ(TextsOf(Printed(pages, QString::fromLatin1(c.control))), c.texts) << c.control;
    }
}

TEST_F(ListForms, TheClassOverviewSumsOverAPageBreakAndNumbersOnAcrossIt) {
    MemoryBandDataSet rows = StatisticsRows(60);
    TfrmQRStatistikA form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    ASSERT_GE(pages.PageCount(), 2);
    EXPECT_EQ(TextsOf(Printed(pages, QStringLiteral("lbSumGES"))), (QStringList{"60", "2"}));
    // In this form a sum of 0 prints as an empty cell, where the class statistics above print "0"
    // or a dash.
    EXPECT_EQ(TextsOf(Printed(pages, QStringLiteral("lbSumM"))), (QStringList{"60", ""}));
    EXPECT_EQ(TextsOf(Printed(pages, QStringLiteral("lbSumAUSL"))), (QStringList{"", "2"}));
    const QStringList numbers = TextsOf(Printed(pages, QStringLiteral("QRSysData3")));
    // Sixty classes of the first school form plus the one of the second; the size is asserted
    // because the next lines index up to 60.
    ASSERT_EQ(numbers.size(), 61);
    EXPECT_EQ(numbers[59], "60.") << "numbered on over the page break";
    EXPECT_EQ(numbers[60], "1.") << "and from 1 in the next school form";
}

TEST_F(ListForms, BirthMonthsPrintTheirGermanNamesAndNothingForOtherNumbers) {
    MemoryBandDataSet rows(
        {QStringLiteral("Geburtsmonat"), QStringLiteral("Schüler"), QStringLiteral("M"), QStringLiteral("W")});
    // Covers both edges of the valid range, 1 and 12, their neighbours 0 and 13, and a null value.
    for (const QVariant& month : {QVariant(0), QVariant(1), QVariant(3), QVariant(12), QVariant(13), QVariant()})
        rows.AddRow({month, 1, 1, 0});
    TfrmQRGeburtsmonate form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    // Six rows give six texts: a number without a month prints an empty text rather than dropping
    // the row.
    EXPECT_EQ(TextsOf(Printed(form.QR.Pages(), QStringLiteral("QRDBText2"))),
              (QStringList{"", "Januar", "März", "Dezember", "", ""}));
}

TEST_F(ListForms, FeesPrintInTheGermanCurrencyForm) {
    // The cases cover the decimal comma, zero, the dot between thousands and half a cent, which
    // rounds up to 0,01 €.
    const struct {
        double amount;
        const char* text;
    } cases[] = {{19.75, "19,75 €"}, {0, "0,00 €"}, {1234.5, "1.234,50 €"}, {0.005, "0,01 €"}};
    for (const auto& c : cases) EXPECT_EQ(GermanCurrencyText(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

}  // namespace qr_forms_test
}  // namespace kx
