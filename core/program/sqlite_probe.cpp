/*
 * Finds out whether a database file opens without a key by running a query on it, and holds the
 * replaceable probe that callers reach through SQLiteProbe().
 */
#include "core/program/sqlite_probe.h"

#include <sqlite3.h>

#include "core/helpers/file_helpers.h"

namespace kx {

namespace {
SQLiteFileProbe* g_probe = nullptr;
}

bool PlainSQLiteProbe::OpensWithoutKey(const QString& fileName) {
    const QByteArray path = NativePath(fileName).toUtf8();
    sqlite3* db = nullptr;
    // Read-only and without creating: the probe never leaves a file behind.
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    bool ok = false;
    if (rc == SQLITE_OK) {
        // Opening alone proves little, because SQLite reads the file's header only at the first
        // query; an enciphered file fails here.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        ok = rc == SQLITE_OK;
    }
    // A failed open usually still hands back a handle that must be closed; on nullptr the call
    // does nothing.
    sqlite3_close(db);
    return ok;
}

SQLiteFileProbe& SQLiteProbe() {
    static PlainSQLiteProbe plain;
    return g_probe != nullptr ? *g_probe : plain;
}

SQLiteFileProbe* SetSQLiteProbe(SQLiteFileProbe* probe) {
    SQLiteFileProbe* previous = g_probe;
    g_probe = probe;
    return previous;
}

}  // namespace kx
