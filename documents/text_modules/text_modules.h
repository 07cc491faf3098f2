#pragma once
// The text-module library: short reusable texts filed under a code, which
// letters and report-card texts take instead of typed text. A text may hold
// placeholders ("<Schülervorname>") and word pairs for the pupil's sex
// ("<Er/Sie>"), replaced for the current pupil when the text is inserted.
//
// TQVTextbausteine holds the modules of the open school in memory and keeps
// them in the school's text-module file; the one program-wide instance is
// TextModuleLibrary(), made by InstallTextModuleLibrary at program start.
//
// The text-module file (".tbs") is a value stream of the component writer
// (platform/wordproc/value_stream.h), without a signature:
//   1. the format id "Textbausteine - V1" as a string value;
//   2. list start (byte 1);
//   3. per module: code, text, subject area (strings), rating, reserve 1,
//      reserve 2 (integers);
//   4. list end (byte 0);
//   5. the string "ENDE".
// Strings with a character above 127 are written as UTF-8 (type 20), others
// as types 6 / 12; the reader also takes wide strings (type 18). Every
// length is checked against the file: a damaged or hostile file is refused
// as a whole and never read past its end.
//
// Invariants:
//   1. A file that failed to load is never replaced silently: the next save
//      asks first and keeps the old file beside it as "<name>.bak".
//   2. A save writes a complete new file beside the old one and swaps it in;
//      a failed write leaves the old file whole.
//   3. Modules of the subject area "*DEL*" are dropped by the next save.
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

class QWidget;

namespace kx {

// A text-module file that cannot be created.
class TextModuleFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TQVTextbaustein {
    bool Markiert = false;  // the user's mark; never stored
    QString Kuerzel;        // the key, compared with case
    QString Text;
    QString Fachbereich;    // "*DEL*": dropped on the next save
    int Wertung = 0;        // 0 none, 1 (good) to 9 (bad)
    int Reserve1 = 0;
    int Reserve2 = 0;
};

// What an insertion gives back: the chosen codes joined by "+", and their
// expanded (and, as asked, substituted) text.
struct TTBCodeText {
    QString Code;
    QString Text;
};

// Where an insertion puts its text: an editor that inserts at its caret.
class TextModuleTarget {
public:
    virtual ~TextModuleTarget() = default;
    virtual void InsertTextAtCaret(const QString& text) = 0;
};

// What a merge did.
struct TextModuleImportCounts {
    int added = 0;
    int updated = 0;
};

class TQVTextbausteine {
public:
    static constexpr const char* kFormatId = "Textbausteine - V1";
    static constexpr const char* kDeleted = "*DEL*";
    static constexpr const char* kSampleFile = "Mustertextbausteine.tbs";

    QString FormatId = QString::fromLatin1(kFormatId);
    QString FileName;
    QString FilterFachbereich;  // empty: all
    int FilterWertung = 0;      // 0: all
    // Index of the module last picked in the table editor; -1 for none
    // (reset whenever modules are added, removed or sorted).
    int CurrentModule = -1;
    QStringList Fachbereiche;  // distinct subject areas, first occurrence first

    int Count() const { return static_cast<int>(modules_.size()); }
    // REQUIRES: 0 <= index < Count().
    TQVTextbaustein& Item(int index) { return modules_[static_cast<std::size_t>(index)]; }
    const TQVTextbaustein& Item(int index) const { return modules_[static_cast<std::size_t>(index)]; }
    void Append(const TQVTextbaustein& module);
    // REQUIRES: 0 <= index < Count().
    void Delete(int index);
    void Clear();

    // Empties the library and reads FileName. A missing file with the
    // sample "Mustertextbausteine.tbs" in the program's folder is made from
    // the sample; without it the library stays empty and nothing is written.
    // False (after the message) when the file is damaged or foreign.
    bool LoadFromFile();
    // Writes FileName (invariants 1 to 3). A file that cannot be created
    // throws TextModuleFileError; a failed write shows the message and gives
    // false; so does declining to replace a file that failed to load.
    bool SaveToFile();
    // Merges another text-module file (only while both files exist).
    TextModuleImportCounts ImportFromFile(const QString& path, bool verbose);
    // Writes the modules of the subject area (all for "<alle>"), rating
    // (all for 0) and, when asked, the marked ones to a new file at path;
    // no file when none matches. True when a file was written.
    bool ExportSelection(const QString& fachbereich, int wertung, bool markedOnly, const QString& path) const;

    void AddOrUpdate(const QString& code, const QString& text, int wertung, const QString& fachbereich);
    // By subject area + rating + code, compared as Windows-1252 bytes.
    void Sort();
    bool ContainsCode(const QString& code) const { return IndexOfCode(code) >= 0; }
    int IndexOfCode(const QString& code) const;
    QString GetText(const QString& code) const;

    void RebuildFachbereiche();
    // Every module of the old area (with case) takes the new name, unless it
    // is empty; the subject areas are rebuilt in any case.
    void RenameFachbereich(const QString& oldName, const QString& newName);
    // Drops the area's modules from the file at once (save, then load) and
    // resets both filters.
    void DeleteFachbereich(const QString& name);

    // The texts of the "+"-joined codes, one blank before every text but the
    // first (also before the empty text of an unknown code).
    QString ExpandCodes(const QString& codes) const;
    // The placeholders and word pairs for the current pupil, the school, the
    // staff member and today; CR LF becomes CR.
    static QString SubstitutePlaceholders(const QString& text);
    QString ExpandAndSubstitute(const QString& codes) const;

    // The dialogs (frm_tb_*.cpp). EditNew and EditAt: true when saved.
    bool EditNew(const QString& code, const QString& text, const QString& fachbereich, int wertung,
                 bool codeFixed, QWidget* parent = nullptr);
    bool EditAt(int index, QWidget* parent = nullptr);
    // The code dialog: the typed codes, expanded and substituted. True when
    // a code was given; the text then goes to the target, when one is given.
    bool InsertByCode(TTBCodeText& result, TextModuleTarget* target = nullptr, QWidget* parent = nullptr);
    // The list dialog (reloads the library from its file): the checked
    // codes in grid order, expanded, substituted when asked.
    bool InsertFromList(bool substitute, TTBCodeText& result, TextModuleTarget* target = nullptr,
                        QWidget* parent = nullptr);

    // The table editor (frm_tb_tabelle.cpp) in the owner's place (else the
    // main window's); afterwards the library is sorted and saved.
    void EditTable(QWidget* owner = nullptr);
    // The quick-entry table (frm_tb_import_tabelle.cpp); modules are added
    // while it is open.
    void QuickEntry(QWidget* parent = nullptr);
    // The rename dialog (frm_bereich_rename.cpp) preset with the old name,
    // then RenameFachbereich(old, new) with its answer.
    void RenameFachbereich(const QString& oldName);
    // The export dialog (frm_tb_save_fachbereich.cpp) preset with the
    // subject-area filter, then the export above. True when a file was
    // written.
    bool ExportSelection(QWidget* parent = nullptr);
    // The catalogue preview of the modules (frm_tb_tabelle.cpp).
    void PrintCatalog(QWidget* parent = nullptr);

    // The file that failed to load (empty when none did); see invariant 1.
    const QString& DamagedFile() const { return damagedFile_; }

private:
    // Reads FileName into the library; false (after the message) on failure.
    bool ReadFile();

    std::vector<TQVTextbaustein> modules_;
    QString damagedFile_;
};

// The program's library (std::logic_error before InstallTextModuleLibrary).
TQVTextbausteine& TextModuleLibrary();
TQVTextbausteine* FindTextModuleLibrary();
// Makes the library with the default file "QVS-Textbausteine.tbs" in the
// personal documents folder (a second call does nothing); Uninstall frees it.
void InstallTextModuleLibrary();
void UninstallTextModuleLibrary();

class TMainCommands;
// The main window's command of the text modules:
//   mnuTextbausteine  "Textbausteinsammlung bearbeiten...": the table editor
//                     of the program's library over the main window.
void InstallTextModuleCommands(TMainCommands& commands, QWidget& window);

}  // namespace kx
