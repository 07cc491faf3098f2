// The sibling programs' databases: where their data folder lies by the
// settings of this machine and user (QSettings in private user and system
// folders), which school folders are offered, and whole runs of the dialog
// on sibling schools written by our engine: matching, the column map, the
// question, an encrypted table and the textbook program's table.
#include "exchange/sibling_import/sibling_import.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeWidget>

#include "core/helpers/file_helpers.h"
#include "exchange/exchange_file/pupil_import.h"
#include "exchange/sibling_import/frm_import_zensaro.h"
#include "platform/settings/installation_settings.h"
#include "records/dm_data_fixture.h"

namespace kxtest {
namespace {

using kxplatform::TFieldType;

// One row of a sibling pupil table: column -> text (dates "dd.mm.yyyy").
using SiblingRow = std::map<std::string, std::string>;

// Fixture for sibling programs on a made-up machine: Install writes the settings, SiblingSchool
// the school folder and its table, RunDialog operates the dialog. The order matters, because the
// dialog looks for the data folder and the schools when it is run.
class SiblingImportTest : public DataModuleFixture {
protected:
    // Leftover settings of an earlier run would make a sibling look installed, so they are removed
    // once the system scope points into the test's folder.
    void SetUp() override {
        DataModuleFixture::SetUp();
        // The machine's settings in a folder of the test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, temp.FilePath(QStringLiteral("xdg-system")));
        ClearSettings();
    }
    void TearDown() override {
        // The fault hook is static and outlives the fixture. Left set, it would throw in later
        // tests of the same process.
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        // Has to come before the path is set back: the machine-wide file is looked up through the
        // system scope, which from the next line on is /etc/xdg again.
        ClearSettings();
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("/etc/xdg"));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QStringLiteral("\n")).toStdString();
        DataModuleFixture::TearDown();
    }

    // Removes whole settings files, not single keys. A product that a new test passes to Install
    // must also be in this list, or its user settings stay behind. The machine-wide file is one
    // for all products, so it is removed once.
    void ClearSettings() {
        for (const char* product : {"QVS Zensaro 5", "QVS Zensaro 6", "QVS Zensaro 7", "QVS Medianor"}) {
            QFile::remove(kx::InstallationSettings(kx::InstallationSettings::ProductKey(QString::fromLatin1(product)))
                              .FileName());
        }
        QFile::remove(kx::InstallationSettings(QStringLiteral("Software\\Quivel Software\\Programme"),
                                               kx::InstallationSettings::Root::LocalMachine)
                          .FileName());
    }

    // The sibling installed with the data-folder mode and folder.
    void Install(const QString& product, const QString& mode, const QString& chosen = {},
                 const QString& programFile = {}) {
        // The settings come in two places: mode and chosen folder per product for the user, the
        // program file in one machine-wide group with the product as the key. An empty programFile
        // writes no machine-wide entry.
        kx::InstallationSettings user(kx::InstallationSettings::ProductKey(product));
        user.WriteString(QStringLiteral("Datei"), QStringLiteral("DO"), mode);
        user.WriteString(QStringLiteral("Datei"), QStringLiteral("Datenordner"), chosen);
        if (!programFile.isEmpty())
            kx::InstallationSettings(QStringLiteral("Software\\Quivel Software\\Programme"),
                                     kx::InstallationSettings::Root::LocalMachine)
                .WriteString(QString(), product, programFile);
    }

    // A sibling school: its pupil table with the columns of the rows (text
    // columns but Geburtsdatum, ID and Bild), encrypted with password when
    // one is given.
    static void SiblingSchool(const QString& folder, const std::string& table, const std::vector<SiblingRow>& rows,
                              const std::string& password = {}) {
        // Creates missing parent folders too, so a test can name a school two levels below a
        // folder that does not exist yet.
        QDir().mkpath(folder);
        kxdb::TKXDBTable t;
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(folder.toStdString());
        t.SetTableName(table);
        t.FieldDefs().Clear();
        t.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        // Collects the union of the rows' columns, each one once. A column is created even if only
        // one row names it or its value is empty, so a row can state that a column exists without
        // a value.
        std::vector<std::string> columns;
        for (const SiblingRow& r : rows)
            for (const auto& [c, v] : r)
                if (std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
        for (const std::string& c : columns) {
            // Only these two columns get a type of their own; the others are text of 40
            // characters, also "Stufe", which the import has to turn into a grade.
            if (c == "Geburtsdatum") t.FieldDefs().Add(c, TFieldType::ftDate);
            else if (c == "Bild") t.FieldDefs().Add(c, TFieldType::ftBlob);
            else t.FieldDefs().Add(c, TFieldType::ftString, 40);
        }
        t.IndexDefs().Clear();
        t.IndexDefs().Add("", "ID", {kxplatform::TIndexOption::ixPrimary, kxplatform::TIndexOption::ixUnique});
        // A non-empty password switches encryption on and is used as it stands. A test that wants
        // the form derived from a typed password has to pass that form itself.
        t.CreateTable(1031, 1, 0, !password.empty(), password, "", 4096, 512, 0);
        t.Open();
        for (const SiblingRow& r : rows) {
            t.Append();
            for (const auto& [c, v] : r) {
                // The field is skipped, not set to an empty text, so it stays NULL in the new row.
                // The column itself exists because it was collected above.
                if (v.empty()) continue;
                if (c == "Geburtsdatum")
                    t.FieldByName(c).SetAsDateTime(kxplatform::TextToDateTime(v));
                else if (c == "Bild")
                    t.FieldByName(c).SetAsVariant(kxplatform::TVariant::Bytes(v));
                else
                    t.FieldByName(c).SetAsString(v);
            }
            t.Post();
        }
        // Closed before the import opens the same table through its own code.
        t.Close();
    }

    // Without a slash at the end, while LocateSiblingDataFolder returns its folder with one. Tests
    // have to add it when they compare the two.
    QString DataFolderOf(const QString& product) const {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quivel Software/") +
               product;
    }

    // The dialog: the school chosen, the password typed, "Importieren"; the
    // question answered. Returns the closing message.
    QString RunDialog(kx::SiblingProduct product, const QString& school, bool yes = true,
                      const QString& password = {}, const QString& question = {}) {
        // The function is kept by ui and called later, inside ExecuteSiblingImport. Capturing by
        // reference works because that call happens before RunDialog returns, while its parameters
        // still exist.
        ui.AnswerDialog(
            [&](QDialog& d) {
                auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvSchulen"));
                const auto found = tree->findItems(school, Qt::MatchExactly);
                // A school missing from the list ends the dialog without an import. The question
                // and the message queued below are then left unused.
                if (found.isEmpty()) return int(QDialog::Rejected);
                tree->setCurrentItem(found.first());
                // The password must be in the field before the click, since the click starts the
                // import at once.
                d.findChild<QLineEdit*>(QStringLiteral("eDBKennwort"))->setText(password);
                d.findChild<QPushButton*>(QStringLiteral("btImport"))->click();
                return int(QDialog::Accepted);
            },
            QString::fromLatin1(kx::SiblingProductOf(product).dialogClass));
        // Queued before the dialog is run, as question and closing message come up while
        // ExecuteSiblingImport is working. An empty question text is the default for tests that do
        // not check the wording.
        ui.AnswerConfirm(yes, question);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenimport abgeschlossen"));
        kx::ExecuteSiblingImport(product, *dm);
        // The calls add up over a test, so the last message box is the one of this run.
        const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
        return messages.empty() ? QString() : messages.back().text;
    }
};

TEST_F(SiblingImportTest, TheDataFolderFollowsTheSiblingsModeAndFolder) {
    const QString product = QStringLiteral("QVS Zensaro 6");
    const QString program = temp.FilePath(QStringLiteral("Programme/Zensaro6"));
    const QString chosen = temp.FilePath(QStringLiteral("Eigener Ordner"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Every case has both a chosen folder and a program file set, so the mode alone decides which
    // counts. No mode and "S" give the same shared data folder, "E" lies in the documents, "P"
    // beside the program file, and "A" is the chosen folder.
    const struct {
        const char* mode;
        QString expected;
    } cases[] = {
        {"", DataFolderOf(product)},
        {"S", DataFolderOf(product)},
        {"E", documents + QStringLiteral("/Quivel Software/QVS Zensaro 6")},
        {"P", program + QStringLiteral("/Daten")},
        {"A", chosen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Starts each case from empty settings, so that a mode or folder of the case before cannot
        // take effect.
        ClearSettings();
        // The setting names the program file, not its folder: for "P" the file name is cut off and
        // "/Daten" is added to what is left.
        Install(product, QString::fromLatin1(c.mode), chosen, program + QStringLiteral("/zensaro.exe"));
        const kx::SiblingProductInfo& info = kx::SiblingProductOf(kx::SiblingProduct::Zensaro6);
        // Not there yet: not found.
        EXPECT_EQ(kx::LocateSiblingDataFolder(info), QString());
        ASSERT_TRUE(QDir().mkpath(c.expected));
        // The folder is returned with a closing slash, so a school's name can be appended
        // directly.
        EXPECT_EQ(kx::LocateSiblingDataFolder(info), c.expected + QStringLiteral("/"));
        // Needed because the first two cases share one folder. If it stayed, the second case would
        // find it before creating it and fail the check for an empty result.
        QDir(c.expected).removeRecursively();
    }
}

TEST_F(SiblingImportTest, TheSchoolFoldersAreListedByNameWithoutHiddenAndBackupFolders) {
    const QString folder = temp.FilePath(QStringLiteral("Daten5"));
    // Three spellings of one word, which are separate folders where the file system tells case
    // apart. The expected list drops "backup" and "Backup" but keeps "BACKUP".
    for (const char* name : {"Schule B", "Alpha", "BACKUP", "backup", "Backup", ".intern"})
        QDir().mkpath(folder + QLatin1Char('/') + QString::fromLatin1(name));
    // A plain file beside the schools, which must not turn up in the list of folders.
    QFile file(folder + QStringLiteral("/liesmich.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(kx::ListSiblingDatabases(folder + QStringLiteral("/")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("BACKUP"), QStringLiteral("Schule B")}));
}

// No Install here, so with the settings cleared in SetUp there is no trace of the product. The
// message is expected, and the dialog still opens, but empty and with its import button disabled.
TEST_F(SiblingImportTest, NotInstalledTheDialogSaysSoAndOffersNothing) {
    ui.AnswerMessage(kx::mrOk, QStringLiteral("QVS Zensaro 7 wurde auf diesem Rechner nicht gefunden"));
    ui.AnswerDialog(
        [](QDialog& d) {
            EXPECT_EQ(d.findChild<QTreeWidget*>(QStringLiteral("tvSchulen"))->topLevelItemCount(), 0);
            EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btImport"))->isEnabled());
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmImportZensaro7"));
    kx::ExecuteSiblingImport(kx::SiblingProduct::Zensaro7, *dm);
    // Both queued answers were used, so the message and the dialog did appear; otherwise the
    // checks inside the function above would never have run.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(SiblingImportTest, PupilsAreMatchedUpdatedOrAddedWithTheColumnMap) {
    // The school: Meyer (phone), Brandt once with another birth date and left
    // already (hidden from the main window), Kraus twice.
    MakeSchool({{"MEYER", "4a", 0, 0, 4, {{"Vorname", "anna"}, {"Telefon1", "0511 1"}}},
                {"Brandt", "4b", 0, Day(2023, 7, 31), 4, {{"Vorname", "Jonas"}}},
                {"Kraus", "4a", 0, 0, 4, {{"Vorname", "Lena"}}},
                {"Kraus", "4b", 0, 0, 4, {{"Vorname", "Lena"}}}});
    {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        // One birth date per stored pupil, in the order in which the table is walked. The array
        // must be as long as the school's list, because i is not checked. The two pupils of the
        // same name get different dates, so neither equals the one in the sibling's row.
        const double born[] = {Day(2012, 3, 5), Day(2011, 2, 2), Day(2011, 1, 1), Day(2011, 9, 9)};
        int i = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            // The record has to be in edit mode before a field is set, and Post writes it before
            // the loop moves on.
            t.Edit();
            t.FieldByName("Geburtsdatum").SetAsDateTime(born[i++]);
            t.Post();
        }
    }
    ASSERT_TRUE(Open());
    const QString data = DataFolderOf(QStringLiteral("QVS Zensaro 5"));
    Install(QStringLiteral("QVS Zensaro 5"), QStringLiteral("S"));
    // The first row matches despite case. The second has another birth date, but only one stored
    // pupil has that name, so it updates that one, though he has left. The third fits two pupils
    // by name and neither by date, so it is added. The fourth has no name. The fifth has the class
    // "<AB>" and is not even counted.
    SiblingSchool(data + QStringLiteral("/Grundschule"), "schueler",
                  {{{"Name", "Meyer"}, {"Vorname", "Anna"}, {"Geburtsdatum", "05.03.2012"}, {"Klasse", "5a"},
                    {"Stufe", "5"}, {"Schulform", "GY"}, {"Geschlecht", "W"}, {"Staat", "D"}, {"Religion", "RK"},
                    {"Telefon", ""}, {"Ort", "Celle"}, {"EB1Name", "Meyer"}, {"Bild", "JPEG-Bytes"}},
                   {{"Name", "Brandt"}, {"Vorname", "Jonas"}, {"Geburtsdatum", "01.01.2011"}, {"Klasse", "5b"},
                    {"Stufe", "5"}, {"Telefon", "05141 2"}},
                   {{"Name", "Kraus"}, {"Vorname", "Lena"}, {"Geburtsdatum", "05.05.2011"}, {"Klasse", "5a"},
                    {"Stufe", "5"}},
                   {{"Name", ""}, {"Vorname", "Ohne"}, {"Geburtsdatum", "01.01.2011"}, {"Klasse", "5a"}},
                   {{"Name", "Weg"}, {"Vorname", "Wanda"}, {"Geburtsdatum", "01.01.2011"}, {"Klasse", "<AB>"}}});
    // The question says 4, not 5: the row with the class "<AB>" is left out before counting, while
    // the one without a name is still included.
    const QString summary =
        RunDialog(kx::SiblingProduct::Zensaro5, QStringLiteral("Grundschule"), true, QString(),
                  QStringLiteral("Möchten Sie jetzt 4 Schüler aus QVS Zensaro 5 übernehmen?\r\r(Klicken Sie auf NEIN"));
    // The counts add up to the 4 of the question: 1 added, 2 updated and 1 unusable.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Datenimport abgeschlossen:\r\n\r\n1  Schüler eingefügt\r\n2  Schüler "
                                                  "aktualisiert\r\n1  unbrauchbare Datensätze ausgelassen\r\n")))
        << summary.toStdString();
    // Rows are counted from 1, and the row without a name is the fourth. The first name is given
    // so that the user can find it.
    EXPECT_TRUE(summary.contains(QStringLiteral("Zeile 4 (Ohne): kein Name"))) << summary.toStdString();
    // SNR takes 1, 2 and 3, the IDs that the sibling's rows got when they were written. Telefon
    // arrives in Telefon1, and there the first pupil's stored number is cleared by the sibling's
    // empty field. The two older pupils of the same name keep their rows unchanged, with SNR still
    // NULL.
    EXPECT_EQ(Rows({"SNR", "Name", "Vorname", "Geburtsdatum", "Klasse", "Stufe", "Schulform", "Geschlecht", "Staat",
                    "Religion", "Telefon1", "Ort", "EB1Name", "Bild"}),
              (std::vector<std::string>{
                  "1|Meyer|Anna|05.03.2012|5a|5|GY|W|D|RK|NULL|Celle|Meyer|JPEG-Bytes",
                  "2|Brandt|Jonas|01.01.2011|5b|5|NULL|NULL|NULL|NULL|05141 2|NULL|NULL|NULL",
                  "NULL|Kraus|Lena|01.01.2011|4a|4|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                  "NULL|Kraus|Lena|09.09.2011|4b|4|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                  "3|Kraus|Lena|05.05.2011|5a|5|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
              }));
}

// With "Nein" the dialog still closes with its summary, with all three counts at zero. The row is
// a complete pupil, so it is the answer alone that keeps the table empty.
TEST_F(SiblingImportTest, NoGivesThreeZeroCountsAndChangesNothing) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    Install(QStringLiteral("QVS Zensaro 6"), QStringLiteral("A"), temp.FilePath(QStringLiteral("Z6")));
    SiblingSchool(temp.FilePath(QStringLiteral("Z6/Schule")), "schueler",
                  {{{"Name", "Meyer"}, {"Vorname", "Anna"}, {"Geburtsdatum", "05.03.2012"}, {"Klasse", "5a"}}});
    // Compared as a whole, not only at the start, so any extra line about a row would fail the
    // test.
    EXPECT_EQ(RunDialog(kx::SiblingProduct::Zensaro6, QStringLiteral("Schule"), false),
              QStringLiteral("Datenimport abgeschlossen:\r\n\r\n0  Schüler eingefügt\r\n0  Schüler aktualisiert\r\n0  "
                             "unbrauchbare Datensätze ausgelassen\r\n"));
    EXPECT_TRUE(Column("schueler", "Name").empty());
}

TEST_F(SiblingImportTest, AnEncryptedSiblingTableOpensWithTheTypedPasswordsForms) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    Install(QStringLiteral("QVS Zensaro 7"), QStringLiteral("A"), temp.FilePath(QStringLiteral("Z7")));
    // The table is encrypted with the derived form, while the dialog gets the text as a user types
    // it. The import can therefore open it only if it does the derivation itself.
    SiblingSchool(temp.FilePath(QStringLiteral("Z7/Schule")), "schueler",
                  {{{"Name", "Geheim"}, {"Vorname", "Gerd"}, {"Geburtsdatum", "01.02.2013"}, {"Klasse", "3a"}}},
                  kx::FirstDerivedPassword("Zeugnis!"));
    {
        kxdb::TKXDBTable t;
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(temp.FilePath(QStringLiteral("Z7/Schule")).toStdString());
        t.SetTableName("schueler");
        // Makes sure the table really is encrypted. If it were not, the import would succeed
        // without a password and the test would prove nothing. Only the property is read, so no
        // password is needed here.
        ASSERT_TRUE(t.GetEncrypted());
    }
    // No password prompt: the typed password's derived form opens the table.
    const QString summary = RunDialog(kx::SiblingProduct::Zensaro7, QStringLiteral("Schule"), true,
                                      QStringLiteral("Zeugnis!"));
    EXPECT_TRUE(summary.contains(QStringLiteral("1  Schüler eingefügt"))) << summary.toStdString();
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Geheim"}));
    // The password typed in the dialog was enough; the table did not ask for one of its own.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::Password).empty());
}

TEST_F(SiblingImportTest, TheTextbookProgramsUsersComeWithoutNumberStateAndReligionAndTakeTheSchoolsForm) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    // The sibling's row has an empty school form, so "GS" in the result can come only from the
    // school's own setting.
    kx::QVSchule().Schulform1 = QStringLiteral("GS");
    Install(QStringLiteral("QVS Medianor"), QStringLiteral("A"), temp.FilePath(QStringLiteral("MDN")));
    // The pupils of this sibling lie in the table "benutzer" instead of "schueler". State and
    // religion are filled in here so that the check at the end can show they are left behind.
    SiblingSchool(temp.FilePath(QStringLiteral("MDN/Ausleihe")), "benutzer",
                  {{{"Name", "Buch"}, {"Vorname", "Bea"}, {"Geburtsdatum", "01.02.2016"}, {"Klasse", "2a"},
                    {"Stufe", "2"}, {"Staat", "TR"}, {"Religion", "IS"}, {"Schulform", ""}}});
    // A folder with the report-card program's table only is not offered for import.
    SiblingSchool(temp.FilePath(QStringLiteral("MDN/Zeugnisse")), "schueler",
                  {{{"Name", "X"}, {"Vorname", "Y"}, {"Geburtsdatum", "01.02.2016"}, {"Klasse", "2a"}}});
    // First of two runs: it only looks at the folder with the wrong table and does not click. No
    // question or closing message is queued for it, since no import starts.
    ui.AnswerDialog(
        [](QDialog& d) {
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvSchulen"));
            tree->setCurrentItem(tree->findItems(QStringLiteral("Zeugnisse"), Qt::MatchExactly).first());
            EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("btImport"))->isEnabled());
            // isHidden tells whether the box itself was hidden. It does not depend on the dialog
            // being shown, as isVisible would.
            EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("cbZeugnisse"))->isHidden());
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmImportMDNX"));
    kx::ExecuteSiblingImport(kx::SiblingProduct::Medianor, *dm);

    const QString summary = RunDialog(kx::SiblingProduct::Medianor, QStringLiteral("Ausleihe"), true, QString(),
                                      QStringLiteral("1 Schüler aus QVS Medianor"));
    EXPECT_TRUE(summary.contains(QStringLiteral("1  Schüler eingefügt"))) << summary.toStdString();
    // The sibling's row had a number, a state and a religion, but all three stay NULL. Class and
    // grade are taken over, and the form is the school's.
    EXPECT_EQ(Rows({"SNR", "Name", "Klasse", "Stufe", "Staat", "Religion", "Schulform"}),
              (std::vector<std::string>{"NULL|Buch|2a|2|NULL|NULL|GS"}));
}

TEST_F(SiblingImportTest, AnErrorWhileStoringKeepsNothingAndIsReportedAfterTheSummary) {
    MakeSchool({{"Alt", "4a", 0, 0, 4, {{"Vorname", "Anton"}}}});
    ASSERT_TRUE(Open());
    Install(QStringLiteral("QVS Zensaro 5"), QStringLiteral("A"), temp.FilePath(QStringLiteral("Z5")));
    SiblingSchool(temp.FilePath(QStringLiteral("Z5/Schule")), "schueler",
                  {{{"Name", "Eins"}, {"Vorname", "Erna"}, {"Geburtsdatum", "01.02.2013"}, {"Klasse", "3a"}},
                   {{"Name", "Zwei"}, {"Vorname", "Zora"}, {"Geburtsdatum", "01.03.2013"}, {"Klasse", "3a"}}});
    // Throws at the second store, so the first pupil has already gone through. Only then can the
    // test show that an earlier store is undone as well.
    kx::TPupilImport::FaultBeforeStore() = [](int store) {
        if (store == 2) throw std::runtime_error("Datenträger voll");
    };
    // Not done with RunDialog, because that queues one message and returns only the last text,
    // while this run shows two messages and both are checked.
    ui.AnswerDialog(
        [](QDialog& d) {
            auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvSchulen"));
            // The folder holds a single school, so the first entry of the list is the right one.
            tree->setCurrentItem(tree->topLevelItem(0));
            d.findChild<QPushButton*>(QStringLiteral("btImport"))->click();
            return int(QDialog::Accepted);
        },
        QStringLiteral("TfrmImportZensaro5"));
    ui.AnswerConfirm(true, QStringLiteral("2 Schüler"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenimport abgeschlossen"));
    // Queued after the summary's answer, as the error is reported second.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenträger voll"));
    kx::ExecuteSiblingImport(kx::SiblingProduct::Zensaro5, *dm);
    const auto messages = ui.CallsOf(kx::UiCallKind::MessageBox);
    // Stops the test if a message is missing, since the lines below use both indexes.
    ASSERT_EQ(messages.size(), 2u);
    // Zero added, although the first pupil had been stored before the fault: the summary counts
    // what is kept, not what was tried.
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Datenimport abgeschlossen:\r\n\r\n0  Schüler eingefügt")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("Es wurden keine Daten übernommen.")));
    // Only the pupil from before the import is left, so the first new one was taken back together
    // with the second.
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Alt"}));
}

}  // namespace
}  // namespace kxtest
