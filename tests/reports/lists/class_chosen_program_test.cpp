// The class-chosen lists in the whole program: the program's start adds
// them to the list dispatcher, and the class of the main window's filter is
// the class their chooser comes up with.
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "reports/lists/class_chosen_lists.h"
#include "reports/print_program_fixture.h"

namespace {
namespace class_chosen_program_test {

class ClassChosenProgramTest : public kxtest::PrintProgramTest {
protected:
    // Filters the main window by the class.
    void FilterBy(const char* klasse) {
        ui.AnswerDialog([klasse](QDialog& d) {
            d.findChild<QComboBox*>(QStringLiteral("cbFilterKlasse"))->setCurrentText(QString::fromUtf8(klasse));
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(Run("btFilter"));
    }
    // Cancels the next class chooser, keeping its title and preset class.
    void CancelChooser() {
        ui.AnswerDialog(
            [this](QDialog& d) {
                title = d.findChild<QLabel*>(QStringLiteral("lbFormular"))->text();
                preset = d.findChild<QRadioButton*>(QStringLiteral("rbKlasse"))->isChecked()
                             ? d.findChild<QComboBox*>(QStringLiteral("cbKlassen"))->currentText()
                             : QString();
                return int(QDialog::Rejected);
            },
            QStringLiteral("TfrmKlassenSelect"));
    }
    QString title, preset;
};

TEST_F(ClassChosenProgramTest, TheFilterClassIsPresetInTheChooserOfEachClassChosenList) {
    const QStringList captions{"Klassenliste A", "Namensliste", "Geburtstagsliste", "Adressetiketten 2 (Eltern)"};
    for (const QString& caption : captions) EXPECT_NE(kx::FindClassChosenList(caption), nullptr) << caption.toStdString();
    FilterBy("6a");
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        CancelChooser();
        kx::RunPrintListByCaption(caption, 1);
        EXPECT_EQ(preset, "6a");
        EXPECT_EQ(title, kx::FindClassChosenList(caption)->chooserTitle);
    }
    // Without a class filter the chooser comes up with all classes.
    EXPECT_TRUE(Run("btFilterRechts"));
    CancelChooser();
    kx::RunPrintListByCaption(QStringLiteral("Klassenliste B"), 1);
    EXPECT_EQ(preset, "");
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

}  // namespace class_chosen_program_test
}  // namespace
