// The dialogs of the school-year change driven as a user would: the
// promotion dialog's grid proposal with the school's group word and the
// "<M>" row, a run started from the grid, and the delete dialog's boxes.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "records/school_year/school_year_form.h"
#include "records/dm_data_fixture.h"

using kxtest::Day;

namespace {

// Runs both school-year dialogs against a small school, with the user's part played by handlers
// queued on ui. Control enters a handler from inside Execute, the handler's button click triggers
// the confirmations queued after it, and the stored columns are compared once Execute has
// returned. PendingAnswers being zero shows that every expected question was really asked.
class SchoolYearFormTest : public kxtest::DataModuleFixture {};

template <class W>
W& Child(QObject& parent, const char* name) {
    // The search goes by object name and widget type together. If either does not match, the
    // exception names the control instead of letting a null reference through.
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

const double kEntered = Day(2020, 8, 1);

TEST_F(SchoolYearFormTest, PromotionDialogProposesTheGridAndRunsTheTickedRows) {
    // The two-digit class is there to show that the grid sorts by number and not by text.
    const std::vector<int> ids = MakeSchool({{"Drei", "3a", kEntered, 0, 3}, {"Vier", "4a", kEntered, 0, 4},
                                             {"Zehn", "10a", kEntered, 0, 10}});
    ASSERT_TRUE(Open());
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
          EXPECT_EQ(column0, QStringList({"3a", "4a", "10a", "<M>"}));
          // The digits are raised by one and the letter is kept, so 10a becomes 11a. The marked
          // row has no class of its own and gets no proposal.
          EXPECT_EQ(column1, QStringList({"4a", "5a", "11a", ""}));
          // Tick VS for 3a and 4a, AB for 10a.
          sg.item(0, 4)->setCheckState(Qt::Checked);
          sg.item(1, 4)->setCheckState(Qt::Checked);
          sg.item(2, 5)->setCheckState(Qt::Checked);
          EXPECT_EQ(sg.item(2, 5)->text(), "1");
          // The click runs the promotion synchronously, so the hidden button and the list can be
          // checked on the next lines.
          Child<QPushButton>(d, "btExecute").click();
          EXPECT_TRUE(Child<QPushButton>(d, "btExecute").isHidden());
          EXPECT_EQ(Child<QListWidget>(d, "MList").count(), 3);
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("Versetzung (VS) bzw. Abgang (AB)"));
    form.Execute();
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Columns come back in the order the pupils were created: Drei and Vier moved up, Zehn left
    // and stays in 10a.
    EXPECT_EQ(Column("schueler", "Klasse"), (std::vector<std::string>{"4a", "5a", "10a"}));
    const std::vector<std::string> abgang = Column("schueler", "Abgangdatum");
    EXPECT_TRUE(abgang[0].empty());
    EXPECT_FALSE(abgang[2].empty());
}

TEST_F(SchoolYearFormTest, DeleteDialogDeletesTheTickedDataOfExceptionalCases) {
    const std::vector<int> ids = MakeSchool({{"Bleibt", "4a", kEntered, 0, 4},
                                             {"Weg", "4a", kEntered, Day(2023, 7, 31), 4}});
    AddAbsence(ids[0], Day(2024, 2, 1));
    // Both a staying and a leaving pupil get an absence, so the test can tell the box for all
    // absences from the removal of leavers.
    AddAbsence(ids[1], Day(2024, 2, 1));
    AddDocument(ids[0]);
    ASSERT_TRUE(Open());
    kx::TfrmDatenLoeschen form(*dm);
    ui.AnswerDialog([](QDialog& d) {
          EXPECT_FALSE(Child<QCheckBox>(d, "cbFremdsprachen").isChecked());
          Child<QCheckBox>(d, "cbAbgaenger").setChecked(true);
          Child<QCheckBox>(d, "cbFehlzeiten").setChecked(true);
          Child<QPushButton>(d, "SpeedButton1").click();
          return int(QDialog::Rejected);
      })
        .AnswerConfirm(true, QStringLiteral("alle Abgänger"))
        .AnswerConfirm(true, QStringLiteral("die Fehlzeiten"));
    // Closing with Rejected gives false, although the click has already deleted the data.
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(Column("schueler", "Name"), std::vector<std::string>{"Bleibt"});
    EXPECT_TRUE(Column("fehlzeiten", "ID").empty());
    // Documents were not ticked, so the row of the pupil who stays must survive.
    EXPECT_EQ(Column("dokumente", "SID"), std::vector<std::string>{std::to_string(ids[0])});
}

}  // namespace
