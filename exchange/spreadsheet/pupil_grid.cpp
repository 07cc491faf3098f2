/*
 * Turns rows of pupil cells into records of the pupil table, and supplies the captions, cell rules
 * and clipboard format used for such rows. The index from PupilGridColumn ties captions, target
 * fields and cells together. TakeOverPupilRows leads one TPupilImport through Accept, Begin, the
 * field writes, TidyPupilRecord and Store for a row, and calls Commit once after the last. SetCell
 * and SetNewPupilDefaults write into that helper's current record, so they belong between Begin
 * and Store. ParseTabText and TabText mirror each other's quoting rules and must change together.
 */
#include "exchange/spreadsheet/pupil_grid.h"

#include <cmath>

#include "core/helpers/dates.h"
#include "core/helpers/text_helpers.h"
#include "exchange/exchange_file/pupil_import.h"
#include "platform/dataset/db_fields.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/pupil_events.h"

namespace kx {

using kxplatform::TField;
using kxplatform::TFieldType;

// The order must follow PupilGridColumn. The asterisk marks the four cells without which
// TakeOverPupilRows passes a row over.
const QStringList& PupilGridCaptions() {
    static const QStringList captions = {
        QStringLiteral("Schulform"),
        QStringLiteral("Stufe"),
        QStringLiteral("Klasse"),
        QStringLiteral("Name *"),
        QStringLiteral("Vorname *"),
        QStringLiteral("Geschlecht *<br>(m oder w)"),
        QStringLiteral("Geburtsdatum *<br>(TT.MM.JJJJ)"),
        QStringLiteral("Geburtsort"),
        QStringLiteral("Staat"),
        QStringLiteral("Religion"),
        QStringLiteral("SNR"),
        QStringLiteral("Strasse"),
        QStringLiteral("PLZ"),
        QStringLiteral("Ort"),
        QStringLiteral("Telefon"),
        QStringLiteral("Fax"),
        QStringLiteral("EMail"),
    };
    return captions;
}

// Both ranges rely on the enum order: a column inserted between pgStaat and pgSNR would be centred
// too.
bool PupilGridColumnCentred(int column) {
    return (column >= pgSchulform && column <= pgKlasse) || column == pgGeschlecht ||
           (column >= pgStaat && column <= pgSNR);
}

// Indexed by PupilGridColumn, so the order must match it. A column added to the enum without a
// name here would yield a null pointer, while an index out of range yields an empty name.
const char* PupilGridTarget(int column) {
    static const char* const targets[pgColumnCount] = {
        "Schulform", "Stufe",  "Klasse",  "Name",    "Vorname", "Geschlecht", "Geburtsdatum", "Geburtsort", "Staat",
        "Religion",  "SNR",    "Strasse", "PLZ",     "Ort",     "Telefon1",   "Fax",          "EMail"};
    return column >= 0 && column < pgColumnCount ? targets[column] : "";
}

QString PupilGridSex(const QString& text) {
    return NormalizeSex(text) == QLatin1String("W") ? QStringLiteral("W") : QStringLiteral("M");
}

// The take-over does not call this; it reads the cell's text again with ParseYearOrDate.
QString PupilGridDate(const QString& text) {
    return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), ParseQuickDate(text));
}

// ---- tab-separated text ---------------------------------------------------------------

std::vector<QStringList> ParseTabText(const QString& text) {
    // A small state machine over the characters. For example, a, tab, "b""c", CR LF gives one row
    // with the cells a and b"c.
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;     // inside a quoted cell
    bool cellStart = true;   // nothing read of the cell yet
    const int n = static_cast<int>(text.size());
    auto endCell = [&] {
        row << cell;
        cell.clear();
        cellStart = true;
    };
    auto endRow = [&] {
        endCell();
        rows.push_back(row);
        row.clear();
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote character, and the second is skipped so
                // that it does not close the cell.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        // Only a quote at the very start of a cell opens quoting; in 5"x it is ordinary text.
        if (c == QLatin1Char('"') && cellStart) {
            quoted = true;
            cellStart = false;
        } else if (c == QLatin1Char('\t')) {
            endCell();
        } else if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
            // The CR of a CR LF pair is dropped and the LF ends the row, otherwise each such line
            // end would add a blank row. A lone CR ends a row itself.
            continue;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endRow();
        } else {
            cell += c;
            cellStart = false;
        }
    }
    // Flushes a last line without a line end. The cellStart test keeps a final cell that is just
    // "", while text ending in a line break gets no extra row.
    if (!cell.isEmpty() || !row.isEmpty() || !cellStart) endRow();
    return rows;
}

QString TabText(const std::vector<QStringList>& rows) {
    QString out;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row) {
            // A quote further inside a cell needs no quoting, because ParseTabText treats it as
            // plain text there.
            if (cell.contains(QLatin1Char('\t')) || cell.contains(QLatin1Char('\n')) ||
                cell.contains(QLatin1Char('\r')) || cell.startsWith(QLatin1Char('"'))) {
                QString q = cell;
                q.replace(QLatin1String("\""), QLatin1String("\"\""));
                cells << QLatin1Char('"') + q + QLatin1Char('"');
            } else {
                cells << cell;
            }
        }
        out += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return out;
}

// ---- take-over ------------------------------------------------------------------------

namespace {

void SetCell(TPupilImport& import, int column, const QString& text, double birthDate) {
    TField* f = import.Field(PupilGridTarget(column));
    if (f == nullptr) return;
    // Uses the date already parsed for the row, so the stored value is the one the pupil was
    // searched by.
    if (column == pgGeburtsdatum) {
        f->SetAsDateTime(birthDate);
        return;
    }
    if (column == pgGeschlecht) {
        f->SetAsString(PupilGridSex(text).toStdString());
        return;
    }
    switch (f->DataType()) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord: {
            // Text that is no number, the empty cell of a new pupil included, is stored as 0; the
            // large integer case below clears the field instead.
            bool ok = false;
            const int v = text.toInt(&ok);
            f->SetAsInteger(ok ? v : 0);
            break;
        }
        case TFieldType::ftLargeint: {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            if (ok)
                f->SetAsLargeInt(v);
            else
                f->Clear();
            break;
        }
        default: import.SetText(PupilGridTarget(column), text); break;
    }
}

void SetNewPupilDefaults(TPupilImport& import, const QString& klasse) {
    const TNewPupilDefaults& d = NewPupilDefaults;
    NewPupilValues values;
    values.plz = d.PLZ;
    values.ort = d.Ort;
    values.ortsteil = d.Ortsteil;
    values.religion = d.Religion;
    values.schulform = d.Schulform;
    values.zugangStufe = d.ZugangStufe;
    values.zugangdatum = d.Zugangdatum;
    FillNewPupilDefaults(import.Table(), values, klasse);
    if (TField* f = import.Field("Stufe")) f->SetAsInteger(d.ZugangStufe);
}

}  // namespace

PupilTakeOverResult TakeOverPupilRows(const std::vector<QStringList>& rows, const std::string& sessionName,
                                      const std::string& databaseName) {
    TPupilImport import(sessionName, databaseName);
    PupilTakeOverResult result;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Works on a copy padded to 17 cells, so short rows can be indexed by any column.
        QStringList cells = rows[r];
        while (cells.size() < pgColumnCount) cells << QString();
        for (QString& c : cells) c = c.trimmed();
        const QString name = cells[pgName];
        const QString vorname = cells[pgVorname];
        const QString sex = cells[pgGeschlecht].toUpper();
        // The time of day is cut off before the comparison, so 10.9 becomes 10 and fails the test
        // below. The negated test also rejects NaN.
        const double birth = std::floor(ParseYearOrDate(cells[pgGeburtsdatum]));
        // 1. Rows without the required cells are passed over.
        if (name.isEmpty() || vorname.isEmpty() || sex.isEmpty() || !(birth > 10)) continue;
        // Counts passed-over rows too, so the number in an error matches the position in the grid.
        const int rowNumber = static_cast<int>(r) + 1;
        if (!import.Accept(rowNumber, name, vorname, birth)) continue;
        try {
            // 2. Found or new.
            result.protocol << vorname + QLatin1Char(' ') + name + QLatin1Char(':');
            const bool found = import.Begin(name, vorname, birth);
            result.protocol << (found ? QStringLiteral("  - Schülerdaten aktualisiert")
                                      : QStringLiteral("  - Schülerdaten neu eingefügt"));
            // 3. Defaults for a new pupil only; a found one keeps what the
            // row does not give.
            if (!found) SetNewPupilDefaults(import, cells[pgKlasse]);
            // For a new pupil this runs after the defaults, so the row's cells have the last word,
            // even empty ones.
            for (int c = 0; c < pgColumnCount; ++c)
                if (!found || !cells[c].isEmpty()) SetCell(import, c, cells[c], birth);
            // 5. The rules of every pupil change, then the record.
            TidyPupilRecord(import.Table());
            import.Store();
        } catch (const std::exception& e) {
            // Leaves before Commit is reached, and the protocol collected so far is lost with the
            // local result.
            throw TakeOverError(rowNumber, e.what());
        }
    }
    if (!import.Replacements().Clean())
        result.protocol << QStringLiteral("%1 Zeichen wurden ersetzt (%2)")
                               .arg(import.Replacements().changed)
                               .arg(import.Replacements().Describe());
    try {
        import.Commit();
    } catch (const std::exception& e) {
        // Row 0 says that the error belongs to the commit and not to a single row.
        throw TakeOverError(0, e.what());
    }
    result.inserted = import.Inserted();
    result.updated = import.Updated();
    return result;
}

QString PupilTakeOverMessage(const PupilTakeOverResult& result) {
    return QStringLiteral("Datenübernahme aufgeführt.\n\nSchüler eingefügt: %1\nSchüler aktualisiert: %2")
        .arg(result.inserted)
        .arg(result.updated);
}

}  // namespace kx
