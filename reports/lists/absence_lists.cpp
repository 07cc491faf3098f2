/*
 * Prints the absence lists for the school, the classes, the pupils and by date. PrintAbsenceList
 * prepares the dialog for the chosen list, and once it is confirmed builds the statement, opens
 * its rows and shows the built-in template. The same TAbsenceList value picks dialog setup,
 * statement and template, so a new list needs a case in each. Class and period title are placed in
 * the shared ReportSelection() before the rows are opened.
 */
#include "reports/lists/absence_lists.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QApplication>
#include <exception>

#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "platform/text/cp1252_codec.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/frm_print_fehlzeiten.h"
#include "reports/lists/list_routines.h"
#include "reports/lists/template_lists.h"
#include "reports/templates/template_values.h"
#include "ui_frm_print_fehlzeiten.h"

namespace kx {

namespace {

// The later lines begin with their comma, so the block can follow SELECT directly. The aliases
// FTGE to VSPUE are the same as in RecordLines, which gives both kinds of statement the same
// column names.
const QStringList& SumLines() {
    static const QStringList lines = {QStringLiteral("SUM(f.FTG_E) AS FTGE, SUM(f.FTG_UE) AS FTGUE"),
                                      QStringLiteral(",SUM(f.FST_E) AS FSTE, SUM(f.FST_UE) AS FSTUE"),
                                      QStringLiteral(",SUM(f.VSP_E) AS VSPE, SUM(f.VSP_UE) AS VSPUE")};
    return lines;
}

const QStringList& RecordLines() {
    static const QStringList lines = {QStringLiteral("f.Datum AS Datum, f.Grund_K AS Grund"),
                                      QStringLiteral(",f.FTG_E AS FTGE, f.FTG_UE AS FTGUE"),
                                      QStringLiteral(",f.FST_E AS FSTE, f.FST_UE AS FSTUE"),
                                      QStringLiteral(",f.VSP_E AS VSPE, f.VSP_UE AS VSPUE")};
    return lines;
}

}  // namespace

QStringList AbsenceListStatement(TAbsenceList list, double start, double end, const QString& klasse, bool separated) {
    const bool school = list == TAbsenceList::Schule;
    // Two lists add up: the school list gives one row a class, the class list one row a pupil. The
    // other two give one row for each absence record, with date and reason.
    const bool sums = school || list == TAbsenceList::Klassen;
    QStringList lines{QStringLiteral("SELECT")};
    lines << (sums ? SumLines() : RecordLines());
    lines << (school ? QStringLiteral(",s.Schulform, s.Stufe, s.Klasse, s.Name, s.Vorname, s.ID")
                     : QStringLiteral(",f.SchuelerID, s.Klasse,s.Name,s.Vorname,s.Geschlecht, s.Stufe, s.Schulform"));
    lines << QStringLiteral("FROM fehlzeiten f, schueler s");
    // Both ends belong to the period, so the same date twice still selects that day.
    lines << QStringLiteral("WHERE (f.Datum>=") + SqlDateLiteral(start) + QStringLiteral(") AND (f.Datum <=") +
                 SqlDateLiteral(end) + QLatin1Char(')');
    // The join starts from absence records, so a pupil without one in the period does not appear.
    lines << QStringLiteral("AND (s.ID=f.SchuelerID)");
    if (!school) lines << AbsenceListClassLines(klasse);
    switch (list) {
        case TAbsenceList::Schule:
            lines << QStringLiteral("GROUP BY s.Schulform, s.Stufe,s.Klasse")
                  << QStringLiteral("ORDER BY s.Schulform,s.Stufe,s.Klasse");
            break;
        case TAbsenceList::Klassen:
            // With separated set, the sex is sorted directly after the class, ahead of the names.
            lines << QStringLiteral("GROUP BY f.SchuelerID")
                  << (separated ? QStringLiteral("ORDER BY s.Klasse,s.Geschlecht,s.Name,s.Vorname")
                                : QStringLiteral("ORDER BY s.Klasse,s.Name,s.Vorname"));
            break;
        case TAbsenceList::Schueler:
            lines << (separated ? QStringLiteral("ORDER BY s.Klasse,s.Geschlecht,f.SchuelerID,f.Datum")
                                : QStringLiteral("ORDER BY s.Klasse,f.SchuelerID,f.Datum"));
            break;
        case TAbsenceList::Datum:
            lines << (separated ? QStringLiteral("ORDER BY s.Klasse,s.Geschlecht,f.SchuelerID,f.Datum")
                                : QStringLiteral("ORDER BY s.Klasse,f.Datum,f.SchuelerID"));
            break;
    }
    return lines;
}

QString AbsencePeriodTitle(double start, double end) {
    return QStringLiteral("Zeitraum:  ") + FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), start) + QStringLiteral(" - ") +
           FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), end);
}

QString AbsenceListTemplate(TAbsenceList list) {
    switch (list) {
        case TAbsenceList::Schule: return QStringLiteral("KXR_Fehlzeiten_Schule");
        case TAbsenceList::Klassen: return QStringLiteral("KXR_Fehlzeiten_Klasse");
        case TAbsenceList::Schueler: return QStringLiteral("KXR_Fehlzeiten_Schueler");
        case TAbsenceList::Datum: return QStringLiteral("KXR_Fehlzeiten_Datum");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

void PrintAbsenceList(TdmData& dm, TAbsenceList list) {
    TfrmPrintFehlzeiten dialog(dm, QApplication::activeWindow());
    Ui::TfrmPrintFehlzeiten& form = *dialog.Form();
    QString title;
    QString preset;
    switch (list) {
        case TAbsenceList::Schule:
            // The school list always covers all classes, so the other choices are switched off and
            // the separation by sex is hidden.
            form.rbAlle->setEnabled(true);
            form.rbAlle->setChecked(true);
            form.rbKlasse->setEnabled(false);
            form.rbMark->setEnabled(false);
            form.cbMW->setVisible(false);
            title = QStringLiteral("Schulversäumnisse Schule");
            break;
        case TAbsenceList::Klassen:
            form.rbKlasse->setChecked(true);
            title = QStringLiteral("Schulversäumnisse ") + QVSchule().Gruppenbezeichnung;
            break;
        case TAbsenceList::Schueler:
        case TAbsenceList::Datum: {
            QString klasse;
            // The class of the current record is only a suggestion. No open rows, an empty table
            // or a failed read leave it empty, and an empty class becomes "*" below.
            try {
                if (dm.tbDaten.Active() && !dm.tbDaten.IsEmpty())
                    klasse = Cp1252ToQString(dm.tbDaten.FieldByName("Klasse").AsString());
            } catch (const std::exception&) {
            }
            ReportSelection().Klasse = klasse.isEmpty() ? QStringLiteral("*") : klasse;
            form.rbAlle->setEnabled(true);
            title = QStringLiteral("Schulversäumnisse Liste");
            preset = ReportSelection().Klasse;
            break;
        }
    }
    // A cancelled dialog ends the list without output.
    if (!dialog.Execute(title, preset)) return;
    const double start = dialog.DatumVon();
    const double end = dialog.DatumBis();
    // The school list leaves the stored class alone and passes an empty one, which its statement
    // does not use.
    const bool usesClass = list != TAbsenceList::Schule;
    if (usesClass) ReportSelection().Klasse = dialog.Auswahl;
    ReportSelection().Titel = AbsencePeriodTitle(start, end);
    const QStringList statement =
        AbsenceListStatement(list, start, end, usesClass ? dialog.Auswahl : QString(), dialog.Separated());
    // Without opened rows the list ends here, before a template is shown.
    if (!OpenTemplateRows(dm, statement, kNoMatchingData)) return;
    ShowBuiltInTemplate(dm, AbsenceListTemplate(list));
}

}  // namespace kx
