/*
 * Stores settings as rows of one database table, looked up by category and name, with text, whole
 * numbers, flags and times each in a column of their own. OpenSettingsTable has to succeed first:
 * it creates the table if needed, opens table_ and points query_ at the same session and folder.
 * Text, flags and times go through table_ with a case-insensitive search, while integers find
 * their row through SQL on query_. The list and category routines open their own queries and
 * tables on the database named by settings_bridge, and those that change rows refresh table_
 * afterwards if it is open. The one shared store exists between CreateQVOptions and FreeQVOptions.
 */
#include "core/settings/qvoptions.h"

#include <QApplication>
#include <QFile>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/settings/default_lists.h"
#include "core/helpers/file_helpers.h"
#include "core/seams/data_module.h"
#include "core/seams/selection_dialogs.h"
#include "core/settings/settings_bridge.h"
#include "core/helpers/text_helpers.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"

namespace kx {

using kxdb::TKXDBQuery;
using kxdb::TKXDBTable;
using kxplatform::TFieldType;
using kxplatform::TLocateOption;
using kxplatform::TVariant;

namespace {

// Text is stored as Windows-1252 bytes, so names, categories and values pass through this pair on
// the way in and out. Comparing a field's raw bytes with a QString needs the same conversion
// first, as DeleteCategory does.
std::string Bytes(const QString& text) { return QStringToCp1252(text); }
QString Text(const std::string& bytes) { return Cp1252ToQString(bytes); }
// Folder paths go to the engine as the file system's own bytes.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "... WHERE Kategorie =" + the quoted category, or nothing for "<ALLE>".
std::string CategoryCondition(const std::string& prefix, const QString& category) {
    // The empty result leaves the caller's statement without a WHERE clause, so it covers the
    // whole table.
    if (category == QLatin1String(TQVOptions::kAll)) return {};
    return prefix + QuotedSQL(category);
}

// Shows the hourglass for the life of the guard.
class WaitCursor {
public:
    WaitCursor() {
        // An override cursor needs a GUI application. Under a plain QCoreApplication, or with no
        // application object, the cast gives null and the guard does nothing.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            active_ = true;
        }
    }
    ~WaitCursor() {
        // Qt keeps override cursors on a stack, so only a guard that pushed one may pop one.
        if (active_) QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take away one that belongs to someone
    // else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_ = false;
};

// The eighteen columns of `einstellungen` with the primary index on ID.
void DefineSettingsTable(TKXDBTable& t) {
    auto& f = t.FieldDefs();
    f.Add("ID", TFieldType::ftAutoInc);
    f.Add("ParentID", TFieldType::ftInteger);
    f.Add("Nr", TFieldType::ftInteger);
    f.Add("Kategorie", TFieldType::ftString, 40);
    f.Add("Name", TFieldType::ftString, 150);
    f.Add("Typ", TFieldType::ftInteger);
    f.Add("Pos", TFieldType::ftInteger);
    f.Add("Statistik", TFieldType::ftInteger);
    f.Add("Aktiv", TFieldType::ftBoolean);
    f.Add("Standard", TFieldType::ftBoolean);
    f.Add("Feldname", TFieldType::ftString, 60);
    // The value columns. The setters below pair them with Typ: 0 with VS, 1 with VI, 2 with VB and
    // 4 with VDT.
    f.Add("VS", TFieldType::ftString, 250);
    f.Add("VI", TFieldType::ftInteger);
    f.Add("VF", TFieldType::ftFloat);
    f.Add("VB", TFieldType::ftBoolean);
    f.Add("VDT", TFieldType::ftDateTime);
    f.Add("VTXT", TFieldType::ftMemo);
    f.Add("VBLB", TFieldType::ftBlob);
    // Only ID is unique. The index does not stop two rows from sharing a category and name, so the
    // writers search before they append, and FindID counts its matches.
    t.IndexDefs().Add("", "ID", {kxdb::TIndexOption::ixPrimary, kxdb::TIndexOption::ixUnique});
}

}  // namespace

// ---- default-list lines ------------------------------------------------------

DefaultListLine ParseDefaultListLine(const QString& rawLine, int maxCodeLength) {
    // Example: the line "D"=Deutsch#3 loses its quotes and gives code D, text Deutsch and
    // statistik 3. Tabs become semicolons before the line is split.
    QString line = rawLine;
    line.replace(QLatin1Char('\t'), QLatin1Char(';'));
    line.remove(QLatin1Char('"'));
    DefaultListLine out;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        // A line without "=" (a section line such as "[Faecher]") is all code
        // and no text.
        out.code = line;
        // A limit of zero or less leaves the code at full length.
        if (maxCodeLength > 0) out.code = out.code.left(maxCodeLength);
        return out;
    }
    out.code = ExtractField(line, QLatin1Char('='), 1);
    if (maxCodeLength > 0) out.code = out.code.left(maxCodeLength);
    // Everything after the first "=" belongs to the value, so A=x=y keeps the text x=y.
    const QString value = line.mid(eq + 1);
    const int hash = value.indexOf(QLatin1Char('#'));
    out.text = hash < 0 ? value : value.left(hash);
    // Without a "#" statistik keeps the value DefaultListLine starts with. With one, anything that
    // is not a whole number gives 0: for "a#3#4" the text is "a", and "3#4" does not convert.
    if (hash >= 0) {
        bool ok = false;
        const int n = value.mid(hash + 1).trimmed().toInt(&ok);
        out.statistik = ok ? n : 0;
    }
    // A text that equals its code ("USA=USA") is a text all the same.
    return out;
}

// ---- the store -----------------------------------------------------------------

TQVOptions::TQVOptions() : table_(std::make_unique<TKXDBTable>()), query_(std::make_unique<TKXDBQuery>()) {}

TQVOptions::~TQVOptions() {
    // An exception that left a destructor would end the program, so failures while disconnecting
    // are dropped here.
    try {
        query_->Disconnect();
        table_->Close();
    } catch (...) {
    }
}

bool TQVOptions::OpenSettingsTable(const QString& folderIn, int userMajorVersion, int userMinorVersion) {
    QString folder = folderIn;
    // The folder itself serves as the engine's database name, so the fallback also has to name a
    // folder, although it ends in ".db".
    if (folder.isEmpty()) folder = JoinPath(settings_bridge::DefaultSettingsBase(), QStringLiteral("Einstellungen.db"));
    // This failure returns without a message; the failures further down tell the user themselves.
    if (!EnsureDirectory(folder)) return false;
    const std::string session = settings_bridge::ProgramSessionName();
    const std::string database = PathBytes(folder);
    // Declared outside the try block so that the handler can choose its message. It stays false
    // while a new table is being created and first opened, so an error there is reported as a
    // failed creation.
    bool existed = false;
    try {
        {
            // The helper lives in its own block, so it is destroyed before table_ opens the same
            // table.
            TKXDBTable creator;
            creator.SetSessionName(session);
            creator.SetDatabaseName(database);
            creator.SetTableName(kTableName);
            existed = creator.Exists();
            if (!existed) {
                DefineSettingsTable(creator);
                creator.CreateTable(1031, static_cast<std::uint16_t>(userMajorVersion),
                                    static_cast<std::uint16_t>(userMinorVersion), false, "", "QVS Einstellungen",
                                    4096, 512, 0);
                creator.Open();
                creator.Close();
            }
        }
        // Closing first lets the store move from one folder to another: session, database and
        // table name are set only while the table is closed.
        table_->Close();
        table_->SetSessionName(session);
        table_->SetDatabaseName(database);
        table_->SetTableName(Bytes(tableName_));
        table_->Open();
        // The query follows the table to the same session and folder; otherwise the integer
        // settings would be looked up in the previous database.
        query_->Disconnect();
        query_->SetSessionName(session);
        query_->SetDatabaseName(database);
        return true;
    } catch (const std::exception&) {
        // Leaves the table closed so that IsOpen does not report a half-finished opening. A second
        // error from Close is dropped so that the message still appears.
        try {
            table_->Close();
        } catch (...) {
        }
        settings_bridge::ShowPlainMessage(existed ? QString::fromUtf8(kSettingsUnreadable)
                                                  : QStringLiteral("Fehler beim Erstellen der Einstellungstabelle"));
        return false;
    }
}

bool TQVOptions::Close() {
    try {
        table_->Close();
        query_->Disconnect();
        return true;
    } catch (...) {
        return false;
    }
}

bool TQVOptions::IsOpen() const { return table_->Active(); }

bool TQVOptions::CanLocate() const {
    // An open table without the two key columns counts as unusable too: the setters then return
    // false and the getters their default.
    return table_->Active() && table_->FindField("Kategorie") != nullptr && table_->FindField("Name") != nullptr;
}

bool TQVOptions::LocateRow(const QString& category, const QString& name) {
    // Moves the cursor of table_ to the row it finds. Case is ignored, so "datei" and "pwadmin"
    // find the row DATEI/PWAdmin.
    return table_->Locate("Kategorie;Name", {TVariant(Bytes(category)), TVariant(Bytes(name))},
                          {TLocateOption::loCaseInsensitive});
}

bool TQVOptions::SetLocated(const QString& category, const QString& name, int typ, const char* column,
                            const TVariant& value) {
    // Common path of the text, flag and time setters: find the row, edit it or append a new one,
    // then post. The caller passes the Typ and the column that belong together.
    if (!CanLocate()) return false;
    try {
        // Settles an edit still pending on the shared table before the search moves its cursor.
        table_->CheckBrowseMode();
        if (LocateRow(category, name))
            table_->Edit();
        else
            table_->Append();
        // The key is written on an update as well, so a row found in another spelling takes on the
        // caller's. That matters because DeleteCategory compares categories exactly.
        table_->FieldByName("Kategorie").SetAsString(Bytes(category));
        table_->FieldByName("Name").SetAsString(Bytes(name));
        table_->FieldByName("Typ").SetAsInteger(typ);
        // Only this one value column changes. If a setting changes its type, the column of the old
        // type keeps its content and Typ tells which one counts.
        table_->FieldByName(column).SetAsVariant(value);
        table_->Post();
        return true;
    } catch (const std::exception&) {
        try {
            // Takes the table out of its edit state, so the failed row is dropped and later calls
            // start from browsing.
            table_->Cancel();
        } catch (...) {
        }
        return false;
    }
}

bool TQVOptions::SetString(const QString& category, const QString& name, const QString& text) {
    return SetLocated(category, name, 0, "VS", TVariant(Bytes(text)));
}

bool TQVOptions::SetBool(const QString& category, const QString& name, bool value) {
    return SetLocated(category, name, 2, "VB", TVariant(value));
}

bool TQVOptions::SetDateTime(const QString& category, const QString& name, double value) {
    return SetLocated(category, name, 4, "VDT", TVariant::Date(value));
}

QString TQVOptions::GetString(const QString& category, const QString& name, const QString& defaultValue) {
    if (!CanLocate()) return defaultValue;
    try {
        // Refreshing before the search lets the lookup see rows changed through other handles,
        // such as those written by another session.
        table_->Refresh();
        if (!LocateRow(category, name)) return defaultValue;
        return Text(table_->FieldByName("VS").AsString());
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool TQVOptions::GetBool(const QString& category, const QString& name, bool defaultValue) {
    if (!CanLocate()) return defaultValue;
    try {
        table_->Refresh();
        if (!LocateRow(category, name)) return defaultValue;
        const auto& f = table_->FieldByName("VB");
        // The default stands for a missing row, not for an empty value. A row that SetString
        // created has no VB, so GetBool returns false for it even when the default is true.
        return f.IsNull() ? false : f.AsBoolean();
    } catch (const std::exception&) {
        return defaultValue;
    }
}

double TQVOptions::GetDateTime(const QString& category, const QString& name, double defaultValue) {
    if (!CanLocate()) return defaultValue;
    try {
        table_->Refresh();
        if (!LocateRow(category, name)) return defaultValue;
        const auto& f = table_->FieldByName("VDT");
        // As in GetBool, a row without a value gives zero rather than the caller's default.
        return f.IsNull() ? 0.0 : f.AsDateTime();
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool TQVOptions::CanRunIntegerSql() const {
    // Integers need the program's database connected and open in addition to the settings table.
    // Otherwise GetInteger gives its default and SetInteger returns false, even where the text
    // accessors would work.
    return DataModule().DatabaseConnected() && table_->Active() && DataModule().DatabaseOpen();
}

int TQVOptions::GetInteger(const QString& category, const QString& name, int defaultValue) {
    int result = defaultValue;
    try {
        if (!CanRunIntegerSql()) return defaultValue;
        // query_ is shared with FindID, so any earlier result is closed before the statement is
        // replaced.
        query_->Close();
        query_->SetSQL("SELECT VI FROM Einstellungen WHERE Kategorie=:Kategorie AND Name=:Name");
        query_->ParamByName("Kategorie").SetAsString(Bytes(category));
        query_->ParamByName("Name").SetAsString(Bytes(name));
        query_->Open();
        // Three outcomes: no row keeps the default, a row with an empty VI gives 0, and otherwise
        // the first row's value counts.
        if (!query_->Eof()) {
            const auto& f = query_->FieldByName("VI");
            result = f.IsNull() ? 0 : f.AsInteger();
        }
        query_->Close();
    } catch (const std::exception&) {
        try {
            query_->Close();
        } catch (...) {
        }
        return defaultValue;
    }
    return result;
}

int TQVOptions::FindID(const QString& category, const QString& name) {
    // Returns -1 when no row matches or the table is closed. With several matches the first ID is
    // returned and the user is told how many there were.
    if (!table_->Active()) return -1;
    int id = -1;
    int rows = 0;
    try {
        query_->Close();
        query_->SetSQL("SELECT ID FROM Einstellungen WHERE (Kategorie=:Kategorie) AND (Name=:Name)");
        query_->ParamByName("Kategorie").SetAsString(Bytes(category));
        query_->ParamByName("Name").SetAsString(Bytes(name));
        query_->Open();
        for (query_->First(); !query_->Eof(); query_->Next()) {
            if (rows == 0) id = query_->FieldByName("ID").AsInteger();
            ++rows;
        }
    } catch (...) {
        // Closes the shared query before passing the error on; SetInteger turns it into false.
        query_->Close();
        throw;
    }
    query_->Close();
    if (rows > 1) settings_bridge::ShowPlainMessage(QStringLiteral("Unklare Datenauswahl ") + QString::number(rows));
    return id;
}

bool TQVOptions::SetInteger(const QString& category, const QString& name, int value) {
    // The row is found by exact comparison (as GetInteger reads it) and
    // written through the store's table: inserted when there is none,
    // else updated in place with the given spelling.
    try {
        if (!CanRunIntegerSql()) return false;
        const int id = FindID(category, name);
        table_->CheckBrowseMode();
        bool found = false;
        if (id >= 0) {
            // The ID came from the query, so table_ is refreshed before looking for it. Searching
            // by ID also avoids LocateRow, which could stop at a row whose spelling differs only
            // in case.
            table_->Refresh();
            found = table_->Locate("ID", {TVariant(id)}, {});
            // The row went away in between: nothing is written.
            if (!found) return false;
        }
        if (found)
            table_->Edit();
        else
            table_->Append();
        try {
            table_->FieldByName("Kategorie").SetAsString(Bytes(category));
            table_->FieldByName("Name").SetAsString(Bytes(name));
            table_->FieldByName("Typ").SetAsInteger(1);
            table_->FieldByName("VI").SetAsInteger(value);
            table_->Post();
        } catch (...) {
            // Drops the unfinished row, then rethrows so that the outer handler returns false.
            table_->Cancel();
            throw;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<TKXDBQuery> TQVOptions::ProgramQuery() const {
    // Each call builds a separate query, so callers can step through a result without disturbing
    // query_ or the cursor of table_. Nothing is opened here, so errors from running the SQL arise
    // in the caller.
    auto q = std::make_unique<TKXDBQuery>();
    q->SetSessionName(settings_bridge::ProgramSessionName());
    q->SetDatabaseName(settings_bridge::ProgramDatabaseName());
    return q;
}

int TQVOptions::CountEntries(const QString& category) {
    auto q = ProgramQuery();
    q->SetSQL("SELECT COUNT (ID) AS Anzahl FROM einstellungen" +
              CategoryCondition(" WHERE Kategorie =", category));
    // Errors are not caught here, so a caller has to expect exceptions, unlike with the typed
    // getters.
    q->Open();
    const int n = q->FieldByName("Anzahl").AsInteger();
    q->Close();
    return n;
}

void TQVOptions::DeleteCategory(const QString& category) {
    // The rows whose category equals the given one exactly, as
    // "DELETE FROM einstellungen WHERE Kategorie = '<category>'" selects
    // them; every row for "<ALLE>".
    const bool all = category == QLatin1String(kAll);
    const std::string wanted = Bytes(category);
    TKXDBTable t;
    t.SetSessionName(settings_bridge::ProgramSessionName());
    t.SetDatabaseName(settings_bridge::ProgramDatabaseName());
    t.SetTableName(kTableName);
    t.Open();
    t.First();
    while (!t.Eof()) {
        // Delete leaves the cursor on the row that follows, so Next is called only for rows that
        // are kept. Calling both would skip a row after each deletion.
        if (all || t.FieldByName("Kategorie").AsString() == wanted)
            t.Delete();
        else
            t.Next();
    }
    t.Close();
    // The rows were deleted through a separate table object; the refresh brings table_ up to date.
    if (table_->Active()) table_->Refresh();
}

bool TQVOptions::LoadListNames(QStringList& list, const QString& category, const QString& leadingEntry) {
    list.clear();
    try {
        auto q = ProgramQuery();
        // Nr comes first in the order. ReplaceList numbers its rows, while SeedListFromResource
        // sets no Nr, so a freshly seeded list comes out sorted by name.
        q->SetSQL("SELECT Name, Nr, Kategorie FROM Einstellungen WHERE Kategorie =" + QuotedSQL(category) +
                  " ORDER BY Nr,Name");
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
            const QString code = Text(q->FieldByName("Name").AsString());
            if (!code.isEmpty()) list << code;
        }
        q->Close();
        // Inserted after the rows are read, so it stands at the top whatever their order.
        if (leadingEntry != QLatin1String(kNoLeadingEntry)) list.insert(0, leadingEntry);
        return true;
    } catch (const std::exception&) {
        settings_bridge::ShowPlainMessage(QStringLiteral("Fehler beim Erstellen der Datenliste"));
        return false;
    }
}

bool TQVOptions::LoadListPairs(QStringList& list, const QString& category) {
    list.clear();
    try {
        auto q = ProgramQuery();
        q->SetSQL("SELECT Name, Nr, Kategorie, VS FROM Einstellungen WHERE Kategorie =" + QuotedSQL(category) +
                  " ORDER BY Nr,Name");
        q->Open();
        // Each row becomes one line, such as "D=Deutsch" for Name D and VS Deutsch. Rows with an
        // empty name are kept here, unlike in LoadListNames and ReadListPairs.
        for (q->First(); !q->Eof(); q->Next())
            list << Text(q->FieldByName("Name").AsString()) + QLatin1Char('=') +
                        Text(q->FieldByName("VS").AsString());
        q->Close();
        return true;
    } catch (const std::exception&) {
        settings_bridge::ShowPlainMessage(QStringLiteral("Fehler beim Erstellen der Datenliste"));
        return false;
    }
}

bool TQVOptions::ReadListPairs(std::vector<std::pair<QString, QString>>& pairs, const QString& category) {
    pairs.clear();
    // The quiet variant of LoadListPairs: it shows no message, leaves out empty codes and hands
    // back an empty list on failure, so a caller can fall back to defaults when it returns false.
    if (!table_->Active()) return false;
    try {
        auto q = ProgramQuery();
        q->SetSQL("SELECT Name, Nr, Kategorie, VS FROM Einstellungen WHERE Kategorie =" + QuotedSQL(category) +
                  " ORDER BY Nr,Name");
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
            const QString code = Text(q->FieldByName("Name").AsString());
            if (!code.isEmpty()) pairs.emplace_back(code, Text(q->FieldByName("VS").AsString()));
        }
        q->Close();
        return true;
    } catch (const std::exception&) {
        pairs.clear();
        return false;
    }
}

QString TQVOptions::SelectFromList(const QString& category, const QString& current, bool multiple) {
    return SelectionDialogs().SelectFromList(category, current, multiple);
}

void TQVOptions::EditList(const QString& category, const QString& caption) {
    SelectionDialogs().EditList(category, caption);
}

void TQVOptions::PrintSettings(const QString& category) {
    auto q = ProgramQuery();
    std::vector<std::string> lines = {"SELECT *, VS AS Bezeichnung FROM Einstellungen",
                                      "WHERE UPPER(Kategorie) <>" + QuotedSQL(std::string_view("DATEI"))};
    // An empty category prints everything except DATEI. Asking for DATEI itself matches no row, so
    // no preview appears.
    if (!category.isEmpty()) lines.push_back("AND Kategorie =" + QuotedSQL(category));
    lines.push_back("ORDER BY Kategorie,Nr,Name");
    q->SetSQL(lines);
    try {
        q->Open();
    } catch (const std::exception&) {
        return;
    }
    // The preview reads from the open query, so the query is closed only after the call returns.
    if (q->Active() && !q->IsEmpty()) settings_bridge::ShowSettingsPreview(*q);
    q->Close();
}

bool TQVOptions::ReplaceList(const QString& category, const std::vector<std::pair<QString, QString>>& pairs) {
    if (!table_->Active()) return false;
    try {
        // Settles a pending edit on table_ first, because DeleteCategory refreshes it.
        table_->CheckBrowseMode();
        DeleteCategory(category);
        TKXDBTable t;
        t.SetSessionName(settings_bridge::ProgramSessionName());
        t.SetDatabaseName(settings_bridge::ProgramDatabaseName());
        t.SetTableName(kTableName);
        t.Open();
        const std::string categoryBytes = Bytes(category);
        int nr = 0;
        for (const auto& [code, text] : pairs) {
            // Pairs without a code are skipped before the counter moves, so the numbers have no
            // gaps: D, an empty code and E get Nr 1 for D and 2 for E.
            if (code.isEmpty()) continue;
            t.Append();
            try {
                t.FieldByName("Kategorie").SetAsString(categoryBytes);
                t.FieldByName("Name").SetAsString(Bytes(code));
                t.FieldByName("Nr").SetAsInteger(++nr);
                t.FieldByName("Typ").SetAsInteger(0);
                t.FieldByName("VS").SetAsString(Bytes(text));
                t.FieldByName("Aktiv").SetAsBoolean(true);
                t.Post();
            } catch (...) {
                // One failing row ends the whole replacement: it is cancelled, and the rethrow
                // makes the method return false.
                t.Cancel();
                throw;
            }
        }
        t.Close();
        table_->Refresh();
        return true;
    } catch (const std::exception&) {
        try {
            // Rows may already have changed before the error, so table_ is refreshed on this path
            // too.
            if (table_->Active()) table_->Refresh();
        } catch (...) {
        }
        return false;
    }
}

void TQVOptions::SeedListFromResource(const QString& resourceName, const QString& category, int maxCodeLength) {
    // Only an empty category is filled, so a list that already has entries is left as it is.
    if (CountEntries(category) > 0) return;
    WaitCursor hourglass;
    settings_bridge::ShowWait(QStringLiteral("Auswahldaten laden ") + category);
    // Hides the wait message on every way out, including an exception. Locals are destroyed in
    // reverse order, so this runs before the hourglass is taken away.
    struct HideWaitAtEnd {
        ~HideWaitAtEnd() { settings_bridge::HideWait(); }
    } hideWait;

    TKXDBTable t;
    t.SetSessionName(settings_bridge::ProgramSessionName());
    t.SetDatabaseName(settings_bridge::ProgramDatabaseName());
    t.SetTableName("Einstellungen");
    t.Open();
    const QStringList lines = ReadDataResourceLines(resourceName);
    const std::string categoryBytes = Bytes(category);
    for (const QString& raw : lines) {
        const DefaultListLine line = ParseDefaultListLine(raw, maxCodeLength);
        if (!line.Usable()) continue;
        try {
            // The category starts out empty, but the resource can repeat a code, also after
            // shortening: with a limit of 2, ABC and ABD both become AB. The later line then
            // overwrites the earlier row instead of adding a second one.
            if (t.Locate("Kategorie;Name", {TVariant(categoryBytes), TVariant(Bytes(line.code))},
                         {TLocateOption::loCaseInsensitive}))
                t.Edit();
            else
                t.Append();
            t.FieldByName("Kategorie").SetAsString(categoryBytes);
            t.FieldByName("Name").SetAsString(Bytes(line.code));
            t.FieldByName("VS").SetAsString(Bytes(line.text));
            t.FieldByName("Aktiv").SetAsBoolean(true);
            t.FieldByName("Statistik").SetAsInteger(line.statistik);
            t.Post();
        } catch (const std::exception&) {
            try {
                // A line that cannot be stored is dropped and the loop goes on with the next, in
                // contrast to ReplaceList, which stops.
                t.Cancel();
            } catch (...) {
            }
        }
    }
    t.Close();
    if (table_->Active()) table_->Refresh();
}

namespace {
std::unique_ptr<TQVOptions> gOptions;
}  // namespace

TQVOptions& QVOptions() {
    // Using the store before CreateQVOptions or after FreeQVOptions is a programming error and
    // throws. References obtained earlier become invalid once the store is freed or created anew.
    if (!gOptions) throw std::logic_error("QVOptions is not created");
    return *gOptions;
}

// Calling this again replaces the store: the new one is built first, then the old one is
// destroyed, which closes its table. The new store still needs OpenSettingsTable.
void CreateQVOptions() { gOptions = std::make_unique<TQVOptions>(); }

void FreeQVOptions() {
    try {
        gOptions.reset();
    } catch (...) {
    }
}

}  // namespace kx
