#pragma once
// What the notes window asks of the school database, as pure functions: the
// statements (one clause a line; a pupil or entry ID only as a number, a
// category only as a quoted literal) and the reading of a table row.
#include <QString>
#include <QStringList>

namespace kx {

// The notes of one pupil, newest first (or by category first), narrowed to
// the category when one is given.
QStringList NotesStatement(int pupilId, const QString& category, bool byCategory);
// Deletes every note of the pupil, and nothing else of the pupil file.
QString DeleteAllNotesStatement(int pupilId);
// The rows of the single-note report and of the list of a pupil's notes.
QStringList SingleNoteReportStatement(int entryId);
QStringList PupilNotesReportStatement(int pupilId, const QString& category);

// The entry date typed into the table: a positive number alone is a year
// (1 January), else a date; 0 for none.
double NoteDateFromCell(const QString& text);
// A category that stands for "all": "<ALLGEMEIN>" and "<ALLE>" in any case.
bool IsAllCategory(const QString& category);

// The notes' reports: the template under the forms folder, else the
// built-in one.
inline constexpr const char16_t* kNoteTemplateFile = u"Programm/Aktennotiz.kxr";
inline constexpr const char16_t* kNoteTemplateResource = u"KXR_Aktennotiz";
inline constexpr const char16_t* kPupilEntriesTemplateFile = u"Programm/Liste_AkteneintraegeSchueler.kxr";
inline constexpr const char16_t* kPupilEntriesTemplateResource = u"KXR_Liste_AkteneintraegeSchueler";

}  // namespace kx
