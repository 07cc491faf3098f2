/*
 * Counts the pupils of each class with SQL and writes the figures as fixed-position text lines.
 * BuildKlimpLines takes the grid rows one by one: IznRowGrade settles the grade,
 * ComputeClassCounts runs four statements on the shared query, and KlimpLine joins the results
 * into one line; SaveKlimpFile then writes them all. The statements take their pupils from one
 * common condition, so their totals refer to the same group. Because one query object serves every
 * statement, each result must be read before the next statement runs. Text is held as QString and
 * turned into Windows-1252 when it goes to the engine or the file.
 */
#include "exchange/statistics_export/izn_export.h"

#include <QSaveFile>
#include <cmath>

#include "core/domain/statistik.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "records/school_db/dm_data.h"

namespace kx {

namespace {

QString IznDate(double day) { return QString::fromLatin1(SQLDate(day).c_str()); }

// QuotedSQL yields Windows-1252 bytes; they are turned back here so that statements are assembled
// as QString and encoded once, in RunIznStatement.
QString IznQuoted(const QString& text) { return Cp1252ToQString(QuotedSQL(text)); }

// The grade of a class name: the number of its first two characters, else
// of its first character, else 0.
int IznClassGrade(const QString& klasse) {
    // Two characters are tried first so that "10a" gives 10 and not 1. For "5b" the pair is no
    // number and the single "5" counts; an empty name gives 0.
    for (int length : {2, 1}) {
        bool ok = false;
        const int n = klasse.size() >= length ? klasse.left(length).toInt(&ok) : 0;
        if (ok) return n;
    }
    return 0;
}

// The class's pupils present on the day: C of the statements.
QString IznClassCondition(const QString& klasse, double day) {
    // Shared by the four class statements; a change here changes all of a class's counts together.
    return QStringLiteral("(Klasse=") + IznQuoted(klasse) + QStringLiteral(") AND ") + PresentPupilsCondition(IznDate(day));
}

// The default alias is the field name that the readers pass to IznCount, so the two must stay
// equal.
QString IznGirls(const QString& alias = QStringLiteral("Maedchen")) {
    return QStringLiteral("SUM(OCCURS('W' IN Geschlecht)) AS ") + alias;
}

// A count of the result: the absolute value, 0 for an empty one.
int IznCount(kxdb::TKXDBQuery& query, const char* field) {
    // A field missing from the result also counts as 0, so a misspelt alias shows up as zeros and
    // not as an error.
    kxplatform::TField* f = query.FindField(field);
    if (f == nullptr || f->IsNull()) return 0;
    return int(std::llabs(std::llround(f->AsFloat())));
}

// The width is a minimum: D2(7) gives "07", but a number with more digits is written in full and
// would shift every later position of the line.
QString D2(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
QString D3(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }
QString D4(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

}  // namespace

QString ZbsSchoolTypeCode(int schulformCode, int stufe) {
    // The grade is the one from IznRowGrade, so 14 or 15 takes the branch for other grades: code
    // 11 with grade 14 gives "03".
    switch (schulformCode) {
        case 1: return stufe == 1 ? QStringLiteral("50") : QStringLiteral("01");
        case 11: return stufe == 5 ? QStringLiteral("01") : QStringLiteral("03");
        case 12: return stufe == 5 ? QStringLiteral("01") : QStringLiteral("04");
        case 13: return stufe == 5 ? QStringLiteral("01") : QStringLiteral("05");
        default: return QStringLiteral("01");
    }
}

int StaatStatistikCode(const QStringList& staaten, const QString& staat) {
    for (const QString& entry : staaten) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Entries without "=" are skipped; the first entry with the code decides, even if it
        // carries no number.
        if (eq < 0 || entry.left(eq).compare(staat, Qt::CaseInsensitive) != 0) continue;
        // Searching starts at the "=", so a "#" within the code is not taken. In
        // "D=Deutschland#000" the "=" is at 1 and the "#" at 13, and "000" gives 0.
        const qsizetype hash = entry.indexOf(QLatin1Char('#'), eq);
        if (hash < 0) return 0;
        bool ok = false;
        const int n = entry.mid(hash + 1).trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

int IznRowGrade(const IznClassRow& row) {
    bool ok = false;
    int grade = row.stufe.trimmed().toInt(&ok);
    if (!ok) grade = 0;
    // The order makes FöAS win: "7" with both cells "J" becomes 14 and then 15. An empty grade
    // cell without either gives 0.
    if (row.foeal == QLatin1String("J")) grade = 14;
    if (row.foeas == QLatin1String("J")) grade = 15;
    return grade;
}

// The aliases Gesamt and Maedchen are read by name in ReadIznGridClasses.
QStringList IznClassGridSQL(double day) {
    const QString d = IznDate(day);
    return {QStringLiteral("SELECT Schulform,Stufe,Klasse,Count(Name) AS Gesamt,") + IznGirls(),
            QStringLiteral("FROM \"schueler.dat\""),
            QStringLiteral("WHERE ") + EnteredByCondition(d),
            QStringLiteral("AND ") + NotLeftByCondition(d),
            QStringLiteral("GROUP BY Klasse"),
            QStringLiteral("ORDER BY Schulform,Stufe,Klasse")};
}

QStringList IznCountsSQL(const QString& klasse, double day) {
    QStringList lines = {QStringLiteral("SELECT Klasse, Count(Name) AS Schueler")};
    // Each pair is the code and the rest of its column; the loop turns the first into
    // ",SUM(OCCURS('W' IN Geschlecht)) AS Maedchen". The leading comma works because Klasse and
    // the pupil count always come before.
    const std::pair<const char*, const char*> sums[] = {
        {"W", "IN Geschlecht)) AS Maedchen"}, {"EV", "IN Religion)) AS RE_EV"},  {"RK", "IN Religion)) AS RE_RK"},
        {"IS", "IN Religion)) AS RE_IS"},     {"O", "IN Religion)) AS RE_O"},     {"EV", "IN Relikurs)) AS TNRE_EV"},
        {"RK", "IN Relikurs)) AS TNRE_RK"},   {"EU", "IN Relikurs)) AS TNRE_WN"}, {"--", "IN Relikurs)) AS TNRE_O"},
    };
    for (const auto& [code, rest] : sums)
        lines << QStringLiteral(",SUM(OCCURS('") + QString::fromLatin1(code) + QStringLiteral("' ") +
                     QString::fromLatin1(rest);
    lines << QStringLiteral("FROM \"schueler.dat\"") << QStringLiteral("WHERE ") + IznClassCondition(klasse, day)
          << QStringLiteral("GROUP BY Klasse");
    return lines;
}

// Narrows the class to pupils whose support began after 1960 and whose Staat is not "D". When none
// qualify there is no group, and the caller's counts stay 0.
QStringList IznSupportSQL(const QString& klasse, double day) {
    return {QStringLiteral("SELECT Klasse,Count(Name) AS Gesamt, ") + IznGirls(),
            QStringLiteral("FROM \"schueler.dat\""),
            QStringLiteral("WHERE (Extract(YEAR FROM Förderbeginn)>1960) AND (Staat<>'D') AND ") +
                IznClassCondition(klasse, day),
            QStringLiteral("GROUP BY Klasse")};
}

QStringList IznNationalitySQL(const QString& klasse, double day) {
    return {QStringLiteral("SELECT Staat, Count(Name) AS Gesamt, ") + IznGirls(),
            QStringLiteral("FROM \"schueler.dat\""), QStringLiteral("WHERE ") + IznClassCondition(klasse, day),
            QStringLiteral("GROUP BY Staat")};
}

// Grouping by the computed year gives one result row per birth year, from which the GEB groups are
// built.
QStringList IznBirthYearSQL(const QString& klasse, double day) {
    return {QStringLiteral("SELECT Extract(YEAR FROM Geburtsdatum) AS Jahrgang, Count(Name) AS Gesamt, ") + IznGirls(),
            QStringLiteral("FROM \"schueler.dat\""), QStringLiteral("WHERE ") + IznClassCondition(klasse, day),
            QStringLiteral("GROUP BY Jahrgang")};
}

void RunIznStatement(kxdb::TKXDBQuery& query, const QStringList& lines) {
    // Closes the previous result before the text is replaced, which lets callers run one statement
    // after another on the same query.
    query.Close();
    std::vector<std::string> sql;
    for (const QString& l : lines) sql.push_back(QStringToCp1252(l));
    query.SetSQL(sql);
    query.Open();
}

std::vector<IznGridClass> ReadIznGridClasses(kxdb::TKXDBQuery& query, double day) {
    std::vector<IznGridClass> out;
    RunIznStatement(query, IznClassGridSQL(day));
    for (query.First(); !query.Eof(); query.Next()) {
        IznGridClass c;
        c.klasse = Cp1252ToQString(query.FieldByName("Klasse").AsString());
        // A pupil without class belongs to no class of the statistics.
        if (c.klasse.isEmpty()) continue;
        c.schulform = Cp1252ToQString(query.FieldByName("Schulform").AsString());
        // Taken from the class name and not from the Stufe column, which the statement uses for
        // sorting.
        c.grade = IznClassGrade(c.klasse);
        c.total = IznCount(query, "Gesamt");
        c.girls = IznCount(query, "Maedchen");
        out.push_back(c);
    }
    query.Close();
    return out;
}

TKlassenZahlen ComputeClassCounts(kxdb::TKXDBQuery& query, const QString& schulform, const QString& klasse,
                                  double day, int grade, const QStringList& staaten) {
    TKlassenZahlen z;
    // 1.
    RunIznStatement(query, IznCountsSQL(klasse, day));
    // Set outside the row check, so a class with no pupils left on the day still yields a complete
    // line with zero counts.
    z.SchulformCode = TStatistik::GetSchulformCode(schulform);
    z.Klasse = klasse;
    z.Stufe = grade;
    query.First();
    if (!query.Eof()) {
        z.Schueler = IznCount(query, "Schueler");
        z.Maedchen = IznCount(query, "Maedchen");
        z.ReligionEV = IznCount(query, "RE_EV");
        z.ReligionRK = IznCount(query, "RE_RK");
        z.ReligionIS = IznCount(query, "RE_IS");
        z.ReligionO = IznCount(query, "RE_O");
        z.UnterrichtEV = IznCount(query, "TNRE_EV");
        z.UnterrichtRK = IznCount(query, "TNRE_RK");
    }
    // What the named codes leave over: 25 pupils with 10, 8, 2 and 3 leave 2. The absolute value
    // keeps a minus sign out of the four-digit field when overlapping matches exceed the number of
    // pupils.
    z.ReligionRest = std::abs(z.Schueler - z.ReligionEV - z.ReligionRK - z.ReligionIS - z.ReligionO);
    z.UnterrichtRest = std::abs(z.Schueler - z.UnterrichtEV - z.UnterrichtRK);
    z.UnterrichtWN = 0;
    // Always 13 characters: code 11, grade 5, 25 pupils and 12 girls give "ZBS0100250012".
    z.ZbsGruppe = QStringLiteral("ZBS") + ZbsSchoolTypeCode(z.SchulformCode, z.Stufe) + D4(z.Schueler) + D4(z.Maedchen);
    // 2.
    RunIznStatement(query, IznSupportSQL(klasse, day));
    query.First();
    if (!query.Eof()) {
        z.FoerderNichtdeutsch = IznCount(query, "Gesamt");
        z.FoerderNichtdeutschMaedchen = IznCount(query, "Maedchen");
    }
    // 3.
    RunIznStatement(query, IznNationalitySQL(klasse, day));
    for (query.First(); !query.Eof(); query.Next()) {
        const int number = StaatStatistikCode(staaten, Cp1252ToQString(query.FieldByName("Staat").AsString()));
        // Number 7 with 3 pupils and 1 girl adds "STA00700030001". A code that is unknown or has
        // number 0, as in the entry "D=Deutschland#000", adds nothing.
        if (number > 0)
            z.StaGruppen += QStringLiteral("STA") + D3(number) + D4(IznCount(query, "Gesamt")) +
                            D4(IznCount(query, "Maedchen"));
    }
    // 4.
    RunIznStatement(query, IznBirthYearSQL(klasse, day));
    for (query.First(); !query.Eof(); query.Next()) {
        kxplatform::TField& year = query.FieldByName("Jahrgang");
        // A missing birth date becomes year 0 and so fails the test below; such pupils are in the
        // class total but in no GEB group.
        const int y = year.IsNull() ? 0 : year.AsInteger();
        if (y > 1970)
            z.GebGruppen += QStringLiteral("GEB") + D4(y) + D4(IznCount(query, "Gesamt")) + D4(IznCount(query, "Maedchen"));
    }
    query.Close();
    // 5.
    if (z.SchulformCode == 1 && z.Stufe > 2) z.FspGruppe = QStringLiteral("FSP11") + D4(z.Schueler);
    return z;
}

QString KlimpLine(const TKlassenZahlen& z, const IznClassRow& row) {
    // Takes one character at most and fills in the default for an empty cell, so the field is
    // exactly one wide.
    const auto cell = [](const QString& text, const char* empty) {
        return text.isEmpty() ? QString::fromLatin1(empty) : text.left(1);
    };
    // Cutting comes before padding: "5a" gets eight blanks, and a name of 12 characters loses its
    // last two.
    QString line = D2(z.SchulformCode) + z.Klasse.left(10).leftJustified(10, QLatin1Char(' '));
    line += cell(row.so, "0") + QStringLiteral("NN") + cell(row.igk, "N") + cell(row.foeal, "N") +
            cell(row.foeas, "N") + QStringLiteral("JG");
    line += D2(z.Stufe);
    // The order of this list is the column order of the file; swapping two entries would exchange
    // their meaning for the reader.
    for (int n : {z.Schueler, z.FoerderNichtdeutsch, z.FoerderNichtdeutschMaedchen, z.ReligionEV, z.ReligionRK,
                  z.ReligionIS, z.ReligionRest, z.ReligionO, z.UnterrichtEV, z.UnterrichtRK, z.UnterrichtWN,
                  z.UnterrichtRest})
        line += D4(n);
    line += QStringLiteral("000000") + QStringLiteral("000000000000");
    // The groups of varying number stand at the end, behind the fixed positions, so their length
    // moves none of those.
    line += z.ZbsGruppe + z.StaGruppen + z.FspGruppe + z.GebGruppen;
    return line;
}

QStringList BuildKlimpLines(kxdb::TKXDBQuery& query, const QString& schoolNumber,
                            const std::vector<IznClassRow>& rows, double day, const QStringList& staaten,
                            QStringList* cutNames, const std::function<void(int)>& progress) {
    QStringList lines = {QStringLiteral("HDR.KLIMP.") + schoolNumber};
    int done = 0;
    for (const IznClassRow& row : rows) {
        const TKlassenZahlen z = ComputeClassCounts(query, row.schulform, row.klasse, day, IznRowGrade(row), staaten);
        // The line carries the cut name, but the database was queried with the full one. Names are
        // appended; the caller's list is not cleared first.
        if (row.klasse.size() > 10 && cutNames != nullptr) *cutNames << row.klasse;
        lines << KlimpLine(z, row);
        // Counts from 1 and runs after the row is done, so the last call equals the number of
        // rows. An empty function is skipped.
        if (progress) progress(++done);
    }
    return lines;
}

bool SaveKlimpFile(const QString& fileName, const QStringList& lines) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an existing
    // file survives a failed write.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const QString& line : lines) {
        // The file is opened without text mode, so the line ends are written exactly as given
        // here.
        const std::string bytes = QStringToCp1252(line) + "\r\n";
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            file.cancelWriting();
            return false;
        }
    }
    // False as well when the finished file cannot be put in place of the target.
    return file.commit();
}

}  // namespace kx
