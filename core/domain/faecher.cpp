/*
 * Holds lists of codes with their texts, and a set of fixed code conversions. A list takes its
 * entries from one INI section or, when that yields none, from the default table here; the section
 * name selects both. The program-wide lists sit in one registry: CreateCodeLists makes them, each
 * stays empty until it is loaded or filled, and CodeList hands out pointers that end with
 * FreeCodeLists or the next CreateCodeLists. Of the fixed conversions only GetAbschlussName reads
 * such a list.
 */
#include "core/domain/faecher.h"

#include <QDir>
#include <QFileInfo>
#include <limits>
#include <map>

#include "core/helpers/text_helpers.h"
#include "platform/settings/ini_file.h"
#include "platform/system/clock.h"
#include "engine/base/datetime_text.h"

namespace kx {

namespace {

// Both pointers refer to string literals, which live as long as the program, so entries can be
// copied without owning any text.
struct DefaultEntry {
    const char16_t* code;
    const char16_t* name;
};

// The section is compared exactly with the name a TQVFaecher was made with; a different spelling
// leaves that list without defaults.
struct DefaultList {
    const char16_t* section;
    std::vector<DefaultEntry> entries;
};

const std::vector<DefaultEntry>& WpfEntries() {
    // Built on the first call and shared afterwards. WfEntries starts from the same table, so a
    // subject added here appears in both F-WPF and F-WF.
    static const std::vector<DefaultEntry> entries = {
        {u"AW", u"Arbeit/Wirtschaft"}, {u"BI", u"Biologie"},     {u"CH", u"Chemie"},
        {u"DS", u"Darstellendes Spiel"}, {u"EK", u"Erdkunde"},   {u"GE", u"Geschichte"},
        {u"HW", u"Hauswirtschaft"},    {u"IF", u"Informatik"},   {u"KU", u"Kunst"},
        {u"MA", u"Mathematik"},        {u"MU", u"Musik"},        {u"PA", u"Pädagogik"},
        {u"PH", u"Physik"},            {u"PL", u"Philosophie"},  {u"PO", u"Politik"},
        {u"SO", u"Sozialkunde"},       {u"SU", u"Sachunterricht"}, {u"TE", u"Technik"},
        {u"TG", u"Textiles Gestalten"}, {u"WE", u"Werken"},      {u"WI", u"Wirtschaftslehre"},
    };
    return entries;
}

// The elective subjects: the compulsory electives with Polish after
// philosophy, and psychology, sport and sport theory after social studies.
std::vector<DefaultEntry> WfEntries() {
    std::vector<DefaultEntry> entries;
    // The extra subjects hang on the codes PL and SO: the result runs PH, PL, PN, PO, SO, PS, SP,
    // PT, SU and has 25 entries made from 21. If one of these two codes left WpfEntries, its
    // extras would vanish here as well.
    for (const DefaultEntry& e : WpfEntries()) {
        entries.push_back(e);
        const QString code = QString::fromUtf16(e.code);
        if (code == QLatin1String("PL")) entries.push_back({u"PN", u"Polnisch"});
        if (code == QLatin1String("SO")) {
            entries.push_back({u"PS", u"Psychologie"});
            entries.push_back({u"SP", u"Sport"});
            entries.push_back({u"PT", u"Sporttheorie"});
        }
    }
    return entries;
}

const std::vector<DefaultList>& Defaults() {
    // The order of the sections differs from CodeListSections and has no effect on lookups, but
    // the order of the entries becomes the list order. Klassenbezeichnungen has an empty table, so
    // it counts as a section with defaults and still adds nothing.
    static const std::vector<DefaultList> lists = {
        {u"F-PF", {{u"DE", u"Deutsch"}, {u"MA", u"Mathematik"}, {u"SP", u"Sport"}}},
        {u"F-WPF", WpfEntries()},
        {u"F-WF", WfEntries()},
        {u"F-AG",
         {{u"AGCh", u"Chemie-AG"}, {u"AGSE", u"AG Segeln"}, {u"AGGT", u"AG Gitarrespielen"},
          {u"AGINF", u"Informatik-AG"}, {u"AGSN", u"Spanisch-AG"}}},
        {u"F-FU", {{u"FUDEU", u"Förderunterricht Mathe"}, {u"FUMA", u"Förderunterricht Deutsch"}}},
        {u"F-Fremdsprachen",
         {{u"EN", u"Englisch"}, {u"FR", u"Französisch"}, {u"LA", u"Latein"}, {u"RS", u"Russisch"},
          {u"SN", u"Spanisch"}, {u"PN", u"Polnisch"}, {u"SW", u"Schwedisch"}, {u"NL", u"Niederländisch"},
          {u"GR", u"Griechisch"}, {u"HE", u"Hebräisch"}, {u"AR", u"Arabisch"}, {u"IT", u"Italienisch"},
          {u"JA", u"Japanisch"}, {u"CI", u"Chinesisch"}}},
        {u"F-Herkunftssprachen",
         {{u"ML", u"Albanisch"}, {u"MM", u"Arabisch"}, {u"MB", u"Bosnisch"}, {u"MF", u"Farsi"},
          {u"MG", u"Griechisch"}, {u"MI", u"Italienisch"}, {u"MN", u"Japanisch"}, {u"MK", u"Kroatisch"},
          {u"MC", u"Kurdisch"}, {u"MZ", u"Mazedonisch"}, {u"MP", u"Portugiesisch"}, {u"MQ", u"Polnisch"},
          {u"MR", u"Russisch"}, {u"MJ", u"Serbisch"}, {u"MO", u"Slowenisch"}, {u"MS", u"Spanisch"},
          {u"MT", u"Türkisch"}, {u"MV", u"Vietnamesisch"}}},
        {u"F-Relgionsunterricht",
         {{u"RE", u"Religion ev."}, {u"RK", u"Religion, kath."}, {u"IS", u"Relgion Islam"},
          {u"WN", u"Werte und Normen"}, {u"ET", u"Ethik"}, {u"--", u"kein"}}},
        {u"Schwerpunkt",
         {{u"1", u"Lernen"}, {u"2", u"Sprache"}, {u"3", u"Soziale und emotionale Entwicklung"},
          {u"4", u"Geistige Entwicklung"}, {u"5", u"Autismus-Spektrum-Störung"},
          {u"6", u"Hören und Kommunikation"}, {u"7", u"Sehen"},
          {u"8", u"Körperliche und motorische Entwicklung"}}},
        {u"F-Ausbildungsberuf",
         {{u"001", u"Änderungsschneider/Änderungsschneiderin"}, {u"003", u"Anlagenmechaniker/Anlagenmechanikerin"},
          {u"010", u"Bäcker/Bäckerin"}, {u"017", u"Bauzeichner/Bauzeichnerin"},
          {u"039", u"Bürokaufmann/Bürokauffrau"}, {u"069", u"Fachinformatiker/Fachinformatikerin"},
          {u"132", u"Gleisbauer/Gleisbauerin"}, {u"151", u"Industriekaufmann/Industriekauffrau"},
          {u"182", u"Koch/Köchin"}, {u"199", u"Maurer/Maurerin"}, {u"203", u"Mechatroniker/Mechatronikerin"},
          {u"213", u"Metallbauer/Metallbauerin"}, {u"220", u"Modeschneider/Modeschneiderin"},
          {u"299", u"Tischler/Tischlerin"}, {u"311", u"Verkäufer/Verkäuferin"},
          {u"322", u"Werkzeugmechaniker/Werkzeugmechanikerin"}}},
        {u"F-Ganztagsangebote", {{u"FB", u"Fußballspielen"}, {u"GT", u"Gitarrespielen"}, {u"KOCH", u"Kochen"}}},
        {u"Abschluesse",
         {{u"HS", u"Hauptschulabschluss"}, {u"S1H", u"Sekundarabschluss I - Hauptschulabschluss"},
          {u"S1R", u"Sekundarabschluss I - Realschulabschluss"}, {u"EWS", u"Erweiterter Sekundarabschluss I"},
          {u"FÖS-L", u"Abschluss der Förderschule im Förderschwerpunkt Lernen"}, {u"ABI", u"Abitur"},
          {u"FHR", u"Fachhochschulreife"}}},
        {u"Notenkuerzel",
         {{u"TG", u"teilgenommen"}, {u"NT", u"nicht teilgenommen"}, {u"NE", u"nicht erteilt"},
          {u"SB", u"s. Bemerkung"}, {u"BF", u"befreit"}, {u"te", u"t.g."}, {u"me", u"m.E.tg."},
          {u"mg", u"m.g.E.tg."}, {u"be", u"b.f"}, {u"nf", u"n.f."}, {u"*)", u"s. Bemerkung"}}},
        {u"Schulformen",
         {{u"GS", u"Grundschule"}, {u"OS", u"Orientierungsstufe"}, {u"HS", u"Hauptschule"},
          {u"RS", u"Realschule"}, {u"GY", u"Gymnasium"}, {u"OBS", u"Oberschule"}, {u"RGS", u"Regelschule"},
          {u"GE", u"Gesamtschule"}, {u"IGS", u"Integrierte Gesamtschule"}, {u"KGS", u"Kooperative Gesamtschule"},
          {u"FÖS", u"Förderschule"}, {u"WS", u"Wirtschaftsschule"}, {u"BBS", u"Berufsbildende Schule"},
          {u"BS", u"Berufsschule"}, {u"BFS", u"Berufsfachschule"}, {u"FS", u"Fachschule"},
          {u"BA", u"Berufsakademie"}}},
        {u"Kurse",
         {{u"G", u"Grundkurs"}, {u"E", u"E-Kurs"}, {u"Z", u"Z-Kurs"}, {u"A", u"A-Kurs"}, {u"B", u"B-Kurs"},
          {u"C", u"C-Kurs"}}},
        {u"Fehlzeiten-Grund",
         {{u"K", u"Krank"}, {u"U", u"Urlaub"}, {u"B", u"Bus verspätet"}, {u"V", u"Verschlafen"},
          {u"P", u"Suspendierung"}, {u"S", u"Sonstiges"}}},
        {u"Staaten",
         {{u"D", u"Deutschland"}, {u"A", u"Österreich"}, {u"AL", u"Albanien"}, {u"AND", u"Andorra"},
          {u"AUS", u"Australien/Ozeanien"}, {u"B", u"Belgien"}, {u"BA", u"Bosnien Herzegowina"},
          {u"BG", u"Bulgarien"}, {u"BY", u"Weißrussland"}, {u"CDN", u"Kanada"}, {u"CH", u"Schweiz"},
          {u"CZ", u"Tschechische Republik"}, {u"DK", u"Dänemark"}, {u"E", u"Spanien"}, {u"EST", u"Estland"},
          {u"FIN", u"Finnland"}, {u"F", u"Frankreich"}, {u"GS", u"Großbritannien und Nordirland"},
          {u"GR", u"Griechenland"}, {u"H", u"Ungarn"}, {u"HR", u"Kroatien"}, {u"IR", u"Iran, Islamische Republik"},
          {u"IRL", u"Irland"}, {u"IS", u"Island"}, {u"I", u"Italien"}, {u"J", u"Japan"}, {u"LV", u"Lettland"},
          {u"LT", u"Litauen"}, {u"L", u"Luxemburg"}, {u"M", u"Malta"}, {u"MA", u"Marokko"},
          {u"MK", u"Mazedonien"}, {u"MD", u"Moldau"}, {u"MC", u"Monaco"}, {u"NL", u"Niederlande"},
          {u"N", u"Norwegen"}, {u"PL", u"Polen"}, {u"P", u"Portugal"}, {u"RO", u"Rumänien"},
          {u"RUS", u"Russland"}, {u"S", u"Schweden"}, {u"SK", u"Slowakei"}, {u"SLO", u"Slowenien"},
          {u"UA", u"Ukraine"}, {u"TN", u"Tunesien"}, {u"TR", u"Türkei"}, {u"USA", u"USA"}, {u"VN", u"Vietnam"},
          {u"YU", u"Serbien und Montenegro"}, {u"XEU", u"sonstige europäische Staaten"},
          {u"XAF", u"sonstige afrikanische Staaten"}, {u"XAM", u"sonstige amerikanische Staaten"},
          {u"XAS", u"sonstige asiatische Staaten"}, {u"XSL", u"Staatenlos"}, {u"XUK", u"ungeklärt"}}},
        {u"Klassenbezeichnungen", {}},
    };
    return lists;
}

const DefaultList* FindDefaults(const QString& section) {
    // The pointer returned refers into the static table, so callers may keep it and must not free
    // it.
    for (const DefaultList& list : Defaults())
        if (section == QString::fromUtf16(list.section)) return &list;
    return nullptr;
}

// A code-to-text table of fixed pairs.
QString Lookup(const QString& code, std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    // The whole text is compared with case, and the first match wins: GS is found where gs is not.
    for (const auto& [key, text] : pairs)
        if (code == QString::fromUtf16(key)) return QString::fromUtf16(text);
    return {};
}

// A text of ASCII digits only as a number; ok false for anything else
// (signs, blanks, numbers beyond the integer range).
int Digits(QStringView text, bool& ok) {
    // ok stays false on every early return. A 0 with ok false therefore means no number, while a 0
    // with ok true was really written, as in "0" or "00".
    ok = false;
    if (text.isEmpty()) return 0;
    qint64 n = 0;
    for (QChar ch : text) {
        // Restricted to 0 to 9 because the subtraction below is right for these characters only,
        // not for the digits of other scripts.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return 0;
        n = n * 10 + (ch.unicode() - '0');
        // Tested after each digit, so n is at most 2147483647 before the next step and the product
        // stays well inside 64 bits however long the text is. 2147483647 passes, 2147483648 does
        // not.
        if (n > std::numeric_limits<int>::max()) return 0;
    }
    ok = true;
    return static_cast<int>(n);
}

std::map<QString, std::unique_ptr<TQVFaecher>>& Registry() {
    // Owns the program-wide lists. As a local static the map is made on first use and depends on
    // no initialisation order between source files. It is sorted by name; the creation order
    // exists only in CodeListSections.
    static std::map<QString, std::unique_ptr<TQVFaecher>> lists;
    return lists;
}

}  // namespace

// TQVFaecher ----------------------------------------------------------------------

TQVFaecher::TQVFaecher(const QString& section) : section_(section) {}

TQVFaecher::~TQVFaecher() = default;

// Because case counts here, a list that has DE reports de as absent. If de is then added, GetName
// answers for both spellings with whichever entry comes first.
bool TQVFaecher::ContainsCode(const QString& code) const {
    for (const auto& item : items_)
        if (item->Kuerzel == code) return true;
    return false;
}

bool TQVFaecher::GetCodes(QStringList& strings) const {
    strings.clear();
    for (const auto& item : items_) strings.append(item->Kuerzel);
    return true;
}

// Walks the entries in the same order as GetCodes, so position i in either result belongs to
// Item(i).
bool TQVFaecher::GetCodeNameList(QStringList& strings, const QString& separator) const {
    strings.clear();
    for (const auto& item : items_) strings.append(item->Kuerzel + separator + item->Name);
    return true;
}

int TQVFaecher::Add(const QString& code, const QString& name) {
    // Each entry is its own heap object, so a reference from Item stays valid while further
    // entries are added; clearing or reloading the list ends it. Duplicate codes are accepted.
    auto item = std::make_unique<TQVFach>();
    item->Kuerzel = code;
    item->Name = name;
    items_.push_back(std::move(item));
    return Count() - 1;
}

QString TQVFaecher::GetName(const QString& code, bool codeWhenUnknown) const {
    for (const auto& item : items_)
        if (item->Kuerzel.compare(code, Qt::CaseInsensitive) == 0) return item->Name;
    // Reached only when no entry matches. An entry that exists with an empty text returns that
    // empty text, even with codeWhenUnknown.
    return codeWhenUnknown ? code : QString();
}

bool TQVFaecher::SaveToIni() {
    // The program-wide lists are in this state after CreateCodeLists until SetIniFile is called.
    if (iniFile_.isEmpty()) return false;
    const QFileInfo info(iniFile_);
    // A relative file name is resolved against the current directory for this test.
    if (!info.absoluteDir().exists()) return false;
    kx::IniFile ini(iniFile_);
    // Erasing first removes the lines of entries that are no longer in the list. An empty list
    // leaves the section without lines, so the next LoadFromIni brings the built-in defaults back.
    ini.EraseSection(section_);
    for (const auto& item : items_) ini.WriteString(section_, item->Kuerzel, item->Name);
    return ini.Save();
}

bool TQVFaecher::LoadFromIni() {
    // Cleared before anything is read, so unsaved entries are gone even when the file turns out to
    // be missing.
    items_.clear();
    if (!iniFile_.isEmpty()) {
        const kx::IniFile ini(iniFile_);
        // File order becomes list order. Fields count from 1: DE=Deutsch gives the code DE and the
        // text Deutsch, and X=a=b gives X and a.
        for (const QString& line : ini.SectionLines(section_))
            Add(ExtractField(line, QLatin1Char('='), 1), ExtractField(line, QLatin1Char('='), 2));
    }
    // This looks at the list and not at the file, so no file name, a missing section and an empty
    // section all end the same way.
    if (items_.empty()) AddDefaults();
    return true;
}

// Needs no INI file and does not touch one; the defaults reach the file only through a later
// SaveToIni.
void TQVFaecher::LoadDefaults() {
    items_.clear();
    AddDefaults();
}

// Appends without clearing, so it has to start from an empty list; LoadDefaults and LoadFromIni
// both ensure that.
void TQVFaecher::AddDefaults() {
    if (const DefaultList* list = FindDefaults(section_))
        for (const DefaultEntry& e : list->entries) Add(QString::fromUtf16(e.code), QString::fromUtf16(e.name));
}

// Follows the order of the default table, beginning with F-PF, and not the creation order, which
// begins with Staaten. Klassenbezeichnungen is included although it has no default entries.
QStringList CodeListDefaultSections() {
    QStringList sections;
    for (const DefaultList& list : Defaults()) sections.append(QString::fromUtf16(list.section));
    return sections;
}

// Reads the built-in table and not the loaded list, so it works before CreateCodeLists and shows
// no edited entries.
std::vector<std::pair<QString, QString>> CodeListDefaults(const QString& section) {
    std::vector<std::pair<QString, QString>> pairs;
    if (const DefaultList* list = FindDefaults(section))
        for (const DefaultEntry& e : list->entries)
            pairs.emplace_back(QString::fromUtf16(e.code), QString::fromUtf16(e.name));
    return pairs;
}

// The program-wide lists ------------------------------------------------------------

const QStringList& CodeListSections() {
    // Each name is at once the registry key, the INI section and the key into the default table.
    // Changing a spelling here alone cuts the list off from its defaults and from the section in
    // existing INI files.
    static const QStringList sections = {
        QStringLiteral("Staaten"),          QStringLiteral("Abschluesse"),
        QStringLiteral("Notenkuerzel"),     QStringLiteral("Schulformen"),
        QStringLiteral("Kurse"),            QStringLiteral("Klassenbezeichnungen"),
        QStringLiteral("F-Ausbildungsberuf"), QStringLiteral("F-Ganztagsangebote"),
        QStringLiteral("Fehlzeiten-Grund"), QStringLiteral("F-PF"),
        QStringLiteral("F-WPF"),            QStringLiteral("F-WF"),
        QStringLiteral("F-Fremdsprachen"),  QStringLiteral("F-Herkunftssprachen"),
        QStringLiteral("F-AG"),             QStringLiteral("F-FU"),
        QStringLiteral("F-Relgionsunterricht"), QStringLiteral("Schwerpunkt"),
    };
    return sections;
}

void CreateCodeLists() {
    auto& lists = Registry();
    // emplace keeps an entry that already exists, so without this step a second call would leave
    // the old lists and their contents in place. It also destroys them, which invalidates pointers
    // obtained earlier from CodeList.
    lists.clear();
    for (const QString& section : CodeListSections()) lists.emplace(section, std::make_unique<TQVFaecher>(section));
}

// Afterwards CodeList returns nullptr and GetAbschlussName falls back to the code.
void FreeCodeLists() { Registry().clear(); }

TQVFaecher* CodeList(const QString& section) {
    auto& lists = Registry();
    // Uses find because the index operator would insert a null list under an unknown name.
    const auto it = lists.find(section);
    return it == lists.end() ? nullptr : it->second.get();
}

// Fixed conversions ---------------------------------------------------------------

int GetStufeFromKlasse(const QString& klasse) {
    bool ok = false;
    // Trying two characters first keeps 10b from being read as 1. For 5a the pair is no number, so
    // the second try reads 5; Ea fails both times and gives 0.
    int stufe = Digits(QStringView(klasse).left(2), ok);
    if (!ok || stufe == 0) {
        stufe = Digits(QStringView(klasse).left(1), ok);
        if (!ok) stufe = 0;
    }
    // The limit is applied to the final number: 13a gives 13, while 14a gives 0 and not 1, since
    // the one-character try runs only when the pair fails or is zero.
    return stufe >= 14 ? 0 : stufe;
}

// With the defaults loaded, hs gives Hauptschulabschluss, because GetName ignores case. While the
// list is missing or empty the code comes back unchanged.
QString GetAbschlussName(const QString& code) {
    const TQVFaecher* list = CodeList(QStringLiteral("Abschluesse"));
    return list ? list->GetName(code, true) : code;
}

// This table is independent of the editable list Schulformen and coarser than its defaults: IGS
// and KGS both become Gesamtschule, and OS or BBS give the empty text. DanisEmpfehlungCode yields
// FÖ and DanisSchulformCode FÖS, so both spellings have to stay known here.
QString GetSchulformName(const QString& code) {
    return Lookup(code, {{u"GS", u"Grundschule"},
                         {u"HS", u"Hauptschule"},
                         {u"RS", u"Realschule"},
                         {u"OBS", u"Oberschule"},
                         {u"GY", u"Gymnasium"},
                         {u"FÖS", u"Förderschule"},
                         {u"FÖ", u"Förderschule"},
                         {u"GE", u"Gesamtschule"},
                         {u"IGS", u"Gesamtschule"},
                         {u"KGS", u"Gesamtschule"},
                         {u"RGS", u"Regelschule"},
                         {u"SKS", u"Sekundarschule"},
                         {u"WS", u"Wirtschaftsschule"}});
}

// Article and name come as one piece, ready for use inside a sentence. It takes the codes of
// GetSchulformName except WS; a new school form needs an entry in each table.
QString GetSchulformGenitive(const QString& code) {
    return Lookup(code, {{u"GS", u"der Grundschule"},
                         {u"HS", u"der Hauptschule"},
                         {u"RS", u"der Realschule"},
                         {u"OBS", u"der Oberschule"},
                         {u"GY", u"des Gymnasium"},
                         {u"FÖS", u"der Förderschule"},
                         {u"FÖ", u"der Förderschule"},
                         {u"GE", u"der Gesamtschule"},
                         {u"IGS", u"der Gesamtschule"},
                         {u"KGS", u"der Gesamtschule"},
                         {u"RGS", u"der Regelschule"},
                         {u"SKS", u"der Sekundarschule"}});
}

// The code -- has a text of its own, which keeps it apart from an unknown code with its empty
// result.
QString GetBundeslandName(const QString& code) {
    return Lookup(code, {{u"NI", u"Niedersachsen"},
                         {u"BE", u"Berlin"},
                         {u"HE", u"Hessen"},
                         {u"TH", u"Thüringen"},
                         {u"NW", u"Nordrhein Westfalen"},
                         {u"RP", u"Rheinland-Pfalz"},
                         {u"MV", u"Mecklenburg-Vorpommern"},
                         {u"SH", u"Schleswig-Holstein"},
                         {u"HH", u"Hambug"},
                         {u"SN", u"Sachsen"},
                         {u"ST", u"Sachsen-Anhalt"},
                         {u"BY", u"Bayern"},
                         {u"BB", u"Brandenburg"},
                         {u"HB", u"Bremen"},
                         {u"BW", u"Baden-Württemberg"},
                         {u"SL", u"Saarland"},
                         {u"A", u"Österreich"},
                         {u"CH", u"Schweiz"},
                         {u"--", u"Sontiges"}});
}

int ParseSchuelerNummer(const QString& text, int expectedPrefix, int expectedSchoolCode) {
    bool ok = false;
    // Length alone decides how the text is read: 345 is a plain number, while 000000345 is split
    // like a barcode and gives 345 only if the checks below pass.
    if (text.size() != 9) {
        const int n = Digits(text, ok);
        return ok ? n : -1;
    }
    const QStringView t(text);
    // 112000345 splits into kind 1, school code 12 and ID 345. An unreadable kind or school code
    // becomes 0 and so fails the comparison with any positive expected value.
    const int prefix = Digits(t.mid(0, 1), ok);
    const int school = Digits(t.mid(1, 2), ok);
    const int id = Digits(t.mid(3, 6), ok);
    int result = id;  // a part that is no number reads as 0
    // An expected value of 0 or less switches its check off. The school check runs second and
    // overwrites the first: for 112000345, expecting 2 and 12 gives -2, expecting 2 and 13 gives
    // -3.
    if (expectedPrefix > 0 && expectedPrefix != prefix) result = -2;
    if (expectedSchoolCode > 0 && expectedSchoolCode != school) result = -3;
    return result;
}

void FillSchuljahrList(QStringList& strings, int firstYear, int lastYear, bool addCurrent) {
    strings.clear();
    // Both bounds are included, so 2020 to 2022 gives 2020/2021, 2021/2022 and 2022/2023. A
    // firstYear after lastYear gives no entry.
    for (int y = firstYear; y <= lastYear; ++y) strings.append(QString::number(y) + QLatin1Char('/') + QString::number(y + 1));
    if (!addCurrent) return;
    int year = 0, month = 0, day = 0;
    // When the clock's date cannot be decoded, the list keeps just the requested range.
    if (!kxdb::DecodeDate(CurrentClock().Today(), year, month, day)) return;
    // Only the calendar year counts, so spring and autumn 2025 both give 2025/2026. The entry goes
    // to the end even if it lies before firstYear, and years between the range and it are not
    // filled in.
    const QString current = QString::number(year) + QLatin1Char('/') + QString::number(year + 1);
    if (!strings.contains(current)) strings.append(current);
}

// Every value other than exactly gMaennlich gives W, the empty text included.
QString DanisGeschlechtCode(const QString& value) {
    return value == QLatin1String("gMaennlich") ? QStringLiteral("M") : QStringLiteral("W");
}

// DanisStaatCode and the first default of Staaten hold the same code as separate literals, so all
// three have to change together.
QString GermanNationalityCode() { return QStringLiteral("D"); }

// Only these three names are mapped, with case; an empty result means the name is not in this
// table, even if Staaten lists it.
QString DanisStaatCode(const QString& value) {
    return Lookup(value, {{u"Deutschland", u"D"}, {u"Türkei", u"TR"}, {u"Italien", u"I"}});
}

// Lowering the value first lets EV, Ev and ev match the same key, so new keys have to be written
// in lower case. "ohne" becomes --, the code that the defaults of F-Relgionsunterricht use for
// "kein".
QString DanisReligionCode(const QString& value) {
    return Lookup(value.toLower(), {{u"ev", u"EV"},
                                    {u"evangelisch", u"EV"},
                                    {u"katholisch", u"RK"},
                                    {u"islam", u"IS"},
                                    {u"werte und normen", u"WN"},
                                    {u"ohne", u"--"},
                                    {u"sonstig", u"SO"}});
}

// Matches with case, unlike DanisReligionCode. For these six names GetSchulformName turns the
// resulting code back into the same name.
QString DanisSchulformCode(const QString& value) {
    return Lookup(value, {{u"Grundschule", u"GS"},
                          {u"Hauptschule", u"HS"},
                          {u"Realschule", u"RS"},
                          {u"Oberschule", u"OBS"},
                          {u"Gymnasium", u"GY"},
                          {u"Förderschule", u"FÖS"}});
}

// The recommendation for Förderschule is stored as FÖ, not as the FÖS of DanisSchulformCode, so
// comparing the two codes directly does not show them as the same school form; GetSchulformName
// gives one name for both.
QString DanisEmpfehlungCode(const QString& value) {
    return Lookup(value, {{u"empfHauptschule", u"HS"},
                          {u"empfRealschule", u"RS"},
                          {u"empfGymnasium", u"GY"},
                          {u"empfGesamtschule", u"GE"},
                          {u"empfFörderschule", u"FÖ"}});
}

}  // namespace kx
