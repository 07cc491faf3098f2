/*
 * Builds a sample school folder from a seed and packs its table files into an archive.
 * WriteSampleSchool creates and re-stamps the tables, lets a Writer fill pupils, absences and
 * documents, and adds the school settings last; ZipSampleSchool then expects that finished folder
 * below the same parent. Names, dates and codes come from one random generator shared by the whole
 * Writer, so the order and number of draws are part of the result: an added or dropped draw
 * changes what follows it. Texts are UTF-8 in the source and are converted to Windows-1252 on
 * their way into the record fields.
 */
#include "tools/make_sample_school/sample_school_writer.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/laufbahn.h"
#include "core/settings/qvoptions.h"
#include "engine/components/blob_stream.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/archive/zip_archive.h"
#include "platform/text/cp1252_codec.h"
#include "records/school_db/school_tables.h"

namespace kx {

namespace {

// Names both the folder on disk and the top folder inside the archive; WriteSampleSchool and
// ZipSampleSchool must agree on it to find the same school.
constexpr const char* kFolderName = "Musterschule";
// Serves as the school's name in the settings and as the school of enrolment in pupil records and
// careers, so the texts match.
constexpr const char* kSchoolName = "Grundschule Musterstadt";

// splitmix64: the same numbers for the same seed on every machine (the
// standard library's distributions are not fixed across implementations).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed step and returns a scrambled copy of it. The unsigned
    // arithmetic wraps modulo 2^64, which the method relies on.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi, both included.
    int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Takes one draw whatever the percentage: 0 is never true, 100 always, and 25 is true for the
    // draws 1 to 25.
    bool Chance(int percent) { return Between(1, 100) <= percent; }
    // Gives each position the same weight, so a value listed twice comes up twice as often. The
    // result refers into the array; when a temporary array is passed, the element must be copied
    // within the same expression.
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(Between(0, static_cast<int>(N) - 1))];
    }

private:
    std::uint64_t state_;
};

// Texts are written in UTF-8 here and stored as the engine's Windows-1252.
std::string Bytes(const QString& text) { return QStringToCp1252(text); }
// For literals with umlauts: the bytes are read as UTF-8 first, so the source must stay saved in
// that encoding.
std::string Bytes(const char* utf8) { return QStringToCp1252(QString::fromUtf8(utf8)); }

// Turns a date into the engine's day number, counted from 30 December 1899; 1 January 1900 gives
// 2. The fraction is zero, meaning midnight.
double Day(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

// The first school day of a school year: the Thursday on or after 6 August.
QDate FirstSchoolDay(int year) {
    // The loop moves on by six days at most, so the result lies between 6 and 12 August. In 2025
    // the 6th is a Wednesday, which gives 7 August.
    QDate d(year, 8, 6);
    while (d.dayOfWeek() != Qt::Thursday) d = d.addDays(1);
    return d;
}
// The enrolment celebration: the Saturday after the first school day.
QDate EnrolmentDay(int year) { return FirstSchoolDay(year).addDays(2); }
// Finds the Wednesday on or after 2 July of the following calendar year. For 2025 it starts at
// Thursday, 2 July 2026, and ends at 8 July.
QDate LastSchoolDay(int year) {  // of the school year beginning in year
    QDate d(year + 1, 7, 2);
    while (d.dayOfWeek() != Qt::Wednesday) d = d.addDays(1);
    return d;
}

// A day drawn from first on that would lie on or after the sample's today
// folds back into the weeks between first and today.
QDate BeforeSampleToday(const QDate& day, const QDate& first) {
    // The remainder keeps the result at or after first and before today. With today 40 days after
    // first, a day drawn 95 days after first becomes day 95 % 40 = 15. If first is not before
    // today the divisor would be zero or negative, so the drawn day is returned as it is.
    const QDate today = SampleSchoolToday();
    if (day < today || first >= today) return day;
    return first.addDays(first.daysTo(day) % first.daysTo(today));
}

// Takes the year in which the school year begins: 2025 gives "2025/2026".
QString SchoolYearText(int year) { return QStringLiteral("%1/%2").arg(year).arg(year + 1); }

// Pick chooses by position, so reordering or resizing a name list changes the pupils a given seed
// produces, even though the number of draws stays the same.
const std::array<const char*, 26> kBoys = {"Ben",   "Paul",  "Jonas", "Elias",   "Leon",  "Finn",   "Noah",
                                           "Luis",  "Lukas", "Felix", "Emil",    "Theo",  "Anton",  "Jakob",
                                           "Moritz", "Till", "Mats",  "Ole",     "Henri", "Matteo", "Jonte",
                                           "Björn", "Malte", "Emir",  "Mikolaj", "Arne"};
const std::array<const char*, 26> kGirls = {"Emma",  "Mia",    "Hannah", "Sophia", "Emilia",  "Lina",  "Marie",
                                            "Lea",   "Clara",  "Ella",   "Leni",   "Mila",    "Frieda", "Ida",
                                            "Lotta", "Greta",  "Amelie", "Johanna", "Charlotte", "Zoé", "Elif",
                                            "Ayla",  "Maja",   "Jördis", "Paula",  "Wiebke"};
// AddPupil compares four of these surnames by spelling (Öztürk, Kaya, Nowak, Kowalski) to choose
// matching nationality, religion and language. A changed spelling here must be changed there too.
const std::array<const char*, 40> kSurnames = {
    "Müller",  "Schmidt", "Schneider", "Fischer", "Weber",   "Meyer",   "Wagner",  "Becker",  "Schulz",
    "Hoffmann", "Schäfer", "Koch",     "Bauer",   "Richter", "Klein",   "Wolf",    "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun",  "Krüger",  "Hartmann", "Lange",  "Werner",  "Krause",  "Lehmann",
    "Köhler",  "Jäger",   "Möller",    "Weiß",    "Öztürk",  "Kaya",    "Nowak",   "Kowalski", "Janßen",
    "Ahlers",  "Brüning", "Tiedemann", "Vogt"};
const std::array<const char*, 14> kFathers = {"Thomas", "Michael", "Andreas", "Stefan", "Christian", "Markus", "Sebastian",
                                              "Daniel", "Tobias",  "Jan",     "Jörg",   "Sören",     "Mehmet", "Frank"};
const std::array<const char*, 14> kMothers = {"Sandra", "Nicole",  "Katrin",  "Julia",   "Anna",  "Christina", "Stefanie",
                                              "Sabine", "Melanie", "Jessica", "Jana",    "Sarah", "Ayse",      "Bärbel"};
const std::array<const char*, 12> kTownStreets = {
    "Hauptstraße",    "Bahnhofstraße", "Lindenweg",    "Am Mühlenbach", "Schulstraße",  "Gartenstraße",
    "Birkenallee",    "Kirchweg",      "Rosenstraße",  "Am Sportplatz", "Eichendorffweg", "Goethestraße"};
const std::array<const char*, 6> kVillageStreets = {"Dorfstraße", "Zum Feldrain", "Alte Schmiede",
                                                    "Am Anger",   "Wiesengrund",  "Hofweg"};
// Musterstadt is listed twice on purpose of weight: it is drawn in two of six cases, the other
// towns in one of six.
const std::array<const char*, 6> kBirthPlaces = {"Musterstadt", "Musterstadt", "Hannover",
                                                 "Bremen",      "Osnabrück",   "Oldenburg"};
const std::array<const char*, 4> kDoctors = {"Dr. Lindemann", "Dr. Özdemir", "Praxis Dr. Voß", "Dr. Hagedorn"};
const std::array<const char*, 4> kInsurers = {"AOK Niedersachsen", "Techniker Krankenkasse", "Barmer",
                                              "DAK-Gesundheit"};
const std::array<const char*, 5> kClubs = {"Chor", "Fußball", "Schach", "Theater", "Garten"};

// Class teachers by grade (1..4) and class letter (a, b).
const char* const kTeachers[4][2] = {{"Frau Albers", "Herr Brandt"},
                                     {"Frau Claßen", "Frau Dietrich"},
                                     {"Herr Engel", "Frau Fuchs"},
                                     {"Frau Graf", "Herr Hübner"}};

// Describes where a pupil lives. An empty line decides three things in AddPupil: no bus flag, no
// stop, and the town's telephone prefix. The pointers are tested by their first character, so they
// must not be null.
struct District {
    const char* name;  // "" for the town itself
    const char* line;  // school-bus line, "" when within walking distance
    std::array<const char*, 2> stops;
};
// The town must stay at index 0 and the outlying districts at 1 to 3, because AddPupil draws these
// two groups separately. Nordheim has a name but no bus line, which covers the case of a village
// within walking distance.
const std::array<District, 4> kDistricts = {{{"", "", {"", ""}},
                                             {"Nordheim", "", {"", ""}},
                                             {"Oberdorf", "Linie 411", {"Oberdorf Kirche", "Oberdorf Feuerwehr"}},
                                             {"Unterdorf", "Linie 412", {"Unterdorf Mitte", "Unterdorf Mühle"}}}};

// One planned pupil: Run fixes these facts for the whole school first, and AddPupil draws the
// remaining details from them. Run sets left and movedIn on different pupils, so the two do not
// meet in one record.
struct Pupil {
    int grade = 0;  // in the sample school year; for former pupils the grade they left
    QChar letter;
    bool male = false;
    bool left = false;    // left at the end of the year before
    bool movedIn = false;  // came from another school at the start of the sample year
};

// Fills the three record tables in a single pass. The Set helpers and AddPupil share the current
// record of pupils_, so they work between its Append or Edit and the Post that follows.
class Writer {
public:
    Writer(const QString& folder, std::uint64_t seed) : folder_(folder), rnd_(seed) {}

    // Plans the whole school, then writes pupil by pupil, with a pupil's absences and documents
    // directly after the pupil. Meant for a single call on freshly created tables, since the
    // returned totals are the record counts of the tables.
    SampleSchoolCounts Run() {
        kxdb::TKXDBSession& session = kxdb::GetDefaultSession();
        session.SetActive(true);
        // The tables are already enciphered with this password, so the session has to know it
        // before the first Open below.
        session.AddPassword(SchoolPasswords().tablePassword);

        pupils_.SetDatabaseName(QDir::toNativeSeparators(folder_).toStdString());
        pupils_.SetTableName("schueler");
        pupils_.Open();
        absences_.SetDatabaseName(pupils_.DatabaseName());
        absences_.SetTableName("fehlzeiten");
        absences_.Open();
        documents_.SetDatabaseName(pupils_.DatabaseName());
        documents_.SetTableName("dokumente");
        documents_.Open();

        // The plan's order matters for the index draws below: 4 grades x 2 classes x 7 pupils fill
        // 0 to 55, and the four former pupils follow at 56 to 59.
        std::vector<Pupil> plan;
        for (int grade = 1; grade <= 4; ++grade)
            for (QChar letter : {QChar('a'), QChar('b')})
                for (int i = 0; i < 7; ++i) plan.push_back({grade, letter, false, false, false});
        // Four left for secondary schools last summer.
        for (QChar letter : {QChar('a'), QChar('a'), QChar('b'), QChar('b')}) plan.push_back({4, letter, false, true, false});
        // The sexes are drawn in one pass before any pupil is written, so these 60 draws come
        // ahead of the ones in AddPupil.
        for (Pupil& p : plan) p.male = rnd_.Chance(50);
        // Two of the present pupils came from another school this year.
        plan[static_cast<std::size_t>(rnd_.Between(16, 27))].movedIn = true;
        // With 14 pupils per grade, 16 to 27 lies in grade 2, and 40 to 55 covers the last two of
        // grade 3 and all of grade 4. Neither range reaches grade 1 or the former pupils. Both
        // have to be adapted if the class size changes.
        plan[static_cast<std::size_t>(rnd_.Between(40, 55))].movedIn = true;

        for (const Pupil& p : plan) AddPupil(p);
        // The totals are read while the tables are still open; presentPupils has been counted
        // along the way in AddPupil.
        counts_.pupils = pupils_.RecordCount();
        counts_.absences = absences_.RecordCount();
        counts_.documents = documents_.RecordCount();
        documents_.Close();
        absences_.Close();
        pupils_.Close();
        return counts_;
    }

private:
    // Expects bytes already in Windows-1252. Plain ASCII codes and values read back from a field
    // can go in directly; literals with umlauts go through SetText.
    void Set(const char* field, const std::string& value) { pupils_.FieldByName(field).SetAsString(value); }
    void SetText(const char* field, const char* utf8) { Set(field, Bytes(utf8)); }
    void SetDate(const char* field, const QDate& date) { pupils_.FieldByName(field).SetAsDateTime(Day(date)); }
    void SetFlag(const char* field, bool on) { pupils_.FieldByName(field).SetAsBoolean(on); }

    // The stream ends with this function, so the bytes are handed over before the caller posts the
    // record. The record must be in Append or Edit state at that point.
    static void WriteBlob(kxdb::TField& field, const std::string& bytes) {
        kxdb::TKXDBBlobStream stream(field, kxdb::TBlobStreamMode::bmWrite);
        stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    // Districts with a bus line have a prefix of their own; Nordheim, without one, shares the
    // town's. The number has four or five digits.
    QString Phone(const District& d) {
        const QString prefix = d.line[0] != '\0' ? QStringLiteral("05067") : QStringLiteral("05066");
        return prefix + QStringLiteral(" %1").arg(rnd_.Between(1000, 99999));
    }
    QString Mobile() { return QStringLiteral("0170 %1").arg(rnd_.Between(1000000, 9999999)); }

    // Writes one pupil with everything that hangs on it. The number of draws depends on the
    // branches taken, so a change for one pupil also shifts the values of the pupils after it.
    void AddPupil(const Pupil& p) {
        const int year = SampleSchoolYear;
        // With 2025 as the sample year, a first-grader enrolled in 2025 and a fourth-grader in
        // 2022. A former pupil enrolled in 2021 and finished grade 4 in the school year 2024/2025.
        // For a pupil who moved in, this is the enrolment at the other school.
        const int firstYearHere = p.left ? year - 4 : year - p.grade + 1;  // enrolment year
        const QString klasse = QString::number(p.grade) + p.letter;
        const char* first = p.male ? rnd_.Pick(kBoys) : rnd_.Pick(kGirls);
        const char* surname = rnd_.Pick(kSurnames);
        // The draws 0 to 5 of 0 to 9 mean the town, so about 60 percent live there; the rest
        // spread evenly over the three districts.
        const District& district = kDistricts[static_cast<std::size_t>(rnd_.Between(0, 9) < 6 ? 0 : rnd_.Between(1, 3))];
        const bool bus = district.line[0] != '\0';
        // Compared as std::string because two char pointers would compare addresses, not spelling.
        const bool turkish = std::string(surname) == "Öztürk" || std::string(surname) == "Kaya";
        const bool polish = std::string(surname) == "Nowak" || std::string(surname) == "Kowalski";

        // Born in the year six before enrolment, some late-summer children
        // a year later.
        const QDate enrolment = EnrolmentDay(firstYearHere);
        // Starts on the first of the drawn month, so that the next line can add 0 to daysInMonth()
        // - 1 days and still get a valid date in that month.
        QDate birth(firstYearHere - 6, rnd_.Between(1, 12), 1);
        birth = birth.addDays(rnd_.Between(0, birth.daysInMonth() - 1));
        // Moves October to December back a year. For an enrolment in 2020 the birthdays then run
        // from 1 October 2013 to 30 September 2014, so children are at least five years and ten
        // months old when they start.
        if (birth.month() >= 10) birth = birth.addYears(-1);

        pupils_.Append();
        SetFlag("M0", false);
        SetFlag("MVJ", false);
        Set("Schulform", "GS");
        pupils_.FieldByName("Stufe").SetAsInteger(p.grade);
        Set("Klasse", Bytes(klasse));
        SetText("Name", surname);
        SetText("Vorname", first);
        Set("Geschlecht", p.male ? "M" : "W");
        SetDate("Geburtsdatum", birth);
        SetText("Geburtsort", turkish || polish ? (turkish ? "Bremen" : "Hannover") : rnd_.Pick(kBirthPlaces));
        Set("Staat", turkish ? "TR" : (polish ? "PL" : "D"));
        // The second condition is evaluated for these pupils alone, so the others take no draw
        // here.
        if (turkish && rnd_.Chance(50)) Set("Staat2", "D");
        // The weights lie in the repetition: EV has three of five places, RK and O one each.
        const char* religion = turkish ? "SO" : (polish ? "RK" : rnd_.Pick(std::array<const char*, 5>{"EV", "EV", "RK", "O", "EV"}));
        Set("Religion", religion);
        Set("PLZ", "34567");
        SetText("Ort", "Musterstadt");
        SetText("Ortsteil", district.name);
        // Any district with a name gets village streets, also Nordheim, which has no bus.
        const char* street = bus || district.name[0] != '\0' ? rnd_.Pick(kVillageStreets) : rnd_.Pick(kTownStreets);
        Set("Strasse", Bytes(QString::fromUtf8(street) + QStringLiteral(" %1").arg(rnd_.Between(1, 48))));
        Set("Telefon1", Bytes(Phone(district)));

        // Enrolment, entry and, for former pupils, leaving.
        SetDate("Einschuldatum", enrolment);
        // A pupil who moved in has two different dates: enrolment at the other school in the past,
        // and entry here on the first day of the sample year in the present grade. For the others,
        // both dates are the enrolment and the entry grade is 1.
        SetText("Einschulschule", p.movedIn ? "Grundschule am Wall, Bremen" : kSchoolName);
        if (p.movedIn) {
            SetDate("Zugangdatum", FirstSchoolDay(year));
            SetText("Zugangschule", "Grundschule am Wall, Bremen");
            pupils_.FieldByName("ZugangStufe").SetAsInteger(p.grade);
        } else {
            SetDate("Zugangdatum", enrolment);
            pupils_.FieldByName("ZugangStufe").SetAsInteger(1);
        }
        if (p.left) {
            // The last day of the school year before the sample year: with 2025 that is 31 July
            // 2025, and the recommendation below belongs to 2024/2025.
            SetDate("Abgangdatum", QDate(year, 7, 31));
            SetText("Abgangschule", rnd_.Chance(50) ? "Gymnasium Musterstadt" : "Oberschule Musterstadt");
            pupils_.FieldByName("AbgangStufe").SetAsInteger(4);
            Set("Schulempfehlung", rnd_.Chance(50) ? "GY" : "RS");
            Set("SLE_Schuljahr", Bytes(SchoolYearText(year - 1)));
        }
        if (turkish) {
            SetText("Geburtsland", "Deutschland");
            SetText("Verkehrssprache", "Deutsch/Türkisch");
            Set("Muttersprache", "TR");
        } else if (polish) {
            SetText("Geburtsland", "Deutschland");
            SetText("Verkehrssprache", "Deutsch/Polnisch");
            Set("Muttersprache", "PL");
        }

        // Guardians: mostly both parents; a few single parents; some
        // mothers keep their own surname.
        const bool twoGuardians = rnd_.Chance(80);
        // A quarter of the pairs, so about 20 percent of all pupils, have a mother with a surname
        // drawn separately. A single parent takes no draw here.
        const bool ownSurname = twoGuardians && rnd_.Chance(25);
        // Both first names are settled here even when one guardian is written later, so the draws
        // do not depend on which parent that is.
        const char* mother = turkish ? "Ayse" : rnd_.Pick(kMothers);
        const char* father = turkish ? "Mehmet" : rnd_.Pick(kFathers);
        // Writes one guardian into the fields that begin with prefix. Address and telephone are
        // copied from the pupil's record, so Strasse and Telefon1 must be set before the first
        // call. Each call draws a mobile number.
        auto guardian = [&](const char* prefix, bool isMother, const char* firstName, const char* lastName) {
            const std::string p0 = prefix;
            Set((p0 + "Art").c_str(), isMother ? "Mutter" : "Vater");
            Set((p0 + "Anrede").c_str(), isMother ? "Frau" : "Herr");
            SetText((p0 + "Name").c_str(), lastName);
            SetText((p0 + "Vorname").c_str(), firstName);
            Set((p0 + "Strasse").c_str(), pupils_.FieldByName("Strasse").AsString());
            Set((p0 + "Ort").c_str(), Bytes(QStringLiteral("34567 Musterstadt")));
            Set((p0 + "Telefon").c_str(), pupils_.FieldByName("Telefon1").AsString());
            Set((p0 + "Telefon2").c_str(), Bytes(Mobile()));
            QString mail = QString::fromUtf8(firstName).toLower() + QLatin1Char('.') +
                           QString::fromUtf8(lastName).toLower() + QStringLiteral("@example.de");
            mail.replace(QStringLiteral("ä"), QStringLiteral("ae")).replace(QStringLiteral("ö"), QStringLiteral("oe"));
            mail.replace(QStringLiteral("ü"), QStringLiteral("ue")).replace(QStringLiteral("ß"), QStringLiteral("ss"));
            Set((p0 + "EMail").c_str(), Bytes(mail));
        };
        if (twoGuardians) {
            // The first guardian is the father, the second the mother.
            guardian("EB1", false, father, surname);
            // The separate surname comes from the same list and may by chance equal the pupil's.
            guardian("EB2", true, mother, ownSurname ? rnd_.Pick(kSurnames) : surname);
        } else {
            // A single guardian takes the first place, EB1, whichever parent it is; EB2 then stays
            // unset.
            const bool byMother = rnd_.Chance(75);
            guardian("EB1", byMother, byMother ? mother : father, surname);
        }

        // School life.
        const bool allDay = rnd_.Chance(45);
        SetFlag("Ganztagsschule", allDay && !p.left);
        SetFlag("Schulessen", allDay && !p.left);
        if (allDay && !p.left) Set("Betreuungsgruppe", p.grade <= 2 ? "G1" : "G2");
        // The draw is taken for grades 1 and 2 only; from grade 3 on the flag is false.
        SetFlag("Nichtschwimmer", p.grade <= 2 && rnd_.Chance(60));
        // Field names go to the engine without conversion, so the umlaut is written as its
        // Windows-1252 byte.
        SetFlag("Fahrsch\xFCler", bus);
        if (bus) {
            Set("Linie", Bytes(district.line));
            Set("Haltestelle", Bytes(district.stops[static_cast<std::size_t>(rnd_.Between(0, 1))]));
        }
        // Follows from nationality and religion: RK and EV keep their own code, and what is left,
        // here O, becomes WN. The career entries below reuse the value.
        const char* relikurs = turkish ? "IS" : (std::string(religion) == "RK" ? "RK" : (std::string(religion) == "EV" ? "EV" : "WN"));
        Set("Relikurs", relikurs);
        if (p.grade >= 3) Set("Fremdsprachen", "EN");
        QString clubs;
        // Clubs start in grade 2. About 40 percent get one, and 30 percent of those draw a second,
        // which is dropped if it is the same. The result is empty, "Chor" or, for example, "Chor,
        // Schach".
        if (p.grade >= 2 && rnd_.Chance(40)) clubs = QString::fromUtf8(rnd_.Pick(kClubs));
        if (!clubs.isEmpty() && rnd_.Chance(30)) {
            const QString second = QString::fromUtf8(rnd_.Pick(kClubs));
            if (second != clubs) clubs += QStringLiteral(", ") + second;
        }
        Set("AG", Bytes(clubs));
        // Index into the second dimension of kTeachers. The plan uses the letters a and b only;
        // the first index needs a grade from 1 to 4.
        const int letterIndex = p.letter == QChar('a') ? 0 : 1;
        SetText("Klassenlehrer", kTeachers[p.grade - 1][letterIndex]);
        SetText("Arzt", rnd_.Pick(kDoctors));
        SetText("Krankenkasse", rnd_.Pick(kInsurers));
        if (rnd_.Chance(10)) SetText("Notfallhinweis", rnd_.Chance(50) ? "Erdnussallergie, Notfallset im Ranzen" : "Asthma, Spray im Sekretariat");
        SetFlag("LMATeilnahme", true);
        SetFlag("LMABezahlt", !p.left);
        // The literal with the umlaut byte is split in two because the c after it is a hexadecimal
        // digit and would be read as part of the escape. Of these flags, Kindergarten alone is set
        // to true.
        for (const char* flag : {"SKG", "Aussiedler", "Kindergarten", "Vorklasse", "R\xFC" "ckstellung", "Beurlaubt",
                                 "NV", "F4", "F5", "F6", "Bankeinzug", "GYMZweig", "MIK", "MHBG"})
            SetFlag(flag, std::string(flag) == "Kindergarten");

        // The career: one entry per finished school year here.
        TSchullaufbahn career;
        // The sample year itself is still running and gets no entry. A first-grader has
        // firstYearHere after lastYear, so the loop does not run and the career stays empty.
        const int lastYear = year - 1;
        for (int y = firstYearHere; y <= lastYear; ++y) {
            TSchullaufbahndaten e;
            e.Schuljahr = y;
            // Counts back from the present grade, or from grade 4 for former pupils. With 2025 as
            // the sample year, a third-grader gets 3 - 2 = 1 for 2023 and 3 - 1 = 2 for 2024; a
            // former pupil gets 1 to 4 for 2021 to 2024.
            e.Stufe = p.left ? 4 - (lastYear - y) : p.grade - (year - y);
            // Keeps the index into kTeachers below from becoming negative.
            if (e.Stufe < 1) continue;
            e.Schulform = QStringLiteral("GS");
            e.Klasse = QString::number(e.Stufe) + p.letter;
            e.Klassenlehrer = QString::fromUtf8(kTeachers[e.Stufe - 1][letterIndex]);
            e.Schule = QString::fromUtf8(p.movedIn ? "Grundschule am Wall, Bremen" : kSchoolName);
            e.Relikurs = QString::fromLatin1(relikurs);
            e.Fremdsprachen = e.Stufe >= 3 ? QStringLiteral("EN") : QString();
            e.Betreuungsgruppe = allDay ? (e.Stufe <= 2 ? QStringLiteral("G1") : QStringLiteral("G2")) : QString();
            // A text drawn for the career alone; it is not added up from the absences table.
            e.Fehlzeiten = QStringLiteral("%1 Tage").arg(rnd_.Between(0, 9));
            career.Add(e);
        }
        // An empty career leaves the field untouched instead of storing a blob without entries.
        if (career.Count() > 0) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            career.SaveToStream(buffer);
            WriteBlob(pupils_.FieldByName("Laufbahn"), buffer.data().toStdString());
        }
        pupils_.Post();
        // ID is not set by this code but read back after the first Post. A second Edit and Post
        // then copy it into SNR, and absences and documents refer to it.
        const std::int32_t id = pupils_.FieldByName("ID").AsInteger();
        pupils_.Edit();
        pupils_.FieldByName("SNR").SetAsLargeInt(id);
        pupils_.Post();
        if (!p.left) ++counts_.presentPupils;

        AddAbsences(id, p);
        // The draw stands first so that it is taken for each pupil. With movedIn in front it would
        // be skipped for those pupils, and the later values would shift.
        if (rnd_.Chance(12) || p.movedIn) AddDocument(id, p, QString::fromUtf8(first));
    }

    // Adds none to three rows for a pupil already posted, whose ID links them.
    void AddAbsences(std::int32_t id, const Pupil& p) {
        const int entries = rnd_.Between(0, 3);
        for (int i = 0; i < entries; ++i) {
            // This year's entries lie between the first school day and the
            // autumn holidays; a former pupil's in his last year here.
            const int year = p.left ? SampleSchoolYear - 1 : SampleSchoolYear;
            // Former pupils get the wide range without a draw of Chance; present ones get it in 40
            // percent of the cases and otherwise stay within 60 days of the start.
            QDate day = p.left || rnd_.Chance(40) ? FirstSchoolDay(year).addDays(rnd_.Between(7, 300))
                                                   : FirstSchoolDay(year).addDays(rnd_.Between(7, 60));
            if (day > LastSchoolDay(year)) day = LastSchoolDay(year).addDays(-3);
            // Folding starts a week after the first school day, which is again a Thursday. The
            // step back from a weekend below therefore ends on a Friday and cannot fall before
            // that start.
            day = BeforeSampleToday(day, FirstSchoolDay(year).addDays(7));
            while (day.dayOfWeek() > 5) day = day.addDays(-1);
            // One number decides the kind of the whole row: 1 to 6 are excused days, 7 to 9
            // excused hours, 10 unexcused hours. Kind 9 also fills the two VSP fields, and kinds 9
            // and 10 carry no reason code.
            const int kind = rnd_.Between(1, 10);
            absences_.Append();
            absences_.FieldByName("SchuelerID").SetAsInteger(id);
            absences_.FieldByName("Datum").SetAsDateTime(Day(day));
            const bool unexcused = kind == 10;
            // The two conditions exclude each other, so exactly one of days and hours is drawn and
            // the other is 0.
            const double days = kind <= 6 ? rnd_.Between(1, 4) : 0;
            const double hours = kind > 6 ? rnd_.Between(1, 3) : 0;
            absences_.FieldByName("FTG_E").SetAsFloat(unexcused ? 0 : days);
            absences_.FieldByName("FTG_UE").SetAsFloat(0);
            absences_.FieldByName("FST_E").SetAsFloat(unexcused ? 0 : hours);
            absences_.FieldByName("FST_UE").SetAsFloat(unexcused ? hours : 0);
            if (kind == 9) {
                absences_.FieldByName("VSP_E").SetAsFloat(0);
                absences_.FieldByName("VSP_UE").SetAsFloat(1);
            }
            absences_.FieldByName("Grund_K").SetAsString(kind <= 6 ? "K" : (kind == 7 ? "U" : (kind == 8 ? "S" : "")));
            absences_.FieldByName("Grund_T").SetAsString("");
            absences_.Post();
        }
    }

    // Writes one note for a posted pupil. Someone who moved in gets the admission talk without a
    // draw; for the others one of three subjects is drawn.
    void AddDocument(std::int32_t id, const Pupil& p, const QString& firstName) {
        const int year = p.left ? SampleSchoolYear - 1 : SampleSchoolYear;
        // At most 70 days after the first school day, which is still in autumn; this fits the
        // fixed Halbjahr of 1 below.
        const QDate day = BeforeSampleToday(FirstSchoolDay(year).addDays(rnd_.Between(10, 70)), FirstSchoolDay(year));
        QString title, text, category;
        if (p.movedIn) {
            title = QStringLiteral("Aufnahmegespräch");
            category = QStringLiteral("Gespräche");
            text = QStringLiteral("Aufnahmegespräch mit den Eltern. %1 hat sich gut in die Klasse eingefunden; "
                                  "die Unterlagen der abgebenden Schule liegen vor.")
                       .arg(firstName);
        } else {
            switch (rnd_.Between(0, 2)) {
                case 0:
                    title = QStringLiteral("Elterngespräch");
                    category = QStringLiteral("Gespräche");
                    text = QStringLiteral("Gespräch über die Lernentwicklung von %1. Vereinbart: tägliches Lesen "
                                          "zu Hause, nächstes Gespräch in sechs Wochen.")
                               .arg(firstName);
                    break;
                case 1:
                    title = QStringLiteral("Entschuldigung Klassenfahrt");
                    category = QStringLiteral("Schriftverkehr");
                    text = QStringLiteral("Die Eltern entschuldigen die Nichtteilnahme an der Klassenfahrt aus "
                                          "gesundheitlichen Gründen.");
                    break;
                default:
                    title = QStringLiteral("Notiz Förderunterricht");
                    category = QStringLiteral("Förderung");
                    text = QStringLiteral("%1 nimmt ab sofort dienstags am Förderunterricht Deutsch teil.")
                               .arg(firstName);
                    break;
            }
        }
        std::array<std::uint32_t, 4> g{};
        // The identifier comes from the seeded generator and not from the system, so that equal
        // seeds give equal documents.
        for (auto& part : g) part = static_cast<std::uint32_t>(rnd_.Next());
        // Lays out 128 bits as a version 4 GUID: the third group is forced to begin with 4, the
        // fourth with 8, 9, A or B. If g[1] is 0x1234ABCD, the second group is 1234 and the third
        // 4BCD. Leading zeros are kept by the fixed widths.
        const QString guid = QStringLiteral("{%1-%2-%3-%4-%5%6}")
                                 .arg(g[0], 8, 16, QLatin1Char('0'))
                                 .arg(g[1] >> 16, 4, 16, QLatin1Char('0'))
                                 .arg((g[1] & 0x0FFF) | 0x4000, 4, 16, QLatin1Char('0'))
                                 .arg((g[2] >> 16 & 0x3FFF) | 0x8000, 4, 16, QLatin1Char('0'))
                                 .arg(g[2] & 0xFFFF, 4, 16, QLatin1Char('0'))
                                 .arg(g[3], 8, 16, QLatin1Char('0'))
                                 .toUpper();
        documents_.Append();
        documents_.FieldByName("GUID").SetAsString(guid.toStdString());
        documents_.FieldByName("SID").SetAsInteger(id);
        documents_.FieldByName("Status").SetAsInteger(0);
        documents_.FieldByName("DatumE").SetAsDateTime(Day(day));
        documents_.FieldByName("Schuljahr").SetAsString(Bytes(SchoolYearText(year)));
        documents_.FieldByName("Halbjahr").SetAsInteger(1);
        documents_.FieldByName("Bezeichnung").SetAsString(Bytes(title));
        documents_.FieldByName("Kategorie").SetAsString(Bytes(category));
        documents_.FieldByName("Typ").SetAsString("NOTIZ");
        documents_.FieldByName("Bearbeiter").SetAsString(Bytes("Sekretariat"));
        // The note itself is stored as plain Windows-1252 text, and before the Post, while the
        // record can still be changed.
        WriteBlob(documents_.FieldByName("Daten"), Bytes(text));
        documents_.Post();
    }

    QString folder_;
    // The single source of chance for the plan, the pupils, the absences and the documents.
    Random rnd_;
    kxdb::TKXDBTable pupils_, absences_, documents_;
    SampleSchoolCounts counts_;
};

// The school's master data and the term dates of the sample school year in
// its settings table, as the school master data dialog stores them.
void WriteSchoolSettings(const QString& folder) {
    // Works in two steps on the same table: texts and dates through the settings store, then,
    // after closing it, the integers through a table of its own.
    TQVOptions o;
    if (!o.OpenSettingsTable(folder, SchoolSchemaMajor, SchoolSchemaMinor))
        throw std::runtime_error("cannot create the settings table");
    const QString school = QStringLiteral("SCHULE");
    // Some of the entry names contain umlauts as well, so the loop below converts names and values
    // alike from UTF-8.
    const std::pair<const char*, const char*> texts[] = {
        {"Schulnummer", "99001"},
        {"Schulname1", kSchoolName},
        {"Schulname2", "Offene Ganztagsschule"},
        {"Strasse", "Schulstraße 1"},
        {"PLZ", "34567"},
        {"Ort", "Musterstadt"},
        {"Telefon", "05066 1234-0"},
        {"Fax", "05066 1234-19"},
        {"EMail", "sekretariat@gs-musterstadt.example"},
        {"Internet", "www.gs-musterstadt.example"},
        {"Schulträger", "Gemeinde Musterstadt"},
        {"Bundesland", "NI"},
        {"Landkreis", "Landkreis Musterland"},
        {"Aufsichtsbehörde", "Regionales Landesamt für Schule und Bildung"},
        {"Schulform1", "GS"},
        {"LeitungName", "Ingrid Sommer"},
        {"Gruppenbezeichnung", "Klasse"},
    };
    for (const auto& [name, value] : texts) o.SetString(school, QString::fromUtf8(name), QString::fromUtf8(value));
    const int year = SampleSchoolYear;
    o.SetString(school, QStringLiteral("Schuljahr"), SchoolYearText(year));
    const QDate firstDay = FirstSchoolDay(year), lastDay = LastSchoolDay(year);
    const QDate secondHalf(year + 1, 2, 1);
    // Each half gets a section of its own, such as TERMINE-2025-1. The dates of the whole school
    // year are repeated in both.
    for (int half : {1, 2}) {
        const QString terms = QStringLiteral("TERMINE-%1-%2").arg(year).arg(half);
        const QDate begin = half == 1 ? firstDay : secondHalf;
        // The first half ends on 29 January and the second begins on 1 February. The conference
        // lies nine days before the end, so on 20 January for the first half.
        const QDate end = half == 1 ? QDate(year + 1, 1, 29) : lastDay;
        const std::pair<const char*, QDate> dates[] = {
            {"ErsterSchultagHJ", begin},          {"LetzterSchultagHJ", end},
            {"Zeugniskonferenz", end.addDays(-9)}, {"Zeugnisausgabe", end},
            {"ErsterSchultagSJ", firstDay},        {"LetzterSchultagSJ", lastDay},
            {"Einschulung", EnrolmentDay(year)}};
        for (const auto& [name, date] : dates) o.SetDateTime(terms, QString::fromLatin1(name), Day(date));
        o.SetString(terms, QStringLiteral("Unterrichtsbeginn"), QStringLiteral("8:00 Uhr"));
    }
    o.Close();
    // A primary school: grades 1 to 4. Integer entries are written through
    // the table here, as the store's own integer access needs an open
    // school in the program.
    kxdb::TKXDBTable t;
    t.SetDatabaseName(QDir::toNativeSeparators(folder).toStdString());
    t.SetTableName(TQVOptions::kTableName);
    t.Open();
    // The first pair spells out its type so that the element type of the list can be deduced; the
    // second is converted to it.
    for (const auto& [name, value] : {std::pair<const char*, int>{"StufeVon", 1}, {"StufeBis", 4}}) {
        t.Append();
        t.FieldByName("Kategorie").SetAsString("SCHULE");
        t.FieldByName("Name").SetAsString(name);
        t.FieldByName("Typ").SetAsInteger(1);
        t.FieldByName("VI").SetAsInteger(value);
        t.Post();
    }
    t.Close();
}

}  // namespace

// Creates the school below parentFolder and returns its counts, or throws and leaves no
// half-written school folder behind as far as it can be removed. The parent folder is created if
// needed and is not removed again.
SampleSchoolCounts WriteSampleSchool(const QString& parentFolder, std::uint64_t seed) {
    const QString folder = QDir(parentFolder).filePath(QString::fromLatin1(kFolderName));
    // Checked before the try block, so that the clean-up there cannot delete a folder that existed
    // before the call.
    if (QFileInfo::exists(folder)) throw std::runtime_error("the folder exists already: " + folder.toStdString());
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    try {
        CreateSchoolTables(folder);
        // Every table at the current version and enciphered with the table
        // password, as the program keeps a school after its first repair.
        SchoolDatabaseContext context;
        // Must come before the Writer, which opens the tables with the password already added to
        // the session.
        for (const SchoolTableLayout& table : SchoolTableLayouts())
            AlterSchoolTable(context, folder, table.name + ".dat", "", "", 0);
        // The Writer is a temporary and is gone at the end of this statement, with its table
        // objects, before the settings are written and the engine is shut down.
        SampleSchoolCounts counts = Writer(folder, seed).Run();
        WriteSchoolSettings(folder);
        kxdb::FinalizeEngineComponents();
        return counts;
    } catch (...) {
        // The engine is shut down before the folder is removed, so that it no longer works on
        // files being deleted. The original exception then goes on to the caller.
        kxdb::FinalizeEngineComponents();
        QDir(folder).removeRecursively();
        throw;
    }
}

// Packs a school that WriteSampleSchool has finished below the same parent. The files are taken in
// order of their names, so the order of the entries does not depend on the file system.
void ZipSampleSchool(const QString& parentFolder, const QString& zipFile) {
    const QDir folder(QDir(parentFolder).filePath(QString::fromLatin1(kFolderName)));
    // The table files only: no lock file, no backups of the re-stamping.
    const QStringList files =
        folder.entryList({QStringLiteral("*.dat"), QStringLiteral("*.idx"), QStringLiteral("*.blb")},
                         QDir::Files | QDir::NoSymLinks, QDir::Name);
    // An empty list also results when the folder does not exist; the check stands before the
    // ZipWriter so that no archive is begun in that case.
    if (files.isEmpty()) throw ZipError("no sample school in " + folder.path().toStdString());
    ZipWriter zip(zipFile);
    zip.AddFolder(QString::fromLatin1(kFolderName) + QLatin1Char('/'));
    for (const QString& name : files)
        zip.AddFile(QString::fromLatin1(kFolderName) + QLatin1Char('/') + name, folder.filePath(name));
    zip.Close();
}

}  // namespace kx
