/*
 * Opens SQLite files through the page cipher's VFS, runs statements on them and turns SQLite's
 * result codes into exceptions. A read-only connection is bounded: a length limit and a progress
 * handler end a step that grows too large or works too long, and LiteStatement::Step reports that
 * as a LiteRefusal. The checks of tables and pages are separate calls that Open does not make. All
 * statements of a connection share its step counter and budget; Step clears the counter, and the
 * two long checks raise the budget while they run. A LiteStatement refers to its LiteDb and must
 * not outlive it.
 */
#include "exchange/exchange_file/lite_db.h"

#include <sqlite3.h>

#include <strings.h>

#include <QLocale>

#include "core/helpers/file_helpers.h"
#include "exchange/exchange_file/lite_page_codec.h"

namespace kx {

namespace {

// The page cipher's VFS once it is registered; SQLite's default otherwise.
const char* CodecVfs() {
    // The static initializer registers the VFS once, on the first call; later calls reuse the
    // result. A null name makes sqlite3_open_v2 take the default VFS.
    static const char* const name = [] {
        RegisterLiteCodecVfs();
        return sqlite3_vfs_find(kLiteCodecVfsName) != nullptr ? kLiteCodecVfsName : nullptr;
    }();
    return name;
}

// Copies the message into the exception at once, because Open closes the handle while the
// exception is on its way. Without a handle only the general text of the code is available.
[[noreturn]] void ThrowLite(sqlite3* db, int rc) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw LiteError(rc, message);
}

// Whole megabytes, rounded down: 16777216 gives "16 MB".
QString Megabytes(std::int64_t bytes) { return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB"); }

// Groups digits the German way: 200000 becomes "200.000".
QString Thousands(std::int64_t n) { return QLocale(QLocale::German).toString(static_cast<qlonglong>(n)); }

// The refusal of a step that SQLite ended by one of the bounds.
[[noreturn]] void ThrowBound(sqlite3* db, int rc, const LiteReadLimits& limits) {
    // Extended result codes are switched on, so the primary code has to be cut out of the low byte
    // before comparing.
    if ((rc & 0xff) == SQLITE_TOOBIG)
        throw LiteRefusal(QStringLiteral("Eine Zeile der Datei ist größer als %1 (Grenze je Zeile mit Foto oder "
                                         "Dokument).")
                              .arg(Megabytes(limits.maxRowBytes)));
    // On a bounded connection this code arises when Progress returns 1.
    if ((rc & 0xff) == SQLITE_INTERRUPT)
        throw LiteRefusal(QStringLiteral("Das Lesen einer Zeile der Datei braucht mehr als %1 Arbeitsschritte "
                                         "(Grenze je Zeile).")
                              .arg(Thousands(limits.maxStepsPerRow)));
    ThrowLite(db, rc);
}

}  // namespace

// Every refusal carries the same code, so callers tell it from other errors by its type and not by
// Code(). The QString is kept for display, and what() returns the same text as UTF-8.
LiteRefusal::LiteRefusal(const QString& message)
    : LiteError(SQLITE_CONSTRAINT, message.toStdString()), message_(message) {}

// One changeable object for the whole process. Open copies it, so a change does not reach a
// connection that is already open.
LiteReadLimits& LiteDb::DefaultLimits() {
    static LiteReadLimits limits;
    return limits;
}

// SQLite calls this after about every 1000 virtual machine instructions, the interval given in
// Open; the two numbers must stay equal. A nonzero result ends the running step with
// SQLITE_INTERRUPT. With a budget of 20000000, call 20000 just reaches it and goes on, and call
// 20001 stops.
int LiteDb::Progress(void* self) {
    auto* db = static_cast<LiteDb*>(self);
    db->steps_ += 1000;
    return db->steps_ > db->stepBudget_ ? 1 : 0;
}

LiteDb::~LiteDb() { Close(); }

// Works on a local handle and stores it in db_ only after the check read has passed, so a failed
// Open leaves the object closed. A connection that was open before is gone even then.
void LiteDb::Open(const QString& fileName, LiteOpenMode mode, const QString& key) {
    Close();
    const QByteArray path = NativePath(fileName).toUtf8();
    const int flags = mode == LiteOpenMode::ReadOnly ? SQLITE_OPEN_READONLY
                                                     : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    // SQLite usually hands out a handle even when opening fails. The result is therefore tested
    // inside the try block, where the handle gets closed.
    int rc = sqlite3_open_v2(path.constData(), &db, flags, CodecVfs());
    try {
        if (rc != SQLITE_OK) ThrowLite(db, rc);
        sqlite3_extended_result_codes(db, 1);
        limits_ = DefaultLimits();
        bounded_ = mode == LiteOpenMode::ReadOnly;
        if (bounded_) {
            // No value, row or statement of the file may grow past the row
            // bound, and every step's work is counted.
            sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits_.maxRowBytes);
            sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1000000);
            steps_ = 0;
            stepBudget_ = limits_.maxStepsPerRow;
            sqlite3_progress_handler(db, 1000, &LiteDb::Progress, this);
        }
        // Nothing of the file's schema may call functions with side effects.
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // Triggers run only on connections that may write; on a read-only one they stay off.
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, mode == LiteOpenMode::Create ? 1 : 0, nullptr);
        if (!key.isEmpty()) {
            // Without the VFS the key would have no effect on the pages, so the open fails here
            // with a clear message.
            if (CodecVfs() == nullptr) throw LiteError(SQLITE_NOTADB, "no page cipher for a keyed file");
            rc = sqlite3_exec(db, "PRAGMA encryption=AES256", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) ThrowLite(db, rc);
            const std::string bytes = LiteCodecKeyFromUtf8(key.toUtf8().toStdString());
            rc = LiteKey(db, bytes.c_str(), static_cast<int>(bytes.size()));
            if (rc != SQLITE_OK) ThrowLite(db, rc);
        }
        // The check read: a file that is no database, or a wrong key, fails.
        steps_ = 0;
        // sqlite3_open_v2 may put off reading the file; this query forces the first pages to be
        // read and, with a key, deciphered.
        rc = sqlite3_exec(db, "select * from sqlite_master", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // sqlite3_exec does not go through LiteStatement::Step, so the bound codes are sorted
            // out here.
            if (bounded_ && ((rc & 0xff) == SQLITE_TOOBIG || (rc & 0xff) == SQLITE_INTERRUPT))
                ThrowBound(db, rc, limits_);
            ThrowLite(db, rc);
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    db_ = db;
    fileName_ = fileName;
}

// The v2 close lets SQLite keep the connection until its last statement is finalized, so a
// LiteStatement that is still alive can be destroyed afterwards.
void LiteDb::Close() {
    if (db_ == nullptr) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    fileName_.clear();
}

// Execution stops at the first failing statement. Those before it keep their effect unless the
// caller has opened a transaction.
void LiteDb::Exec(const std::string& sql) {
    if (db_ == nullptr) throw LiteError(SQLITE_MISUSE, "connection closed");
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowLite(db_, rc);
}

// Looks for tables only, so a view of that name gives false. The name is bound as a parameter and
// needs no quoting.
bool LiteDb::TableExists(std::string_view table) {
    LiteStatement q(*this, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
    q.BindText(1, table);
    return q.Step() && q.ColumnInt(0) > 0;
}

// Goes through every schema entry that has the name or belongs to it. Triggers are found through
// tbl_name, since they have names of their own; indexes also turn up and are passed over.
bool LiteDb::PlainTableExists(std::string_view table) {
    const QString name = QString::fromUtf8(table.data(), static_cast<int>(table.size()));
    LiteStatement q(*this,
                    "SELECT type, name, coalesce(sql, '') FROM sqlite_master WHERE name=?1 COLLATE NOCASE "
                    "OR tbl_name=?1 COLLATE NOCASE");
    q.BindText(1, table);
    int tables = 0;
    while (q.Step()) {
        const std::string type = q.ColumnBytes(0);
        // Spacing and case are evened out so that the prefix test below does not depend on how the
        // statement was written.
        const QString sql = QString::fromUtf8(q.ColumnBytes(2)).simplified().toUpper();
        if (type == "view")
            throw LiteRefusal(QStringLiteral("\"%1\" ist in der Datei keine Tabelle, sondern eine Sicht; es werden "
                                             "nur gespeicherte Tabellenzeilen gelesen.")
                                  .arg(name));
        if (type == "trigger")
            throw LiteRefusal(QStringLiteral("Die Tabelle \"%1\" der Datei hat Trigger; Dateien mit Triggern werden "
                                             "nicht gelesen.")
                                  .arg(name));
        if (type == "table") {
            if (sql.startsWith(QLatin1String("CREATE VIRTUAL")))
                throw LiteRefusal(QStringLiteral("\"%1\" ist in der Datei eine virtuelle Tabelle; es werden nur "
                                                 "gespeicherte Tabellenzeilen gelesen.")
                                      .arg(name));
            ++tables;
        }
    }
    if (tables == 0) return false;
    // SQLite itself never stores two tables of one name, so a second entry means the schema is
    // damaged.
    if (tables > 1)
        throw LiteRefusal(QStringLiteral("Die Datei führt die Tabelle \"%1\" mehrfach; sie ist beschädigt.").arg(name));
    // Generated columns are computed when read, not stored.
    LiteStatement x(*this, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden<>0");
    x.BindText(1, table);
    if (x.Step() && x.ColumnInt(0) > 0)
        throw LiteRefusal(QStringLiteral("Die Tabelle \"%1\" der Datei hat berechnete Spalten; es werden nur "
                                         "gespeicherte Werte gelesen.")
                              .arg(name));
    return true;
}

// quick_check(1) returns a single row, either "ok" or the first problem found. Anything but "ok"
// is refused, including no row at all.
void LiteDb::CheckPages() {
    if (db_ == nullptr) throw LiteError(SQLITE_MISUSE, "connection closed");
    // The whole check runs within one step, for which the budget of a single row would be too
    // small.
    stepBudget_ = limits_.maxCheckSteps;
    // Puts the row budget back on every way out, exceptions included; otherwise later steps would
    // run under the far larger check budget.
    struct Restore {
        LiteDb& db;
        ~Restore() { db.stepBudget_ = db.limits_.maxStepsPerRow; }
    } restore{*this};
    std::string first;
    try {
        LiteStatement q(*this, "PRAGMA quick_check(1)");
        if (q.Step()) first = q.ColumnBytes(0);
    } catch (const LiteRefusal&) {
        // LiteRefusal derives from LiteError, so its handler must stand first; the general one
        // would report an exceeded bound as damage.
        throw LiteRefusal(QStringLiteral("Die Prüfung der Dateiseiten braucht mehr als %1 Arbeitsschritte (Grenze "
                                         "der Dateiprüfung).")
                              .arg(Thousands(limits_.maxCheckSteps)));
    } catch (const LiteError&) {
        first = "error";
    }
    if (first != "ok")
        throw LiteRefusal(QStringLiteral("Die Datei ist beschädigt: Seiten der Datei bestehen die Prüfung ihres "
                                         "Aufbaus nicht (bei einer verschlüsselten Datei auch: falsche oder "
                                         "veränderte Seiten)."));
}

// A table name cannot be a bound parameter in FROM, so it is put into the text in quotes, with
// inner quotes doubled. A table with exactly maxRows rows still passes.
void LiteDb::CheckRowCount(std::string_view table) {
    std::string sql = "SELECT count(*) FROM \"";
    for (char c : table) {
        if (c == '"') sql += '"';
        sql += c;
    }
    sql += '"';
    LiteStatement q(*this, sql);
    const std::int64_t rows = q.Step() ? q.ColumnInt(0) : 0;
    if (rows > limits_.maxRows)
        throw LiteRefusal(QStringLiteral("Die Tabelle \"%1\" der Datei hat %2 Zeilen; eingelesen werden höchstens "
                                         "%3 Zeilen.")
                              .arg(QString::fromUtf8(table.data(), static_cast<int>(table.size())), Thousands(rows),
                                   Thousands(limits_.maxRows)));
}

namespace {

// Doubles inner quotes so that the name stays one identifier: a"b becomes "a""b".
std::string QuotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// The sum of the terms as a balanced tree of "+", so that a table of many
// columns stays within SQLite's depth of expressions.
std::string BalancedSum(const std::vector<std::string>& terms, std::size_t from, std::size_t to) {
    // The range must hold at least one term, as an empty one would recurse without end. Five terms
    // split at 2 and then at 3, giving ((a+b)+(c+(d+e))). The depth grows with the logarithm of
    // the count and not with the count itself.
    if (to - from == 1) return terms[from];
    const std::size_t mid = from + (to - from) / 2;
    std::string sum(1, '(');
    sum += BalancedSum(terms, from, mid);
    sum += '+';
    sum += BalancedSum(terms, mid, to);
    sum += ')';
    return sum;
}

}  // namespace

// Counts the rows first, which is cheap, and then lets SQLite add up the value sizes of each row
// in a single query. Sizes of rows and table are compared only after that query has finished.
void LiteDb::CheckTableBounds(std::string_view table) {
    if (db_ == nullptr) throw LiteError(SQLITE_MISUSE, "connection closed");
    CheckRowCount(table);
    const QString name = QString::fromUtf8(table.data(), static_cast<int>(table.size()));
    const std::vector<std::string> columns = Columns(table);
    // BalancedSum needs at least one term.
    if (columns.empty()) return;
    // A BLOB's length comes from the record's header (SQLite does not read
    // the bytes for length()); a text's bytes are counted as a BLOB's.
    std::vector<std::string> terms;
    for (const std::string& column : columns) {
        const std::string c = QuotedName(column);
        // Numbers and NULL count as 0. The cast matters because length() of a text counts
        // characters: in a UTF-8 file "Jörg" has 4 characters but 5 bytes, so with a photo of 1000
        // bytes the row comes to 1005.
        terms.push_back("(CASE typeof(" + c + ") WHEN 'blob' THEN length(" + c + ") WHEN 'text' THEN length(CAST(" +
                        c + " AS BLOB)) ELSE 0 END)");
    }
    // total() adds in floating point and so cannot fail with an integer overflow as sum() can. For
    // an empty table max() is NULL, which reads as 0, and total() is 0, so the table passes.
    const std::string sql = "SELECT max(b), total(b) FROM (SELECT " + BalancedSum(terms, 0, terms.size()) +
                            " AS b FROM " + QuotedName(table) + ")";
    // The aggregate visits all rows before it returns its one row, so the entire scan counts as
    // one step.
    stepBudget_ = limits_.maxCheckSteps;
    struct Restore {
        LiteDb& db;
        ~Restore() { db.stepBudget_ = db.limits_.maxStepsPerRow; }
    } restore{*this};
    double largest = 0, total = 0;
    try {
        LiteStatement q(*this, sql);
        if (q.Step()) {
            largest = q.ColumnDouble(0);
            total = q.ColumnDouble(1);
        }
    } catch (const LiteRefusal&) {
        // Both bounds arrive as the same exception type, and the counter tells them apart. It
        // still holds the count of the failed step, and the raised budget is still in force
        // because restore lives outside the try block.
        if (steps_ <= stepBudget_) throw;  // a value past the row bound
        throw LiteRefusal(QStringLiteral("Die Prüfung der Größen der Tabelle \"%1\" braucht mehr als %2 "
                                         "Arbeitsschritte (Grenze der Dateiprüfung).")
                              .arg(name, Thousands(limits_.maxCheckSteps)));
    } catch (const LiteError& e) {
        // The check runs before the pages' own check: damage found here is
        // told as that check tells it.
        if ((e.Code() & 0xff) != SQLITE_CORRUPT && (e.Code() & 0xff) != SQLITE_NOTADB) throw;
        throw LiteRefusal(QStringLiteral("Die Datei ist beschädigt: Seiten der Datei bestehen die Prüfung ihres "
                                         "Aufbaus nicht (bei einer verschlüsselten Datei auch: falsche oder "
                                         "veränderte Seiten)."));
    }
    // The bound itself is allowed: 16777216 bytes pass and 16777217 are refused. Doubles hold
    // whole numbers of this size exactly.
    if (largest > static_cast<double>(limits_.maxRowBytes))
        throw LiteRefusal(QStringLiteral("Eine Zeile der Datei ist größer als %1 (Grenze je Zeile mit Foto oder "
                                         "Dokument).")
                              .arg(Megabytes(limits_.maxRowBytes)));
    if (total > static_cast<double>(limits_.maxTotalBytes))
        throw LiteRefusal(QStringLiteral("Die Zeilen der Tabelle \"%1\" der Datei sind zusammen größer als %2 "
                                         "(Grenze der Datenmenge einer Tabelle).")
                              .arg(name, Megabytes(limits_.maxTotalBytes)));
}

std::vector<std::string> LiteDb::Columns(std::string_view table) {
    std::vector<std::string> out;
    LiteStatement q(*this, "SELECT name FROM pragma_table_info(?1)");
    q.BindText(1, table);
    while (q.Step()) out.push_back(q.ColumnBytes(0));
    return out;
}

std::string LiteDb::LastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : std::string(); }

// Compiles only the first statement of the text; what follows it is ignored. If compiling fails,
// SQLite leaves stmt_ null, so nothing leaks although the destructor does not run after a throw.
LiteStatement::LiteStatement(LiteDb& db, const std::string& sql) : db_(db) {
    if (db.Handle() == nullptr) throw LiteError(SQLITE_MISUSE, "connection closed");
    const int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) ThrowLite(db.Handle(), rc);
}

// Finalizing a null statement does nothing, and an error of the last step is not raised again
// here.
LiteStatement::~LiteStatement() { sqlite3_finalize(stmt_); }

namespace {
void CheckBind(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) ThrowLite(db, rc);
}
}  // namespace

void LiteStatement::BindNull(int index) { CheckBind(db_.Handle(), sqlite3_bind_null(stmt_, index)); }
void LiteStatement::BindInt(int index, std::int64_t value) {
    CheckBind(db_.Handle(), sqlite3_bind_int64(stmt_, index, value));
}
void LiteStatement::BindDouble(int index, double value) {
    CheckBind(db_.Handle(), sqlite3_bind_double(stmt_, index, value));
}
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away after the call.
// A view whose data() is null binds NULL and not an empty text; BindBlob behaves the same way.
void LiteStatement::BindText(int index, std::string_view bytes) {
    CheckBind(db_.Handle(),
              sqlite3_bind_text(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}
void LiteStatement::BindBlob(int index, std::string_view bytes) {
    CheckBind(db_.Handle(),
              sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}
int LiteStatement::ParameterIndex(const std::string& name) const {
    return sqlite3_bind_parameter_index(stmt_, name.c_str());
}

bool LiteStatement::Step() {
    // The counter starts again for each step, so the budget applies to one row and not to the
    // whole result.
    db_.steps_ = 0;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Only a bounded connection turns these codes into a refusal; elsewhere they stay plain
    // LiteErrors.
    if (db_.bounded_) ThrowBound(db_.Handle(), rc, db_.limits_);
    ThrowLite(db_.Handle(), rc);
}

void LiteStatement::Reset() {
    // sqlite3_reset returns the error of the last step again; Step has already thrown it, so the
    // result is ignored. Bindings survive a reset, so they are cleared separately, and a parameter
    // not bound again is NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int LiteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string LiteStatement::ColumnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? name : "";
}
// Ask for the type before reading the value: a read that converts it leaves the reported type
// undefined. ColumnIsNull depends on this too.
int LiteStatement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }
bool LiteStatement::ColumnIsNull(int column) const { return ColumnType(column) == SQLITE_NULL; }
// NULL reads as 0, so use ColumnIsNull where the difference matters.
std::int64_t LiteStatement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
double LiteStatement::ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }
std::string LiteStatement::ColumnBytes(int column) const {
    // The pointer is fetched before the size, since fetching it may convert the value and change
    // its length. SQLite gives a null pointer for an empty BLOB as well as for NULL, so both
    // return an empty string. The copy stays valid after the next Step.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}
// A number is converted to text first, so 12345 gives 5.
int LiteStatement::ColumnSize(int column) const { return sqlite3_column_bytes(stmt_, column); }
// The first match wins when several columns share a name. Each call compares the names one by one,
// so look an index up once before looping over rows.
int LiteStatement::ColumnIndex(std::string_view name) const {
    const std::string wanted(name);
    for (int i = 0; i < ColumnCount(); ++i)
        if (strcasecmp(ColumnName(i).c_str(), wanted.c_str()) == 0) return i;
    return -1;
}

}  // namespace kx
