// The ID cards and the class forms, name tags, photo list and check slips in
// the whole program: the program's start registers them with the list
// dispatcher, and the ID-card dialog comes up with the class of the main
// window's filter.
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "reports/lists/class_chosen_cards.h"
#include "reports/lists/class_chosen_lists.h"
#include "reports/print_program_fixture.h"

namespace {

using ClassChosenCardsProgramTest = kxtest::PrintProgramTest;

TEST_F(ClassChosenCardsProgramTest, TheStartRegistersTheCardsAndTheIdCardsComeUpWithTheFilterClass) {
    for (const char* caption : {"Konferenzliste", "Organisationsliste", "Beurteilungsliste", "Checkliste",
                                "Anwesenheitsliste Elternversammlung", "Schulempfehlungen weiterführende Schule",
                                "Schulabschlüsse", "Namensschilder A", "Namensschilder B (mit Foto)",
                                "Namensschilder C", "Schülerfotos", "Schülerkontrollzettel"})
        EXPECT_NE(kx::FindClassChosenList(QString::fromUtf8(caption)), nullptr) << caption;

    // The main window filtered by class 6a.
    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("cbFilterKlasse"))->setCurrentText(QStringLiteral("6a"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(Run("btFilter"));
    for (const QString& caption : kx::IdCardCaptions()) {
        SCOPED_TRACE(caption.toStdString());
        QString formular, preset;
        ui.AnswerDialog(
            [&](QDialog& d) {
                formular = d.findChild<QLabel*>(QStringLiteral("lbFormular"))->text();
                if (d.findChild<QRadioButton*>(QStringLiteral("rbKlasse"))->isChecked())
                    preset = d.findChild<QComboBox*>(QStringLiteral("cbKlassen"))->currentText();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmAusweise"));
        kx::RunPrintListByCaption(caption, 1);
        EXPECT_EQ(formular, caption);
        EXPECT_EQ(preset, "6a");
    }
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

}  // namespace
