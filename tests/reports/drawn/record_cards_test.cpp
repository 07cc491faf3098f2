// The pupil record cards on a fixture school: single and serial printing,
// two cards per sheet with cut marks, the card's data, and the paper of
// each size in the PDF.
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/reports/page_renderer.h"
#include "records/dm_data_fixture.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/drawn/qv_gm_print.h"
#include "reports/drawn/record_cards.h"

namespace kx {
namespace {
namespace record_cards_test {

using kxtest::AnswerPreview;
using kxtest::ArialText;
using kxtest::Day;
using kxtest::FixturePupil;
using kxtest::Lines;
using kxtest::PageOf;
using kxtest::SeenPreview;

// 1 current pupil, 0 all pupils, -1 cancelled; *offered receives the
// text of the choice for the current pupil.
void AnswerScope(ScriptedUiServices& ui, int scope, const QString& title, std::shared_ptr<QString> offered = nullptr) {
    ui.AnswerDialog(
        [scope, offered](QDialog& dialog) {
            // Read before the cancel check, so the offered text is also available when the
            // question is cancelled.
            if (offered) *offered = dialog.findChild<QRadioButton*>(QStringLiteral("rbSingle"))->text();
            if (scope < 0) return static_cast<int>(QDialog::Rejected);
            // 0 chooses all pupils; any positive scope chooses the current one.
            const char* button = scope == 0 ? "rbAll" : "rbSingle";
            dialog.findChild<QRadioButton*>(QString::fromLatin1(button))->setChecked(true);
            return static_cast<int>(QDialog::Accepted);
        },
        title);
}

// Prints cards from a fixture database. The cursor of dm->tbDaten decides which pupil is the
// current one, so the tests place it before printing and check afterwards that a serial print has
// put it back.
class DrawnRecordCards : public kxtest::DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        InstallDrawnPages();
    }
    void TearDown() override {
        // The reverse of SetUp: the drawn pages go before the data module whose table they read.
        UninstallDrawnPages();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }
    // A school of pupils "Name1, Vorname1", ... (class 4a), opened.
    std::vector<int> School(int count) {
        std::vector<FixturePupil> pupils;
        // Counts from 1 so that a name's number is also the number HeadName takes. The ids come
        // back in the same order, so ids[0] belongs to Name1.
        for (int i = 1; i <= count; ++i)
            pupils.push_back({"Name" + std::to_string(i), "4a", Day(2020, 8, 1), 0, 4,
                              {{"Vorname", "Vorname" + std::to_string(i)}, {"Geschlecht", i % 2 ? "M" : "W"}}});
        std::vector<int> ids = MakeSchool(pupils);
        EXPECT_TRUE(Open());
        // Set after opening; the cards print it along their left edge.
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        return ids;
    }
    // Steps through the table from the start and returns with the cursor on the pupil. An unknown
    // id is reported as a failure and leaves the cursor at the end.
    void GoToPupil(int id) {
        for (dm->tbDaten.First(); !dm->tbDaten.Eof(); dm->tbDaten.Next())
            if (dm->tbDaten.FieldByName("ID").AsInteger() == id) return;
        ADD_FAILURE() << "no pupil " << id;
    }
    int CurrentId() { return dm->tbDaten.FieldByName("ID").AsInteger(); }
    std::shared_ptr<SeenPreview> Print(const QString& name, int scope, const QString& title,
                                       std::function<void(TfrmQVGmPreview&)> more = {},
                                       std::shared_ptr<QString> offered = nullptr) {
        // Both answers are queued before the form is shown, in the order of the dialogs: first the
        // scope question, then the preview. A cancelled scope question must not go through here,
        // since the preview's answer would be left over.
        AnswerScope(ui, scope, title, offered);
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen, std::move(more));
        ShowDrawnForm(name);
        return seen;
    }
};

// The name in a card's head at the card origin (cm).
QString HeadName(double x0, double y0, int pupil) {
    // The origin is in centimetres and the dump in millimetres; the name sits 3 mm below the
    // origin. For an origin of 2, 1 it is found at 20.00,13.00.
    return ArialText(x0 * 10, (y0 + 0.3) * 10, QStringLiteral("left"), 12, true,
                     QStringLiteral("Name%1, Vorname%1").arg(pupil));
}
// Half the height of an A4 sheet: 297 / 2 = 148.5 mm.
const QString kCutMark = QStringLiteral("line - at 10.00,148.50 to 20.00,148.50 pen=0.40 solid");

TEST_F(DrawnRecordCards, TwoPerSheetAlternateAndMarkTheCut) {
    const std::vector<int> ids = School(3);
    // Starts from the second pupil, so that cards beginning at the current record, or a cursor
    // left at either end, would be noticed.
    GoToPupil(ids[1]);
    const auto three = Print(QStringLiteral("Karteikarte DIN A4 2"), 0, QStringLiteral("Schülerkarteikarte DIN A4 (2 pro Blatt)"));
    ASSERT_EQ(three->pages, 2);
    const QString page1 = PageOf(three->dump, 1);
    const QString page2 = PageOf(three->dump, 2);
    EXPECT_TRUE(page1.contains(HeadName(2, 1, 1)));
    // The lower card lies half a sheet below the upper one: 1 + 14.85 = 15.85 cm.
    EXPECT_TRUE(page1.contains(HeadName(2, 15.85, 2)));
    EXPECT_TRUE(page2.contains(HeadName(2, 1, 3)));
    EXPECT_EQ(Lines(page1, {kCutMark}).size(), 1);
    // The cut mark is also drawn on a sheet whose lower half stays empty.
    EXPECT_EQ(Lines(page2, {kCutMark}).size(), 1);
    // Only one head on the second sheet: with an odd number of pupils the last card is not
    // repeated in the lower half.
    EXPECT_EQ(Lines(page2, {QStringLiteral("12pt bold \"Name")}).size(), 1);
    EXPECT_EQ(three->status1, QStringLiteral(" Schülerkarteikarte DIN A4 (2 pro Blatt)"));
    // The pupil table is back on its pupil.
    EXPECT_EQ(CurrentId(), ids[1]);

    AddPupils({{"Name4", "4a", Day(2020, 8, 1), 0, 4, {{"Vorname", "Vorname4"}}}});
    // The pupil was added behind the open table, which has to be read again before the print can
    // include it.
    dm->tbDaten.Refresh();
    const auto four = Print(QStringLiteral("Karteikarte DIN A4 2"), 0, QStringLiteral("2 pro Blatt"));
    // The fourth card fills the free half, so the number of sheets stays at two.
    ASSERT_EQ(four->pages, 2);
    EXPECT_TRUE(PageOf(four->dump, 2).contains(HeadName(2, 15.85, 4)));
    EXPECT_EQ(Lines(four->dump, {kCutMark}).size(), 2);
}

TEST_F(DrawnRecordCards, SerialCardsOnePerPage) {
    struct Case {
        const char* name;
        const char* title;
        // The card's origin on the page in centimetres, which differs from size to size.
        double x0, y0;
    };
    const std::vector<int> ids = School(3);
    for (const Case& c : {Case{"Karteikarte DIN A5", "Schülerkarteikarte DIN A5", 2, 1},
                          Case{"Karteikarte DIN A4", "Schülerkarteikarte DIN A4", 2, 2},
                          Case{"Karteikarte DIN A6", "Schülerkarteikarte DIN A6", 1.2, 0.6}}) {
        // On the last pupil, so a print that started at the current record would give one card
        // instead of three.
        GoToPupil(ids[2]);
        const auto seen = Print(QString::fromUtf8(c.name), 0, QString::fromUtf8(c.title));
        ASSERT_EQ(seen->pages, 3) << c.name;
        // Page p must carry pupil p, which checks the order as well as the number of cards.
        for (int p = 1; p <= 3; ++p) EXPECT_TRUE(PageOf(seen->dump, p).contains(HeadName(c.x0, c.y0, p))) << c.name << p;
        EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 3"));
        EXPECT_EQ(CurrentId(), ids[2]) << c.name;
    }
}

TEST_F(DrawnRecordCards, NothingToPrintShowsOneEmptyPage) {
    School(2);
    // The scope question cancelled: no preview at all.
    AnswerScope(ui, -1, QStringLiteral("DIN A5"));
    // Called directly and not through Print, because no preview will come to use up a second
    // answer.
    ShowDrawnForm(QStringLiteral("Karteikarte DIN A5"));
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    // An empty pupil table (a filter that nobody passes).
    dm->tbDaten.SetFilter("Name='Niemand'");
    dm->tbDaten.SetFiltered(true);
    // One form with a card on each page and one with two on a sheet, as both have to cope with a
    // table without records.
    for (const char* name : {"Karteikarte DIN A5", "Karteikarte DIN A4 2"}) {
        const auto empty = Print(QString::fromUtf8(name), 0, QStringLiteral("Schülerkarteikarte"));
        EXPECT_EQ(empty->pages, 1) << name;
        // This also rules out the cut mark, whose dump line contains "at ": a sheet without cards
        // gets none.
        EXPECT_TRUE(Lines(empty->dump, {QStringLiteral("at ")}).isEmpty()) << name;
    }
}

TEST_F(DrawnRecordCards, TheCardShowsThePupilsData) {
    const std::vector<int> ids = School(2);
    {
        // A second table on the same data, kept in its own block so that it is gone before the
        // module's table is read again.
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.FieldByName("ID").AsInteger() != ids[0]) continue;
            // The fields can only be set between Edit and Post, and Post writes the record.
            t.Edit();
            t.FieldByName("Geburtsdatum").SetAsDateTime(Day(2015, 5, 4));
            t.FieldByName("Kindergarten").SetAsBoolean(true);
            t.FieldByName("PLZ").SetAsString("12345");
            t.FieldByName("Ort").SetAsString("Musterstadt");
            t.FieldByName("EB1Vorname").SetAsString("Eva");
            t.FieldByName("EB1Name").SetAsString("Name1");
            t.Post();
        }
    }
    // Without this the module's table could still hold the pupil as it was before the edit.
    dm->tbDaten.Refresh();
    GoToPupil(ids[0]);
    // The scope question names the current pupil.
    auto offered = std::make_shared<QString>();
    const auto first = Print(QStringLiteral("Karteikarte DIN A5"), 1, QStringLiteral("Schülerkarteikarte DIN A5"), {}, offered);
    // The choice names the pupil with the first name in front, unlike the card's head, which has
    // "Name1, Vorname1".
    EXPECT_EQ(offered->remove(QLatin1Char('&')), QStringLiteral(" Drucken für Vorname1 Name1"));
    ASSERT_EQ(first->pages, 1);
    const QString& d = first->dump;
    EXPECT_TRUE(d.contains(QStringLiteral("page 1 A5 landscape")));
    EXPECT_TRUE(d.contains(HeadName(2, 1, 1)));
    // Only the year of the birth date stands in the head; the full date is checked below among the
    // pupil's data.
    EXPECT_TRUE(d.contains(ArialText(142.5, 13, QStringLiteral("centre"), 12, true, QStringLiteral("2015"))));
    EXPECT_TRUE(d.contains(ArialText(182.5, 13, QStringLiteral("centre"), 12, true, QString::number(ids[0]))));
    const QString times = QStringLiteral(" font=\"Times New Roman\"->\"Liberation Serif\" 10pt ");
    EXPECT_TRUE(d.contains(QStringLiteral("text - at 48.00,27.00 anchor=left") + times + QStringLiteral("\"04.05.2015\"")));
    EXPECT_TRUE(d.contains(QStringLiteral("text - at 48.00,45.00 anchor=left") + times + QStringLiteral("\"12345 Musterstadt\"")));
    EXPECT_TRUE(d.contains(QStringLiteral("text - at 48.00,83.00 anchor=left") + times + QStringLiteral("\"Eva Name1\"")));
    EXPECT_TRUE(d.contains(QStringLiteral("text - at 52.00,55.00 anchor=centre") + times + QStringLiteral("\"X\"")));
    // A mark that does not apply is still drawn, as an empty text, so its place can be looked up
    // in the dump.
    EXPECT_TRUE(d.contains(QStringLiteral("text - at 77.00,55.00 anchor=centre") + times + QStringLiteral("\"\"")));
    // The school along the left edge, the grid numbered 1 to 10 from the left.
    EXPECT_TRUE(d.contains(ArialText(14, 128, QStringLiteral("left"), 12, true, QStringLiteral("Grundschule Am Bach"), true)));
    EXPECT_TRUE(d.contains(ArialText(52.5, 111.5, QStringLiteral("centre"), 8, false, QStringLiteral("1"))));
    // Ten columns 15 mm apart: 52.5 + 9 * 15 = 187.5.
    EXPECT_TRUE(d.contains(ArialText(187.5, 111.5, QStringLiteral("centre"), 8, false, QStringLiteral("10"))));
    EXPECT_EQ(Lines(d, {QStringLiteral("roundrect - box 20.00,"), QStringLiteral("corner=4.00 pen=0.60")}).size(), 3);

    GoToPupil(ids[1]);
    const auto second = Print(QStringLiteral("Karteikarte DIN A4"), 1, QStringLiteral("Schülerkarteikarte DIN A4"));
    // No birth date: an empty birth year; no Kindergarten mark.
    EXPECT_TRUE(second->dump.contains(ArialText(142.5, 23, QStringLiteral("centre"), 12, true, QString())));
    EXPECT_TRUE(second->dump.contains(QStringLiteral("text - at 52.00,65.00 anchor=centre") + times + QStringLiteral("\"\"")));
    EXPECT_EQ(Lines(second->dump, {QStringLiteral("roundrect - box 20.00,"), QStringLiteral("pen=0.80")}).size(), 4);
    EXPECT_EQ(Lines(second->dump, {QStringLiteral("line - at 45.00,"), QStringLiteral("to 190.00,")}).size(), 22 + 4);
}

TEST_F(DrawnRecordCards, ColumnTextsOfThePupil) {
    const std::vector<int> ids = School(1);
    GoToPupil(ids[0]);
    EXPECT_EQ(PupilFieldText(QStringLiteral("Name")), QStringLiteral("Name1"));
    EXPECT_EQ(PupilFieldText(QStringLiteral("Zugangdatum")), QStringLiteral("01.08.2020"));
    // A date that was never entered gives an empty text, not a default date.
    EXPECT_EQ(PupilFieldText(QStringLiteral("Geburtsdatum")), QString());
    // A field name the table does not have also gives an empty text instead of an exception.
    EXPECT_EQ(PupilFieldText(QStringLiteral("GibtEsNicht")), QString());
    // The mark passed in is only returned for a flag that is set; an unset flag and an unknown
    // field both give an empty text.
    EXPECT_EQ(PupilFlagText(QStringLiteral("Kindergarten"), QStringLiteral("X")), QString());
    EXPECT_EQ(PupilFlagText(QStringLiteral("GibtEsNicht"), QStringLiteral("X")), QString());
}

TEST_F(DrawnRecordCards, EachSizeHasItsPaperInThePdf) {
    School(1);
    QTemporaryDir folder;
    struct Case {
        const char* name;
        // The paper as it lies: A5 and A6 are landscape, A4 is upright.
        double widthMm, heightMm;
    };
    for (const Case& c : {Case{"Karteikarte DIN A5", 210, 148}, Case{"Karteikarte DIN A6", 148, 105},
                          Case{"Karteikarte DIN A4", 210, 297}, Case{"Karteikarte DIN A4 2", 210, 297}}) {
        const QString file = folder.filePath(QString::fromUtf8(c.name) + QStringLiteral(".pdf"));
        // The PDF is written inside the callback because the page store belongs to the preview
        // window, which is gone once Print returns.
        Print(QString::fromUtf8(c.name), 1, QStringLiteral("Drucken"), [file](TfrmQVGmPreview& form) {
            QString error;
            EXPECT_TRUE(reports::WritePdf(form.Store(), file, {}, &error)) << error.toStdString();
        });
        QProcess pdfinfo;
        pdfinfo.start(QStringLiteral("pdfinfo"), {file});
        // The pdfinfo program must be installed; if it cannot be started or takes longer than 20
        // seconds, the test stops here.
        ASSERT_TRUE(pdfinfo.waitForFinished(20000));
        const QString out = QString::fromUtf8(pdfinfo.readAllStandardOutput());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        // A point is 1/72 inch, so 210 mm must give about 595.3 points and 148 mm about 419.5. The
        // tolerance of 1.5 points is roughly half a millimetre.
        EXPECT_NEAR(m.captured(1).toDouble(), c.widthMm * 72 / 25.4, 1.5) << c.name;
        EXPECT_NEAR(m.captured(2).toDouble(), c.heightMm * 72 / 25.4, 1.5) << c.name;
        // The blanks are part of the comparison and have to match the column layout of pdfinfo's
        // output.
        EXPECT_TRUE(out.contains(QStringLiteral("Pages:           1"))) << out.toStdString();
    }
}

}  // namespace record_cards_test
}  // namespace
}  // namespace kx
