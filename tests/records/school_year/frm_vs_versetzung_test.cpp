// The promotion dialog driven as a user would: its grid proposal with the
// school's group word and the "<M>" row, and a run started from the grid.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "core/settings/qvoptions.h"
#include "records/school_year/frm_vs_versetzung.h"
#include "records/dm_data_fixture.h"

using kxtest::Day;

namespace {
namespace frm_vs_versetzung_test {

// Drives the promotion dialog through its real controls: a handler queued on ui inspects and ticks
// the grid sg while Execute is running, and the pupils' table is read afterwards. The first test
// goes on to start a run from the grid, the second only reads the proposal and closes. Pupils are
// created before Open, and answers are queued before Execute.
class SchoolYearFormTest : public kxtest::DataModuleFixture {};

template <class W>
W& Child(QObject& parent, const char* name) {
    // A missing control throws with its name, so the returned reference is never made from a null
    // pointer.
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

const double kEntered = Day(2020, 8, 1);

TEST_F(SchoolYearFormTest, PromotionDialogProposesTheGridAndRunsTheTickedRows) {
    const std::vector<int> ids = MakeSchool({{"Drei", "3a", kEntered, 0, 3}, {"Vier", "4a", kEntered, 0, 4},
                                             {"Zehn", "10a", kEntered, 0, 10}});
    ASSERT_TRUE(Open());
    // Set before the form is built, because the headers and the instruction label are expected to
    // carry this word instead of the usual one.
    kx::QVSchule().Gruppenbezeichnung = QStringLiteral("Lerngruppe");
    kx::TfrmVSVersetzung form(*dm);
    ui.AnswerDialog([](QDialog& d) {
          auto& sg = Child<QTableWidget>(d, "sg");
          EXPECT_EQ(sg.horizontalHeaderItem(0)->text(), "aktuelle Lerngruppe");
          EXPECT_EQ(sg.horizontalHeaderItem(1)->text(), "neue Lerngruppe");
          EXPECT_TRUE(Child<QLabel>(d, "lbAnleitung3").text().contains("aktuellen Lerngruppe"));
          QStringList column0, column1;
          for (int r = 0; r < sg.rowCount(); ++r) {
              column0 << sg.item(r, 0)->text();
              column1 << sg.item(r, 1)->text();
          }
          // 10a stands after 4a, where a plain text sort would put it first, and the marked row
          // closes the grid.
          EXPECT_EQ(column0, QStringList({"3a", "4a", "10a", "<M>"}));
          EXPECT_EQ(column1, QStringList({"4a", "5a", "11a", ""}));
          // Tick VS for 3a and 4a, AB for 10a.
          sg.item(0, 4)->setCheckState(Qt::Checked);
          sg.item(1, 4)->setCheckState(Qt::Checked);
          sg.item(2, 5)->setCheckState(Qt::Checked);
          // The check boxes stand alone, without a "0" or "1" beside them.
          for (int r = 0; r < sg.rowCount(); ++r)
              for (int c : {4, 5}) {
                  // This runs after the ticking, so ticked and unticked cells are both covered,
                  // including those of the "<M>" row.
                  EXPECT_EQ(sg.item(r, c)->text(), "") << r << "/" << c;
                  EXPECT_EQ(sg.item(r, c)->data(Qt::DisplayRole).toString(), "");
                  EXPECT_TRUE(sg.item(r, c)->flags() & Qt::ItemIsUserCheckable);
              }
          EXPECT_EQ(sg.item(2, 5)->checkState(), Qt::Checked);
          Child<QPushButton>(d, "btExecute").click();
          // The button is hidden after the run, so the same dialog offers no second promotion.
          EXPECT_TRUE(Child<QPushButton>(d, "btExecute").isHidden());
          // Three rows were ticked, and three lines are expected in the list.
          EXPECT_EQ(Child<QListWidget>(d, "MList").count(), 3);
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Versetzung (VS) bzw. Abgang (AB)"));
    form.Execute();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // 10a was ticked for AB, so its pupil keeps the class and gets a leaving date instead of
    // moving to 11a.
    EXPECT_EQ(Column("schueler", "Klasse"), (std::vector<std::string>{"4a", "5a", "10a"}));
    const std::vector<std::string> abgang = Column("schueler", "Abgangdatum");
    EXPECT_TRUE(abgang[0].empty());
    EXPECT_FALSE(abgang[2].empty());
}

TEST_F(SchoolYearFormTest, PrimarySchoolClassesAreProposedWithTheirOwnSchoolForm) {
    std::vector<kxtest::FixturePupil> pupils;
    // The grade is taken from the first character, '3' - '0' giving 3 for "3a", so this works for
    // one-digit grades only.
    for (const char* k : {"1a", "1b", "2a", "2b", "3a", "3b", "4a", "4b"})
        pupils.push_back({std::string("Kind") + k, k, kEntered, 0, k[0] - '0', {{"Schulform", "GS"}}});
    MakeSchool(pupils);
    ASSERT_TRUE(Open());
    // The school's form list as opening the school seeds it: alphabetical,
    // with other forms before "GS".
    QStringList forms;
    kx::QVOptions().LoadListNames(forms, QStringLiteral("SCHULFORM"),
                                  QString::fromLatin1(kx::TQVOptions::kNoLeadingEntry));
    ASSERT_TRUE(forms.contains("GS"));
    // If "GS" came first, a proposal that simply took the first list entry would pass as well and
    // the test would prove nothing.
    ASSERT_NE(forms.first(), "GS");
    kx::TfrmVSVersetzung form(*dm);
    ui.AnswerDialog([](QDialog& d) {
        auto& sg = Child<QTableWidget>(d, "sg");
        QStringList classes, proposed;
        for (int r = 0; r < sg.rowCount(); ++r) {
            classes << sg.item(r, 0)->text();
            proposed << sg.item(r, 3)->text();
        }
        EXPECT_EQ(classes, QStringList({"1a", "1b", "2a", "2b", "3a", "3b", "4a", "4b", "<M>"}));
        EXPECT_EQ(proposed, QStringList({"GS", "GS", "GS", "GS", "GS", "GS", "GS", "GS", ""}));
        return int(QDialog::Rejected);
    });
    form.Execute();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace frm_vs_versetzung_test
}  // namespace
