#pragma once
// The pupil file TQVAkte: every pupil's notes, stored documents, scans and
// other files, one row of the school table "dokumente" each (content in the
// BLOB column Daten). It is the one way the program reads and writes these
// rows; the record editor, the letter editor, the data module and the
// pupil-file windows all go through it (through the letters' services).
//
// Design notes:
//   1. One instance, PupilFile(), made by InstallPupilFile for the data
//      module and freed by UninstallPupilFile; its lists and window bounds
//      live as long as it does and are never stored.
//   2. Every statement is a pure function below, tested by its text; an ID
//      reaches SQL only as a number; no statement takes a typed text.
//   3. OpenEntryFile never lets a stored type choose a path or a program: the
//      type is cut to at most six letters and digits, the file is created
//      new (O_EXCL, mode 0600) in the program's temporary folder, and only
//      document and picture types are handed to the desktop; any other type
//      is offered to be saved under a name the user chooses.
//   4. The notes window and the document overview are made by their own
//      feature (PupilFileWindows); the pupil file places them and keeps
//      where they were closed.
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/seams/letter_services.h"

class QDialog;
class QWidget;

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TdmData;
class TQVAkte;

// ---- statements -----------------------------------------------------------------

// The distinct values of a column ("Kategorie", "Bearbeiter") into the
// memory table, one clause a line.
std::vector<std::string> DistinctColumnStatement(const std::string& column);
std::string DropMemoryTableStatement();
std::string DeleteEntryStatement(int entryId);
std::string DeletePupilEntriesStatement(const std::string& keyColumn, int pupilId);
std::string EntryTextStatement(int entryId);
std::vector<std::string> EntryContentStatement(int entryId);
std::vector<std::string> NoteStatement(int entryId);

// ---- file names and types ---------------------------------------------------------

// What filing a file proposes: the name up to its first "." as title, the
// extension in upper case (at most six characters) as type, "XXX" without one.
struct ProposedEntry {
    QString title;
    QString type;
};
ProposedEntry ProposeEntryForFile(const QString& filePath);
// The type as a file extension may take it: upper case, letters A-Z and
// digits only, at most six; "XXX" when nothing is left.
QString SafeEntryType(const QString& type);
// Types the desktop may open (documents and pictures).
bool IsOpenableEntryType(const QString& safeType);

// ---- windows ----------------------------------------------------------------------

// Left, top, right and bottom of a window when it was last closed; a right
// bound of 0 or less: never shown.
struct WindowBounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Known() const { return right > 0; }
};
// The notes window: where it was, or the first time 20 pixels below the
// screen's top, centred, as high as the screen less 100.
QRect NotesWindowGeometry(const WindowBounds& stored, const QRect& screen, int width);
// The overview: where it was, or at 20, 20, as high as the screen less 100.
QRect OverviewWindowGeometry(const WindowBounds& stored, const QRect& screen, int width);
WindowBounds BoundsOf(const QRect& geometry);

// The windows that sit on the pupil file, made by their feature: each hook
// makes the window, filled and ready; the pupil file places it, runs it
// modally and remembers where it was closed.
struct PupilFileWindows {
    std::function<std::unique_ptr<QDialog>(TQVAkte& file, int pupilId, bool singlePupil)> MakeNotesWindow;
    std::function<std::unique_ptr<QDialog>(TQVAkte& file)> MakeDocumentManager;
    // The single-note report of an entry (the single-note window's print
    // button).
    std::function<void(TQVAkte& file, int entryId)> PrintNote;
};
PupilFileWindows& ThePupilFileWindows();

// ---- the pupil file -----------------------------------------------------------------

class TQVAkte {
public:
    explicit TQVAkte(TdmData& dm);
    ~TQVAkte();
    TQVAkte(const TQVAkte&) = delete;
    TQVAkte& operator=(const TQVAkte&) = delete;

    // ---- fields ---------------------------------------------------------------------
    QString Title;                  // "Schülerakte" once bound
    WindowBounds NotesBounds;
    WindowBounds OverviewBounds;
    std::string KeyColumn = "SID";  // column of dokumente with the pupil's ID
    QString CategoryFilter;         // of the notes window; empty = all
    QStringList Categories;         // distinct non-empty Kategorie values, sorted
    QStringList Editors;            // distinct non-empty Bearbeiter values, sorted
    bool ShowPupilData = false;     // the notes window's pupil-data panel
    // 6 to 60 points; anything else counts as 11.
    int NotesFontSize() const;
    void SetNotesFontSize(int points) { notesFontSize_ = points; }
    // The pupil dataset (the data module's pupil table) once bound.
    kxplatform::TDataSet* PupilDataSet() const { return pupilDataSet_; }
    TdmData& DataModule() const { return dm_; }

    // ---- operations -----------------------------------------------------------------
    // Binds the pupil table; title "Schülerakte", font 11, panel off.
    void BindPupilTable();
    // BindPupilTable, then the category list anew (empty when unreadable).
    void LoadCategories();
    void LoadEditors();
    // Asks for the entry's details (TfrmAkteEintrag) and writes its row: the
    // row's ID; the ID passed in when cancelled (or the title left empty);
    // -1 after "Fehler beim Eintrag in die Schülerakte".
    int SaveEntry(const PupilFileEntry& entry);
    // The same, and "Dokument wurde in der Akte gespeichert." after a save.
    int SaveEntryAndConfirm(const PupilFileEntry& entry);
    // SaveEntry or SaveEntryAndConfirm; *written (when given) tells whether
    // the row was written. An entry needs its pupil: without one
    // "Bitte zunächst Schüler auswählen." and nothing is written.
    int FileEntry(const PupilFileEntry& entry, bool confirm, bool* written = nullptr);
    // Writes a note without asking: its ID, or -1 (nothing written without
    // a title; the error message after a failure). Dates of 1 or less count
    // as none.
    int SaveNote(int entryId, int pupilId, int status, double reminder, double entryDate, const QString& category,
                 const QString& text, const QString& title);
    // Engine errors propagate.
    bool DeleteEntry(int entryId);
    bool DeletePupilEntries(int pupilId);
    // Daten as text for "XQT", "TXT" and "NOTIZ"; else (and without a row) empty.
    QString GetEntryText(int entryId);
    // Hands the content to the desktop as a new temporary file (documents
    // and pictures) or offers to save it; true.
    bool OpenEntryFile(int entryId);
    // Shows the content in the image viewer; true.
    bool ShowPictureEntry(int entryId);
    // The single-note window; true when a change was saved.
    bool EditNote(int entryId);
    // The notes window of the current pupil; true when closed with OK.
    bool ShowNotesWindow(int pupilId, bool singlePupil);
    // The document overview; true when closed with OK.
    bool ShowDocumentManager();

    // The sound "signal" after a save (the data module's by default).
    std::function<void()> SignalSound;

private:
    int SaveEntryRow(const PupilFileEntry& entry, bool confirm, bool* written);
    void LoadDistinct(const std::string& column, QStringList& list);
    void AddCategory(const QString& category);

    TdmData& dm_;
    kxplatform::TDataSet* pupilDataSet_ = nullptr;
    int notesFontSize_ = 11;
};

// The one pupil file while installed, else nullptr.
TQVAkte* PupilFile();
// Makes the pupil file for the data module (once; a second call makes it
// anew); Uninstall frees it.
void InstallPupilFile(TdmData& dm);
void UninstallPupilFile();

}  // namespace kx
