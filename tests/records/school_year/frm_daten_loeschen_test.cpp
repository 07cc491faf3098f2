// The dialog "Daten löschen" driven as a user would: the ticked boxes of
// the exceptional cases are deleted after the user agreed.
#include <QCheckBox>
#include <QPushButton>

#include "records/school_year/frm_daten_loeschen.h"
#include "records/dm_data_fixture.h"

using kxtest::Day;

namespace {

// Queues every answer on ui before the form runs, because Execute blocks in the dialog handler and
// the confirmations. The handler ticks boxes and clicks the run button while the dialog is open,
// and the tables are read back once it has closed.
class DatenLoeschenFormTest : public kxtest::DataModuleFixture {};

template <class W>
W& Child(QObject& parent, const char* name) {
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *w;
}

const double kEntered = Day(2020, 8, 1);

TEST_F(DatenLoeschenFormTest, DeleteDialogDeletesTheTickedDataOfExceptionalCases) {
    const std::vector<int> ids = MakeSchool({{"Bleibt", "4a", kEntered, 0, 4},
                                             {"Weg", "4a", kEntered, Day(2023, 7, 31), 4}});
    AddAbsence(ids[0], Day(2024, 2, 1));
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
    // The deletions happen on the button click, so leaving the dialog with Rejected does not undo
    // them, and Execute still returns false.
    EXPECT_FALSE(form.Execute());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(Column("schueler", "Name"), std::vector<std::string>{"Bleibt"});
    // The absences of Bleibt are gone too, since that box is not limited to leavers. His document
    // stays because no box for documents was ticked.
    EXPECT_TRUE(Column("fehlzeiten", "ID").empty());
    EXPECT_EQ(Column("dokumente", "SID"), std::vector<std::string>{std::to_string(ids[0])});
}

}  // namespace
