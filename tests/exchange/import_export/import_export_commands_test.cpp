// The main window's "Export" and "Import" as a user reaches them: the
// commands run through the window's registry by object name, with the whole
// program around them, on a small school written by the test; the windows
// and the dialogs they open are answered by the script, the operations are
// the program's own.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <iterator>

#include "core/program/password_hash.h"
#include "core/program/qvprog.h"
#include "exchange/exchange_file/exchange_fixture.h"
#include "support_app/program_fixture.h"

using kxplatform::EncodeDate;
using kxtest::Sqlite;

namespace {
namespace import_export_commands_test {

struct SchoolPupil {
    const char* name;
    const char* klasse;
    int stufe;
    double zugang;
};

const double kLongAgo = EncodeDate(2020, 8, 1);

// Grades 5 to 10; Hahn enters grade 7 after the reference date (1 August 2024).
const SchoolPupil kPupils[] = {
    {"Albers", "5a", 5, kLongAgo}, {"Berg", "6a", 6, kLongAgo},  {"Claus", "7a", 7, kLongAgo},
    {"Dorn", "7b", 7, kLongAgo},   {"Ernst", "8a", 8, kLongAgo}, {"Fink", "9a", 9, kLongAgo},
    {"Gerber", "10a", 10, kLongAgo}, {"Hahn", "7a", 7, EncodeDate(2024, 9, 2)},
};

template <class T>
T& Child(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

class ImportExportCommandTest : public kxtest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The end of an export plays no sound in the tests.
        if (kx::TdmQVSDatenaustausch* module = kx::QVSDatenaustausch()) module->SignalSound = [] {};
    }

    void WriteSchoolFiles(const QString& folder) override {
        WriteSchoolPupils(folder, int(std::size(kPupils)), [](int n, kxdb::TKXDBTable& t) {
            const SchoolPupil& p = kPupils[n];
            t.FieldByName("Name").SetAsString(p.name);
            t.FieldByName("Vorname").SetAsString("Kim");
            t.FieldByName("Klasse").SetAsString(p.klasse);
            t.FieldByName("Stufe").SetAsInteger(p.stufe);
            t.FieldByName("Zugangdatum").SetAsDateTime(p.zugang);
        });
    }

    void Choose(const char* box, const QString& text) {
        auto& c = Child<QComboBox>(Window(), box);
        const int at = c.findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        c.setCurrentIndex(at);
    }

    // "Export" with the exchange-file row clicked and the file saved; the
    // names in the file.
    QString ExportThroughTheWindow(const QString& file) {
        ui.AnswerDialog([](QDialog& d) {
              EXPECT_EQ(d.objectName(), "TfrmDatenexport");
              Child<QPushButton>(d, "btExportQVSAustausch").click();
              Child<QPushButton>(d, "btClose").click();
              return d.result();
          })
            .AnswerSaveFile(file)
            .AnswerMessage(kx::mrOk, QStringLiteral("Dokumentensammlung"))
            .AnswerMessage(kx::mrOk, QStringLiteral("Fehlzeitenverwaltung"))
            .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport ausgeführt"));
        EXPECT_TRUE(Run("btExport"));
        return Sqlite(file, QStringLiteral("SELECT Name FROM Schueler ORDER BY Name"));
    }
};

TEST_F(ImportExportCommandTest, TheChosenGradeIsExportedByItsNumber) {
    auto& grades = Child<QComboBox>(Window(), "cbStufe");
    QStringList entries;
    for (int i = 0; i < grades.count(); ++i) entries << grades.itemText(i);
    ASSERT_EQ(entries, (QStringList{"<alle>", "5", "6", "7", "8", "9", "10"}));
    Choose("cbStufe", QStringLiteral("7"));
    Choose("cbKlasse", QStringLiteral("<Alle>"));
    EXPECT_EQ(ExportThroughTheWindow(temp.FilePath(QStringLiteral("stufe7.qvsdat"))), "Claus\nDorn\nHahn");
}

TEST_F(ImportExportCommandTest, TheClassChoicesOfTheMainWindowAreNoClassNames) {
    const struct {
        const char* klasse;
        const char* names;
    } cases[] = {
        {"<Zugänger>", "Hahn"},
        {"<Auswahl>", "Albers\nBerg\nClaus\nDorn\nErnst\nFink\nGerber\nHahn"},
        {"7a", "Claus\nHahn"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.klasse);
        Choose("cbStufe", QStringLiteral("<alle>"));
        Choose("cbKlasse", QString::fromUtf8(c.klasse));
        EXPECT_EQ(ExportThroughTheWindow(temp.FilePath(QStringLiteral("wahl%1.qvsdat").arg(++n))),
                  QString::fromUtf8(c.names));
    }
}

TEST_F(ImportExportCommandTest, ImportRunsTheWindowAndRefillsTheClassList) {
    // An exchange file of another program with a pupil of a class the school
    // does not have yet.
    const QString file = temp.FilePath(QStringLiteral("neu.qvsdat"));
    Sqlite(file, QStringLiteral("CREATE TABLE Einstellungen (ID INTEGER PRIMARY KEY, Kategorie, Name, VS);"
                                "CREATE TABLE Schueler (ID INTEGER PRIMARY KEY, Name, Vorname, Geburtsdatum, Klasse, Stufe);"
                                "INSERT INTO Schueler (Name, Vorname, Geburtsdatum, Klasse, Stufe) "
                                "VALUES ('Neumann', 'Nina', '2012-05-01', '11z', 11);"));
    ASSERT_FALSE(kx::KlassenList.contains(QStringLiteral("11z")));
    kx::QVProg->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
    kx::QVProg->EnteredAdminPassword.clear();
    // The command's gate asks once; the import row lets the entry pass.
    ui.AnswerPassword(QStringLiteral("Rektor#1"))
        .AnswerDialog([](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TfrmDatenimport");
            Child<QPushButton>(d, "btImportQVSAustausch").click();
            return int(QDialog::Rejected);
        })
        .AnswerOpenFile(file)
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
    EXPECT_TRUE(Run("btImport"));
    EXPECT_TRUE(kx::KlassenList.contains(QStringLiteral("11z"))) << kx::KlassenList.join(",").toStdString();
    EXPECT_GE(Child<QComboBox>(Window(), "cbKlasse").findText(QStringLiteral("11z")), 0)
        << "the main window's class box offers the new class";
}

TEST_F(ImportExportCommandTest, ARefusedGateOpensNoWindow) {
    kx::QVProg->AdminPassword = kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
    kx::QVProg->EnteredAdminPassword.clear();
    for (const char* command : {"btImport", "btExport"}) {
        ui.CancelPassword().AnswerTaskDialog(kx::mrOk, QStringLiteral("Kennwort ungültig"));
        Run(command);
    }
    for (const kx::UiCall& call : ui.CallsOf(kx::UiCallKind::Dialog))
        EXPECT_NE(call.instruction, "TfrmDatenimport");
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::OpenFile).empty());
}

}  // namespace import_export_commands_test
}  // namespace
