/*
 * Helpers for the letter editor that keep no state of their own: the save format for a file name,
 * the form fields of a document, the typographic quote at the caret and two lookups in the table
 * dokumente. The lookups turn database errors into an empty result, so callers cannot tell a
 * failure from a missing entry.
 */
#include "documents/letters/letter_editor.h"

#include <QFileInfo>
#include <exception>

#include "documents/letters/merge_fields.h"
#include "documents/pupil_file/pupil_file.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/wordproc/wp_document.h"
#include "records/school_db/dm_data.h"

namespace kx {

// Only the last suffix counts, in any case: "Brief.Htm" gives HTML, "Brief.rtf.xqv" the native
// format, as does a name without a suffix.
QString SaveFormatForFileName(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    if (ext == u"RTF") return QStringLiteral("RTF");
    if (ext == u"HTM" || ext == u"HTML") return QStringLiteral("HTML");
    if (ext == u"TXT") return QStringLiteral("ANSI");
    return QStringLiteral("KXTEXT");
}

QStringList FormFieldTexts(TWPDocument& doc) {
    QStringList texts;
    // The merge walk with every text kept as it is reads the fields.
    MergeDocumentFields(doc, [&texts](const QString& name, const QString& current) {
        // Returning the current text for every field leaves the document's content as it was.
        if (name == QLatin1String("Feld")) texts << current;
        return current;
    });
    return texts;
}

QStringList UnfilledFormFields(TWPDocument& doc, const QStringList& placeholders) {
    QStringList unfilled;
    // The placeholder has to match exactly, spaces included; trimming only serves to skip blank
    // fields. A text found in several fields is listed once.
    for (const QString& text : FormFieldTexts(doc))
        if (!text.trimmed().isEmpty() && placeholders.contains(text) && !unfilled.contains(text)) unfilled << text;
    return unfilled;
}

QChar SmartQuoteFor(const QString& before) {
    constexpr char16_t kLow = 0x201E;   // „ (132 in Windows-1252)
    constexpr char16_t kHigh = 0x201D;  // ” (148)
    // At the start of the text a quote opens. Otherwise the last character decides: "Er sagte "
    // ends in a space and gives the low quote, "Hallo" the high one.
    if (before.isEmpty()) return QChar(kLow);
    const QChar c = before.back();
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == QChar(0xA0) || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
        return QChar(kLow);
    return QChar(kHigh);
}

std::string StoredDocumentPupilStatement(const std::string& keyColumn, int entryId) {
    // The column is the pupil file's own (never typed); the ID a number.
    return "SELECT " + keyColumn + " FROM dokumente WHERE ID=" + std::to_string(entryId);
}

int StoredDocumentPupil(TdmData& dm, int entryId) {
    if (entryId <= 0) return 0;
    const TQVAkte* file = PupilFile();
    const std::string column = file != nullptr ? file->KeyColumn : std::string("SID");
    kxdb::TKXDBQuery q;
    try {
        q.SetSessionName(dm.Session.SessionName());
        q.SetDatabaseName(dm.DataBase.DatabaseName());
        q.SetSQL(StoredDocumentPupilStatement(column, entryId));
        q.Open();
        // Eof is tested first because there is no row to read a field from otherwise. A NULL key
        // counts as no pupil, like a missing row.
        const int id = q.Eof() || q.FieldByName(column).IsNull() ? 0 : q.FieldByName(column).AsInteger();
        q.Close();
        return id;
    } catch (const std::exception&) {
        // Closing after a failed statement may throw again; that must not escape the handler.
        try {
            q.Close();
        } catch (const std::exception&) {
        }
        return 0;
    }
}

QString StoredDocumentTitle(TdmData& dm, int entryId) {
    if (entryId <= 0) return {};
    kxdb::TKXDBQuery q;
    QString title;
    try {
        q.SetSessionName(dm.Session.SessionName());
        q.SetDatabaseName(dm.DataBase.DatabaseName());
        q.SetSQL("SELECT Bezeichnung FROM dokumente WHERE ID=" + std::to_string(entryId));
        q.Open();
        if (!q.Eof() && !q.FieldByName("Bezeichnung").IsNull())
            title = Cp1252ToQString(q.FieldByName("Bezeichnung").AsString());
    } catch (const std::exception&) {
    }
    // Closed outside the first block so that it also runs after an error there, and a failing
    // close does not lose a title already read.
    try {
        q.Close();
    } catch (const std::exception&) {
    }
    return title;
}

}  // namespace kx
