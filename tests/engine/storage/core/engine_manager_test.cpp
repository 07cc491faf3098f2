/*
 * Checks an engine manager's public behaviour, from a freshly built object through startup,
 * shutdown and error reporting. Apart from one test, each case builds its own local manager, so
 * changed settings and signatures do not carry over. The exception works on the process-wide
 * instance from GetEngineManager and has to leave its active state as it found it. Settings,
 * signatures and error calls are exercised without Startup, while the lock regions and in-memory
 * tables are checked on a started manager.
 */
#include "engine/storage/core/engine_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/storage/files/file.h"

namespace kxdb {
namespace {

TEST(EngineManager, StartsInactiveWithTheDefaultSettings) {
    TKXDBEngineManager m;
    EXPECT_FALSE(m.Active());
    EXPECT_FALSE(m.IsServerEngine());
    EXPECT_EQ(m.EngineSignature(), KXDB_DEFAULT_ENGINE_SIGNATURE);

    // Temporary tables share the extensions of ordinary data, index and blob files, so an
    // extension alone cannot tell the two apart. The backup and upgrade extensions differ from
    // these and from each other.
    const std::pair<std::string, std::string> extensions[] = {
        {m.TableDataExtension(), ".dat"},        {m.TableIndexExtension(), ".idx"},
        {m.TableBlobExtension(), ".blb"},        {m.TableDataBackupExtension(), ".dbk"},
        {m.TableIndexBackupExtension(), ".ibk"}, {m.TableBlobBackupExtension(), ".bbk"},
        {m.TableDataUpgradeExtension(), ".dup"}, {m.TableIndexUpgradeExtension(), ".iup"},
        {m.TableBlobUpgradeExtension(), ".bup"}, {m.TableDataTempExtension(), ".dat"},
        {m.TableIndexTempExtension(), ".idx"},   {m.TableBlobTempExtension(), ".blb"},
    };
    for (const auto& [actual, expected] : extensions) EXPECT_EQ(actual, expected);

    EXPECT_FALSE(m.CreateTempTablesInDatabase());
    EXPECT_EQ(m.MaxTableDataBufferSize(), 32768);
    EXPECT_EQ(m.MaxTableDataBufferCount(), 8192);
    EXPECT_EQ(m.MaxTableIndexBufferSize(), 65536);
    EXPECT_EQ(m.MaxTableIndexBufferCount(), 8192);
    EXPECT_EQ(m.MaxTableBlobBufferSize(), 32768);
    EXPECT_EQ(m.MaxTableBlobBufferCount(), 8192);
    EXPECT_EQ(m.TableFilterIndexThreshhold(), 1);
    EXPECT_EQ(m.LockFileName(), "kxdb.lck");
    EXPECT_EQ(m.TableReadLockTimeout(), 90);
    EXPECT_EQ(m.TableWriteLockTimeout(), 90);
    EXPECT_EQ(m.TableTransLockTimeout(), 90);
    EXPECT_EQ(m.TableMaxReadLockCount(), 100);
    EXPECT_EQ(m.SessionManagerCount(), 0);
}

TEST(EngineManager, SettingsRefuseValuesThatWouldBreakTheirReaders) {
    // The read-lock count divides a record count; the threshold is a percentage.
    TKXDBEngineManager m;
    // Out-of-range values are clamped rather than rejected with an exception: 0 and -5 both become
    // 1, which keeps the divisor positive.
    m.SetTableMaxReadLockCount(0);
    EXPECT_EQ(m.TableMaxReadLockCount(), 1);
    m.SetTableMaxReadLockCount(-5);
    EXPECT_EQ(m.TableMaxReadLockCount(), 1);
    m.SetTableFilterIndexThreshhold(150);
    EXPECT_EQ(m.TableFilterIndexThreshhold(), 100);
    // Zero is a legal threshold, unlike for the read-lock count, so the accepted range is 0 to 100
    // with both ends included.
    m.SetTableFilterIndexThreshhold(0);
    EXPECT_EQ(m.TableFilterIndexThreshhold(), 0);
}

TEST(EngineManager, SignatureDigestFollowsTheSignatureAndTheDefaultStaysReadable) {
    TKXDBEngineManager m;
    const TKXDBDigest defaultDigest = TextDigest(KXDB_DEFAULT_ENGINE_SIGNATURE);
    EXPECT_EQ(m.SignatureDigest(), defaultDigest);
    EXPECT_EQ(TKXDBEngineManager::DefaultSignatureDigest(), defaultDigest);

    const TKXDBDigest schoolA = TextDigest("Schule A");
    const TKXDBDigest schoolB = TextDigest("Schule B");
    // This has to run before SetEngineSignature, while only the default signature is in force; the
    // same digest is accepted further down.
    EXPECT_FALSE(m.IsValidSignatureDigest(schoolA)) << "a foreign signature is refused";

    m.SetEngineSignature("Schule A");
    EXPECT_EQ(m.EngineSignature(), "Schule A");
    EXPECT_EQ(m.SignatureDigest(), schoolA) << "the digest changes at once";
    EXPECT_TRUE(m.IsValidSignatureDigest(schoolA));
    EXPECT_TRUE(m.IsValidSignatureDigest(defaultDigest)) << "files of the default signature stay readable";
    EXPECT_FALSE(m.IsValidSignatureDigest(schoolB));
    // The check also takes a raw pointer to the digest bytes and must give the same answer as for
    // the digest object.
    EXPECT_TRUE(m.IsValidSignatureDigest(schoolA.data()));
}

TEST(EngineManager, TableVersionTexts) {
    // Versions are held as int so that a failure message prints a number; a std::uint8_t would be
    // streamed as a character. 7 is the first unsupported value and 255 the largest the cast can
    // hold; both give an empty text.
    const std::pair<int, const char*> cases[] = {
        {0, "1.00"}, {1, "1.02"}, {2, "1.04"}, {3, "1.08"}, {4, "2.00"},
        {5, "3.00"}, {6, "4.00"}, {7, ""},     {255, ""},
    };
    for (const auto& [version, text] : cases) {
        auto v = static_cast<std::uint8_t>(version);
        EXPECT_EQ(TKXDBEngineManager::TableVersionText(v), text) << version;
        EXPECT_EQ(TKXDBEngineManager::IsSupportedTableVersion(v), version < 7) << version;
    }
    EXPECT_EQ(TKXDBEngineManager::TableVersionText(KXDB_CURRENT_TABLE_VERSION), "4.00");
}

TEST(EngineManager, StartupSetsLockFileNameAndLockRegions) {
    TKXDBEngineManager m;
    m.Startup("school.lck");
    EXPECT_TRUE(m.Active());
    EXPECT_EQ(m.LockFileName(), "school.lck");

    // The regions as the lock file and the data files use them.
    EXPECT_EQ(m.LockListRegionStart(), 9223372036854710272LL);
    // The regions are stacked downwards from the largest signed 64-bit offset,
    // 9223372036854775807. The list starts 65535 below it, the transaction base 4096 lower still,
    // and the table regions another 268431360 lower, which is 65535 * 4096.
    EXPECT_EQ(m.LockTransRegionBase(), 9223372036854706176LL);
    EXPECT_EQ(m.LockTableRegionsStart(), 9223372036854706176LL - 268431360LL);
    EXPECT_EQ(m.RecordLockBase(), 9223372036854775807LL);
    // The distance from RecordLockBase is 1000000000, equal to MaxRecordCount, so changing one of
    // these values affects the others. All these offsets lie far beyond MaxFileSize, so the locks
    // never fall on stored data.
    EXPECT_EQ(m.TableLockStart(), 9223372035854775807LL);
    EXPECT_EQ(m.SemaphoreLockBase(), 9223372035854775807LL);  // semaphore n at base - n
    EXPECT_EQ(m.MaxFileSize(), 128000000000LL);
    EXPECT_EQ(m.MaxRecordCount(), 1000000000);

    m.StartServer();  // a client engine has no server: nothing changes
    EXPECT_TRUE(m.Active());

    m.Shutdown();
    EXPECT_FALSE(m.Active());
    // A manager can be started again after Shutdown, and the new lock file name may differ from
    // the earlier one.
    m.Startup("kxdb.lck");
    EXPECT_TRUE(m.Active());
    m.Shutdown();
}

TEST(EngineManager, RestartDiscardsTheInMemoryTables) {
    TKXDBEngineManager& m = GetEngineManager();
    EXPECT_EQ(&m, &GetEngineManager()) << "one manager per process";
    bool wasActive = m.Active();
    // Remembers whether the shared manager was already running, so the last line shuts it down
    // only if this test started it.
    if (!wasActive) m.Startup("kxdb.lck");

    const std::string name = "\\Memory\\schueler.dat";
    TKXDBFile* file = nullptr;
    std::int32_t handle = m.CreateFile(name, true, false, false, file);
    ASSERT_GT(handle, 0);
    // The write must report all 5 bytes of "Zeile", so the table has content before its handle is
    // closed.
    ASSERT_EQ(file->WriteFile(handle, "Zeile", 5), 5);
    m.CloseFile(file, true, handle);
    EXPECT_TRUE(m.FileExists(name, true)) << "a memory table outlives its last handle";

    m.Shutdown();
    m.Startup("kxdb.lck");
    EXPECT_FALSE(m.FileExists(name, true));

    if (!wasActive) m.Shutdown();
}

TEST(EngineManager, ErrorMethodsUseTheEngineErrorTable) {
    TKXDBEngineManager m;
    TKXDBErrorItems items;
    items.Table = "schueler";
    items.Index = "Name";
    try {
        m.RaiseError(KXDB_KEYVIOL, items);
        // Reached only if RaiseError returns normally, which would otherwise let the test pass
        // without running the checks in the handler.
        FAIL() << "RaiseError returned";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(m.GetErrorCode(e), KXDB_KEYVIOL);
        EXPECT_EQ(e.ErrorTableName(), "schueler");
        // The message is built from the code and the context carried by the exception, so both
        // names given in items must survive the throw.
        EXPECT_EQ(m.ErrorMessage(KXDB_KEYVIOL, e.Context()),
                  "Duplicate key found in the index 'Name' of the table 'schueler'");
    }
    EXPECT_EQ(m.ErrorCodeName(KXDB_KEYVIOL), "KXDB_KEYVIOL");
    // Exceptions from outside the engine map to KXDB_OSUNKNOWN, whether passed as an object or as
    // an exception_ptr.
    EXPECT_EQ(m.GetErrorCode(std::runtime_error("other")), KXDB_OSUNKNOWN);
    EXPECT_EQ(m.GetErrorCode(std::make_exception_ptr(std::runtime_error("other"))), KXDB_OSUNKNOWN);
}

}  // namespace
}  // namespace kxdb
