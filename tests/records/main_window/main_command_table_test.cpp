// The main window's commands run through a registry with the command
// table's policy and the real administrator gate of a program object (the
// scripted user types or refuses the password): which commands ask for a
// set password, the read-only refusal that comes after the gate, the
// posting of a pending edit, the order of work and refresh steps, and the
// not-yet notice of an unregistered name. Then the work of single commands
// and the help pages.
#include "records/main_window/main_command_table.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "core/online/online.h"
#include "core/seams/letter_services.h"
#include "core/seams/main_commands.h"
#include "core/seams/report_services.h"
#include "platform/system/desktop.h"
#include "support_app/scripted_ui_services.h"
#include "support/temp_dir.h"

namespace kx {
namespace {
namespace main_command_table_test {

class MainCommandsTest : public ::testing::Test {
protected:
    kxtest::TempDir tmp;
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    std::unique_ptr<TQVProg> prog;
    TMainCommands commands;  // the registry with the table's policy, as the main window has it
    QStringList log;         // what ran, in order

    MainCommandsTest() {
        const QString exeFolder = QString::fromStdString(tmp.path()) + QStringLiteral("/Programm/");
        QDir().mkpath(exeFolder);
        prog = std::make_unique<TQVProg>(exeFolder + QStringLiteral("kladdix"));
        prog->AdminPassword = HashPassword(QStringLiteral("Rektor#1"), kPasswordHashMinIterations);
        InstallCommandPolicy(commands, Callbacks());
        // Every row's work, as the features register it: the object name
        // goes to the log.
        for (const MainCommand& c : MainCommands())
            commands.Register(c.objectName, [this, name = c.objectName] { log << name; });
    }

    CommandCallbacks Callbacks() {
        CommandCallbacks cb = ProgramCommandCallbacks(*prog);
        cb.postPendingEdit = [this] { log << QStringLiteral("post"); };
        cb.afterStep = [this](AfterStep step) { log << QStringLiteral("after %1").arg(int(step)); };
        return cb;
    }

    bool WorkRan() const {
        for (const QString& entry : log)
            if (entry != QLatin1String("post") && !entry.startsWith(QLatin1String("after"))) return true;
        return false;
    }
};

// With the administrator password set and not yet entered: refusing the
// prompt stops exactly the gated commands.
TEST_F(MainCommandsTest, WhichCommandsAskForTheAdministratorPassword) {
    const struct {
        const char* objectName;
        bool asks;
    } cases[] = {
        {"btImport", true},   {"btExport", true},        {"btAendern", true},          {"btFaecher", true},
        {"mnuDatenpruefung", true}, {"btSchuldaten", true}, {"btUpdates", true},     {"mnuFormularordner", true},
        {"btLoeschen", false}, {"btVersetzung", false},   {"btDatensicherung", false}, {"btFilter", false},
        {"btMarkieren", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objectName);
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        log.clear();
        if (c.asks) caseUi.CancelPassword(QStringLiteral("Administratorkennwort")).AnswerTaskDialog(mrOk);
        EXPECT_TRUE(commands.Run(QString::fromLatin1(c.objectName)));
        EXPECT_EQ(caseUi.CallsOf(UiCallKind::Password).size(), c.asks ? 1u : 0u);
        EXPECT_EQ(WorkRan(), !c.asks);
        if (c.asks) {
            EXPECT_TRUE(log.isEmpty()) << "a refused command refreshes nothing";
        }
        EXPECT_EQ(caseUi.PendingAnswers(), 0u);
        EXPECT_TRUE(caseUi.Failures().isEmpty()) << caseUi.Failures().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MainCommandsTest, RightPasswordOpensTheGateOncePerRun) {
    ui.AnswerPassword(QStringLiteral("Rektor#1"), QStringLiteral("Administratorkennwort"));
    commands.Run(QStringLiteral("btExport"));
    commands.Run(QStringLiteral("btImport"));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("btExport")));
    EXPECT_TRUE(log.contains(QStringLiteral("btImport")));
}

// A read-only database refuses the guarded commands after the gate: the
// password is asked first, then the read-only message ends the command.
TEST_F(MainCommandsTest, ReadOnlyRefusalComesAfterTheGate) {
    prog->ReadOnly = true;
    for (const char* name : {"btAendern", "btFaecher", "mnuDatenpruefung"}) {
        SCOPED_TRACE(name);
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        prog->EnteredAdminPassword.clear();
        log.clear();
        caseUi.AnswerPassword(QStringLiteral("Rektor#1"))
            .AnswerMessage(mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit "
                                                "nicht möglich."));
        commands.Run(QString::fromLatin1(name));
        ASSERT_EQ(caseUi.Calls().size(), 2u);
        EXPECT_EQ(caseUi.Calls()[0].kind, UiCallKind::Password);
        EXPECT_EQ(caseUi.Calls()[1].kind, UiCallKind::MessageBox);
        EXPECT_TRUE(log.isEmpty()) << "no post, no work, no refresh: " << log.join(u',').toStdString();
    }
    // A refused gate ends the command before the read-only test.
    prog->EnteredAdminPassword.clear();
    log.clear();
    ui.CancelPassword().AnswerTaskDialog(mrOk);
    commands.Run(QStringLiteral("btAendern"));
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());
    EXPECT_TRUE(log.isEmpty());
    // Commands without the guard still run on a read-only database.
    commands.Run(QStringLiteral("btLoeschen"));
    EXPECT_TRUE(log.contains(QStringLiteral("btLoeschen")));
}

TEST_F(MainCommandsTest, GuardPostsAPendingEditAndIgnoresItsError) {
    prog->AdminPassword.clear();  // no gate to pass
    commands.Run(QStringLiteral("btFaecher"));
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("post"));
    EXPECT_EQ(log[1], QStringLiteral("btFaecher"));

    log.clear();
    CommandCallbacks failing = Callbacks();
    failing.postPendingEdit = [] { throw std::runtime_error("record locked"); };
    InstallCommandPolicy(commands, failing);
    commands.Run(QStringLiteral("btAendern"));
    EXPECT_TRUE(log.contains(QStringLiteral("btAendern")));
    InstallCommandPolicy(commands, Callbacks());

    // Commands without the guard leave a pending edit alone.
    log.clear();
    commands.Run(QStringLiteral("btVersetzung"));
    EXPECT_FALSE(log.contains(QStringLiteral("post")));
}

TEST_F(MainCommandsTest, WorkThenRefreshStepsInOrder) {
    prog->AdminPassword.clear();
    commands.Run(QStringLiteral("btImport"));
    const QStringList expected = {
        QStringLiteral("btImport"),
        QStringLiteral("after %1").arg(int(AfterStep::FillChoosersRebuild)),
        QStringLiteral("after %1").arg(int(AfterStep::RefreshGrid)),
        QStringLiteral("after %1").arg(int(AfterStep::TableRefresh)),
        QStringLiteral("after %1").arg(int(AfterStep::GridRepaint)),
        QStringLiteral("after %1").arg(int(AfterStep::UpdateStatus)),
    };
    EXPECT_EQ(log, expected);
    // "Anzeige aktualisieren": the table first, then grid and status.
    log.clear();
    commands.Run(QStringLiteral("mnuAnzeigeAktualisieren"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("mnuAnzeigeAktualisieren"),
                                QStringLiteral("after %1").arg(int(AfterStep::TableRefresh)),
                                QStringLiteral("after %1").arg(int(AfterStep::RefreshGrid)),
                                QStringLiteral("after %1").arg(int(AfterStep::UpdateStatus))}));
    // A refused command refreshes nothing.
    prog->AdminPassword = HashPassword(QStringLiteral("x"), kPasswordHashMinIterations);
    log.clear();
    ui.CancelPassword().AnswerTaskDialog(mrOk);
    commands.Run(QStringLiteral("btImport"));
    EXPECT_TRUE(log.isEmpty());
}

// The policy belongs to the registry, not to the registration: work
// registered after the policy was set, or registered again over earlier
// work, runs behind its row all the same.
TEST_F(MainCommandsTest, EveryRegistrationRunsBehindItsRow) {
    prog->ReadOnly = true;
    int ran = 0;
    commands.Register(QStringLiteral("btFaecher"), [&ran] { ++ran; });
    ui.AnswerMessage(mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt"));
    prog->AdminPassword.clear();
    commands.Run(QStringLiteral("btFaecher"));
    EXPECT_EQ(ran, 0);
    prog->ReadOnly = false;
    commands.Run(QStringLiteral("btFaecher"));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    // A name without a row (the idle status panels) runs its work alone.
    log.clear();
    commands.Register(QStringLiteral("StatusPanel0"), [this] { log << QStringLiteral("StatusPanel0"); });
    EXPECT_TRUE(commands.Run(QStringLiteral("StatusPanel0")));
    EXPECT_EQ(log, QStringList{QStringLiteral("StatusPanel0")});
}

// A name nobody registered gives the not-yet notice from the registry,
// named by the caption handed in, else the row's caption, else the name;
// neither gate nor after-steps run for it.
TEST_F(MainCommandsTest, UnregisteredNamesTellTheyAreNotThereYet) {
    const struct {
        const char* objectName;
        const char* caption;  // handed in
        const char* notice;
    } cases[] = {
        {"btNotiz", "", "Notiz ist in dieser Version noch nicht verfügbar."},
        {"btExport", "", "Export ist in dieser Version noch nicht verfügbar."},
        {"mnuBriefe", "", "Briefe und Drucksachen bearbeiten... ist in dieser Version noch nicht verfügbar."},
        {"btAkten", "&Akten ", "Akten ist in dieser Version noch nicht verfügbar."},
        {"btPagerHilfe", "", "btPagerHilfe ist in dieser Version noch nicht verfügbar."},
        {"btGibtEsNicht", "", "btGibtEsNicht ist in dieser Version noch nicht verfügbar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objectName);
        const QString name = QString::fromLatin1(c.objectName);
        commands.Register(name, {});
        EXPECT_FALSE(commands.IsRegistered(name));
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        log.clear();
        caseUi.AnswerMessage(mrOk, QString::fromUtf8(c.notice));
        EXPECT_FALSE(commands.Run(name, QString::fromUtf8(c.caption)));
        EXPECT_EQ(caseUi.CallsOf(UiCallKind::Password).size(), 0u);
        EXPECT_TRUE(log.isEmpty());
        EXPECT_EQ(caseUi.PendingAnswers(), 0u);
        EXPECT_TRUE(caseUi.Failures().isEmpty()) << caseUi.Failures().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MainCommandsTest, PlacesAndUnknownCaptions) {
    EXPECT_EQ(RunMainCommand(QStringLiteral("Gibt es nicht"), Callbacks(), [this] { log << QStringLiteral("x"); }),
              CommandOutcome::Unknown);
    EXPECT_TRUE(log.isEmpty());
    // The left click on "Filter" and the right click are two commands.
    EXPECT_EQ(FindMainCommand(QStringLiteral("Filter"))->objectName, QStringLiteral("btFilter"));
    EXPECT_EQ(FindMainCommand(CommandPlace::RibbonRightClick, QStringLiteral("Filter"))->objectName,
              QStringLiteral("btFilterRechts"));
    EXPECT_EQ(FindMainCommand(CommandPlace::ApplicationMenu, QStringLiteral("Schule öffnen"))->objectName,
              QStringLiteral("mnuSchuleOeffnen"));
    EXPECT_EQ(RunMainCommand(CommandPlace::RibbonRightClick, QStringLiteral("Filter"), Callbacks(),
                             [this] { log << QStringLiteral("reset"); }),
              CommandOutcome::Done);
    EXPECT_EQ(log, (QStringList{QStringLiteral("reset"), QStringLiteral("after %1").arg(int(AfterStep::RefreshGrid)),
                                QStringLiteral("after %1").arg(int(AfterStep::UpdateStatus))}));
}

// The main window's registry keys commands by the control's object name:
// each name leads to exactly one command, and the gated controls are the
// gated commands.
TEST_F(MainCommandsTest, ObjectNamesLeadToTheirCommands) {
    QStringList seen;
    for (const MainCommand& c : MainCommands()) {
        EXPECT_FALSE(c.objectName.isEmpty()) << c.caption.toStdString();
        EXPECT_FALSE(seen.contains(c.objectName)) << c.objectName.toStdString();
        seen << c.objectName;
        EXPECT_EQ(FindMainCommandByObjectName(c.objectName), &c);
    }
    const struct {
        const char* objectName;
        bool gate;
        bool guard;
    } cases[] = {
        {"mnuFormularordner", true, false}, {"mnuDatenpruefung", true, true}, {"btFilterRechts", false, false},
        {"StatusPanel2", false, false},     {"mnuDatensicherung", false, false}, {"btAendern", true, true},
    };
    for (const auto& c : cases) {
        const MainCommand* command = FindMainCommandByObjectName(QString::fromLatin1(c.objectName));
        ASSERT_NE(command, nullptr) << c.objectName;
        EXPECT_EQ(command->adminGate, c.gate) << c.objectName;
        EXPECT_EQ(command->readOnlyGuard, c.guard) << c.objectName;
    }
    EXPECT_EQ(FindMainCommandByObjectName(QStringLiteral("btGibtEsNicht")), nullptr);
}

// Without a program object and without a gate of its own, a gated command
// is refused rather than let through.
TEST_F(MainCommandsTest, NoGateAtHandRefusesGatedCommands) {
    ASSERT_EQ(QVProg, nullptr);
    InstallCommandPolicy(commands, CommandCallbacks{});
    commands.Run(QStringLiteral("btExport"));
    EXPECT_TRUE(log.isEmpty());
    commands.Run(QStringLiteral("btStatistik"));
    EXPECT_EQ(log, QStringList{QStringLiteral("btStatistik")});
}

// ---- the work of single commands ------------------------------------------

// The print chooser and the template chooser answer from the test; every
// call lands in the log. Anything not overridden is the stand-in, which
// would ask the scripted user and so fail the test.
class FakeReports : public PlaceholderReportServices {
public:
    bool chooserOk = false;
    QString chooserCaption;
    int chooserPreview = 0;
    QString templateChoice;
    QStringList log;

    bool TDBPrintFRM_Execute(const QString& preselect, QString& caption, int& preview) override {
        log << QStringLiteral("chooser[%1]").arg(preselect);
        caption = chooserCaption;
        preview = chooserPreview;
        return chooserOk;
    }
    void RunPrintListByCaption(const QString& caption, int preview) override {
        log << QStringLiteral("list %1 %2").arg(caption).arg(preview);
    }
    bool TfrmQVFormularAuswahlFR_SelectReportTemplate(const QString& root, QString& chosen) override {
        log << QStringLiteral("templates ") + root;
        chosen = templateChoice;
        return !chosen.isEmpty();
    }
    void TfrmPreviewFR_DesignTemplateFile(const QString& file) override { log << QStringLiteral("design ") + file; }
};

class FakeLetters : public PlaceholderLetterServices {
public:
    QStringList* log = nullptr;
    void TfrmWPDBText_EditFromTemplate(const QString& root, const QString& file, int flag) override {
        *log << QStringLiteral("letter %1 | %2 | %3").arg(root, file).arg(flag);
    }
};

class CommandWorkTest : public ::testing::Test {
protected:
    kxtest::TempDir tmp;
    QString forms = QString::fromStdString(tmp.path()) + QStringLiteral("/Formulare/");
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    FakeReports reports;
    FakeLetters letters;
    ReportServices* previousReports = SetReportServices(&reports);
    LetterServices* previousLetters = SetLetterServices(&letters);

    CommandWorkTest() {
        letters.log = &reports.log;
        QDir().mkpath(forms);
    }
    ~CommandWorkTest() override {
        SetReportServices(previousReports);
        SetLetterServices(previousLetters);
    }
};

TEST_F(CommandWorkTest, PrintDispatchByTheChosenCaption) {
    const QString root = forms + QStringLiteral("Briefe und Drucksachen/");
    const struct {
        const char* name;
        bool ok;
        const char* caption;
        int preview;
        QStringList expected;  // after the chooser
    } cases[] = {
        {"chooser cancelled", false, "", 0, {}},
        {"cancelled, a caption left over", false, "Klassenliste", 1, {}},
        {"letters", true, "Briefe und Drucksachen", 0, {QStringLiteral("Brief/Text")}},
        {"accident report", true, "Unfallmeldung", 0,
         {QStringLiteral("letter ") + root + QStringLiteral(" | ") + root +
          QStringLiteral("Unfallmeldung/Unfallanzeige Schüler.xqv | 0")}},
        {"parents' letter", true, "Elternbrief", 1,
         {QStringLiteral("letter ") + root + QStringLiteral(" | ") + root + QStringLiteral("Briefe/Elternbrief.xqv | 0")}},
        {"a list with preview", true, "Klassenliste", 1, {QStringLiteral("list Klassenliste 1")}},
        {"a template report printed", true, "Zeugnis Klasse 4.kxr", 0, {QStringLiteral("list Zeugnis Klasse 4.kxr 0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.log.clear();
        reports.chooserOk = c.ok;
        reports.chooserCaption = QString::fromUtf8(c.caption);
        reports.chooserPreview = c.preview;
        RunPrintCommand(forms, [this] { reports.log << QStringLiteral("Brief/Text"); });
        EXPECT_EQ(reports.log, QStringList{QStringLiteral("chooser[]")} + c.expected);
    }
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(CommandWorkTest, LetterNeedsAPupilAndRunsBehindTheWaitWindow) {
    TQVProg prog(QString::fromStdString(tmp.path()) + QStringLiteral("/kladdix"));
    ui.AnswerMessage(mrOk, QStringLiteral("Bitte zunächst Schüler auswählen."));
    RunLetterCommand(0, forms, &prog);
    EXPECT_TRUE(reports.log.isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    bool waitShownDuringEdit = false;
    struct WatchingLetters : FakeLetters {
        TQVProg* prog = nullptr;
        bool* waitShown = nullptr;
        void TfrmWPDBText_EditFromTemplate(const QString& root, const QString& file, int flag) override {
            *waitShown = prog->WaitInfo() != nullptr;
            FakeLetters::TfrmWPDBText_EditFromTemplate(root, file, flag);
        }
    } watching;
    watching.log = &reports.log;
    watching.prog = &prog;
    watching.waitShown = &waitShownDuringEdit;
    SetLetterServices(&watching);
    RunLetterCommand(3, forms, &prog);
    SetLetterServices(&letters);
    EXPECT_EQ(reports.log,
              QStringList{QStringLiteral("letter ") + forms + QStringLiteral("Briefe und Drucksachen/ |  | 0")});
    EXPECT_TRUE(waitShownDuringEdit);
    EXPECT_EQ(prog.WaitInfo(), nullptr) << "hidden when the editor returns";
}

TEST_F(CommandWorkTest, ReportTemplatesOpenOnlyAnExistingKxrFile) {
    const QString folder = forms + QStringLiteral("Schuelerlisten/");
    QDir().mkpath(folder);
    for (const char* name : {"Liste.KXR", "Brief.wjz"}) {
        QFile f(folder + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* name;
        QString choice;
        bool designed;
    } cases[] = {
        {"kxr in any case", folder + QStringLiteral("Liste.KXR"), true},
        {"another kind", folder + QStringLiteral("Brief.wjz"), false},
        {"missing file", folder + QStringLiteral("Weg.kxr"), false},
        {"cancelled", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.log.clear();
        reports.templateChoice = c.choice;
        EditReportTemplates(forms, QStringLiteral("Schuelerlisten"));
        QStringList expected{QStringLiteral("templates ") + forms + QStringLiteral("Schuelerlisten")};
        if (c.designed) expected << QStringLiteral("design ") + c.choice;
        EXPECT_EQ(reports.log, expected);
    }
    // A forms folder that cannot take files: no chooser at all.
    reports.log.clear();
    EditReportTemplates(QString::fromStdString(tmp.path()) + QStringLiteral("/fehlt/"), QStringLiteral("Zeugnis"));
    EXPECT_TRUE(reports.log.isEmpty());
}

TEST(CommandWork, CurrentPupilsFilterSetOnlyWhenAnotherIsInForce) {
    const QString current = QStringLiteral(
        "((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS "
        "NULL))");
    QStringList set;
    const auto setFilter = [&](const QString& f) { set << f; };
    EXPECT_FALSE(RestoreCurrentPupilsFilter(current, current, setFilter));
    EXPECT_TRUE(set.isEmpty()) << "the filter in force stays";
    EXPECT_TRUE(RestoreCurrentPupilsFilter(QStringLiteral("M0=True"), current, setFilter));
    EXPECT_TRUE(RestoreCurrentPupilsFilter(QString(), current, setFilter));
    EXPECT_EQ(set, (QStringList{current, current}));
}

TEST(CommandWork, RecordEditorCentredFirstThenWhereTheUserLeftIt) {
    const QSize screen(1920, 1080);
    RememberedBounds remembered;  // start of the run
    EXPECT_EQ(PlaceRecordEditor(remembered, QSize(801, 601), screen), QRect(559, 239, 801, 601));
    // Larger than the screen: the halves round towards zero.
    EXPECT_EQ(PlaceRecordEditor(remembered, QSize(2001, 1201), screen).topLeft(), QPoint(-40, -60));
    // The user moved and resized it; the next opening takes that place.
    remembered = RememberBounds(QRect(100, 50, 700, 500));
    EXPECT_EQ(remembered.right, 800);
    EXPECT_EQ(remembered.bottom, 550);
    EXPECT_EQ(PlaceRecordEditor(remembered, QSize(801, 601), screen), QRect(100, 50, 700, 500));
    // Moved off to the left: a right edge of 0 or less counts as never placed.
    remembered = RememberBounds(QRect(-700, 10, 700, 500));
    EXPECT_EQ(PlaceRecordEditor(remembered, QSize(800, 600), screen), QRect(560, 240, 800, 600));
}

}  // namespace main_command_table_test
}  // namespace
}  // namespace kx
