// "Schülerlisten bearbeiten..." in the whole program: the registered command
// opens the template chooser on the forms folder's "Schuelerlisten" and the
// designer on the chosen template.
#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidgetItemIterator>

#include "platform/reports/template_designer.h"
#include "reports/templates/frm_preview_fr.h"
#include "reports/templates/template_values.h"
#include "reports/templates/frm_qv_formular_auswahl_fr.h"
#include "tests/reports/print_program_fixture.h"

namespace kxtest {
namespace {
namespace edit_templates_command_test {

// Runs menu commands of the running program and plays the user in the dialogs they open. Run
// doesn't return before those dialogs have closed, so a test queues its answers first, the
// chooser's before the designer's, and checks the outcome afterwards. WriteListTemplate puts a
// template on disk for the chooser to list; the longest test edits such a file in the designer and
// then lays it out over the school's pupils. The base class's TearDown fails a test that leaves a
// queued answer unused.
class EditTemplatesCommand : public PrintProgramTest {
protected:
    // The user picks the node of the text in the chooser and confirms.
    void PickInChooser(const QString& text) {
        // The loop runs on after a match, so of several nodes with this text the last one ends up
        // selected; without a match the chooser's own selection stands when OK is pressed.
        ui.AnswerDialog([text](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmQVFormularAuswahlFR");
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormu"));
            for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
                if ((*it)->text(0) == text) tree->setCurrentItem(*it);
            Button(d, "btOK").click();
            return d.result();
        });
    }
    // A template of the forms folder's "Schuelerlisten" named as the report,
    // with one master band "Schueler"; its path.
    QString WriteListTemplate(const QString& name, const QString& dataset, double height) {
        kx::reports::ReportTemplate report;
        report.name = name;
        kx::reports::TemplateBand band;
        band.name = QStringLiteral("Schueler");
        band.dataset = dataset;
        band.height = height;
        report.bands.push_back(band);
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(QDir().mkpath(FormsFolder() + QStringLiteral("Schuelerlisten")));
        const QString file = FormsFolder() + QStringLiteral("Schuelerlisten/") + name + QStringLiteral(".kxr");
        EXPECT_TRUE(kx::reports::WriteKxrFile(report, file));
        return file;
    }
};

TEST_F(EditTemplatesCommand, SchuelerlistenReachTheDesignerOnTheChosenFile) {
    const QString file = WriteListTemplate(QStringLiteral("Meine Liste"), QString(), 8);

    PickInChooser(QStringLiteral("Meine Liste"));
    QString designed;
    // Runs inside Run below, while the locals it captures are still alive. A dialog of another
    // class makes the reference cast throw.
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

TEST_F(EditTemplatesCommand, ObjectsAndBandsAddedInTheDesignerPrintInTheTemplatePreview) {
    const QString file = WriteListTemplate(QStringLiteral("Telefonkette"), QStringLiteral("rptDBDataset1"), 6);

    PickInChooser(QStringLiteral("Telefonkette"));
    ui.AnswerDialog([&](QDialog& d) {
        auto trigger = [&d](const char* name) { d.findChild<QAction*>(QLatin1String(name))->trigger(); };
        // Searches the tree at every depth and wants exactly one hit, so object names must be
        // unique. The ASSERT leaves only this lambda, not the test.
        auto choose = [&d](const char* name) {
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvObjects"));
            const auto found = tree->findItems(QLatin1String(name), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1) << name;
            tree->setCurrentItem(found.front());
        };
        // Setting the text of the value cell stands for typing into it. The table shows the
        // selected object, so a call must directly follow the step that selects or adds that
        // object.
        auto type = [&d](const QString& label, const QString& value) {
            auto* table = d.findChild<QTableWidget*>(QStringLiteral("tblProperties"));
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->item(row, 0)->text() == label) return table->item(row, 1)->setText(value);
            ADD_FAILURE() << label.toStdString();
        };
        choose("Schueler");
        trigger("actAddMemo");
        type(QStringLiteral("Datenquelle"), QStringLiteral("rptDBDataset1"));
        type(QStringLiteral("Datenfeld"), QStringLiteral("Name"));
        type(QStringLiteral("Breite"), QStringLiteral("60"));
        // Adding the memo moved the selection to it, so the band is chosen again to receive the
        // check box. Its left of 70 comes out as x = 80 on the page, 10 further in.
        choose("Schueler");
        trigger("actAddCheckBox");
        type(QStringLiteral("Links"), QStringLiteral("70"));
        // Nothing is chosen between these two steps: the new page header is selected and takes the
        // second memo, which the preview check finds as Memo2.
        trigger("actAddPageHeader");
        trigger("actAddMemo");
        type(QStringLiteral("Text"), QStringLiteral("Telefonkette [Auswahl.Klasse]"));
        // Five presses shift the memo by 5 mm, the middle term of the x = 10 + 5 + 0.5 expected
        // below.
        for (int i = 0; i < 5; ++i) trigger("actMoveRight");
        // Saved before closing, because the preview below reads the template from the file.
        Button(d, "btSave").click();
        Button(d, "btClose").click();
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(Run("mnuSchuelerlisten"));

    // The saved template in the template preview, over the school's pupils.
    DM().Qy.Close();
    // The order by name fixes which pupil stands in which row: Albers at y = 20, Berg at 26, Claus
    // at 32, Dorn at 38.
    DM().Qy.SetSQL("SELECT * FROM schueler ORDER BY Name");
    DM().Qy.Open();
    // Fills [Auswahl.Klasse] in the header memo, giving "Telefonkette alle". The selection is
    // program-wide, so the test's last line resets it.
    kx::ReportSelection().Klasse = QStringLiteral("alle");
    kx::reports::PageStore pages;
    ui.AnswerDialog([&](QDialog& d) {
        pages = dynamic_cast<kx::TfrmPreviewFR&>(d).Report().Pages();
        return int(QDialog::Accepted);
    });
    kx::TfrmPreviewFR window;
    window.ShowTemplatePreview(QStringLiteral("Liste"), file, &DM().Qy, QString());
    ASSERT_EQ(pages.PageCount(), 1);
    QStringList names;
    std::vector<double> rows, boxes;
    const kx::reports::PagePrimitive* header = nullptr;
    for (const auto& p : pages.PageAt(0).Primitives()) {
        if (p.objectName == QLatin1String("Memo1")) {
            names << p.text;
            rows.push_back(p.y);
        }
        if (p.objectName == QLatin1String("CheckBox1")) boxes.push_back(p.x);
        if (p.objectName == QLatin1String("Memo2")) header = &p;
    }
    EXPECT_EQ(names, (QStringList{"Albers", "Berg", "Claus", "Dorn"}));
    ASSERT_EQ(rows.size(), 4u);
    // Under the 10 mm page header, one row of 6 mm each.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i], 20 + 6.0 * static_cast<double>(i), 0.01);
    EXPECT_EQ(boxes, (std::vector<double>(4, 80.0)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text, QStringLiteral("Telefonkette alle"));
    EXPECT_NEAR(header->x, 10 + 5 + 0.5, 0.01);
    kx::ReportSelection() = {};
}

// Only the chooser gets an answer, none is queued for a designer. The command still counts as run
// when the user cancels, so Run gives true.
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
