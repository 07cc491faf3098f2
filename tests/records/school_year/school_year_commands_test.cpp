// The school-year change's commands of the main window, run through the
// command registry by their object names as the window's buttons do.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include "core/seams/main_commands.h"
#include "platform/system/clock.h"
#include "records/dm_data_fixture.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "records/school_year/school_year.h"

namespace kxtest {
namespace {
namespace school_year_commands_test {

// Installs the school-year commands into a registry of its own and runs them by name, so the path
// from command to dialog to database is covered as a whole. Each test prepares a school, opens it,
// queues a dialog handler and then calls Run. The handlers collect what the dialog shows or
// operate its controls, and close it with Rejected.
class SchoolYearCommandsTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallSchoolYearCommands(commands, *dm, &window);
    }

    template <class W>
    static W* Child(QObject& parent, const char* name) {
        // An ASSERT cannot be used in a function that returns a value, so a missing control is
        // only recorded as a failure and null is returned. Callers must test the pointer before
        // using it.
        W* w = parent.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Declared before commands and so destroyed after it, because the installed commands were
    // given its address.
    QWidget window;
    kx::TMainCommands commands;
};

TEST_F(SchoolYearCommandsTest, VersetzungShowsThePromotionDialogForTheOpenSchool) {
    MakeSchool({{"Drei", "3a", Day(2020, 8, 1), 0, 3}, {"Vier", "4b", Day(2020, 8, 1), 0, 4}});
    ASSERT_TRUE(Open());
    QStringList proposed;
    ui.AnswerDialog(
        [&](QDialog& d) {
            // The dialog must belong to the window handed over at installation.
            EXPECT_EQ(d.parentWidget(), &window);
            if (auto* sg = Child<QTableWidget>(d, "sg"))
                for (int r = 0; r < sg->rowCount(); ++r) proposed << sg->item(r, 0)->text() + "->" + sg->item(r, 1)->text();
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmVSVersetzung"));
    EXPECT_TRUE(commands.Run(QStringLiteral("btVersetzung")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(proposed, QStringList({"3a->4a", "4b->5b", "<M>->"}));
    EXPECT_EQ(Column("schueler", "Klasse"), (std::vector<std::string>{"3a", "4b"}));  // nothing run
}

TEST_F(SchoolYearCommandsTest, AtTheSamplePrimarySchoolTheFourthClassesLeaveWithoutAFifthClassProposed) {
    // The sample school as of its own day, in the autumn of its school year.
    kx::FixedClock sampleDay{kxplatform::EncodeDate(2026, 10, 1)};
    // sampleDay is declared first and therefore outlives the scope that uses it.
    kx::ScopedClock sampleClock{sampleDay};
    kx::ReferenceDate = sampleDay.Today();
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // Set a second time so that the dialog works with the sample day, whatever opening the school
    // left in this global.
    kx::ReferenceDate = sampleDay.Today();
    QStringList proposed;
    ui.AnswerDialog(
        [&](QDialog& d) {
            if (auto* sg = Child<QTableWidget>(d, "sg"))
                for (int r = 0; r < sg->rowCount(); ++r)
                    proposed << sg->item(r, 0)->text() + "->" + (sg->item(r, 1) ? sg->item(r, 1)->text() : QString()) +
                                    "/" + (sg->item(r, 2) ? sg->item(r, 2)->text() : QString());
            return int(QDialog::Rejected);
        },
        QStringLiteral("TfrmVSVersetzung"));
    EXPECT_TRUE(commands.Run(QStringLiteral("btVersetzung")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    // The fourth classes have neither a new class nor a grade and stand before the others, whose
    // rows follow by rising new grade from 2 to 4.
    EXPECT_EQ(proposed, QStringList({"4a->/", "4b->/", "1a->2a/2", "1b->2b/2", "2a->3a/3", "2b->3b/3", "3a->4a/4",
                                     "3b->4b/4", "<M>->/"}));
}

TEST_F(SchoolYearCommandsTest, LoeschenShowsTheDeleteDialogWhoseChoicesAreCarriedOut) {
    MakeSchool({{"Bleibt", "4a", Day(2020, 8, 1), 0, 4}, {"Weg", "4a", Day(2020, 8, 1), Day(2023, 7, 31), 4}});
    ASSERT_TRUE(Open());
    ui.AnswerDialog(
          [&](QDialog& d) {
              EXPECT_EQ(d.parentWidget(), &window);
              // Unlike the promotion tests, this handler acts: the click carries out the deletion
              // at once, and the Rejected that follows does not take it back.
              if (auto* leavers = Child<QCheckBox>(d, "cbAbgaenger")) leavers->setChecked(true);
              if (auto* run = Child<QPushButton>(d, "SpeedButton1")) run->click();
              return int(QDialog::Rejected);
          },
          QStringLiteral("TfrmDatenLoeschen"))
        .AnswerConfirm(true, QStringLiteral("alle Abgänger"));
    EXPECT_TRUE(commands.Run(QStringLiteral("btLoeschen")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Column("schueler", "Name"), std::vector<std::string>{"Bleibt"});
}

}  // namespace school_year_commands_test
}  // namespace
}  // namespace kxtest
