// The main window's commands run through the real administrator gate of a
// program object (the scripted user types or refuses the password): which
// commands ask for a set password, the read-only refusal that comes after
// the gate, the posting of a pending edit, and the order of handler and
// refresh steps.
#include "records/main_window/main_command_table.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "core/seams/report_services.h"
#include "platform/system/desktop.h"
#include "support_app/scripted_ui_services.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

class MainCommandsTest : public ::testing::Test {
protected:
    kxtest::TempDir tmp;
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
    std::unique_ptr<TQVProg> prog;
    QStringList log;  // what ran, in order

    MainCommandsTest() {
        const QString exeFolder = QString::fromStdString(tmp.path()) + QStringLiteral("/Programm/");
        QDir().mkpath(exeFolder);
        prog = std::make_unique<TQVProg>(exeFolder + QStringLiteral("kladdix"));
        prog->AdminPassword = HashPassword(QStringLiteral("Rektor#1"), kPasswordHashMinIterations);
    }

    CommandCallbacks Callbacks() {
        CommandCallbacks cb = ProgramCommandCallbacks(*prog);
        cb.postPendingEdit = [this] { log << QStringLiteral("post"); };
        cb.runHandler = [this](const QString& handler, const QString& argument) {
            log << (argument.isEmpty() ? handler : handler + QLatin1Char('(') + argument + QLatin1Char(')'));
        };
        cb.afterStep = [this](AfterStep step) { log << QStringLiteral("after %1").arg(int(step)); };
        return cb;
    }

    bool HandlerRan() const {
        for (const QString& entry : log)
            if (entry != QLatin1String("post") && !entry.startsWith(QLatin1String("after"))) return true;
        return false;
    }
};

// With the administrator password set and not yet entered: refusing the
// prompt stops exactly the gated commands.
TEST_F(MainCommandsTest, WhichCommandsAskForTheAdministratorPassword) {
    const struct {
        const char* caption;
        bool asks;
    } cases[] = {
        {"Import", true},          {"Export", true},          {"Ändern", true},
        {"Fächer", true},          {"Datenprüfung...", true}, {"Schuldaten", true},
        {"Updates", true},         {"Formularordner öffnen", true},
        {"Löschen", false},        {"Versetzung", false},     {"Datensicherung", false},
        {"Filter", false},         {"Markieren", false},
    };
    for (const auto& c : cases) {
        const QString caption = QString::fromUtf8(c.caption);
        SCOPED_TRACE(c.caption);
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        log.clear();
        if (c.asks) caseUi.CancelPassword(QStringLiteral("Administratorkennwort")).AnswerTaskDialog(mrOk);
        const CommandOutcome outcome = RunMainCommand(caption, Callbacks());
        EXPECT_EQ(outcome, c.asks ? CommandOutcome::RefusedByGate : CommandOutcome::Done);
        EXPECT_EQ(caseUi.CallsOf(UiCallKind::Password).size(), c.asks ? 1u : 0u);
        EXPECT_EQ(HandlerRan(), !c.asks);
        EXPECT_EQ(caseUi.PendingAnswers(), 0u);
        EXPECT_TRUE(caseUi.Failures().isEmpty()) << caseUi.Failures().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MainCommandsTest, RightPasswordOpensTheGateOncePerRun) {
    ui.AnswerPassword(QStringLiteral("Rektor#1"), QStringLiteral("Administratorkennwort"));
    EXPECT_EQ(RunMainCommand(QStringLiteral("Export"), Callbacks()), CommandOutcome::Done);
    EXPECT_EQ(RunMainCommand(QStringLiteral("Import"), Callbacks()), CommandOutcome::Done);
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Export")));
    EXPECT_TRUE(log.contains(QStringLiteral("Import")));
}

// A read-only database refuses the guarded commands after the gate: the
// password is asked first, then the read-only message ends the command.
TEST_F(MainCommandsTest, ReadOnlyRefusalComesAfterTheGate) {
    prog->ReadOnly = true;
    for (const char* caption : {"Ändern", "Fächer", "Datenprüfung..."}) {
        SCOPED_TRACE(caption);
        ScriptedUiServices caseUi;
        ScopedUiServices guard(caseUi);
        prog->EnteredAdminPassword.clear();
        log.clear();
        caseUi.AnswerPassword(QStringLiteral("Rektor#1"))
            .AnswerMessage(mrOk, QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit "
                                                "nicht möglich."));
        EXPECT_EQ(RunMainCommand(QString::fromUtf8(caption), Callbacks()), CommandOutcome::RefusedReadOnly);
        ASSERT_EQ(caseUi.Calls().size(), 2u);
        EXPECT_EQ(caseUi.Calls()[0].kind, UiCallKind::Password);
        EXPECT_EQ(caseUi.Calls()[1].kind, UiCallKind::MessageBox);
        EXPECT_TRUE(log.isEmpty()) << "no post, no handler, no refresh: " << log.join(u',').toStdString();
    }
    // A refused gate ends the command before the read-only test.
    prog->EnteredAdminPassword.clear();
    log.clear();
    ui.CancelPassword().AnswerTaskDialog(mrOk);
    EXPECT_EQ(RunMainCommand(QStringLiteral("Ändern"), Callbacks()), CommandOutcome::RefusedByGate);
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());
    // Commands without the guard still run on a read-only database.
    EXPECT_EQ(RunMainCommand(QStringLiteral("Löschen"), Callbacks()), CommandOutcome::Done);
    EXPECT_TRUE(log.contains(QStringLiteral("DeleteOldData")));
}

TEST_F(MainCommandsTest, GuardPostsAPendingEditAndIgnoresItsError) {
    prog->AdminPassword.clear();  // no gate to pass
    CommandCallbacks cb = Callbacks();
    EXPECT_EQ(RunMainCommand(QStringLiteral("Fächer"), cb), CommandOutcome::Done);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("post"));
    EXPECT_EQ(log[1], QStringLiteral("AssignSubjects"));

    log.clear();
    cb.postPendingEdit = [] { throw std::runtime_error("record locked"); };
    EXPECT_EQ(RunMainCommand(QStringLiteral("Ändern"), cb), CommandOutcome::Done);
    EXPECT_TRUE(log.contains(QStringLiteral("ClassBatchChange")));

    // Commands without the guard leave a pending edit alone.
    log.clear();
    EXPECT_EQ(RunMainCommand(QStringLiteral("Versetzung"), Callbacks()), CommandOutcome::Done);
    EXPECT_FALSE(log.contains(QStringLiteral("post")));
}

TEST_F(MainCommandsTest, HandlerThenRefreshStepsInOrder) {
    prog->AdminPassword.clear();
    EXPECT_EQ(RunMainCommand(QStringLiteral("Import"), Callbacks()), CommandOutcome::Done);
    const QStringList expected = {
        QStringLiteral("Import"),
        QStringLiteral("after %1").arg(int(AfterStep::FillChoosersRebuild)),
        QStringLiteral("after %1").arg(int(AfterStep::RefreshGrid)),
        QStringLiteral("after %1").arg(int(AfterStep::TableRefresh)),
        QStringLiteral("after %1").arg(int(AfterStep::GridRepaint)),
        QStringLiteral("after %1").arg(int(AfterStep::UpdateStatus)),
    };
    EXPECT_EQ(log, expected);
    // A refused command refreshes nothing.
    prog->AdminPassword = HashPassword(QStringLiteral("x"), kPasswordHashMinIterations);
    log.clear();
    ui.CancelPassword().AnswerTaskDialog(mrOk);
    EXPECT_EQ(RunMainCommand(QStringLiteral("Import"), Callbacks()), CommandOutcome::RefusedByGate);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(MainCommandsTest, PlacesAndUnknownCaptions) {
    EXPECT_EQ(RunMainCommand(QStringLiteral("Gibt es nicht"), Callbacks()), CommandOutcome::Unknown);
    EXPECT_TRUE(log.isEmpty());
    // The left click on "Filter" opens the filter dialog, the right click
    // only restores the current-pupils filter.
    RunMainCommand(QStringLiteral("Filter"), Callbacks());
    RunMainCommand(CommandPlace::RibbonRightClick, QStringLiteral("Filter"), Callbacks());
    EXPECT_EQ(log.filter(QStringLiteral("Filter")),
              (QStringList{QStringLiteral("EditFilter"), QStringLiteral("ResetFilter")}));
    // The two ways to open a school run the same handler.
    EXPECT_EQ(FindMainCommand(QStringLiteral("Öffnen  "))->handler,
              FindMainCommand(CommandPlace::ApplicationMenu, QStringLiteral("Schule öffnen"))->handler);
    // One handler, three template folders.
    log.clear();
    for (const char* caption : {"Schülerformulare bearbeiten...", "Zeugnisformulare und Zensurenlisten bearbeiten...",
                                "Schülerlisten bearbeiten..."})
        RunMainCommand(QString::fromUtf8(caption), Callbacks());
    EXPECT_EQ(log, (QStringList{QStringLiteral("EditReportTemplates(Schuelerformulare)"),
                                QStringLiteral("EditReportTemplates(Zeugnis)"),
                                QStringLiteral("EditReportTemplates(Schuelerlisten)")}));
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
        const char* handler;
        bool gate;
    } cases[] = {
        {"mnuFormularordner", "OpenFormsFolder", true}, {"mnuDatenpruefung", "DataCheck", true},
        {"btFilterRechts", "ResetFilter", false},       {"StatusPanel2", "ResetFilter", false},
        {"mnuDatensicherung", "DatabaseAdmin", false},  {"btDatensicherung", "DatabaseAdmin", false},
    };
    for (const auto& c : cases) {
        const MainCommand* command = FindMainCommandByObjectName(QString::fromLatin1(c.objectName));
        ASSERT_NE(command, nullptr) << c.objectName;
        EXPECT_EQ(command->handler, QString::fromLatin1(c.handler)) << c.objectName;
        EXPECT_EQ(command->adminGate, c.gate) << c.objectName;
    }
    EXPECT_EQ(FindMainCommandByObjectName(QStringLiteral("btGibtEsNicht")), nullptr);
}

// Without a program object and without a gate of its own, a gated command
// is refused rather than let through.
TEST_F(MainCommandsTest, NoGateAtHandRefusesGatedCommands) {
    ASSERT_EQ(QVProg, nullptr);
    CommandCallbacks cb;
    bool ran = false;
    cb.runHandler = [&](const QString&, const QString&) { ran = true; };
    EXPECT_EQ(RunMainCommand(QStringLiteral("Export"), cb), CommandOutcome::RefusedByGate);
    EXPECT_FALSE(ran);
    EXPECT_EQ(RunMainCommand(QStringLiteral("Statistik"), cb), CommandOutcome::Done);
    EXPECT_TRUE(ran);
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
        "(Zugangdatum<='2024-08-01') AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");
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

}  // namespace
}  // namespace kx
