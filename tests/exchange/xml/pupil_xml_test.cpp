// The pupil XML file: written from the main window's view, read back into
// the school, checked from outside with Python's XML reader.
#include <gtest/gtest.h>

#include <QDir>
#include <map>
#include <set>

#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"

#include <QBuffer>
#include <QProcess>
#include <cstdlib>
#include <ctime>

#include "core/domain/laufbahn.h"
#include "exchange/xml/xml_fixture.h"

using kxtest::Day;
using kxtest::XmlExchangeTest;

namespace {
namespace pupil_xml_test {

// The pupil table's columns that the file carries (all but the key).
const std::vector<std::string>& FileColumns() {
    // Function-local and static, so each call returns the same vector: the begin() and end() taken
    // from two separate calls further down belong to one object. Names outside ASCII are
    // Windows-1252 bytes, and the literal is split after \xFC in "Rückstellung" because the
    // following c would otherwise be read as another hex digit of the escape.
    static const std::vector<std::string> columns = {
        "Name", "Vorname", "Geburtsname", "Geschlecht", "Geburtsdatum", "Geburtsort", "Staat", "Staat2",
        "Aussiedler", "Religion", "PLZ", "Ort", "Ortsteil", "Strasse", "Telefon1", "Telefon2", "Telefon3", "Fax",
        "EMail", "Bemerkung", "Schulform", "Stufe", "Klasse", "GYMZweig", "Profil1", "Einschuldatum",
        "Einschulschule", "Zugangdatum", "Zugangschule", "ZugangStufe", "Abgangdatum", "Abgangschule", "AbgangStufe",
        "Beurlaubt", "NV", "Kindergarten", "Vorklasse", "R\xFC" "ckstellung", "Abschluss", "Schulempfehlung",
        "Wiederholungen", "Arzt", "Krankenkasse", "Notfallhinweis", "Fahrsch\xFC" "ler", "Linie", "Haltestelle",
        "Nichtschwimmer", "Schulessen", "Ganztagsschule", "F1", "F2", "F3", "F4", "F5", "F6", "LMATeilnahme",
        "LMABezahlt", "LMAPaket", "LMAZahlung", "LMAEntgelt", "Relikurs", "Muttersprache", "Fremdsprachen", "AG",
        "PF", "WPF", "WF", "FUnterricht", "Ganztagsangebote", "KursDE", "KursMA", "KursFS1", "KursFS2", "KursNW",
        "Klassenlehrer", "Betreuungsgruppe", "Team", "Mentor", "EB1Kategorie", "EB1Anrede", "EB1Name",
        "EB1Vorname", "EB1Strasse", "EB1Ort", "EB1Telefon", "EB1Telefon2", "EB1Fax", "EB1EMail", "EB2Kategorie",
        "EB2Anrede", "EB2Name", "EB2Vorname", "EB2Strasse", "EB2Ort", "EB2Telefon", "EB2Telefon2", "EB2Fax",
        "EB2EMail", "Laufbahn", "Bild"};
    return columns;
}

// A career record of two school years, as the record editor stores it.
std::string CareerBytes(const QString& klasse) {
    kx::TSchullaufbahn career;
    kx::TSchullaufbahndaten a;
    a.Schuljahr = 2022;
    a.Stufe = 3;
    a.Klasse = klasse;
    a.Klassenlehrer = QStringLiteral("Frau Lüders");
    // Copied from the first year, so class and class teacher stay the same in both entries; only
    // year, level and NV are set anew below.
    kx::TSchullaufbahndaten b = a;
    b.Schuljahr = 2023;
    b.Stufe = 4;
    b.NV = true;
    career.Add(a);
    career.Add(b);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    career.SaveToStream(buffer);
    // The buffer is turned into a string by its length, so zero bytes inside the record survive.
    return buffer.data().toStdString();
}

// A photo's worth of bytes: every byte value, several Base64 lines.
std::string PhotoBytes(int seed) {
    std::string bytes;
    // Since 7 is odd, the first 256 steps modulo 256 hit each byte value once, and the other 44
    // repeat the start. The 300 bytes make 400 Base64 characters, which is five lines of 76 and
    // one of 20. The seed shifts each byte, so variants 0 and 1 differ from the first byte on (0
    // and 1).
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
    return bytes;
}

// Gives every column of the file a value of its type; variant 0 and 1 give
// different values.
void FillAllColumns(kxdb::TKXDBTable& t, int variant, const std::string& name, const std::string& vorname,
                    double geburtsdatum) {
    for (const std::string& column : FileColumns()) {
        kxplatform::TField& f = t.FieldByName(column);
        switch (f.DataType()) {
            case kxplatform::TFieldType::ftString: {
                // Variant 0 puts an umlaut, an ampersand, angle brackets and quotes into each text
                // column, so both escaping and character conversion are exercised. The column name
                // at the end tells columns apart where the field is long enough to keep it.
                std::string v = (variant == 0 ? "M\xFC" "ller & <S\xF6hne> \"A\"" : "anders") + column;
                // Cut to the field's width beforehand, so that what is stored is known. One byte
                // is one character here, so the cut cannot split an umlaut. A 20-character field
                // keeps exactly the part before the column name, which is what the layout test
                // expects for Telefon. A size of 0 leaves the text uncut.
                if (f.Size() > 0 && v.size() > static_cast<std::size_t>(f.Size())) v.resize(static_cast<std::size_t>(f.Size()));
                f.SetAsString(v);
                break;
            }
            // The parity of the name's length decides, and the variant flips it. In variant 0
            // "Aussiedler" (10 letters) becomes true and "Beurlaubt" (9 letters) false; the layout
            // test relies on both.
            case kxplatform::TFieldType::ftBoolean: f.SetAsBoolean(((column.size() + variant) % 2) == 0); break;
            case kxplatform::TFieldType::ftInteger:
            // The length of the name serves as the value, so that two number columns swapped by
            // mistake show up unless their names are equally long.
            case kxplatform::TFieldType::ftSmallint: f.SetAsInteger(variant == 0 ? static_cast<int>(column.size()) : 99); break;
            // Dates count in days, so adding the name's length moves the day: a date column with a
            // name of 13 letters gets 16 May 2010 in variant 0.
            case kxplatform::TFieldType::ftDate: f.SetAsDateTime(variant == 0 ? Day(2010, 5, 3) + column.size() : Day(2001, 1, 1)); break;
            // The currency value is given in ten-thousandths: 125000 is 12.50, which the file
            // shows as 12.5.
            case kxplatform::TFieldType::ftCurrency: f.SetAsCurrency(variant == 0 ? 125000 : 990000); break;
            case kxplatform::TFieldType::ftBlob:
                // These two blobs need content of their own kind, a stored career record and raw
                // photo bytes. The remaining blobs are treated as text, with a CR LF inside to
                // show that line breaks survive the file.
                if (column == "Laufbahn")
                    f.SetAsString(CareerBytes(variant == 0 ? QStringLiteral("3a") : QStringLiteral("9z")));
                else if (column == "Bild")
                    f.SetAsString(PhotoBytes(variant));
                else
                    f.SetAsString(variant == 0 ? "Zeile 1\r\nZeile 2 mit \xE4 & <b>" : "weg");
                break;
            // A column of a type not handled above fails the test by its name. FAIL returns only
            // from this function, so the caller carries on with a half-filled row.
            default: FAIL() << column;
        }
    }
    // These fields are set after the loop, because the loop has already put filler into them. The
    // names and the birth date have to stay the same in both variants, or the import would not
    // find the pupil again.
    t.FieldByName("Name").SetAsString(name);
    t.FieldByName("Vorname").SetAsString(vorname);
    // A birth date of 0 stands for none. Clearing is needed even for a new row, since the loop has
    // just stored a date there.
    if (geburtsdatum > 0)
        t.FieldByName("Geburtsdatum").SetAsDateTime(geburtsdatum);
    else
        t.FieldByName("Geburtsdatum").Clear();
    // Present on the clock's day, so that the main window's view shows them.
    t.FieldByName("Zugangdatum").SetAsDateTime(Day(2020, 8, 1));
    // The loop also wrote a leaving date in the past, which would take the pupil out of the main
    // window's view and so out of the export.
    t.FieldByName("Abgangdatum").Clear();
}

// Fixture for the pupil file on top of the shared XML one. The dialogs are scripted: an answer is
// queued first, then the call that opens the dialog uses it up, and a pending count of 0
// afterwards shows that the dialog did appear.
class PupilXmlTest : public XmlExchangeTest {
protected:
    // A school of three pupils with every column set (the third without
    // birth date, career record and photo); opened.
    void StartFullSchool() {
        // The tables are made empty, filled directly and closed again before the data module opens
        // the school, so its view finds the three rows already there.
        MakeSchool({});
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        const struct {
            const char* name;
            const char* vorname;
            double geburtsdatum;
        } pupils[] = {{"Abel", "Anna", Day(2014, 4, 1)}, {"Berg", "Ben", Day(2013, 12, 31)}, {"Cole", "Carl", 0}};
        for (const auto& p : pupils) {
            t.Append();
            FillAllColumns(t, 0, p.name, p.vorname, p.geburtsdatum);
            // Wrapped in a string_view to compare the characters; comparing the bare pointer with
            // the literal would compare addresses.
            if (std::string_view(p.name) == "Cole") {
                t.FieldByName("Laufbahn").Clear();
                t.FieldByName("Bild").Clear();
            }
            t.Post();
        }
        t.Close();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Open());
    }

    // Every column the file carries but the career record and photo, with
    // the key, row by row.
    std::vector<std::string> Everything() {
        // The key is included so that a pupil deleted and added again under a new number would not
        // pass for one updated in place.
        std::vector<std::string> columns = {"ID"};
        for (const std::string& c : FileColumns())
            if (c != "Laufbahn" && c != "Bild") columns.push_back(c);
        return Rows(columns);
    }

    QString Export(const QString& name = QStringLiteral("Schuelerdaten.xml")) {
        const QString file = temp.FilePath(name);
        // The answers are queued in the order in which the dialogs come: first the file name, then
        // the closing message, which has to contain the given text.
        ui.AnswerSaveFile(file);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("gespeichert."));
        kx::ExportSchuelerXml(*dm);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return file;
    }

    kx::TXmlImportResult Import(const QString& file) {
        // Fits only imports that end in the summary dialog. Tests that expect a refusal or an
        // abort queue their own answer and call ImportSchuelerXml directly.
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
        const kx::TXmlImportResult r = kx::ImportSchuelerXml(*dm, file);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return r;
    }

    // A file of this format with the given Schuelerdaten elements.
    QString PupilFile(const QString& pupils, const QString& name = QStringLiteral("hand.xml")) {
        return WriteFile(name, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<QVS-Schule><Programm>X</Programm>"
                                              "<Schule/><Schueler>") +
                                   pupils + QStringLiteral("</Schueler></QVS-Schule>"));
    }
};

// The time zone for the length of a test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        // Kept apart from the text, because a TZ that is set but empty has to be restored
        // differently from one that was not set at all.
        had_ = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        // The C library takes over a changed TZ reliably only after tzset, hence the call here and
        // again in the destructor.
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Meaningful only while had_ is true.
    std::string previous_;
    bool had_ = false;
};

TEST_F(PupilXmlTest, AFileReadBackUpdatesEveryPupilInPlaceWithEveryColumn) {
    // New York lies behind UTC, so midnight UTC is still the evening before there. If a date were
    // converted to local time anywhere on the way, it would come back one day early.
    ScopedTimeZone zone("America/New_York");
    StartFullSchool();
    const std::vector<std::string> original = Everything();
    // Career record and photo are compared separately, since the third pupil's are expected to end
    // up different from the original.
    const std::vector<std::string> originalBlobs = Rows({"Laufbahn", "Bild"});
    const QString file = Export();
    EXPECT_EQ(sounds, 1);
    const kx::UiCall done = ui.CallsOf(kx::UiCallKind::MessageBox).back();
    EXPECT_TRUE(done.text.contains(QStringLiteral("Schuelerdaten.xml"))) << done.text.toStdString();

    // Every pupil changed in every column the file carries (the career
    // record and photo of the third pupil given for the first time).
    {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        // The names and the birth date are read before the row is refilled and handed back in,
        // with 0 for a missing date, so that the import can still match each pupil.
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            const std::string name = t.FieldByName("Name").AsString(), vorname = t.FieldByName("Vorname").AsString();
            const double birth = t.FieldByName("Geburtsdatum").IsNull() ? 0 : t.FieldByName("Geburtsdatum").AsDateTime();
            FillAllColumns(t, 1, name, vorname, birth);
            t.Post();
        }
    }
    // Guards the test against passing for nothing: had the refill changed nothing, the comparison
    // after the import would hold even if the import did no work.
    ASSERT_NE(Everything(), original);
    const std::vector<std::string> changedBlobs = Rows({"Laufbahn", "Bild"});
    ASSERT_NE(changedBlobs[0], originalBlobs[0]);

    const kx::TXmlImportResult r = Import(file);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.inserted, 0);
    EXPECT_EQ(r.updated, 3);
    EXPECT_EQ(r.skipped, 0);
    // Equality includes the ID, so all three rows were updated under their old keys.
    EXPECT_EQ(Everything(), original);
    // The career record and photo come back; the third pupil, whom the file
    // carries neither for, keeps those it has now.
    EXPECT_EQ(Rows({"Laufbahn", "Bild"}), (std::vector<std::string>{originalBlobs[0], originalBlobs[1], changedBlobs[2]}));
    EXPECT_TRUE(LastDialogContent().contains(QStringLiteral("3 Schüler wurden aktualisiert")));
}

TEST_F(PupilXmlTest, TheFileHasTheLayoutOtherProgramsRead) {
    ScopedTimeZone zone("America/New_York");
    StartFullSchool();
    // Fixed here because the version is part of the expected output.
    prog->ProductVersion = QStringLiteral("1.2.3");
    const QString file = Export();

    // The file is judged by a reader that shares no code with the exporter. The script prints one
    // line for each fact: declaration, indentation, order of the elements, values, and the Base64
    // layout (76 characters a line, a shorter last one, four tabs in front). The chained
    // comparison holds only if the ID attribute, the SNR attribute and the SNR element agree.
    const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], 'rb').read()
lines = raw.decode('utf-8').splitlines()
print('decl', lines[0])
print('indent', repr(lines[1][:1]), repr(lines[2][:2]))
root = ET.fromstring(raw)
print('root', root.tag, [c.tag for c in root])
print('program', root.find('Programm').text, root.find('Programmversion').text, root.find('Schule').text)
print('short', any(l.strip() == '<Schule/>' for l in lines))
for p in root.find('Schueler'):
    tags = [c.tag for c in p]
    print('pupil', p.get('ID') == p.get('SNR') == p.find('SNR').text, len(tags), tags[:6], tags[-3:])
    print('values', p.find('Name').text, p.find('Geburtsdatum').text, p.find('LMAEntgelt').text,
          p.find('Aussiedler').text, p.find('Beurlaubt').text, p.find('Telefon').text)
    print('note', repr(p.find('Bemerkung').text))
    for tag in ('SLB', 'Bild'):
        e = p.find(tag)
        if e is not None:
            parts = e.text.split()
            print(tag, all(len(x) == 76 for x in parts[:-1]), 0 < len(parts[-1]) <= 76, len(parts) > 1,
                  all(l.startswith('\t\t\t\t') for l in e.text.splitlines() if l.strip()))
)PY";
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // Empty parts are skipped because the output ends in a line break, which would otherwise add
    // an empty last entry.
    const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Abel and Berg have 102 elements, Cole 100, because SLB (the career record) and Bild are left
    // out when empty, while his missing birth date is written as day zero, 1899-12-30. The note
    // still holds \r\n although XML readers turn a plain CR LF into LF, so the CR must be written
    // as a character reference. Aussiedler and Beurlaubt use different spellings of their truth
    // values, "true" and "False".
    const QStringList expected = {
        QStringLiteral("decl <?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("indent '<' '\\t<'"),
        QStringLiteral("root QVS-Schule ['Programm', 'Programmversion', 'Schule', 'Schueler']"),
        QStringLiteral("program ") + prog->ProductName + QStringLiteral(" 1.2.3 None"),
        QStringLiteral("short True"),
        QStringLiteral("pupil True 102 ['SNR', 'Name', 'Vorname', 'Geburtsname', 'Geschlecht', 'Geburtsdatum'] "
                       "['EB2EMail', 'SLB', 'Bild']"),
        QStringLiteral("values Abel 2014-04-01T00:00:00Z 12.5 true False Müller & <Söhne> \"A\""),
        QStringLiteral("note 'Zeile 1\\r\\nZeile 2 mit ä & <b>'"),
        QStringLiteral("SLB True True True True"),
        QStringLiteral("Bild True True True True"),
        QStringLiteral("pupil True 102 ['SNR', 'Name', 'Vorname', 'Geburtsname', 'Geschlecht', 'Geburtsdatum'] "
                       "['EB2EMail', 'SLB', 'Bild']"),
        QStringLiteral("values Berg 2013-12-31T00:00:00Z 12.5 true False Müller & <Söhne> \"A\""),
        QStringLiteral("note 'Zeile 1\\r\\nZeile 2 mit ä & <b>'"),
        QStringLiteral("SLB True True True True"),
        QStringLiteral("Bild True True True True"),
        QStringLiteral("pupil True 100 ['SNR', 'Name', 'Vorname', 'Geburtsname', 'Geschlecht', 'Geburtsdatum'] "
                       "['EB2Telefon2', 'EB2Fax', 'EB2EMail']"),
        QStringLiteral("values Cole 1899-12-30T00:00:00Z 12.5 true False Müller & <Söhne> \"A\""),
        QStringLiteral("note 'Zeile 1\\r\\nZeile 2 mit ä & <b>'"),
    };
    EXPECT_EQ(out, expected) << out.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PupilXmlTest, TheExportWalksTheMainWindowsViewAndKeepsItsPlace) {
    StartFullSchool();
    // Leaves two of the three pupils in the view, and the export has to follow that.
    dm->SetPupilFilter(QStringLiteral("Name <> 'Berg'"));
    // The cursor is moved off the first row, so an export that simply returned to the start would
    // be noticed at the end of the test.
    dm->tbDaten.Last();
    const QString current = QString::fromStdString(dm->tbDaten.FieldByName("Name").AsString());
    const QString file = Export();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The blank after the tag name restricts the count to opening tags with attributes; closing
    // tags do not match.
    EXPECT_EQ(text.count("<Schuelerdaten "), 2);
    EXPECT_FALSE(text.contains("<Name>Berg</Name>"));
    EXPECT_EQ(QString::fromStdString(dm->tbDaten.FieldByName("Name").AsString()), current);
}

TEST_F(PupilXmlTest, TheFeeIsReadAsTheDecimalItWasWrittenAs) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = PupilFile(QStringLiteral(
        "<Schuelerdaten><Name>Abel</Name><Vorname>Anna</Vorname><Geburtsdatum>2014-04-01T00:00:00Z</Geburtsdatum>"
        "<LMAEntgelt>12.50</LMAEntgelt><Stufe>3</Stufe><Zugangstufe></Zugangstufe><Abgangstufe>4</Abgangstufe>"
        "<Beurlaubt>True</Beurlaubt><Nichtversetzt/></Schuelerdaten>"));
    EXPECT_EQ(Import(file).inserted, 1);
    // The empty elements show the difference between types: an empty Zugangstufe gives NULL, an
    // empty Nichtversetzt gives False in column NV. Rows prints the fee with a decimal comma.
    EXPECT_EQ(Rows({"LMAEntgelt", "Stufe", "ZugangStufe", "AbgangStufe", "Beurlaubt", "NV", "Geburtsdatum"}),
              std::vector<std::string>{"12,5|3|NULL|4|True|False|01.04.2014"});
    kxdb::TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    // Read once more as the scaled integer, 12.50 times 10000, so a rounding error hidden by the
    // printed form would show.
    EXPECT_EQ(t.FieldByName("LMAEntgelt").AsCurrency(), 125000);
}

TEST_F(PupilXmlTest, APupilHiddenByTheMainWindowsFilterIsUpdatedNotAdded) {
    MakeSchool({});
    {
        kxdb::TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Dorn");
        t.FieldByName("Vorname").SetAsString("Dana");
        t.FieldByName("Geburtsdatum").SetAsDateTime(Day(2012, 2, 2));
        t.FieldByName("Abgangdatum").SetAsDateTime(Day(2023, 7, 31));  // left: not in the view
        t.FieldByName("Klasse").SetAsString("<AB>");
        t.Post();
    }
    ASSERT_TRUE(Open());
    // Precondition of the test: the pupil is in the table but not in the view, so a search through
    // the view alone would add her a second time.
    ASSERT_TRUE(dm->tbDaten.IsEmpty());
    const QString file = PupilFile(QStringLiteral(
        "<Schuelerdaten><Name>DORN</Name><Vorname>dana</Vorname><Geburtsdatum>2012-02-02T00:00:00Z</Geburtsdatum>"
        "<Klasse>5b</Klasse><Abgangdatum>1899-12-30T00:00:00Z</Abgangdatum></Schuelerdaten>"));
    const kx::TXmlImportResult r = Import(file);
    EXPECT_EQ(r.inserted, 0);
    EXPECT_EQ(r.updated, 1);
    // The match ignores upper and lower case, and the file's spelling is then stored. The leaving
    // date stays as it was, because 1899-12-30 is day zero, the file's form for no date, and does
    // not overwrite a stored one.
    EXPECT_EQ(Rows({"Name", "Vorname", "Klasse", "Abgangdatum"}),
              std::vector<std::string>{"DORN|dana|5b|31.07.2023"});
}

TEST_F(PupilXmlTest, ARowThatCannotBeStoredIsReportedWhileTheOthersAreKept) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = PupilFile(QStringLiteral(
        "<Schuelerdaten><Name>Abel</Name><Vorname>Anna</Vorname><Stufe>zehn</Stufe></Schuelerdaten>"
        "<Schuelerdaten><Name>Berg</Name><Vorname>Ben</Vorname><Stufe>5</Stufe></Schuelerdaten>"
        "<Schuelerdaten><Name>Cole</Name><Vorname>Carl</Vorname><LMAPaket>70000</LMAPaket></Schuelerdaten>"
        "<Schuelerdaten><Vorname>Ohne</Vorname></Schuelerdaten>"
        "<Schuelerdaten><Name>Dorn</Name><Bild>kein*base64</Bild></Schuelerdaten>"
        "<Schuelerdaten><Name>Yılmaz</Name><Vorname>Ayşe</Vorname></Schuelerdaten>"));
    // Four entries fail for different reasons: a level that is no number, a package number of
    // 70000 (more than 16 bits hold), a missing name, and a photo that is not Base64. Berg and
    // Yılmaz are stored, and the import still counts as completed.
    const kx::TXmlImportResult r = Import(file);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.inserted, 2);
    EXPECT_EQ(r.skipped, 4);
    // The ı and the ş do not exist in Windows-1252; each is replaced by its plain letter and
    // counted, which makes two.
    EXPECT_EQ(r.replaced, 2);
    EXPECT_EQ(Rows({"Name", "Vorname", "Stufe"}), (std::vector<std::string>{"Berg|Ben|5", "Yilmaz|Ayse|0"}));
    const QString content = LastDialogContent();
    // "Zeile" here is the number of the entry, not a line of the file, since all entries stand on
    // one line. The quotes appear as &quot; because the dialog's content is HTML.
    for (const char* part : {"Zeile 1 (Abel, Anna): Stufe: &quot;zehn&quot; ist keine ganze Zahl", "Zeile 3 (Cole, Carl)",
                             "Zeile 4 (Ohne): kein Name", "Zeile 5 (Dorn): Bild: kein gültiger Base64-Inhalt",
                             "2 Zeichen wurden ersetzt"})
        EXPECT_TRUE(content.contains(QString::fromUtf8(part))) << part << "\n" << content.toStdString();
}

TEST_F(PupilXmlTest, AnEngineFailureMidwayLeavesTheSchoolUnchanged) {
    MakeSchool({});
    AddPupils({{"Abel", "1a"}});
    ASSERT_TRUE(Open());
    const auto before = Rows({"ID", "Name", "Klasse"});
    const QString file = PupilFile(QStringLiteral(
        "<Schuelerdaten><Name>Abel</Name><Klasse>2a</Klasse></Schuelerdaten>"
        "<Schuelerdaten><Name>Neu</Name><Klasse>1a</Klasse></Schuelerdaten>"
        "<Schuelerdaten><Name>Ohm</Name><Klasse>1a</Klasse></Schuelerdaten>"));
    // The hook throws when the second entry is about to be stored. By then Abel's change to 2a has
    // been processed, so the unchanged rows below show that it was taken back as well.
    kx::TPupilImport::FaultBeforeStore() = [](int store) {
        if (store == 2) throw std::runtime_error("Schreibfehler");
    };
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Es wurden keine Daten geändert."));
    const kx::TXmlImportResult r = kx::ImportSchuelerXml(*dm, file);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).back().text.contains(QStringLiteral("Eintrag 2")));
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty());
    EXPECT_EQ(Rows({"ID", "Name", "Klasse"}), before);

    // The hook stays set beyond the import and would stop the next one at entry 2 again. Only
    // EXPECT checks stand in between, so a failed check does not skip this line.
    kx::TPupilImport::FaultBeforeStore() = nullptr;
    // The same file now goes through: Abel is updated, the other two are added, so the first
    // attempt left nothing behind that hinders a second.
    EXPECT_EQ(Import(file).inserted, 2);
    EXPECT_EQ(Rows({"Name", "Klasse"}), (std::vector<std::string>{"Abel|2a", "Neu|1a", "Ohm|1a"}));
}

TEST_F(PupilXmlTest, FilesThatAreNotThePupilFileAreRefusedWithNothingWritten) {
    MakeSchool({});
    AddPupils({{"Abel", "1a"}});
    ASSERT_TRUE(Open());
    const auto before = Rows({"ID", "Name", "Klasse"});
    // Three kinds of refusal: a DOCTYPE is turned down even though the file is well formed and its
    // entity would yield a class, a wrongly nested element is reported with its line, and a file
    // of another program's layout gets a task dialog in place of the message box.
    const struct {
        const char* text;
        kx::UiCallKind kind;
        const char* expect;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE QVS-Schule [<!ENTITY k \"9z\">]>\n<QVS-Schule><Schueler><Schuelerdaten>"
         "<Name>Abel</Name><Klasse>&k;</Klasse></Schuelerdaten></Schueler></QVS-Schule>",
         kx::UiCallKind::MessageBox, "DOCTYPE"},
        {"<QVS-Schule><Schueler><Schuelerdaten><Name>Abel</Name></Schueler></QVS-Schule>", kx::UiCallKind::MessageBox,
         "keine gültige XML-Datei (Zeile 1"},
        {"<danis><schueler/></danis>", kx::UiCallKind::TaskDialog, "DANIS erzeugt wurden"},
    };
    for (const auto& c : cases) {
        const QString file = WriteFile(QStringLiteral("fremd.xml"), QString::fromUtf8(c.text));
        if (c.kind == kx::UiCallKind::MessageBox)
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.expect));
        else
            ui.AnswerTaskDialog(kx::mrOk, QString::fromUtf8(c.expect));
        EXPECT_FALSE(kx::ImportSchuelerXml(*dm, file).completed) << c.text;
        EXPECT_EQ(ui.PendingAnswers(), 0u) << c.text;
        EXPECT_EQ(Rows({"ID", "Name", "Klasse"}), before) << c.text;
    }
}

TEST_F(PupilXmlTest, TheSampleSchoolComesBackIntoANewSchoolWithEveryColumnTheFileCarries) {
    ASSERT_TRUE(kx::HasSampleSchool());
    kx::UnpackSampleSchoolInto(prog->DataFolder);
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    const QString file = Export();
    // Every column of every pupil, by name, first name and birth date.
    auto all = [this](const QString& school) {
        // Opens the table directly by the school's name, so it sees pupils outside the view too
        // and works for either school.
        kxdb::TKXDBTable t;
        Bind(t, "schueler", school);
        t.Open();
        std::map<std::string, std::map<std::string, std::string>> out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < t.Fields().Count(); ++i) {
                const kxplatform::TField& f = t.Fields()[i];
                // NULL is spelled out so that a missing value and an empty text remain different
                // in the comparison.
                row[f.FieldName()] = f.IsNull() ? std::string("NULL") : f.AsString();
            }
            // Two pupils with the same name, first name and birth date would fall together here;
            // the count against r.inserted further down would then no longer agree.
            out[row["Name"] + "|" + row["Vorname"] + "|" + row["Geburtsdatum"]] = row;
        }
        return out;
    };
    const auto sample = all(QStringLiteral("Musterschule"));
    QDir().mkpath(SchoolFolder(QStringLiteral("Neu")));
    kx::CreateSchoolTables(SchoolFolder(QStringLiteral("Neu")));
    ASSERT_TRUE(Open(QStringLiteral("Neu")));
    const kx::TXmlImportResult r = Import(file);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.skipped, 0);
    const auto copy = all(QStringLiteral("Neu"));
    // The export takes the pupils of the main window's view (those present
    // today); each of them comes back with every column the file has an
    // element for. The others (ID, marks, the pupil file's links and what
    // the file has no element for) keep the new school's values.
    const std::set<std::string> carried(FileColumns().begin(), FileColumns().end());
    int compared = 0;
    // Goes through the copy, not the sample, because the sample also holds pupils the export left
    // out.
    for (const auto& [key, row] : copy) {
        const auto original = sample.find(key);
        ASSERT_NE(original, sample.end()) << key;
        ++compared;
        for (const auto& [column, value] : row) {
            if (carried.count(column) == 0) continue;
            // The file writes a missing number as 0 (its value forms).
            if (original->second.at(column) == "NULL" && value == "0") continue;
            EXPECT_EQ(value, original->second.at(column)) << key << " " << column;
        }
    }
    EXPECT_EQ(compared, r.inserted);
    // Without a lower bound an empty export would pass, as the loop above would have nothing to
    // compare.
    EXPECT_GT(compared, 10);
}

TEST_F(PupilXmlTest, TextIsDecodedByTheDeclarationAndRefusedWhenNotValidInIt) {
    MakeSchool({});
    AddPupils({{"M\xFCller", "1a"}});
    ASSERT_TRUE(Open());
    // "Müller, Jörg" in Latin-1 bytes under several declarations.
    const QByteArray body = QByteArray("<QVS-Schule><Programm>X</Programm><Schule/><Schueler><Schuelerdaten>"
                                       "<Name>M\xFCller</Name><Vorname>J\xF6rg \x9A</Vorname><Klasse>2b</Klasse>"
                                       "<Geburtsdatum>2015-06-06T00:00:00Z</Geburtsdatum></Schuelerdaten></Schueler>"
                                       "</QVS-Schule>");
    // The file is closed when the lambda returns, so the import finds it complete. The same body
    // follows each head, and the same path is overwritten each time.
    auto write = [&](const QByteArray& head) {
        const QString path = temp.FilePath(QStringLiteral("kodiert.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(head + body);
        return path;
    };
    const struct {
        const char* head;
        const char* refusal;  // nullptr: read
        const char* vorname;  // Windows-1252 bytes stored
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "als UTF-8 erklärt, enthält aber in Zeile 1", nullptr},
        {"", "als UTF-8 erklärt", nullptr},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", "als UTF-8 gekennzeichnet", nullptr},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "Zeichensatz \"Shift_JIS\"", nullptr},
        // Latin-1 has no letter at 0x9A (a control character): dropped to
        // its replacement; Windows-1252 reads it as "š".
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", nullptr, "J\xF6rg ?"},
        {"<?xml version='1.0' encoding='windows-1252'?>", nullptr, "J\xF6rg \x9A"},
        // 0x81 is no character of Windows-1252.
        {"<?xml version='1.0' encoding='windows-1252'?>\n<!-- \x81 -->\n",
         "als \"windows-1252\" erklärt, enthält aber in Zeile 2 ein Byte", nullptr},
        // Declared 16 bits a character without a byte-order mark, but
        // written in 8: read as UTF-8, where the Latin-1 umlauts are no
        // characters, so nobody becomes "M?ller".
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
         "als \"UTF-16\" erklärt, aber mit 8 Bit je Zeichen geschrieben und wird darum als UTF-8 gelesen; in Zeile 1",
         nullptr},
        {"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n\r\n",
         "als \"UTF-16LE\" erklärt, aber mit 8 Bit je Zeichen geschrieben und wird darum als UTF-8 gelesen; in Zeile 3",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const QString file = write(QByteArray(c.head));
        if (c.refusal != nullptr) {
            // The files are hashed as well as the rows compared, so a refusal that rewrote a file
            // without changing a shown value would also be caught.
            const auto schoolFiles = SchoolFileHashes();
            const auto before = Rows({"ID", "Name", "Vorname", "Klasse"});
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.refusal));
            EXPECT_FALSE(kx::ImportSchuelerXml(*dm, file).completed);
            EXPECT_EQ(ui.PendingAnswers(), 0u);
            EXPECT_EQ(Rows({"ID", "Name", "Vorname", "Klasse"}), before);
            EXPECT_EQ(SchoolFileHashes(), schoolFiles);
            continue;
        }
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
        EXPECT_TRUE(kx::ImportSchuelerXml(*dm, file).completed);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        const auto rows = Rows({"Name", "Vorname"});
        // Each of the two readable cases has a first name of its own and so adds a new pupil; the
        // last row is the one just read.
        EXPECT_EQ(rows.back(), std::string("M\xFCller|") + c.vorname);
    }
}

// A text in 16 or 32 bits a character, either byte order.
QByteArray Wide(const QString& text, int unitBytes, bool bigEndian) {
    QByteArray out;
    auto put = [&](char32_t unit) {
        for (int k = 0; k < unitBytes; ++k) {
            // Takes the unit's bytes from the top for big endian and from the bottom for little
            // endian. "ü" (U+00FC) in two bytes becomes 00 FC or FC 00.
            const int shift = 8 * (bigEndian ? unitBytes - 1 - k : k);
            out.append(static_cast<char>((unit >> shift) & 0xFF));
        }
    };
    // With two bytes the string's own UTF-16 units are written unchanged, so even half a surrogate
    // pair gets into the file. With four bytes toUcs4 first joins pairs into whole characters. No
    // byte-order mark is added; the caller puts one in front.
    if (unitBytes == 2)
        for (QChar c : text) put(c.unicode());
    else
        for (char32_t c : text.toUcs4()) put(c);
    return out;
}

TEST_F(PupilXmlTest, WideFilesAreReadWithOrWithoutAMarkAndRefusedAtTheLineOfABrokenCharacter) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<QVS-Schule><Programm>X</Programm><Schule/><Schueler>"
        "<Schuelerdaten>\r\n<Name>Müller</Name><Vorname>Jörg</Vorname><Klasse>2b</Klasse>"
        "<Geburtsdatum>2015-06-06T00:00:00Z</Geburtsdatum></Schuelerdaten></Schueler></QVS-Schule>");
    // A lone first half of a surrogate pair in line 3.
    QString broken = text;
    broken.replace(QStringLiteral("Jörg"), QStringLiteral("J") + QChar(0xD800) + QStringLiteral("rg"));
    const struct {
        const char* title;
        QByteArray bytes;
        const char* refusal;  // nullptr: read
    } cases[] = {
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + Wide(text, 2, false), nullptr},
        {"UTF-16BE without mark", Wide(text, 2, true), nullptr},
        {"UTF-16LE without mark", Wide(text, 2, false), nullptr},
        {"UTF-32LE with mark", QByteArray("\xFF\xFE\0\0", 4) + Wide(text, 4, false), nullptr},
        {"UTF-32BE without mark", Wide(text, 4, true), nullptr},
        {"UTF-16LE half a pair", Wide(broken, 2, false), "in UTF-16 geschrieben, enthält aber in Zeile 3"},
        {"UTF-16BE with mark, half a pair", QByteArray("\xFE\xFF") + Wide(broken, 2, true),
         "in UTF-16 geschrieben, enthält aber in Zeile 3"},
        {"UTF-16LE cut in a character", Wide(text, 2, false) + QByteArray("\x0A"),
         "in UTF-16 geschrieben, enthält aber in Zeile 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString path = temp.FilePath(QStringLiteral("breit.xml"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        if (c.refusal != nullptr) {
            const auto schoolFiles = SchoolFileHashes();
            const auto before = Rows({"ID", "Name", "Vorname"});
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.refusal));
            EXPECT_FALSE(kx::ImportSchuelerXml(*dm, path).completed);
            EXPECT_EQ(ui.PendingAnswers(), 0u);
            EXPECT_EQ(Rows({"ID", "Name", "Vorname"}), before);
            EXPECT_EQ(SchoolFileHashes(), schoolFiles);
            continue;
        }
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Schülerdaten eingelesen"));
        EXPECT_TRUE(kx::ImportSchuelerXml(*dm, path).completed);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Still exactly one pupil after several successful reads: the first adds him, the later
        // ones find and update him.
        EXPECT_EQ(Rows({"Name", "Vorname"}), std::vector<std::string>{"M\xFCller|J\xF6rg"});
    }
}

TEST_F(PupilXmlTest, AFileOf100MegabytesIsRefusedBeforeItIsRead) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    const QString file = temp.FilePath(QStringLiteral("riesig.xml"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><QVS-Schule>");
        // Enlarges the file without writing its content. What follows the opening tag is no XML,
        // so getting the message about the size, and not one about the content, shows that the
        // size is checked first.
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }
    ui.AnswerMessage(kx::mrOk, QStringLiteral("ist zu groß (mehr als 64 MB)"));
    EXPECT_FALSE(kx::ImportSchuelerXml(*dm, file).completed);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(Rows({"Name"}).empty());
}

TEST_F(PupilXmlTest, AFileWithMoreEntriesThanTheBoundIsRefusedWhole) {
    MakeSchool({});
    ASSERT_TRUE(Open());
    QString many;
    many.reserve((kx::MaxXmlEntries + 1) * 40);
    // The loop includes the bound itself and so produces one entry too many, the smallest file
    // that has to be refused.
    for (int i = 0; i <= kx::MaxXmlEntries; ++i) many += QStringLiteral("<Schuelerdaten><Name>N</Name></Schuelerdaten>");
    const QString file = PupilFile(many, QStringLiteral("viele.xml"));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("mehr als %1 Einträge").arg(kx::MaxXmlEntries));
    EXPECT_FALSE(kx::ImportSchuelerXml(*dm, file).completed);
    // None of the entries below the bound is kept either.
    EXPECT_TRUE(Rows({"Name"}).empty());
}

TEST(XmlValueFormsTest, DatesAreReadAndWrittenAsTheirDaysWhateverTheTimeZone) {
    ScopedTimeZone zone("America/New_York");
    // On this day the clocks in New York go forward, so a detour through local time could also be
    // an hour off.
    const double day = kxplatform::EncodeDate(2024, 3, 10);
    EXPECT_EQ(kx::XmlDateText(day), QStringLiteral("2024-03-10T00:00:00Z"));
    EXPECT_EQ(kx::XmlDateText(0), QStringLiteral("1899-12-30T00:00:00Z"));
    // A text that is no valid date gives 0, the same as day zero: 30 February, the German form, a
    // month of one digit, and the empty text. The time counts only when the seconds are there:
    // "T06:00" is ignored, while "T06:00:00" adds 6/24 = 0.25. A Z at the end shifts nothing.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2024-03-10T00:00:00Z", day},
        {"2024-03-10", day},
        {"2024-03-10T12:00:00", day + 0.5},
        {"2024-03-10T06:00", day},  // the time only after 16 characters
        {"2024-03-10T06:00:00", day + 0.25},
        {"1899-12-30T00:00:00Z", 0},
        {"2024-02-30", 0},
        {"10.03.2024", 0},
        {"2024-3-10", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(kx::XmlDateValue(QString::fromUtf8(c.text)), c.value) << c.text;
    EXPECT_EQ(kx::ShortSchoolYear(QStringLiteral("2007/2008")), QStringLiteral("07/08"));
}

}  // namespace pupil_xml_test
}  // namespace
