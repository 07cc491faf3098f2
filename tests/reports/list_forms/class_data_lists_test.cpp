// The class lists with pupil data as the list dispatcher prints them for a
// chosen class: class list A's data memo, class list B's three lines, class
// list F's lines and photo, the name list's numbering per sex, the address,
// phone and birthday lists, and the class titles (one page block per class,
// "Schüler" for the marked pupils).
#include <QBuffer>
#include <QImage>

#include "platform/reports/font_map.h"
#include "reports/drawn/qv_etiketten.h"
#include "reports/lists/class_chosen_fixture.h"
#include "reports/lists/class_data_lists.h"

namespace class_data_lists_test {

using kx::reports::PageStore;
using kxtest::Day;
using kxtest::FixturePupil;
using kxtest::PagePrimitives;
using kxtest::PageTexts;

// The date every pupil built by Pupil carries as its third field. It comes back in print as "Zu:
// 01.08.2020" in class list B and "Zugang:  01.08.2020" in class list F, so changing it breaks
// those expectations.
const double kIn = Day(2020, 8, 1);

// "Junge07": the prefix and the number with two digits.
std::string Numbered(const std::string& prefix, int i) { return prefix + (i < 10 ? "0" : "") + std::to_string(i); }

// Puts the label sheet and the class data lists on top of the base fixture. The tests then run in
// the same order: School stores the pupils and returns their ids, SetBirth, Edit or Mark changes
// stored rows by id, and Previewed prints a list chosen by caption and class. The label sheet is
// needed because the last test also looks up four label captions.
class ClassDataLists : public kxtest::ClassChosenFixture {
protected:
    void SetUp() override {
        ClassChosenFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the installs would run on a half-built fixture.
        if (HasFatalFailure()) return;
        kx::InstallLabelSheet();
        kx::InstallClassDataLists();
    }
    void TearDown() override {
        // Undone before the base fixture goes, in reverse order of SetUp. GoogleTest calls
        // TearDown even after a fatal failure in SetUp, so this line can run without
        // InstallLabelSheet having run.
        kx::UninstallLabelSheet();
        ClassChosenFixture::TearDown();
    }

    // Builds a pupil row from the few values a test cares about. The map is taken by value because
    // the defaults are written into it.
    static FixturePupil Pupil(const std::string& name, const std::string& klasse, const std::string& sex,
                              std::map<std::string, std::string> more = {}) {
        // An absent first name becomes "Kim"; one given as empty stays empty, since count looks at
        // the key and not the text. C++17 evaluates the right side of the assignment first, so
        // count runs before the left side inserts the key. With the older free order an empty
        // entry could be found there and the default lost.
        more["Vorname"] = more.count("Vorname") ? more["Vorname"] : "Kim";
        // Set last, so the sex argument wins over a "Geschlecht" entry in the map.
        more["Geschlecht"] = sex;
        return {name, klasse, kIn, 0, 5, more};
    }

    // The map of a fixture pupil holds strings, while the birth date is written as a date value
    // through the table field. Call it after School, which supplies the id, and before Previewed,
    // which prints the stored row.
    void SetBirth(int id, double date) {
        Edit(id, [date](kxdb::TKXDBTable& t) { t.FieldByName("Geburtsdatum").SetAsDateTime(date); });
    }
};

// ---- class list A ---------------------------------------------------------------------------

TEST_F(ClassDataLists, ClassListAWritesBirthAddressPhonesAndParentsIntoTheMemo) {
    // The ids come back in the order of the pupils given, so ids[0] is Adam and ids[1] is Berg.
    // The three rows differ in exactly the parts that make the memo drop or join its lines.
    const auto ids = School({
        Pupil("Adam", "5a", "M",
              {{"Vorname", "Tom"}, {"Geburtsort", "Hameln"}, {"Strasse", "Weg 1"}, {"PLZ", "12345"}, {"Ort", "Dorf"},
               {"Telefon1", "0511-1"}, {"Telefon2", "0170-2"}, {"EMail", "a@b.de"}, {"EB1Name", "Adam"},
               {"EB1Vorname", "Karl"}, {"EB2Name", "Berg"}, {"EB2Vorname", "Anna"}}),
        // No phones, only the first guardian.
        Pupil("Berg", "5a", "W",
              {{"Vorname", "Ida"}, {"Geburtsort", "Celle"}, {"Strasse", "Weg 2"}, {"PLZ", "12345"}, {"Ort", "Dorf"},
               {"EB1Name", "Berg"}, {"EB1Vorname", "Olga"}}),
        // No first phone: the second and the e-mail follow the address.
        Pupil("Cramer", "5a", "W",
              {{"Vorname", "Eva"}, {"Strasse", "Weg 3"}, {"PLZ", "12345"}, {"Ort", "Dorf"}, {"Telefon2", "0170-3"},
               {"EMail", "c@d.de"}}),
    });
    SetBirth(ids[0], Day(2014, 3, 7));
    // Cramer, ids[2], gets no birth date on purpose; the third memo below shows what is left of
    // the line then.
    SetBirth(ids[1], Day(2013, 11, 12));
    const PageStore store = Previewed(QStringLiteral("Klassenliste A"), QStringLiteral("5a"));
    EXPECT_EQ(chooserTitle, "Klassenliste A");
    ASSERT_EQ(store.PageCount(), 1);
    // The line break before the phones comes with the first phone. Adam has one, so his phones and
    // e-mail stand on a line of their own; Cramer has none, so her second phone and e-mail run on
    // behind "12345 Dorf", each after two blanks. The " u. " appears with a second guardian, as
    // for Adam but not Berg. Without any guardian the comma between the two empty names still
    // prints, giving "Eltern: , ".
    EXPECT_EQ(PageTexts(store, 1, "QRDaten"),
              (QStringList{"geb. 7.3.2014 in Hameln\nWeg 1, 12345 Dorf\n0511-1  0170-2  a@b.de\n"
                           "Eltern: Adam, Karl u. Berg, Anna",
                           "geb. 12.11.2013 in Celle\nWeg 2, 12345 Dorf\nEltern: Berg, Olga",
                           // A missing birth date prints nothing.
                           "geb.  in \nWeg 3, 12345 Dorf  0170-3  c@d.de\nEltern: , "}));
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3"), (QStringList{"Adam", "Berg", "Cramer"}));
    EXPECT_EQ(PageTexts(store, 1, "QRDBText2"), (QStringList{"Tom", "Ida", "Eva"}));
    // Boys and girls numbered apart, the number at the right.
    EXPECT_EQ(PageTexts(store, 1, "QRSysData3"), (QStringList{"1", "1", "2"}));
    EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{"Klasse  5a"});
    EXPECT_EQ(PageTexts(store, 1, "lbFooter"), QStringList{"QVS Kladdix - Klassenliste A"});
    EXPECT_EQ(PageTexts(store, 1, "ChildBand1_Caption3"), QStringList{"Geburtsdatum / Anschrift / Telefon / Eltern"});
}

TEST_F(ClassDataLists, ClassFiveGivesItsClassesEachOnItsOwnPagesAndMarkedPupilsComeUnderSchueler) {
    // Choosing "5" has to gather 5a, 5b and 5c and leave out Dorn in 6a. Ebert, in a class named
    // just "5" and with a date in the fourth field where the others have 0, gets no page either.
    const auto ids = School({Pupil("Adam", "5a", "M"), Pupil("Berg", "5b", "W"), Pupil("Cramer", "5c", "M"),
                             Pupil("Dorn", "6a", "W"), {"Ebert", "5", kIn, Day(2024, 7, 31), 5, {}}});
    PageStore store = Previewed(QStringLiteral("Klassenliste A"), QStringLiteral("5"));
    ASSERT_EQ(store.PageCount(), 3);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        // The class letter follows the page number: page 1 gives 'a', page 2 gives 'a' + 1 = 'b',
        // page 3 gives 'c'. This holds because the classes are printed in ascending order.
        EXPECT_EQ(PageTexts(store, page, "lbKlasse"), QStringList{QStringLiteral("Klasse  5") + QChar('a' + page - 1)});
        EXPECT_EQ(PageTexts(store, page, "QRDBText3").size(), 1);
    }
    Mark(ids[0]);
    // The two marked pupils come from different classes, 5a and 6a. That makes the single page
    // below meaningful, as a list that broke by class would give two.
    Mark(ids[3]);
    store = Previewed(QStringLiteral("Klassenliste A"), QStringLiteral("M*"));
    ASSERT_EQ(store.PageCount(), 1);
    EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{"Schüler"});
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3"), (QStringList{"Adam", "Dorn"}));
}

// ---- class lists B and F --------------------------------------------------------------------

TEST_F(ClassDataLists, ClassListBPrintsThreeLinesJoinedWithoutGaps) {
    // Adam fills every part of the three lines, Berg lacks the parts whose separators must
    // disappear with them.
    const auto ids = School({
        Pupil("Adam", "5a", "M",
              {{"Vorname", "Tom"}, {"Geburtsort", "Hameln"}, {"Strasse", "Weg 1"}, {"PLZ", "12345"}, {"Ort", "Dorf"},
               {"Telefon1", "0511-1"}, {"EMail", "a@b.de"}, {"EB1Name", "Adam"}, {"EB1Vorname", "Karl"},
               {"EB2Name", "Berg"}, {"EB2Vorname", "Anna"}, {"Staat", "D"}, {"Religion", "EV"}}),
        // No postcode, no guardians, no birth place.
        Pupil("Berg", "5a", "W", {{"Vorname", "Ida"}, {"Strasse", "Weg 2"}, {"Ort", "Dorf"}}),
    });
    SetBirth(ids[0], Day(2014, 3, 7));
    const PageStore store = Previewed(QStringLiteral("Klassenliste B"), QStringLiteral("5a"));
    ASSERT_EQ(store.PageCount(), 1);
    // List B writes the date with two digits, "07.03.2014", where list A has "7.3.2014". Berg has
    // no postcode, so her street and town are joined by a blank alone, without the bullet. The
    // break before the guardians stays even when there are none, so her memo ends in an empty
    // third line.
    EXPECT_EQ(PageTexts(store, 1, "qrDaten"),
              (QStringList{"geb. 07.03.2014 in Hameln\nWeg 1 \u2022 12345 Dorf  Tel. 0511-1  E-Mail a@b.de\n"
                           "Eltern: Adam, Karl \u2022 Berg, Anna",
                           "geb.  in \nWeg 2 Dorf\n"}));
    // The name line ends in the pupil's record id, which the database hands out, so the expected
    // text is put together from ids.
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3"),
              (QStringList{QStringLiteral("Adam, Tom      (S %1)").arg(ids[0]),
                           QStringLiteral("Berg, Ida      (S %1)").arg(ids[1])}));
    // Only the first pupil is looked at here. value(0) gives an empty string for an empty list, so
    // a control that did not print fails the comparison and does not crash the test.
    EXPECT_EQ(PageTexts(store, 1, "QRDBText4").value(0), "Staat:  D");
    EXPECT_EQ(PageTexts(store, 1, "QRDBText1").value(0), "Rel.:  EV");
    EXPECT_EQ(PageTexts(store, 1, "QRDBText2").value(0), "Zu:  01.08.2020");
    EXPECT_EQ(PageTexts(store, 1, "lbFooter"), QStringList{"QVS Kladdix  - Klassenliste B"});
}

TEST_F(ClassDataLists, ClassListBGrowsEachEntryWithItsLinesAndCarriesTheClassOverThePageEnd) {
    std::vector<FixturePupil> pupils;
    // Thirty entries of at least three lines fill more than one page. Apart from the fifth they
    // carry the same data but for the number in the name, which is why the distances between them
    // can be compared.
    for (int i = 1; i <= 30; ++i) {
        std::map<std::string, std::string> more{{"Vorname", "Tom"}, {"Geburtsort", "Hameln"}, {"Strasse", "Weg 1"},
                                                {"PLZ", "12345"},   {"Ort", "Dorf"},        {"EB1Name", "Eltern"}};
        // The fifth pupil's address line is too long for one line.
        if (i == 5) {
            // Street, town and e-mail share the second line of the memo. Together they are long
            // enough to wrap once, which turns three printed lines into four.
            more["Strasse"] = "Am langen Hohlweg hinter der alten Ziegelei am Mühlenbach";
            more["Ort"] = "Großenkneten-Ahlhorn bei Wildeshausen im Landkreis Oldenburg";
            more["EMail"] = "familie.mustermann-langname@beispiel-schule.example.org";
        }
        pupils.push_back(Pupil(Numbered("Junge", i), "5a", "M", more));
    }
    School(pupils);
    const PageStore store = Previewed(QStringLiteral("Klassenliste B"), QStringLiteral("5a"));
    ASSERT_GE(store.PageCount(), 2);
    int entries = 0;
    std::vector<double> steps;  // from one entry's name to the next one's on a page
    double longStep = 0;
    for (int page = 1; page <= store.PageCount(); ++page) {
        SCOPED_TRACE(page);
        const auto memos = PagePrimitives(store, page, "qrDaten");
        const auto names = PagePrimitives(store, page, "QRDBText3");
        const auto footer = PagePrimitives(store, page, "lbFooter");
        ASSERT_EQ(footer.size(), 1u) << "every page has its footer";
        // Memo and name of an entry are matched by their index below, so the counts must agree
        // first.
        ASSERT_EQ(memos.size(), names.size());
        for (size_t i = 0; i < memos.size(); ++i) {
            // Lays the printed text out again, so that line count and height come from the real
            // wrapping and not from fixed numbers.
            const kx::reports::TextLayoutMm layout = kx::reports::LayoutText(memos[i]);
            const bool isLong = names[i].text.startsWith(QStringLiteral("Junge05"));
            EXPECT_EQ(layout.lines.size(), isLong ? 4u : 3u) << names[i].text.toStdString();
            EXPECT_NEAR(memos[i].height, layout.box.height(), 0.01) << "the memo is as high as its lines";
            EXPECT_LE(memos[i].y + memos[i].height, footer[0].y) << "no entry runs into the footer";
            // The last entry on a page has no neighbour below it, so no step is measured there;
            // steps across a page end would mean nothing.
            if (i + 1 < memos.size()) {
                const double step = names[i + 1].y - names[i].y;
                // The next name may start exactly where this memo ends; the 1e-6 absorbs rounding
                // in the sum.
                EXPECT_GE(step, memos[i].y + memos[i].height - names[i].y - 1e-6) << "entries do not overlap";
                // The step after Junge05 is kept apart, since it would spoil the check that the
                // other steps are equal.
                if (isLong) longStep = step;
                else steps.push_back(step);
            }
        }
        entries += static_cast<int>(memos.size());
    }
    // Summed over the pages, so an entry lost or printed twice at a page break shows up here.
    EXPECT_EQ(entries, 30);
    // Stops here when nothing was measured, as steps.front() on an empty vector is undefined.
    ASSERT_FALSE(steps.empty());
    for (double step : steps) EXPECT_NEAR(step, steps.front(), 0.01);
    EXPECT_GT(steps.front(), 9.5) << "three lines grow the band beyond its 9.5 mm";
    // The first entry has three lines, so a third of its height is the height of one line. The
    // step after the four-line entry must exceed the normal step by just that much.
    const kx::reports::TextLayoutMm one = kx::reports::LayoutText(PagePrimitives(store, 1, "qrDaten")[0]);
    EXPECT_NEAR(longStep - steps.front(), one.box.height() / 3, 0.01) << "the long entry is one line taller";
}

TEST_F(ClassDataLists, ClassListFPrintsFiveLinesAndThePhotoWhereThereIsOne) {
    // Both pupils are entered as "M", so the numbers at the end run 1, 2 and do not start again at
    // Ida. No birth date is set, hence "geb.  in Hameln" in the table below.
    const auto ids = School({
        Pupil("Adam", "5a", "M",
              {{"Vorname", "Tom"}, {"Geburtsort", "Hameln"}, {"Strasse", "Weg 1"}, {"PLZ", "12345"}, {"Ort", "Dorf"},
               {"Telefon1", "0511-1"}, {"Telefon2", "0170-2"}, {"EMail", "a@b.de"}, {"EB1Name", "Adam"},
               {"EB1Vorname", "Karl"}, {"Staat", "D"}, {"Religion", "EV"}}),
        Pupil("Berg", "5a", "M", {{"Vorname", "Ida"}}),
    });
    QImage picture(41, 53, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Writing a JPEG depends on Qt's image format support. The assertion stops the test here if
    // the encoding fails, before an empty picture is stored.
    ASSERT_TRUE(picture.save(&buffer, "JPG"));
    // toStdString copies the byte array by its length, so zero bytes inside the JPEG do not cut
    // the picture short.
    Edit(ids[0], [&jpeg](kxdb::TKXDBTable& t) { t.FieldByName("Bild").SetAsString(jpeg.toStdString()); });
    const PageStore store = Previewed(QStringLiteral("Klassenliste F (mit Schülerfotos)"), QStringLiteral("5a"));
    // The chooser title is shorter than the caption: the bracketed part about the photos is
    // missing from it.
    EXPECT_EQ(chooserTitle, "Klassenliste F");
    ASSERT_EQ(store.PageCount(), 1);
    // Pairs a control with the text expected for the first pupil, Adam. The three contacts are
    // joined by five blanks here, where list A uses two and the address list three.
    const struct {
        const char* control;
        const char* first;
    } lines[] = {
        {"QRDBText8", "geb.  in Hameln"},
        {"QRDBText5", "Weg 1, 12345 Dorf"},
        {"QRDBText6", "0511-1     0170-2     a@b.de"},
        {"QRDBText14", "Eltern: Adam, Karl"},
        {"QRDBText4", "Staat:  D"},
        {"QRDBText1", "Religion:  EV"},
        {"QRDBText2", "Zugang:  01.08.2020"},
    };
    for (const auto& l : lines) EXPECT_EQ(PageTexts(store, 1, l.control).value(0), l.first) << l.control;
    // One photo: the pupil without one leaves the place empty.
    const auto photos = PagePrimitives(store, 1, QStringLiteral("dbFoto"));
    ASSERT_EQ(photos.size(), 1u);
    // The size does not follow from the picture's proportions. Scaled to a height of 28, the 41 by
    // 53 image would be 28 * 41 / 53, about 21.66 wide, which lies outside the tolerance of 0.01.
    EXPECT_NEAR(photos[0].width, 21.7, 0.01);
    EXPECT_NEAR(photos[0].height, 28, 0.01);
    EXPECT_EQ(PageTexts(store, 1, "QRSysData3"), (QStringList{"1", "2"}));
}

// ---- the name list --------------------------------------------------------------------------

TEST_F(ClassDataLists, TheNameListNumbersBoysAndGirlsEachFromOne) {
    std::vector<FixturePupil> pupils;
    for (int i = 1; i <= 14; ++i) pupils.push_back(Pupil(Numbered("Junge", i), "5a", "M"));
    for (int i = 1; i <= 12; ++i) pupils.push_back(Pupil(Numbered("Maedchen", i), "5a", "W"));
    School(pupils);
    const PageStore store = Previewed(QStringLiteral("Namensliste"), QStringLiteral("5a"));
    ASSERT_EQ(store.PageCount(), 1);
    QStringList expected;
    // Fourteen boys and then twelve girls, each group from "1.". This list prints a full stop
    // after the number, which class list A does not.
    for (int i = 1; i <= 14; ++i) expected << QStringLiteral("%1.").arg(i);
    for (int i = 1; i <= 12; ++i) expected << QStringLiteral("%1.").arg(i);
    EXPECT_EQ(PageTexts(store, 1, "QRSysData3"), expected);
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3").value(0), "Junge01, Kim");
    // Index 14 is the fifteenth name, the first after the fourteen boys.
    EXPECT_EQ(PageTexts(store, 1, "QRDBText3").value(14), "Maedchen01, Kim");
    EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{"Klasse  5a"});
    // Read from the program object at run time, so a new version number does not break the test.
    EXPECT_EQ(PageTexts(store, 1, "lbProg"), QStringList{prog->ProductName + " " + prog->ProductVersion});
}

TEST_F(ClassDataLists, ASexGroupRunningOntoANewPageStartsAgainAtOne) {
    std::vector<FixturePupil> pupils;
    // One class and one sex throughout, so a number that starts again can only come from the page
    // break.
    for (int i = 1; i <= 60; ++i) pupils.push_back(Pupil(Numbered("Junge", i), "5a", "M"));
    School(pupils);
    const PageStore store = Previewed(QStringLiteral("Namensliste"), QStringLiteral("5a"));
    ASSERT_EQ(store.PageCount(), 2);
    const QStringList first = PageTexts(store, 1, "QRSysData3");
    const QStringList second = PageTexts(store, 2, "QRSysData3");
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(first.size() + second.size(), 60);
    EXPECT_EQ(first.front(), "1.");
    EXPECT_EQ(second.front(), "1.");
    // How many boys fit on the first page is left open. Since the second page counts from 1, its
    // last number must equal its number of entries, whatever the split.
    EXPECT_EQ(second.back(), QStringLiteral("%1.").arg(second.size()));
    // The class title is not repeated on the further page.
    EXPECT_TRUE(PageTexts(store, 2, "lbKlasse").isEmpty());
}

// ---- address, phone and birthday lists ------------------------------------------------------

TEST_F(ClassDataLists, TheAddressPhoneAndBirthdayListsPrintTheirColumns) {
    // With a single pupil each control prints once, so the checks can compare whole lists and
    // would notice a control printed twice.
    const auto ids = School({Pupil("Adam", "5a", "M",
                                   {{"Vorname", "Tom"}, {"Strasse", "Weg 1"}, {"PLZ", "12345"}, {"Ort", "Dorf"},
                                    {"Telefon1", "0511-1"}, {"Telefon2", "0170-2"}, {"Fax", "0511-9"},
                                    {"EMail", "a@b.de"}, {"Geburtsort", "Hameln"}})});
    SetBirth(ids[0], Day(2014, 3, 7));
    // A list appears once for each column checked and is printed afresh every time. Note that the
    // phone list puts its own name before the class where the others write "Klasse", and that the
    // birthday footer has its own wording.
    const struct {
        const char* caption;
        const char* control;
        const char* text;
        const char* title;
        const char* footer;
    } cases[] = {
        {"Adressenliste", "QRDBText5", "Weg 1, 12345 Dorf", "Klasse  5a", "QVS Kladdix - Adressenliste"},
        {"Adressenliste", "QRDBText6", "0511-1   0170-2   a@b.de", "Klasse  5a", "QVS Kladdix - Adressenliste"},
        {"Telefonliste", "QRDBText4", "0511-9", "Telefonliste  5a", "QVS Kladdix - Telefonliste"},
        {"Telefonliste", "QRDBText2", "0170-2", "Telefonliste  5a", "QVS Kladdix - Telefonliste"},
        {"Geburtstagsliste", "QRDBText1", "07.03.2014", "Klasse  5a", "Kladdix  - Geburtstagsliste"},
        {"Geburtstagsliste", "QRDBText2", "Hameln", "Klasse  5a", "Kladdix  - Geburtstagsliste"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + c.control);
        const PageStore store = Previewed(QString::fromUtf8(c.caption), QStringLiteral("5a"));
        ASSERT_EQ(store.PageCount(), 1);
        EXPECT_EQ(chooserTitle, QString::fromUtf8(c.caption));
        EXPECT_EQ(PageTexts(store, 1, c.control), QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(PageTexts(store, 1, "lbKlasse"), QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(PageTexts(store, 1, "lbFooter"), QStringList{QString::fromUtf8(c.footer)});
        EXPECT_EQ(PageTexts(store, 1, "QRDBText3"), QStringList{"Adam, Tom"});
    }
}

TEST_F(ClassDataLists, MarkedPupilsTitleThePhoneListWithoutAClassAndTheOthersWithTheirClass) {
    // Two classes, so that a list which breaks by class and one which runs through give different
    // titles.
    const auto ids = School({Pupil("Adam", "5a", "M"), Pupil("Berg", "6b", "W")});
    Mark(ids[0]);
    Mark(ids[1]);
    // For these two pupils the phone list prints its title twice, without a class. The address
    // list prints one title, with the first pupil's class, and the name list prints "Schüler"
    // once.
    const struct {
        const char* caption;
        QStringList titles;
    } cases[] = {
        {"Telefonliste", {"Telefonliste", "Telefonliste"}},
        {"Adressenliste", {"Klasse  5a"}},
        {"Namensliste", {"Schüler"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const PageStore store = Previewed(QString::fromUtf8(c.caption), QStringLiteral("M*"));
        QStringList titles;
        // Titles are gathered over all pages, so the test fixes their number and order but not the
        // page they stand on.
        for (int page = 1; page <= store.PageCount(); ++page) titles << PageTexts(store, page, "lbKlasse");
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(ClassDataLists, EveryRowHasItsCaptionTitleAndStatement) {
    // Compared character by character, including the table name with or without quotes and the
    // blank in "Name, Vorname" of the birthday list. The label rows sort by name alone, the class
    // lists by class and sex first. Caption and chooser title differ for class list F and the
    // labels.
    const struct {
        const char* caption;
        const char* title;
        const char* from;
        const char* order;
    } cases[] = {
        {"Klassenliste A", "Klassenliste A", "FROM schueler WHERE", "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Klassenliste B", "Klassenliste B", "FROM schueler WHERE", "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Klassenliste F (mit Schülerfotos)", "Klassenliste F", "FROM schueler WHERE",
         "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Namensliste", "Namensliste", "FROM \"schueler.dat\" WHERE", "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Adressenliste", "Adressenliste", "FROM \"schueler.dat\" WHERE", "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Telefonliste", "Telefonliste", "FROM \"schueler.dat\" WHERE", "ORDER BY Klasse,Geschlecht,Name,Vorname"},
        {"Geburtstagsliste", "Geburtstagsliste", "FROM \"schueler.dat\" WHERE",
         "ORDER BY Klasse,Geschlecht,Name, Vorname"},
        {"Adressetiketten 1 (Schüler)", "Etiketten", "FROM \"schueler.dat\" WHERE", "ORDER BY Name,Vorname"},
        {"Adressetiketten 1 (Eltern)", "Etiketten", "FROM \"schueler.dat\" WHERE", "ORDER BY Name,Vorname"},
        {"Adressetiketten 2 (Schüler)", "Etiketten 2", "FROM \"schueler.dat\" WHERE", "ORDER BY Name,Vorname"},
        {"Adressetiketten 2 (Eltern)", "Etiketten 2", "FROM \"schueler.dat\" WHERE", "ORDER BY Name,Vorname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const kx::TClassChosenList* row = kx::FindClassChosenList(QString::fromUtf8(c.caption));
        // Must be fatal, as the row is dereferenced in the lines that follow.
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(kx::IsPrintListCaption(row->caption));
        EXPECT_EQ(row->chooserTitle, QString::fromUtf8(c.title));
        // The choice "M*" turns into the condition "(M0=True)", with no class and no date in it.
        // The statement comes as four separate lines, and the first keeps its trailing blank.
        const QStringList lines = kx::ClassChosenStatement(*row, QStringLiteral("M*"), kxtest::kClassChosenRef);
        EXPECT_EQ(lines, (QStringList{"SELECT * ", QString::fromUtf8(c.from), "(M0=True)", QString::fromUtf8(c.order)}));
    }
}

}  // namespace class_data_lists_test
