// The template chooser over folders written by the test: the lazily filled
// tree with its placeholders, the chosen path, the preset, and a missing root
// folder.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"
#include "reports/templates/frm_qv_formular_auswahl_fr.h"
#include "support_app/scripted_ui_services.h"

namespace kx {
namespace {
namespace frm_qv_formular_auswahl_fr_test {

// Runs the template chooser over a small folder tree and checks which nodes it shows, which of
// them can be confirmed and which path comes back. SetUp writes the files; Choose queues the
// scripted action, opens the dialog on root and returns its result together with the chosen path.
// Because root is read when Choose runs, a test can point it elsewhere first. The action works on
// the live dialog through the static helpers, which find nodes by their text, and teardown fails
// on unanswered or unexpected dialogs.
class TemplateChooser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        root = temp.FilePath(QStringLiteral("Schuelerlisten"));
        // This name and the next differ in case alone, so the tests need a file system that keeps
        // both files.
        Touch(QStringLiteral("Klassenliste.kxr"));
        Touch(QStringLiteral("klassenliste.kxr"));
        // The dot inside the name checks that just the final extension is removed: the node reads
        // "Liste.Klasse 5".
        Touch(QStringLiteral("Liste.Klasse 5.kxr"));
        // Not a template, so it must not appear in the tree.
        Touch(QStringLiteral("Notizen.txt"));
        Touch(QStringLiteral("Adressen/Anschriften.kxr"));
        Touch(QStringLiteral("Adressen/Etiketten/Zweckform.kxr"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Leer")));
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // Makes the missing parent folders and then an empty file; opening it for writing is enough to
    // create it, and the destructor closes it.
    void Touch(const QString& relative) {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    static QTreeWidget& Tree(QDialog& d) { return *d.findChild<QTreeWidget*>(QStringLiteral("tvFormu")); }
    static QPushButton& OK(QDialog& d) { return *d.findChild<QPushButton*>(QStringLiteral("btOK")); }
    // A null parent means the top level. The comparison is exact, so "Klassenliste" and
    // "klassenliste" are different nodes. It sees what the tree holds at the moment: a folder that
    // hasn't been expanded has its placeholder and nothing else.
    static QTreeWidgetItem* Child(QTreeWidget& tree, QTreeWidgetItem* parent, const QString& text) {
        const int n = parent ? parent->childCount() : tree.topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
            if (item->text(0) == text) return item;
        }
        return nullptr;
    }
    // Texts and image indexes of a level.
    static QStringList Level(QTreeWidget& tree, QTreeWidgetItem* parent) {
        QStringList out;
        const int n = parent ? parent->childCount() : tree.topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem* item = parent ? parent->child(i) : tree.topLevelItem(i);
            // The image index tells nodes apart where the text doesn't: in these tests folders
            // have 0 and templates 5, while the placeholder has 4 below a top-level folder and 3
            // one level deeper.
            out << QStringLiteral("%1 (%2)").arg(item->text(0)).arg(TfrmQVFormularAuswahlFR::ImageOf(item));
        }
        return out;
    }
    bool Choose(const QString& preset, std::function<int(QDialog&)> action, QString& chosen) {
        ui.AnswerDialog(std::move(action));
        TfrmQVFormularAuswahlFR dialog;
        // The folder has to be set before the call below, which fills the tree and runs the
        // dialog.
        dialog.RootFolder = root;
        const bool ok = dialog.SelectReportTemplate(preset);
        // Copied out here because the dialog ends with this function.
        chosen = dialog.ChosenPath;
        return ok;
    }

    PrivateTempDir temp;
    QString root;
    ScriptedUiServices ui;
    ScopedUiServices guard{ui};
};

TEST_F(TemplateChooser, FoldersFillWhenExpandedWithPlaceholders) {
    QString chosen;
    EXPECT_FALSE(Choose(
        QString(),
        [](QDialog& d) {
            QTreeWidget& tree = Tree(d);
            EXPECT_EQ(d.windowTitle(), "Formular auswählen");
            // Folders come before templates, although "Leer" sorts after "Klassenliste".
            EXPECT_EQ(Level(tree, nullptr),
                      (QStringList{"Adressen (0)", "Leer (0)", "Klassenliste (5)", "klassenliste (5)",
                                   "Liste.Klasse 5 (5)"}));
            QTreeWidgetItem* adressen = Child(tree, nullptr, QStringLiteral("Adressen"));
            // Before it is expanded the folder claims to hold no template, even though it does.
            // Expanding replaces the placeholder with the real entries.
            EXPECT_EQ(Level(tree, adressen), QStringList{"kein Formular installiert (4)"});
            adressen->setExpanded(true);
            EXPECT_EQ(Level(tree, adressen), (QStringList{"Etiketten (0)", "Anschriften (5)"}));
            EXPECT_EQ(Level(tree, Child(tree, adressen, QStringLiteral("Etiketten"))),
                      QStringList{"kein Formular installiert (3)"});
            QTreeWidgetItem* leer = Child(tree, nullptr, QStringLiteral("Leer"));
            leer->setExpanded(true);
            // An empty folder keeps its placeholder after expanding, so here the text is true.
            EXPECT_EQ(Level(tree, leer), QStringList{"kein Formular installiert (4)"});
            // Neither a placeholder nor a folder can be confirmed.
            tree.setCurrentItem(leer->child(0));
            EXPECT_FALSE(OK(d).isEnabled());
            tree.setCurrentItem(Child(tree, adressen, QStringLiteral("Anschriften")));
            EXPECT_TRUE(OK(d).isEnabled());
            tree.setCurrentItem(adressen);
            EXPECT_FALSE(OK(d).isEnabled());
            d.findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
            return d.result();
        },
        chosen));
    // A template was current for a while, yet a cancelled dialog gives no path.
    EXPECT_EQ(chosen, "");
}

TEST_F(TemplateChooser, ChosenTemplatesGiveTheirRealPaths) {
    struct Case {
        const char* node;
        const char* file;
    };
    for (const Case c : {Case{"Liste.Klasse 5", "Liste.Klasse 5.kxr"}, Case{"Adressen/Anschriften", "Adressen/Anschriften.kxr"}}) {
        QString chosen;
        EXPECT_TRUE(Choose(
            QString(),
            [&](QDialog& d) {
                QTreeWidget& tree = Tree(d);
                QTreeWidgetItem* node = nullptr;
                // Walks down one part at a time. For "Adressen/Anschriften" the folder has to be
                // expanded before its template can be found, because until then it holds just the
                // placeholder.
                for (const QString& part : QString::fromUtf8(c.node).split(QLatin1Char('/'))) {
                    node = Child(tree, node, part);
                    // A missing node rejects the dialog, so the expectation around Choose fails
                    // and names the case instead of a null pointer being used.
                    if (node == nullptr) return int(QDialog::Rejected);
                    node->setExpanded(true);
                }
                tree.setCurrentItem(node);
                OK(d).click();
                return d.result();
            },
            chosen))
            << c.node;
        // Both sides are made absolute, so the comparison doesn't depend on how the path is
        // written.
        EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(), QFileInfo(root + QLatin1Char('/') + c.file).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(chosen).isFile()) << chosen.toStdString();
    }
}

TEST_F(TemplateChooser, PresetSelectsTheNameWrittenWithCase) {
    QString chosen;
    EXPECT_TRUE(Choose(QStringLiteral("klassenliste"),
                       [](QDialog& d) {
                           // "Klassenliste" stands before this node in the tree, so a search that
                           // ignored case would stop at the wrong one.
                           EXPECT_EQ(Tree(d).currentItem()->text(0), "klassenliste");
                           EXPECT_TRUE(OK(d).isEnabled());
                           OK(d).click();
                           return d.result();
                       },
                       chosen));
    EXPECT_EQ(QFileInfo(chosen).fileName(), "klassenliste.kxr");
    // A preset folder is expanded.
    EXPECT_FALSE(Choose(QStringLiteral("Adressen"),
                        [](QDialog& d) {
                            QTreeWidgetItem* current = Tree(d).currentItem();
                            EXPECT_EQ(current->text(0), "Adressen");
                            EXPECT_TRUE(current->isExpanded());
                            // The two entries are "Etiketten" and "Anschriften"; the placeholder
                            // is gone, so the preset fills the folder just as expanding by hand
                            // does.
                            EXPECT_EQ(current->childCount(), 2);
                            EXPECT_FALSE(OK(d).isEnabled());
                            return int(QDialog::Rejected);
                        },
                        chosen));
}

TEST_F(TemplateChooser, MissingRootFolderIsError202WithAnEmptyTree) {
    // Replaces the folder from SetUp with a path that nothing creates.
    root = temp.FilePath(QStringLiteral("fehlt"));
    // Queued before Choose adds the dialog's own answer, as the message comes first.
    ui.AnswerMessage(mrOk, QStringLiteral("Fehler 202:"));
    QString chosen;
    EXPECT_FALSE(Choose(QString(),
                        [](QDialog& d) {
                            EXPECT_EQ(Tree(d).topLevelItemCount(), 0);
                            EXPECT_FALSE(OK(d).isEnabled());
                            return int(QDialog::Rejected);
                        },
                        chosen));
    // Fatal, because the next lines read the first two calls by index.
    ASSERT_GE(ui.Calls().size(), 2u);
    EXPECT_EQ(ui.Calls()[0].kind, UiCallKind::Beep);
    EXPECT_TRUE(ui.Calls()[1].text.contains(QStringLiteral("Der ausgewählte Formularordner wurde nicht gefunden.")));
}

}  // namespace frm_qv_formular_auswahl_fr_test
}  // namespace
}  // namespace kx
