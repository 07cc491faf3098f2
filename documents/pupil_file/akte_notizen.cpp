/*
 * Builds SQL text for a pupil's notes and reads two kinds of typed input; nothing here runs a
 * statement. The two report statements share one SELECT over the entry and pupil tables, which has
 * no WHERE of its own, so each adds the join s.ID=d.SID and would pair entries with unrelated
 * pupils without it. An empty category means no category clause.
 */
#include "documents/pupil_file/akte_notizen.h"

#include "core/helpers/dates.h"
#include "platform/text/sql_literal.h"

namespace kx {

namespace {


const QString kReportSelect = QStringLiteral(
    "SELECT d.*, s.ID, s.Name, s.Vorname, s.Klasse, s.Stufe, s.Schulform FROM \"dokumente.dat\" d, \"schueler.dat\" s");

}  // namespace

QStringList NotesStatement(int pupilId, const QString& category, bool byCategory) {
    QStringList lines{QStringLiteral("SELECT * FROM dokumente"),
                      QStringLiteral("WHERE SID=%1 AND TYP='NOTIZ'").arg(pupilId)};
    // The category is compared literally, so "<alle>" passed here would look for a category of
    // that name; IsAllCategory recognises such texts beforehand.
    if (!category.isEmpty()) lines << QStringLiteral("AND (Kategorie=%1)").arg(QuotedSQLText(category));
    lines << (byCategory ? QStringLiteral("ORDER BY Kategorie, DatumE DESC") : QStringLiteral("ORDER BY DatumE DESC"));
    return lines;
}

QString DeleteAllNotesStatement(int pupilId) {
    return QStringLiteral("DELETE FROM dokumente WHERE SID=%1 AND Typ='NOTIZ'").arg(pupilId);
}

QStringList SingleNoteReportStatement(int entryId) {
    return {kReportSelect, QStringLiteral("WHERE d.ID=%1 AND s.ID=d.SID").arg(entryId)};
}

QStringList PupilNotesReportStatement(int pupilId, const QString& category) {
    QStringList lines{kReportSelect, QStringLiteral("WHERE d.SID=%1 AND s.ID=d.SID AND Typ='NOTIZ'").arg(pupilId)};
    if (!category.isEmpty()) lines << QStringLiteral("AND Kategorie=%1").arg(QuotedSQLText(category));
    lines << QStringLiteral("ORDER BY d.DatumE DESC");
    return lines;
}

double NoteDateFromCell(const QString& text) { return ParseYearOrDate(text.trimmed()); }

bool IsAllCategory(const QString& category) {
    // Trimming and upper-casing let " <alle> " match, while "Alle" without the brackets stays an
    // ordinary category.
    const QString upper = category.trimmed().toUpper();
    return upper == u"<ALLGEMEIN>" || upper == u"<ALLE>";
}

}  // namespace kx
