/*
 * Keeps the entries of the pupils' files as rows of dokumente.dat: it stores, reads, shows, opens
 * and deletes them. Both ways of saving, for documents and for notes, end in WriteEntryRow, which
 * finds or appends the row, lets a callback fill it and posts it. Reads with an INTO clause share
 * one memory table, so each of them drops it again before any window opens. The notes window and
 * the document manager come from hooks in ThePupilFileWindows. The one TQVAkte object is reached
 * through PupilFile() after InstallPupilFile has run.
 */
#include "documents/pupil_file/pupil_file.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <set>

#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "documents/pupil_file/frm_akte_eintrag.h"
#include "documents/pupil_file/frm_aktennotiz_anzeigen.h"
#include "documents/pupil_file/frm_show_image.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/system/clock.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"

namespace kx {

namespace {

// The statements with this clause all write to the same table name, so two of their results cannot
// be kept side by side. Whoever runs one must drop the table afterwards.
const std::string kIntoMemoryTmp = "INTO \"\\Memory\\TMP\"";
const QString kSaveError = QStringLiteral("Fehler beim Eintrag in die Schülerakte");

std::string IdText(int id) { return std::to_string(id); }

// Text columns hold Windows-1252 bytes, so they are converted when read here and converted back
// with QStringToCp1252 when written. Binary content must not pass through this; it is taken with
// AsString directly.
QString PupilFileText(const kxplatform::TField& f) { return Cp1252ToQString(f.AsString()); }

QString NewGuidText() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// A query of the pupil file's own on the data module's session and school.
class PupilFileQuery {
public:
    explicit PupilFileQuery(TdmData& dm) {
        q.SetSessionName(dm.Session.SessionName());
        q.SetDatabaseName(dm.DataBase.DatabaseName());
    }
    ~PupilFileQuery() { Close(); }
    PupilFileQuery(const PupilFileQuery&) = delete;
    PupilFileQuery& operator=(const PupilFileQuery&) = delete;
    // Swallows errors because the destructor calls it too, and an exception leaving a destructor
    // would end the program.
    void Close() {
        try {
            q.Close();
        } catch (const std::exception&) {
        }
    }
    // Drops the memory table; errors are of no interest.
    void DropMemoryTable() {
        // The query is closed first so that it no longer holds a result while the table it came
        // from is dropped.
        Close();
        try {
            q.SetSQL(DropMemoryTableStatement());
            q.ExecSQL();
        } catch (const std::exception&) {
        }
        Close();
    }
    kxdb::TKXDBQuery q;
};

// "S<ID>  <first name> <name>" of the pupil, read from the whole pupil
// table (the main window's view may not show him); empty when unknown.
QString PupilLineOf(TdmData& dm, int pupilId) {
    PupilFileQuery query(dm);
    try {
        query.q.SetSQL("SELECT ID, Vorname, Name FROM schueler WHERE ID=" + std::to_string(pupilId));
        query.q.Open();
        if (query.q.Eof()) return {};
        return QStringLiteral("S") + QString::number(pupilId) + QStringLiteral("  ") +
               PupilFileText(query.q.FieldByName("Vorname")) + QStringLiteral(" ") +
               PupilFileText(query.q.FieldByName("Name"));
    } catch (const std::exception&) {
        return {};
    }
}

// Ties the table to the same session and database as the data module, so that entries are written
// to the school that is open there.
void BindEntryTable(TdmData& dm, kxdb::TKXDBTable& t) {
    t.SetSessionName(dm.Session.SessionName());
    t.SetDatabaseName(dm.DataBase.DatabaseName());
    t.SetTableName("dokumente.dat");
}

// The row of the entry made current for editing, or a new row.
bool EditOrAppend(kxdb::TKXDBTable& t, int entryId) {
    // A negative ID asks for a new row. An ID that is no longer in the table also leads to a new
    // row, so the ID after posting can differ from the one passed in.
    if (entryId >= 0 && t.Locate("ID", {kxplatform::TVariant(entryId)}, {})) {
        t.Edit();
        return true;
    }
    t.Append();
    // The GUID is given once, when the row is created; later edits leave it as it is.
    t.FieldByName("GUID").SetAsString(NewGuidText().toStdString());
    return false;
}

void CancelQuietly(kxdb::TKXDBTable& t) {
    try {
        // Cancel makes sense only while a row is being edited or inserted. The failure may have
        // come earlier, from Open for instance, when there is nothing to give up.
        if (t.Active() && (t.State() == kxplatform::TDataSetState::dsEdit ||
                           t.State() == kxplatform::TDataSetState::dsInsert))
            t.Cancel();
    } catch (const std::exception&) {
    }
}

// Writes one row of the pupil file: the entry's row made current (or a new
// one), filled, posted. Returns its ID; -1 after telling the user, with the
// row given up, when anything fails.
int WriteEntryRow(TdmData& dm, int entryId, const std::function<void(kxdb::TKXDBTable&, bool existing)>& fill) {
    // The callback runs between Edit or Append and Post, so it may set fields freely, and it can
    // give up the whole row by throwing. Its second argument tells whether an existing row is
    // being changed.
    kxdb::TKXDBTable t;
    BindEntryTable(dm, t);
    try {
        t.Open();
        const bool existing = EditOrAppend(t, entryId);
        fill(t, existing);
        t.Post();
        // The ID is read after Post and before Close, while the table still stands on the row just
        // written; a caller that passed -1 learns the new ID this way.
        const int id = t.FieldByName("ID").AsInteger();
        t.Close();
        return id;
    } catch (const std::exception&) {
        CancelQuietly(t);
        Ui().MessageBox(kSaveError, dm.Prog().ProductName, UiIcon::Error);
        return -1;
    }
}

// Uses the area without task bars. The fixed rectangle stands in when Qt reports no screen, so
// that the window sizes can still be worked out.
QRect PrimaryScreenRect() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

}  // namespace

// ---- statements -----------------------------------------------------------------

std::vector<std::string> DistinctColumnStatement(const std::string& column) {
    // The column name goes into the SQL text as it is, so it must be a name fixed in the code. The
    // callers here pass "Kategorie" and "Bearbeiter". Grouping leaves one row per value.
    return {"SELECT " + column, kIntoMemoryTmp, "FROM \"dokumente.dat\"", "GROUP BY " + column, "ORDER BY " + column};
}

// IF EXISTS matters because the drop also runs after a SELECT that failed before it created the
// table.
std::string DropMemoryTableStatement() { return "DROP TABLE IF EXISTS \"\\Memory\\TMP\""; }

std::string DeleteEntryStatement(int entryId) { return "DELETE FROM dokumente WHERE ID=" + IdText(entryId); }

// Like the column above, keyColumn is put into the statement unquoted. It decides which rows go,
// so it must name the column that holds the pupil's ID.
std::string DeletePupilEntriesStatement(const std::string& keyColumn, int pupilId) {
    return "DELETE FROM dokumente WHERE " + keyColumn + "=" + IdText(pupilId);
}

std::string EntryTextStatement(int entryId) { return "SELECT Daten,Typ FROM dokumente WHERE ID=" + IdText(entryId); }

std::vector<std::string> EntryContentStatement(int entryId) {
    return {"SELECT ID,Typ,Daten", kIntoMemoryTmp, "FROM dokumente", "WHERE ID=" + IdText(entryId)};
}

// Joins the note with its pupil. An entry whose SID matches no pupil gives no row, and EditNote
// then treats it as not found.
std::vector<std::string> NoteStatement(int entryId) {
    return {"SELECT d.ID, d.SID, d.Typ, d.Daten, d.Bezeichnung, d.Kategorie, d.DatumE, d.DatumV, d.Status, "
            "s.Name, s.Vorname, s.Klasse",
            kIntoMemoryTmp, "FROM \"dokumente.dat\" d, \"schueler.dat\" s", "WHERE (d.ID=" + IdText(entryId) + ")",
            "AND (s.ID=d.SID)"};
}

// ---- file names and types ---------------------------------------------------------

ProposedEntry ProposeEntryForFile(const QString& filePath) {
    // The title ends at the first dot but the type starts after the last one: "brief.2.pdf" gives
    // title "brief" and type "PDF". A name without a dot, or ending in one, gets the type "XXX".
    // Types are cut to 6 characters, the length SaveEntryRow stores.
    const QString name = QFileInfo(filePath).fileName();
    ProposedEntry p;
    const int firstDot = name.indexOf(QLatin1Char('.'));
    p.title = firstDot < 0 ? name : name.left(firstDot);
    const int lastDot = name.lastIndexOf(QLatin1Char('.'));
    p.type = lastDot < 0 ? QString() : name.mid(lastDot + 1).toUpper().left(6);
    if (p.type.isEmpty()) p.type = QStringLiteral("XXX");
    return p;
}

// Reduces a stored type to at most 6 letters A-Z and digits, so that it can be used in a file name
// without separators or dots: "p/d.f" becomes "PDF". If nothing remains, the result is "XXX",
// which is not in the list of openable types.
QString SafeEntryType(const QString& type) {
    QString safe;
    for (const QChar c : type.toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            safe += c;
        if (safe.size() == 6) break;
    }
    return safe.isEmpty() ? QStringLiteral("XXX") : safe;
}

// Expects the upper-case result of SafeEntryType; "pdf" in lower case would not be found.
bool IsOpenableEntryType(const QString& safeType) {
    static const std::set<QString> openable = {
        QStringLiteral("PDF"), QStringLiteral("DOC"), QStringLiteral("DOCX"), QStringLiteral("ODT"),
        QStringLiteral("RTF"), QStringLiteral("TXT"), QStringLiteral("XLS"),  QStringLiteral("XLSX"),
        QStringLiteral("ODS"), QStringLiteral("CSV"), QStringLiteral("JPG"),  QStringLiteral("JPEG"),
        QStringLiteral("PNG"), QStringLiteral("TIF"), QStringLiteral("TIFF"), QStringLiteral("BMP"),
        QStringLiteral("GIF")};
    return openable.count(safeType) > 0;
}

// ---- windows ----------------------------------------------------------------------

QRect NotesWindowGeometry(const WindowBounds& stored, const QRect& screen, int width) {
    // Right and bottom are stored as left plus width and top plus height, so plain subtraction
    // gives back the size: 100 and 900 make a width of 800.
    if (stored.Known()) return QRect(stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top);
    // Without stored bounds the window is centred across the screen and leaves 100 pixels of its
    // height free. On a screen of 1920 x 1040 at 0,0 a width of 800 gives left 560, top 20 and
    // height 940.
    return QRect(screen.left() + (screen.width() - width) / 2, screen.top() + 20, width, screen.height() - 100);
}

QRect OverviewWindowGeometry(const WindowBounds& stored, const QRect& screen, int width) {
    if (stored.Known()) return QRect(stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top);
    return QRect(screen.left() + 20, screen.top() + 20, width, screen.height() - 100);
}

// Adds the width itself instead of using QRect::right(), which is one less. With right() the
// window would shrink by a pixel each time it is closed and opened again.
WindowBounds BoundsOf(const QRect& geometry) {
    return {geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height()};
}

// Created on first use and shared by all callers. A window hook that is still empty makes the
// matching Show method report that the window is not available.
PupilFileWindows& ThePupilFileWindows() {
    static PupilFileWindows windows;
    return windows;
}

// ---- the pupil file -----------------------------------------------------------------

TQVAkte::TQVAkte(TdmData& dm) : dm_(dm) {}
TQVAkte::~TQVAkte() = default;

// A size outside 6 to 60 counts as unset and gives 11, so a bad value cannot make the notes
// unreadable.
int TQVAkte::NotesFontSize() const { return notesFontSize_ >= 6 && notesFontSize_ <= 60 ? notesFontSize_ : 11; }

// Also resets the title, the font size and ShowPupilData. LoadCategories calls it, so saving a
// document resets these values as well.
void TQVAkte::BindPupilTable() {
    pupilDataSet_ = &dm_.tbDaten;
    Title = QStringLiteral("Schülerakte");
    notesFontSize_ = 11;
    ShowPupilData = false;
}

// Errors are swallowed: the list then holds what was read so far, possibly nothing, and the
// dialogs still open. Blank values are left out.
void TQVAkte::LoadDistinct(const std::string& column, QStringList& list) {
    list.clear();
    PupilFileQuery query(dm_);
    try {
        query.q.SetSQL(DistinctColumnStatement(column));
        query.q.Open();
        for (query.q.First(); !query.q.Eof(); query.q.Next()) {
            const QString value = PupilFileText(query.q.FieldByName(column)).trimmed();
            if (!value.isEmpty()) list << value;
        }
    } catch (const std::exception&) {
    }
    // Runs after success and failure alike, so the next INTO statement finds the name free.
    query.DropMemoryTable();
}

void TQVAkte::LoadCategories() {
    BindPupilTable();
    LoadDistinct("Kategorie", Categories);
}

void TQVAkte::LoadEditors() { LoadDistinct("Bearbeiter", Editors); }

// Keeps the loaded list up to date after a save without another query. The comparison is
// case-sensitive, so "Brief" and "brief" would both be listed.
void TQVAkte::AddCategory(const QString& category) {
    if (!category.isEmpty() && !Categories.contains(category)) Categories << category;
}

int TQVAkte::SaveEntry(const PupilFileEntry& entry) { return SaveEntryRow(entry, false, nullptr); }
int TQVAkte::SaveEntryAndConfirm(const PupilFileEntry& entry) { return SaveEntryRow(entry, true, nullptr); }
// The return value alone does not show whether a row was written, since cancelling returns the
// entry's own ID. A caller that needs to know passes written.
int TQVAkte::FileEntry(const PupilFileEntry& entry, bool confirm, bool* written) {
    return SaveEntryRow(entry, confirm, written);
}

int TQVAkte::SaveEntryRow(const PupilFileEntry& entry, bool confirm, bool* written) {
    // Cleared first, so that every early return below leaves it false.
    if (written != nullptr) *written = false;
    // An entry without its pupil would be shown by no window.
    if (entry.pupilId <= 0) {
        Ui().MessageBox(QStringLiteral("Bitte zunächst Schüler auswählen."), dm_.Prog().ProductName,
                        UiIcon::Information);
        return entry.entryId;
    }
    // 1. Title and type from a filed file.
    QString title = entry.title;
    QString type = entry.type;
    // A path that names no existing file is ignored, and the entry's own title and type are used.
    const bool fileExists = !entry.filePath.isEmpty() && QFileInfo(entry.filePath).isFile();
    if (fileExists) {
        const ProposedEntry proposed = ProposeEntryForFile(entry.filePath);
        title = proposed.title;
        type = proposed.type;
    }

    // 2. The new-entry dialog.
    LoadCategories();
    LoadEditors();
    TfrmAkteEintrag dialog;
    // Title was set by BindPupilTable inside LoadCategories, so the lists must be loaded before
    // this call.
    dialog.Fill(dm_.Prog().ProductName, Title, Categories, Editors);
    dialog.SetPupilLine(PupilLineOf(dm_, entry.pupilId));
    dialog.SetDocumentLine(type + QStringLiteral("-Datei"));
    dialog.SetTitleText(title);

    // 3. Cancelled: nothing written.
    if (!dialog.Execute()) return entry.entryId;

    // 4.
    title = dialog.TitleText();
    // An empty title counts as cancelling: nothing is written and no message appears.
    if (title.isEmpty()) return entry.entryId;
    const double date = dialog.Date();
    const QString category = dialog.Category();
    const QString editor = dialog.Editor();
    const int status = dialog.Status();

    // 5.-9.
    const int id = WriteEntryRow(dm_, entry.entryId, [&](kxdb::TKXDBTable& t, bool existing) {
        // The entry date belongs to the first filing, so an existing row keeps its own; DatumB
        // below is set to today on each save.
        if (!existing) t.FieldByName("DatumE").SetAsDateTime(date);
        t.FieldByName("SID").SetAsInteger(entry.pupilId);
        t.FieldByName("DatumB").SetAsDateTime(CurrentClock().Today());
        t.FieldByName("Bezeichnung").SetAsString(QStringToCp1252(title.left(100)));
        t.FieldByName("Typ").SetAsString(QStringToCp1252(type.left(6)));
        t.FieldByName("Bearbeiter").SetAsString(QStringToCp1252(editor.left(10)));
        t.FieldByName("Kategorie").SetAsString(QStringToCp1252(category.left(25)));
        t.FieldByName("Status").SetAsInteger(status);
        // Text goes before the file for type XQT. With neither a text nor a file, Daten is left
        // alone, so an existing row keeps its content.
        if (type == u"XQT" && !entry.text.isEmpty()) {
            t.FieldByName("Daten").SetAsString(QStringToCp1252(entry.text));
        } else if (fileExists) {
            QFile file(entry.filePath);
            // Throwing here makes WriteEntryRow cancel the row and tell the user, so no entry is
            // posted without its content.
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("file not readable");
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) throw std::runtime_error("file not readable");
            // Built with an explicit length because file content may contain zero bytes, which
            // would otherwise end the string early.
            t.FieldByName("Daten").SetAsString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    });
    if (id < 0) return -1;
    if (written != nullptr) *written = true;
    AddCategory(category);
    // The handler set on this object takes precedence over the one of the data module.
    if (SignalSound)
        SignalSound();
    else if (dm_.SignalSound)
        dm_.SignalSound();
    if (confirm)
        Ui().MessageBox(QStringLiteral("Dokument wurde in der Akte gespeichert."), dm_.Prog().ProductName,
                        UiIcon::Information);
    return id;
}

int TQVAkte::SaveNote(int entryId, int pupilId, int status, double reminder, double entryDate,
                      const QString& category, const QString& text, const QString& title) {
    // 1.
    if (title.isEmpty()) return -1;
    // 2.
    BindPupilTable();
    QString cat = category;
    const QString upper = cat.toUpper();
    // These two are choices that stand for no particular category, so the note is stored with an
    // empty one. The comparison ignores case.
    if (upper == u"<ALLGEMEIN>" || upper == u"<ALLE>") cat.clear();

    // 3.-5. A date of 1 or less is none.
    const int id = WriteEntryRow(dm_, entryId, [&](kxdb::TKXDBTable& t, bool) {
        t.FieldByName("SID").SetAsInteger(pupilId);
        // Without a valid entry date the column is left untouched, while a missing reminder is
        // actively cleared. This is how a user removes a reminder from an existing note.
        if (entryDate > 1) t.FieldByName("DatumE").SetAsDateTime(entryDate);
        if (reminder > 1)
            t.FieldByName("DatumV").SetAsDateTime(reminder);
        else
            t.FieldByName("DatumV").Clear();
        t.FieldByName("DatumB").SetAsDateTime(CurrentClock().Today());
        t.FieldByName("Typ").SetAsString("NOTIZ");
        t.FieldByName("Bearbeiter").SetAsString(std::string());
        t.FieldByName("Kategorie").SetAsString(QStringToCp1252(cat.left(25)));
        t.FieldByName("Status").SetAsInteger(status);
        t.FieldByName("Bezeichnung").SetAsString(QStringToCp1252(title.left(100)));
        t.FieldByName("Daten").SetAsString(QStringToCp1252(text));
    });
    if (id < 0) return -1;
    // 6.
    AddCategory(cat);
    return id;
}

// Deletes at once, without asking. Database errors reach the caller as exceptions, and true comes
// back even when no row had this ID.
bool TQVAkte::DeleteEntry(int entryId) {
    PupilFileQuery query(dm_);
    query.q.SetSQL(DeleteEntryStatement(entryId));
    query.q.ExecSQL();
    return true;
}

// Removes the whole file of one pupil in one statement, again without asking. KeyColumn must be
// right before this is called.
bool TQVAkte::DeletePupilEntries(int pupilId) {
    PupilFileQuery query(dm_);
    query.q.SetSQL(DeletePupilEntriesStatement(KeyColumn, pupilId));
    query.q.ExecSQL();
    return true;
}

QString TQVAkte::GetEntryText(int entryId) {
    PupilFileQuery query(dm_);
    query.q.SetSQL(EntryTextStatement(entryId));
    query.q.Open();
    if (query.q.Eof()) return {};
    const QString type = PupilFileText(query.q.FieldByName("Typ")).trimmed();
    // The other types may hold binary data, which would be meaningless as text, so they give an
    // empty string, just like an unknown ID.
    if (type != u"XQT" && type != u"TXT" && type != u"NOTIZ") return {};
    return PupilFileText(query.q.FieldByName("Daten"));
}

// Gives true in each case that ends normally, including a missing entry and failures already shown
// to the user. Errors while reading the entry are thrown on.
bool TQVAkte::OpenEntryFile(int entryId) {
    const QString title = dm_.Prog().ProductName;
    // 1.
    QString folder = dm_.Prog().TempFolder;
    if (folder.isEmpty()) folder = PrivateTempRoot();
    QDir().mkpath(folder);

    // 2.
    QString type;
    QByteArray content;
    // Kept apart from content, because an entry with empty content does exist and is still handled
    // below.
    bool found = false;
    {
        PupilFileQuery query(dm_);
        try {
            query.q.SetSQL(EntryContentStatement(entryId));
            query.q.Open();
            if (!query.q.Eof()) {
                found = true;
                type = PupilFileText(query.q.FieldByName("Typ")).trimmed();
                const std::string bytes = query.q.FieldByName("Daten").AsString();
                content = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
            }
        } catch (const std::exception&) {
            // The table is dropped before the error is passed on, so a failed read does not block
            // the next one.
            query.DropMemoryTable();
            throw;
        }
        query.DropMemoryTable();
    }
    if (!found) return true;

    // 3. A new private file whose extension only letters and digits make.
    const QString safeType = SafeEntryType(type);
    if (!IsOpenableEntryType(safeType)) {
        // Programs, scripts and anything unknown are never started: the
        // user may keep the file instead.
        FileDialogSpec spec;
        spec.caption = QStringLiteral("Speichern unter…");
        // Entry 57 of type EXE is proposed as "KD1_Dok57.exe" in the home folder; the user can
        // change both.
        spec.folder = QDir::homePath() + QStringLiteral("/KD1_Dok") + QString::number(entryId) + QLatin1Char('.') +
                      safeType.toLower();
        spec.filter = safeType + QStringLiteral("-Datei (*.") + safeType.toLower() +
                      QStringLiteral(");;Alle Dateien (*)");
        const QString target = Ui().SaveFileName(spec);
        if (target.isEmpty()) return true;
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
        // leaves an existing file of that name as it was.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
            Ui().MessageBox(QStringLiteral("Die Datei konnte nicht gespeichert werden:\r\n") + target, title,
                            UiIcon::Error);
        return true;
    }
    int fd = -1;
    // Creating the file hands back an open descriptor in fd, and the content is written through
    // that instead of opening the path a second time.
    const QString path = CreateExclusiveFile(folder, QStringLiteral("KD1_Dok"), QLatin1Char('.') + safeType, fd);
    bool written = false;
    if (!path.isEmpty()) {
        QFile file;
        // AutoCloseHandle passes the descriptor to QFile, which closes it in close().
        if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            written = file.write(content) == content.size();
            // Closed before the other program starts, so that it finds the whole content on disk.
            // The file is not deleted afterwards, since that program may still be reading it.
            file.close();
        } else {
            QFile::remove(path);
        }
    }
    if (!written) {
        Ui().MessageBox(QStringLiteral("Die temporäre Datei konnte nicht angelegt werden."), title, UiIcon::Error);
        return true;
    }

    // 4.
    try {
        if (!Desktop().OpenUrl(QUrl::fromLocalFile(path)))
            Ui().MessageBox(QStringLiteral("Fehler: Auf dem Rechner wurde kein Programm zum Öffnen der ") + safeType +
                                QStringLiteral("-Datei gefunden"),
                            title, UiIcon::Error);
    } catch (const std::exception&) {
    }
    return true;
}

// Shows the entry inside the program instead of starting another one. A missing or empty entry
// shows nothing and still gives true; content that is no picture is reported by the viewer.
bool TQVAkte::ShowPictureEntry(int entryId) {
    QByteArray content;
    {
        PupilFileQuery query(dm_);
        try {
            query.q.SetSQL(EntryContentStatement(entryId));
            query.q.Open();
            if (!query.q.Eof()) {
                const std::string bytes = query.q.FieldByName("Daten").AsString();
                content = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
            }
        } catch (const std::exception&) {
            query.DropMemoryTable();
            throw;
        }
        // Dropped before the viewer opens, so the shared table name is not taken while the window
        // is up.
        query.DropMemoryTable();
    }
    if (!content.isEmpty()) {
        TfrmShowImage viewer;
        viewer.ShowStream(QStringLiteral(" Patientenakte: Dokument ") + QString::number(entryId), content);
    }
    return true;
}

// True means the note was changed and written. False covers an unknown entry, an unchanged note
// and a failed save.
bool TQVAkte::EditNote(int entryId) {
    // 1. Errors while reading go to the caller.
    NoteView view;
    int pupilId = 0;
    double entryDate = 0;
    QString category;
    bool found = false;
    {
        PupilFileQuery query(dm_);
        try {
            query.q.SetSQL(NoteStatement(entryId));
            query.q.Open();
            if (!query.q.Eof()) {
                found = true;
                kxdb::TKXDBQuery& q = query.q;
                pupilId = q.FieldByName("SID").AsInteger();
                view.text = PupilFileText(q.FieldByName("Daten"));
                view.title = PupilFileText(q.FieldByName("Bezeichnung"));
                category = PupilFileText(q.FieldByName("Kategorie"));
                // A null date becomes 0, which SaveNote takes as no date, so the column stays
                // untouched on saving.
                entryDate = q.FieldByName("DatumE").IsNull() ? 0 : q.FieldByName("DatumE").AsDateTime();
                const double reminder = q.FieldByName("DatumV").IsNull() ? 0 : q.FieldByName("DatumV").AsDateTime();
                const int status = q.FieldByName("Status").IsNull() ? 0 : q.FieldByName("Status").AsInteger();
                view.pupilLine = PupilFileText(q.FieldByName("Name")) + QStringLiteral(", ") +
                                 PupilFileText(q.FieldByName("Vorname")) + QStringLiteral("  ") +
                                 PupilFileText(q.FieldByName("Klasse"));
                // 2.
                view.heading = QStringLiteral("Aktennotiz Nr. ") + QString::number(entryId) +
                               QStringLiteral("     vom ") + FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), entryDate) +
                               QStringLiteral("       Schüler-Nr. ") + QString::number(pupilId);
                view.followUp = status > 0;
                view.reminder = FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), reminder);
            }
        } catch (const std::exception&) {
            query.DropMemoryTable();
            throw;
        }
        query.DropMemoryTable();
    }
    // The query and its memory table are gone by now, so the table name is free while the note
    // window is open.
    if (!found) return false;

    try {
        TfrmAktennotizAnzeigen window;
        window.Fill(view);
        if (ThePupilFileWindows().PrintNote)
            window.OnPrint = [this](int id) { ThePupilFileWindows().PrintNote(*this, id); };
        window.Execute(entryId);
        // 3. However the window was closed.
        if (!window.Changed()) return false;
        // Category, entry date and title are passed back as they were read, because SaveNote fills
        // the whole row and the window does not supply them.
        const int saved = SaveNote(entryId, pupilId, window.FollowUp() ? 1 : 0, ParseQuickDate(window.ReminderText()),
                                   entryDate, category, window.Text(), view.title);
        return saved >= 0;
    } catch (const std::exception&) {
        // 4.
        Ui().MessageBox(QStringLiteral("Fehler: Aktennotiz konnte nicht gelesen werden"), dm_.Prog().ProductName,
                        UiIcon::Error);
        return false;
    }
}

// The window itself is made by a hook; this method places it, runs it and remembers where it was.
// True means it was closed by accepting.
bool TQVAkte::ShowNotesWindow(int pupilId, bool singlePupil) {
    BindPupilTable();
    const PupilFileWindows& windows = ThePupilFileWindows();
    if (!windows.MakeNotesWindow) {
        ShowNotYetAvailable(QStringLiteral("Die Notizen der Schülerakte"));
        return false;
    }
    std::unique_ptr<QDialog> window = windows.MakeNotesWindow(*this, pupilId, singlePupil);
    if (!window) return false;
    window->setGeometry(NotesWindowGeometry(NotesBounds, PrimaryScreenRect(), window->width()));
    const int result = Ui().ExecDialog(*window);
    // Taken after the window closes, however that happened, so the next opening uses the last
    // position and size.
    NotesBounds = BoundsOf(window->geometry());
    return result == QDialog::Accepted;
}

// Works like ShowNotesWindow but keeps its own bounds, and on first use the window stands at the
// left edge instead of the centre.
bool TQVAkte::ShowDocumentManager() {
    BindPupilTable();
    const PupilFileWindows& windows = ThePupilFileWindows();
    if (!windows.MakeDocumentManager) {
        ShowNotYetAvailable(QStringLiteral("Die Dokumentenverwaltung"));
        return false;
    }
    std::unique_ptr<QDialog> window = windows.MakeDocumentManager(*this);
    if (!window) return false;
    window->setGeometry(OverviewWindowGeometry(OverviewBounds, PrimaryScreenRect(), window->width()));
    const int result = Ui().ExecDialog(*window);
    OverviewBounds = BoundsOf(window->geometry());
    return result == QDialog::Accepted;
}

// ---- installation ---------------------------------------------------------------------

namespace {
// Holds the object in a function-local static, so it is created on first use and does not depend
// on the start-up order of other globals.
std::unique_ptr<TQVAkte>& InstalledPupilFile() {
    static std::unique_ptr<TQVAkte> file;
    return file;
}
}  // namespace

// Null before InstallPupilFile and after UninstallPupilFile, so callers must check it. The object
// stays owned here and must not be deleted by them.
TQVAkte* PupilFile() { return InstalledPupilFile().get(); }

// Installing again replaces the object, and pointers obtained earlier from PupilFile() become
// invalid. The data module must outlive the installed object, which goes on using it.
void InstallPupilFile(TdmData& dm) { InstalledPupilFile() = std::make_unique<TQVAkte>(dm); }

void UninstallPupilFile() { InstalledPupilFile().reset(); }

}  // namespace kx
