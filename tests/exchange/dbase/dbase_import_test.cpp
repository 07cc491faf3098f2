// The dBase pupil import: one record mapped into the staging pupil, the
// class list, the SIBANK photos, and whole runs through the import window.
// The dBase fixtures are written by our own writer.
#include "exchange/dbase/dbase_import.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <set>

#include "dbase_fixture.h"
#include "exchange/dbase/dbase_export.h"
#include "exchange/dbase/frm_import_data.h"
#include "core/program/password_hash.h"
#include "exchange/exchange_file/pupil_import.h"
#include "records/school_db/sample_school.h"

namespace kxtest {
namespace {
namespace dbase_import_test {

using kxdbase::TDbfField;
using kxdbase::TDbfReader;
using kxdbase::TDbfTextEncoding;
using kxdbase::TDbfWriter;

// A dBase file of text fields, one record per row (values by field name).
struct DbfRows {
    // Gives the order of the columns in the file. The names also decide how the import reads it,
    // so a test picks the layout by the list it puts here.
    std::vector<std::string> fields;
    // A row may leave out fields. Those are never set on the writer, and the tests rely on them
    // reading back as empty.
    std::vector<std::map<std::string, QString>> rows;

    // Builds the whole file in memory: first the field definitions, then one Append and Post per
    // row with the values set in between. Reader() and Save() both start from this, so a record
    // mapped directly and one imported through the window come from the same bytes.
    TDbfWriter Writer() const {
        std::vector<TDbfField> defs;
        // Dates, years and flags are text of width 40 here as well, so a value such as
        // "05.03.2012" or "050801" reaches the import as characters and has to be parsed there.
        for (const std::string& f : fields) defs.push_back({f, 'C', 40, 0});
        TDbfWriter w(defs);
        for (const auto& row : rows) {
            w.Append();
            // The row is a map, so its values come in name order and not in column order;
            // FieldIndex finds the place of each.
            for (const auto& [name, value] : row) w.SetText(w.FieldIndex(name), value);
            w.Post();
        }
        return w;
    }
    // Writes the file image and parses it again without touching the disk, so the mapping tests
    // run on real dBase bytes. The date is the fixture's clock day. The writer is given no
    // language, and Oem is the reading that goes with it; the ANSI test at the end builds its own
    // writer instead.
    TDbfReader Reader() const {
        return TDbfReader(Writer().FileBytes(2024, 3, 10), TDbfTextEncoding::Oem, QStringLiteral("t.dbf"));
    }
    void Save(const QString& path) const { Writer().SaveToFile(path, 2024, 3, 10); }
};

// The staging pupil of the file's first record.
kx::TQVSchueler MapFirstDbfRecord(const DbfRows& rows, bool* accepted = nullptr, const QString& filter = QStringLiteral("<alle>")) {
    // The reader is used as constructed, without First(), so this helper relies on a new reader
    // standing on its first record.
    TDbfReader r = rows.Reader();
    kx::TQVSchueler p;
    // The pupil is returned whether or not the record was taken. A test that cares about refusal
    // must pass accepted; the others look at the fields alone.
    const bool ok = kx::MapDbfRecord(r, p, filter);
    if (accepted != nullptr) *accepted = ok;
    return p;
}

// A date of 0 means that there is none. It becomes the text "0", so the tables of expected values
// can hold dates and missing dates in one column of strings.
std::string DbfDayText(double date) { return date > 0 ? kxplatform::DateToText(date) : std::string("0"); }

// The numbered layout has 56 columns, FELD0 to FELD55. All of them are present even when a test
// fills two or three, because the layout is recognised by its columns and not by their contents.
std::vector<std::string> SibankFieldNames() {
    std::vector<std::string> f;
    for (int i = 0; i <= 55; ++i) f.push_back("FELD" + std::to_string(i));
    return f;
}

// ---- one record ----------------------------------------------------------------------------

TEST(DbfMapTest, AFileWithFeld1ButNoFeld2IsReadByNames) {
    // FELD1 carries a wrong surname on purpose. If FELD1 alone were enough to choose the numbered
    // layout, the pupil would be called "Falsch".
    const kx::TQVSchueler p = MapFirstDbfRecord({{"FELD1", "Name", "VORNAME", "Klasse"},
                                        {{{"FELD1", QStringLiteral("Falsch")}, {"Name", QStringLiteral("Richtig")},
                                          {"VORNAME", QStringLiteral("Rita")}, {"Klasse", QStringLiteral("7b")}}}});
    EXPECT_EQ(p.Name, QStringLiteral("Richtig"));
    EXPECT_EQ(p.Vorname, QStringLiteral("Rita"));
    EXPECT_EQ(p.Klasse, QStringLiteral("7b"));
    // The file has no column for the year group; the 7 is taken from the class "7b", as 10 is from
    // "10c" further down.
    EXPECT_EQ(p.Stufe, 7);
}

// FELD30 and FELD31 are flags for the religion, FELD35 a digit for the religious education. A set
// flag decides both values, and the digit counts only when neither flag is set.
TEST(DbfMapTest, SibankReligiousEducationFollowsFeld35UnlessTheReligionIsEvOrRk) {
    struct Case {
        const char* feld30;
        const char* feld31;
        const char* feld35;
        const char* religion;
        const char* relikurs;
    };
    // The sixth case shows which side wins: digit 3 alone gives "EU", but with FELD30 set the
    // result is "EV". Digit 0 gives "--", a value of its own, while 7 gives an empty text.
    const Case cases[] = {
        {"0", "0", "0", "", "--"},   {"0", "0", "1", "", "EV"},   {"0", "0", "2", "", "RK"},
        {"0", "0", "3", "", "EU"},   {"0", "0", "7", "", ""},     {"1", "0", "3", "EV", "EV"},
        {"0", "1", "0", "RK", "RK"},
    };
    for (const Case& c : cases) {
        // Surname and first name are filled in each case because a record lacking one of them is
        // not usable, whatever its other fields say.
        const kx::TQVSchueler p = MapFirstDbfRecord(
            {SibankFieldNames(),
             {{{"FELD1", QStringLiteral("Meyer")}, {"FELD2", QStringLiteral("Anna")},
               {"FELD30", QString::fromLatin1(c.feld30)}, {"FELD31", QString::fromLatin1(c.feld31)},
               {"FELD35", QString::fromLatin1(c.feld35)}}}});
        EXPECT_EQ(p.Religion, QString::fromLatin1(c.religion)) << c.feld35;
        EXPECT_EQ(p.Relikurs, QString::fromLatin1(c.relikurs)) << c.feld30 << c.feld31 << c.feld35;
    }
}

// Goes through the numbered layout field by field: first the forms the entry date in FELD16 can
// take, then one record with nearly everything filled.
TEST(DbfMapTest, SibankDatesPostcodeTownPhoneSexAndGuardians) {
    struct Case {
        const char* feld16;
        const char* zugang;
    };
    // FELD16 is read as year, month, day with two digits each. 05 becomes 2005 and 99 becomes
    // 1999. "50801" has lost its leading zero and still gives 1 August 2005. Month 13, an empty
    // field and letters give no date and do not stop the record.
    const Case dates[] = {{"050801", "01.08.2005"}, {"990801", "01.08.1999"}, {"50801", "01.08.2005"},
                          {"991301", "0"},          {"", "0"},                  {"abc", "0"}};
    for (const Case& c : dates) {
        const kx::TQVSchueler p =
            MapFirstDbfRecord({SibankFieldNames(),
                      {{{"FELD1", QStringLiteral("Meyer")}, {"FELD2", QStringLiteral("Anna")},
                        {"FELD16", QString::fromLatin1(c.feld16)}}}});
        EXPECT_EQ(DbfDayText(p.Zugangdatum), c.zugang) << c.feld16;
    }
    // One record checks several conversions at once. FELD0 is padded with blanks and must still be
    // found as 13. FELD11 is split at its first blank only, so "30159 Hannover Mitte" gives the
    // postcode 30159 and the town "Hannover Mitte". The blanks in the telephone number turn into
    // dashes, and the bare year 2018 in FELD14 becomes 1 August 2018.
    const kx::TQVSchueler p = MapFirstDbfRecord(
        {SibankFieldNames(),
         {{{"FELD0", QStringLiteral(" 13 ")}, {"FELD1", QStringLiteral("Meyer")}, {"FELD2", QStringLiteral("Anna")},
           {"FELD3", QStringLiteral("10c")}, {"FELD5", QStringLiteral("0511 12 34")},
           {"FELD6", QStringLiteral("Türkei")}, {"FELD7", QStringLiteral("05.03.2012")},
           {"FELD11", QStringLiteral("30159 Hannover Mitte")}, {"FELD14", QStringLiteral("2018")},
           {"FELD28", QStringLiteral("0")}, {"FELD32", QStringLiteral("1")}, {"FELD12", QStringLiteral("Vater")},
           {"FELD13", QStringLiteral("Veit")}, {"FELD51", QStringLiteral("Mutter")},
           {"FELD52", QStringLiteral("Maria")}}}});
    EXPECT_EQ(p.Schulform, QStringLiteral("GY"));
    EXPECT_EQ(p.Klasse, QStringLiteral("10c"));
    EXPECT_EQ(p.Stufe, 10);
    EXPECT_EQ(p.Telefon, QStringLiteral("0511-12-34"));
    EXPECT_EQ(p.Staat, QStringLiteral("TR"));
    EXPECT_EQ(DbfDayText(p.Geburtsdatum), "05.03.2012");
    EXPECT_EQ(p.PLZ, QStringLiteral("30159"));
    EXPECT_EQ(p.Ort, QStringLiteral("Hannover Mitte"));
    EXPECT_EQ(DbfDayText(p.Einschuldatum), "01.08.2018");
    // In FELD28 a 0 stands for a girl; the class file used by the window tests has a 1 for a boy.
    EXPECT_EQ(p.Geschlecht, QStringLiteral("W"));
    EXPECT_EQ(p.Religion, QStringLiteral("IS"));
    // FELD54/55 are empty, so FELD12/13 give the first guardian.
    EXPECT_EQ(p.EB1Name, QStringLiteral("Vater"));
    EXPECT_EQ(p.EB1Vorname, QStringLiteral("Veit"));
    EXPECT_EQ(p.EB2Name, QStringLiteral("Mutter"));
    EXPECT_EQ(p.EB2Vorname, QStringLiteral("Maria"));
}

// A file read by names may have several columns for the same thing. This record fills competing
// ones with different values, so the assertions show which of them wins.
TEST(DbfMapTest, NamedLayoutTakesTheLastNameItHasAndTheCodeTables) {
    const kx::TQVSchueler p = MapFirstDbfRecord(
        {{"ZUNAME", "FAMILIENNA", "NAMENSPRAE", "VORNAME_S", "Geboren", "Konf", "Nat", "Teilort", "Telefon", "NAME_M",
          "EB1Name", "EINSCH_GS", "AUFN_DATUM", "SGL", "Religion", "EMPFEHLUNG", "LINIE", "HALTESTELL"},
         {{{"ZUNAME", QStringLiteral("Erster")}, {"FAMILIENNA", QStringLiteral("Berg")},
           {"NAMENSPRAE", QStringLiteral("von")}, {"VORNAME_S", QStringLiteral("Ida")},
           {"Geboren", QStringLiteral("12.12.2011")}, {"Konf", QStringLiteral("Katholisch")},
           {"Nat", QStringLiteral("deu")}, {"Teilort", QStringLiteral("Linden")}, {"Telefon", QStringLiteral("1 2")},
           {"NAME_M", QStringLiteral("Mama")}, {"EB1Name", QStringLiteral("Papa")}, {"EINSCH_GS", QStringLiteral("2018")},
           {"AUFN_DATUM", QStringLiteral("2022")}, {"SGL", QStringLiteral("12")}, {"Religion", QStringLiteral("2")},
           {"EMPFEHLUNG", QStringLiteral("Gymnasium")}, {"LINIE", QStringLiteral("L5")},
           {"HALTESTELL", QStringLiteral("Kirche")}}}});
    // ZUNAME gives "Erster" and FAMILIENNA then replaces it with "Berg"; the prefix from
    // NAMENSPRAE is put in front of the winner, with a blank between.
    EXPECT_EQ(p.Name, QStringLiteral("von Berg"));
    EXPECT_EQ(p.Vorname, QStringLiteral("Ida"));
    EXPECT_EQ(DbfDayText(p.Geburtsdatum), "12.12.2011");
    EXPECT_EQ(p.Religion, QStringLiteral("RK"));
    EXPECT_EQ(p.Staat, QStringLiteral("D"));
    EXPECT_EQ(p.Ortsteil, QStringLiteral("Linden"));
    EXPECT_EQ(p.Telefon, QStringLiteral("1-2"));
    // The same rule holds for the first guardian: EB1Name wins over NAME_M when both are filled.
    EXPECT_EQ(p.EB1Name, QStringLiteral("Papa"));
    // Both date columns hold a bare year but are completed differently: EINSCH_GS becomes 1 August
    // of that year, AUFN_DATUM 1 January.
    EXPECT_EQ(DbfDayText(p.Einschuldatum), "01.08.2018");
    EXPECT_EQ(DbfDayText(p.Zugangdatum), "01.01.2022");
    // The extra fields of a file with SGL.
    EXPECT_EQ(p.Schulform, QStringLiteral("RS"));
    EXPECT_EQ(p.Relikurs, QStringLiteral("RK"));
    EXPECT_EQ(p.Schulempfehlung, QStringLiteral("GY"));
    EXPECT_EQ(p.Linie, QStringLiteral("L5"));
    EXPECT_EQ(p.Haltestelle, QStringLiteral("Kirche"));
    // No sex field: "M".
    EXPECT_EQ(p.Geschlecht, QStringLiteral("M"));
}

// Calls the code tables directly. Where a function takes a second argument, that is the value
// returned for a text the table does not know, so "X" in a result means that nothing matched.
TEST(DbfMapTest, CodeTablesLeaveUnknownTextsAsTheyWere) {
    struct Case {
        const char* sex;
        const char* expected;
    };
    // An empty sex text gives "W", whereas a file without any sex column gives "M" in the test
    // above. The two cases must be kept apart when the mapping changes.
    for (const Case& c : {Case{"m", "M"}, Case{"männlich", "M"}, Case{"J", "M"}, Case{"w", "W"}, Case{"", "W"}})
        EXPECT_EQ(kx::SexCode(QString::fromUtf8(c.sex)), QString::fromLatin1(c.expected)) << c.sex;
    EXPECT_EQ(kx::ReligionCode(QStringLiteral("Evangelisch"), QStringLiteral("X")), QStringLiteral("EV"));
    EXPECT_EQ(kx::ReligionCode(QStringLiteral("Buddhismus"), QStringLiteral("X")), QStringLiteral("X"));
    EXPECT_EQ(kx::NationalityCode(QStringLiteral("Italien"), QStringLiteral("X")), QStringLiteral("I"));
    // The nationality table is sensitive to case: "Italien" is found, "italien" is not and comes
    // back as the fallback.
    EXPECT_EQ(kx::NationalityCode(QStringLiteral("italien"), QStringLiteral("X")), QStringLiteral("X"));
    EXPECT_EQ(kx::SchoolFormOfNumber(QStringLiteral("99"), QStringLiteral("GS")), QStringLiteral("GS"));
    EXPECT_EQ(kx::RecommendationCode(QStringLiteral("Real")), QStringLiteral("RS"));
    // The recommendation table has no fallback argument. An empty text is not left empty but gives
    // "HS".
    EXPECT_EQ(kx::RecommendationCode(QString()), QStringLiteral("HS"));
    EXPECT_EQ(kx::ReligiousEducationOfDigit(QStringLiteral("9")), QStringLiteral("--"));
    // A text that is not a year gives 0, the value for no date.
    EXPECT_EQ(kx::AugustFirstOf(QStringLiteral("x")), 0);
}

// MapDbfRecord's result tells whether the record may be stored. It is false without a first name,
// and false when a class was chosen that the record does not have.
TEST(DbfMapTest, ARecordWithoutNamesOrOfAnotherClassIsNotTaken) {
    // Starts as true, so the first refusal can only be seen if the mapping really reports it.
    bool accepted = true;
    const DbfRows rows{{"Name", "VORNAME", "Klasse"},
                       {{{"Name", QStringLiteral("Ohne")}, {"Klasse", QStringLiteral("5a")}}}};
    MapFirstDbfRecord(rows, &accepted);
    EXPECT_FALSE(accepted);
    const DbfRows full{{"Name", "VORNAME", "Klasse"},
                       {{{"Name", QStringLiteral("Mit")}, {"VORNAME", QStringLiteral("Vor")}, {"Klasse", QStringLiteral("5a")}}}};
    MapFirstDbfRecord(full, &accepted, QStringLiteral("5b"));
    EXPECT_FALSE(accepted);
    MapFirstDbfRecord(full, &accepted, QStringLiteral("5a"));
    EXPECT_TRUE(accepted);
    // The class is compared exactly, so choosing "5A" does not take a pupil of "5a". The filter
    // therefore has to be a text as the class list offers it.
    MapFirstDbfRecord(full, &accepted, QStringLiteral("5A"));
    EXPECT_FALSE(accepted);
}

// An import passes one staging pupil through all records. Here the first record fills guardian and
// bus line and the second has neither; without clearing at the start of each mapping, the second
// pupil would get the first one's guardian.
TEST(DbfMapTest, TheStagingPupilStartsEmptyForEveryRecord) {
    const DbfRows rows{{"Name", "VORNAME", "EB1Name", "LINIE", "SGL"},
                       {{{"Name", QStringLiteral("A")}, {"VORNAME", QStringLiteral("B")}, {"EB1Name", QStringLiteral("Eltern")},
                         {"LINIE", QStringLiteral("L1")}},
                        {{"Name", QStringLiteral("C")}, {"VORNAME", QStringLiteral("D")}}}};
    TDbfReader r = rows.Reader();
    kx::TQVSchueler p;
    // The record is moved by hand here and the same p is used twice. MapFirstDbfRecord would hide
    // the effect, as it makes a new pupil on each call.
    r.First();
    ASSERT_TRUE(kx::MapDbfRecord(r, p, QStringLiteral("<alle>")));
    EXPECT_EQ(p.EB1Name, QStringLiteral("Eltern"));
    r.Next();
    ASSERT_TRUE(kx::MapDbfRecord(r, p, QStringLiteral("<alle>")));
    EXPECT_TRUE(p.EB1Name.isEmpty());
    EXPECT_TRUE(p.Linie.isEmpty());
    // The file has no entry date column at all, so 0 must come from the clearing and not from a
    // field.
    EXPECT_EQ(p.Zugangdatum, 0);
}

// ---- class list and photos -------------------------------------------------------------------

class DbfFilesTest : public ::testing::Test {
protected:
    // A member of the fixture, and googletest makes a new fixture object for each test, so files
    // written by one test are not seen by the next.
    kx::PrivateTempDir temp;
    QString Path(const QString& name) const { return temp.FilePath(name); }
};

// The classes keep the order in which the file first mentions them and are not sorted, so "5b"
// stands before "5a". The second "5b" and the record with an empty class add nothing.
TEST_F(DbfFilesTest, TheClassListHoldsTheFilesClassesInOrderAfterAll) {
    DbfRows{{"Name", "Klasse"},
            {{{"Klasse", QStringLiteral("5b")}}, {{"Klasse", QStringLiteral("5a")}}, {{"Klasse", QStringLiteral("5b")}},
             {{"Klasse", QString()}}}}
        .Save(Path(QStringLiteral("named.dbf")));
    EXPECT_EQ(kx::DbfClassList(Path(QStringLiteral("named.dbf"))),
              (QStringList{QStringLiteral("<alle>"), QStringLiteral("5b"), QStringLiteral("5a")}));
    DbfRows{SibankFieldNames(), {{{"FELD3", QStringLiteral("5a")}}}}.Save(Path(QStringLiteral("sibank.dbf")));
    // A file in the numbered layout offers only "<alle>", although its FELD3 holds the class "5a".
    EXPECT_EQ(kx::DbfClassList(Path(QStringLiteral("sibank.dbf"))), QStringList{QStringLiteral("<alle>")});
    // A missing file gives the same one-entry list, so the class box always has something to
    // select.
    EXPECT_EQ(kx::DbfClassList(Path(QStringLiteral("fehlt.dbf"))), QStringList{QStringLiteral("<alle>")});
}

// Makes the pupil that the photo functions need: their file name is built from these four values
// and nothing else. The pupil is cleared first, so the remaining fields have defined values.
kx::TQVSchueler StagingPupil(const char* name, const char* vorname, const char* sex, double born) {
    kx::TQVSchueler p;
    kx::ClearStagingPupil(p);
    p.Name = QString::fromUtf8(name);
    p.Vorname = QString::fromUtf8(vorname);
    p.Geschlecht = QString::fromLatin1(sex);
    p.Geburtsdatum = born;
    return p;
}

// Writes a plain JPEG; only its size and its name matter to the tests. A failed ASSERT leaves this
// function but not the test that called it, so the test goes on and fails at its own checks.
void WriteSibankPicture(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(path, "JPG"));
}

// The name is made of two letters of the surname, one of the first name, day, month and a digit
// for the sex, 1 for a girl and 0 for a boy. Meyer, Anna, 5 March, W gives "me" + "a" + "05" +
// "03" + "1". The year is not part of it.
TEST_F(DbfFilesTest, ThePhotoNameTellsNameDayMonthAndSex) {
    EXPECT_EQ(kx::SibankPhotoName(StagingPupil("Meyer", "Anna", "W", Day(2012, 3, 5)), QStringLiteral("jpg")),
              QStringLiteral("mea05031.jpg"));
    // Umlauts stay as they are and are only put in lower case.
    EXPECT_EQ(kx::SibankPhotoName(StagingPupil("Öz", "Ümit", "M", Day(2011, 12, 24)), QStringLiteral("bmp")),
              QStringLiteral("özü24120.bmp"));
    // Characters that cannot stand in a file name are dropped, not replaced: "/x" leaves just "x",
    // and the name is one letter shorter.
    EXPECT_EQ(kx::SibankPhotoName(StagingPupil("/x", "A", "M", Day(2011, 1, 2)), QStringLiteral("jpg")),
              QStringLiteral("xa02010.jpg"));
}

TEST_F(DbfFilesTest, ThePhotoIsFoundInThePictureFolderOnlyAndScaledTo200PixelsHigh) {
    const QString folder = Path(QStringLiteral("Bilder"));
    QDir().mkpath(folder);
    // The file is in capitals while the name built from the pupil is in small letters. The search
    // has to ignore case itself, because Linux file systems normally tell the two apart.
    WriteSibankPicture(folder + QStringLiteral("/MEA05031.JPG"), 300, 400);
    // The folder is given with a slash at its end here and without one below; both forms must
    // work.
    const QString found = kx::FindSibankPhoto(folder + QStringLiteral("/"), StagingPupil("Meyer", "Anna", "W", Day(2012, 3, 5)));
    EXPECT_TRUE(found.endsWith(QStringLiteral("/MEA05031.JPG"))) << found.toStdString();
    const QByteArray jpeg = kx::SibankPhotoJpeg(found);
    const QImage image = QImage::fromData(jpeg, "JPG");
    // The height is fixed and the width follows in proportion: 300 by 400 pixels is halved to 150
    // by 200.
    EXPECT_EQ(image.height(), 200);
    EXPECT_EQ(image.width(), 150);
    // A boy of the same name and day has no photo there.
    EXPECT_TRUE(kx::FindSibankPhoto(folder, StagingPupil("Meyer", "Anna", "M", Day(2012, 3, 5))).isEmpty());
    // A name that would lead out of the folder stays inside it.
    WriteSibankPicture(Path(QStringLiteral("02010.jpg")), 10, 10);
    // Surname "..", first name "/x", 2 January, boy: joined unchanged, the parts would read
    // "../02010.jpg", exactly the picture written beside the folder. Since dots and slashes are
    // dropped from the name, it is not found. "../x" in the next check starts with the same two
    // characters.
    EXPECT_TRUE(kx::FindSibankPhoto(folder, StagingPupil("..", "/x", "M", Day(2011, 1, 2))).isEmpty());
    EXPECT_TRUE(kx::FindSibankPhoto(folder, StagingPupil("../x", "/x", "M", Day(2011, 1, 2))).isEmpty());
    EXPECT_TRUE(kx::FindSibankPhoto(Path(QStringLiteral("fehlt")), StagingPupil("Meyer", "Anna", "W", Day(2012, 3, 5))).isEmpty());
}

// ---- runs through the import window -------------------------------------------------------------

class DbfImportWindowTest : public DbaseFixture {
protected:
    // The hook is static and outlives the test, while the functions the tests put there hold
    // references to their local variables. It is emptied here, which also happens after a failed
    // ASSERT, so a later import cannot call into a finished test.
    void TearDown() override {
        kx::TPupilImport::FaultBeforeStore() = nullptr;
        DbaseFixture::TearDown();
    }

    // The window: the file chosen, the class, photos from the folder, then
    // "Daten einlesen"; the character set answered with language. Returns
    // the closing message.
    QString RunWindow(const QString& file, const QString& klasse = QStringLiteral("<alle>"),
                      const QString& photoFolder = QString(), const QString& language = QStringLiteral("OEM"),
                      std::function<void(kx::TfrmImportData&)> before = {}, const QStringList& messages = {}) {
        // All answers are queued before Execute() is called, because Execute() returns only after
        // the window has closed. The first dialog answer is the window itself and drives its
        // buttons; the later ones serve the boxes that open while the import runs.
        kx::TfrmImportData form(*dm);
        ui.AnswerDialog([&](QDialog& d) {
            auto& f = static_cast<kx::TfrmImportData&>(d);
            // Runs before the first click. Tests use it to get hold of the window, which their
            // hooks need during the run.
            if (before) before(f);
            // The file comes first: the class box is filled from it, and findText below finds the
            // class only afterwards.
            f.findChild<QPushButton*>(QStringLiteral("btImportFile"))->click();
            auto* box = f.findChild<QComboBox*>(QStringLiteral("cbKlasse"));
            box->setCurrentIndex(box->findText(klasse));
            if (!photoFolder.isEmpty()) {
                f.findChild<QCheckBox*>(QStringLiteral("cbFotoSibank"))->setChecked(true);
                f.findChild<QPushButton*>(QStringLiteral("btSelSibankBilderordner"))->click();
            }
            // click() calls the button's handler directly, so the window is accepted only after
            // the handler has returned.
            f.findChild<QPushButton*>(QStringLiteral("btImport"))->click();
            return int(QDialog::Accepted);
        });
        ui.AnswerOpenFile(file);
        // These two answers are queued only when photos are wanted. In a run without them they
        // would stay unused and fail the check of pending answers.
        if (!photoFolder.isEmpty()) {
            ui.AnswerFolder(photoFolder);
            ui.AnswerMessage(kx::mrOk, QStringLiteral("Die Schülerfotos werden im Ordner"));
        }
        ui.AnswerDialog([language](QDialog& d) {
            auto* box = d.findChild<QComboBox*>(QStringLiteral("cbLanguage"));
            box->setCurrentIndex(box->findText(language));
            return int(QDialog::Accepted);
        }, QStringLiteral("Zeichensatz"));
        // Extra messages are expected before the closing one, so they are queued ahead of it.
        // "Datenimport" fits both endings, "abgeschlossen" and "abgebrochen", which is why the
        // caller has to check the text returned.
        for (const QString& m : messages) ui.AnswerMessage(kx::mrOk, m);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("Datenimport"));
        form.Execute();
        // No answer may be left over. This catches a box that should have appeared and did not.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Takes the last message shown, so a second run in the same test returns its own closing
        // text and not that of the first.
        const auto shown = ui.CallsOf(kx::UiCallKind::MessageBox);
        return shown.empty() ? QString() : shown.back().text;
    }

    // Reads the stored pupils back through a table of its own, independent of the program's open
    // data. Each pupil becomes one line with "|" between the columns, in table order; "-" marks a
    // null and dates are written as dd.mm.yyyy. Comparing two such lists covers values, number and
    // order of the pupils.
    std::vector<std::string> Pupils(const std::vector<std::string>& columns) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (const std::string& c : columns) {
                const kxplatform::TField& f = t.FieldByName(c);
                row += (row.empty() ? "" : "|") +
                       (f.IsNull() ? std::string("-")
                                   : f.DataType() == kxplatform::TFieldType::ftDate ? kxplatform::DateToText(f.AsDateTime())
                                                                                    : f.AsString());
            }
            out.push_back(row);
        }
        return out;
    }
};

// Four records, one for each way through the import: Meyer can match a pupil already stored, Neu
// is new, Ohne lacks the first name, and Kein has no birth date. In an empty school this gives
// three pupils inserted and one record left out. The tests below count on these numbers.
DbfRows SibankClassRows() {
    return {SibankFieldNames(),
            {{{"FELD1", QStringLiteral("Meyer")}, {"FELD2", QStringLiteral("Anna")}, {"FELD3", QStringLiteral("5a")},
              {"FELD7", QStringLiteral("05.03.2012")}, {"FELD28", QStringLiteral("0")}, {"FELD30", QStringLiteral("1")},
              {"FELD11", QStringLiteral("30159 Hannover")}, {"FELD50", QStringLiteral("80%-Zahler")}},
             {{"FELD1", QStringLiteral("Neu")}, {"FELD2", QStringLiteral("Nils")}, {"FELD3", QStringLiteral("5b")},
              {"FELD7", QStringLiteral("01.02.2012")}, {"FELD28", QStringLiteral("1")}, {"FELD35", QStringLiteral("3")}},
             {{"FELD1", QStringLiteral("Ohne")}, {"FELD3", QStringLiteral("5b")}},
             {{"FELD1", QStringLiteral("Kein")}, {"FELD2", QStringLiteral("Datum")}}}};
}

// Exports a school, imports both files into an empty one and compares the listed columns. The
// pupils differ in nationality and religion, so the codes written by the export have to be
// understood by the import.
TEST_F(DbfImportWindowTest, TheProgramsOwnExportsComeBackIntoANewSchool) {
    auto pupil = [](const char* name, const char* staat, const char* religion) {
        return DbfPupil{{"Name", std::string(name)},          {"Vorname", std::string("Vera")},
                        {"Geschlecht", std::string("W")},     {"Geburtsdatum", Day(2013, 5, 6)},
                        {"Geburtsort", std::string("Celle")}, {"Staat", std::string(staat)},
                        {"Religion", std::string(religion)},  {"Schulform", std::string("GS")},
                        {"Stufe", std::string("3")},          {"Klasse", std::string("3a")},
                        {"Strasse", std::string("Weg 1")},    {"PLZ", std::string("30159")},
                        {"Ort", std::string("Hannover")},     {"Ortsteil", std::string("Linden")},
                        {"Telefon1", std::string("0511-1")},  {"EMail", std::string("v@x.de")},
                        {"EB1Anrede", std::string("Frau")},   {"EB1Name", std::string("Eins")},
                        {"EB1Vorname", std::string("Erna")},  {"EB2Anrede", std::string("Herr")},
                        {"EB2Name", std::string("Zwei")},     {"EB2Vorname", std::string("Zeno")}};
    };
    // Entry and leaving dates travel in the bus file only.
    DbfPupil bus = pupil("Bus", "TR", "IS");
    bus["Zugangdatum"] = Day(2020, 8, 1);
    // The column name is held in Windows-1252, where FC is the ü. The hexadecimal escape ends by
    // itself because the following l is not a hexadecimal digit.
    bus["Fahrsch\xFCler"] = true;
    bus["Linie"] = std::string("L7");
    bus["Haltestelle"] = std::string("Markt");
    bus["Abgangdatum"] = Day(2024, 7, 31);
    // A pupil without a birth date has to survive the way there and back too, with the date still
    // null and not turned into some day.
    DbfPupil undated = pupil("Ohne", "I", "--");
    undated.erase("Geburtsdatum");
    School({pupil("Abel", "D", "RK"), bus, pupil("Cem", "SYR", "SO"), pupil("Dora", "PL", "O"), undated});
    const std::vector<std::string> carried = {
        "Name",    "Vorname", "Geschlecht", "Geburtsdatum", "Geburtsort", "Staat",      "Religion", "Schulform",
        "Stufe",   "Klasse",  "Strasse",    "PLZ",          "Ort",        "Ortsteil",   "Telefon1", "EMail",
        "EB1Anrede", "EB1Name", "EB1Vorname", "EB2Anrede",  "EB2Name",    "EB2Vorname", "Zugangdatum",
        "Abgangdatum", "Linie", "Haltestelle"};
    ASSERT_TRUE(Open());
    // Must be read before the new school is opened, as it is the list that the result is measured
    // against.
    const auto before = Pupils(carried);
    const QString pupils = temp.FilePath(QStringLiteral("schueler.dbf"));
    ui.AnswerSaveFile(pupils);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
    kx::ExportSchuelerDbf(*dm);
    // The bus export asks for the school number before it asks where to save, so its three answers
    // are queued ahead of the call.
    AnswerSchoolNumber(QStringLiteral("4711"));
    const QString buses = temp.FilePath(QStringLiteral("FS4711.dbf"));
    ui.AnswerSaveFile(buses);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
    kx::ExportFahrschuelerDbf(*dm);
    ASSERT_EQ(ui.PendingAnswers(), 0u);

    // The pupil file, then the bus file (line, stop, entry and leaving
    // dates) into a school that has nobody yet.
    QDir().mkpath(SchoolFolder(QStringLiteral("Neu")));
    // The new school needs its folder and then its empty tables before Open() can succeed.
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Neu")));
    ASSERT_TRUE(Open(QStringLiteral("Neu")));
    // The order of the two imports matters. The pupil file inserts all five; the bus file then
    // finds the one pupil with the bus flag already there and only updates that record.
    EXPECT_TRUE(RunWindow(pupils).contains(QStringLiteral("5  Datensätze eingefügt")));
    EXPECT_TRUE(RunWindow(buses).contains(QStringLiteral("1  Datensätze aktualisiert")));
    // Pupils() names no school when it binds its table, so the new school is read here by name,
    // with the same formatting. Any difference between the two would show up as a false mismatch.
    kxdb::TKXDBTable t;
    Bind(t, "schueler", QStringLiteral("Neu"));
    t.Open();
    std::vector<std::string> after;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string row;
        for (const std::string& c : carried) {
            const kxplatform::TField& f = t.FieldByName(c);
            row += (row.empty() ? "" : "|") +
                   (f.IsNull() ? std::string("-")
                               : f.DataType() == kxplatform::TFieldType::ftDate ? kxplatform::DateToText(f.AsDateTime())
                                                                                : f.AsString());
        }
        after.push_back(row);
    }
    EXPECT_EQ(after, before);
    // Not carried by either file, and so left at the new pupil's values:
    // the bus flag (the bus file is a list of bus pupils, not a column),
    // the school's own number (the new school numbers its pupils), and
    // everything the two files have no field for (birth name, guardians'
    // addresses, courses, notes, photos ...).
}

// Every column of every pupil of a school, by "Name|Vorname|Geburtsdatum".
using DbfSchoolRows = std::map<std::string, std::map<std::string, std::string>>;

// The same round trip with the sample school that comes with the program, compared column by
// column under a key instead of by position.
TEST_F(DbfImportWindowTest, TheSampleSchoolComesBackThroughItsOwnDbaseFiles) {
    ASSERT_TRUE(kx::HasSampleSchool());
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    const QString sampleName = QStringLiteral("Musterschule");
    // Reads a whole school into a map. Null becomes "NULL", so it stays distinct from an empty
    // text in the comparison. Pupils with the same name, first name and birth date would fall
    // together under one key.
    auto all = [this](const QString& school) {
        kxdb::TKXDBTable t;
        Bind(t, "schueler", school);
        t.Open();
        DbfSchoolRows out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < t.Fields().Count(); ++i) {
                const kxplatform::TField& f = t.Fields()[i];
                row[f.FieldName()] = f.IsNull() ? std::string("NULL") : f.AsString();
            }
            out[row["Name"] + "|" + row["Vorname"] + "|" + row["Geburtsdatum"]] = row;
        }
        return out;
    };
    ASSERT_TRUE(Open(sampleName));
    const DbfSchoolRows sample = all(sampleName);
    // A sample that failed to unpack properly would make the loop below pass without comparing
    // anything; this bound stops the test instead.
    ASSERT_GT(sample.size(), 20u);
    // The pupil file holds the main window's view: every pupil, leavers too.
    dm->SetPupilFilter(QString());
    // The view has as many records as the map has keys. That confirms that the filter hides nobody
    // and that no two pupils share a key.
    ASSERT_EQ(dm->tbDaten.RecordCount(), int(sample.size()));

    const QString pupils = temp.FilePath(QStringLiteral("schueler.dbf"));
    ui.AnswerSaveFile(pupils);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
    kx::ExportSchuelerDbf(*dm);
    AnswerSchoolNumber(QStringLiteral("4711"));
    const QString buses = temp.FilePath(QStringLiteral("FS4711.dbf"));
    ui.AnswerSaveFile(buses);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
    kx::ExportFahrschuelerDbf(*dm);
    ASSERT_EQ(ui.PendingAnswers(), 0u);
    // The sample school has bus pupils, so the bus file is not empty.
    ASSERT_GT(Records(ReadDbf(buses)).size(), 0);

    QDir().mkpath(SchoolFolder(QStringLiteral("Neu")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Neu")));
    ASSERT_TRUE(Open(QStringLiteral("Neu")));
    const QString first = RunWindow(pupils);
    EXPECT_TRUE(first.contains(QStringLiteral("%1  Datensätze eingefügt").arg(sample.size()))) << first.toStdString();
    const QString second = RunWindow(buses);
    EXPECT_TRUE(second.contains(QStringLiteral("Datensätze aktualisiert"))) << second.toStdString();
    const DbfSchoolRows copy = all(QStringLiteral("Neu"));
    // Equal numbers after both runs mean that the bus file added nobody: all its pupils were
    // recognised as already present.
    ASSERT_EQ(copy.size(), sample.size());

    // The two files carry the columns of the pupil list and of the bus list;
    // every other column of the school is left at a new pupil's value.
    const std::set<std::string> carried = {
        "Name",      "Vorname",    "Geschlecht", "Geburtsdatum", "Geburtsort", "Staat",      "Religion",
        "Schulform", "Stufe",      "Klasse",     "Strasse",      "PLZ",        "Ort",        "Ortsteil",
        "EMail",     "EB1Anrede",  "EB1Name",      "EB1Vorname", "EB2Anrede",  "EB2Name",
        "EB2Vorname"};
    // The bus list holds only pupils who ride the bus and have not left:
    // their entry and leaving dates, line and stop come back.
    const std::set<std::string> busCarried = {"Zugangdatum", "Abgangdatum", "Linie", "Haltestelle"};
    // Taken from the file by the independent reader and not from the flags in the school, so the
    // test follows what the export really wrote.
    std::set<std::string> inBusFile;
    for (const QJsonValue& r : Records(ReadDbf(buses)))
        inBusFile.insert(r.toObject().value(QStringLiteral("Name")).toString().toStdString() + "|" +
                         r.toObject().value(QStringLiteral("Vorname")).toString().toStdString());
    int busPupils = 0;
    for (const auto& [key, row] : sample) {
        const auto other = copy.find(key);
        ASSERT_NE(other, copy.end()) << key;
        for (const std::string& c : carried)
            EXPECT_EQ(other->second.at(c), row.at(c)) << key << ": column " << c;
        // The import writes a telephone number with dashes for its blanks.
        EXPECT_EQ(other->second.at("Telefon1"),
                  QString::fromStdString(row.at("Telefon1")).replace(QLatin1Char(' '), QLatin1Char('-')).toStdString())
            << key;
        // Pupils missing from the bus file are not compared in the bus columns, since nothing
        // could have brought those values over.
        if (inBusFile.count(row.at("Name") + "|" + row.at("Vorname")) == 0) continue;
        ++busPupils;
        for (const std::string& c : busCarried)
            EXPECT_EQ(other->second.at(c), row.at(c)) << key << ": bus column " << c;
    }
    // Guards against the loop skipping every pupil, in which case the bus columns would never have
    // been checked.
    EXPECT_GT(busPupils, 0);
}

// The stored "MEYER", "anna" must be matched by the file's "Meyer", "Anna" with the same birth
// date, so case does not count. Anders is not in the file and has to stay exactly as he is.
TEST_F(DbfImportWindowTest, ASibankFileUpdatesMatchesAppendsNewPupilsAndLeavesTheOthersAlone) {
    School({{{"Name", std::string("MEYER")}, {"Vorname", std::string("anna")}, {"Geburtsdatum", Day(2012, 3, 5)},
             {"Klasse", std::string("4a")}, {"Ortsteil", std::string("Linden")}},
            {{"Name", std::string("Anders")}, {"Vorname", std::string("Otto")}, {"Klasse", std::string("9c")},
             {"Ort", std::string("Celle")}}});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("sibank.dbf"));
    SibankClassRows().Save(file);
    const QString summary = RunWindow(file);
    // The pupil without first name is left out; the one without birth date
    // is taken.
    EXPECT_EQ(summary, QStringLiteral("Datenimport abgeschlossen:\r\n\r\n2  Datensätze eingefügt\r\n1  Datensätze "
                                      "aktualisiert\r\n1  unbrauchbare Datensätze ausgelassen\r\n"));
    // Meyer takes spelling and class from the file but keeps the district "Linden", for which the
    // file has no value. "80%-Zahler" in FELD50 gives participation and the number 80. Kein shows
    // what empty fields turn into: year group 0, sex "W" and religious education "--". New pupils
    // follow the stored ones in file order.
    EXPECT_EQ(Pupils({"Name", "Vorname", "Klasse", "Stufe", "Geschlecht", "Religion", "Relikurs", "PLZ", "Ort",
                      "Ortsteil", "LMATeilnahme", "LMAZahlung", "Geburtsdatum"}),
              (std::vector<std::string>{
                  "Meyer|Anna|5a|5|W|EV|EV|30159|Hannover|Linden|True|80|05.03.2012",
                  "Anders|Otto|9c|-|-|-|-|-|Celle|-|-|-|-",
                  "Neu|Nils|5b|5|M|-|EU|-|-|-|-|-|01.02.2012",
                  "Kein|Datum|-|0|W|-|--|-|-|-|-|-|-",
              }));
    // The school was opened again: the main table shows the school's view.
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    // Two pupils stored before plus two inserted; the updated one is not counted again.
    EXPECT_EQ(dm->tbDaten.RecordCount(), 4);
}

TEST_F(DbfImportWindowTest, TheClassBoxOffersTheFilesClassesAndOnlyTheChosenClassIsTaken) {
    School({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("klassen.dbf"));
    DbfRows{{"Name", "VORNAME", "Klasse", "Gebdatum", "Geschlecht"},
            {{{"Name", QStringLiteral("A")}, {"VORNAME", QStringLiteral("Eins")}, {"Klasse", QStringLiteral("6a")},
              {"Gebdatum", QStringLiteral("01.01.2011")}, {"Geschlecht", QStringLiteral("weiblich")}},
             {{"Name", QStringLiteral("B")}, {"VORNAME", QStringLiteral("Zwei")}, {"Klasse", QStringLiteral("6b")},
              {"Gebdatum", QStringLiteral("02.01.2011")}}}}
        .Save(file);
    QStringList offered;
    // Only B is in 6b. The pupil of 6a is counted among the records left out, so the closing
    // message does not tell a wrong class from a missing name.
    const QString summary = RunWindow(file, QStringLiteral("6b"));
    EXPECT_TRUE(summary.contains(QStringLiteral("1  Datensätze eingefügt"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("1  unbrauchbare Datensätze ausgelassen")));
    EXPECT_EQ(Pupils({"Name", "Klasse", "Geburtsdatum"}), (std::vector<std::string>{"B|6b|02.01.2011"}));

    // The box itself: "<alle>" first, then the classes in file order.
    kx::TfrmImportData form(*dm);
    form.FileName = file;
    form.FillClassList();
    auto* box = form.findChild<QComboBox*>(QStringLiteral("cbKlasse"));
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("<alle>"), QStringLiteral("6a"), QStringLiteral("6b")}));
    EXPECT_EQ(box->currentText(), QStringLiteral("<alle>"));
    // The box that would empty the school first is not offered.
    EXPECT_TRUE(form.findChild<QCheckBox*>(QStringLiteral("cbEmptyTable"))->isHidden());
}

TEST_F(DbfImportWindowTest, PhotosComeFromTheChosenFolderScaledAndInsideIt) {
    School({});
    ASSERT_TRUE(Open());
    const QString folder = temp.FilePath(QStringLiteral("Bilder"));
    QDir().mkpath(folder);
    // The picture is larger than the stored size, so a height of 200 below proves that it was
    // scaled and not copied.
    WriteSibankPicture(folder + QStringLiteral("/mea05031.jpg"), 400, 500);
    WriteSibankPicture(temp.FilePath(QStringLiteral("05030.jpg")), 10, 10);  // outside the folder
    const QString file = temp.FilePath(QStringLiteral("fotos.dbf"));
    DbfRows{SibankFieldNames(),
            {{{"FELD1", QStringLiteral("Meyer")}, {"FELD2", QStringLiteral("Anna")}, {"FELD7", QStringLiteral("05.03.2012")},
              {"FELD28", QStringLiteral("0")}},
             {{"FELD1", QStringLiteral("..")}, {"FELD2", QStringLiteral("/x")}, {"FELD7", QStringLiteral("05.03.2012")},
              {"FELD28", QStringLiteral("1")}}}}
        .Save(file);
    RunWindow(file, QStringLiteral("<alle>"), folder);
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    std::vector<int> heights;
    for (t.First(); !t.Eof(); t.Next()) {
        // The column holds the raw JPEG. The byte array is built with an explicit length because
        // such data contains zero bytes.
        const std::string bytes = t.FieldByName("Bild").AsString();
        heights.push_back(bytes.empty() ? 0
                                        : QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())), "JPG").height());
    }
    // The second pupil is still imported, only without a picture: the parts "..", "/" and 05030
    // would have named the file beside the folder.
    EXPECT_EQ(heights, (std::vector<int>{200, 0}));
}

// Damage must be noticed before anything is kept. The stored pupil is compared with its ID, so
// deleting and writing it again would also be seen.
TEST_F(DbfImportWindowTest, AFileThatClaimsMoreRecordsThanItHoldsIsRefusedAndNothingIsWritten) {
    School({{{"Name", std::string("Bleibt")}, {"Vorname", std::string("Bert")}}});
    ASSERT_TRUE(Open());
    std::string bytes = SibankClassRows().Writer().FileBytes(2024, 3, 10);
    // Byte 4 is the lowest byte of the record count in a dBase header. The count now says nine
    // while the data behind it ends after four.
    bytes[4] = 9;  // four records in the file
    const QString file = temp.FilePath(QStringLiteral("kaputt.dbf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), qint64(bytes.size()));
    // Closing writes out what is still buffered; the import opens the file by its path and must
    // find all bytes there.
    out.close();
    const auto before = Pupils({"ID", "Name", "Vorname"});
    // A failed run shows two messages, the error and then the closing one. The error goes in as an
    // extra message, and the summary is the last text.
    const QString summary = RunWindow(file, QStringLiteral("<alle>"), QString(), QStringLiteral("OEM"), {},
                                      {QStringLiteral("Fehler beim Einlesen der Daten.")});
    EXPECT_TRUE(summary.contains(QStringLiteral("Datenimport abgebrochen"))) << summary.toStdString();
    EXPECT_EQ(Pupils({"ID", "Name", "Vorname"}), before);
}

// Cancelling is all or nothing: what was stored before the key press has to be taken back as well.
TEST_F(DbfImportWindowTest, EscapeStopsTheRunAndLeavesTheSchoolAsItWas) {
    School({{{"Name", std::string("Meyer")}, {"Vorname", std::string("Anna")}, {"Geburtsdatum", Day(2012, 3, 5)},
             {"Klasse", std::string("4a")}}});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("sibank.dbf"));
    SibankClassRows().Save(file);
    kx::TfrmImportData* running = nullptr;
    kx::TPupilImport::FaultBeforeStore() = [&running](int store) {
        // At the second store the first record has already been through, so there is something to
        // undo. The key is posted, not sent: it waits in the event queue until the running import
        // handles events. Qt deletes a posted event itself, hence the new.
        if (store == 2 && running != nullptr)
            QCoreApplication::postEvent(running, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    const auto before = Pupils({"ID", "Name", "Klasse", "Stufe"});
    const QString summary = RunWindow(file, QStringLiteral("<alle>"), QString(), QStringLiteral("OEM"),
                                      [&running](kx::TfrmImportData& f) { running = &f; });
    EXPECT_EQ(summary, QStringLiteral("Datenimport abgebrochen:\r\n\r\nEs wurden keine Daten übernommen.\r\n"));
    // Meyer is still in 4a without a year group, although the first record would have moved her to
    // 5a.
    EXPECT_EQ(Pupils({"ID", "Name", "Klasse", "Stufe"}), before);
    // The school must be usable again after a cancelled run too, not only after a finished one.
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
}

TEST_F(DbfImportWindowTest, WhileTheRunGoesOnItsControlsAreDisabledAndClicksDoNotReachThem) {
    School({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("sibank.dbf"));
    SibankClassRows().Save(file);
    kx::TfrmImportData* running = nullptr;
    // Both start with the value that fails the test. If the hook is never reached, the
    // expectations below do not pass by accident.
    bool wasRunning = false, anyEnabled = true;
    kx::TPupilImport::FaultBeforeStore() = [&](int store) {
        // Acts at the first store alone; otherwise the clicks and the close would be posted again
        // for each pupil.
        if (store != 1 || running == nullptr) return;
        wasRunning = running->Running();
        // Set to false and then combined with the state of each button, so a single enabled one is
        // enough to make it true.
        anyEnabled = false;
        for (const char* name : {"btImport", "btImportFile", "btSelSibankBilderordner", "btClose"})
            anyEnabled = anyEnabled || running->findChild<QPushButton*>(QLatin1String(name))->isEnabled();
        // A second "Daten einlesen" and a close arrive while the run goes on.
        QPushButton* again = running->findChild<QPushButton*>(QStringLiteral("btImport"));
        // A click needs a press and a release at a point inside the button, so its centre is used
        // for both. As posted events they arrive when the import next handles events, just as a
        // user's click would.
        const QPointF centre(again->width() / 2.0, again->height() / 2.0);
        QCoreApplication::postEvent(again, new QMouseEvent(QEvent::MouseButtonPress, centre, again->mapToGlobal(centre),
                                                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(again, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                           again->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                                                           Qt::NoModifier));
        QCoreApplication::postEvent(running, new QCloseEvent);
    };
    const QString summary = RunWindow(file, QStringLiteral("<alle>"), QString(), QStringLiteral("OEM"),
                                      [&](kx::TfrmImportData& f) { running = &f; });
    EXPECT_TRUE(wasRunning);
    EXPECT_FALSE(anyEnabled);
    // The run ends normally with all three usable records, so the close request did not cut it
    // short.
    EXPECT_TRUE(summary.contains(QStringLiteral("3  Datensätze eingefügt"))) << summary.toStdString();
    EXPECT_EQ(Pupils({"Name"}).size(), 3u) << "one run, not two";
}

// Both refusals end before the character set is asked for and without a closing message. RunWindow
// expects those two, so the window is driven by hand here.
TEST_F(DbfImportWindowTest, AReadOnlySchoolOrAWrongAdministratorPasswordChangesNothing) {
    School({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("sibank.dbf"));
    SibankClassRows().Save(file);
    for (const bool readOnly : {true, false}) {
        // The first pass is read-only with no password set, the second writable with one, so each
        // pass meets exactly one obstacle.
        prog->ReadOnly = readOnly;
        // The setting holds a hash and not the password itself. The lowest permitted number of
        // iterations is enough for a password that is never entered.
        prog->AdminPassword =
            readOnly ? QString() : kx::HashPassword(QStringLiteral("Rektor#1"), kx::kPasswordHashMinIterations);
        kx::TfrmImportData form(*dm);
        ui.AnswerDialog([](QDialog& d) {
            d.findChild<QPushButton*>(QStringLiteral("btImportFile"))->click();
            d.findChild<QPushButton*>(QStringLiteral("btImport"))->click();
            return int(QDialog::Accepted);
        });
        ui.AnswerOpenFile(file);
        if (readOnly)
            ui.AnswerMessage(kx::mrOk, QStringLiteral("schreibgeschützt"));
        else
            ui.CancelPassword().AnswerTaskDialog(kx::mrOk);
        form.Execute();
        EXPECT_EQ(ui.PendingAnswers(), 0u) << readOnly;
        EXPECT_TRUE(Pupils({"Name"}).empty()) << readOnly;
    }
}

TEST_F(DbfImportWindowTest, TheAnsiCharacterSetReadsWindowsTexts) {
    School({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("ansi.dbf"));
    // Built without DbfRows, which has only text fields and no language. This file is marked as
    // ANSI and has a real date field of type D, so the import has to read a dBase date and not a
    // text.
    TDbfWriter w({{"Name", 'C', 20, 0}, {"VORNAME", 'C', 20, 0}, {"GEBTAG", 'D', 8, 0}}, kxdbase::kLanguageAnsi);
    w.Append();
    // Fields are addressed by their position in the list above: 0 is the surname, 1 the first
    // name, 2 the date.
    w.SetText(0, QStringLiteral("Müller"));
    w.SetText(1, QStringLiteral("Jürgen"));
    w.SetDate(2, 2010, 6, 7);
    w.Post();
    w.SaveToFile(file, 2024, 3, 10);
    RunWindow(file, QStringLiteral("<alle>"), QString(), QStringLiteral("ANSI"));
    // In the table texts are Windows-1252, so each ü is the single byte FC. Read with the OEM
    // character set, that byte would stand for a different character and the names would not
    // match.
    EXPECT_EQ(Pupils({"Name", "Vorname", "Geburtsdatum"}), (std::vector<std::string>{"M\xFCller|J\xFCrgen|07.06.2010"}));
}

}  // namespace dbase_import_test
}  // namespace
}  // namespace kxtest
