#pragma once
// The participant lists of one group (working group, remedial course,
// all-day offer), the subject lists (electives; religious education and
// languages) and the birthday calendar of a calendar year, as built-in
// templates over a pupil selection.
//
// Class choices: "<Alle>" (or empty), "<M>" (the marked pupils) or a class.
// The participant lists always keep the pupils present on the reference date
// and narrow them by class and sex as the subject lists do; the subject lists
// with "<Alle>" take every pupil of the table. A group code matches a whole
// entry of the pupil's comma list.
#include <QString>
#include <QStringList>

class QComboBox;

namespace kx {

class TdmData;

// The class box ("<Alle>", "<M>", the classes; "<Alle>" selected) and the
// sex box ("<Alle>", "Nur Mädchen", "Nur Jungen") of both dialogs.
void FillParticipantChoices(TdmData& dm, QComboBox& klassen, QComboBox& geschlecht);

// The order of the participant lists by the main grid's sort index.
QString ParticipantOrderLine(const QString& sortIndex);
QStringList ParticipantListStatement(const QString& column, const QString& code, const QString& klasse,
                                     const QString& geschlecht, const QString& sortIndex, double d);
QStringList SubjectListStatement(const QString& klasse, const QString& geschlecht, double d);
QStringList BirthdayCalendarStatement(int year, const QString& klasse, double d);
// The typed calendar year, or currentYear when the text is no whole number
// above 0.
int CalendarYearOf(const QString& text, int currentYear);

// The groups of a settings category ("FACH-AG", "FACH-FU", "FACH-GTA") as
// code=name pairs; empty when there are none or they cannot be read.
QStringList ParticipantGroupPairs(const QString& category);
// What a participant list says when its category has no groups: where the
// groups of the entry ("AG/Gruppen/Projekte" ...) are entered.
QString NoParticipantGroupsText(const QString& entry);

// The routines. The participant list takes "AG", "FUnterricht" or
// "Ganztagsangebote"; the subject list "Wahlfächer (WPF, WF, AG)" or
// "Religionsunterricht (RE) und Sprachen (HS, FS)". Cancel ends each
// without output; a participant list whose category has no groups says so
// (NoParticipantGroupsText) and opens no choice.
void PrintParticipantList(TdmData& dm, const QString& column);
void PrintSubjectList(TdmData& dm, const QString& subject);
void PrintBirthdayCalendar(TdmData& dm);

}  // namespace kx
