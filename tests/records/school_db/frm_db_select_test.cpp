// The school selection over a data folder built by each test: which folders
// count as schools and in which order, the preselection, OK following the
// selection, the sample school for an empty data folder, "Neue Schule", the
// delete notice and the data-folder notice, and the installed dialogs of the
// data module.
#include "records/school_db/frm_db_select.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "support_app/scripted_ui_services.h"
#include "records/school_db/database_dialogs.h"
#include "records/school_db/db_dialog_forms.h"
#include "support/temp_dir.h"

namespace kx {
namespace {
namespace frm_db_select_test {

// Runs the selection dialog against real folders in a temporary directory, with scripted answers
// in place of a user. A test makes the folders, hands their parent to the form with SetDataFolder,
// and then either calls FillDatabaseTree to check the list directly or queues an answer with
// AnswerDialog and calls Execute. The queued lambda gets the open dialog, works its widgets and
// returns the dialog result, so answers must be queued before the call that uses them. The static
// helpers find the widgets by object name.
class DbSelectTest : public ::testing::Test {
protected:
    // The order of these members matters: dataFolder is built from tmp.path(), and uiGuard takes a
    // reference to ui. Members are destroyed in reverse, so the guard goes before the services it
    // refers to.
    kxtest::TempDir tmp;
    QString dataFolder = QString::fromStdString(tmp.path()) + QStringLiteral("/Daten/");
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};

    DbSelectTest() { QDir().mkpath(dataFolder); }

    // ASSERT_TRUE needs a void function and leaves only this helper, so after a failure the
    // calling test still runs on. The names are appended directly because dataFolder ends with a
    // slash.
    void MakeFolders(const QStringList& names) {
        for (const QString& n : names) ASSERT_TRUE(QDir().mkpath(dataFolder + n)) << n.toStdString();
    }

    // The strings must match the object names set in the form; findChild returns null when nothing
    // matches, and the tests use the result without a check.
    static QTreeWidget* Tree(QDialog& form) { return form.findChild<QTreeWidget*>(QStringLiteral("tvFormu")); }
    static QPushButton* Ok(QDialog& form) { return form.findChild<QPushButton*>(QStringLiteral("btOK")); }
    static QAction* Action(QDialog& form, const char* name) {
        return form.findChild<QAction*>(QString::fromLatin1(name));
    }

    // Reads the top-level rows from top to bottom, so comparing the result with a list checks the
    // order as well as the names.
    static QStringList Listed(QDialog& form) {
        QStringList out;
        QTreeWidget* tree = Tree(form);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
        return out;
    }
    // An empty string stands for no selection.
    static QString Selected(QDialog& form) {
        const QList<QTreeWidgetItem*> sel = Tree(form)->selectedItems();
        return sel.isEmpty() ? QString() : sel.first()->text(0);
    }
};

TEST_F(DbSelectTest, FixtureFolderListsTheSchoolsAndSelectsTheFirst) {
    MakeFolders({QStringLiteral("_Backup"), QStringLiteral("Backup"), QStringLiteral("Formulare"),
                 QStringLiteral("Musterschule"), QStringLiteral("Zweite Schule")});
    QFile file(dataFolder + QStringLiteral("Notizen.txt"));  // a file is no school
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    TfrmDBSelect form;
    form.SetDataFolder(dataFolder);
    // Set inside the lambda, so the later check proves that the expectations in it really ran.
    bool checked = false;
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(Listed(d), (QStringList{QStringLiteral("Musterschule"), QStringLiteral("Zweite Schule")}));
        EXPECT_EQ(Selected(d), QStringLiteral("Musterschule"));
        EXPECT_TRUE(Ok(d)->isEnabled());
        EXPECT_TRUE(Action(d, "mnuSelect")->isEnabled());
        EXPECT_TRUE(Action(d, "mnuDelete")->isEnabled());
        checked = true;
        Ok(d)->click();
        return d.result();
    }, QStringLiteral("TfrmDBSelect"));
    EXPECT_TRUE(form.Execute());
    EXPECT_TRUE(checked);
    EXPECT_EQ(form.ChosenName(), QStringLiteral("Musterschule"));
    EXPECT_EQ(ui.Calls().front().caption, QStringLiteral("Schule auswählen"));
}

TEST_F(DbSelectTest, NonSchoolFoldersInAnyCaseAndCaselessOrder) {
    // Reserved names count only as a whole: "backup" is dropped but "BACKUP2" and "Formulare alt"
    // stay. An underscore excludes a folder only at the start, so "_alt" goes and "Mein_Ordner"
    // stays. In the second row "Ährenfeld" precedes "alpha" because, with Ä taken as A, h comes
    // before l.
    const struct {
        const char* name;
        QStringList folders;
        QStringList listed;
    } cases[] = {
        {"reserved names in any case",
         {QStringLiteral("backup"), QStringLiteral("BACKUP2"), QStringLiteral("formulare"), QStringLiteral("FORMULARE"),
          QStringLiteral("_alt"), QStringLiteral("Mein_Ordner"), QStringLiteral("Formulare alt")},
         {QStringLiteral("BACKUP2"), QStringLiteral("Formulare alt"), QStringLiteral("Mein_Ordner")}},
        {"case does not order; accented letters sort as their base letter",
         {QStringLiteral("zweite"), QStringLiteral("Berg"), QStringLiteral("alpha"), QStringLiteral("Ährenfeld"),
          QStringLiteral("Zentral")},
         {QStringLiteral("Ährenfeld"), QStringLiteral("alpha"), QStringLiteral("Berg"), QStringLiteral("Zentral"),
          QStringLiteral("zweite")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDir own;
        const QString folder = QString::fromStdString(own.path()) + QLatin1Char('/');
        for (const QString& n : c.folders) ASSERT_TRUE(QDir().mkpath(folder + n));
        TfrmDBSelect form;
        form.SetDataFolder(folder);
        form.FillDatabaseTree();
        EXPECT_EQ(Listed(form), c.listed);
        // Holds only for rows that list two or more schools, since a single school is left
        // unselected.
        EXPECT_EQ(Selected(form), c.listed.first());
    }
}

TEST_F(DbSelectTest, OneSchoolIsListedUnselectedAndOkWaitsForTheUser) {
    MakeFolders({QStringLiteral("Backup"), QStringLiteral("Grundschule Nord")});
    TfrmDBSelect form;
    form.SetDataFolder(dataFolder);
    ui.AnswerDialog([&](QDialog& d) {
        EXPECT_EQ(Listed(d), QStringList{QStringLiteral("Grundschule Nord")});
        EXPECT_EQ(Selected(d), QString());
        EXPECT_FALSE(Ok(d)->isEnabled());
        // Double click and "Datenbank auswählen" do nothing without a school.
        emit Tree(d)->itemDoubleClicked(Tree(d)->topLevelItem(0), 0);
        Action(d, "mnuSelect")->trigger();
        // A new QDialog already has the result Rejected, so this shows that neither the double
        // click nor the action accepted the dialog.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(Action(d, "mnuDelete")->isEnabled());
        // Making the row current also selects it, which enables OK; the same action that did
        // nothing before now accepts the dialog.
        Tree(d)->setCurrentItem(Tree(d)->topLevelItem(0));
        EXPECT_TRUE(Ok(d)->isEnabled());
        Action(d, "mnuSelect")->trigger();
        return d.result();
    });
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(form.ChosenName(), QStringLiteral("Grundschule Nord"));
}

TEST_F(DbSelectTest, CancelLeavesNoChosenName) {
    // With two schools the first is preselected, so the empty ChosenName below shows that a mere
    // preselection is not reported after Cancel.
    MakeFolders({QStringLiteral("A-Schule"), QStringLiteral("B-Schule")});
    TfrmDBSelect form;
    form.SetDataFolder(dataFolder);
    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("btCancel"))->click();
        return d.result();
    });
    EXPECT_FALSE(form.Execute());
    EXPECT_TRUE(form.ChosenName().isEmpty());
}

TEST_F(DbSelectTest, SampleSchoolOnlyWhenNoSchoolIsListed) {
    const struct {
        const char* name;
        QStringList folders;
        int unpacks;
        QStringList listed;
    } cases[] = {
        {"empty data folder", {}, 1, {QStringLiteral("Musterschule")}},
        {"only folders that are no schools",
         {QStringLiteral("Backup"), QStringLiteral("_Backup"), QStringLiteral("Formulare")},
         1,
         {QStringLiteral("Musterschule")}},
        {"a school exists", {QStringLiteral("Eigene Schule")}, 0, {QStringLiteral("Eigene Schule")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDir own;
        // No slash at the end here, unlike the fixture's folder. The callback below appends the
        // school name straight to form.DataFolder(), so the row passes only if the form supplies
        // the separator; otherwise "DatenMusterschule" would appear beside the folder.
        const QString folder = QString::fromStdString(own.path()) + QStringLiteral("/Daten");
        QDir().mkpath(folder);
        for (const QString& n : c.folders) ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + n));
        // Services of its own for each row keep an unused answer or a recorded call from reaching
        // the next row.
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        TfrmDBSelect form;
        form.SetDataFolder(folder);
        int unpacks = 0;
        // Stands in for the unpacking by making just the folder. The list is read while the dialog
        // is open, so the folder must exist before the form fills the tree for display.
        form.OnUnpackSampleSchool = [&] {
            ++unpacks;
            QDir().mkpath(form.DataFolder() + QStringLiteral("Musterschule"));
        };
        QStringList seen;
        caseUi.AnswerDialog([&](QDialog& d) {
            seen = Listed(d);
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(form.Execute());
        EXPECT_EQ(unpacks, c.unpacks);
        EXPECT_EQ(seen, c.listed);
    }
}

TEST_F(DbSelectTest, NewSchoolRelistsOnlyWhenOneWasCreated) {
    MakeFolders({QStringLiteral("Alt")});
    for (const bool created : {true, false}) {
        SCOPED_TRACE(created ? "created" : "cancelled");
        TfrmDBSelect form;
        form.SetDataFolder(dataFolder);
        form.FillDatabaseTree();
        QStringList presets;
        form.OnCreateSchoolDatabase = [&](const QString& preset) {
            presets << preset;
            // Both rounds make the folder and differ only in the returned value. After false the
            // list still shows "Alt" alone although "Neu" is on the disk, which proves that the
            // tree was not read again.
            QDir().mkpath(dataFolder + QStringLiteral("Neu"));  // a folder may appear either way
            return created;
        };
        form.findChild<QPushButton*>(QStringLiteral("btNew"))->click();
        EXPECT_EQ(presets, QStringList{QString()});
        const QStringList expected = created ? QStringList{QStringLiteral("Alt"), QStringLiteral("Neu")}
                                             : QStringList{QStringLiteral("Alt")};
        EXPECT_EQ(Listed(form), expected);
        // Without this the second round would list "Neu" from its first FillDatabaseTree, and the
        // expected "Alt" alone would fail.
        QDir(dataFolder + QStringLiteral("Neu")).removeRecursively();
    }
}

TEST_F(DbSelectTest, DeleteOnlyTellsHowAndHelpShowsTheDataFolder) {
    MakeFolders({QStringLiteral("Musterschule"), QStringLiteral("Zweite Schule")});
    TfrmDBSelect form;
    form.SetDataFolder(dataFolder);
    form.FillDatabaseTree();
    // One answer for each of the two notices: the message from the delete action, then the task
    // dialog from the help button.
    ui.AnswerMessage(mrOk).AnswerTaskDialog(mrOk);
    // Acts on the preselected first school, which is why the expected text ends with the path of
    // "Musterschule".
    Action(form, "mnuDelete")->trigger();
    form.findChild<QPushButton*>(QStringLiteral("btHelp"))->click();
    // An assertion rather than an expectation, because the lines below index both calls.
    ASSERT_EQ(ui.Calls().size(), 2u);
    EXPECT_EQ(ui.Calls()[0].text, QStringLiteral("Datenbank löschen:\nLöschen Sie im Explorer den entsprechenden "
                                                 "Datenordner.\n\n") +
                                      dataFolder + QStringLiteral("Musterschule"));
    EXPECT_TRUE(QDir(dataFolder + QStringLiteral("Musterschule")).exists()) << "nothing is deleted";
    const UiCall& help = ui.Calls()[1];
    EXPECT_EQ(help.instruction, QStringLiteral("Aktueller Datenordner"));
    EXPECT_TRUE(help.content.startsWith(QStringLiteral("<B>") + dataFolder + QStringLiteral("</B><BR><BR>")))
        << help.content.toStdString();
    EXPECT_TRUE(help.content.contains(QStringLiteral("Über \"Datei>Datensicherung>Speichern\"")));
}

// The data module reaches the forms through DbDialogs().
TEST_F(DbSelectTest, InstalledFormsAnswerTheDataModule) {
    MakeFolders({QStringLiteral("Musterschule"), QStringLiteral("Zweite Schule")});
    {
        // The forms are installed only while this object lives; the check after the block relies
        // on its destruction.
        DatabaseDialogForms forms;
        ASSERT_EQ(&DbDialogs(), &forms);
        ui.AnswerDialog([](QDialog& d) {
            // Picks the second row, not the preselected first, so the name returned must come from
            // the user's choice.
            Tree(d)->setCurrentItem(Tree(d)->topLevelItem(1));
            Ok(d)->click();
            return d.result();
        }, QStringLiteral("TfrmDBSelect"));
        QString chosen;
        EXPECT_TRUE(DbDialogs().SelectSchool(dataFolder, &chosen));
        EXPECT_EQ(chosen, QStringLiteral("Zweite Schule"));

        ui.AnswerDialog([](QDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            return d.result();
        }, QStringLiteral("TfrmDBNew"));
        QString name = QStringLiteral("unchanged");
        int start = -7;
        EXPECT_FALSE(DbDialogs().NewSchool(QString(), &name, &start));
        EXPECT_EQ(name, QStringLiteral("unchanged"));
    }
    // The pointer form of dynamic_cast gives null for another type, so this checks which
    // implementation DbDialogs() now returns.
    EXPECT_TRUE(dynamic_cast<PendingDatabaseDialogs*>(&DbDialogs()) != nullptr) << "the stand-in is back";
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace frm_db_select_test
}  // namespace
}  // namespace kx
