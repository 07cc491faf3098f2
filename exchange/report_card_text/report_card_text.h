#pragma once
// The old report-card files of the sibling report-card program (version 4):
// one text file per class, Windows-1252 lines numbered from 0:
//
//   line 0      the signature: school form and block layout (table below)
//   line 1      the class name ("4a")
//   line S + 1  the first pupil's block, then one every L lines; in a
//               block: +0 surname, +1 first name, +2 birth date
//               ("dd.mm.yyyy"), +3 birth place, +4 sex
//
//   signature   school form  S   L        signature   school form  S   L
//   z12-V3      GS           15  275      zGY-V2      GY           15  150
//   z34-V3      GS           15  255      zSoS1-V3    S-LH         15  275
//   zOS-V3      OS           20  275      zSoS5-V3    S-LH         15  255
//   zHS-V2      HS           15  130      zSoS7-V3    S-LH         15  130
//   zRS-V2      RS           15  130
//
// The import (ImportReportCardLines):
//   1. an unknown signature (exact, case-sensitive) imports nothing;
//   2. grade = GradeFromClassName(class);
//   3. every whole block (all L lines present) is one pupil; a block cut
//      short by the end of the file is skipped and counted;
//   4. sex "M" when the sex line in upper case is "M", else "W";
//   5. each pupil through the import helper (TPupilImport: one transaction,
//      found by surname, first name and birth date without regard to case
//      in the whole pupil table): Name, Vorname, Geburtsdatum, Geburtsort,
//      Geschlecht, Klasse, Stufe and ZugangStufe (the grade), Schulform
//      (the signature's); a new pupil also gets Einschuldatum = today, a
//      found one keeps his;
//   6. nothing is kept unless every pupil could be stored.
// TdmImportZeugnis::ImportReportCardTextFile adds the open dialog, the
// messages and the refresh of the main window's pupil table; the main
// window's command "btImportZeugnis" asks first and runs it.
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

class TdmData;
class TMainCommands;

struct ReportCardSignature {
    const char* signature;
    const char* schoolForm;
    int firstLine;    // S: the first block starts at S + 1
    int blockLength;  // L = B x P + Q
};

// The nine signatures of the table above.
const std::vector<ReportCardSignature>& ReportCardSignatures();
// The signature of line 0, or nullptr.
const ReportCardSignature* FindReportCardSignature(const QString& line);

// The grade in a class name: the number of its first two characters, else
// of its first character, else 0.
int GradeFromClassName(const QString& className);

// The largest report-card file read (a class is some hundred kilobytes).
inline constexpr qint64 kMaxReportCardFileBytes = 8LL * 1024 * 1024;

// The lines of a file read as Windows-1252 (CR LF or LF); a final line
// break ends the last line and adds none. Empty when the file cannot be
// read. The signature line is read first: a file without a known signature
// gives that line alone and is not read further; a file with one that is
// larger than kMaxReportCardFileBytes gives nothing and the reason in
// refusal.
QStringList ReadReportCardFile(const QString& fileName, QString* refusal = nullptr);

struct ReportCardPupil {
    QString name;
    QString firstName;
    double birthDate = 0;  // 0 when the line is no date
    QString birthPlace;
    QString sex;           // "M" or "W"
};

struct ReportCardContent {
    const ReportCardSignature* signature = nullptr;  // nullptr: no report-card file
    QString className;
    int grade = 0;
    std::vector<ReportCardPupil> pupils;  // whole blocks in file order
    int truncatedBlocks = 0;              // 0 or 1: the last block cut short
};

// Steps 1 to 4 on the lines of a file.
ReportCardContent ParseReportCardLines(const QStringList& lines);

struct ReportCardImportResult {
    bool validFile = false;  // the signature is known
    bool completed = false;  // committed
    int inserted = 0;
    int updated = 0;
    // Skipped pupils with their reasons ("Zeile N (Name, Vorname): reason"),
    // the truncated block included.
    QStringList skipped;
    QString error;           // why nothing was kept (German), else empty
};

// Steps 1 to 6 into the school of the engine session and database; today
// is the enrolment date of new pupils. Never throws.
ReportCardImportResult ImportReportCardLines(const QStringList& lines, const QString& sessionName,
                                             const QString& databaseName, double today);

// The closing message of a run that read a report-card file.
QString ReportCardImportMessage(const ReportCardImportResult& result);

// The question the main window asks before the import.
extern const char16_t* const kReportCardImportQuestion;

// The data module of the import: it only holds the open dialog.
class TdmImportZeugnis {
public:
    explicit TdmImportZeugnis(TdmData& dm) : dm_(dm) {}

    // The open dialog (folder "c:\zeugnis\zdaten" below the mapped Windows
    // drive, "Zeugnisdatei öffnen", the nine file kinds), then the import
    // of the chosen file with the hourglass; the pupil table refreshed
    // afterwards in any case. Nothing happens without a chosen file.
    void ImportReportCardTextFile();

private:
    TdmData& dm_;
};

// Registers the main window's command "btImportZeugnis": the question, then
// ImportReportCardTextFile. Its row in the command table holds the
// administrator gate and the read-only guard.
void InstallReportCardTextCommands(TMainCommands& commands, TdmData& dm);

}  // namespace kx
