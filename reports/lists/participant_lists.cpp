/*
 * Prints the participant lists, the subject lists and the birthday calendar from built-in
 * templates. Each print function asks for its choices, stores class and title or year in the
 * shared ReportSelection, builds a statement for the reference date, opens the rows and then shows
 * the template. A cancelled dialog or a result without rows ends the run before the template is
 * shown. The statement functions only assemble lines and touch no query, so their text can be
 * checked without a database.
 */
#include "reports/lists/participant_lists.h"

#include <QApplication>
#include <QComboBox>
#include <exception>

#include "core/domain/qvschule.h"
#include "core/helpers/version_info.h"
#include "core/settings/qvoptions.h"
#include "platform/ui/user_interface.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "records/school_db/dm_data.h"
#include "reports/drawn/drawn_input.h"
#include "reports/lists/frm_print_teilnehmerliste_wfre_sprachen.h"
#include "reports/lists/frm_teilnehmer_auswahl.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/pupil_filter_sql.h"
#include "reports/lists/template_lists.h"
#include "reports/templates/template_values.h"

namespace kx {

namespace {

const QString kAlleTeilnehmer = QStringLiteral("<Alle>");

// The texts must equal the entries that FillParticipantChoices puts into the box; anything else,
// "<Alle>" included, adds no condition.
QStringList SexLines(const QString& geschlecht) {
    if (geschlecht == QLatin1String("Nur Jungen")) return {QStringLiteral("AND Geschlecht='M'")};
    if (geschlecht == QStringLiteral("Nur Mädchen")) return {QStringLiteral("AND Geschlecht='W'")};
    return {};
}

int CurrentYear() {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(CurrentClock().Today(), y, m, d);
    return y;
}

}  // namespace

void FillParticipantChoices(TdmData& dm, QComboBox& klassen, QComboBox& geschlecht) {
    // Has to come before KlassenList is read below, so that the box offers the current classes.
    dm.LoadKlassenList();
    klassen.clear();
    klassen.addItems(QStringList{kAlleTeilnehmer, QStringLiteral("<M>")} + KlassenList);
    klassen.setCurrentIndex(0);
    geschlecht.clear();
    geschlecht.addItems({kAlleTeilnehmer, QStringLiteral("Nur Mädchen"), QStringLiteral("Nur Jungen")});
    geschlecht.setCurrentIndex(0);
}

// An index name that is not listed falls back to the order by SNR, so the statement is never left
// without an ORDER BY line.
QString ParticipantOrderLine(const QString& sortIndex) {
    if (sortIndex == QLatin1String("ixName")) return QStringLiteral("ORDER BY Name,Vorname");
    if (sortIndex == QLatin1String("ixKlasse")) return QStringLiteral("ORDER BY Klasse,Name,Vorname");
    if (sortIndex == QLatin1String("ixGeschlecht")) return QStringLiteral("ORDER BY Geschlecht,Name,Vorname,Klasse");
    return QStringLiteral("ORDER BY SNR");
}

// The presence lines open the WHERE clause, so the group, class and sex conditions after them all
// begin with "AND ". Class "5a" with "Nur Jungen" adds "AND Klasse='5a'" and "AND Geschlecht='M'",
// and the order line must stay last.
QStringList ParticipantListStatement(const QString& column, const QString& code, const QString& klasse,
                                     const QString& geschlecht, const QString& sortIndex, double d) {
    QStringList lines{QStringLiteral("SELECT *"), QStringLiteral("FROM \"schueler.dat\"")};
    lines << PresenceLines(d, true);
    lines << QStringLiteral("AND ") + GroupCodeCondition(code, column);
    // Marked pupils still have to meet the presence condition here, unlike in
    // SubjectListClassLines, where the mark replaces it.
    if (klasse.compare(QLatin1String("<M>"), Qt::CaseInsensitive) == 0)
        lines << QStringLiteral("AND M0=True");
    else if (!klasse.isEmpty() && klasse.compare(kAlleTeilnehmer, Qt::CaseInsensitive) != 0)
        lines << QStringLiteral("AND Klasse=") + SqlTextLiteral(klasse);
    lines << SexLines(geschlecht);
    lines << ParticipantOrderLine(sortIndex);
    return lines;
}

QStringList SubjectListStatement(const QString& klasse, const QString& geschlecht, double d) {
    // The ID test mainly serves to open the WHERE clause, because the class and sex lines that
    // follow begin with "AND" or are absent.
    QStringList lines{QStringLiteral("SELECT *"), QStringLiteral("FROM \"schueler.dat\" WHERE ID IS Not NUll")};
    lines << SubjectListClassLines(klasse, d);
    lines << SexLines(geschlecht);
    lines << QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname");
    return lines;
}

// GebInKalenderjahr is the given year minus the birth year: for 2025 and a birth in 2013 it is 12,
// the age reached in that year. The comma after "As Tag" joins that line to the year expression,
// so these lines must keep their order. Pupils without a birth date are left out.
QStringList BirthdayCalendarStatement(int year, const QString& klasse, double d) {
    QStringList lines{
        QStringLiteral("SELECT *"),
        QStringLiteral(", Extract(YEAR FROM Geburtsdatum) As Jahr, Extract(MONTH FROM Geburtsdatum) As Monat, "
                       "Extract(MONTH FROM Geburtsdatum) As Monatname, Extract(DAY FROM Geburtsdatum) As Tag,"),
        QString::number(year) + QStringLiteral("-Extract(YEAR FROM Geburtsdatum) AS GebInKalenderjahr"),
        QStringLiteral("FROM \"schueler.dat\" WHERE Geburtsdatum IS NOT NULL")};
    lines << BirthdayCalendarClassLines(klasse, d);
    lines << QStringLiteral("ORDER BY Monat, Tag");
    return lines;
}

// Surrounding blanks are ignored, so " 2025 " gives 2025; "abc", an empty text, "0" and "-5" all
// give currentYear.
int CalendarYearOf(const QString& text, int currentYear) {
    bool ok = false;
    const int year = text.trimmed().toInt(&ok);
    return ok && year > 0 ? year : currentYear;
}

QStringList ParticipantGroupPairs(const QString& category) {
    QStringList pairs;
    try {
        QVOptions().LoadListPairs(pairs, category);
    } catch (const std::exception&) {
        // Drops pairs read before the error, so a failed load looks the same to callers as a
        // category without groups.
        pairs.clear();
    }
    return pairs;
}

QString NoParticipantGroupsText(const QString& entry) {
    // The single arg call fills both "%1" places with the same label.
    return QStringLiteral("Für \"%1\" sind keine Gruppen eingetragen.\r"
                          "Tragen Sie die Gruppen unter \"Start\" > \"Schuldaten\", Seite \"Auswahldaten\", "
                          "bei \"%1\" ein.")
        .arg(entry);
}

// The column picks the row of the kinds table and is also the field tested in the statement. An
// unknown column matches no row, leaves choice empty and ends at the check for an empty code.
void PrintParticipantList(TdmData& dm, const QString& column) {
    const struct {
        const char* column;
        const char* title;
        const char* category;
        const char* entry;  // the label of the category in the school data
    } kinds[] = {
        {"AG", "Teilnehmer AG/Gruppe/Projekt", "FACH-AG", "AG/Gruppen/Projekte"},
        {"FUnterricht", "Teilnehmer Förderunterricht", "FACH-FU", "Förderunterricht"},
        {"Ganztagsangebote", "Teilnehmer Ganztagsangebote", "FACH-GTA", "Ganztagsangebote"},
    };
    QString choice;
    bool anschrift = false;
    QString geschlecht;
    for (const auto& kind : kinds) {
        if (column != QLatin1String(kind.column)) continue;
        // Without groups there is nothing to choose: say where they are
        // entered instead of offering an empty choice.
        if (ParticipantGroupPairs(QString::fromLatin1(kind.category)).isEmpty()) {
            Ui().MessageBox(NoParticipantGroupsText(QString::fromUtf8(kind.entry)), MessageProductName(),
                            UiIcon::Information);
            return;
        }
        TfrmTeilnehmerAuswahl dialog(dm, QApplication::activeWindow());
        choice = dialog.Execute(QString::fromUtf8(kind.title), QString::fromLatin1(kind.category));
        // Read while the dialog is still in scope; it is destroyed at the end of this loop pass.
        anschrift = dialog.Anschrift();
        ReportSelection().Klasse = dialog.Klasse();
        geschlecht = dialog.Geschlecht();
    }
    // An entry "12=Schach" gives code "12" and name "Schach", and so the title "Teilnehmer Schach
    // (12)". An entry without "=" is taken whole as the code and has an empty name.
    const QString code = choice.section(QLatin1Char('='), 0, 0);
    const QString name = choice.section(QLatin1Char('='), 1, 1);
    if (code.isEmpty()) return;
    const QString resource = anschrift ? QStringLiteral("KXR_Teilnehmerliste_Gruppen_Anschrift")
                                       : QStringLiteral("KXR_Teilnehmerliste_Gruppen");
    ReportSelection().Titel = QStringLiteral("Teilnehmer ") + name + QStringLiteral("  (") + code + QLatin1Char(')');
    const QStringList statement =
        ParticipantListStatement(column, code, ReportSelection().Klasse, geschlecht, SortIndexName, ReferenceDate);
    // Has to succeed before the template is shown, because the report prints the rows opened here.
    if (!OpenTemplateRows(dm, statement, kNoMatchingData)) return;
    ShowBuiltInTemplate(dm, resource);
}

void PrintSubjectList(TdmData& dm, const QString& subject) {
    QString geschlecht;
    {
        // The inner block destroys the dialog before the rows are opened and the template appears;
        // its choices are copied out first.
        TfrmPrintTeilnehmerlisteWFRESprachen dialog(dm, QApplication::activeWindow());
        if (!dialog.Execute(subject)) return;
        ReportSelection().Klasse = dialog.Klasse();
        geschlecht = dialog.Geschlecht();
    }
    // Only this exact subject text selects the electives template; every other subject uses the
    // one for religion and languages.
    const QString resource = subject == QStringLiteral("Wahlfächer (WPF, WF, AG)")
                                 ? QStringLiteral("KXR_Belegung_Wahlfaecher")
                                 : QStringLiteral("KXR_Belegung_REundSprachen");
    ReportSelection().Titel = subject;
    if (!OpenTemplateRows(dm, SubjectListStatement(ReportSelection().Klasse, geschlecht, ReferenceDate),
                          kNoMatchingData))
        return;
    ShowBuiltInTemplate(dm, resource);
}

void PrintBirthdayCalendar(TdmData& dm) {
    const int currentYear = CurrentYear();
    QString year = QString::number(currentYear);
    // Cancelling either input box ends the run; the year is already stored in ReportSelection when
    // the second box appears.
    if (!DrawnInputBox(QStringLiteral("Geburtstagskalender"), QStringLiteral("Kalenderjahr "), year)) return;
    ReportSelection().Jahr = CalendarYearOf(year, currentYear);
    QString klasse = kAlleTeilnehmer;
    if (!DrawnInputBox(QStringLiteral("Geburtstagskalender"), QVSchule().Gruppenbezeichnung, klasse)) return;
    // "<Alle>" in any case is stored as an empty class, which BirthdayCalendarClassLines also
    // treats as all classes. Other entries, such as "<M>" or a class name, pass through unchanged.
    ReportSelection().Klasse = klasse.toUpper() == QLatin1String("<ALLE>") ? QString() : klasse;
    const QStringList statement = BirthdayCalendarStatement(ReportSelection().Jahr, ReportSelection().Klasse, ReferenceDate);
    if (!OpenTemplateRows(dm, statement, QStringLiteral("Keine passenden Daten vorhanden."))) return;
    ShowBuiltInTemplate(dm, QStringLiteral("KXR_Geburtstagskalender"));
}

}  // namespace kx
