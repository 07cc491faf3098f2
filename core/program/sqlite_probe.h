#pragma once
// Whether an exchange file (an SQLite database) opens without a key. The
// plain probe opens the file read-only and reads its schema; a file whose
// pages are enciphered, a missing file or anything else that fails counts as
// "needs a key". The exchange part installs a probe that knows its page
// cipher in place of the plain one.
#include <QString>

namespace kx {

class SQLiteFileProbe {
public:
    virtual ~SQLiteFileProbe() = default;
    virtual bool OpensWithoutKey(const QString& fileName) = 0;
};

class PlainSQLiteProbe : public SQLiteFileProbe {
public:
    bool OpensWithoutKey(const QString& fileName) override;
};

// The installed probe; the plain one when none is installed.
SQLiteFileProbe& SQLiteProbe();
// Installs a probe (not owned); nullptr restores the plain one. Returns the
// previous (nullptr for the plain one).
SQLiteFileProbe* SetSQLiteProbe(SQLiteFileProbe* probe);

}  // namespace kx
