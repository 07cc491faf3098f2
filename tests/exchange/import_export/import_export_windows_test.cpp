// The import and export windows on recording stand-ins for the operations
// they start: which operation each row reaches (the XML rows by the file's
// root element), the administrator gate and the read-only refusal before
// every import, the display freeze and its end also after a failure, and
// the dBase row's remembered file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "core/program/password_hash.h"
#include "exchange/import_export/frm_datenexport.h"
#include "exchange/import_export/frm_datenimport.h"
#include "exchange/import_export/import_export.h"
#include "records/dm_data_fixture.h"

namespace kxtest {
namespace {
namespace import_export_windows_test {

// Queued as the expected message for each case whose call column is empty, on the pupil row as
// well as on the absence row.
const QString kNoUsableData = QStringLiteral("Die ausgewählte XML-Datei enthält keine verwendbaren Daten.");
const QString kReadOnly =
    QStringLiteral("Die Datenbank ist schreibgeschützt. Veränderungen sind zur Zeit nicht möglich.");

// Throws instead of returning null, so a button that is no longer found fails the test with its
// name instead of crashing on a null reference.
QPushButton& Button(QWidget& window, const char* name) {
    auto* b = window.findChild<QPushButton*>(QString::fromLatin1(name));
    if (b == nullptr) throw std::runtime_error(std::string("no button ") + name);
    return *b;
}

class ImportExportWindowTest : public DataModuleFixture {
protected:
    // The base fixture must be up before the school is written and opened. A failed ASSERT in
    // SetUp makes gtest skip the test body, so no test runs against a closed pupil table.
    void SetUp() override {
        DataModuleFixture::SetUp();
        MakeSchool({{"Abel", "5a"}, {"Berg", "6a"}});
        ASSERT_TRUE(Open());
    }
    // An answer still pending means a window never asked for it, so each answer a test queues is
    // also a check that its prompt appeared. Both checks read the script before the base fixture
    // is torn down.
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        DataModuleFixture::TearDown();
    }

    // Stand-ins that record each call as "name" or "name(argument)", with
    // " frozen" when the pupil table's display was off during the call.
    kx::ImportExportOperations Recording() {
        kx::ImportExportOperations ops;
        // The display state is read when the operation runs, not when Recording() builds the set.
        // That is how a freeze the window applies just around the call becomes visible in the
        // recorded text.
        auto record = [this](const QString& what) {
            calls << what + (dm->tbDaten.ControlsDisabled() ? QStringLiteral(" frozen") : QString());
        };
        // The returned lambdas hold their own copies of record and name, because they are called
        // after this function has returned and its locals are gone. The same holds for withFile.
        auto named = [record](const char* name) { return [record, name] { record(QString::fromLatin1(name)); }; };
        // Only the file name is recorded, without its folder, so the expected texts do not depend
        // on where the temporary folder lies.
        auto withFile = [record](const char* name) {
            return [record, name](const QString& file) {
                record(QString::fromLatin1(name) + QStringLiteral("(") + QFileInfo(file).fileName() + QStringLiteral(")"));
            };
        };
        ops.importSchuelerXml = withFile("ImportSchuelerXml");
        ops.importDanisXml = withFile("ImportDanisXml");
        ops.importFehlzeitenXml = withFile("ImportFehlzeitenXml");
        ops.importDbf = [this, record](const QString& last) {
            record(QStringLiteral("TfrmImportData(") + last + QStringLiteral(")"));
            return dbfChosen;
        };
        ops.importGrid = named("TfrmImportSchuelerTabelle");
        ops.importSibling = [record](kx::SiblingProduct p) {
            record(QString::fromUtf8(kx::SiblingProductOf(p).productName));
        };
        ops.importExchangeFile = named("ImportExchangeFile");
        // One operation serves both windows; the flag tells the import window's row (true) from
        // the export window's row (false).
        ops.schoolTransfer = [record](bool importPage) {
            record(importPage ? QStringLiteral("TfrmDatenaustauschSchulen(tbsEinlesen)")
                              : QStringLiteral("TfrmDatenaustauschSchulen(tbsErzeugen)"));
        };
        ops.exportSchuelerXml = named("ExportSchuelerXml");
        ops.exportSchuelerDbf = named("ExportSchuelerDbf");
        ops.exportSchuelerText = named("ExportSchuelerText");
        ops.exportSchuelerXls = named("ExportSchuelerXls");
        ops.exportFahrschuelerDbf = named("ExportFahrschuelerDbf");
        ops.exportGesundheitsamtDbf = named("ExportGesundheitsamtDbf");
        ops.exportIZN = named("TfrmExportIZN");
        ops.exportExchangeFile = [record](const QString& schulform, int stufe, const QString& klasse) {
            record(QStringLiteral("ExportExchangeFile(%1,%2,%3)").arg(schulform).arg(stufe).arg(klasse));
        };
        return ops;
    }

    // Opening with WriteOnly truncates, so a loop can reuse one name for different contents. The
    // QFile is destroyed on return, which flushes and closes the file before a window reads it.
    QString XmlFile(const QString& name, const QByteArray& content) {
        const QString path = temp.FilePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // The window is never shown or executed. click() runs the connected handler before it returns,
    // so the caller can check the recorded calls right afterwards, when the window is already
    // gone.
    void ClickImport(const char* button, kx::ImportExportOperations ops) {
        kx::TfrmDatenimport window(*dm, std::move(ops));
        Button(window, button).click();
    }
    void ClickImport(const char* button) { ClickImport(button, Recording()); }
    void ClickExport(const char* button, kx::MainWindowChoice choice = {}) {
        kx::TfrmDatenexport window(*dm, Recording(), [choice] { return choice; });
        Button(window, button).click();
    }

    // Clearing the entered password matters in loops: a correct entry left from an earlier pass
    // would otherwise still open the gate.
    void SetAdminPassword() {
        prog->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
        prog->EnteredAdminPassword.clear();
    }

    // Grows across clicks within a test, so tests that compare the whole list per case clear it
    // first.
    QStringList calls;
    QString dbfChosen;
};

// ---- the XML rows ------------------------------------------------------------------------

TEST_F(ImportExportWindowTest, TheXmlRowsGoToTheirReaderByTheRootElement) {
    // The pupil row sends only the exact name "danis" to the Danis reader. "Danis" and the
    // prefixed "x:danis" go to the program's own reader, as does any other root, even that of the
    // absence file. The absence row is strict instead: it accepts just "QVS-Schulversaeumnisse",
    // case included, and runs without the freeze.
    const struct {
        const char* button;
        const char* content;
        const char* call;  // empty: the plain message that the file is of no use
    } cases[] = {
        {"BitBtn2", "<danis><schueler/></danis>", "ImportDanisXml(f.xml) frozen"},
        {"BitBtn2", "<Danis/>", "ImportSchuelerXml(f.xml) frozen"},
        {"BitBtn2", "<?xml version=\"1.0\"?>\n<QVS-Schule><Schueler/></QVS-Schule>", "ImportSchuelerXml(f.xml) frozen"},
        {"BitBtn2", "<QVS-Schulversaeumnisse/>", "ImportSchuelerXml(f.xml) frozen"},
        {"BitBtn2", "<x:danis xmlns:x=\"urn:x\"/>", "ImportSchuelerXml(f.xml) frozen"},
        {"BitBtn2", "", ""},
        {"BitBtn2", "kein XML", ""},
        {"BitBtn8", "<QVS-Schulversaeumnisse><Fehlzeit/></QVS-Schulversaeumnisse>", "ImportFehlzeitenXml(f.xml)"},
        {"BitBtn8", "<danis/>", ""},
        {"BitBtn8", "<QVS-Schule/>", ""},
        {"BitBtn8", "<qvs-schulversaeumnisse/>", ""},
        {"BitBtn8", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.content);
        calls.clear();
        ui.AnswerOpenFile(XmlFile(QStringLiteral("f.xml"), c.content));
        if (*c.call == '\0') ui.AnswerMessage(kx::mrOk, kNoUsableData);
        ClickImport(c.button);
        EXPECT_EQ(calls, *c.call == '\0' ? QStringList() : QStringList{QString::fromUtf8(c.call)});
        // Checked per case as well as in TearDown, so an unused answer is reported under the case
        // that queued it and cannot be taken by the next one.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        const auto opens = ui.CallsOf(kx::UiCallKind::OpenFile);
        ASSERT_FALSE(opens.empty());
        // The script keeps the calls of earlier cases, so the last entry belongs to this click.
        // The ASSERT before it keeps back() from being called on an empty list.
        EXPECT_EQ(opens.back().caption, "XML-Datei öffnen...");
        EXPECT_FALSE(dm->tbDaten.ControlsDisabled());
    }
}

// The dispatch hands foreign roots to the own reader, so refusing them is that reader's job. This
// test therefore runs the program's real operations instead of the recording ones and checks that
// the two pupils from SetUp are unchanged.
TEST_F(ImportExportWindowTest, TheOwnReaderRejectsForeignRootsThePupilRowHandsIt) {
    for (const char* content : {"<Danis><schueler/></Danis>", "<QVS-Schulversaeumnisse/>"}) {
        SCOPED_TRACE(content);
        ui.AnswerOpenFile(XmlFile(QStringLiteral("fremd.xml"), content))
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datei enthält keine verwendbaren Daten"));
        ClickImport("BitBtn2", kx::ProgramImportExportOperations(*dm));
    }
    EXPECT_EQ(Rows({"Name"}), (std::vector<std::string>{"Abel", "Berg"})) << "nothing written";
    EXPECT_FALSE(dm->tbDaten.ControlsDisabled());
}

TEST_F(ImportExportWindowTest, NoFileChosenInTheXmlRowsDoesNothingAndShowsNothing) {
    for (const char* button : {"BitBtn2", "BitBtn8"}) {
        ui.AnswerOpenFile(QString());
        ClickImport(button);
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).empty());
}

// ---- gates ------------------------------------------------------------------------------------

// Every import row with what it reaches once let through.
struct ImportRow {
    const char* button;
    const char* call;
    bool asksXmlFile;
};
// The call texts also pin the freeze: the pupil XML row and the four sibling products run with the
// display off, the other five rows do not. "TfrmImportData()" has an empty argument because this
// test stores no dBase file beforehand.
const ImportRow kImports[] = {
    {"BitBtn2", "ImportSchuelerXml(p.xml) frozen", true},
    {"BitBtn3", "TfrmImportData()", false},
    {"btImportSchuelerTabelle", "TfrmImportSchuelerTabelle", false},
    {"btImportWJ7", "QVS Zensaro 7 frozen", false},
    {"btImportWJ6", "QVS Zensaro 6 frozen", false},
    {"btImportWJ5", "QVS Zensaro 5 frozen", false},
    {"BitBtn1", "QVS Medianor frozen", false},
    {"BitBtn8", "ImportFehlzeitenXml(a.xml)", true},
    {"btImportQVSAustausch", "ImportExchangeFile", false},
    {"btImportZugaenger", "TfrmDatenaustauschSchulen(tbsEinlesen)", false},
};

TEST_F(ImportExportWindowTest, EveryImportPassesTheGateAndRefusesAReadOnlySchool) {
    const QString pupils = XmlFile(QStringLiteral("p.xml"), "<QVS-Schule/>");
    const QString absences = XmlFile(QStringLiteral("a.xml"), "<QVS-Schulversaeumnisse/>");
    for (const ImportRow& row : kImports) {
        SCOPED_TRACE(row.button);
        // The absence row needs a file with its own root element. For rows that ask for no file
        // the value goes unused.
        const QString file = QString::fromLatin1(row.button) == QLatin1String("BitBtn8") ? absences : pupils;
        // A refused gate: nothing opens.
        SetAdminPassword();
        // The previous row ended with the school read-only; without this reset the click below
        // would not test the password gate alone.
        prog->ReadOnly = false;
        calls.clear();
        ui.CancelPassword().AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
        ClickImport(row.button);
        EXPECT_TRUE(calls.isEmpty());
        // A correct entry (as the main window's gate leaves it) passes
        // without a second prompt.
        ui.AnswerPassword(QStringLiteral("Rektor#1"));
        // Calling the check directly uses up the queued password and leaves the entry in the
        // program, the state in which a user reaches this window. The file answer is queued only
        // after that.
        ASSERT_TRUE(prog->CheckAdminPassword());
        if (row.asksXmlFile) ui.AnswerOpenFile(file);
        // Counted before the click, since the script's list also holds the prompts of earlier
        // rows; an equal count afterwards means the window did not ask again.
        const auto prompts = ui.CallsOf(kx::UiCallKind::Dialog).size();
        ClickImport(row.button);
        EXPECT_EQ(ui.CallsOf(kx::UiCallKind::Dialog).size(), prompts);
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(row.call)});
        // A read-only school: the message, nothing opens.
        calls.clear();
        // The correct password is still entered, so the refusal can only come from the read-only
        // state. No file answer is queued even for the XML rows, because the refusal has to come
        // before the file dialog.
        prog->ReadOnly = true;
        ui.AnswerMessage(kx::mrOk, kReadOnly);
        ClickImport(row.button);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::SaveFile).empty());
}

TEST_F(ImportExportWindowTest, TheExportsReachTheirOperationWithoutAGate) {
    // Both conditions that stop an import are set, a password not yet entered and a read-only
    // school, and each export must still reach its operation.
    SetAdminPassword();
    prog->ReadOnly = true;
    const struct {
        const char* button;
        const char* call;
    } rows[] = {
        {"BitBtn3", "ExportSchuelerXml"},
        {"BitBtn1", "ExportSchuelerDbf"},
        {"BitBtn2", "ExportSchuelerText"},
        {"btExportXLS", "ExportSchuelerXls"},
        {"BitBtn8", "ExportFahrschuelerDbf"},
        {"BitBtn9", "ExportGesundheitsamtDbf"},
        {"BitBtn4", "TfrmExportIZN"},
        {"btExportQVSAustausch", "ExportExchangeFile(,0,<Alle>)"},
        {"btExportUebergaenger", "TfrmDatenaustauschSchulen(tbsErzeugen) frozen"},
    };
    for (const auto& row : rows) {
        calls.clear();
        ClickExport(row.button, {QStringLiteral("<alle>"), QStringLiteral("<Alle>")});
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(row.call)}) << row.button;
    }
    // Covers the whole loop, as nothing in this test queues an answer or expects a window to ask.
    EXPECT_TRUE(ui.Calls().empty()) << "no prompt, no message";
    EXPECT_FALSE(dm->tbDaten.ControlsDisabled());
}

// The grade text becomes a number: "7" gives 7, while "<alle>" and an empty text give 0, meaning
// no single grade. The class text is passed on unchanged, including choices in angle brackets such
// as "<Zugänger>". The first argument stays empty in each case.
TEST_F(ImportExportWindowTest, TheExchangeExportTakesTheGradeNumberAndTheClassChoice) {
    const struct {
        const char* stufe;
        const char* klasse;
        const char* call;
    } cases[] = {
        {"7", "<Alle>", "ExportExchangeFile(,7,<Alle>)"},
        {"<alle>", "5a", "ExportExchangeFile(,0,5a)"},
        {"10", "<Zugänger>", "ExportExchangeFile(,10,<Zugänger>)"},
        {"", "<M>", "ExportExchangeFile(,0,<M>)"},
    };
    for (const auto& c : cases) {
        calls.clear();
        ClickExport("btExportQVSAustausch", {QString::fromUtf8(c.stufe), QString::fromUtf8(c.klasse)});
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(c.call)});
    }
}

// ---- freeze, failures, the dBase row ------------------------------------------------------

TEST_F(ImportExportWindowTest, TheFreezeEndsAlsoWhenTheOperationFails) {
    kx::ImportExportOperations failing = Recording();
    bool frozenDuring = false;
    // Captures by reference so that the flag set inside the operation is visible to the test. The
    // state is noted before the throw, which proves that the freeze was on when the failure
    // happened.
    auto fail = [&] {
        frozenDuring = dm->tbDaten.ControlsDisabled();
        throw std::runtime_error("Datenbank nicht erreichbar");
    };
    failing.importSibling = [fail](kx::SiblingProduct) { fail(); };
    failing.importSchuelerXml = [fail](const QString&) { fail(); };
    failing.schoolTransfer = [fail](bool) { fail(); };
    const QString pupils = XmlFile(QStringLiteral("p.xml"), "<QVS-Schule/>");
    // These are the five import rows that freeze the display; the one freezing export row follows
    // after the loop.
    for (const char* button : {"btImportWJ7", "btImportWJ6", "btImportWJ5", "BitBtn1", "BitBtn2"}) {
        SCOPED_TRACE(button);
        // Reset for each button, or a true from an earlier pass would hide a row that no longer
        // freezes.
        frozenDuring = false;
        if (QString::fromLatin1(button) == QLatin1String("BitBtn2")) ui.AnswerOpenFile(pupils);
        // The exception's text has to arrive as a message: the window catches the failure in its
        // handler, so it does not escape through click().
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenbank nicht erreichbar"));
        ClickImport(button, failing);
        EXPECT_TRUE(frozenDuring);
        EXPECT_FALSE(dm->tbDaten.ControlsDisabled());
    }
    frozenDuring = false;
    // For this export the expected message carries the row's own title instead of the exception
    // text.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Abgänger für andere Schulen"));
    // Built here directly because ClickExport always uses the plain recording operations.
    kx::TfrmDatenexport window(*dm, failing, [] { return kx::MainWindowChoice(); });
    Button(window, "btExportUebergaenger").click();
    EXPECT_TRUE(frozenDuring);
    EXPECT_FALSE(dm->tbDaten.ControlsDisabled());
    // The table shows data again.
    EXPECT_NO_THROW(dm->tbDaten.First());
}

// The stored path goes into the dialog and whatever the dialog returns replaces it:
// "/alt/schueler.dbf" is handed over, "/neu/sibank.dbf" is stored. An empty result is stored too
// and wipes the remembered file.
TEST_F(ImportExportWindowTest, TheDbaseRowKeepsTheFileChosenInItsDialog) {
    kx::QVOptions().SetString(QStringLiteral("PROGRAMM"), QStringLiteral("Importdatei"), QStringLiteral("/alt/schueler.dbf"));
    dbfChosen = QStringLiteral("/neu/sibank.dbf");
    ClickImport("BitBtn3");
    EXPECT_EQ(calls, QStringList{QStringLiteral("TfrmImportData(/alt/schueler.dbf)")});
    EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("PROGRAMM"), QStringLiteral("Importdatei"), QString()),
              "/neu/sibank.dbf");
    dbfChosen.clear();
    ClickImport("BitBtn3");
    // The default "?" tells a stored empty value from an absent entry, which would come back as
    // "?".
    EXPECT_EQ(kx::QVOptions().GetString(QStringLiteral("PROGRAMM"), QStringLiteral("Importdatei"), QStringLiteral("?")),
              "");
}

TEST_F(ImportExportWindowTest, BothWindowsCloseWithSchliessenAsOk) {
    kx::TfrmDatenimport importWindow(*dm, Recording());
    kx::TfrmDatenexport exportWindow(*dm, Recording(), [] { return kx::MainWindowChoice(); });
    for (QDialog* w : {static_cast<QDialog*>(&importWindow), static_cast<QDialog*>(&exportWindow)}) {
        EXPECT_EQ(w->windowTitle(), w == &importWindow ? "QVS Kladdix - Datenimport" : "QVS Kladdix - Datenexport");
        // Only queued here; the two answers are used by the Execute calls below, in the same order
        // as the windows in this list.
        ui.AnswerDialog([](QDialog& d) {
            Button(d, "btClose").click();
            return d.result();
        });
    }
    EXPECT_TRUE(importWindow.Execute());
    EXPECT_TRUE(exportWindow.Execute());
}

// The export window's row texts read as German and name the statistics
// program as everywhere else in the program.
TEST_F(ImportExportWindowTest, TheExportRowsReadCorrectly) {
    kx::TfrmDatenexport window(*dm, Recording(), [] { return kx::MainWindowChoice(); });
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Abgänger für andere Schulen"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Schülerzahlen für izn-stabil"))) << texts.join(" | ").toStdString();
    for (const QString& t : texts) {
        // The comparison is case-sensitive, so the wrong "izn-Stabil" is told apart from the
        // expected "izn-stabil".
        EXPECT_FALSE(t.contains(QStringLiteral("für anderen Schulen"))) << t.toStdString();
        EXPECT_FALSE(t.contains(QStringLiteral("izn-Stabil"))) << t.toStdString();
    }
}

// Tests the choice as a plain function, without window or data fixture. An empty root, which
// stands for a file without a readable root element, yields None; any name other than the exact
// "danis" yields Own.
TEST(XmlRootDispatch, OnlyExactlyDanisGoesToTheDanisReader) {
    const struct {
        const char* root;
        kx::XmlPupilReader reader;
    } cases[] = {{"danis", kx::XmlPupilReader::Danis},   {"Danis", kx::XmlPupilReader::Own},
                 {"DANIS", kx::XmlPupilReader::Own},     {"QVS-Schule", kx::XmlPupilReader::Own},
                 {"", kx::XmlPupilReader::None}};
    for (const auto& c : cases) EXPECT_EQ(kx::PupilXmlReaderFor(QString::fromLatin1(c.root)), c.reader) << c.root;
}

}  // namespace import_export_windows_test
}  // namespace
}  // namespace kxtest
