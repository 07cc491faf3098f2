// The pupil exports for spreadsheet programs: the XLS workbook of the main
// window's current view (read back by xlrd and libfreexl) and the delimited
// text file through the engine's table export.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "exchange/spreadsheet/spreadsheet_exports.h"
#include "platform/xls/xls_workbook.h"
#include "spreadsheet_fixture.h"

using kxtest::Day;
using kxtest::JsonTexts;
using kxtest::XlrdSheet;

namespace {
namespace spreadsheet_exports_test {

// A test opens a school, narrows the view with a pupil filter, queues the answers for the save
// dialog and the closing message, and only then runs an export. The file is read back with other
// means than those that wrote it, and the calls recorded by ui show what the user was told.
class SpreadsheetExportTest : public kxtest::SpreadsheetFixture {
protected:
    // Abel and Berg in 5a (Berg without any school date), Cem in 6b.
    std::vector<int> StartThree() {
        // The pupils' ids come back in the order of this list, so ids[0] is Abel. Berg has his
        // flag set to false explicitly, while Cem has no flag given at all.
        return Start({
            {"Abel", "Anna", Day(2014, 2, 1),
             {{"Klasse", "5a"}, {"Geschlecht", "W"}, {"Staat", "D"}, {"EB1Name", "Abel"}, {"EB2EMail", "b@x.de"},
              {"Telefon1", "0511 1"}},
             {{"Einschuldatum", Day(2020, 8, 1)}, {"Zugangdatum", Day(2023, 8, 1)}},
             {{"NV", true}},
             {{"Stufe", 5}}},
            {"Berg", "Ben", Day(2013, 4, 3), {{"Klasse", "5a"}, {"Ort", "Köln"}}, {}, {{"NV", false}}, {{"Stufe", 5}}},
            {"Cem", "Can", Day(2012, 5, 6), {{"Klasse", "6b"}}, {}, {}, {{"Stufe", 6}}},
        });
    }

    // Only for exports that should succeed on an open school: the closing message is queued as
    // well, and it would remain pending after a cancelled or failed export. The path returned is
    // the one given to the save dialog.
    QString ExportXls(const QString& name = QStringLiteral("Schülerdaten.xls")) {
        const QString file = temp.FilePath(name);
        ui.AnswerSaveFile(file);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
        kx::ExportSchuelerXls(*dm);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return file;
    }

    // Works like ExportXls() and has the same precondition, but runs the text export.
    QString ExportText(const QString& name = QStringLiteral("schueler.txt")) {
        const QString file = temp.FilePath(name);
        ui.AnswerSaveFile(file);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenexport abgeschlossen"));
        kx::ExportSchuelerText(*dm);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        return file;
    }
};

TEST_F(SpreadsheetExportTest, WorkbookHoldsTheCurrentViewWithCaptionsAndTexts) {
    const auto ids = StartThree();
    dm->SetPupilFilter(QStringLiteral("Klasse='5a'"));
    // The last pupil of the view is made current. An export that walks through the records and
    // does not return to the starting place would be noticed at the end of the test.
    dm->tbDaten.Last();
    const QString file = ExportXls();

    const QJsonObject book = XlrdSheet(file, QStringLiteral("Schülerdaten"));
    EXPECT_EQ(JsonTexts(book["names"]), QStringList{QStringLiteral("Schülerdaten")});
    const QJsonArray cells = book["cells"].toArray();
    ASSERT_EQ(cells.size(), 3);  // captions, Abel, Berg; Cem is not in the view
    const QStringList captions = JsonTexts(cells[0]);
    ASSERT_EQ(captions.size(), 45);
    EXPECT_EQ(captions.mid(0, 5), (QStringList{"SNR", "Name", "Vorname", "Geschlecht", "Geburtsdatum"}));
    EXPECT_EQ(captions[21], QStringLiteral("Einschuljahr"));
    EXPECT_EQ(captions[44], QStringLiteral("EB2EMail"));

    const QStringList abel = JsonTexts(cells[1]);
    const QStringList berg = JsonTexts(cells[2]);
    // Finds a cell by its caption, so the checks do not depend on column positions. value() yields
    // an empty text past the end of a row, so trailing empty cells may be missing from the row.
    auto at = [&](const QStringList& row, const char* caption) { return row.value(captions.indexOf(QString::fromUtf8(caption))); };
    // The column captioned SNR holds the pupil's id here.
    EXPECT_EQ(at(abel, "SNR"), QString::number(ids[0]));
    EXPECT_EQ(at(abel, "Name"), QStringLiteral("Abel"));
    EXPECT_EQ(at(abel, "Geburtsdatum"), QStringLiteral("01.02.2014"));
    EXPECT_EQ(at(abel, "Stufe"), QStringLiteral("5"));
    EXPECT_EQ(at(abel, "NV"), QStringLiteral("X"));
    // The caption differs from the field: "Telefon" shows what was stored as Telefon1.
    EXPECT_EQ(at(abel, "Telefon"), QStringLiteral("0511 1"));
    EXPECT_EQ(at(abel, "Einschuldatum"), QStringLiteral("01.08.2020"));
    EXPECT_EQ(at(abel, "Zugangdatum"), QStringLiteral("01.08.2023"));
    EXPECT_EQ(at(abel, "EB1Name"), QStringLiteral("Abel"));
    EXPECT_EQ(at(abel, "EB2EMail"), QStringLiteral("b@x.de"));
    EXPECT_EQ(at(berg, "Ort"), QStringLiteral("Köln"));
    // No date is an empty cell, never the date of day 0; the school year
    // of entry is always empty; a false flag is empty.
    for (const char* c : {"Einschuldatum", "Zugangdatum", "Abgangdatum", "NV"}) EXPECT_EQ(at(berg, c), QString()) << c;
    EXPECT_EQ(at(abel, "Einschuljahr"), QString());
    EXPECT_EQ(at(abel, "Abgangdatum"), QString());

    // libfreexl reads the same file.
    const std::vector<QStringList> rows = kx::ReadXlsSheet(file, QStringLiteral("Schülerdaten"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].value(1), QStringLiteral("Berg"));

    // The current pupil stays current; the user hears and reads where the
    // file went.
    EXPECT_EQ(kx::Cp1252ToQString(dm->tbDaten.FieldByName("Name").AsString()), QStringLiteral("Berg"));
    // Exactly one sound for a finished export; the cancelled and failed ones below must give none.
    EXPECT_EQ(sounds, 1);
    const auto saves = ui.CallsOf(kx::UiCallKind::SaveFile);
    // Asserted and not just expected, because the next lines read the first entry.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].caption, QStringLiteral("Schülerdaten speichern unter..."));
    EXPECT_TRUE(saves[0].folder.endsWith(QStringLiteral("Schülerdaten.xls"))) << saves[0].folder.toStdString();
    const QString done = ui.CallsOf(kx::UiCallKind::TaskDialog).back().content;
    EXPECT_TRUE(done.startsWith(QStringLiteral("Eine Excel-Datei mit den Daten wurde gespeichert.")));
    EXPECT_TRUE(done.contains(QStringLiteral("<b>Schülerdaten.xls</b>"))) << done.toStdString();
    // The message shows the folder with the platform's own separators, so the expected path is
    // converted the same way.
    EXPECT_TRUE(done.contains(QDir::toNativeSeparators(temp.FilePath(QString())))) << done.toStdString();
}

TEST_F(SpreadsheetExportTest, AnEmptyViewGivesTheCaptionRowOnly) {
    StartThree();
    // No pupil is in this class, so the view is empty while the school is not. Both exports must
    // still write a complete file.
    dm->SetPupilFilter(QStringLiteral("Klasse='9z'"));
    const QString xls = ExportXls();
    const QJsonArray cells = XlrdSheet(xls, QStringLiteral("Schülerdaten"))["cells"].toArray();
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(JsonTexts(cells[0]).size(), 45);

    const QString text = ExportText();
    // Either kind of line end is accepted, and the empty piece after the last one is dropped, so
    // the count is that of real lines.
    const QStringList lines = ReadText(text).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    // The text file calls its first column ID, where the workbook has SNR.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ID;Name;Vorname"))) << lines[0].toStdString();
}

TEST_F(SpreadsheetExportTest, TextFileHasTheHeaderAndTheViewsPupilsWithGermanDates) {
    const auto ids = StartThree();
    dm->SetPupilFilter(QStringLiteral("Klasse='5a'"));
    // An older file of the name is replaced.
    {
        // The inner block closes the old file before the export has to replace it. If its "alt"
        // line survived, the line count or the header check would fail.
        QFile old(temp.FilePath(QStringLiteral("schueler.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt\n");
    }
    const QString file = ExportText();
    const QStringList lines = ReadText(file).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << ReadText(file).toStdString();
    EXPECT_EQ(lines[0], kx::PupilTextExportFields().join(QLatin1Char(';')));
    EXPECT_EQ(kx::PupilTextExportFields().size(), 27);
    QString abel = lines[1];
    // The quotes are removed so that the check does not depend on which fields the engine puts in
    // quotes. Splitting at the semicolon works because none of Abel's values contains one.
    abel.remove(QLatin1Char('"'));
    const QStringList fields = abel.split(QLatin1Char(';'));
    ASSERT_EQ(fields.size(), 27) << abel.toStdString();
    EXPECT_EQ(fields[0], QString::number(ids[0]));
    EXPECT_EQ(fields[1], QStringLiteral("Abel"));
    EXPECT_EQ(fields[6], QStringLiteral("01.02.2014"));
    // Dates appear as day, month and year at both places: field 6 is the birth date, field 21 the
    // Einschuldatum.
    EXPECT_EQ(fields[21], QStringLiteral("01.08.2020"));
    EXPECT_FALSE(ReadText(file).contains(QStringLiteral("Cem")));
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(temp.FilePath(QString())).entryList(QStringList{QStringLiteral(".schueler*")},
                                                       QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).back().content.startsWith(
        QStringLiteral("Eine Textdatei mit den Schülerdaten wurde gespeichert.")));
    // The text export's dialog starts where the last export saved.
    ExportXls(QStringLiteral("a.xls"));
    ExportText(QStringLiteral("b.txt"));
    EXPECT_EQ(QFileInfo(ui.CallsOf(kx::UiCallKind::SaveFile).back().folder).absolutePath(),
              QFileInfo(temp.FilePath(QStringLiteral("a.xls"))).absolutePath());
}

TEST_F(SpreadsheetExportTest, NothingHappensWithoutSchoolOrWhenTheDialogIsCancelled) {
    kx::ExportSchuelerXls(*dm);
    kx::ExportSchuelerText(*dm);
    // Without an open school not even the save dialog may appear, so the list of calls is
    // completely empty.
    EXPECT_TRUE(ui.Calls().empty());

    StartThree();
    // Each export asks for its own file, so each gets an answer of its own. After the cancelled
    // dialog there must be neither a closing message nor a sound.
    ui.AnswerSaveFile(QString());
    kx::ExportSchuelerXls(*dm);
    ui.AnswerSaveFile(QString());
    kx::ExportSchuelerText(*dm);
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty());
    EXPECT_EQ(sounds, 0);
}

TEST_F(SpreadsheetExportTest, AFileThatCannotBeWrittenIsToldAndNotReportedAsSaved) {
    StartThree();
    // The folder "fehlt" is never created, so the file cannot be opened for writing. ExportXls()
    // is no use here, since it waits for the message of success.
    const QString file = temp.FilePath(QStringLiteral("fehlt/x.xls"));
    ui.AnswerSaveFile(file);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("konnte nicht gespeichert werden"));
    kx::ExportSchuelerXls(*dm);
    ui.AnswerSaveFile(temp.FilePath(QStringLiteral("fehlt/x.txt")));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("konnte nicht gespeichert werden"));
    kx::ExportSchuelerText(*dm);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // The error arrives as a plain message. A task dialog or a sound would mean that success was
    // reported before the file was written.
    EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::TaskDialog).empty());
    EXPECT_EQ(sounds, 0);
}

}  // namespace spreadsheet_exports_test
}  // namespace
