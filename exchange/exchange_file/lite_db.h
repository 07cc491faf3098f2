#pragma once
// A small wrapper of one SQLite connection for the exchange files: RAII for
// the connection and its statements, errors as LiteError, bytes in and out
// as std::string (texts of this program's files are Windows-1252 bytes,
// texts of other programs' files may be UTF-8; the caller decides).
//
// Opening:
//   ReadOnly   never creates or changes the file; the schema is not trusted
//              (trusted_schema off), so a file from elsewhere cannot make a
//              view or trigger run functions with side effects.
//   Create     read and write, creating the file when missing.
// Files open through the page cipher's VFS ("kxcodec"), which passes plain
// files through unchanged; a non-empty key makes it decipher the pages with
// AES-256. Every open ends with the check read "select * from
// sqlite_master", so a wrong key fails here and not at the first query.
// Files this program writes carry no key (the sibling programs expect them
// plain).
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kx {

class LiteError : public std::runtime_error {
public:
    LiteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// A file refused because it passes one of the reading bounds below or is
// not made of plain tables; the message is German and names the bound.
class LiteRefusal : public LiteError {
public:
    explicit LiteRefusal(const QString& message);
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The bounds of reading a file of somebody else (ReadOnly connections).
// Every bound ends the reading with a LiteRefusal naming it.
struct LiteReadLimits {
    // Rows of one table.
    std::int64_t maxRows = 200000;
    // One row with all its values (a photo or document included).
    int maxRowBytes = 16 * 1024 * 1024;
    // The text and BLOB bytes of all rows of one table.
    std::int64_t maxTotalBytes = std::int64_t{1} << 30;
    // The engine's work for one row (its virtual machine's steps).
    std::int64_t maxStepsPerRow = 20000000;
    // The work of the structure check of the whole file.
    std::int64_t maxCheckSteps = 2000000000;
};

enum class LiteOpenMode { ReadOnly, Create };

class LiteDb {
public:
    LiteDb() = default;
    ~LiteDb();
    LiteDb(const LiteDb&) = delete;
    LiteDb& operator=(const LiteDb&) = delete;

    // Closes an open connection first. Throws LiteError (connection closed).
    void Open(const QString& fileName, LiteOpenMode mode, const QString& key = {});
    void Close();
    bool Connected() const { return db_ != nullptr; }
    const QString& FileName() const { return fileName_; }

    // Runs one or more statements without results.
    void Exec(const std::string& sql);
    bool TableExists(std::string_view table);
    // For reading a table of a file from elsewhere: false when there is no
    // table of the name; true when it is a plain table of stored rows.
    // Throws LiteRefusal when the name is a view, has triggers, is a
    // virtual table or has generated columns (only stored rows are read).
    bool PlainTableExists(std::string_view table);
    // SQLite's own check of every page's structure (bounded by
    // maxCheckSteps); throws LiteRefusal when a page is damaged.
    void CheckPages();
    // Throws LiteRefusal when the table has more rows than maxRows.
    void CheckRowCount(std::string_view table);
    // The bounds of a table checked from the sizes the file records, before
    // any row of it is read: its row count (maxRows), then the text and
    // BLOB bytes of each row (maxRowBytes) and of all rows (maxTotalBytes).
    // A BLOB's size is taken from the record's header without reading its
    // bytes, so a file of a gigabyte of photos is refused in a moment. The
    // check's work is bounded by maxCheckSteps. Throws LiteRefusal naming
    // the bound.
    // REQUIRES: the table exists.
    void CheckTableBounds(std::string_view table);
    const LiteReadLimits& Limits() const { return limits_; }
    // For tests and the benchmark: other bounds for the next Open.
    static LiteReadLimits& DefaultLimits();
    // The column names of a table in their order (PRAGMA table_info); empty
    // when there is no such table.
    std::vector<std::string> Columns(std::string_view table);

    sqlite3* Handle() const { return db_; }
    std::string LastError() const;

private:
    friend class LiteStatement;
    sqlite3* db_ = nullptr;
    QString fileName_;
    LiteReadLimits limits_;
    bool bounded_ = false;
    // The work of the running step, counted by the progress handler.
    std::int64_t steps_ = 0;
    std::int64_t stepBudget_ = 0;
    static int Progress(void* self);
};

// One prepared statement; parameters count from 1, columns from 0.
class LiteStatement {
public:
    LiteStatement(LiteDb& db, const std::string& sql);
    ~LiteStatement();
    LiteStatement(const LiteStatement&) = delete;
    LiteStatement& operator=(const LiteStatement&) = delete;

    void BindNull(int index);
    void BindInt(int index, std::int64_t value);
    void BindDouble(int index, double value);
    // Text bytes as they are (no conversion).
    void BindText(int index, std::string_view bytes);
    void BindBlob(int index, std::string_view bytes);
    // The index of a named parameter (":Name"), 0 when the text has none.
    int ParameterIndex(const std::string& name) const;

    // True while a row is there; throws on an error. On a bounded
    // connection a row that passes maxRowBytes or maxStepsPerRow throws
    // LiteRefusal.
    bool Step();
    // Ready to run again with new bindings.
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int ColumnType(int column) const;
    bool ColumnIsNull(int column) const;
    std::int64_t ColumnInt(int column) const;
    double ColumnDouble(int column) const;
    std::string ColumnBytes(int column) const;
    // The size in bytes of a text or BLOB value (without copying it).
    int ColumnSize(int column) const;
    // The index of a column by name, compared without regard to case; -1.
    int ColumnIndex(std::string_view name) const;

private:
    LiteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kx
