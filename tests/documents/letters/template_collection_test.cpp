// The template collection behind the letters' services: the folder tree of
// the collection ("Anpassen" hidden on the first level only, templates
// under their names without the extension), choosing a template, an empty
// sheet or a folder, the preview, an empty collection and Cancel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "documents/letters/frm_wp_text_formularsammlung.h"
#include "documents/letters/program_letter_services.h"
#include "platform/system/private_temp.h"
#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace {
namespace template_collection_test {

// Creates the missing folders on the way, so a test can name a file several levels down. A failed
// ASSERT leaves only this function; the test is marked as failed but goes on.
void WriteTemplate(const QString& path, const QString& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    kx::TWPDocument doc;
    doc.AddParagraph(kx::WPPAR_P)->AppendText(text, 0);
    ASSERT_TRUE(kx::WPSaveFile(doc, path));
}

// Lists the first column of one level in the order shown: the top level without a parent,
// otherwise the direct children. Grandchildren are not included.
QStringList Texts(const QTreeWidget& tree, QTreeWidgetItem* parent = nullptr) {
    QStringList out;
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i) out << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return out;
}

// Finds the first entry with exactly this text on one level and does not search deeper. The result
// is null when there is none.
QTreeWidgetItem* Node(const QTreeWidget& tree, const QString& text, QTreeWidgetItem* parent = nullptr) {
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
        if (item->text(0) == text) return item;
    }
    return nullptr;
}

class TemplateCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        // The slash at the end is part of the value: the tests append file names directly and
        // expect the chosen path to begin with the same text.
        root = temp.FilePath(QStringLiteral("Formulare/Briefe und Drucksachen")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(root));
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        // An answer still waiting would mean that the dialog never opened, and that none of the
        // checks inside the steps ran.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }

    // Runs the collection through the letters' services; inside, the steps
    // work the form and return its result.
    bool Select(const std::function<int(kx::TfrmWPTextFormularsammlung&, QTreeWidget&)>& steps, bool hideLetterhead = true) {
        // The answer has to be queued before the service is called, because that call opens the
        // dialog and returns only after it. The lambda holds the steps by reference, so it must be
        // used up before Select returns.
        ui.AnswerDialog(
            [&](QDialog& d) {
                // A cast to a reference throws std::bad_cast if another dialog turns up, so the
                // steps never work on the wrong form.
                auto& form = dynamic_cast<kx::TfrmWPTextFormularsammlung&>(d);
                auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvFormulare"));
                EXPECT_NE(tree, nullptr);
                // Ends the dialog as cancelled instead of passing on a null tree. The conversion
                // to int is needed because both returns of the lambda must have the same type.
                if (tree == nullptr) return int(QDialog::Rejected);
                return steps(form, *tree);
            },
            QStringLiteral("TfrmWPTextFormularsammlung"));
        return services.TfrmWPTextFormularsammlung_SelectLetterTemplate(root, QStringLiteral("xqv"), hideLetterhead,
                                                                       chosen);
    }

    static QPushButton* Button(QDialog& d, const char* name) {
        // Finds the button by its object name; the result is null if the form has none of that
        // name.
        return d.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    kx::PrivateTempDir temp;
    QString root;
    // Starts with a value that no test expects, so a call that leaves the path alone is told apart
    // from one that empties it.
    QString chosen = QStringLiteral("vorher");
    kx::ProgramLetterServices services;
    kx::ScriptedUiServices ui;
    // Declared after ui and therefore destroyed before it, so the guard never refers to services
    // that are already gone.
    kx::ScopedUiServices guard{ui};
};

TEST_F(TemplateCollectionTest, TheTreeHidesAnpassenOnTheFirstLevelOnlyAndChoosesTheRealFile) {
    // The dot inside the name checks that only the last part is cut off as the extension: the tree
    // must show "Elternbrief.2024".
    WriteTemplate(root + QStringLiteral("Elternbrief.2024.xqv"), QStringLiteral("Liebe Eltern"));
    // The extension in capitals must still match "xqv", while notiz.txt, written by the same
    // helper, must stay out of the tree.
    WriteTemplate(root + QStringLiteral("Ausflug.XQV"), QStringLiteral("Ausflug"));
    WriteTemplate(root + QStringLiteral("notiz.txt"), QStringLiteral("keine Vorlage"));
    WriteTemplate(root + QStringLiteral("Anpassen/Kopf.xqv"), QStringLiteral("Kopf"));
    WriteTemplate(root + QStringLiteral("Briefe/Einladung.xqv"), QStringLiteral("Einladung"));
    // The counterpart to the hidden folder on the first level: one level down the same name has to
    // appear.
    WriteTemplate(root + QStringLiteral("Briefe/Anpassen/Innen.xqv"), QStringLiteral("Innen"));

    const bool ok = Select([&](kx::TfrmWPTextFormularsammlung& form, QTreeWidget& tree) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral(" Vorlagensammlung"));
        // isHidden asks whether the box itself was hidden. isVisible would also be false merely
        // because the window around it is not shown.
        EXPECT_TRUE(form.cbFormularkopf()->isHidden());
        // Templates first, then the folders.
        EXPECT_EQ(Texts(tree), (QStringList{QStringLiteral("Ausflug"), QStringLiteral("Elternbrief.2024"),
                                            QStringLiteral("Briefe")}));
        QTreeWidgetItem* briefe = Node(tree, QStringLiteral("Briefe"));
        EXPECT_EQ(Texts(tree, briefe), QStringList{QStringLiteral("Leeres Blatt")});
        briefe->setExpanded(true);
        // Deeper down, folders first and "Anpassen" shown.
        EXPECT_EQ(Texts(tree, briefe), (QStringList{QStringLiteral("Anpassen"), QStringLiteral("Einladung")}));

        // A folder cannot be taken; a template can, with its preview.
        tree.setCurrentItem(briefe);
        EXPECT_FALSE(Button(form, "btOK")->isEnabled());
        EXPECT_FALSE(form.PreviewShown());
        tree.setCurrentItem(Node(tree, QStringLiteral("Elternbrief.2024")));
        EXPECT_TRUE(Button(form, "btOK")->isEnabled());
        EXPECT_TRUE(form.PreviewShown());
        // The tooltip gives the file's full name with its extension, which the tree leaves out.
        EXPECT_EQ(form.Preview()->toolTip(), QStringLiteral("Vorschau: Elternbrief.2024.xqv"));
        EXPECT_EQ(form.Preview()->toPlainText(), QStringLiteral("Liebe Eltern"));
        // click() runs the connected slots before it returns, so the form's result is already set
        // on the next line.
        Button(form, "btOK")->click();
        return form.result();
    });
    EXPECT_TRUE(ok);
    // The extension missing in the tree is back in the path, and the path starts with the folder
    // as it was passed in.
    EXPECT_EQ(chosen, root + QStringLiteral("Elternbrief.2024.xqv"));
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

TEST_F(TemplateCollectionTest, AnEmptyCollectionOffersOnlyTheEmptySheet) {
    const bool ok = Select([&](kx::TfrmWPTextFormularsammlung& form, QTreeWidget& tree) {
        EXPECT_EQ(tree.topLevelItemCount(), 0);
        // There is no entry to take, so OK stays off and the button for the empty sheet is the
        // only way to accept.
        EXPECT_FALSE(Button(form, "btOK")->isEnabled());
        Button(form, "btLeeresBlatt")->click();
        return form.result();
    });
    EXPECT_TRUE(ok);
    // An empty sheet is reported by this fixed word in place of a path, so callers have to tell it
    // from a file name.
    EXPECT_EQ(chosen, QStringLiteral("Neu"));
}

TEST_F(TemplateCollectionTest, LeeresBlattUnderAClosedFolderChoosesAnEmptySheet) {
    WriteTemplate(root + QStringLiteral("Briefe/Einladung.xqv"), QStringLiteral("Einladung"));
    const bool ok = Select([&](kx::TfrmWPTextFormularsammlung& form, QTreeWidget& tree) {
        QTreeWidgetItem* briefe = Node(tree, QStringLiteral("Briefe"));
        tree.setCurrentItem(briefe->child(0));
        EXPECT_TRUE(Button(form, "btOK")->isEnabled());
        Button(form, "btOK")->click();
        return form.result();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(chosen, QStringLiteral("Neu"));
}

TEST_F(TemplateCollectionTest, CancelLeavesTheChosenPathEmpty) {
    WriteTemplate(root + QStringLiteral("Elternbrief.xqv"), QStringLiteral("Liebe Eltern"));
    const bool ok = Select([&](kx::TfrmWPTextFormularsammlung& form, QTreeWidget& tree) {
        // The first template is chosen at the start.
        EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
        EXPECT_TRUE(Button(form, "btOK")->isEnabled());
        Button(form, "btCancel")->click();
        return form.result();
    });
    EXPECT_FALSE(ok);
    // Cancel does not keep the earlier value: "vorher" has to be replaced by an empty string.
    EXPECT_EQ(chosen, QString());
}

}  // namespace template_collection_test
}  // namespace
