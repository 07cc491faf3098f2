// The statements the school program itself sends parse, with the tree the
// executors will need. Texts are built as the program builds them: lines
// joined with CR LF, values quoted, dates as 'yyyy-mm-dd', named parameters
// already turned into "?" by the query component. Names are Windows-1252.
#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"

using kxtest::SqlDump;

namespace {
namespace sql_program_statements_test {

// One statement with what its parse tree must show. The tree is checked through its text dump, the
// first line in full and the rest by an excerpt, so a case pins the part it is about and leaves
// other lines, such as those for text or flags, free to change. The fields are plain pointers to
// string literals, which live as long as the program, so copying a case into the parameter list
// raises no question of ownership.
struct ProgramCase {
    // Shown in place of the parameter when a case fails. It may contain spaces because it does not
    // become part of the test's name: the suite is given no name generator, so GoogleTest numbers
    // the cases 0, 1, 2 and so on, and a case inserted in the middle shifts the numbers after it.
    const char* name;
    // Line breaks in the text count for the expected positions. In the class list the third line
    // is FROM schueler, and since FROM and the blank take columns 1 to 5, the table stands at 3:6.
    // A quoted file name is placed at its opening quote, so in the absences per pupil of a class
    // the second table, after 5 + 16 + 4 characters, stands at 5:26. Wrapping such a text
    // differently moves these numbers.
    const char* sql;
    // Compared as a whole, so it holds the statement kind without a line break, such as SELECT or
    // DROP TABLE.
    const char* kind;     // first line of the dump
    // Matched as one run of text: the lines must stand directly under one another in the dump, so
    // a case that wants two distant lines has to include those between them. In entry dates the
    // excerpt goes from table 1 straight to group 1 and order 1, which works because that
    // statement has no WHERE to put a line in between; the class list has one and must include it.
    const char* excerpt;  // lines that must appear in the dump, in this order
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ProgramCase. Without it a failure would show the parameter as raw bytes, here four pointers,
// which tell nothing about the statement.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own: TestWithParam supplies GetParam, and GoogleTest makes a new fixture
// object for each case, so cases do not affect one another through it.
class ProgramStatements : public ::testing::TestWithParam<ProgramCase> {};

// Runs once per case of the SchoolProgram list below. The checks go from coarse to fine: the
// statement must parse at all, then be of the right kind, then show the excerpt. Parsing alone
// would not do, as a wrongly grouped condition parses too; in promote class, four conditions
// joined by AND must nest to the left, as AND(AND(AND(1,2),3),4).
TEST_P(ProgramStatements, Parse) {
    const ProgramCase& c = GetParam();
    // Declared outside the assertion because ASSERT_NO_THROW puts its statement in a try block of
    // its own; a variable declared there would be gone before the checks below.
    std::string dump;
    // A parse error surfaces as an exception from SqlDump. The fatal form ends the test here,
    // since the dump would stay empty and the two checks below would add failures that say nothing
    // new.
    ASSERT_NO_THROW(dump = SqlDump(c.sql)) << c.sql;
    // Cuts the dump at its first line break. For DROP TABLE the break is at index 10, so substr
    // keeps those ten characters. If the dump had a single line, find would return npos and substr
    // would take the whole text, which is still the first line.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), c.kind);
    // Lines outside the excerpt are not looked at: the categories case checks its target and says
    // nothing of its group or order. The line break that ends an excerpt matters, as it makes the
    // last line complete: \Memory\TMP with its break does not match a target named \Memory\TMP2.
    // On failure the full dump is printed, so the differing line can be read from it.
    EXPECT_NE(dump.find(c.excerpt), std::string::npos) << dump;
}

// A macro and not a constant, because the compiler joins adjacent string literals and a named
// constant cannot take part in that. Like any macro it ignores the namespace around it and stays
// defined to the end of the translation unit.
#define CRLF "\r\n"

// The excerpts use the dump's notation, operator first and operands in parentheses. Some forms are
// folded into others: IS NULL appears as =(Abgangdatum,NULL), IS NOT NULL as <>(Abgangdatum,NULL),
// and || as +. Parameters are numbered in the order they are written, so update setting has ?1 to
// ?4 in SET and ?5 in WHERE. Bytes such as \xFC are written as escapes to stay independent of the
// source encoding; an escape takes in the hex digits that follow it, so a letter from a to f
// coming next would need a new literal.
INSTANTIATE_TEST_SUITE_P(
    SchoolProgram, ProgramStatements,
    ::testing::Values(
        // Pick lists: a memory table per list, grouped and ordered.
        ProgramCase{"class list",
                    "SELECT Klasse" CRLF "INTO \"\\Memory\\Klassen\"" CRLF "FROM schueler" CRLF
                    "WHERE (Zugangdatum<='2024-08-01')" CRLF
                    "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))" CRLF "GROUP BY Klasse" CRLF
                    "ORDER BY Klasse",
                    "SELECT",
                    "target: \\Memory\\Klassen\n"
                    "field 1: column Klasse name=Klasse \"Klasse\"\n"
                    "table 1: schueler in \\daten\\schule at 3:6\n"
                    "where: AND(<=(Zugangdatum,'2024-08-01'),OR(>(Abgangdatum,'2024-08-01'),=(Abgangdatum,NULL)))\n"
                    "group 1: column Klasse \"Klasse\"\n"
                    "order 1: column Klasse \"Klasse\"\n"},
        ProgramCase{"entry dates", "SELECT Zugangdatum" CRLF "INTO \"\\Memory\\TMP\"" CRLF "FROM \"schueler.dat\"" CRLF
                                   "GROUP BY Zugangdatum" CRLF "ORDER BY Zugangdatum DESC",
                    "SELECT",
                    "table 1: schueler in \\daten\\schule at 3:6\n"
                    "group 1: column Zugangdatum \"Zugangdatum\"\n"
                    "order 1: column Zugangdatum desc \"Zugangdatum DESC\"\n"},
        ProgramCase{"drop memory table", "DROP TABLE IF EXISTS \"\\Memory\\Klassen\"", "DROP TABLE",
                    "flags: live if-exists\ntarget: \\Memory\\Klassen\n"},
        ProgramCase{"categories", "SELECT Kategorie INTO \"\\Memory\\TMP\" FROM \"dokumente.dat\" GROUP BY Kategorie "
                                  "ORDER BY Kategorie",
                    "SELECT", "target: \\Memory\\TMP\n"},
        // Settings store.
        ProgramCase{"setting value", "SELECT VI FROM Einstellungen WHERE Kategorie=? AND Name=?", "SELECT",
                    "where: AND(=(Kategorie,?1),=(Name,?2))\n"},
        ProgramCase{"setting id", "SELECT ID FROM Einstellungen WHERE (Kategorie=?) AND (Name=?)", "SELECT",
                    "where: AND(=(Kategorie,?1),=(Name,?2))\n"},
        ProgramCase{"count entries", "SELECT COUNT (ID) AS Anzahl FROM einstellungen WHERE Kategorie ='TERMINE-2023-2'",
                    "SELECT", "field 1: COUNT of column ID alias=Anzahl \"COUNT (ID) AS Anzahl\"\n"},
        ProgramCase{"delete entries", "DELETE FROM einstellungen WHERE Kategorie ='SLE-2023-2'", "DELETE",
                    "table 1: einstellungen in \\daten\\schule at 0:0\nwhere: =(Kategorie,'SLE-2023-2')\n"},
        ProgramCase{"insert setting",
                    "INSERT INTO Einstellungen (Kategorie, Name, Typ, VI) VALUES (?, ?, ?, ?)", "INSERT",
                    "column 1: Kategorie\ncolumn 2: Name\ncolumn 3: Typ\ncolumn 4: VI\n"
                    "value 1: ?1 \"?\"\nvalue 2: ?2 \"?\"\nvalue 3: ?3 \"?\"\nvalue 4: ?4 \"?\"\n"},
        ProgramCase{"update setting",
                    "UPDATE Einstellungen SET Kategorie=?, Name=?, Typ=?, VI=? WHERE ID=?", "UPDATE",
                    "column 1: Kategorie\ncolumn 2: Name\ncolumn 3: Typ\ncolumn 4: VI\n"
                    "value 1: ?1 \"?\"\nvalue 2: ?2 \"?\"\nvalue 3: ?3 \"?\"\nvalue 4: ?4 \"?\"\nwhere: =(ID,?5)\n"},
        ProgramCase{"print settings",
                    "SELECT *, VS AS Bezeichnung FROM Einstellungen" CRLF "WHERE UPPER(Kategorie) <>'DATEI'" CRLF
                    "AND Kategorie ='SCHULE'" CRLF "ORDER BY Kategorie,Nr,Name",
                    "SELECT",
                    "field 1: column * name= \"*\"\nfield 2: column VS alias=Bezeichnung \"VS AS Bezeichnung\"\n"},
        // Search: the display expression and prefix search.
        ProgramCase{"pupil search",
                    "SELECT ID, SNR, Name, Vorname, Klasse, (Name||', '||Vorname||' '||Klasse) AS Eintrag FROM schueler "
                    "WHERE LOWER(Name) LIKE LOWER(?)",
                    "SELECT",
                    "field 6: expr +(+(+(+(Name,', '),Vorname),' '),Klasse) alias=Eintrag "
                    "\"(Name||', '||Vorname||' '||Klasse) AS Eintrag\"\n"},
        ProgramCase{"pupil by name", "SELECT ID FROM schueler" CRLF
                                     "WHERE ((Name='O''Neill') AND (Vorname='Ann') AND (Geburtsdatum='2015-03-01'))",
                    "SELECT", "where: AND(AND(=(Name,'O''Neill'),=(Vorname,'Ann')),=(Geburtsdatum,'2015-03-01'))\n"},
        // Absences.
        ProgramCase{"absence list",
                    "SELECT * " CRLF "INTO \"\\Memory\\tmp\"" CRLF "FROM fehlzeiten" CRLF "WHERE (SchuelerID=17)" CRLF
                    "AND (Datum>='2024-08-01') AND (Datum <='2025-07-31')" CRLF "ORDER BY Datum DESC",
                    "SELECT",
                    "where: AND(AND(=(SchuelerID,17),>=(Datum,'2024-08-01')),<=(Datum,'2025-07-31'))\n"},
        ProgramCase{"absence sums",
                    "SELECT SchuelerID,SUM(FTG_E) AS SUM_FTGE, SUM(FTG_UE) AS SUM_FTGUE" CRLF
                    ",SUM(FST_E) AS SUM_FSTE, SUM(FST_UE) AS SUM_FSTUE" CRLF "INTO \"\\Memory\\tmp\"" CRLF
                    "FROM fehlzeiten" CRLF "WHERE (SchuelerID=17)" CRLF
                    "AND (Datum>='2024-08-01') AND (Datum <='2025-07-31')" CRLF "GROUP BY SchuelerID",
                    "SELECT",
                    "field 2: SUM of column FTG_E alias=SUM_FTGE \"SUM(FTG_E) AS SUM_FTGE\"\n"
                    "field 3: SUM of column FTG_UE alias=SUM_FTGUE \"SUM(FTG_UE) AS SUM_FTGUE\"\n"
                    "field 4: SUM of column FST_E alias=SUM_FSTE \"SUM(FST_E) AS SUM_FSTE\"\n"},
        ProgramCase{"absences per pupil of a class",
                    "SELECT s.ID,s.Name,s.Vorname,s.Geschlecht, SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE" CRLF
                    ", SUM(FST_E) AS SUMFSTE, SUM(FST_UE) AS SUMFSTUE " CRLF
                    ", SUM(VSP_E) AS SUMVSPE, SUM(VSP_UE) AS SUMVSPUE " CRLF "INTO \"\\Memory\\tmp\"" CRLF
                    "FROM \"fehlzeiten.dat\" f, \"schueler.dat\" s" CRLF
                    "WHERE (s.Klasse='5a') AND (f.SchuelerID=s.ID)" CRLF
                    "AND (Datum>='2024-08-01') AND (Datum <='2025-07-31')" CRLF "GROUP By s.ID" CRLF
                    "ORDER BY s.Geschlecht,s.Name,s.Vorname",
                    "SELECT",
                    "table 1: fehlzeiten in \\daten\\schule as f at 5:6\n"
                    "table 2: schueler in \\daten\\schule as s at 5:26\n"
                    "where: AND(AND(AND(=(s.Klasse,'5a'),=(f.SchuelerID,s.ID)),>=(Datum,'2024-08-01')),"
                    "<=(Datum,'2025-07-31'))\n"
                    "group 1: column s.ID \"s.ID\"\n"},
        ProgramCase{"delete absence", "DELETE FROM fehlzeiten WHERE ID=42", "DELETE", "where: =(ID,42)\n"},
        ProgramCase{"delete pupil absences", "DELETE FROM fehlzeiten" CRLF "WHERE (SchuelerID=17)", "DELETE",
                    "where: =(SchuelerID,17)\n"},
        ProgramCase{"delete all absences", "DELETE FROM Fehlzeiten", "DELETE",
                    "table 1: Fehlzeiten in \\daten\\schule at 0:0\n"},
        // Statistics pages.
        ProgramCase{"statistics overview",
                    "SELECT Schulform, Klasse, Count(Name) AS Sch\xFCler" CRLF ",SUM(OCCURS('M' IN Geschlecht)) AS M" CRLF
                    ",SUM(OCCURS('W' IN Geschlecht)) AS W" CRLF ",SUM(OCCURS('D' IN Staat)) AS Deutsch" CRLF
                    ",SUM(OCCURS('IS' IN Religion)) AS IS" CRLF "FROM schueler" CRLF
                    "WHERE (Zugangdatum<='2024-08-01')" CRLF
                    "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))" CRLF "GROUP BY Klasse" CRLF
                    "ORDER BY Schulform,Klasse",
                    "SELECT",
                    "field 3: COUNT of column Name alias=Sch\xFCler \"Count(Name) AS Sch\xFCler\"\n"
                    "field 4: SUM of expr OCCURS('M',Geschlecht) alias=M \"SUM(OCCURS('M' IN Geschlecht)) AS M\"\n"},
        ProgramCase{"statistics birth years",
                    "SELECT Schulform, Klasse, Extract(Year FROM Geburtsdatum) As Geburtsjahr, Count(Klasse) AS "
                    "Sch\xFCler" CRLF ",SUM(OCCURS('M' IN Geschlecht)) AS M" CRLF
                    "FROM \"schueler.dat\"" CRLF "WHERE (Zugangdatum<='2024-08-01')" CRLF
                    "AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))" CRLF "GROUP BY Klasse,Geburtsjahr" CRLF
                    "ORDER BY Schulform,Klasse,Geburtsjahr",
                    "SELECT",
                    "field 3: expr EXTRACT YEAR(Geburtsdatum) alias=Geburtsjahr "
                    "\"Extract(Year FROM Geburtsdatum) As Geburtsjahr\"\n"},
        ProgramCase{"statistics nationality",
                    "SELECT Schulform, Klasse, Staat As Staatsangeh\xF6rigkeit, Count(Staat) AS Sch\xFCler" CRLF
                    "FROM \"schueler.dat\"" CRLF "WHERE (Fahrsch\xFCler=TRUE) AND (Zugangdatum<='2024-08-01')" CRLF
                    "AND (AuF\xF6<>'0')" CRLF "AND (Betreuungsgruppe IS Not Null)" CRLF "GROUP BY Schulform,Staat" CRLF
                    "ORDER BY Sch\xFCler DESC",
                    "SELECT",
                    "where: AND(AND(AND(=(Fahrsch\xFCler,TRUE),<=(Zugangdatum,'2024-08-01')),<>(AuF\xF6,'0')),"
                    "<>(Betreuungsgruppe,NULL))\n"},
        ProgramCase{"statistics absences",
                    "SELECT Schulform,Klasse" CRLF
                    ", SUM(FTG_E) AS FTGE, SUM(FTG_UE) AS FTGUE,(SUM(FTG_E)+SUM(FTG_UE)) AS FTG" CRLF
                    "FROM fehlzeiten f, schueler s" CRLF "WHERE (f.SchuelerID=s.ID)" CRLF
                    "AND (Datum>='2024-08-01') AND (Datum <='2025-07-31')" CRLF "GROUP BY Klasse" CRLF
                    "ORDER BY Schulform,Klasse",
                    "SELECT",
                    "field 5: expr +(SUM(FTG_E),SUM(FTG_UE)) with aggregates alias=FTG "
                    "\"(SUM(FTG_E)+SUM(FTG_UE)) AS FTG\"\n"
                    "aggregate 1: SUM of column FTG_E name= \"SUM(FTG_E)\"\n"
                    "aggregate 2: SUM of column FTG_UE name= \"SUM(FTG_UE)\"\n"},
        // Bulk changes, promotion and leaving.
        ProgramCase{"mark field change", "UPDATE schueler" CRLF "SET Klasse='6b'" CRLF "WHERE (M0=True)", "UPDATE",
                    "column 1: Klasse\nvalue 1: '6b' \"'6b'\"\nwhere: =(M0,TRUE)\n"},
        ProgramCase{"textbook paid", "UPDATE schueler" CRLF "SET LMABezahlt=True" CRLF
                                     "WHERE (Klasse ='5a') AND LMATeilnahme=True",
                    "UPDATE", "where: AND(=(Klasse,'5a'),=(LMATeilnahme,TRUE))\n"},
        ProgramCase{"promote class",
                    "UPDATE schueler" CRLF "SET Klasse=?" CRLF ", Schulform=?" CRLF ", Stufe=?" CRLF
                    "WHERE (Abgangdatum IS NULL)" CRLF "AND (Klasse=?)" CRLF "AND (Zugangdatum<=?) AND (NV<>?)",
                    "UPDATE",
                    "value 1: ?1 \"?\"\nvalue 2: ?2 \"?\"\nvalue 3: ?3 \"?\"\n"
                    "where: AND(AND(AND(=(Abgangdatum,NULL),=(Klasse,?4)),<=(Zugangdatum,?5)),<>(NV,?6))\n"},
        ProgramCase{"class left",
                    "UPDATE schueler" CRLF "SET Abgangstufe=Stufe" CRLF ", Abgangdatum=?" CRLF
                    "WHERE (Abgangdatum IS NULL)" CRLF "AND (M0=?)" CRLF "AND (Zugangdatum<=?) AND (NV<>?)",
                    "UPDATE", "column 1: Abgangstufe\ncolumn 2: Abgangdatum\nvalue 1: Stufe \"Stufe\"\n"},
        ProgramCase{"delete old pupils",
                    "DELETE FROM schueler WHERE (Abgangdatum IS NOT NULL) AND (Abgangdatum<='2024-07-31')", "DELETE",
                    "where: AND(<>(Abgangdatum,NULL),<=(Abgangdatum,'2024-07-31'))\n"},
        // Documents and notes.
        ProgramCase{"notes of a pupil",
                    "SELECT d.*, s.ID, s.Name, s.Vorname, s.Klasse, s.Stufe, s.Schulform FROM \"dokumente.dat\" d, "
                    "\"schueler.dat\" s WHERE d.SID=17 AND s.ID=d.SID AND Typ='NOTIZ' AND Kategorie='Elterngespr' "
                    "ORDER BY d.DatumE DESC",
                    "SELECT",
                    "field 1: column d.* name= \"d.*\"\nfield 2: column s.ID name=ID \"s.ID\"\n"},
        ProgramCase{"delete notes", "DELETE FROM dokumente WHERE SID=17 AND Typ='NOTIZ'", "DELETE",
                    "where: AND(=(SID,17),=(Typ,'NOTIZ'))\n"},
        ProgramCase{"report-card data", "SELECT z.*" CRLF "FROM zeugnisdaten z" CRLF "WHERE (z.SID=17)" CRLF
                                        "AND (Jahr=2024)" CRLF "AND (Halbjahr=1)" CRLF "ORDER BY Feldart",
                    "SELECT", "table 1: zeugnisdaten in \\daten\\schule as z at 2:6\n"},
        // Lists of the report module.
        ProgramCase{"birthday list",
                    "SELECT *" CRLF
                    ", Extract(YEAR FROM Geburtsdatum) As Jahr, Extract(MONTH FROM Geburtsdatum) As Monat, "
                    "Extract(DAY FROM Geburtsdatum) As Tag," CRLF "2025-Extract(YEAR FROM Geburtsdatum) AS "
                    "GebInKalenderjahr" CRLF "FROM \"schueler.dat\" WHERE Geburtsdatum IS NOT NULL" CRLF
                    "AND (M0=True)" CRLF "ORDER BY Monat, Tag",
                    "SELECT",
                    "field 5: expr -(2025,EXTRACT YEAR(Geburtsdatum)) alias=GebInKalenderjahr "
                    "\"2025-Extract(YEAR FROM Geburtsdatum) AS GebInKalenderjahr\"\n"},
        ProgramCase{"subject list",
                    "SELECT *" CRLF "FROM \"schueler.dat\"" CRLF "WHERE (Zugangdatum<='2024-08-01')" CRLF
                    "AND (OCCURS('EV' IN Religion) >0)" CRLF "ORDER BY Klasse,Name,Vorname",
                    "SELECT", "where: AND(<=(Zugangdatum,'2024-08-01'),>(OCCURS('EV',Religion),0))\n"},
        ProgramCase{"textbook payers",
                    "SELECT ID,Name,Vorname,Klasse, CAST(ID AS CHAR(6)) AS Nr, REPEAT('*' FOR 3) AS S" CRLF
                    "FROM schueler WHERE Klasse LIKE '5%'",
                    "SELECT", "where: LIKE(Klasse,'5%')\n"},
        ProgramCase{"absence report",
                    "SELECT" CRLF "SUM(f.FTG_E) AS FTGE, SUM(f.FTG_UE) AS FTGUE" CRLF
                    ",s.Schulform, s.Stufe, s.Klasse, s.Name, s.Vorname, s.ID" CRLF "FROM fehlzeiten f, schueler s" CRLF
                    "WHERE (f.Datum>='2024-08-01') AND (f.Datum <='2025-07-31')" CRLF "AND (s.ID=f.SchuelerID)" CRLF
                    "AND Klasse LIKE '5a%'" CRLF "GROUP BY s.ID" CRLF "ORDER BY s.Name",
                    "SELECT", "field 1: SUM of column f.FTG_E alias=FTGE \"SUM(f.FTG_E) AS FTGE\"\n"}));

}  // namespace sql_program_statements_test
}  // namespace
