/*
 * Exercises the operating system layer against the real file system, then its error codes, clock,
 * locale ids, GUIDs and directories. The file tests pass backslash names to the layer and look at
 * the outcome with plain system calls or test helpers, so that a wrong spelling on disk cannot
 * hide behind the layer's own lookup, which ignores case. A failure is checked right after the
 * call that caused it, because the last error is one value per thread. Where a file must be open
 * elsewhere, a helper process holds it and answers commands.
 */
#include "engine/base/os_services.h"
#include "engine/base/errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

using namespace kxdb;

namespace {
namespace os_services_test {

// Asks the system for the exact spelling, without the layer's case matching. lstat does not follow
// symbolic links, so a link counts as existing even if its target is gone.
bool SystemExists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The same file has two names here: L() gives the form the engine uses, and tmp_.file() the system
// path with which a test prepares and inspects it.
class OSFileTest : public ::testing::Test {
protected:
    // Logical ("\") form of a name inside the test directory.
    std::string L(const std::string& name) const { return OSPathToLogical(tmp_.path()) + "\\" + name; }
    // GoogleTest builds a new fixture object for each test, so each test has its own TempDir.
    kxtest::TempDir tmp_;
};

// ---- paths ---------------------------------------------------------------------

TEST_F(OSFileTest, ExistingFilesAreFoundWhateverTheCase) {
    ASSERT_EQ(mkdir(tmp_.file("Programm").c_str(), 0700), 0);
    kxtest::WriteFileBytes(tmp_.file("Programm/Aktennotiz.kxr"), "notiz");
    kxtest::WriteFileBytes(tmp_.file("\xC3\x84rger.dat"), "umlaut");  // UTF-8 on disk

    // The spellings vary in the directory as well as in the file name, so each part of the path
    // has to be matched without regard to case.
    for (const char* name : {"Programm\\Aktennotiz.kxr", "PROGRAMM\\aktennotiz.KXR", "programm\\AKTENNOTIZ.kxr"}) {
        EXPECT_TRUE(OSFileExists(L(name))) << name;
        TKXDBOSHandle h = OSOpenFile(L(name), true, false, false, false);
        ASSERT_NE(h, kOSInvalidHandle) << name;
        char buf[16] = {};
        EXPECT_EQ(OSReadFile(h, buf, sizeof buf), 5);
        EXPECT_EQ(std::string(buf), "notiz");
        OSCloseFile(h);
    }
    // E4 is a small umlaut while the name on disk has the capital one, so the lookup must both
    // convert the character set and fold case beyond ASCII. The hex escape ends at the R because
    // that is not a hex digit; a letter from A to F would be taken into it.
    EXPECT_TRUE(OSFileExists(L("\xE4RGER.DAT")));  // Windows-1252 in the engine
    std::string sys;
    // The last part need not exist: the directory takes its spelling from the disk, and the new
    // file name stays as given.
    ASSERT_TRUE(OSResolvePath(L("PROGRAMM\\neu.dat"), sys));
    EXPECT_EQ(sys, tmp_.file("Programm/neu.dat"));
    EXPECT_FALSE(OSFileExists(L("Programm\\Aktennotiz.kx")));
    EXPECT_FALSE(OSFileExists(L("Nirgends\\Aktennotiz.kxr")));
}

TEST_F(OSFileTest, NamesAreWindows1252InsideAndUtf8OnDisk) {
    TKXDBOSHandle h = OSCreateFile(L("Sch\xFClerliste.dat"), false, false);  // "Schülerliste"
    ASSERT_NE(h, kOSInvalidHandle);
    OSCloseFile(h);
    struct stat st;
    EXPECT_EQ(stat(tmp_.file("Sch\xC3\xBClerliste.dat").c_str(), &st), 0);  // UTF-8 name on disk
    std::string sys;
    // DC is the capital of FC in Windows-1252. The result carries the spelling on disk, and
    // converting it back gives the engine's name again.
    ASSERT_TRUE(OSResolvePath(L("SCH\xDCLERLISTE.DAT"), sys));
    EXPECT_EQ(sys, tmp_.file("Sch\xC3\xBClerliste.dat"));
    EXPECT_EQ(OSPathToLogical(sys), L("Sch\xFClerliste.dat"));
}

TEST_F(OSFileTest, TwoNamesDifferingOnlyByCaseAreAmbiguous) {
    kxtest::WriteFileBytes(tmp_.file("kurs.dat"), "lower");
    kxtest::WriteFileBytes(tmp_.file("KURS.DAT"), "upper");
    // Neither file is spelled this way, so choosing one would be a guess; the call fails with
    // ENOTUNIQ instead. Deleting must refuse for the same reason, as it could remove the wrong
    // file.
    EXPECT_EQ(OSOpenFile(L("Kurs.Dat"), true, false, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSLastError(), ENOTUNIQ);
    EXPECT_FALSE(OSDeleteFile(L("Kurs.dat")));
    EXPECT_TRUE(SystemExists(tmp_.file("kurs.dat")));
    EXPECT_TRUE(SystemExists(tmp_.file("KURS.DAT")));
    // The exact names still work.
    TKXDBOSHandle h = OSOpenFile(L("KURS.DAT"), true, false, false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    char buf[8] = {};
    EXPECT_EQ(OSReadFile(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf), "upper");
    OSCloseFile(h);
}

TEST_F(OSFileTest, CreateUsesTheGivenNameOrTheExistingSpelling) {
    TKXDBOSHandle h = OSCreateFile(L("NeuDatei.dat"), false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    OSCloseFile(h);
    EXPECT_TRUE(SystemExists(tmp_.file("NeuDatei.dat")));

    kxtest::WriteFileBytes(tmp_.file("Alt.dat"), "old contents");
    // Must empty the existing Alt.dat. A second file ALT.DAT beside it would make later lookups
    // with other spellings ambiguous.
    h = OSCreateFile(L("ALT.DAT"), false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    OSCloseFile(h);
    EXPECT_FALSE(SystemExists(tmp_.file("ALT.DAT")));
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("Alt.dat")), "");
}

// ---- create, rename, delete ---------------------------------------------------------

TEST_F(OSFileTest, CreateNeverTruncatesAFileThatIsOpen) {
    kxtest::WriteFileBytes(tmp_.file("daten.dat"), "precious");
    const std::string path = L("daten.dat");

    // A handle that only reads, in the same process, is already enough to block the create.
    TKXDBOSHandle mine = OSOpenFile(path, true, false, false, false);
    ASSERT_NE(mine, kOSInvalidHandle);
    EXPECT_EQ(OSCreateFile(path, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSLastError(), EBUSY);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);
    OSCloseFile(mine);
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("daten.dat")), "precious");

    // The same check against another process, which this process cannot know from its own handles.
    kxtest::ChildProcess child("oslock_helper", {});
    ASSERT_EQ(child.Ask("openro " + path).rfind("OK ", 0), 0u);
    EXPECT_EQ(OSCreateFile(path, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSLastError(), EBUSY);
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("daten.dat")), "precious");
    // The end of the process gives up its hold on the file without a close, so the create below
    // succeeds and empties the file.
    child.Kill();

    TKXDBOSHandle h = OSCreateFile(path, false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    EXPECT_EQ(OSFileSize(h), 0);
    // The created handle is exclusive.
    EXPECT_EQ(OSOpenFile(path, true, false, false, false), kOSInvalidHandle);
    OSCloseFile(h);
}

TEST_F(OSFileTest, TemporaryCreateRefusesAnExistingName) {
    kxtest::WriteFileBytes(tmp_.file("Tmp0.dat"), "keep");
    // With the second argument true, an existing file is an error instead of being emptied, and a
    // name that differs only in case counts as existing.
    EXPECT_EQ(OSCreateFile(L("TMP0.DAT"), true, false), kOSInvalidHandle);
    EXPECT_EQ(OSLastError(), EEXIST);
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("Tmp0.dat")), "keep");
    TKXDBOSHandle h = OSCreateFile(L("Tmp1.dat"), true, false);
    ASSERT_NE(h, kOSInvalidHandle);
    OSCloseFile(h);
}

TEST_F(OSFileTest, RenameNeverReplacesAnExistingFile) {
    kxtest::WriteFileBytes(tmp_.file("a.dat"), "A");
    kxtest::WriteFileBytes(tmp_.file("B.dat"), "B");
    // The system's own rename would silently replace B.dat, and for b.DAT it would put a second
    // file beside it on a file system that respects case. Both must fail and leave the two files
    // as they were.
    for (const char* target : {"B.dat", "b.DAT"}) {
        EXPECT_FALSE(OSRenameFile(L("a.dat"), L(target))) << target;
        EXPECT_EQ(OSLastError(), EEXIST);
    }
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("a.dat")), "A");
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("B.dat")), "B");

    EXPECT_TRUE(OSRenameFile(L("A.DAT"), L("c.dat")));
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("c.dat")), "A");
    EXPECT_FALSE(SystemExists(tmp_.file("a.dat")));
    // A change of case only is a rename of the file onto itself.
    EXPECT_TRUE(OSRenameFile(L("c.dat"), L("C.dat")));
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("C.dat")), "A");
    // A missing source is reported as not found, unlike the existing target above.
    EXPECT_FALSE(OSRenameFile(L("fehlt.dat"), L("d.dat")));
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSENOENT);
}

TEST_F(OSFileTest, RenameAndDeleteRefuseAFileOpenElsewhere) {
    kxtest::WriteFileBytes(tmp_.file("offen.dat"), "x");
    kxtest::ChildProcess child("oslock_helper", {});
    std::string answer = child.Ask("open " + L("offen.dat"));
    ASSERT_EQ(answer.rfind("OK ", 0), 0u);
    // POSIX itself allows an open file to be renamed or deleted, so these refusals have to come
    // from the layer.
    EXPECT_FALSE(OSRenameFile(L("offen.dat"), L("zu.dat")));
    EXPECT_EQ(OSLastError(), EBUSY);
    EXPECT_FALSE(OSDeleteFile(L("offen.dat")));
    EXPECT_EQ(OSLastError(), EBUSY);
    EXPECT_TRUE(SystemExists(tmp_.file("offen.dat")));

    // The answer has the form "OK <handle>"; dropping the first three characters leaves the handle
    // number.
    ASSERT_EQ(child.Ask("close " + answer.substr(3)), "OK");
    EXPECT_TRUE(OSRenameFile(L("offen.dat"), L("zu.dat")));
    EXPECT_TRUE(OSDeleteFile(L("ZU.dat")));
    EXPECT_FALSE(SystemExists(tmp_.file("zu.dat")));
    EXPECT_FALSE(OSDeleteFile(L("zu.dat")));
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSENOENT);
}

TEST_F(OSFileTest, RenameAcrossFileSystemsCopiesTheFile) {
    struct stat a, b;
    // A plain rename cannot cross file systems, so the copy is only reached when the two device
    // numbers differ. Without such a second place to write to, the test is skipped.
    if (stat("/dev/shm", &b) != 0 || stat(tmp_.path().c_str(), &a) != 0 || a.st_dev == b.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    // The target lies outside the test directory: the process id keeps parallel runs apart, and
    // the file has to be unlinked at the end.
    std::string target = "/dev/shm/kxmove-" + std::to_string(OSCurrentProcessID()) + ".dat";
    kxtest::WriteFileBytes(tmp_.file("weg.dat"), std::string(200000, 'w'));
    ASSERT_EQ(chmod(tmp_.file("weg.dat").c_str(), 0640), 0);
    ASSERT_TRUE(OSRenameFile(L("weg.dat"), OSPathToLogical(target)));
    EXPECT_FALSE(SystemExists(tmp_.file("weg.dat")));
    EXPECT_EQ(kxtest::ReadFileBytes(target), std::string(200000, 'w'));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The copy is a new file, so it has the source's permissions only if they are carried over
    // explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // And never replacing across file systems either.
    kxtest::WriteFileBytes(tmp_.file("weg2.dat"), "2");
    EXPECT_FALSE(OSRenameFile(L("weg2.dat"), OSPathToLogical(target)));
    EXPECT_EQ(kxtest::ReadFileBytes(target), std::string(200000, 'w'));
    unlink(target.c_str());
}

// ---- reading and writing ---------------------------------------------------------------

TEST_F(OSFileTest, ReadWriteSeekAndTruncate) {
    TKXDBOSHandle h = OSCreateFile(L("rw.dat"), false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    EXPECT_EQ(OSWriteFile(h, "abcdefghij", 10), 10);
    // Moving by 0 from the current position changes nothing and returns the position, here 10
    // after the write.
    EXPECT_EQ(OSSeekFile(h, 0, kOSSeekCurrent), 10);
    EXPECT_EQ(OSSeekFile(h, 2, kOSSeekStart), 2);
    char buf[16] = {};
    EXPECT_EQ(OSReadFile(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    // Reading 3 bytes from position 2 ended at 5, so one step back is 4.
    EXPECT_EQ(OSSeekFile(h, -1, kOSSeekCurrent), 4);
    EXPECT_EQ(OSSeekFile(h, 0, kOSSeekEnd), 10);
    EXPECT_EQ(OSReadFile(h, buf, 5), 0);  // at the end

    // Positioned access leaves the position alone.
    EXPECT_EQ(OSWriteFileAt(h, 20, "XY", 2), 2);
    EXPECT_EQ(OSReadFileAt(h, 1, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    // The write at 20 left a gap after the first ten bytes that reads as zeros. From 19 there are
    // one zero, X and Y before the file ends at 22, so 3 of the 10 bytes arrive.
    EXPECT_EQ(OSReadFileAt(h, 19, buf, 10), 3);  // short read at the end
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(std::string(buf, 3), std::string("\0XY", 3));
    EXPECT_EQ(OSSeekFile(h, 0, kOSSeekCurrent), 10);
    EXPECT_EQ(OSFileSize(h), 22);

    EXPECT_EQ(OSSeekFile(h, 6, kOSSeekStart), 6);
    // There is no size argument: the file is cut at the current position, which is why the seek to
    // 6 comes first.
    EXPECT_TRUE(OSTruncateFile(h));
    EXPECT_EQ(OSFileSize(h), 6);
    EXPECT_TRUE(OSFlushFile(h));
    EXPECT_EQ(OSSeekFile(h, 0, 3), -1);
    EXPECT_EQ(OSLastError(), EINVAL);
    EXPECT_TRUE(OSCloseFile(h));
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("rw.dat")), "abcdef");
    // No file was opened since the first close, so the number cannot have been given out again and
    // must be reported as a bad handle.
    EXPECT_FALSE(OSCloseFile(h));
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEBADF);
}

TEST_F(OSFileTest, SetFileSizeCutsOrExtendsWithoutMovingThePosition) {
    TKXDBOSHandle h = OSCreateFile(L("size.dat"), false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    EXPECT_EQ(OSWriteFile(h, "abcdefghij", 10), 10);
    EXPECT_EQ(OSSeekFile(h, 3, kOSSeekStart), 3);
    EXPECT_TRUE(OSSetFileSize(h, 5));
    EXPECT_EQ(OSFileSize(h), 5);
    // Unlike OSTruncateFile, the size is passed in and the position stays at 3.
    EXPECT_EQ(OSSeekFile(h, 0, kOSSeekCurrent), 3);
    // Growing fills with zeros.
    EXPECT_TRUE(OSSetFileSize(h, 8));
    char buf[8] = {};
    EXPECT_EQ(OSReadFileAt(h, 0, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), std::string("abcde\0\0\0", 8));
    // A negative size fails before anything changes; the file keeps its 8 bytes.
    EXPECT_FALSE(OSSetFileSize(h, -1));
    EXPECT_EQ(OSLastError(), EINVAL);
    EXPECT_EQ(OSFileSize(h), 8);
    EXPECT_TRUE(OSCloseFile(h));

    TKXDBOSHandle ro = OSOpenFile(L("size.dat"), true, false, false, false);
    ASSERT_NE(ro, kOSInvalidHandle);
    // The handle was opened for reading, so even this valid size is refused, with EBADF, and the
    // size on disk stays 8.
    EXPECT_FALSE(OSSetFileSize(ro, 0));
    EXPECT_EQ(OSLastError(), EBADF);
    EXPECT_TRUE(OSCloseFile(ro));
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("size.dat")).size(), 8u);
}

TEST_F(OSFileTest, AReadOnlyHandleCannotChangeTheFile) {
    kxtest::WriteFileBytes(tmp_.file("ro.dat"), "fixed");
    TKXDBOSHandle h = OSOpenFile(L("ro.dat"), true, false, false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    // A refused write returns -1, not a count of 0.
    EXPECT_EQ(OSWriteFile(h, "zz", 2), -1);
    EXPECT_EQ(OSWriteFileAt(h, 0, "zz", 2), -1);
    EXPECT_FALSE(OSTruncateFile(h));
    OSCloseFile(h);
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("ro.dat")), "fixed");
}

TEST_F(OSFileTest, ReadOnlyAttribute) {
    kxtest::WriteFileBytes(tmp_.file("schreib.dat"), "w");
    kxtest::WriteFileBytes(tmp_.file("lese.dat"), "r");
    ASSERT_EQ(chmod(tmp_.file("lese.dat").c_str(), 0444), 0);
    // There are three answers: 0 for writable, 1 for read-only and -1 when the file cannot be
    // found.
    EXPECT_EQ(OSFileIsReadOnly(L("schreib.dat")), 0);
    EXPECT_EQ(OSFileIsReadOnly(L("LESE.dat")), 1);
    // Clears the error so that ENOENT can only come from the next call.
    OSSetLastError(0);
    EXPECT_EQ(OSFileIsReadOnly(L("fehlt.dat")), -1);
    EXPECT_EQ(OSLastError(), ENOENT);

    // A read-only file opens for reading only, also for the super-user.
    EXPECT_EQ(OSOpenFile(L("lese.dat"), false, false, false, false), kOSInvalidHandle);
    // The kernel does not apply the mode bits to the super-user, so the layer has to look at them
    // itself for this to hold when the tests run as root.
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);
    EXPECT_EQ(OSCreateFile(L("lese.dat"), false, false), kOSInvalidHandle);
    EXPECT_EQ(kxtest::ReadFileBytes(tmp_.file("lese.dat")), "r");
    TKXDBOSHandle h = OSOpenFile(L("lese.dat"), true, false, false, false);
    ASSERT_NE(h, kOSInvalidHandle);
    // Byte 100 lies past the end of this one-byte file, and the handle only reads; neither
    // prevents a lock.
    EXPECT_TRUE(OSLockFileRegion(h, 100, 1));
    OSCloseFile(h);
}

TEST_F(OSFileTest, OpenFailuresMapToEngineCodes) {
    EXPECT_EQ(OSOpenFile(L("fehlt.dat"), true, false, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSENOENT);
    EXPECT_EQ(OSOpenFile(L("fehlt\\x.dat"), true, false, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSENOENT);
    ASSERT_EQ(mkdir(tmp_.file("ordner").c_str(), 0700), 0);
    // The system would open a directory for reading without an error, so the layer has to reject
    // it.
    EXPECT_EQ(OSOpenFile(L("ordner"), true, false, false, false), kOSInvalidHandle);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);
    EXPECT_EQ(OSCreateFile(L("ordner"), false, false), kOSInvalidHandle);
    EXPECT_EQ(OSErrorToEngineError(), KXDB_OSEACCES);
    EXPECT_FALSE(OSDeleteFile(L("ordner")));
    EXPECT_TRUE(SystemExists(tmp_.file("ordner")));
}

// ---- existence and times ---------------------------------------------------------------

TEST_F(OSFileTest, ExistsAndDosDateTime) {
    ASSERT_EQ(mkdir(tmp_.file("ordner").c_str(), 0700), 0);
    kxtest::WriteFileBytes(tmp_.file("zeit.dat"), "t");
    EXPECT_FALSE(OSFileExists(L("ordner")));
    EXPECT_TRUE(OSDirectoryExists(L("ORDNER")));
    EXPECT_FALSE(OSFileExists(L("fehlt.dat")));
    EXPECT_EQ(OSFileDosDateTime(L("ordner")), -1);
    EXPECT_EQ(OSFileDosDateTime(L("fehlt.dat")), -1);

    // Takes local time because a DOS time carries no time zone. ASSERT_EQ inside the lambda leaves
    // only the lambda, so the test itself would go on after a failure.
    auto setLocalTime = [&](int year, int mon, int day, int hour, int min, int sec) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = min;
        tm.tm_sec = sec;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        tm.tm_isdst = -1;
        timeval tv[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
        ASSERT_EQ(utimes(tmp_.file("zeit.dat").c_str(), tv), 0);
    };
    setLocalTime(2021, 3, 4, 5, 6, 9);
    // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the day is
    // lowest: 41, 3 and 4 give 21092.
    const std::uint32_t date = ((2021 - 1980) << 9) | (3 << 5) | 4;
    // Seconds are stored in units of two, so 9 becomes 4 and the odd second is lost; 5:06 with
    // that 4 gives 10436.
    const std::uint32_t time = (5 << 11) | (6 << 5) | (9 / 2);
    EXPECT_EQ(static_cast<std::uint32_t>(OSFileDosDateTime(L("zeit.dat"))), (date << 16) | time);

    // Before 1980 there is no DOS time, but the file still exists.
    setLocalTime(1975, 6, 1, 12, 0, 0);
    // The result is the same as for a missing file, so -1 alone does not mean that the file is
    // absent.
    EXPECT_EQ(OSFileDosDateTime(L("zeit.dat")), -1);
    EXPECT_TRUE(OSFileExists(L("zeit.dat")));
}

// ---- errors ------------------------------------------------------------------------------

TEST(OSErrors, ErrnoMapsToEngineCodes) {
    // Several system errors share one engine code: a busy or existing file and a read-only file
    // system all count as access denied. Errors without an engine code, and 0, become
    // KXDB_OSUNKNOWN.
    struct Case {
        int err;
        std::uint16_t code;
    };
    const Case cases[] = {
        {ENOENT, KXDB_OSENOENT},  {ENOTDIR, KXDB_OSENOENT}, {EMFILE, KXDB_OSEMFILE}, {ENFILE, KXDB_OSEMFILE},
        {EACCES, KXDB_OSEACCES},  {EPERM, KXDB_OSEACCES},   {EBUSY, KXDB_OSEACCES},  {EEXIST, KXDB_OSEACCES},
        {EROFS, KXDB_OSEACCES},   {EISDIR, KXDB_OSEACCES},  {EBADF, KXDB_OSEBADF},   {ENOMEM, KXDB_OSENOMEM},
        {ENODEV, KXDB_OSENODEV},  {ENXIO, KXDB_OSENODEV},   {EXDEV, KXDB_OSENOTSAM}, {EAGAIN, KXDB_OSUNKNOWN},
        {ENOTUNIQ, KXDB_OSUNKNOWN}, {EIO, KXDB_OSUNKNOWN},  {0, KXDB_OSUNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OSErrorToEngineError(c.err), c.code) << c.err;
        // The form without an argument must map the stored last error just as the other form maps
        // its parameter.
        OSSetLastError(c.err);
        EXPECT_EQ(OSErrorToEngineError(), c.code) << c.err;
    }
}

TEST(OSErrors, LastErrorIsPerThread) {
    OSSetLastError(ENOENT);
    // A new thread starts with 0 instead of this thread's ENOENT, and the EXDEV it stores must not
    // show up here after the join.
    std::thread other([] {
        EXPECT_EQ(OSLastError(), 0);
        OSSetLastError(EXDEV);
        EXPECT_EQ(OSErrorToEngineError(), KXDB_OSENOTSAM);
    });
    other.join();
    EXPECT_EQ(OSLastError(), ENOENT);
}

TEST(OSErrors, MessageTexts) {
    EXPECT_FALSE(OSErrorMessage(ENOENT).empty());
    EXPECT_NE(OSErrorMessage(ENOENT), OSErrorMessage(EACCES));
    // A number unknown to the system still has to give a text within the length limit.
    EXPECT_LE(OSErrorMessage(123456).size(), 256u);
}

// ---- time, ids, GUIDs, directories -----------------------------------------------------

TEST(OSTime, TickDifferenceIsModulo32Bits) {
    struct Case {
        std::uint32_t earlier, later, diff;
    };
    for (Case c : {Case{4294967290u, 5u, 11u}, Case{100u, 250u, 150u}, Case{7u, 7u, 0u},
                   Case{4294967295u, 0u, 1u}, Case{0u, 4294967295u, 4294967295u}}) {
        // Unsigned subtraction stays right when the counter wraps: from 4294967290 it takes 6
        // ticks to reach 0 and 5 more to reach 5, together 11.
        EXPECT_EQ(TickDifference(c.earlier, c.later), c.diff) << c.earlier << " " << c.later;
    }
    std::uint32_t t0 = OSTickCount();
    OSSleep(20);
    OSYieldThread();
    // Only a lower bound is tested, with one tick of slack, because a busy machine may sleep much
    // longer than asked.
    EXPECT_GE(TickDifference(t0, OSTickCount()), 19u);
}

TEST(OSLocaleIds, Layout) {
    // The sublanguage starts at bit 10 above the primary language: 1 << 10 is 0x0400, and with
    // 0x07 that makes 0x0407. A locale id adds the sort order from bit 16 on.
    EXPECT_EQ(MakeLanguageID(0x07, 0x01), 0x0407u);  // German (Germany)
    EXPECT_EQ(MakeLanguageID(0x07, 0x02), 0x0807u);  // German (Switzerland)
    EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);    // German phone book
    EXPECT_EQ(MakeLocaleID(0x10407, 0), 0x0407u);    // the language keeps 16 bits
    EXPECT_EQ(PrimaryLanguageID(0x10407), 0x07u);
    // The sort order must be masked off before the shift, so 0x10407 gives 1, the same as 0x0407.
    EXPECT_EQ(SubLanguageID(0x10407), 0x01u);
    EXPECT_EQ(SubLanguageID(0x0C07), 0x03u);
    EXPECT_TRUE(IsLocaleInstalled(0x0407));
    EXPECT_TRUE(IsLocaleInstalled(0x10407));
    // Has to come before the registration, which changes the answer for this id.
    EXPECT_FALSE(IsLocaleInstalled(0x0419));
    OSRegisterInstalledLocale(0x0419);
    EXPECT_TRUE(IsLocaleInstalled(0x0419));
}

TEST(OSGuid, FormatAndUniqueness) {
    // The fixed 4 and the digit from 8 to B are the version and variant marks of a random GUID.
    // With 32 hex digits, 4 hyphens and 2 braces the text has 38 characters.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::string a = NewGUIDText(), b = NewGUIDText();
    EXPECT_EQ(a.size(), 38u);
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

TEST(OSDirectories, TempDirectoryIsPrivateAndStable) {
    std::string dir = OSTempDirectory();
    ASSERT_FALSE(dir.empty());
    // The closing backslash lets a file name be appended directly.
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_EQ(OSTempDirectory(), dir);
    EXPECT_TRUE(OSDirectoryExists(dir));
    std::string sys;
    ASSERT_TRUE(OSResolvePath(dir, sys));
    struct stat st;
    ASSERT_EQ(stat(sys.c_str(), &st), 0);
    // Only the owner may enter the directory, and the next check makes sure that the owner is the
    // current user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST(OSDirectories, IdentityAndCurrentDirectory) {
    std::string cwd = OSCurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    // The engine's form has backslashes only, so a slash would mean an unconverted system path.
    EXPECT_EQ(cwd.find('/'), std::string::npos);
    EXPECT_TRUE(OSDirectoryExists(cwd));
    EXPECT_EQ(OSCurrentProcessID(), static_cast<std::uint32_t>(getpid()));
    std::uint32_t mainThread = OSCurrentThreadID();
    std::uint32_t otherThread = 0;
    // The join makes the id written by the thread visible here. The main thread is still running,
    // so the system cannot have given its id to the other one.
    std::thread([&] { otherThread = OSCurrentThreadID(); }).join();
    EXPECT_NE(mainThread, otherThread);
    std::string host = OSComputerName();
    EXPECT_FALSE(host.empty());
    EXPECT_LE(host.size(), 15u);
}

}  // namespace os_services_test
}  // namespace
