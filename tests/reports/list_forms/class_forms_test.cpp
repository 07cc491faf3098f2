// The class forms over rows of the test's own: each class on pages of its
// own, the running numbers and where they start again, the conference
// list's name lines and its "---", the guardians of the attendance list,
// the dates of the qualification list and the heading of the check list.
#include <gtest/gtest.h>

#include <QDate>
#include <functional>
#include <memory>

#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/reports/banded_dataset.h"
#include "records/school_db/dm_data.h"
#include "reports/list_forms/qr_klassenformulare.h"

namespace kx {
namespace class_forms_test {

using namespace reports;

// The printed texts of the controls of that name on a page (from 1), or on
// every page (0), in printing order.
QStringList Printed(const PageStore& store, const QString& name, int page = 0) {
    // Pages are stored from 0 but asked for from 1, hence i + 1. A control printed once per row
    // gives one entry per row, and a page that does not exist gives an empty list, so a check for
    // emptiness does not prove that the page is there.
    QStringList out;
    for (int i = 0; i < store.PageCount(); ++i) {
        if (page != 0 && i + 1 != page) continue;
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == PrimitiveKind::Text && p.objectName == name) out << p.text;
    }
    return out;
}

// Needed for shapes, which have no text for Printed to collect. The kind is checked along with the
// name, so other primitives under the same name do not count.
int Count(const PageStore& store, const QString& name, PrimitiveKind kind) {
    int n = 0;
    for (int i = 0; i < store.PageCount(); ++i)
        for (const PagePrimitive& p : store.PageAt(i).Primitives())
            if (p.kind == kind && p.objectName == name) ++n;
    return n;
}

// Row fills the first five columns by position, so ID, Name, Vorname, Klasse and Geschlecht must
// stay in front and in this order. The rest are found by name and may move.
const QStringList kColumns{"ID",           "Name",       "Vorname",         "Klasse",      "Geschlecht",
                           "EmpfehlungOS", "Abschluss",  "Schulempfehlung", "EB1Name",     "EB1Vorname",
                           "EB2Name",      "EB2Vorname", "Einschuldatum",   "Zugangdatum", "Abgangdatum"};

// A row: class, sex, name and the further values given; the other columns
// empty.
QVariantList Row(int id, const char* name, const char* klasse, const char* sex,
                 std::initializer_list<std::pair<const char*, QVariant>> more = {}) {
    // The five fixed values come first, then null values up to the full width, so that a column
    // can be set by its index below.
    QVariantList row{id, QString::fromUtf8(name), QStringLiteral("Kim"), QString::fromUtf8(klasse),
                     QString::fromUtf8(sex)};
    while (row.size() < kColumns.size()) row << QVariant();
    // The name must stand in kColumns exactly as written, because indexOf gives -1 for an unknown
    // one and that is no valid index.
    for (const auto& [column, value] : more) row[kColumns.indexOf(QString::fromUtf8(column))] = value;
    return row;
}

// Two classes in the lists' order (class, sex, name): 5a with three boys and
// two girls, 5b with one boy and one girl.
MemoryBandDataSet TwoClasses() {
    // The rows are handed to the forms as they stand and nothing here sorts them. A pupil added
    // out of class or sex order would split a group and change the numbers expected.
    MemoryBandDataSet rows(kColumns);
    // Adler carries "---" and Brandt a real value, while the others have none; the conference list
    // test relies on these first two rows.
    rows.AddRow(
        Row(1, "Adler", "5a", "M", {{"Abschluss", QStringLiteral("---")}, {"EmpfehlungOS", QStringLiteral("GY")}}));
    rows.AddRow(Row(2, "Brandt", "5a", "M", {{"Abschluss", QStringLiteral("HSA")}}));
    rows.AddRow(Row(3, "Claus", "5a", "M"));
    rows.AddRow(Row(4, "Dorn", "5a", "W"));
    rows.AddRow(Row(5, "Eck", "5a", "W"));
    rows.AddRow(Row(6, "Fink", "5b", "M"));
    rows.AddRow(Row(7, "Gast", "5b", "W"));
    return rows;
}

// The school object and ReferenceDate are global, so they are set up before each test and put back
// after it. The forms are built inside the tests, when both are in place.
class ClassForms : public ::testing::Test {
protected:
    void SetUp() override {
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        QVSchule().Schulname2 = QStringLiteral("Musterstadt");
        QVSchule().Schuljahr = QStringLiteral("2024/2025");
        // Kept before it is overwritten, so that TearDown can give later tests in the same program
        // the value they would have had.
        savedReference = ReferenceDate;
        ReferenceDate = kxplatform::EncodeDate(2024, 9, 1);
    }
    void TearDown() override {
        ReferenceDate = savedReference;
        FreeQVSchule();
    }
    double savedReference = 0;
};

// Holds a factory and not a finished form, so each form is built in its own turn of the loop and
// all can be handled through the common base TListForm.
struct FormCase {
    const char* name;
    std::function<std::unique_ptr<TListForm>()> make;
    QStringList numbers;  // the running numbers of the seven rows
};

TEST_F(ClassForms, EachClassStandsOnItsOwnPageAndTheNumbersStartAgainWhereTheFormSays) {
    // Boys and girls numbered apart, except in the attendance list, which
    // numbers a class through.
    const QStringList bySex{"1.", "2.", "3.", "1.", "2.", "1.", "1."};
    // bySex follows from TwoClasses: the boys of 5a take 1 to 3, its girls 1 and 2, and the boy
    // and the girl of 5b 1 each. The attendance list ignores the sex, so 5a runs from 1 to 5 and
    // 5b from 1 to 2.
    const FormCase cases[] = {
        {"Konferenzliste", [] { return std::make_unique<TfrmQRKonferenzliste>(nullptr); }, bySex},
        {"Orgliste", [] { return std::make_unique<TfrmQROrgliste>(nullptr); }, bySex},
        {"Beurteilungsliste", [] { return std::make_unique<TfrmQRBeurteilungsliste>(nullptr); }, bySex},
        {"Checkliste", [] { return std::make_unique<TfrmQRCheckliste>(nullptr); }, bySex},
        {"Schulempfehlungen", [] { return std::make_unique<TfrmQRSchulempfehlungen>(nullptr); }, bySex},
        {"Abschluesse", [] { return std::make_unique<TfrmQRAbschluesse>(nullptr); }, bySex},
        {"Anwesenheitsliste",
         [] { return std::make_unique<TfrmQRAnwesenheitsliste>(nullptr); },
         {"1.", "2.", "3.", "4.", "5.", "1.", "2."}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the form because the form is given a pointer to it. Locals are destroyed
        // in reverse order, so the rows outlive the form.
        MemoryBandDataSet rows = TwoClasses();
        std::unique_ptr<TListForm> form = c.make();
        form->QR.SetDataSet(&rows);
        // A second run (printing from the preview) prints the same.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            // A second Prepare must begin again with the first row, fresh numbers and no old
            // pages; otherwise run 2 would find more than two pages or numbers that go on
            // counting.
            form->QR.Prepare();
            const PageStore& pages = form->QR.Pages();
            ASSERT_EQ(pages.PageCount(), 2);
            EXPECT_EQ(Printed(pages, "QRSysData3"), c.numbers);
            EXPECT_EQ(Printed(pages, "QRDBText3", 1).size(), 5);
            EXPECT_EQ(Printed(pages, "QRDBText3", 2), (QStringList{"Fink, Kim", "Gast, Kim"}));
            EXPECT_EQ(Printed(pages, "lbProgramm", 1).size(), 1);
        }
    }
}

TEST_F(ClassForms, TheClassTitleOrSchuelerForTheMarkedPupils) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        MemoryBandDataSet rows = TwoClasses();
        TfrmQRSchulempfehlungen form(nullptr);
        form.QR.SetDataSet(&rows);
        // An empty expression leaves the class group without a value to break on, so 5a and 5b
        // become one group. It has to be cleared before Prepare, which lays out the pages.
        if (marked) form.QRGroupKlasse->Expression.clear();
        form.QR.Prepare();
        if (marked) {
            // One group: one page, numbered by sex through the classes.
            EXPECT_EQ(form.QR.Pages().PageCount(), 1);
            EXPECT_EQ(Printed(form.QR.Pages(), "lbKlasse"), QStringList{"Schüler"});
        } else {
            EXPECT_EQ(Printed(form.QR.Pages(), "lbKlasse"), (QStringList{"Klasse  5a", "Klasse  5b"}));
        }
        EXPECT_EQ(Printed(form.QR.Pages(), "lbTitle1", 1), QStringList{"Schulempfehlungen weiterführende Schule"});
        EXPECT_EQ(Printed(form.QR.Pages(), "QRLabel1", 1), QStringList{"Schuljahr 2024/2025"});
    }
}

TEST_F(ClassForms, AClassRunningOverAPageRepeatsItsHeaderAndTheSexHeaderNumbersAgain) {
    MemoryBandDataSet rows(kColumns);
    // Sixty rows of the same class and sex, so no group changes and whatever repeats on page two
    // is due to the page break alone.
    for (int i = 0; i < 60; ++i) rows.AddRow(Row(i + 1, "Kind", "7c", "W"));
    TfrmQRKonferenzliste conference(nullptr);
    conference.QR.SetDataSet(&rows);
    conference.QR.Prepare();
    ASSERT_EQ(conference.QR.Pages().PageCount(), 2);
    // The class-page header is not repeated; the sex header is, and the
    // numbering starts at 1 again there.
    EXPECT_EQ(Printed(conference.QR.Pages(), "lbKlasse", 2), QStringList{});
    EXPECT_EQ(Printed(conference.QR.Pages(), "QRSysData3", 2).value(0), "1.");

    // Runs over the same rows the conference list has already read to the end, so it also depends
    // on Prepare starting from the first row.
    TfrmQRSchulempfehlungen recommendations(nullptr);
    recommendations.QR.SetDataSet(&rows);
    recommendations.QR.Prepare();
    ASSERT_EQ(recommendations.QR.Pages().PageCount(), 2);
    // The page-header forms repeat the class header and number on.
    EXPECT_EQ(Printed(recommendations.QR.Pages(), "lbKlasse", 2), QStringList{"Klasse  7c"});
    const QStringList second = Printed(recommendations.QR.Pages(), "QRSysData3", 2);
    ASSERT_FALSE(second.isEmpty());
    // Which number opens the second page depends on how many rows fit on the first, so the test
    // asks only that it is not 1. The "60." below shows that the count ran through.
    EXPECT_NE(second.front(), "1.");
    EXPECT_EQ(Printed(recommendations.QR.Pages(), "QRSysData3").back(), "60.");
}

TEST_F(ClassForms, TheConferenceListPrintsTheSchoolsNameLinesAndABlankForThreeDashes) {
    MemoryBandDataSet rows = TwoClasses();
    TfrmQRKonferenzliste form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    for (int page = 1; page <= 2; ++page) {
        EXPECT_EQ(Printed(pages, "lbSchulname1", page), QStringList{"Grundschule Am Bach"}) << page;
        EXPECT_EQ(Printed(pages, "lbSchulname2", page), QStringList{"Musterstadt"}) << page;
        // This form prints the name in the two separate lines above and leaves the combined
        // control empty, while the check list does print qrSchulname.
        EXPECT_TRUE(Printed(pages, "qrSchulname", page).isEmpty()) << page;
        EXPECT_EQ(Printed(pages, "lbTitle1", page), QStringList{"Schuljahr 2024/2025"}) << page;
    }
    // The first two rows are Adler and Brandt: "---" prints as a single blank, not as an empty
    // text, and "HSA" prints unchanged.
    EXPECT_EQ(Printed(pages, "QRDBText2").mid(0, 2), (QStringList{" ", "HSA"}));
    EXPECT_EQ(Printed(pages, "QRDBText1").value(0), "GY");
    EXPECT_EQ(Printed(pages, "ChildBand1_Caption2", 1), QStringList{"§"});
}

TEST_F(ClassForms, TheAttendanceListPrintsBothGuardiansOrACommaForAMissingOne) {
    MemoryBandDataSet rows(kColumns);
    rows.AddRow(Row(1, "Adler", "5a", "M",
                    {{"EB1Name", QStringLiteral("Adler")},
                     {"EB1Vorname", QStringLiteral("Eva")},
                     {"EB2Name", QStringLiteral("Berg")},
                     {"EB2Vorname", QStringLiteral("Tom")}}));
    // Brandt has no second guardian. The comma and blank that join surname and first name still
    // print, which gives ", " below.
    rows.AddRow(
        Row(2, "Brandt", "5a", "W", {{"EB1Name", QStringLiteral("Brandt")}, {"EB1Vorname", QStringLiteral("Ida")}}));
    TfrmQRAnwesenheitsliste form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    EXPECT_EQ(Printed(form.QR.Pages(), "QRDBText1"), (QStringList{"Adler, Eva", "Brandt, Ida"}));
    EXPECT_EQ(Printed(form.QR.Pages(), "QRDBText2"), (QStringList{"Berg, Tom", ", "}));
    EXPECT_EQ(Printed(form.QR.Pages(), "QRLabel1"), QStringList{"Datum:"});
    EXPECT_EQ(Printed(form.QR.Pages(), "lbTitle1"), QStringList{"Anwesenheitsliste - Elternversammlung"});
}

TEST_F(ClassForms, TheQualificationListPrintsItsDatesAndNothingForAMissingOne) {
    MemoryBandDataSet rows(kColumns);
    // Abgangdatum is left out and so stays null, for the case of a missing date.
    rows.AddRow(Row(1, "Adler", "10a", "M",
                    {{"Abschluss", QStringLiteral("MSA")},
                     {"Einschuldatum", QDate(2014, 8, 21)},
                     {"Zugangdatum", QDate(2020, 8, 3)}}));
    TfrmQRAbschluesse form(nullptr);
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    EXPECT_EQ(Printed(pages, "lbEinschulung"), QStringList{"21.08.2014"});
    EXPECT_EQ(Printed(pages, "lbZugang"), QStringList{"03.08.2020"});
    // The list holds one empty text and is not itself empty: the control still prints for a
    // missing date, but with nothing in it.
    EXPECT_EQ(Printed(pages, "lbAbgang"), QStringList{QString()});
    EXPECT_EQ(Printed(pages, "lbAbschluss"), QStringList{"MSA"});
}

TEST_F(ClassForms, TheCheckListPrintsTheHeadingOnEveryClassPageWithoutAClassTitle) {
    MemoryBandDataSet rows = TwoClasses();
    TfrmQRCheckliste form(nullptr);
    // Set before Prepare, as the heading is part of the pages it lays out.
    form.SetHeading(QStringLiteral("Ausflug Zoo"));
    form.QR.SetDataSet(&rows);
    form.QR.Prepare();
    const PageStore& pages = form.QR.Pages();
    ASSERT_EQ(pages.PageCount(), 2);
    for (int page = 1; page <= 2; ++page) {
        EXPECT_EQ(Printed(pages, "lbTitle1", page), QStringList{"Ausflug Zoo"}) << page;
        EXPECT_EQ(Printed(pages, "qrSchulname", page).size(), 1) << page;
    }
    // The pages still break by class, as the two pages above show; only the title naming the class
    // is absent.
    EXPECT_TRUE(Printed(pages, "lbKlasse").isEmpty());
    // Three circles on each of the seven rows.
    EXPECT_EQ(Count(pages, "QRShapeKreis1", PrimitiveKind::Ellipse) +
                  Count(pages, "QRShapeKreis2", PrimitiveKind::Ellipse) +
                  Count(pages, "QRShapeKreis3", PrimitiveKind::Ellipse),
              21);
}

}  // namespace class_forms_test
}  // namespace kx
