#include "exchange/report_card_text/report_card_text.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>

#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/helpers/windows_folders.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "exchange/exchange_file/pupil_import.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"

namespace kx {

const char16_t* const kReportCardImportQuestion = u"Möchten Sie wirklich Schülerdaten aus QVS Zensaro 4 einfügen?";

namespace {

// The lines of a pupil's block.
constexpr int kBlockName = 0;
constexpr int kBlockFirstName = 1;
constexpr int kBlockBirthDate = 2;
constexpr int kBlockBirthPlace = 3;
constexpr int kBlockSex = 4;

// "dd.mm.yyyy" (the short date format); 0 for anything else, a bare year
// included.
double ReportCardDate(const QString& text) {
    const QString t = text.trimmed();
    // A bare year such as "1998" stops here, before ParseYearOrDate can take it for a date.
    if (!t.contains(QLatin1Char('.'))) return 0;
    return ParseYearOrDate(t);
}

}  // namespace

const std::vector<ReportCardSignature>& ReportCardSignatures() {
    static const std::vector<ReportCardSignature> signatures = {
        {"z12-V3", "GS", 15, 4 * 65 + 15},    {"z34-V3", "GS", 15, 4 * 60 + 15},
        {"zOS-V3", "OS", 20, 4 * 60 + 35},    {"zHS-V2", "HS", 15, 2 * 60 + 10},
        {"zRS-V2", "RS", 15, 2 * 60 + 10},    {"zGY-V2", "GY", 15, 2 * 70 + 10},
        {"zSoS1-V3", "S-LH", 15, 4 * 65 + 15}, {"zSoS5-V3", "S-LH", 15, 4 * 60 + 15},
        {"zSoS7-V3", "S-LH", 15, 2 * 60 + 10},
    };
    return signatures;
}

const ReportCardSignature* FindReportCardSignature(const QString& line) {
    for (const ReportCardSignature& s : ReportCardSignatures())
        if (line == QLatin1String(s.signature)) return &s;
    return nullptr;
}

// Two characters are tried before one so that "10b" gives 10 and not 1. For "4a" the first try
// fails on the letter and the second gives 4; a name that starts with a letter gives 0.
int GradeFromClassName(const QString& className) {
    for (int length : {2, 1}) {
        if (className.size() < length) continue;
        bool ok = false;
        const int n = className.left(length).toInt(&ok);
        if (ok) return n;
    }
    return 0;
}

QStringList ReadReportCardFile(const QString& fileName, QString* refusal) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The signature line first: a file of anything else is not read whole.
    QByteArray first = file.readLine(64);
    while (first.endsWith('\n') || first.endsWith('\r')) first.chop(1);
    const QString signature = Cp1252ToQString(std::string_view(first.constData(), std::size_t(first.size())));
    // The single line is returned so that ParseReportCardLines finds no signature in it and the
    // import ends as no valid file. A first line longer than the read limit arrives cut, but is
    // still too long to match an entry.
    if (FindReportCardSignature(signature) == nullptr) return {signature};
    // A file of exactly the limit is still read. The empty list returned here looks the same as an
    // unreadable file, and only the text in refusal tells the caller the difference.
    if (file.size() > kMaxReportCardFileBytes) {
        if (refusal != nullptr)
            *refusal = QStringLiteral("Die Zeugnisdatei ist größer als %1 MB (Grenze für Zeugnisdateien); sie wird "
                                      "nicht eingelesen.")
                           .arg(kMaxReportCardFileBytes / (1024 * 1024));
        return {};
    }
    // The signature line has already been consumed, and the line numbers below count from the
    // start of the file.
    if (!file.seek(0)) return {};
    const QByteArray bytes = file.read(kMaxReportCardFileBytes);
    QStringList lines;
    qsizetype start = 0;
    // Empty lines are kept, since the blocks are found by line number alone. "a\r\nb\r\n" gives
    // two lines: after "b" start equals the size and the loop ends without adding an empty third.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        qsizetype stop = end;
        if (stop > start && bytes.at(stop - 1) == '\r') --stop;
        lines << Cp1252ToQString(std::string_view(bytes.constData() + start, std::size_t(stop - start)));
        start = end + 1;
    }
    return lines;
}

ReportCardContent ParseReportCardLines(const QStringList& lines) {
    ReportCardContent content;
    if (lines.isEmpty()) return content;
    content.signature = FindReportCardSignature(lines.at(0));
    if (content.signature == nullptr) return content;
    content.className = lines.size() > 1 ? lines.at(1) : QString();
    content.grade = GradeFromClassName(content.className);
    const int length = content.signature->blockLength;
    // The bound ignores a single line left over after the last block. With "z12-V3" a file of 291
    // or 292 lines holds one pupil and nothing cut short; with 293 lines the two left over count
    // as a truncated block.
    for (qsizetype at = content.signature->firstLine + 1; at < lines.size() - 1; at += length) {
        // Only a whole block is a pupil: one cut short by the end of the
        // file would read the neighbouring lines as his data.
        if (at + length > lines.size()) {
            ++content.truncatedBlocks;
            break;
        }
        ReportCardPupil p;
        p.name = lines.at(at + kBlockName);
        p.firstName = lines.at(at + kBlockFirstName);
        p.birthDate = ReportCardDate(lines.at(at + kBlockBirthDate));
        p.birthPlace = lines.at(at + kBlockBirthPlace);
        p.sex = lines.at(at + kBlockSex).toUpper() == QLatin1String("M") ? QStringLiteral("M") : QStringLiteral("W");
        content.pupils.push_back(p);
    }
    return content;
}

// Parsing comes before any database access, so a file without a known signature returns with
// validFile false and leaves the school untouched. The import object is created inside the try
// block, so a failure to open it is reported in the result too.
ReportCardImportResult ImportReportCardLines(const QStringList& lines, const QString& sessionName,
                                             const QString& databaseName, double today) {
    ReportCardImportResult result;
    const ReportCardContent content = ParseReportCardLines(lines);
    if (content.signature == nullptr) return result;
    result.validFile = true;
    const QString schoolForm = QString::fromLatin1(content.signature->schoolForm);
    try {
        TPupilImport import(QStringToCp1252(sessionName), QStringToCp1252(databaseName));
        const int firstBlock = content.signature->firstLine + 1;
        int row = firstBlock;
        for (const ReportCardPupil& p : content.pupils) {
            const int line = row + 1;  // counted from 1 for the user
            // Advanced before Accept can skip the pupil; otherwise the line numbers of all later
            // pupils would be wrong.
            row += content.signature->blockLength;
            if (!import.Accept(line, p.name, p.firstName, p.birthDate)) continue;
            import.Begin(p.name, p.firstName, p.birthDate);
            import.SetText("Name", p.name);
            import.SetText("Vorname", p.firstName);
            import.Field("Geburtsdatum")->SetAsDateTime(p.birthDate);
            import.SetText("Geburtsort", p.birthPlace);
            import.SetText("Geschlecht", p.sex);
            import.SetText("Klasse", content.className);
            import.Field("Stufe")->SetAsInteger(content.grade);
            import.Field("ZugangStufe")->SetAsInteger(content.grade);
            // A pupil found again keeps the day he was enrolled.
            if (import.IsNew()) import.Field("Einschuldatum")->SetAsDateTime(today);
            import.SetText("Schulform", schoolForm);
            import.Store();
        }
        import.Commit();
        // Set only after Commit has returned, so an exception while storing leaves it false.
        result.completed = true;
        result.inserted = import.Inserted();
        result.updated = import.Updated();
        for (const TPupilImport::SkippedRow& s : import.Skipped())
            result.skipped << QStringLiteral("Zeile %1 (%2): %3").arg(s.row).arg(s.pupil, s.reason);
        if (content.truncatedBlocks > 0) {
            const int line = firstBlock + int(content.pupils.size()) * content.signature->blockLength + 1;
            result.skipped << QStringLiteral("Zeile %1: unvollständiger Schülerblock am Dateiende").arg(line);
        }
    } catch (const std::exception& e) {
        result.completed = false;
        // The counts and skipped rows are dropped so that the result does not report pupils of a
        // run that failed. validFile stays true, which makes the caller show the error and not the
        // text about an invalid file.
        result.inserted = result.updated = 0;
        result.skipped.clear();
        result.error = MessageBytesToQString(e.what());
    }
    return result;
}

// Expects a result whose validFile is true; the caller handles the other case itself. The count of
// skipped records is the full number, also when the list below it is cut.
QString ReportCardImportMessage(const ReportCardImportResult& result) {
    if (!result.completed)
        return QStringLiteral("Die Schülerdaten aus der Zeugnisdatei konnten nicht importiert werden:\r\n") +
               result.error + QStringLiteral("\r\n\r\nEs wurden keine Daten übernommen.");
    QString text = QStringLiteral("Soweit möglich wurden die Schülerdaten aus der Zeugnisdatei importiert.\r\n\r\n") +
                   QString::number(result.inserted) + QStringLiteral("  Schüler eingefügt\r\n") +
                   QString::number(result.updated) + QStringLiteral("  Schüler aktualisiert\r\n") +
                   QString::number(result.skipped.size()) +
                   QStringLiteral("  unbrauchbare Datensätze ausgelassen\r\n");
    // The first lines only: a message box does not scroll.
    const int shown = std::min<int>(static_cast<int>(result.skipped.size()), 30);
    for (int i = 0; i < shown; ++i) text += QStringLiteral("\r\n") + result.skipped.at(i);
    // With 35 skipped rows, 30 are listed and the last line says 5 more.
    if (result.skipped.size() > shown)
        text += QStringLiteral("\r\n… und %1 weitere").arg(result.skipped.size() - shown);
    return text;
}

void TdmImportZeugnis::ImportReportCardTextFile() {
    TQVProg& prog = dm_.Prog();
    // 1.
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Zeugnisdatei öffnen");
    spec.folder = LocalWindowsFolder(QStringLiteral("c:\\zeugnis\\zdaten"), prog.GetProgramIniFileName());
    spec.filter = QStringLiteral(
        "Zeugnis GS 1/2 (*.z12);;Zeugnis GS 3/4 (*.z34);;Zeugnis OS (*.zos);;Zeugnis HS (*.zhs);;"
        "Zeugnis RS (*.zrs);;Zeugnis GY (*.zgy);;Zeugnis SoS 1-4 (*.zs1);;Zeugnis SoS 5-6 (*.zs5);;"
        "Zeugnis SoS 7-10 (*.zs7)");
    const QString chosen = Ui().OpenFileName(spec);
    // Covers both a cancelled dialog and a name that is not an existing file; either way nothing
    // is read and no message appears.
    if (chosen.isEmpty() || !QFileInfo(NativePath(chosen)).isFile()) return;

    ReportCardImportResult result;
    {
        // 2.
        HourglassCursor hourglass;
        QString refusal;
        const QStringList lines = ReadReportCardFile(NativePath(chosen), &refusal);
        if (!refusal.isEmpty()) {
            // The size is tested only after the signature was recognised, so the file counts as
            // valid and the refusal is shown as the reason for the failure.
            result.validFile = true;
            result.completed = false;
            result.error = refusal;
        } else {
        // 3. to 5.
        result = ImportReportCardLines(lines, prog.SessionName, prog.EngineDatabaseName, CurrentClock().Today());
        }
        // 6.
        try {
            if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
        } catch (const std::exception&) {
            // The rows are stored; the view catches up with its next move.
        }
    }
    // Checked outside the block above, so the hourglass object is gone before a message box opens.
    if (!result.validFile) {
        Ui().MessageBox(QStringLiteral("Sie haben keine gültige Zeugnisdatei ausgewählt."), prog.ProductName);
        return;
    }
    Ui().MessageBox(ReportCardImportMessage(result), prog.ProductName,
                    result.completed ? UiIcon::None : UiIcon::Error);
}

void InstallReportCardTextCommands(TMainCommands& commands, TdmData& dm) {
    commands.Register(QStringLiteral("btImportZeugnis"), [&dm] {
        // Without an open database the command ends silently, before the question is asked.
        if (!QVDBStatus.DatabaseOpen) return;
        if (!Ui().Confirm(QString::fromUtf16(kReportCardImportQuestion), dm.Prog().ProductName)) return;
        TdmImportZeugnis module(dm);
        module.ImportReportCardTextFile();
    });
}

}  // namespace kx
