/*
 * Exports the pupil table to an Excel workbook or a semicolon-separated text file chosen by the
 * user. Both exports take the same course: stop without an open database, ask for the file,
 * remember its folder, walk dm.tbDaten under KeepCurrentRecord, and report through ShowSaved or
 * ShowFailure. The workbook is first built in memory by PupilXlsSheet, while the text file is
 * written by the dataset's own ExportTable. The folder behind ExportSaveFolder is shared state:
 * both exports set it, but only the text export starts its dialog there.
 */
#include "exchange/spreadsheet/spreadsheet_exports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <exception>

#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_dataset.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"

namespace kx {

using kxplatform::TField;
using kxplatform::TFieldType;

// The order here is the column order of the sheet. An empty source, as for Einschuljahr, gives a
// column with a caption and blank cells.
const std::vector<PupilXlsColumn>& PupilXlsColumns() {
    static const std::vector<PupilXlsColumn> columns = {
        {QStringLiteral("SNR"), "ID"},
        {QStringLiteral("Name"), "Name"},
        {QStringLiteral("Vorname"), "Vorname"},
        {QStringLiteral("Geschlecht"), "Geschlecht"},
        {QStringLiteral("Geburtsdatum"), "Geburtsdatum"},
        {QStringLiteral("Staat"), "Staat"},
        {QStringLiteral("Staat 2"), "Staat2"},
        {QStringLiteral("Religion"), "Religion"},
        {QStringLiteral("Schulform"), "Schulform"},
        {QStringLiteral("Stufe"), "Stufe"},
        {QStringLiteral("Klasse"), "Klasse"},
        {QStringLiteral("NV"), "NV"},
        {QStringLiteral("Strasse"), "Strasse"},
        {QStringLiteral("PLZ"), "PLZ"},
        {QStringLiteral("Ort"), "Ort"},
        {QStringLiteral("Ortsteil"), "Ortsteil"},
        {QStringLiteral("Telefon"), "Telefon1"},
        {QStringLiteral("Telefon 2"), "Telefon2"},
        {QStringLiteral("Telefon 3"), "Telefon3"},
        {QStringLiteral("Fax"), "Fax"},
        {QStringLiteral("E-Mail"), "EMail"},
        {QStringLiteral("Einschuljahr"), ""},
        {QStringLiteral("Einschuldatum"), "Einschuldatum"},
        {QStringLiteral("Zugangdatum"), "Zugangdatum"},
        {QStringLiteral("Zugangschule"), "Zugangschule"},
        {QStringLiteral("Abgangdatum"), "Abgangdatum"},
        {QStringLiteral("Abgangschule"), "Abgangschule"},
        {QStringLiteral("Schulempfehlung"), "Schulempfehlung"},
        {QStringLiteral("Abschluss"), "Abschluss"},
        {QStringLiteral("Ausbildungsberuf"), "Ausbildungsberuf"},
        {QStringLiteral("Klassenlehrer"), "Klassenlehrer"},
        {QStringLiteral("EB1Anrede"), "EB1Anrede"},
        {QStringLiteral("EB1Name"), "EB1Name"},
        {QStringLiteral("EB1Vorname"), "EB1Vorname"},
        {QStringLiteral("EB1Strasse"), "EB1Strasse"},
        {QStringLiteral("EB1Ort"), "EB1Ort"},
        {QStringLiteral("EB1Telefon"), "EB1Telefon"},
        {QStringLiteral("EB1EMail"), "EB1EMail"},
        {QStringLiteral("EB2Anrede"), "EB2Anrede"},
        {QStringLiteral("EB2Name"), "EB2Name"},
        {QStringLiteral("EB2Vorname"), "EB2Vorname"},
        {QStringLiteral("EB2Strasse"), "EB2Strasse"},
        {QStringLiteral("EB2Ort"), "EB2Ort"},
        {QStringLiteral("EB2Telefon"), "EB2Telefon"},
        {QStringLiteral("EB2EMail"), "EB2EMail"},
    };
    return columns;
}

// These are field names, not captions: ExportSchuelerText joins them with semicolons and hands
// them to ExportTable as the field list.
const QStringList& PupilTextExportFields() {
    static const QStringList fields = {
        QStringLiteral("ID"),       QStringLiteral("Name"),          QStringLiteral("Vorname"),
        QStringLiteral("Geschlecht"), QStringLiteral("Staat"),       QStringLiteral("Religion"),
        QStringLiteral("Geburtsdatum"), QStringLiteral("Geburtsort"), QStringLiteral("Klasse"),
        QStringLiteral("Strasse"),  QStringLiteral("PLZ"),           QStringLiteral("Ort"),
        QStringLiteral("Telefon1"), QStringLiteral("Fax"),           QStringLiteral("EMail"),
        QStringLiteral("EB1Titel"), QStringLiteral("EB1Name"),       QStringLiteral("EB1Vorname"),
        QStringLiteral("EB2Titel"), QStringLiteral("EB2Name"),       QStringLiteral("EB2Vorname"),
        QStringLiteral("Einschuldatum"), QStringLiteral("Einschulschule"), QStringLiteral("Linie"),
        QStringLiteral("Haltestelle"), QStringLiteral("Wiederholungen"), QStringLiteral("Fremdsprachen"),
    };
    return fields;
}

// Returns a reference so that callers can set the folder as well as read it. It lasts until the
// program ends and starts out empty, which ExportSchuelerText has to allow for.
QString& ExportSaveFolder() {
    static QString folder;
    return folder;
}

namespace {

QString CellText(const TField* f) {
    // A missing field is treated like a null value, so the column stays in place with blank cells.
    if (f == nullptr || f->IsNull()) return QString();
    switch (f->DataType()) {
        case TFieldType::ftDate:
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp: {
            const double day = f->AsDateTime();
            // Day values of 0 and 1 count as no date and leave the cell empty instead of showing a
            // date around 1900.
            return day > 1 ? FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), day) : QString();
        }
        case TFieldType::ftBoolean: return f->AsBoolean() ? QStringLiteral("X") : QString();
        default: return Cp1252ToQString(f->AsString());
    }
}

// Keeps the current record of the dataset while an export walks it.
class KeepCurrentRecord {
public:
    explicit KeepCurrentRecord(kxplatform::TDataSet& t) : t_(t) {
        // Controls are switched off before the walk so that bound views do not follow every
        // record. An empty dataset has no record to mark, so the bookmark stays empty and the
        // destructor skips the jump.
        t_.DisableControls();
        if (!t_.IsEmpty()) bookmark_ = t_.GetBookmark();
    }
    ~KeepCurrentRecord() {
        // An exception leaving a destructor would end the program, so a failed jump is swallowed.
        // EnableControls comes after the jump and runs in either case, so views come back on the
        // restored record.
        try {
            if (!bookmark_.empty()) t_.GotoBookmark(bookmark_);
        } catch (...) {
        }
        t_.EnableControls();
    }
    // A copy would jump back and enable the controls a second time, upsetting the balance with
    // DisableControls.
    KeepCurrentRecord(const KeepCurrentRecord&) = delete;
    KeepCurrentRecord& operator=(const KeepCurrentRecord&) = delete;

private:
    kxplatform::TDataSet& t_;
    kxplatform::TBookmark bookmark_;
};

QString FolderWithSeparator(const QString& file) {
    QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
    return folder;
}

void ShowSaved(TdmData& dm, const QString& sentence, const QString& file) {
    // The sound is optional and is skipped when no handler is set.
    if (dm.SignalSound) dm.SignalSound();
    TaskDialogSpec done;
    done.title = dm.Prog().ProductName;
    done.instruction = QStringLiteral("Datenexport abgeschlossen");
    // The content is markup, so the file name and folder are escaped; an & in a name would
    // otherwise be misread. The sentence goes in as it is and must therefore be valid markup
    // itself.
    done.content = sentence + QStringLiteral("<br><br><b>") + QFileInfo(file).fileName().toHtmlEscaped() +
                   QStringLiteral("</b><br><br>im Ordner<b><br><br><b>") + FolderWithSeparator(file).toHtmlEscaped() +
                   QStringLiteral("</b>");
    done.commonButtons = ubOk;
    Ui().TaskDialog(done);
}

void ShowFailure(TdmData& dm, const QString& what, const std::exception& e) {
    Ui().MessageBox(what + QStringLiteral("\n\n") + MessageBytesToQString(e.what()), dm.Prog().ProductName,
                    UiIcon::Error);
}

}  // namespace

// Leaves the dataset at its end, so callers that care about the current record wrap the call in
// KeepCurrentRecord.
TXlsSheet PupilXlsSheet(kxplatform::TDataSet& pupils) {
    TXlsSheet sheet;
    sheet.name = QStringLiteral("Schülerdaten");
    const std::vector<PupilXlsColumn>& columns = PupilXlsColumns();
    QStringList captions;
    std::vector<const TField*> fields;
    for (const PupilXlsColumn& c : columns) {
        captions << c.caption;
        // Fields are looked up once, in step with the captions, and not again for each pupil. A
        // null entry keeps the two lists aligned, and CellText turns it into a blank cell.
        fields.push_back(*c.source != '\0' ? pupils.FindField(c.source) : nullptr);
    }
    // The caption row must go in first, because shading and height are tied to row index 0. Three
    // pupils therefore give four rows.
    sheet.rows.push_back(captions);
    sheet.shadedRows.insert(0);
    sheet.rowHeights[0] = 35;
    for (pupils.First(); !pupils.Eof(); pupils.Next()) {
        QStringList row;
        for (const TField* f : fields) row << CellText(f);
        sheet.rows.push_back(row);
    }
    return sheet;
}

void ExportSchuelerXls(TdmData& dm) {
    if (!QVDBStatus.DatabaseOpen) return;
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Schülerdaten speichern unter...");
    // Despite its name, the member receives a full path with the suggested file name. This export
    // starts in the documents folder and does not consult ExportSaveFolder.
    spec.folder = QDir(GetMyDocumentsFolder()).filePath(MakeSafeFileName(QStringLiteral("Schülerdaten.xls"), false));
    spec.filter = QStringLiteral("Excel-Datei (*.xls)");
    spec.defaultSuffix = QStringLiteral("xls");
    const QString file = Ui().SaveFileName(spec);
    if (file.isEmpty()) return;
    // Set before anything is written, so the folder is remembered even when the export fails.
    ExportSaveFolder() = QFileInfo(file).absolutePath();
    try {
        TXlsSheet sheet;
        {
            // The inner block ends the guard before the workbook is written, so the record and the
            // controls are restored before slow file work or a message box.
            KeepCurrentRecord keep(dm.tbDaten);
            sheet = PupilXlsSheet(dm.tbDaten);
        }
        WriteXlsWorkbook(file, {sheet});
    } catch (const std::exception& e) {
        ShowFailure(dm, QStringLiteral("Die Excel-Datei konnte nicht gespeichert werden."), e);
        return;
    }
    ShowSaved(dm, QStringLiteral("Eine Excel-Datei mit den Daten wurde gespeichert."), file);
}

void ExportSchuelerText(TdmData& dm) {
    if (!QVDBStatus.DatabaseOpen) return;
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Schülerdaten speichern unter...");
    // Without a remembered folder only the bare file name is suggested.
    spec.folder = ExportSaveFolder().isEmpty() ? QStringLiteral("schueler.txt")
                                               : QDir(ExportSaveFolder()).filePath(QStringLiteral("schueler.txt"));
    // The choice affects only the file's extension; the content is separated by semicolons either
    // way.
    spec.filter = QStringLiteral("Textdatei (*.txt);;CSV-Datei (*.csv)");
    spec.defaultSuffix = QStringLiteral("txt");
    const QString file = Ui().SaveFileName(spec);
    if (file.isEmpty()) return;
    ExportSaveFolder() = QFileInfo(file).absolutePath();

    // The engine writes a file of its own beside the target; only a
    // complete export replaces the file of that name.
    QString part;
    {
        // Reserves an unused name in the target folder, so the later rename stays on one volume.
        // Auto-removal is off because the file is deleted explicitly below, and that step treats a
        // file already gone as an error. The block closes the file before it is deleted.
        QTemporaryFile placeholder(QFileInfo(file).absolutePath() + QStringLiteral("/.schueler-XXXXXX.txt"));
        placeholder.setAutoRemove(false);
        if (placeholder.open()) part = placeholder.fileName();
    }
    try {
        // An empty name means the folder did not accept a new file; the export then stops before
        // the existing file is touched. Otherwise the placeholder is deleted so that the engine
        // finds the name free.
        if (part.isEmpty() || !QFile::remove(part)) throw std::runtime_error("Die Datei kann nicht angelegt werden.");
        {
            KeepCurrentRecord keep(dm.tbDaten);
            dm.tbDaten.ExportTable(QStringToCp1252(part), ';', true,
                                   QStringToCp1252(PupilTextExportFields().join(QLatin1Char(';'))), "dd.mm.yyyy",
                                   "hh:mm:ss zzz", '.');
        }
        // QFile::rename does not overwrite, so the old file has to go first. If it cannot be
        // removed, for instance because another program holds it open, it stays as it was and the
        // new part file is deleted in the handler.
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw std::runtime_error("Die vorhandene Datei kann nicht ersetzt werden.");
        if (!QFile::rename(part, file)) throw std::runtime_error("Die Datei kann nicht angelegt werden.");
    } catch (const std::exception& e) {
        // The part file may not exist at this point, so the result of the removal is ignored.
        if (!part.isEmpty()) QFile::remove(part);
        ShowFailure(dm, QStringLiteral("Die Textdatei konnte nicht gespeichert werden."), e);
        return;
    }
    ShowSaved(dm, QStringLiteral("Eine Textdatei mit den Schülerdaten wurde gespeichert."), file);
}

}  // namespace kx
