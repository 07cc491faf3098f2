/*
 * Writes selected pupils with their documents and absences into an SQLite exchange file, and reads
 * pupils from such a file back into the school. The column tables drive the export: they give the
 * CREATE statements, the INSERT statements and the way a value is bound. An export fills a
 * temporary file in one transaction, pupils first, because the other two steps keep to the IDs
 * collected there, and renames it when complete. An import checks the file before reading, copies
 * row by row through TPupilImport and commits once at the end. Both directions use the one
 * DBConnection, so they cannot overlap.
 */
#include "exchange/exchange_file/exchange_file.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/domain/qvschule.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "exchange/exchange_file/pupil_import.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"

namespace kx {

using kxplatform::TField;
using kxplatform::TFieldType;

namespace {

// ---- the tables ------------------------------------------------------------------

const std::vector<ExchangeColumn> kEinstellungen = {
    {"ID", "INTEGER PRIMARY KEY", ""}, {"ParentID", "INTEGER", ""},  {"Nr", "INTEGER", ""},
    {"Kategorie", "VARCHAR(40)", ""},  {"Name", "VARCHAR(150)", ""}, {"Typ", "INTEGER", ""},
    {"POS", "INTEGER", ""},            {"Statistik", "INTEGER", ""}, {"Aktiv", "BOOLEAN", ""},
    {"Standard", "BOOLEAN", ""},       {"Feldname", "VARCHAR(60)", ""}, {"VS", "VARCHAR(250)", ""},
    {"VI", "BIGINT", ""},              {"VB", "BOOLEAN", ""},        {"VF", "FLOAT", ""},
    {"VD", "DATE", ""},                {"VT", "TIME", ""},           {"VDT", "TIMESTAMP", ""},
    {"VC", "MONEY", ""},               {"VTXT", "TEXT", ""},         {"VBLB", "BLOB", ""},
};

// The third entry names the school's field a column is filled from. An empty one is exported as
// NULL, and "SNR" takes the pupil's ID just as "ID" does. Field names are Windows-1252 bytes.
// Literals such as "R\xFC" "ckstellung" are split because a hex escape takes in all hex digits
// that follow, so the "c" would become part of the number.
const std::vector<ExchangeColumn> kSchueler = {
    {"ID", "INTEGER PRIMARY KEY", "ID"},
    {"GUID", "VARCHAR(80)", ""},
    {"Status", "INT", ""},
    {"SNR", "INTEGER", "ID"},
    {"M", "BOOLEAN", ""},
    {"Name", "VARCHAR(60)", "Name"},
    {"Vorname", "VARCHAR(60)", "Vorname"},
    {"Geschlecht", "VARCHAR(1)", "Geschlecht"},
    {"Geburtsdatum", "DATE", "Geburtsdatum"},
    {"Geburtsort", "VARCHAR(80)", "Geburtsort"},
    {"Religion", "VARCHAR(6)", "Religion"},
    {"Staat", "VARCHAR(5)", "Staat"},
    {"Staat2", "VARCHAR(5)", "Staat2"},
    {"Strasse", "VARCHAR(80)", "Strasse"},
    {"PLZ", "VARCHAR(10)", "PLZ"},
    {"Ort", "VARCHAR(80)", "Ort"},
    {"Ortsteil", "VARCHAR(80)", "Ortsteil"},
    {"Telefon", "VARCHAR(40)", "Telefon1"},
    {"Telefon2", "VARCHAR(40)", "Telefon2"},
    {"Telefon3", "VARCHAR(40)", ""},
    {"Fax", "VARCHAR(40)", "Fax"},
    {"EMail", "VARCHAR(80)", "EMail"},
    {"EB1Kategorie", "VARCHAR(2)", "EB1Kategorie"},
    {"EB1Anrede", "VARCHAR(8)", "EB1Anrede"},
    {"EB1Name", "VARCHAR(40)", "EB1Name"},
    {"EB1Vorname", "VARCHAR(40)", "EB1Vorname"},
    {"EB1Strasse", "VARCHAR(40)", "EB1Strasse"},
    {"EB1Ort", "VARCHAR(40)", "EB1Ort"},
    {"EB1Telefon", "VARCHAR(20)", "EB1Telefon"},
    {"EB1Telefon2", "VARCHAR(20)", "EB1Telefon2"},
    {"EB1Fax", "VARCHAR(20)", "EB1Fax"},
    {"EB1EMail", "VARCHAR(40)", "EB1EMail"},
    {"EB2Kategorie", "VARCHAR(2)", "EB2Kategorie"},
    {"EB2Anrede", "VARCHAR(8)", "EB2Anrede"},
    {"EB2Name", "VARCHAR(40)", "EB2Name"},
    {"EB2Vorname", "VARCHAR(40)", "EB2Vorname"},
    {"EB2Strasse", "VARCHAR(40)", "EB2Strasse"},
    {"EB2Ort", "VARCHAR(40)", "EB2Ort"},
    {"EB2Telefon", "VARCHAR(20)", "EB2Telefon"},
    {"EB2Telefon2", "VARCHAR(20)", "EB2Telefon2"},
    {"EB2Fax", "VARCHAR(20)", "EB2Fax"},
    {"EB2EMail", "VARCHAR(40)", "EB2EMail"},
    {"Einschuldatum", "Date", "Einschuldatum"},
    {"Einschulschule", "VARCHAR(40)", "Einschulschule"},
    {"Zugangdatum", "DATE", "Zugangdatum"},
    {"Zugangstufe", "INT", "ZugangStufe"},
    {"Zugangschule", "VARCHAR(40)", "Zugangschule"},
    {"Abgangdatum", "DATE", "Abgangdatum"},
    {"Abgangstufe", "INT", "AbgangStufe"},
    {"Abgangschule", "VARCHAR(40)", "Abgangschule"},
    {"Wiederholungen", "VARCHAR(25)", "Wiederholungen"},
    {"Abschluss", "VARCHAR(6)", "Abschluss"},
    {"Schulempfehlung", "VARCHAR(8)", ""},
    {"SchulempfehlungSchule", "VARCHAR(40)", ""},
    {"SchulempfehlungDatum", "DATE", ""},
    {"SchulempfehlungSJ", "VARCHAR(10)", ""},
    {"SchulempfehlungText", "TEXT", ""},
    {"Schulform", "VARCHAR(10)", "Schulform"},
    {"Profil", "VARCHAR(6)", "Profil"},
    {"ProfilNr", "INT", ""},
    {"Stufe", "INT", "Stufe"},
    {"Klasse", "VARCHAR(25)", "Klasse"},
    {"Gruppe", "VARCHAR(25)", ""},
    {"Klassenlehrer", "VARCHAR(40)", "Klassenlehrer"},
    {"Betreuer", "VARCHAR(40)", ""},
    {"NV", "BOOLEAN", "NV"},
    {"MIK", "BOOLEAN", "MIK"},
    {"MHBG", "BOOLEAN", "MHBG"},
    {"MKiga", "BOOLEAN", "Kindergarten"},
    {"MVorklasse", "BOOLEAN", "Vorklasse"},
    {"MRueckstellung", "BOOLEAN", "R\xFC" "ckstellung"},
    {"MFahrschueler", "BOOLEAN", "Fahrsch\xFC" "ler"},
    {"Ausbildungsberuf", "VARCHAR(25)", "Ausbildungsberuf"},
    {"Ausbildungsbetrieb", "VARCHAR(60)", "Ausbildungsbetrieb"},
    {"FaecherlisteID", "INTEGER", ""},
    {"Religionsunterricht", "VARCHAR(4)", "Relikurs"},
    {"Muttersprache", "VARCHAR(6)", "Muttersprache"},
    {"Fremdsprachen", "VARCHAR(20)", "Fremdsprachen"},
    {"WPF", "VARCHAR(25)", "WPF"},
    {"WF", "VARCHAR(25)", "WF"},
    // The school's working groups travel in "AG".
    {"AG", "VARCHAR(25)", "AG"},
    {"FU", "VARCHAR(25)", "FUnterricht"},
    {"Ganztagsangebote", "VARCHAR(60)", "Ganztagsangebote"},
    {"KursDE", "VARCHAR(6)", "KursDE"},
    {"KursMA", "VARCHAR(6)", "KursMA"},
    {"KursFS1", "VARCHAR(6)", "KursFS1"},
    {"KursFS2", "VARCHAR(6)", "KursFS2"},
    {"KursNW", "VARCHAR(6)", "KursNW"},
    {"Bemerkung", "TEXT", "Bemerkung"},
    {"Bild", "BLOB", "Bild"},
    {"Lernmittelpaket", "INTEGER", "LMAPaket"},
    {"LMA_Zahlbetrag", "INTEGER", "LMAZahlung"},
    {"LMA_Entgelt", "MONEY", "LMAEntgelt"},
    {"LMA_Anmeldung", "BOOLEAN", "LMATeilnahme"},
    {"LMA_Bezahlt", "BOOLEAN", "LMABezahlt"},
    {"Kontoinhaber", "VARCHAR(80)", "Kontoinhaber"},
    {"Bank", "VARCHAR(60)", "Bank"},
    {"IBAN", "VARCHAR(30)", ""},
    {"BIC", "VARCHAR(15)", ""},
};

// In the two tables below, "source" names the column of the school's query
// row (the document or absence row, or the pupil's columns under the names
// the selection gives them).
const std::vector<ExchangeColumn> kDokumente = {
    {"ID", "INTEGER PRIMARY KEY AUTOINCREMENT", ""},
    {"SID", "INTEGER", "SID"},
    {"SNAME", "VARCHAR(60)", "XNAME"},
    {"SVORNAME", "VARCHAR(60)", "XVORNAME"},
    {"SGEBDATUM", "DATE", "XGEBDATUM"},
    {"GUID", "VARCHAR(50)", "GUID"},
    {"Status", "INTEGER", "Status"},
    {"SJ", "INTEGER", ""},
    {"HJ", "INTEGER", ""},
    {"DatumE", "DATE", "DatumE"},
    {"DatumB", "DATE", "DatumB"},
    {"DatumV", "DATE", "DatumV"},
    {"Bezeichnung", "VARCHAR(100)", "Bezeichnung"},
    {"Kategorie", "VARCHAR(25)", "Kategorie"},
    {"Typ", "VARCHAR(6)", "Typ"},
    {"Bearbeiter", "VARCHAR(10)", "Bearbeiter"},
    {"Daten", "BLOB", "Daten"},
};

// Columns without a source are left out of the INSERT by CopyPupilRows, which lets SQLite number
// the "ID" itself. Name, first name and birth date of the pupil are repeated in each row, so a row
// names its pupil without the pupil table.
const std::vector<ExchangeColumn> kFehlzeiten = {
    {"ID", "INTEGER PRIMARY KEY AUTOINCREMENT", ""},
    {"SID", "INTEGER", "SchuelerID"},
    {"SNAME", "VARCHAR(60)", "XNAME"},
    {"SVORNAME", "VARCHAR(60)", "XVORNAME"},
    {"SGEBDATUM", "DATE", "XGEBDATUM"},
    {"Datum", "DATE", "Datum"},
    {"FTG_E", "INTEGER", "FTG_E"},
    {"FTG_UE", "INTEGER", "FTG_UE"},
    {"FST_E", "INTEGER", "FST_E"},
    {"FST_UE", "INTEGER", "FST_UE"},
    {"VSP_E", "INTEGER", "VSP_E"},
    {"VSP_UE", "INTEGER", "VSP_UE"},
    {"Grund_K", "VARCHAR(2)", "Grund_K"},
    {"Grund_T", "VARCHAR(200)", "Grund_T"},
};

// How a value is bound, worked out from the declared SQL type; several types share one kind.
enum class Kind { Int, Bool, Date, Time, Timestamp, Real, Text, Blob };

// The comparison is made in upper case, so the "Date" of Einschuldatum counts as DATE. Integers go
// by prefix, which covers "INT", "INTEGER" and "INTEGER PRIMARY KEY AUTOINCREMENT"; BIGINT does
// not start that way and is compared by itself. What matches nothing, such as VARCHAR(60) or TEXT,
// is bound as text.
Kind KindOf(const char* type) {
    const QString t = QString::fromLatin1(type).toUpper();
    if (t.startsWith(QLatin1String("INT")) || t == QLatin1String("BIGINT")) return Kind::Int;
    if (t == QLatin1String("BOOLEAN")) return Kind::Bool;
    if (t == QLatin1String("DATE")) return Kind::Date;
    if (t == QLatin1String("TIME")) return Kind::Time;
    if (t == QLatin1String("TIMESTAMP")) return Kind::Timestamp;
    if (t == QLatin1String("FLOAT") || t == QLatin1String("MONEY")) return Kind::Real;
    if (t == QLatin1String("BLOB")) return Kind::Blob;
    return Kind::Text;
}

// Gives the form "2024-03-05". The zero padding makes the order of the texts the order of the
// dates.
std::string DateText(double day) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(day, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Appends the time to the date, as in "2024-03-05 07:08:09"; milliseconds are dropped. The blank
// between the two comes from the format string.
std::string TimestampText(double moment) {
    int h = 0, n = 0, s = 0, ms = 0;
    kxplatform::DecodeTime(moment, h, n, s, ms);
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, n, s);
    return DateText(moment) + buf;
}

// Tells the copy functions that a field holds text: BindField then parses it for a number or date
// column, and CopyFileValue writes the file's value as text.
bool IsTextField(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString ||
           t == TFieldType::ftGuid;
}

// Fields that hold long texts or stored bytes. On import the type of the file's value decides
// which of the two is written.
bool IsBlobField(TFieldType t) {
    return t == TFieldType::ftBlob || t == TFieldType::ftMemo || t == TFieldType::ftGraphic ||
           t == TFieldType::ftFmtMemo || t == TFieldType::ftTypedBinary;
}

// A value of the school's field bound as the exchange column's kind; NULL
// stays NULL, and a value that does not convert is left NULL.
void BindField(LiteStatement& s, int index, const TField& f, Kind kind) {
    if (f.IsNull()) {
        s.BindNull(index);
        return;
    }
    try {
        // The school may keep a number or date in a text field. Such a text is parsed, and one
        // that does not parse ends in the catch below.
        const bool text = IsTextField(f.DataType());
        switch (kind) {
            case Kind::Int:
                s.BindInt(index, text ? kxplatform::TextToInt64(f.AsString()) : f.AsLargeInt());
                break;
            case Kind::Bool:
                s.BindInt(index, f.AsBoolean() ? 1 : 0);
                break;
            case Kind::Date:
                s.BindText(index, DateText(text ? kxplatform::TextToDateTime(f.AsString()) : f.AsDateTime()));
                break;
            case Kind::Timestamp:
                s.BindText(index, TimestampText(f.AsDateTime()));
                break;
            case Kind::Real:
                s.BindDouble(index, text ? kxplatform::TextToFloat(f.AsString()) : f.AsFloat());
                break;
            case Kind::Time:
            case Kind::Text:
                s.BindText(index, f.AsString());
                break;
            case Kind::Blob:
                s.BindBlob(index, f.AsString());
                break;
        }
    } catch (...) {
        // Conversion comes before binding, so a bad value costs this one column and the row is
        // still written.
        s.BindNull(index);
    }
}

// The same for a document or absence row, where nothing stays NULL but the
// stored bytes: a missing date is day 0, a missing number 0, a count is
// rounded half to even.
void BindFieldNotNull(LiteStatement& s, int index, const TField* f, Kind kind) {
    // Stored bytes are the exception to the no-NULL rule: a document without content must stay
    // distinguishable from one with empty content.
    if (kind == Kind::Blob) {
        if (f == nullptr || f->IsNull())
            s.BindNull(index);
        else
            s.BindBlob(index, f->AsString());
        return;
    }
    switch (kind) {
        case Kind::Int:
            // Fractional field types need rounding before they go into an integer column: 2.5
            // becomes 2 and 3.5 becomes 4. The other types are read as whole numbers directly.
            if (f != nullptr && (f->DataType() == TFieldType::ftFloat || f->DataType() == TFieldType::ftCurrency ||
                                 f->DataType() == TFieldType::ftBCD))
                s.BindInt(index, RoundHalfEven(f->AsFloat()));
            else
                s.BindInt(index, f != nullptr ? f->AsLargeInt() : 0);
            break;
        case Kind::Date:
            s.BindText(index, DateText(f != nullptr ? f->AsDateTime() : 0));
            break;
        // The remaining kinds are written as text, with an empty text when the query has no such
        // field.
        default:
            s.BindText(index, f != nullptr ? f->AsString() : std::string());
            break;
    }
}

// Numbers the marks from 1 in the order of the columns, so column i of the vector is bound as i +
// 1. Two columns "A" and "B" of table "T" give INSERT INTO "T" ("A", "B") VALUES (?1, ?2). The
// names are quoted but not escaped; the callers pass names from the column tables.
std::string InsertStatement(const char* table, const std::vector<const ExchangeColumn*>& columns) {
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            names += ", ";
            marks += ", ";
        }
        names += '"';
        names += columns[i]->name;
        names += '"';
        marks += '?';
        marks += std::to_string(i + 1);
    }
    return std::string("INSERT INTO \"") + table + "\" (" + names + ") VALUES (" + marks + ")";
}

// Ends each line with a line feed, the last one too, so that the parts of a statement cannot run
// into each other.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// A failure whose message the step has shown already.
struct StepReported {};

QString FileNameOnly(const QString& path) { return QFileInfo(NativePath(path)).fileName(); }

// The comparison ignores case, so "<alle>" and "<Alle>" both mean no restriction.
bool IsAlle(const QString& text) { return text.toUpper() == QLatin1String("<ALLE>"); }

// The main window's choices that stand for all pupils rather than a class.
bool IsAllPupilsChoice(const QString& text) { return IsAlle(text) || text == QLatin1String("<Auswahl>"); }

// The conditions on the pupils of an export, prefixed by the alias.
std::vector<std::string> PupilConditions(const ExportFilters& f, const std::string& p) {
    // The class always yields the first condition, whichever branch is taken, so the list is not
    // empty and a caller can put WHERE or AND in front without a test. The prefix is "" for a
    // query on one table and "s." for a join. With no class, grade 7 and "s." the result is a
    // condition on s.Klasse and then s.Stufe=7.
    std::vector<std::string> out;
    const QString klasse = IsAllPupilsChoice(f.klasse) ? QString() : f.klasse;
    const QString schulform = IsAlle(f.schulform) ? QString() : f.schulform;
    // Without a class the leavers, held in class "<AB>", are left out. The marked, arriving and
    // leaving choices test a field of their own and set no condition on the class, so "<Abgänger>"
    // can return pupils of class "<AB>".
    if (klasse.isEmpty())
        out.push_back(p + "Klasse<>" + QuotedSQL(QStringLiteral("<AB>")));
    else if (klasse == QLatin1String("<M>"))
        out.push_back(p + "M0=" + SQLBoolean(true));
    else if (klasse == QStringLiteral("<Zugänger>"))
        out.push_back(p + "Zugangdatum>" + SQLDate(f.stichtag));
    else if (klasse == QStringLiteral("<Abgänger>"))
        out.push_back(p + "Abgangdatum<=" + SQLDate(f.stichtag));
    else
        out.push_back(p + "Klasse=" + QuotedSQL(klasse));
    // Grade 0 or below stands for all grades.
    if (f.stufe > 0) out.push_back(p + "Stufe=" + std::to_string(f.stufe));
    if (!schulform.isEmpty()) out.push_back(p + "Schulform=" + QuotedSQL(schulform));
    if (!f.abgangschule.isEmpty()) out.push_back(p + "Abgangschule=" + QuotedSQL(f.abgangschule));
    // Day numbers up to 1 mean that no leaving date was given.
    if (f.abgangdatum > 1) out.push_back(p + "Abgangdatum=" + SQLDate(f.abgangdatum));
    return out;
}

}  // namespace

// ---- the file's layout -------------------------------------------------------------

const std::vector<ExchangeColumn>& ExchangeColumns(ExchangeTable table) {
    // The last table leaves the switch by break, so the function returns a list on every path,
    // also for a value outside the enumeration. ExchangeTableName is built the same way.
    switch (table) {
        case ExchangeTable::Einstellungen: return kEinstellungen;
        case ExchangeTable::Schueler: return kSchueler;
        case ExchangeTable::Dokumente: return kDokumente;
        case ExchangeTable::Fehlzeiten: break;
    }
    return kFehlzeiten;
}

const char* ExchangeTableName(ExchangeTable table) {
    switch (table) {
        case ExchangeTable::Einstellungen: return "Einstellungen";
        case ExchangeTable::Schueler: return "Schueler";
        case ExchangeTable::Dokumente: return "Dokumente";
        case ExchangeTable::Fehlzeiten: break;
    }
    return "Fehlzeiten";
}

// Gives one line per column, with the comma in front from the second on, so the last column needs
// no special case. IF NOT EXISTS makes it harmless to run the statement again on the same file.
std::vector<std::string> ExchangeTableStatement(ExchangeTable table) {
    std::vector<std::string> lines;
    lines.push_back(std::string("CREATE TABLE IF NOT EXISTS \"") + ExchangeTableName(table) + "\" (");
    bool first = true;
    for (const ExchangeColumn& c : ExchangeColumns(table)) {
        lines.push_back(std::string(first ? "" : ", ") + "\"" + c.name + "\" " + c.type);
        first = false;
    }
    lines.push_back(")");
    return lines;
}

QString ExchangeFileDescription(const QString& fileName, const QString& databaseName, double today,
                                const QString& productName, const QString& productVersion) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = FileNameOnly(fileName) + crlf + crlf + QStringLiteral("Datenbank: ") + databaseName + crlf +
                   QStringLiteral("Erstellungsdatum: ") + QString::fromStdString(kxplatform::DateToText(today)) +
                   crlf + QStringLiteral("Programm: ") + productName + QStringLiteral(" [") + productVersion +
                   QStringLiteral("]") + crlf + crlf + QStringLiteral("Inhalt:") + crlf +
                   QStringLiteral("- Schülerstammdaten") + crlf;
    // The brackets are removed from the finished text, so they also vanish from the file and
    // database names in it: "A<B>" is written as "AB".
    text.remove(QLatin1Char('<'));
    text.remove(QLatin1Char('>'));
    return text;
}

// nearbyint follows the current rounding mode, which is to the nearest even number unless changed:
// 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. The value must fit into a long long, as the cast is
// undefined otherwise.
long long RoundHalfEven(double value) { return static_cast<long long>(std::nearbyint(value)); }

// Puts WHERE before the first condition and AND before the others. PupilConditions gives at least
// the one on the class, so the statement never selects the table without a restriction.
std::vector<std::string> ExportPupilSelectionSQL(const ExportFilters& filters) {
    std::vector<std::string> lines = {"SELECT * FROM schueler"};
    const std::vector<std::string> conditions = PupilConditions(filters, "");
    for (std::size_t i = 0; i < conditions.size(); ++i) lines.push_back((i == 0 ? "WHERE " : "AND ") + conditions[i]);
    lines.push_back("ORDER BY Name, Vorname");
    return lines;
}

// ---- the module ------------------------------------------------------------------------

TdmQVSDatenaustausch::TdmQVSDatenaustausch(TQVProg& prog) : prog_(prog) {}

TdmQVSDatenaustausch::~TdmQVSDatenaustausch() {
    // An exception leaving a destructor would end the program, so errors on closing are dropped.
    try {
        DataModuleDestroy();
    } catch (...) {
    }
}

// Connects both queries to the session and database; it has to run before an export opens them.
// The names are passed on as Windows-1252 bytes.
void TdmQVSDatenaustausch::DataModuleCreate(const QString& sessionName, const QString& engineDatabaseName) {
    for (kxdb::TKXDBQuery* q : {&QySchueler, &QYAuswahl}) {
        q->SetSessionName(QStringToCp1252(sessionName));
        q->SetDatabaseName(QStringToCp1252(engineDatabaseName));
    }
}

void TdmQVSDatenaustausch::DataModuleDestroy() {
    DBConnection.Close();
    for (kxdb::TKXDBQuery* q : {&QySchueler, &QYAuswahl}) {
        // Each query is closed before its database name is taken away.
        q->Close();
        q->SetDatabaseName(std::string());
    }
}

// ---- export ------------------------------------------------------------------------------

void TdmQVSDatenaustausch::ExportExchangeFile(const QString& schulform, int stufe, const QString& klasse) {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Datenaustauschdatei speichern");
    spec.folder = QStringLiteral("KDX1_Schuelerdaten.qvsdat");
    spec.filter = QStringLiteral("QVS Austauschdatei (*.qvsdat)");
    spec.defaultSuffix = QStringLiteral("qvsdat");
    const QString fileName = Ui().SaveFileName(spec);
    // The choices are kept in members because the export steps take no parameters and read them
    // from there.
    FilterSchulform = schulform;
    FilterStufe = stufe;
    FilterKlasse = klasse;
    if (fileName.isEmpty()) {
        // The two leaving filters hold for one export. Clearing them on cancel as well keeps them
        // from narrowing the next one unnoticed.
        FilterAbgangschule.clear();
        FilterAbgangdatum = 0;
        return;
    }
    ExportExchangeFileTo(fileName);
}

// Returns true only when the finished file bears the chosen name. Every other way out removes the
// temporary file, if one was made, and clears the two leaving filters.
bool TdmQVSDatenaustausch::ExportExchangeFileTo(const QString& fileName) {
    const QString caption = prog_.ProductName;
    auto message = [&](const QString& text, UiIcon icon) { Ui().MessageBox(text, caption, icon); };
    exportedIds_.clear();

    // The file is made beside the chosen one under a name of its own, with
    // mode 0600, and only a complete file takes the chosen name.
    const QString target = NativePath(fileName);
    // For "/data/a.qvsdat" the pattern is "/data/.a.qvsdat.XXXXXX". Staying in the target's folder
    // keeps both names on one file system, which rename needs.
    QByteArray pattern = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                                           QFileInfo(target).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        message(QStringLiteral("Datenaustauschdatei kann nicht angelegt werden"), UiIcon::Error);
        FilterAbgangschule.clear();
        FilterAbgangdatum = 0;
        return false;
    }
    ::close(fd);
    // Read after mkstemp, which has replaced the X characters in the pattern by the name it
    // created.
    const QString temp = QFile::decodeName(pattern);
    bool complete = false;
    try {
        DBConnection.Open(temp, LiteOpenMode::Create);
    } catch (const std::exception&) {
        QFile::remove(temp);
        message(QStringLiteral("Datenaustauschdatei kann nicht angelegt werden"), UiIcon::Error);
        FilterAbgangschule.clear();
        FilterAbgangdatum = 0;
        return false;
    }
    try {
        prog_.ShowWaitInfo(QStringLiteral("Datenaustauschdatei wird erstellt"));
        // One transaction covers the tables and all rows. Without it SQLite would commit each
        // INSERT by itself, which is far slower.
        DBConnection.Exec("BEGIN");
        CreateExchangeTables(DBConnection);
        WriteExchangeFileInfo(fileName);
        struct Step {
            const char* wait;
            void (TdmQVSDatenaustausch::*run)();
            const char* failure;
        };
        // The order matters: the pupil step fills exportedIds_, and the document and absence steps
        // copy rows of those pupils only.
        const Step steps[] = {
            {"Export Schülerdaten", &TdmQVSDatenaustausch::ExportExchangePupils,
             "* Fehler beim Speichern der Schülerdaten"},
            {"Export Dokumente", &TdmQVSDatenaustausch::ExportExchangeDocuments,
             "* Fehler beim Speichern der Dokumentensammlung"},
            {"Export Fehlzeiten", &TdmQVSDatenaustausch::ExportExchangeAbsences,
             "* Fehler beim Speichern der Fehlzeiten"},
        };
        complete = true;
        for (const Step& step : steps) {
            prog_.ShowWaitInfo(QString::fromUtf8(step.wait));
            try {
                (this->*step.run)();
            } catch (const StepReported&) {
                // The step has already shown its message, so the export just ends. This type does
                // not derive from std::exception and would pass through the other handlers, so it
                // needs one of its own.
                complete = false;
            } catch (const std::exception&) {
                prog_.HideWaitInfo();
                message(QString::fromUtf8(step.failure), UiIcon::Error);
                complete = false;
            }
            // A failed step makes the whole file worthless, so the remaining ones are skipped and
            // no COMMIT follows.
            if (!complete) break;
        }
        if (complete) DBConnection.Exec("COMMIT");
    } catch (const std::exception&) {
        prog_.HideWaitInfo();
        message(QStringLiteral("* Fehler beim Speichern der Datenaustauschdatei"), UiIcon::Error);
        // The flag is already true when the COMMIT itself fails. It must be taken back here, or
        // the unfinished file would get the chosen name.
        complete = false;
    }
    // The connection must be closed before the rename, so that SQLite has finished with the file
    // under its temporary name.
    DBConnection.Close();
    QySchueler.Close();
    QYAuswahl.Close();
    prog_.HideWaitInfo();
    FilterAbgangschule.clear();
    FilterAbgangdatum = 0;
    if (complete) {
        ::chmod(pattern.constData(), S_IRUSR | S_IWUSR);
        // rename replaces an existing file in one step. Until then the old exchange file stays
        // untouched, so a failed export does not cost the user the previous one.
        if (::rename(pattern.constData(), QFile::encodeName(target).constData()) != 0) {
            // Whether the target exists decides the wording: either the old file could not be
            // replaced or the new one could not be made.
            message(QFileInfo::exists(target)
                        ? QStringLiteral("Vorhandene Datenaustauschdatei konnte nicht gelöscht werden")
                        : QStringLiteral("Datenaustauschdatei kann nicht angelegt werden"),
                    UiIcon::Error);
            complete = false;
        }
    }
    if (!complete) {
        QFile::remove(temp);
        return false;
    }
    // The sound is an optional callback and may be unset.
    if (SignalSound) SignalSound();
    TaskDialogSpec done;
    done.title = caption;
    done.icon = UiIcon::Information;
    done.instruction = QStringLiteral("Datenexport ausgeführt");
    // The content is markup, so the path is escaped; a file name with "&" or "<" would otherwise
    // spoil the text.
    done.content = QStringLiteral("Die Daten wurden in eine QVS Datenaustauschdatei gespeichert.<br><br><b>") +
                   target.toHtmlEscaped() + QStringLiteral("</b><br><br>") +
                   QStringLiteral("In anderen QVS Programmen können Sie diese über die Importfunktion einlesen.");
    done.commonButtons = ubOk;
    Ui().TaskDialog(done);
    return true;
}

// Makes the two tables an exchange file has in any case; those for documents and absences are made
// by CopyPupilRows when a first row comes. A failure is shown but not passed on, and the second
// table is tried regardless. If "Einstellungen" is missing, the DELETE in WriteExchangeFileInfo
// fails next and ends the export.
void TdmQVSDatenaustausch::CreateExchangeTables(LiteDb& connection) {
    if (!connection.Connected()) return;
    try {
        connection.Exec(Joined(ExchangeTableStatement(ExchangeTable::Einstellungen)));
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Fehler beim Erzeugen der Einstellungstabelle ") + prog_.DatabaseName,
                        prog_.ProductName, UiIcon::Error);
    }
    try {
        connection.Exec(Joined(ExchangeTableStatement(ExchangeTable::Schueler)));
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Fehler beim Erzeugen der Schülertabelle "), prog_.ProductName,
                        UiIcon::Error);
    }
}

// Describes the file in "Einstellungen", one row per entry. Unlike CreateExchangeTables it lets
// SQL errors through to ExportExchangeFileTo, which then discards the file. The clock is read
// once, so the description and the "Datum" row agree on the day.
bool TdmQVSDatenaustausch::WriteExchangeFileInfo(const QString& fileName) {
    if (!DBConnection.Connected()) return false;
    const double now = CurrentClock().Now();
    const QString description = ExchangeFileDescription(fileName, prog_.DatabaseName, std::floor(now),
                                                        prog_.ProductName, prog_.ProductVersion);
    prog_.HideWaitInfo();
    prog_.ShowWaitInfo(QStringLiteral("Dateiinfo schreiben"));
    DBConnection.Exec("DELETE FROM \"Einstellungen\"");
    struct Row {
        const char* kategorie;
        const char* name;
        const char* column;
        std::string value;
    };
    // Each row fills one value column, chosen by type: VS for short texts, VTXT for long ones, VDT
    // for the moment of export. The column name becomes part of the SQL and must be a constant;
    // the value itself is bound.
    const Row rows[] = {
        {"PROGRAMM", "Programm", "VS", QStringToCp1252(prog_.ProductName)},
        {"PROGRAMM", "Version", "VS", QStringToCp1252(prog_.ProductVersion)},
        {"PROGRAMM", "Datum", "VDT", TimestampText(now)},
        {"DATEI", "Datenbank", "VS", QStringToCp1252(prog_.DatabaseName)},
        {"DATEI", "Dateiinfo", "VTXT", QStringToCp1252(description)},
        {"DATEI", "Bemerkungen", "VTXT", std::string()},
    };
    for (const Row& r : rows) {
        LiteStatement insert(DBConnection, std::string("INSERT INTO \"Einstellungen\" (\"Kategorie\", \"Name\", \"") +
                                               r.column + "\") VALUES (?1, ?2, ?3)");
        insert.BindText(1, r.kategorie);
        insert.BindText(2, r.name);
        insert.BindText(3, r.value);
        insert.Step();
    }
    return true;
}

// Opens the pupil query and leaves it on the first row for the caller. The result is the number of
// pupils, 0 for none, or -1 after an error that has already been shown.
int TdmQVSDatenaustausch::SelectExportPupils() {
    try {
        QySchueler.Close();
        // The filters are filled by position. Several neighbours are texts, so swapping two of
        // them would compile and select the wrong pupils; ExportPupilRows lists them in the same
        // order.
        QySchueler.SetSQL(ExportPupilSelectionSQL(
            {FilterSchulform, FilterStufe, FilterKlasse, FilterAbgangschule, FilterAbgangdatum, ReferenceDate}));
        QySchueler.Open();
        int count = 0;
        // Counts by walking through the rows, which is why the query is moved back to the start
        // afterwards.
        for (QySchueler.First(); !QySchueler.Eof(); QySchueler.Next()) ++count;
        QySchueler.First();
        return count;
    } catch (const std::exception&) {
        prog_.HideWaitInfo();
        Ui().MessageBox(QStringLiteral("Datenbankfehler: Schuelerdaten konnten nicht richtig gelesen werden."),
                        prog_.ProductName, UiIcon::Error);
        return -1;
    }
}

// Writes one row per selected pupil and records its ID for the two steps that follow. Each value
// passes from the school's field through BindField into the column of the same index.
void TdmQVSDatenaustausch::ExportExchangePupils() {
    exportedIds_.clear();
    const int count = SelectExportPupils();
    // SelectExportPupils has shown the error, so the exception only tells the caller to stop.
    if (count < 0) throw StepReported{};
    // No pupils is not a failure. exportedIds_ stays empty, the later steps copy nothing and say
    // so, and the file is still completed.
    if (count == 0) return;
    prog_.ShowWaitInfo(QStringLiteral("Schülerdaten"));
    DBConnection.Exec("DELETE FROM \"Schueler\"");
    std::vector<const ExchangeColumn*> columns;
    for (const ExchangeColumn& c : kSchueler) columns.push_back(&c);
    LiteStatement insert(DBConnection, InsertStatement("Schueler", columns));
    for (QySchueler.First(); !QySchueler.Eof(); QySchueler.Next()) {
        // The prepared statement is used again for each pupil and must be reset before new values
        // can be bound.
        insert.Reset();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ExchangeColumn& c = *columns[i];
            // A column without a source and a field this database does not have are treated alike:
            // both give NULL, so a school table lacking a field can still be exported.
            const TField* f = *c.source != '\0' ? QySchueler.FindField(c.source) : nullptr;
            if (f == nullptr)
                insert.BindNull(static_cast<int>(i + 1));
            else
                BindField(insert, static_cast<int>(i + 1), *f, KindOf(c.type));
        }
        prog_.ShowWaitInfo(Cp1252ToQString(QySchueler.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                           Cp1252ToQString(QySchueler.FieldByName("Vorname").AsString()));
        insert.Step();
        // Recorded after the row is stored, so the list holds pupils that really are in the file.
        exportedIds_.push_back(QySchueler.FieldByName("ID").AsInteger());
    }
    prog_.HideWaitInfo();
}

namespace {

// Copies the rows of the open query that belong to the exported pupils into
// the exchange table, made when the first row comes. The number of rows.
int CopyPupilRows(LiteDb& db, kxdb::TKXDBQuery& q, ExchangeTable table, const char* pupilColumn,
                  const std::set<int>& pupils) {
    // Only columns with a source take part, so the numbers of the marks count these and not the
    // whole table. The others keep what SQLite gives them: the automatic "ID" or NULL.
    const std::vector<ExchangeColumn>& all = ExchangeColumns(table);
    std::vector<const ExchangeColumn*> columns;
    for (const ExchangeColumn& c : all)
        if (*c.source != '\0') columns.push_back(&c);
    std::unique_ptr<LiteStatement> insert;
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        // The query applies the same filters as the pupil export, but this test is what ties the
        // rows to the pupils already written: a pupil added in between has no row in the file and
        // is skipped.
        if (pupils.count(q.FieldByName(pupilColumn).AsInteger()) == 0) continue;
        // The table has to exist before a statement on it can be prepared, so both are done
        // together at the first matching row. With no such row the file has no such table.
        if (!insert) {
            db.Exec(Joined(ExchangeTableStatement(table)));
            insert = std::make_unique<LiteStatement>(db, InsertStatement(ExchangeTableName(table), columns));
        }
        insert->Reset();
        for (std::size_t i = 0; i < columns.size(); ++i)
            BindFieldNotNull(*insert, static_cast<int>(i + 1), q.FindField(columns[i]->source),
                             KindOf(columns[i]->type));
        insert->Step();
        ++rows;
    }
    return rows;
}

}  // namespace

// Shared by the document and absence exports. The given SQL must already have a WHERE, because the
// pupil conditions are appended with AND, and it must call the pupil table "s", the prefix used
// for them.
void TdmQVSDatenaustausch::ExportPupilRows(std::vector<std::string> sql, ExchangeTable table,
                                           const char* pupilColumn, const QString& selectionError,
                                           const QString& noRows) {
    // A set, since every row of the query is looked up in it.
    const std::set<int> pupils(exportedIds_.begin(), exportedIds_.end());
    for (const std::string& c : PupilConditions({FilterSchulform, FilterStufe, FilterKlasse, FilterAbgangschule,
                                                 FilterAbgangdatum, ReferenceDate},
                                                "s."))
        sql.push_back("AND " + c);
    int rows = 0;
    try {
        QYAuswahl.Close();
        QYAuswahl.SetSQL(sql);
        QYAuswahl.Open();
    } catch (const std::exception&) {
        prog_.HideWaitInfo();
        Ui().MessageBox(selectionError, prog_.ProductName, UiIcon::Error);
        // The message is out, so ExportExchangeFileTo must not show a second one.
        throw StepReported{};
    }
    // Without exported pupils there is nothing to match; rows stays 0 and the note below appears.
    if (!pupils.empty()) rows = CopyPupilRows(DBConnection, QYAuswahl, table, pupilColumn, pupils);
    QYAuswahl.Close();
    // Finding no rows is told as information and does not stop the export.
    if (rows == 0) {
        prog_.HideWaitInfo();
        Ui().MessageBox(noRows, prog_.ProductName, UiIcon::Information);
    }
    prog_.HideWaitInfo();
}

// Selects each document together with its pupil. The names XNAME, XVORNAME and XGEBDATUM must
// match the sources in kDokumente, because CopyPupilRows finds the fields by them.
void TdmQVSDatenaustausch::ExportExchangeDocuments() {
    ExportPupilRows({"SELECT d.*, s.Name AS XNAME, s.Vorname AS XVORNAME, s.Geburtsdatum AS XGEBDATUM",
                     "FROM dokumente d, schueler s", "WHERE d.SID=s.ID"},
                    ExchangeTable::Dokumente, "SID", QStringLiteral("Fehler bei der Auswahl der Dokumenten"),
                    QStringLiteral("Keine Einträge in der Dokumentensammlung vorhanden"));
}

// Works like the document export. The pupil's ID is called SchuelerID here, and kFehlzeiten turns
// it into the file's "SID".
void TdmQVSDatenaustausch::ExportExchangeAbsences() {
    ExportPupilRows({"SELECT f.*, s.Name AS XNAME, s.Vorname AS XVORNAME, s.Geburtsdatum AS XGEBDATUM",
                     "FROM schueler s, fehlzeiten f", "WHERE f.SchuelerID=s.ID"},
                    ExchangeTable::Fehlzeiten, "SchuelerID", QStringLiteral("Fehler bei der Auswahl der Fehlzeiten"),
                    QStringLiteral("Keine Einträge in der Fehlzeitenverwaltung vorhanden"));
}

// ---- import ------------------------------------------------------------------------------

namespace {

}  // namespace

// Pairs a column of the file with the school's field it goes into, in the order the import copies
// them. The list is built once, on the first call. Columns of the file that do not appear here are
// ignored, so a new field must be added here as well as to kSchueler to make the round trip.
const std::vector<std::pair<const char*, const char*>>& ExchangeImportColumnMap() {
    static const std::vector<std::pair<const char*, const char*>> map = [] {
        std::vector<std::pair<const char*, const char*>> m;
        auto same = [&m](std::initializer_list<const char*> names) {
            for (const char* n : names) m.emplace_back(n, n);
        };
        same({"SNR", "Name", "Vorname", "Geschlecht", "Geburtsdatum", "Geburtsort", "Staat", "Staat2", "Religion",
              "Strasse", "PLZ", "Ort", "Ortsteil"});
        m.emplace_back("Telefon", "Telefon1");
        same({"Telefon2", "EMail", "Fax", "Bemerkung", "Bild", "Schulform", "Stufe", "Klasse", "Zugangdatum",
              "Zugangschule", "Abgangdatum", "Abgangschule", "MIK", "MHBG"});
        // The flags travel under names of their own; the school's columns
        // carry the German names.
        m.emplace_back("MKiga", "Kindergarten");
        m.emplace_back("MVorklasse", "Vorklasse");
        m.emplace_back("MRueckstellung", "R\xFC" "ckstellung");
        m.emplace_back("MFahrschueler", "Fahrsch\xFC" "ler");
        same({"NV", "Klassenlehrer"});
        m.emplace_back("Religionsunterricht", "Relikurs");
        same({"Fremdsprachen", "Muttersprache", "WPF", "WF"});
        // Both "AG" and "AGS" lead to the same field. ImportExchangePupils skips "AG" when the
        // file has "AGS", so the two do not overwrite each other.
        m.emplace_back("AG", "AG");
        m.emplace_back("AGS", "AG");
        m.emplace_back("FU", "FUnterricht");
        same({"EB1Kategorie", "EB1Anrede", "EB1Name", "EB1Vorname", "EB2Kategorie", "EB2Anrede", "EB2Name",
              "EB2Vorname"});
        m.emplace_back("Lernmittelpaket", "LMAPaket");
        m.emplace_back("LMA_Zahlbetrag", "LMAZahlung");
        m.emplace_back("LMA_Entgelt", "LMAEntgelt");
        m.emplace_back("LMA_Anmeldung", "LMATeilnahme");
        m.emplace_back("LMA_Bezahlt", "LMABezahlt");
        same({"Kontoinhaber", "BLZ", "Bank", "Kontonummer"});
        return m;
    }();
    return map;
}

namespace {

// A text of the file: UTF-8 when the bytes are valid UTF-8, else
// Windows-1252.
QString FileText(const LiteStatement& q, int column) {
    // Numbers are turned into text as well, since SQLite stores a type per value: a class saved as
    // the integer 7 is read as "7".
    if (q.ColumnType(column) == SQLITE_INTEGER) return QString::number(q.ColumnInt(column));
    if (q.ColumnType(column) == SQLITE_FLOAT) return QString::number(q.ColumnDouble(column));
    return MessageBytesToQString(q.ColumnBytes(column));
}

// A date of the file ("yyyy-mm-dd", with or without a time, or a day
// number); 0 when there is none or it does not read.
double FileDate(const LiteStatement& q, int column) {
    // A column number below 0 stands for a column the file does not have, so callers can pass on
    // the result of ColumnIndex untested.
    if (column < 0 || q.ColumnIsNull(column)) return 0;
    if (q.ColumnType(column) == SQLITE_INTEGER || q.ColumnType(column) == SQLITE_FLOAT)
        return q.ColumnDouble(column);
    try {
        const std::string text = FileText(q, column).trimmed().toStdString();
        return text.empty() ? 0 : kxplatform::TextToDateTime(text);
    } catch (...) {
        return 0;
    }
}

// Numbers count as true when they are not 0. Texts are compared trimmed and in lower case, and an
// empty one is false. Anything else, such as "maybe", throws; CopyFileValue turns that into a
// value that does not convert, so no flag is guessed.
bool FileBoolean(const LiteStatement& q, int column) {
    if (q.ColumnType(column) == SQLITE_INTEGER || q.ColumnType(column) == SQLITE_FLOAT)
        return q.ColumnDouble(column) != 0;
    const QString t = FileText(q, column).trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("true") || t == QLatin1String("t") ||
        t == QLatin1String("ja"))
        return true;
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("f") ||
        t == QLatin1String("nein"))
        return false;
    throw std::invalid_argument("no boolean");
}

// The file's value into the school's field, converted to the field's type;
// NULL stays NULL. False (and the field unchanged) when it does not convert.
bool CopyFileValue(TPupilImport& import, const LiteStatement& q, int column, TField& f) {
    // A NULL in the file clears the pupil's field, whereas a column missing from the file leaves
    // it alone, which CopyFieldIfPresent sees to.
    if (q.ColumnIsNull(column)) {
        f.Clear();
        return true;
    }
    try {
        const TFieldType t = f.DataType();
        const int type = q.ColumnType(column);
        if (IsTextField(t)) {
            import.SetFieldText(f, FileText(q, column));
        } else if (IsBlobField(t)) {
            // Stored bytes stay as they are; a text becomes the school's text.
            if (type == SQLITE_BLOB)
                f.SetAsString(q.ColumnBytes(column));
            else
                f.SetAsString(import.EngineText(FileText(q, column)));
        } else if (t == TFieldType::ftBoolean) {
            f.SetAsBoolean(FileBoolean(q, column));
        } else if (t == TFieldType::ftDate || t == TFieldType::ftDateTime || t == TFieldType::ftTimeStamp) {
            // FileDate answers 0 for a date it cannot read, so 0 counts as not converted and the
            // field keeps its value.
            const double day = FileDate(q, column);
            if (day == 0) return false;
            // A pure date field takes whole days, so a time of day in the file is cut off.
            f.SetAsDateTime(t == TFieldType::ftDate ? std::floor(day) : day);
        } else if (t == TFieldType::ftFloat || t == TFieldType::ftBCD || t == TFieldType::ftFMTBcd) {
            f.SetAsFloat(type == SQLITE_TEXT ? FileText(q, column).trimmed().toDouble() : q.ColumnDouble(column));
        } else if (t == TFieldType::ftCurrency) {
            const double v =
                type == SQLITE_TEXT ? FileText(q, column).trimmed().toDouble() : q.ColumnDouble(column);
            f.SetAsCurrency(kxplatform::FloatToCurrency(v));
        } else {
            // The remaining field types take whole numbers. A stored fraction is cut off and not
            // rounded, so 3.9 becomes 3.
            const std::int64_t v = type == SQLITE_TEXT
                                       ? kxplatform::TextToInt64(FileText(q, column).trimmed().toStdString())
                                       : (type == SQLITE_FLOAT ? static_cast<std::int64_t>(q.ColumnDouble(column))
                                                               : q.ColumnInt(column));
            f.SetAsLargeInt(v);
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Copies one column into the field of the pupil in hand; an empty target name means that both are
// called the same. A column or field that does not exist gives false without a note, since files
// differ in what they carry. A value that does not convert gives false too, but is noted with the
// pupil.
bool CopyFieldIfPresent(const LiteStatement& source, std::string_view sourceColumn, TPupilImport& target,
                        std::string_view targetColumn) {
    const int column = source.ColumnIndex(sourceColumn);
    TField* field = target.Field(targetColumn.empty() ? sourceColumn : targetColumn);
    if (column < 0 || field == nullptr) return false;
    if (CopyFileValue(target, source, column, *field)) return true;
    QString value = FileText(source, column);
    // Keeps the note short: of a long text the first 40 characters are quoted.
    if (value.size() > 40) value = value.left(40) + QStringLiteral("…");
    target.NoteCurrent(QStringLiteral("„%1“ nicht lesbar (%2), der Wert blieb wie er war")
                           .arg(QString::fromUtf8(sourceColumn.data(), static_cast<int>(sourceColumn.size())), value));
    return false;
}

namespace {

// Fields the school's table does not have are passed over, so one list serves tables that differ.
// ClearColumns works the same way but leaves NULL.
void SetFalse(TPupilImport& import, std::initializer_list<const char*> columns) {
    for (const char* c : columns)
        if (TField* f = import.Field(c)) f->SetAsBoolean(false);
}

void ClearColumns(TPupilImport& import, std::initializer_list<const char*> columns) {
    for (const char* c : columns)
        if (TField* f = import.Field(c)) f->Clear();
}

// A missing field and a NULL both count as not true, so callers need no test of their own.
bool IsTrue(TPupilImport& import, const char* column) {
    TField* f = import.Field(column);
    return f != nullptr && !f->IsNull() && f->AsBoolean();
}

// The values a new pupil of an exchange file starts with.
void SetNewPupilDefaults(TPupilImport& import) {
    // Runs before the file's values are copied, so it decides just those fields for which the file
    // has no usable column. A NULL in the file still clears a default.
    const TNewPupilDefaults& d = NewPupilDefaults;
    import.SetText("Staat", QStringLiteral("D"));
    import.SetText("Religion", d.Religion);
    import.SetText("Geschlecht", QStringLiteral("M"));
    import.SetText("Schulform", d.Schulform);
    // A new pupil's current grade and grade of entry start out equal.
    for (const char* grade : {"Stufe", "ZugangStufe"})
        if (TField* f = import.Field(grade)) f->SetAsInteger(d.ZugangStufe);
    import.SetText("Klasse", QString());
    import.SetText("PLZ", d.PLZ);
    import.SetText("Ort", d.Ort);
    import.SetText("Ortsteil", d.Ortsteil);
    if (TField* f = import.Field("Zugangdatum")) {
        // A day number of 0 or below means that no default entry date is set.
        if (d.Zugangdatum > 0)
            f->SetAsDateTime(d.Zugangdatum);
        else
            f->Clear();
    }
    import.SetText("Abschluss", QStringLiteral("---"));
    // Sets these flags to an explicit false, because a new record would otherwise hold whatever an
    // untouched field holds.
    SetFalse(import, {"Kindergarten", "Vorklasse", "R\xFC" "ckstellung", "Fahrsch\xFC" "ler", "Aussiedler", "Beurlaubt",
                      "NV", "F4", "F5", "F6", "MVJ", "LMATeilnahme", "LMABezahlt", "Nichtschwimmer", "Schulessen",
                      "Ganztagsschule", "MIK", "MHBG"});
    if (TField* f = import.Field("AuF\xF6")) f->SetAsString("0");
    import.SetText("Relikurs", QStringLiteral("--"));
    if (TField* f = import.Field("LMAZahlung")) f->SetAsInteger(100);
}

}  // namespace

void TdmQVSDatenaustausch::ImportExchangeFile() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Datenaustauschdatei öffnen");
    spec.filter = QStringLiteral(
        "QVS Austauschdatei (*.qvsdat *.wj7dat);;QVS Austauschdatei (*.qvsdat);;WJ7 Austauschdatei (*.wj7dat)");
    const QString fileName = Ui().OpenFileName(spec);
    if (fileName.isEmpty()) {
        // The transfer date holds for one import. A cancelled choice ends that import too, so the
        // next one must not become a transfer by accident.
        TransferZugangsdatum = 0;
        return;
    }
    ImportExchangeFileFrom(fileName);
}

void TdmQVSDatenaustausch::ImportExchangeFileFrom(const QString& fileName) {
    // The destructors of the two local objects run on every return below, also after an exception,
    // so no way out can leave the transfer date or the checked mark behind for the next file.
    struct ResetTransfer {
        double& date;
        ~ResetTransfer() { date = 0; }
    } resetTransfer{TransferZugangsdatum};
    // The bounds checked on opening hold for this file only.
    struct ResetChecked {
        bool& checked;
        ~ResetChecked() { checked = false; }
    } resetChecked{pupilBoundsChecked_};
    // An empty name or something that is not a file ends the import without a message.
    if (fileName.isEmpty() || !QFileInfo(NativePath(fileName)).isFile()) return;
    const std::optional<QString> password = prog_.GetSQLiteFilePassword(fileName);
    // No value at all ends the import; an empty text goes on and means a file without encryption.
    if (!password) return;
    DBConnection.Close();
    keyedFile_ = !password->isEmpty();
    importFile_ = fileName;
    try {
        DBConnection.Open(fileName, LiteOpenMode::ReadOnly, *password);
    } catch (const LiteRefusal& r) {
        RefuseImport(r.Message());
        return;
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Datei \"") + FileNameOnly(fileName) +
                            QStringLiteral("\" kann nicht geöffnet werden."),
                        prog_.ProductName, UiIcon::Error);
        return;
    }
    try {
        // The bounds first, from the sizes the file records: a file far past
        // them is refused before its pages are walked by the check below.
        pupilBoundsChecked_ = false;
        // Each of the two tables is checked if it exists; a missing one is left to the steps that
        // need it.
        try {
            for (const char* table : {"Einstellungen", "Schueler"})
                if (DBConnection.PlainTableExists(table)) DBConnection.CheckTableBounds(table);
            // Reached only when both checks went through. The later steps then leave out their own
            // check; after any other error the mark stays false and they do it themselves.
            pupilBoundsChecked_ = true;
        } catch (const LiteRefusal&) {
            // A refusal must get past the handler below, which swallows other database errors, and
            // reach the outer one that shows the reason.
            throw;
        } catch (const LiteError&) {
            // Anything else the pages' check and the steps below tell.
        }
        // The pages are checked before the first row is read.
        DBConnection.CheckPages();
        ReadExchangeFileInfo();
    } catch (const LiteRefusal& r) {
        DBConnection.Close();
        RefuseImport(r.Message());
        return;
    } catch (const std::exception&) {
        DBConnection.Close();
        Ui().MessageBox(QStringLiteral("Datei \"") + FileNameOnly(fileName) +
                            QStringLiteral("\" ist keine Datenaustauschdatei: die Tabelle \"Einstellungen\" fehlt."),
                        prog_.ProductName, UiIcon::Error);
        return;
    }
    // Stands outside the try block: the pupil import shows its own errors, and one of them must
    // not be reported as a missing settings table.
    ImportExchangePupils();
    DBConnection.Close();
}

// Relies on importFile_, which is set before the file is opened. The closing sentence tells the
// user that the school is unchanged, so this may be called only before pupils are stored or after
// the import object has been dropped.
void TdmQVSDatenaustausch::RefuseImport(const QString& reason) {
    prog_.HideWaitInfo();
    Ui().MessageBox(QStringLiteral("Die Datei \"") + FileNameOnly(importFile_) +
                        QStringLiteral("\" wird nicht eingelesen.\n\n") + reason + QStringLiteral("\n\n") +
                        NothingChangedSentence(),
                    prog_.ProductName, UiIcon::Error);
}

void TdmQVSDatenaustausch::ReadExchangeFileInfo() {
    // Only the stored rows of a plain table are read, and only when the
    // sizes the file records for them keep within the bounds.
    if (!DBConnection.PlainTableExists("Einstellungen")) throw LiteError(SQLITE_ERROR, "no table Einstellungen");
    if (!pupilBoundsChecked_) DBConnection.CheckTableBounds("Einstellungen");
    LiteStatement info(DBConnection, "SELECT * FROM \"Einstellungen\"");
    // The contents are not used. Walking to the end shows that the table can be read before the
    // first pupil is touched.
    while (info.Step()) {
    }
}

// Reads the pupil table row by row and finds or creates a pupil for each. TPupilImport holds the
// whole run until Commit, so an error at any row takes back the earlier ones. A row goes through
// Accept, Begin, the copying, the corrections below and Store, in that order. With a transfer date
// set, the pupils are taken over as newcomers to this school and moved up a grade.
void TdmQVSDatenaustausch::ImportExchangePupils() {
    std::unique_ptr<LiteStatement> rows;
    std::unique_ptr<TPupilImport> import;
    try {
        if (!DBConnection.PlainTableExists("Schueler")) {
            Ui().MessageBox(QStringLiteral("Die Datei \"") + FileNameOnly(importFile_) +
                                QStringLiteral("\" enthält keine Schülertabelle (\"Schueler\"); es wurden keine "
                                               "Schüler eingelesen."),
                            prog_.ProductName, UiIcon::Warning);
            // A file without pupils is told to the user and is not an error; nothing has been
            // opened for writing yet.
            return;
        }
        // Rows, row sizes and their total from the file's own records,
        // before the first row is read (once a run).
        if (!pupilBoundsChecked_) DBConnection.CheckTableBounds("Schueler");
    } catch (const LiteRefusal& r) {
        RefuseImport(r.Message());
        return;
    } catch (const std::exception&) {
        return;
    }
    try {
        rows = std::make_unique<LiteStatement>(DBConnection, "SELECT * FROM \"Schueler\"");
        import = std::make_unique<TPupilImport>(QStringToCp1252(prog_.SessionName),
                                                QStringToCp1252(prog_.EngineDatabaseName));
    } catch (const std::exception&) {
        return;  // no pupils in the file, or no pupil table: nothing to do
    }
    // Looked up once, because the columns are the same for all rows.
    const bool hasAGS = rows->ColumnIndex("AGS") >= 0;
    const int cName = rows->ColumnIndex("Name"), cVorname = rows->ColumnIndex("Vorname"),
              cGeburtsdatum = rows->ColumnIndex("Geburtsdatum");
    // Day numbers up to 1 mean an ordinary import.
    const bool transfer = TransferZugangsdatum > 1;

    prog_.ShowWaitInfo(QStringLiteral("Schülerdaten einlesen"));
    int row = 0;
    try {
        // One row at a time: its photo and texts are held only while it is
        // copied.
        while (rows->Step()) {
            // Rows passed over are counted too, so the number in an error message is the row's
            // position in the file.
            ++row;
            const QString name = cName >= 0 ? FileText(*rows, cName) : QString();
            const QString vorname = cVorname >= 0 ? FileText(*rows, cVorname) : QString();
            // The birth date helps to identify the pupil, so a time of day is cut off. Without a
            // readable date it is 0.
            const double geburtsdatum = std::floor(FileDate(*rows, cGeburtsdatum));
            prog_.ShowWaitInfo(name + QStringLiteral(", ") + vorname);
            // A row that is not accepted is left out and the run goes on with the next.
            if (!import->Accept(row, name, vorname, geburtsdatum)) continue;
            import->Begin(name, vorname, geburtsdatum);
            // The defaults have to come before the copying, or they would overwrite what the file
            // says.
            if (import->IsNew()) SetNewPupilDefaults(*import);
            for (const auto& [from, to] : ExchangeImportColumnMap())
                if (!(hasAGS && std::string_view(from) == "AG")) CopyFieldIfPresent(*rows, from, *import, to);

            // Fetched after the copying, so for a known pupil they hold the school's old value
            // where the file had no such column.
            TField* klasse = import->Field("Klasse");
            TField* stufe = import->Field("Stufe");
            // A file may name the leavers' class without brackets; "ab" and "AB" both become
            // "<AB>", the form the export filters look for.
            if (klasse != nullptr && Cp1252ToQString(klasse->AsString()).toUpper() == QLatin1String("AB"))
                klasse->SetAsString("<AB>");
            // Read before the leaver rule clears the grade, because a transfer still needs it
            // further down.
            const int fileGrade = stufe != nullptr ? stufe->AsInteger() : 0;
            TField* abgang = import->Field("Abgangdatum");
            // A pupil who has left by today is a leaver; one whose leaving
            // date lies ahead stays in his class until then.
            if (abgang != nullptr && !abgang->IsNull() && abgang->AsDateTime() > 0 &&
                std::floor(abgang->AsDateTime()) <= std::floor(CurrentClock().Today())) {
                // Moves the pupil into the leavers' class and takes the grade away, whatever class
                // the file gave.
                if (klasse != nullptr) klasse->SetAsString("<AB>");
                if (stufe != nullptr) stufe->Clear();
            }
            // Line and stop make sense for pupils who travel to school, so they are cleared when
            // that flag is not set, also on a pupil already known.
            if (!IsTrue(*import, "Fahrsch\xFC" "ler")) ClearColumns(*import, {"Linie", "Haltestelle"});
            // Turns a NULL in these flags into an explicit false; a flag that is true is not
            // touched.
            for (const char* flag : {"Nichtschwimmer", "Schulessen", "Ganztagsschule", "MIK", "MHBG"})
                if (!IsTrue(*import, flag)) SetFalse(*import, {flag});
            if (transfer) {
                // The number belongs to the school the pupil comes from, so it is not taken over.
                ClearColumns(*import, {"SNR"});
                if (TField* f = import->Field("Zugangdatum")) f->SetAsDateTime(TransferZugangsdatum);
                // The school the pupil left becomes the school he comes from. This has to happen
                // before the next step clears Abgangschule.
                if (TField* f = import->Field("Zugangschule"))
                    f->SetAsString(import->Field("Abgangschule") != nullptr ? import->Field("Abgangschule")->AsString()
                                                                           : std::string());
                ClearColumns(*import, {"Abgangdatum", "Abgangschule", "ZugangStufe"});
                import->SetText("Schulform", QVSchule().Schulform1);
                // A pupil from grade 4 arrives in grade 5 and in class "**5", which is a
                // placeholder until he gets a real class. This also gives a grade and class back
                // to a pupil whom the leaver rule has just changed.
                if (stufe != nullptr) stufe->SetAsInteger(fileGrade + 1);
                if (klasse != nullptr) klasse->SetAsString("**" + std::to_string(fileGrade + 1));
                SetFalse(*import, {"Beurlaubt", "NV"});
                // Teacher, courses and groups refer to the old school and mean nothing here.
                ClearColumns(*import, {"Klassenlehrer", "Relikurs", "WPF", "WF", "AG", "Fremdsprachen", "FUnterricht",
                                       "Betreuungsgruppe"});
            }
            import->Store();
        }
        import->Commit();
    } catch (const LiteRefusal& r) {
        import.reset();  // every row back
        rows.reset();
        RefuseImport(r.Message());
        return;
    } catch (const std::exception& e) {
        import.reset();  // every row back
        rows.reset();
        prog_.HideWaitInfo();
        // The row number lets the user find the record in the file; 0 would mean that reading
        // failed before the first row.
        Ui().MessageBox(QStringLiteral("Fehler beim Einlesen der Schülerdaten (Zeile %1):\n%2\n\n").arg(row).arg(
                            MessageBytesToQString(e.what())) +
                            NothingChangedSentence(),
                        prog_.ProductName, UiIcon::Error);
        return;
    }
    prog_.HideWaitInfo();
    // The counts come from the import object, which must therefore live until the result has been
    // shown.
    TaskDialogSpec done;
    done.title = prog_.ProductName;
    done.icon = UiIcon::Information;
    done.instruction = QStringLiteral("Schülerdaten eingelesen");
    done.content = QStringLiteral("Aus der ausgewählten Datendatei wurden Schülerdaten eingelesen.<br><br>") +
                   QString::number(import->Inserted()) + QStringLiteral(" Schüler wurden neu eingefügt<br>") +
                   QString::number(import->Updated()) + QStringLiteral(" Schüler wurden aktualisiert") +
                   import->SummaryHtml();
    // keyedFile_ was set when the password was asked for; the note is added for files opened with
    // one.
    if (keyedFile_)
        done.content += QStringLiteral(
            "<br><br>Hinweis: Die Datei ist verschlüsselt und stammt nicht aus diesem Programm. Ihr Format "
            "trägt keine Prüfsumme; sie wurde ohne Integritätsprüfung gelesen.");
    done.commonButtons = ubOk;
    // The short text and the full list are passed separately, so the dialog stays readable while
    // all notes remain available.
    ShowImportResult(done, import->FullList());
    import.reset();
}

}  // namespace kx
