// The statistics key tables: the sections of Statistik.txt in the program
// folder, the two defaults when the file (or a section) is missing, the
// foreign-language picker, and the school-form codes.
#include <QDir>
#include <QFile>

#include "core/domain/statistik.h"
#include "core/dialogs_fixture.h"

namespace {
namespace statistik_test {

// Adds the key file to the dialog fixture, whose prog gives the program folder and whose ui
// answers the dialogs.
class StatistikTest : public kxtest::DialogsFixture {
protected:
    // Call it before a TStatistik is built or LoadKeyTables is called, because that is when the
    // file is read. The bytes are Windows-1252.
    void WriteKeyFile(const QByteArray& bytes) {
        QFile f(prog->GetExeFolder() + "Statistik.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

TEST_F(StatistikTest, WithoutTheFileOnlyTheTwoDefaults) {
    kx::TStatistik s;
    EXPECT_EQ(s.Dateiname, prog->GetExeFolder() + "Statistik.txt");
    EXPECT_EQ(s.Staaten, QStringList{"D=Deutschland#000"});
    EXPECT_EQ(s.Fremdsprachen, QStringList{"1EN=1. Fremdspr. (Pflicht) Englisch#11"});
    EXPECT_TRUE(s.Muttersprachen.isEmpty());
    // The answer is set up before SelectFremdsprachen, which shows the dialog and returns once it
    // is closed. The grid splits an entry such as 1EN=Englisch#11 into code and name and leaves
    // out the part after "#".
    ui.AnswerDialog(
        [](QDialog& d) {
            auto& sg = Child<QTableWidget>(d, "sg");
            EXPECT_EQ(sg.rowCount(), 1);
            EXPECT_EQ(Cell(sg, 0, 1), "1EN");
            EXPECT_EQ(Cell(sg, 0, 2), "1. Fremdspr. (Pflicht) Englisch");
            // 1EN is checked, XX ignored.
            EXPECT_TRUE(Checked(sg, 0));
            d.accept();
            return d.result();
        },
        "Fremdsprachen auswählen (Ankreuzen+Doppelklick)");
    EXPECT_EQ(s.SelectFremdsprachen("1EN,XX"), "1EN");
}

TEST_F(StatistikTest, SectionsReplaceTheDefaults) {
    WriteKeyFile(
        "[Staaten]\r\nD=Deutschland#000\r\nTR=T\xfc" "rkei#163\r\n"
        "[Fremdsprachen]\r\n1EN=Englisch#11\r\n2FR=Franz\xf6sisch#22\r\n3LA=Latein#33\r\n"
        "[Muttersprachen]\r\nTR=T\xfc" "rkisch#5\r\n");
    kx::TStatistik s;
    EXPECT_EQ(s.Staaten, (QStringList{"D=Deutschland#000", QString::fromUtf8("TR=Türkei#163")}));
    EXPECT_EQ(s.Fremdsprachen.size(), 3);
    EXPECT_EQ(s.Muttersprachen, QStringList{QString::fromUtf8("TR=Türkisch#5")});

    // A file without the foreign languages still gets that default.
    WriteKeyFile("[Staaten]\r\nPL=Polen#152\r\n");
    // Reading again replaces the tables and adds nothing to them: D and TR are gone, and the
    // mother tongues are empty because the new file lacks their section.
    s.LoadKeyTables();
    EXPECT_EQ(s.Staaten, QStringList{"PL=Polen#152"});
    EXPECT_EQ(s.Fremdsprachen, QStringList{"1EN=1. Fremdspr. (Pflicht) Englisch#11"});
    EXPECT_TRUE(s.Muttersprachen.isEmpty());
}

// Confirming gives the ticked codes in grid order, so 3LA,1EN becomes 1EN,3LA. Escape returns the
// former text untouched, even with the unknown XX in it and row 0 newly ticked.
TEST_F(StatistikTest, PickerAnswersCheckedCodesInGridOrder) {
    WriteKeyFile("[Fremdsprachen]\r\n1EN=Englisch#11\r\n2FR=Franz#22\r\n3LA=Latein#33\r\n");
    kx::TStatistik s;
    struct Case {
        const char* current;
        int tick;  // row ticked before OK, or -1
        bool confirm;
        const char* expected;
    };
    const Case cases[] = {
        {"3LA,1EN", -1, true, "1EN,3LA"},
        {"", 1, true, "2FR"},
        {"", -1, true, ""},
        {"3LA,XX", 0, false, "3LA,XX"},
    };
    for (const Case& c : cases) {
        ui.AnswerDialog([&c](QDialog& d) {
            if (c.tick >= 0) Tick(Child<QTableWidget>(d, "sg"), c.tick);
            // A double click on a row confirms the dialog just as its title says.
            if (c.confirm)
                emit Child<QTableWidget>(d, "sg").cellDoubleClicked(0, 1);
            else
                Press(d, Qt::Key_Escape);
            return d.result();
        });
        EXPECT_EQ(s.SelectFremdsprachen(c.current), c.expected) << c.current;
    }
}

TEST(StatistikCodes, SchulformCodesCompareExactly) {
    const std::pair<const char*, int> cases[] = {
        {"GS", 1},        {"HS", 11},        {"RS", 12}, {"GY", 13}, {"GY SEK I", 13},
        {"GY SEK II", 23}, {"IHS", 19},       {"gy", 0},  {"GY ", 0}, {"", 0},
    };
    for (const auto& [schulform, code] : cases) EXPECT_EQ(kx::TStatistik::GetSchulformCode(schulform), code) << schulform;
}

// Access outside this span throws; the instance is not created on demand.
TEST_F(StatistikTest, TheOneInstanceExistsBetweenCreateAndFree) {
    EXPECT_THROW(kx::QVStatistik(), std::logic_error);
    kx::CreateQVStatistik();
    EXPECT_EQ(kx::QVStatistik().Staaten, QStringList{"D=Deutschland#000"});
    kx::FreeQVStatistik();
    EXPECT_THROW(kx::QVStatistik(), std::logic_error);
}

}  // namespace statistik_test
}  // namespace
