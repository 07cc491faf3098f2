// Opening a school loads its text modules into the program's library, and
// the report card's promotion note expands its codes through them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "core/domain/qvschueler.h"
#include "core/domain/qvzeugnis.h"
#include "documents/letters/program_letter_services.h"
#include "documents/text_modules/text_modules.h"
#include "records/dm_data_fixture.h"

namespace kxtest {
namespace {
namespace text_modules_school_test {

// Adds to the data module fixture what a report card needs to resolve text modules: the letter
// services, the program's library, a pupil and a report card. TearDown takes them down in exactly
// the reverse order, with the base fixture last.
class SchoolTextModulesTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        kx::InstallProgramLetterServices();
        kx::InstallTextModuleLibrary();
        kx::CreateQVSchueler();
        kx::CreateQVZeugnis();
    }
    void TearDown() override {
        kx::FreeQVZeugnis();
        kx::FreeQVSchueler();
        kx::UninstallTextModuleLibrary();
        kx::UninstallProgramLetterServices();
        DataModuleFixture::TearDown();
    }
    QString ModuleFile() const { return SchoolFolder() + "/textbausteine.tbs"; }
};

TEST_F(SchoolTextModulesTest, OpeningASchoolLoadsItsTextModules) {
    // Before a school is open the library stands on another file; opening the school switches
    // FileName to the school's own.
    EXPECT_TRUE(kx::TextModuleLibrary().FileName.endsWith("/QVS-Textbausteine.tbs"));
    MakeSchool({{"Muster", "4a", Day(2020, 8, 1), 0, 4}});
    {
        kx::TQVTextbausteine school;
        school.FileName = ModuleFile();
        school.AddOrUpdate("V1", QString::fromUtf8("<Schülervorname> wird versetzt."), 0, "VV");
        school.AddOrUpdate("V2", QString::fromUtf8("<Er/Sie> kommt in Klasse <SchülerNeueStufe>."), 0, "VV");
        // The order matters: MakeSchool comes before this save, and the file must be there before
        // Open() reads it.
        ASSERT_TRUE(school.SaveToFile());
    }
    ASSERT_TRUE(Open());
    kx::TQVTextbausteine& lib = kx::TextModuleLibrary();
    EXPECT_EQ(lib.FileName, ModuleFile());
    EXPECT_EQ(lib.Count(), 2);
    // Both modules share one subject area, which is listed once.
    EXPECT_EQ(lib.Fachbereiche, QStringList({"VV"}));

    kx::QVSchueler().Vorname = "Mia";
    kx::QVSchueler().Geschlecht = "W";
    kx::QVSchueler().Stufe = 4;
    // V1 gives "Mia wird versetzt.", V2 takes "Sie" for the sex "W" and 4 + 1 = 5 for the new
    // grade; a blank joins the two.
    kx::QVZeugnis().VersetzungsvermerkKZ = "V1+V2";
    EXPECT_EQ(kx::QVZeugnis().GetVariable("Versetzungsvermerk", "", "\r"), "Mia wird versetzt. Sie kommt in Klasse 5.");
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(SchoolTextModulesTest, ASchoolWithoutTextModulesGetsTheSampleModules) {
    // The program's own sample, beside the program file.
    QFile::copy(QStringLiteral(KX_TEST_SOURCE_DIR "/../resources/text_modules/Mustertextbausteine.tbs"),
                prog->GetExeFolder() + "Mustertextbausteine.tbs");
    MakeSchool({{"Muster", "4a", Day(2020, 8, 1), 0, 4}});
    ASSERT_TRUE(Open());
    // The sample is not just loaded: opening also writes the school its own file.
    EXPECT_TRUE(QFileInfo::exists(ModuleFile()));
    kx::TQVTextbausteine& lib = kx::TextModuleLibrary();
    // A lower bound, so the sample can gain modules without breaking the test.
    EXPECT_GE(lib.Count(), 10);
    EXPECT_TRUE(lib.ContainsCode("AV1"));
    EXPECT_TRUE(lib.Fachbereiche.contains("SV"));
    kx::QVSchueler().Vorname = "Jonas";
    kx::QVSchueler().Geschlecht = "M";
    // A first name ending in s takes a bare apostrophe in the genitive.
    EXPECT_TRUE(lib.ExpandAndSubstitute("AV1").startsWith(QString::fromUtf8("Jonas’ Arbeitsverhalten")));
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(SchoolTextModulesTest, ADamagedFileLetsTheSchoolOpenWithAnEmptyLibrary) {
    MakeSchool({{"Muster", "4a", Day(2020, 8, 1), 0, 4}});
    QFile f(ModuleFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    static const char hostile[] = "\x06\x12Textbausteine - V1\x01\x06\x02V1\x0c\xff\xff\xff\x7f";
    // sizeof counts the literal's closing zero, which must not reach the file.
    f.write(hostile, sizeof hostile - 1);
    f.close();
    ui.AnswerMessage(kx::mrOk, QString::fromUtf8("beschädigt"));
    // Damage costs the school its modules but does not keep it from opening; the message is
    // answered above.
    ASSERT_TRUE(Open());
    EXPECT_EQ(kx::TextModuleLibrary().Count(), 0);
    EXPECT_EQ(kx::TextModuleLibrary().DamagedFile(), ModuleFile());
    EXPECT_TRUE(ui.Failures().isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace text_modules_school_test
}  // namespace
}  // namespace kxtest
