#pragma once
// TQVOptions: the typed key/value store over the school's table
// `einstellungen`, which also holds the selection lists.
//
// A value is addressed by category (`Kategorie`) and name (`Name`) and kept
// in the column of its type: `VS` text (Typ 0), `VI` integer (Typ 1), `VB`
// boolean (Typ 2), `VDT` date-time (Typ 4). A list is all rows of one
// category ordered by `Nr`, `Name`: the code in `Name`, the text in `VS`.
//
// Two ways of finding a row, and they differ on purpose:
//  1. Located operations (SetString, SetBool, SetDateTime, the Get twins,
//     the seeding) search with Locate and compare category and name without
//     regard to case.
//  2. Operations by SQL (SetInteger, GetInteger, FindID, CountEntries,
//     DeleteCategory, the list loaders) compare exactly. Categories are
//     therefore always written and read in one spelling.
// Values reach SQL only as parameters or through QuotedSQL.
//
// Closed store: every setter does nothing and every getter answers its
// default. The integer operations also need an open school (DataModule()).
//
// The setters never throw: a row that cannot be written (a read-only table,
// a row another session holds, a damaged file) is left as it was and the
// setter answers false; the caller tells the user once for all of its
// writes. A closed store answers false as well.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kxplatform {
class TVariant;
}
namespace kxdb {
class TKXDBTable;
class TKXDBQuery;
}  // namespace kxdb

namespace kx {

// One line of a built-in default list, as the seeding reads it.
struct DefaultListLine {
    QString code;
    QString text;       // the text, also where it equals the code
    int statistik = 0;  // the number after "#", 0 when absent or no number
    // A row is written only for a non-empty code and a non-empty text.
    bool Usable() const { return !code.isEmpty() && !text.isEmpty(); }
};
// Tabs become ";", double quotes go; code = before the first "=" (cut to
// maxCodeLength when above 0), text = the value before the first "#".
DefaultListLine ParseDefaultListLine(const QString& line, int maxCodeLength);

// The one message when a school's settings table exists but cannot be opened
// or read: the school then works with the defaults.
inline constexpr const char* kSettingsUnreadable =
    "Die Einstellungen der Schule konnten nicht gelesen werden (die Einstellungstabelle ist besch\u00E4digt); "
    "es gelten die Vorgaben, und ge\u00E4nderte Einstellungen werden nicht gespeichert. F\u00FChren Sie die "
    "Reparaturfunktion aus (Datei>Datensicherung>Reparieren).";

class TQVOptions {
public:
    static constexpr const char* kTableName = "einstellungen";
    // The category of CountEntries and DeleteCategory that means every row.
    static constexpr const char* kAll = "<ALLE>";
    // The leading entry of LoadListNames that adds no leading line.
    static constexpr const char* kNoLeadingEntry = "<Kein Leerstring>";

    TQVOptions();
    ~TQVOptions();
    TQVOptions(const TQVOptions&) = delete;
    TQVOptions& operator=(const TQVOptions&) = delete;

    // Creates the table in the folder when missing and opens the store on
    // it. An empty folder means "Einstellungen.db" below the program folder
    // (portable) or the default data folder. False when the folder cannot be
    // made, or with the message "Fehler beim Erstellen der
    // Einstellungstabelle" when the table cannot be created, or with
    // kSettingsUnreadable when a table that is there cannot be opened.
    bool OpenSettingsTable(const QString& folder, int userMajorVersion, int userMinorVersion);
    // False when deactivating raised.
    bool Close();
    bool IsOpen() const;

    // True when the value was stored.
    bool SetString(const QString& category, const QString& name, const QString& text);
    bool SetBool(const QString& category, const QString& name, bool value);
    bool SetDateTime(const QString& category, const QString& name, double value);
    bool SetInteger(const QString& category, const QString& name, int value);

    // The stored value, or the default when there is none or it cannot be
    // read (never throws).
    QString GetString(const QString& category, const QString& name, const QString& defaultValue);
    bool GetBool(const QString& category, const QString& name, bool defaultValue);
    double GetDateTime(const QString& category, const QString& name, double defaultValue);
    int GetInteger(const QString& category, const QString& name, int defaultValue);

    // The ID of the first row with exactly this category and name, or -1;
    // "Unklare Datenauswahl <n>" when n > 1 rows match.
    int FindID(const QString& category, const QString& name);
    // Rows of the category (every row for "<ALLE>"). Errors propagate.
    int CountEntries(const QString& category);
    // Deletes the rows of the category (every row for "<ALLE>"). Errors
    // propagate.
    void DeleteCategory(const QString& category);

    // The codes of the category in list order, after the leading entry
    // (none for "<Kein Leerstring>"); rows with an empty code are left out.
    bool LoadListNames(QStringList& list, const QString& category, const QString& leadingEntry);
    // "code=text" for every row of the category, in list order.
    bool LoadListPairs(QStringList& list, const QString& category);
    // (code, text) for every row of the category with a code, in list
    // order. Quiet: false (and nothing in pairs) when the store cannot be
    // read; never throws.
    bool ReadListPairs(std::vector<std::pair<QString, QString>>& pairs, const QString& category);

    QString SelectFromList(const QString& category, const QString& current, bool multiple);
    void EditList(const QString& category, const QString& caption);
    // Previews the settings (of one category, or all), never `DATEI`.
    void PrintSettings(const QString& category);

    // Replaces the category by the pairs (code, text), numbered in order
    // (Nr) so that the list loaders give them back in this order. Never
    // throws; false when the category could not be written whole.
    bool ReplaceList(const QString& category, const std::vector<std::pair<QString, QString>>& pairs);

    // Fills an empty category from the built-in list of that name.
    void SeedListFromResource(const QString& resourceName, const QString& category, int maxCodeLength);

    // The store's components (tests and the data module's table list).
    kxdb::TKXDBTable& Table() { return *table_; }

private:
    // Locates the row (or appends one) and posts Kategorie, Name, Typ and
    // the value into the column; a failed step is cancelled and gives false.
    bool SetLocated(const QString& category, const QString& name, int typ, const char* column,
                    const kxplatform::TVariant& value);
    bool CanLocate() const;
    bool LocateRow(const QString& category, const QString& name);
    bool CanRunIntegerSql() const;
    std::unique_ptr<kxdb::TKXDBQuery> ProgramQuery() const;

    std::unique_ptr<kxdb::TKXDBTable> table_;
    std::unique_ptr<kxdb::TKXDBQuery> query_;
    QString tableName_ = QString::fromLatin1(kTableName);
};

// The one store, made by the program's start-up (CreateQVOptions) and freed
// at its end (failures while freeing are swallowed). QVOptions() throws
// std::logic_error before.
TQVOptions& QVOptions();
void CreateQVOptions();
void FreeQVOptions();

}  // namespace kx
