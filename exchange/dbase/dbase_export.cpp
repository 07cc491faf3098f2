/*
 * Writes pupil data from the school database to dBase files in three variants: a general list, one
 * for the health office and one of bus pupils. Each variant pairs a column list, which maps dBase
 * fields to source columns, with texts and a suggested file name, and hands RunDbfExport a
 * callback that fills the writer. The first two walk the shared pupil table, the third runs its
 * own query into a temporary memory table. Columns are addressed by their position in the list, so
 * the writer and the callback must use the same list. Saving comes only after the callback has
 * returned true.
 */
#include "exchange/dbase/dbase_export.h"

#include <QFileInfo>
#include <functional>

#include "core/domain/qvschule.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/drawn/drawn_input.h"

namespace kx {

using kxdbase::TDbfField;
using kxdbase::TDbfWriter;

namespace {

// Without a source the dBase name doubles as the source column: DbfText("Name", 40) reads Name,
// while DbfText("SNR", 6, "ID") stores ID under SNR. The separate source exists because dBase
// field names hold at most 10 characters, too few for Geburtsdatum.
DbfExportColumn DbfText(const char* name, int width, const char* source = nullptr) {
    return {TDbfField{name, 'C', width, 0}, source != nullptr ? source : name};
}
// Nine digits without decimals, to match SetInteger in WriteDbfRecord; the largest value that fits
// is 999999999.
DbfExportColumn DbfNumber(const char* name, const char* source) { return {TDbfField{name, 'N', 9, 0}, source}; }
DbfExportColumn DbfDate(const char* name, const char* source) { return {TDbfField{name, 'D', 8, 0}, source}; }

// Keeps the order of the columns, because WriteDbfRecord uses a column's index as the writer's
// field index.
std::vector<TDbfField> FieldsOf(const std::vector<DbfExportColumn>& columns) {
    std::vector<TDbfField> out;
    for (const DbfExportColumn& c : columns) out.push_back(c.field);
    return out;
}

// Step 4 for one source row: a new record from the row's columns. A date of
// day 1 or before counts as none and stays empty; so does a NULL value.
void WriteDbfRecord(TDbfWriter& writer, const std::vector<DbfExportColumn>& columns, const kxplatform::TDataSet& row) {
    writer.Append();
    try {
        for (int i = 0; i < int(columns.size()); ++i) {
            // The lookup goes by source name in each row. A name the row does not have leaves the
            // field empty instead of failing the record, so a misspelt source shows up only as an
            // empty column.
            const kxplatform::TField* f = row.FindField(columns[std::size_t(i)].source);
            if (f == nullptr || f->IsNull()) continue;
            switch (columns[std::size_t(i)].field.type) {
                case 'C':
                    // The database text is Windows-1252 bytes; without the conversion umlauts
                    // would reach the writer wrongly.
                    writer.SetText(i, Cp1252ToQString(f->AsString()));
                    break;
                case 'N':
                    writer.SetInteger(i, f->AsInteger());
                    break;
                case 'D': {
                    const double day = f->AsDateTime();
                    if (day > 1) {
                        int y = 0, m = 0, d = 0;
                        kxplatform::DecodeDate(day, y, m, d);
                        writer.SetDate(i, y, m, d);
                    }
                    break;
                }
                default:
                    break;
            }
        }
        // Inside the try block, so that a failing Post also ends in Cancel and no half-filled
        // record stays open before the next Append.
        writer.Post();
    } catch (const std::exception&) {
        // A record that cannot be filled is dropped; the export goes on.
        writer.Cancel();
    }
}

// The columns are held by reference and must outlive the export; the column functions return
// static lists. The texts content and closing go into the final dialog as markup, unescaped, so
// special characters in them must already be written as HTML.
struct ExportKind {
    const std::vector<DbfExportColumn>& columns;
    QString title;
    QString fileName;
    bool documentsFolder;
    QString content;  // before the file name
    QString closing;  // after the folder
};

// Steps 3, 5 and 6 around fill (step 4).
void RunDbfExport(TdmData& dm, const ExportKind& kind, const std::function<bool(TDbfWriter&)>& fill) {
    FileDialogSpec spec;
    spec.caption = kind.title;
    // With documentsFolder the dialog is offered a full path in the documents folder, otherwise
    // just the bare file name.
    spec.folder = kind.documentsFolder ? JoinPath(GetMyDocumentsFolder(), kind.fileName) : kind.fileName;
    spec.filter = QStringLiteral("dBase IV-Datei (*.dbf *.DBF)");
    spec.defaultSuffix = QStringLiteral("DBF");
    const QString chosen = Ui().SaveFileName(spec);
    if (chosen.isEmpty()) return;
    const QString path = NativePath(chosen);

    TDbfWriter writer(FieldsOf(kind.columns));
    {
        // Lives only in this block, so it is gone before the sound and the closing dialog.
        HourglassCursor hourglass;
        // A callback that returns false has already shown its own message; nothing is saved and no
        // success is reported.
        if (!fill(writer)) return;
        int y = 0, m = 0, d = 0;
        kxplatform::DecodeDate(CurrentClock().Today(), y, m, d);
        try {
            // Only a TDbfError becomes a message here; any other exception type passes on to the
            // caller.
            writer.SaveToFile(path, y, m, d);
        } catch (const kxdbase::TDbfError& e) {
            Ui().MessageBox(QString::fromStdString(e.what()), dm.Prog().ProductName, UiIcon::Error);
            return;
        }
    }
    if (dm.SignalSound) dm.SignalSound();
    const QFileInfo info(path);
    TaskDialogSpec done;
    done.title = dm.Prog().ProductName;
    done.icon = UiIcon::Information;
    done.instruction = QStringLiteral("Datenexport abgeschlossen");
    // The file name and folder are escaped because the text is HTML: a folder named A&B would
    // otherwise be read as the start of an entity.
    done.content = kind.content + QStringLiteral("<br><br><b>") + info.fileName().toHtmlEscaped() +
                   QStringLiteral("</b><br><br>im Ordner<b><br><br><b>") +
                   WithTrailingBackslash(info.absolutePath()).toHtmlEscaped() + QStringLiteral("</b>") + kind.closing;
    done.commonButtons = ubOk;
    Ui().TaskDialog(done);
}

// Step 4 of the general and the health-office export: the pupil table's
// current view in its order; the position is kept.
bool FillFromPupilView(TdmData& dm, TDbfWriter& writer, const std::vector<DbfExportColumn>& columns) {
    kxdb::TKXDBTable& t = dm.tbDaten;
    // A closed table counts as success with no rows, so the export goes on and saves a file
    // without records.
    if (!t.Active()) return true;
    // Stands before DisableControls and outside the try block: if it throws, the controls have not
    // been disabled yet.
    t.CheckBrowseMode();
    t.DisableControls();
    kxplatform::TBookmark mark;
    bool marked = false;
    try {
        // An empty table has no row to mark; the flag keeps GotoBookmark from being called with an
        // unset bookmark.
        if (!t.IsEmpty()) {
            mark = t.GetBookmark();
            marked = true;
        }
        // WriteDbfRecord handles a bad record itself, so the catch below is reached by errors in
        // moving through the table, not by a single unreadable value.
        for (t.First(); !t.Eof(); t.Next()) WriteDbfRecord(writer, columns, t);
        if (marked) t.GotoBookmark(mark);
    } catch (const std::exception&) {
        t.EnableControls();
        Ui().MessageBox(QStringLiteral("Fehler 301: Schülerdaten können nicht gelesen werden"), dm.Prog().ProductName,
                        UiIcon::Error);
        return false;
    }
    t.EnableControls();
    return true;
}

// Runs after success and after failure. IF EXISTS covers a query that failed before creating the
// table, and errors are swallowed so that cleaning up cannot spoil a finished export.
void DropBusTable(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
        q.SetSQL(std::string("DROP TABLE IF EXISTS \"\\Memory\\TMP\""));
        q.ExecSQL();
        q.Close();
    } catch (const std::exception&) {
    }
}

}  // namespace

// SNR is text here but a number in the other two lists. The list is static, so the returned
// reference stays valid for ExportKind.
const std::vector<DbfExportColumn>& SchuelerDbfColumns() {
    static const std::vector<DbfExportColumn> columns = {
        DbfText("SNR", 6, "ID"),       DbfText("Name", 40),           DbfText("Vorname", 40),
        DbfText("Geschlecht", 1),      DbfDate("Gebdatum", "Geburtsdatum"), DbfText("Gebort", 40, "Geburtsort"),
        DbfText("Staat", 4),           DbfText("Religion", 4),        DbfText("Schulform", 6),
        DbfNumber("Stufe", "Stufe"),   DbfText("Klasse", 8),          DbfText("Strasse", 40),
        DbfText("PLZ", 8),             DbfText("Ort", 40),            DbfText("Ortsteil", 40),
        DbfText("Telefon", 40, "Telefon1"), DbfText("EMail", 40),     DbfText("EB1Anrede", 8),
        DbfText("EB1Name", 40),        DbfText("EB1Vorname", 40),     DbfText("EB2Anrede", 8),
        DbfText("EB2Name", 40),        DbfText("EB2Vorname", 40),
    };
    return columns;
}

const std::vector<DbfExportColumn>& GesundheitsamtDbfColumns() {
    static const std::vector<DbfExportColumn> columns = {
        DbfNumber("SNR", "ID"),   DbfText("Klasse", 8),  DbfText("Name", 40),
        DbfText("Vorname", 40),   DbfText("Geschlecht", 1), DbfDate("Gebdatum", "Geburtsdatum"),
        DbfText("Gebort", 40, "Geburtsort"), DbfText("Staat", 4), DbfText("Religion", 4),
        DbfText("Strasse", 40),   DbfText("PLZ", 8),     DbfText("Ort", 40),
        DbfText("Telefon", 40, "Telefon1"),
    };
    return columns;
}

// Every source named here must also be in the SELECT list of BusPupilsSQL; a column added only
// here would stay empty in the file.
const std::vector<DbfExportColumn>& FahrschuelerDbfColumns() {
    static const std::vector<DbfExportColumn> columns = {
        DbfNumber("SNR", "ID"),   DbfText("Klasse", 8),  DbfText("Name", 40),
        DbfText("Vorname", 40),   DbfText("Geschlecht", 1), DbfDate("Gebdatum", "Geburtsdatum"),
        DbfText("Strasse", 40),   DbfText("PLZ", 8),     DbfText("Ort", 40),
        DbfText("Telefon", 40, "Telefon1"), DbfDate("Zugangdat", "Zugangdatum"), DbfDate("Abgangdat", "Abgangdatum"),
        DbfText("Linie", 40),     DbfText("HStelle", 40, "Haltestelle"),
    };
    return columns;
}

// The statement is in Windows-1252, where \xFC is the letter ü. The escape ends at the l that
// follows; a hex digit in that place would be taken into it.
std::vector<std::string> BusPupilsSQL(double today) {
    // The comparison is strict: with 10 March as today, a pupil leaving on 10 March is left out
    // and one leaving on 11 March is kept, as is one without a leaving date. The entry date is not
    // tested, so pupils who start later are included.
    const std::string day = SQLDate(today);
    return {
        "SELECT ID,Name,Vorname,Klasse,Geschlecht,Geburtsdatum,Strasse,PLZ,Ort,Telefon1,Zugangdatum,Abgangdatum,Linie,"
        "Haltestelle",
        "INTO \"\\Memory\\TMP\"",
        "FROM \"schueler.dat\"",
        "WHERE (Fahrsch\xFCler=True)",
        "AND ((Abgangdatum>" + day + ") OR (Abgangdatum IS NULL))",
        "ORDER BY Linie,Haltestelle,Name,Vorname",
    };
}

// Compares with 0 to 9 directly, so digits of other scripts are refused too. As the number becomes
// part of a file name, this also keeps out separators and dots: 12345 passes, 12/3 and an empty
// text do not.
bool IsSafeSchoolNumber(const QString& number) {
    if (number.isEmpty()) return false;
    for (QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The stored number is only the suggestion; what is typed is not written back to it. Cancelling
// leaves number untouched, while blank input sets it to empty and also returns false.
bool AskSchoolNumber(QString& number) {
    QString typed = QVSchule().Schulnummer;
    if (!DrawnInputBox(QStringLiteral("Schulnummer"), QStringLiteral("Bitte Schulnummer eingeben"), typed)) return false;
    number = typed.trimmed();
    return !number.isEmpty();
}

namespace {

// Step 2: the school number for a file name, or nothing.
bool SchoolNumberForFile(TdmData& dm, QString& number) {
    // Cancelled or blank input ends the export without a message; only input with other characters
    // gets the warning.
    if (!AskSchoolNumber(number)) return false;
    if (IsSafeSchoolNumber(number)) return true;
    Ui().MessageBox(QStringLiteral("Die Schulnummer \u201E") + number +
                        QStringLiteral("\u201C ist ungültig: sie darf nur aus Ziffern bestehen."),
                    dm.Prog().ProductName, UiIcon::Warning);
    return false;
}

}  // namespace

void ExportSchuelerDbf(TdmData& dm) {
    if (!QVDBStatus.DatabaseOpen) return;
    const ExportKind kind{SchuelerDbfColumns(), QStringLiteral("Schülerdaten speichern unter..."),
                          QStringLiteral("schueler.dbf"), false,
                          QStringLiteral("Eine dBase-Datei mit den Daten wurde gespeichert."), QString()};
    RunDbfExport(dm, kind, [&](TDbfWriter& w) { return FillFromPupilView(dm, w, kind.columns); });
}

void ExportGesundheitsamtDbf(TdmData& dm) {
    if (!QVDBStatus.DatabaseOpen) return;
    QString number;
    if (!SchoolNumberForFile(dm, number)) return;
    const ExportKind kind{GesundheitsamtDbfColumns(), QStringLiteral("Schülerdaten speichern unter..."),
                          QStringLiteral("S") + number + QStringLiteral("GA.dbf"), true,
                          QStringLiteral("Eine dBase-Datei mit den Schülerdaten wurde gespeichert."),
                          QStringLiteral("<br><br>Sie können diese Datei das Gesundheitsamt weitergeben")};
    RunDbfExport(dm, kind, [&](TDbfWriter& w) { return FillFromPupilView(dm, w, kind.columns); });
}

void ExportFahrschuelerDbf(TdmData& dm) {
    if (!QVDBStatus.DatabaseOpen) return;
    QString number;
    if (!SchoolNumberForFile(dm, number)) return;
    const ExportKind kind{FahrschuelerDbfColumns(), QStringLiteral("Fahrschüler speichern unter..."),
                          QStringLiteral("FS") + number + QStringLiteral(".dbf"), true,
                          QStringLiteral("Eine dBase-Datei mit den Daten aller Fahrschüler wurde gespeichert."),
                          QStringLiteral("<br><br>Sie können diese Datei an Schulträger oder Busunternehmen weitergeben")};
    RunDbfExport(dm, kind, [&](TDbfWriter& w) {
        // The query object is shared through dm, so it is closed before it gets new SQL, and
        // DropBusTable closes it again on both ways out.
        kxdb::TKXDBQuery& q = dm.Qy;
        try {
            q.Close();
            q.SetSQL(BusPupilsSQL(CurrentClock().Today()));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) WriteDbfRecord(w, kind.columns, q);
        } catch (const std::exception&) {
            // Dropped before the message box, so the temporary table does not stay around while
            // the box waits for the user.
            DropBusTable(q);
            Ui().MessageBox(QStringLiteral("Fehler 301: Fahrschülerdaten können nicht gelesen werden"),
                            dm.Prog().ProductName, UiIcon::Error);
            return false;
        }
        DropBusTable(q);
        return true;
    });
}

}  // namespace kx
