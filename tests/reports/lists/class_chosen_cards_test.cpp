// The ID cards, class forms, name tags, photo list and check slips as the
// list dispatcher runs them on a school written by the test: the ID-card
// dialog and whom its choices print, the check list's heading, the photo
// list's cards, the recommendation list's classes.
#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <optional>

#include "platform/system/clock.h"
#include "reports/lists/class_chosen_cards.h"
#include "reports/lists/class_chosen_fixture.h"
#include "reports/test_photo.h"

namespace class_chosen_cards_test {

using kx::reports::PagePrimitive;
using kx::reports::PageStore;
using kx::reports::PrimitiveKind;
using kxtest::Day;

// The printed texts of the named control on every page, in order.
QStringList Texts(const PageStore& store, const QString& name) {
    QStringList out;
    // PageTexts counts pages from 1, so the loop runs up to and including PageCount. The texts of
    // all pages end up in one flat list, and a test comparing it does not see where a page ended.
    for (int page = 1; page <= store.PageCount(); ++page) out << kxtest::PageTexts(store, page, name);
    return out;
}

// The string holds raw JPEG bytes, not text. It has this type because the fixture pupils keep
// their field values, the picture among them, in the same map of strings.
std::string Jpeg() { return kxtest::TestPhotoJpeg(Qt::darkGreen).toStdString(); }

// What the ID-card dialog showed when it came up.
struct SeenDialog {
    // The values are copied out while the dialog is being answered, since its widgets are not
    // there to be asked once the list has run. Each further ID-card dialog overwrites them.
    QString formular, single, klasse, classText;
    bool klasseChecked = false, singleChecked = false, boxShown = false;
};

// A test first writes its pupils, then queues the answers to the dialogs it expects, and last runs
// the caption through Shown or RunWithoutOutput. The answers have to be queued beforehand because
// the run does not return until its dialogs are closed.
class ClassChosenCards : public kxtest::ClassChosenFixture {
protected:
    void SetUp() override {
        kxtest::ClassChosenFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this check the
        // set-up would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        kx::AddClassChosenCardLists();
    }

    // The school: in 5a Albers and Dorn (girls) and Berg (a boy), Claus in 5b,
    // Ernst in 6a, Fuchs who left 5a before the reference date and Gross who
    // comes to 5a after it. Returns the IDs in that order.
    std::vector<int> Pupils() {
        using P = kxtest::FixturePupil;
        // Everybody has the first name Lena, so the surname alone decides the order within a class
        // and sex. An omitted leaving date becomes 0, which stands for none.
        const auto pupil = [](const char* name, const char* klasse, const char* sex, double in, double out = 0) {
            return P{name, klasse, in, out, 5, {{"Vorname", "Lena"}, {"Geschlecht", sex}}};
        };
        // The tests pick pupils by position: 0 Albers, 1 Berg, 2 Claus, 3 Dorn, 4 Ernst, 5 Fuchs,
        // 6 Gross. With the reference date 1 August 2024, Fuchs falls out by leaving on 1 July and
        // Gross by coming on 1 September. Inserting a pupil in between shifts the indexes used
        // below.
        std::vector<int> ids = School(
            {pupil("Albers", "5a", "W", Day(2020, 8, 1)), pupil("Berg", "5a", "M", Day(2020, 8, 1)),
             pupil("Claus", "5b", "M", Day(2020, 8, 1)), pupil("Dorn", "5a", "W", Day(2020, 8, 1)),
             pupil("Ernst", "6a", "M", Day(2020, 8, 1)), pupil("Fuchs", "5a", "M", Day(2020, 8, 1), Day(2024, 7, 1)),
             pupil("Gross", "5a", "M", Day(2024, 9, 1))});
        kx::QVSchule().Gruppenbezeichnung = QStringLiteral("Klasse");
        return ids;
    }

    // Makes the pupil the current one of the main window's table.
    void MakeCurrent(int id) {
        kxdb::TKXDBTable& t = dm->tbDaten;
        // A filter left on the table could hide the pupil looked for. It is not switched on again
        // afterwards.
        t.SetFiltered(false);
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("ID").AsInteger() == id) return;
        // This failure is not fatal, so the test runs on with the table at its end.
        ADD_FAILURE() << "pupil " << id << " not in the table";
    }

    // Answers the ID-card dialog: the validity text and the choice (one of
    // "single", "class", "all", "marked"; "cancel" rejects it); a class to
    // type into the box for "class" (empty: keep the box's text).
    void AnswerIdCards(const QString& choice, const QString& validity = QString(), const QString& klasse = QString()) {
        // The handler runs only when the dialog comes up, long after this method has returned. The
        // arguments are therefore captured by value, and what it sees is stored through this into
        // the fixture.
        ui.AnswerDialog(
            [this, choice, validity, klasse](QDialog& d) {
                const auto radio = [&d](const char* name) { return d.findChild<QRadioButton*>(QLatin1String(name)); };
                auto* box = d.findChild<QComboBox*>(QStringLiteral("cbKlassen"));
                // All readings come before the first change, so seen shows the dialog's own
                // presets and not the answers given below.
                seen.formular = d.findChild<QLabel*>(QStringLiteral("lbFormular"))->text();
                seen.single = radio("rbSingle")->text();
                seen.klasse = radio("rbKlasse")->text();
                seen.klasseChecked = radio("rbKlasse")->isChecked();
                seen.singleChecked = radio("rbSingle")->isChecked();
                // isHidden tells whether the box itself was hidden. isVisible would also be false
                // whenever the surrounding dialog is not on the screen.
                seen.boxShown = !box->isHidden();
                seen.classText = box->currentText();
                if (choice == QLatin1String("cancel")) return static_cast<int>(QDialog::Rejected);
                d.findChild<QLineEdit*>(QStringLiteral("edDatum"))->setText(validity);
                if (choice == QLatin1String("single")) radio("rbSingle")->setChecked(true);
                if (choice == QLatin1String("all")) radio("rbAlle")->setChecked(true);
                if (choice == QLatin1String("marked")) radio("rbMark")->setChecked(true);
                if (choice == QLatin1String("class")) {
                    radio("rbKlasse")->setChecked(true);
                    // Typing into the box allows texts that need not be among its entries, such as
                    // the bare "5" for all fifth classes.
                    if (!klasse.isEmpty()) box->setEditText(klasse);
                }
                return static_cast<int>(QDialog::Accepted);
            },
            QStringLiteral("TfrmAusweise"));
    }

    // The caption in the list preview, its own dialogs answered before; the
    // preview's pages, or nothing when no preview came up.
    std::optional<PageStore> Shown(const QString& caption) {
        AnswerPreview();
        // Comparing the counter tells a run without a preview from a run whose preview came up. An
        // earlier preview in the same test does not disturb this, as only the difference counts.
        const int before = previews;
        pages = {};
        kx::RunPrintListByCaption(caption, 1);
        if (previews == before) return std::nullopt;
        return pages;
    }

    // The caption run where neither a preview nor a printout may come.
    void RunWithoutOutput(const QString& caption) {
        // The number of jobs is compared with the number before the run, not with zero, so
        // printouts made earlier in a test do no harm.
        const std::size_t printed = printers.Jobs().size();
        const int before = previews;
        kx::RunPrintListByCaption(caption, 1);
        EXPECT_EQ(printers.Jobs().size(), printed);
        EXPECT_EQ(previews, before);
    }

    SeenDialog seen;
};

// ---- ID cards ---------------------------------------------------------------------------------

TEST_F(ClassChosenCards, TheIdCardStatementFollowsTheChoice) {
    // Coming on the reference date itself counts as present, leaving on that date does not. A
    // missing date on either side never excludes a pupil.
    const QString present1 = QStringLiteral("((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL))");
    const QString present2 = QStringLiteral("AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");
    const QString head = QStringLiteral("SELECT * ");
    const QString from = QStringLiteral("FROM \"schueler.dat\" WHERE");
    const QString order = QStringLiteral("ORDER BY Name,Vorname");
    const struct {
        const char* choice;
        QStringList lines;
    } cases[] = {
        {"xx", {head, from, "ID= 42", order}},
        {"<Zugänger>", {head, from, "(Zugangdatum>'2024-08-01')", order}},
        {"M*", {head, from, "(M0=True)", order}},
        {"5", {head, from, "Klasse LIKE '5%' AND", present1, present2, order}},
        {"O'Neil", {head, from, "Klasse LIKE 'O''Neil%' AND", present1, present2, order}},
        {"", {head, from, present1, present2, order}},
    };
    // The ID 42 is passed in every case but expected only for "xx". The ID, the newcomers and the
    // marked pupils are chosen without the presence condition. An empty choice drops the class
    // line and keeps that condition, and a quote in a class name is doubled to stay inside the SQL
    // literal.
    for (const auto& c : cases)
        EXPECT_EQ(kx::IdCardStatement(QString::fromUtf8(c.choice), 42, kxtest::kClassChosenRef), c.lines) << c.choice;
}

// The single choice selects by ID alone, so Fuchs and Gross get a card although a class choice
// would leave them out.
TEST_F(ClassChosenCards, AnIdCardForTheCurrentPupilWhateverTheReferenceDate) {
    const std::vector<int> ids = Pupils();
    // Berg is present, Fuchs has left, Gross is yet to come.
    for (const std::size_t index : {std::size_t(1), std::size_t(5), std::size_t(6)}) {
        SCOPED_TRACE(index);
        MakeCurrent(ids[index]);
        AnswerIdCards(QStringLiteral("single"), QStringLiteral("31.07.2025"));
        const std::optional<PageStore> shown = Shown(QStringLiteral("Schülerausweise A"));
        ASSERT_TRUE(shown.has_value());
        // The name is read back from the table by the same index as the ID, which relies on the
        // rows standing in the order in which Pupils wrote them.
        const QString name = QString::fromStdString(Column("schueler", "Name")[index]);
        EXPECT_EQ(Texts(*shown, "QRDBText3"), QStringList{QStringLiteral("Lena ") + name});
        EXPECT_EQ(Texts(*shown, "QRDBText1"), QStringList{QStringLiteral("S  %1").arg(ids[index])});
        EXPECT_EQ(Texts(*shown, "lbDatum"), QStringList{"31.07.2025"});
        EXPECT_EQ(seen.formular, "Schülerausweise A");
        EXPECT_EQ(seen.single, QStringLiteral(" für ") + name + QStringLiteral(", Lena"));
        EXPECT_EQ(seen.klasse, " für Klasse");
        EXPECT_TRUE(seen.singleChecked);
        // No filter class is set in this test, so the dialog starts on the single pupil and keeps
        // the class box hidden.
        EXPECT_FALSE(seen.boxShown);
    }
}

TEST_F(ClassChosenCards, TheCalendarBesideTheValidityDateWritesTheDayChosenAndTypedTextStaysAsItIs) {
    const std::vector<int> ids = Pupils();
    MakeCurrent(ids[1]);
    const struct {
        const char* typed;
        QDate shownFirst;
        bool chosen;
        const char* printed;
    } cases[] = {
        // A typed date opens the calendar on it; the day chosen replaces it.
        {"31.7.2027", QDate(2027, 7, 31), true, "30.07.2027"},
        // A text that is no date opens it on today; cancelling keeps the text.
        {"Ende Schuljahr", kx::FromDateTimeValue(kx::CurrentClock().Today()).date(), false, "Ende Schuljahr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QDate shown;
        // Both answers are queued before the run because the dialogs nest: the click on btKalender
        // inside this handler opens the calendar, which the second answer closes before this
        // handler goes on.
        ui.AnswerDialog(
            [&](QDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("edDatum"))->setText(QString::fromUtf8(c.typed));
                d.findChild<QToolButton*>(QStringLiteral("btKalender"))->click();
                d.findChild<QRadioButton*>(QStringLiteral("rbSingle"))->setChecked(true);
                return static_cast<int>(QDialog::Accepted);
            },
            QStringLiteral("TfrmAusweise"));
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* calendar = d.findChild<QCalendarWidget*>(QStringLiteral("calDatum"));
                // The date is read before it is changed, otherwise the check on the opening date
                // would only see 30 July 2027.
                shown = calendar->selectedDate();
                // The day is selected in the cancelled case too. A calendar that wrote its date in
                // spite of Cancel would then print 30.07.2027 instead of "Ende Schuljahr".
                calendar->setSelectedDate(QDate(2027, 7, 30));
                return static_cast<int>(c.chosen ? QDialog::Accepted : QDialog::Rejected);
            },
            QStringLiteral("dlgKalender"));
        const std::optional<PageStore> printed = Shown(QStringLiteral("Schülerausweise A"));
        ASSERT_TRUE(printed.has_value());
        EXPECT_EQ(shown, c.shownFirst);
        EXPECT_EQ(Texts(*printed, "lbDatum"), QStringList{QString::fromUtf8(c.printed)});
    }
}

TEST_F(ClassChosenCards, TheCurrentPupilWhileNoneIsCurrentFindsNoPupil) {
    Pupils();
    // Closing the table leaves no current record, while the pupils themselves are still in the
    // database. The message thus comes from the missing current pupil and not from an empty
    // school.
    dm->tbDaten.Close();
    AnswerIdCards(QStringLiteral("single"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Keine passenden Schüler gefunden"));
    RunWithoutOutput(QStringLiteral("Schülerausweise B"));
}

TEST_F(ClassChosenCards, CancellingTheIdCardDialogPrintsNothing) {
    const std::vector<int> ids = Pupils();
    MakeCurrent(ids[0]);
    // The handler rejects the dialog before it touches the validity date or the radio buttons.
    AnswerIdCards(QStringLiteral("cancel"));
    RunWithoutOutput(QStringLiteral("Schülerausweise C"));
}

TEST_F(ClassChosenCards, TheFilterClassIsPresetAndAClassTakesEveryClassBeginningWithIt) {
    const std::vector<int> ids = Pupils();
    Mark(ids[0]);
    Mark(ids[4]);
    // The filter class is a global of the main window, set here directly instead of through the
    // filter dialog.
    kx::FilterKlasse = QStringLiteral("5a");
    const struct {
        const char* choice;
        const char* klasse;
        QStringList names;
    } cases[] = {
        {"class", "", {"Lena Albers", "Lena Berg", "Lena Dorn"}},
        {"class", "5", {"Lena Albers", "Lena Berg", "Lena Claus", "Lena Dorn"}},
        {"class", "<Zugänger>", {"Lena Gross"}},
        {"all", "", {"Lena Albers", "Lena Berg", "Lena Claus", "Lena Dorn", "Lena Ernst"}},
        {"marked", "", {"Lena Albers", "Lena Ernst"}},
    };
    // With an empty class the preset "5a" stays and gives three cards; "5" also takes Claus from
    // 5b. Gross appears only under "<Zugänger>", and "all" still leaves out Fuchs and Gross.
    // Albers and Ernst are marked throughout, which matters only for "marked".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " " + c.klasse);
        AnswerIdCards(QString::fromUtf8(c.choice), QString(), QString::fromUtf8(c.klasse));
        const std::optional<PageStore> shown = Shown(QStringLiteral("Schülerausweise B"));
        ASSERT_TRUE(shown.has_value());
        // The pairing loop below stops at the shorter list, so a surplus first name without a
        // surname would go unnoticed without this count.
        EXPECT_EQ(Texts(*shown, "QRDBText5").size(), c.names.size());
        QStringList names;
        const QStringList first = Texts(*shown, "QRDBText5");
        const QStringList last = Texts(*shown, "QRDBText6");
        for (int i = 0; i < first.size() && i < last.size(); ++i) names << first[i] + QLatin1Char(' ') + last[i];
        EXPECT_EQ(names, c.names);
        // The filter's class came up chosen.
        EXPECT_TRUE(seen.klasseChecked);
        EXPECT_TRUE(seen.boxShown);
        EXPECT_EQ(seen.classText, "5a");
    }
}

// ---- the class-chosen rows ----------------------------------------------------------------------

TEST_F(ClassChosenCards, TheCheckListAsksForItsHeadingAndCancelKeepsTeilnehmer) {
    Pupils();
    const struct {
        bool confirm;
        const char* typed;
        const char* heading;
    } cases[] = {{true, "Ausflug Zoo", "Ausflug Zoo"}, {false, "Ausflug Zoo", "Teilnehmer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        AnswerClass(QStringLiteral("5a"));
        QString caption, prompt, preset;
        ui.AnswerDialog(
            [&](QDialog& d) {
                caption = d.windowTitle();
                prompt = d.findChild<QLabel*>(QStringLiteral("lbPrompt"))->text();
                auto* edit = d.findChild<QLineEdit*>(QStringLiteral("edValue"));
                preset = edit->text();
                // The text is typed in both cases. When the box is cancelled, "Teilnehmer" must be
                // printed although the field already holds "Ausflug Zoo".
                edit->setText(QString::fromUtf8(c.typed));
                return static_cast<int>(c.confirm ? QDialog::Accepted : QDialog::Rejected);
            },
            QStringLiteral("frmInputBox"));
        const std::optional<PageStore> shown = Shown(QStringLiteral("Checkliste"));
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(caption, "Checkliste");
        // The label may carry a mnemonic.
        EXPECT_EQ(QString(prompt).remove(QLatin1Char('&')), "Überschrift");
        // This holds in the second round as well: the heading confirmed in the first is not
        // offered again.
        EXPECT_EQ(preset, "Teilnehmer");
        EXPECT_EQ(Texts(*shown, "lbTitle1"), QStringList{QString::fromUtf8(c.heading)});
        // By class, sex and name: the boy first.
        EXPECT_EQ(Texts(*shown, "QRDBText3"), (QStringList{"Berg, Lena", "Albers, Lena", "Dorn, Lena"}));
    }
}

TEST_F(ClassChosenCards, TheRecommendationListNumbersEachSexOfAClassFromOne) {
    const std::vector<int> ids = Pupils();
    AnswerClass(QStringLiteral("5a"));
    const std::optional<PageStore> shown = Shown(QStringLiteral("Schulempfehlungen weiterführende Schule"));
    ASSERT_TRUE(shown.has_value());
    // Ordered by class, sex, name: the boy Berg, then the girls.
    EXPECT_EQ(Texts(*shown, "QRDBText3"), (QStringList{"Berg, Lena", "Albers, Lena", "Dorn, Lena"}));
    // Berg is number 1 of the boys, then the count starts again with Albers 1 and Dorn 2. Counting
    // through the class would give 1, 2, 3.
    EXPECT_EQ(Texts(*shown, "QRSysData3"), (QStringList{"1.", "1.", "2."}));
    // One heading for three pupils shows that the change of sex restarts the numbers without
    // opening a new class group.
    EXPECT_EQ(Texts(*shown, "lbKlasse"), QStringList{"Klasse  5a"});

    // The marked pupils of all classes: one group "Schüler".
    Mark(ids[2]);
    // Claus is in 5b and Ernst in 6a, so grouping by class would give two headings here.
    Mark(ids[4]);
    AnswerClass(QStringLiteral("M*"));
    const std::optional<PageStore> marked = Shown(QStringLiteral("Schulempfehlungen weiterführende Schule"));
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->PageCount(), 1);
    EXPECT_EQ(Texts(*marked, "lbKlasse"), QStringList{"Schüler"});
    EXPECT_EQ(Texts(*marked, "QRDBText3"), (QStringList{"Claus, Lena", "Ernst, Lena"}));
}

TEST_F(ClassChosenCards, TenPupilsWithThreePhotosMissingGiveSevenPhotoCards) {
    std::vector<kxtest::FixturePupil> pupils;
    QStringList expected;
    const std::string photo = Jpeg();
    for (int i = 0; i < 10; ++i) {
        kxtest::FixturePupil p{"Kind" + std::to_string(i), "7b", Day(2020, 8, 1), 0, 7, {{"Vorname", "Lena"}}};
        // Pupils 1, 4 and 7 get no Bild entry at all; the other seven, 0, 2, 3, 5, 6, 8 and 9, do.
        // One-digit numbers keep the order by name equal to the order of creation, whereas Kind10
        // would sort before Kind2.
        if (i % 3 != 1) {
            p.texts["Bild"] = photo;
            expected << QStringLiteral("Kind%1, Lena").arg(i);
        }
        pupils.push_back(p);
    }
    School(pupils);
    AnswerClass(QStringLiteral("7b"));
    const std::optional<PageStore> shown = Shown(QStringLiteral("Schülerfotos"));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(Texts(*shown, "QRDBText3"), expected);
    int images = 0;
    // PageAt counts from 0, unlike the page number in Texts. Only the first page is searched, so
    // all seven pictures have to be on it.
    for (const PagePrimitive& p : shown->PageAt(0).Primitives())
        if (p.objectName == QLatin1String("dbFoto") && p.kind == PrimitiveKind::Image) ++images;
    EXPECT_EQ(images, 7);
}

}  // namespace class_chosen_cards_test

namespace class_chosen_cards_test {

// Class 5b holds only Claus, so each control is expected exactly once.
TEST_F(ClassChosenCards, TheQualificationListPrintsTheSchoolsDatesOfEachPupil) {
    Pupils();
    AnswerClass(QStringLiteral("5b"));
    const std::optional<PageStore> shown = Shown(QStringLiteral("Schulabschlüsse"));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(Texts(*shown, "QRDBText3"), QStringList{"Claus, Lena"});
    EXPECT_EQ(Texts(*shown, "lbZugang"), QStringList{"01.08.2020"});
    // No school-entry and no leaving date: nothing printed.
    EXPECT_EQ(Texts(*shown, "lbEinschulung"), QStringList{QString()});
    // A list with one empty string means that the label was put on the page without text. A label
    // missing from the page would give an empty list and fail the comparison.
    EXPECT_EQ(Texts(*shown, "lbAbgang"), QStringList{QString()});
    EXPECT_EQ(Texts(*shown, "QRLabel1"), QStringList{"Schuljahr 2024/2025"});
}

}  // namespace class_chosen_cards_test
