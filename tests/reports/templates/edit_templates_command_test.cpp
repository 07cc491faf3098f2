// "Schülerlisten bearbeiten..." in the whole program: the registered command
// opens the template chooser on the forms folder's "Schuelerlisten" and the
// designer on the chosen template.
#include <QTreeWidgetItemIterator>

#include "platform/reports/template_designer.h"
#include "reports/templates/frm_qv_formular_auswahl_fr.h"
#include "tests/reports/print_program_fixture.h"

namespace kxtest {
namespace {
namespace edit_templates_command_test {

class EditTemplatesCommand : public PrintProgramTest {
protected:
    // The user picks the node of the text in the chooser and confirms.
    void PickInChooser(const QString& text) {
        ui.AnswerDialog([text](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmQVFormularAuswahlFR");
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
            for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
                if ((*it)->text(0) == text) tree->setCurrentItem(*it);
            Button(d, "btOK").click();
            return d.result();
        });
    }
};

TEST_F(EditTemplatesCommand, SchuelerlistenReachTheDesignerOnTheChosenFile) {
    kx::reports::ReportTemplate report;
    report.name = QStringLiteral("Meine Liste");
    kx::reports::TemplateBand band;
    band.name = QStringLiteral("Schueler");
    band.height = 8;
    report.bands.push_back(band);
    ASSERT_TRUE(QDir().mkpath(FormsFolder() + QStringLiteral("Schuelerlisten")));
    const QString file = FormsFolder() + QStringLiteral("Schuelerlisten/Meine Liste.kxr");
    ASSERT_TRUE(kx::reports::WriteKxrFile(report, file));

    PickInChooser(QStringLiteral("Meine Liste"));
    QString designed;
    ui.AnswerDialog([&](QDialog& d) {
        auto& designer = dynamic_cast<kx::reports::TemplateDesigner&>(d);
        designed = designer.FileName();
        EXPECT_EQ(designer.Template().name, "Meine Liste");
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(Run("mnuSchuelerlisten"));
    EXPECT_EQ(QFileInfo(designed).absoluteFilePath(), QFileInfo(file).absoluteFilePath());
    for (const kx::SeamCall& call : kx::SeamCalls()) EXPECT_FALSE(call.function.startsWith("Tfrm")) << call.function.toStdString();
}

TEST_F(EditTemplatesCommand, CancelledChoiceOpensNoDesigner) {
    ui.AnswerDialog([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TfrmQVFormularAuswahlFR");
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(Run("mnuSchuelerformulare"));
}

}  // namespace edit_templates_command_test
}  // namespace
}  // namespace kxtest
