// Engine files: open and create through the registries, errors raised with
// the file's name, reads and writes at the handle's position, length-prefixed
// strings, sizes, byte-range locks, renames, deletes and stored copies.
#include "engine/storage/files/engine_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace engine_file_test {


// Each test here drives TKXDBEngineFile objects through one shared manager: a file is given its
// name and flags, then opened or created, and after that read, written, locked, renamed or copied
// at its handle's position. Failures are raised as exceptions, which CodeOf turns into error codes
// that can be compared, with an optional context that carries the file's name. MakeMemoryFile
// plants starting bytes and closes its own handle, so a test can open the same name again through
// the manager, and ReadAll fetches the whole content for comparison. Googletest builds a new
// fixture for each test, so memory files do not carry over between tests.
class EngineFileTest : public ::testing::Test {
protected:
    // The pending code is set through a free function, so it lives outside the fixture and a new
    // manager would not clear what an earlier test left.
    void SetUp() override { SetPendingOSErrorCode(0); }

    // A memory file holding the bytes, closed again.
    void MakeMemoryFile(const std::string& name, const std::string& bytes) {
        TKXDBEngineFile f(manager);
        f.SetFileName(name);
        f.SetInMemory(true);
        f.CreateNew();
        // The guard matters because a write of zero bytes is no no-op: it ends the file at the
        // position. A newly created file is already empty.
        if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        f.Close();
    }
    // Rewinds first, so the result does not depend on where the handle stood, and leaves the
    // position at the end. ReadBuffer raises on a short read here, so a returned string is
    // complete. The 32-bit cast limits this to small files.
    std::string ReadAll(TKXDBEngineFile& f) {
        std::string out(static_cast<std::size_t>(f.GetSize()), '\0');
        f.Seek(0, 0);
        f.ReadBuffer(out.data(), static_cast<std::int32_t>(out.size()));
        return out;
    }

    // Belongs to the fixture and so outlives the engine files, which are locals of the test
    // bodies.
    TKXDBEngineManager manager;
};

TEST_F(EngineFileTest, OpenOfMissingFileRaisesNotFoundAndStaysClosed) {
    kxtest::TempDir dir;
    // Disk and memory files have separate registries, and both must fail the same way.
    for (bool inMemory : {false, true}) {
        TKXDBEngineFile f(manager);
        f.SetInMemory(inMemory);
        f.SetFileName(inMemory ? "\\Memory\\fehlt.dat" : dir.file("fehlt.dat"));
        TKXDBErrorContext raised;
        EXPECT_EQ(CodeOf([&] { f.Open(); }, &raised), KXDB_OSENOENT) << inMemory;
        EXPECT_EQ(raised.Table, f.FileName());
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.Handle(), 0);
        EXPECT_EQ(f.SharedFile(), nullptr);
    }
}

TEST_F(EngineFileTest, CreateOpenCloseOnDiskKeepsContentAndHandsOutHandles) {
    kxtest::TempDir dir;
    const std::string name = dir.file("schueler.dat");
    {
        // The writer gets its own scope, so it is closed and gone before the two readers open the
        // name.
        TKXDBEngineFile f(manager);
        f.SetFileName(name);
        f.CreateNew();
        EXPECT_TRUE(f.IsOpen());
        EXPECT_GT(f.Handle(), 0);
        f.WriteBuffer("Kladdix", 7);
        f.Close();
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.Handle(), 0);
    }
    TKXDBEngineFile a(manager), b(manager);
    a.SetFileName(name);
    b.SetFileName(name);
    a.Open();
    b.Open();
    // Opening one name twice gives one shared file but two handles, so reading through b does not
    // depend on where a stands.
    EXPECT_EQ(a.SharedFile(), b.SharedFile());
    EXPECT_NE(a.Handle(), b.Handle());
    EXPECT_EQ(ReadAll(b), "Kladdix");
    EXPECT_FALSE(a.ReadOnly());
    EXPECT_FALSE(a.FileReadOnly());
    // Destroying an open engine file gives its handle back.
    {
        TKXDBEngineFile c(manager);
        c.SetFileName(name);
        c.Open();
        // The handles of a, b and c make 3. Leaving the block without calling Close has to bring
        // the count back to 2.
        EXPECT_EQ(a.SharedFile()->OpenCount(), 3);
    }
    EXPECT_EQ(a.SharedFile()->OpenCount(), 2);
}

TEST_F(EngineFileTest, ExclusiveConflictsAreRaisedWithTheFileName) {
    MakeMemoryFile("\\Memory\\noten.dat", "x");
    TKXDBEngineFile a(manager), b(manager);
    for (TKXDBEngineFile* f : {&a, &b}) {
        f->SetFileName("\\Memory\\noten.dat");
        f->SetInMemory(true);
    }
    // Only a asks for exclusive use. The plain open of b is still refused, because the first
    // holder's claim counts against later openers.
    a.SetExclusive(true);
    a.Open();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { b.Open(); }, &raised), KXDB_OSEACCES);
    EXPECT_EQ(raised.Table, "\\Memory\\noten.dat");
    EXPECT_FALSE(b.IsOpen());
    // Creating over a file in use is refused as well.
    EXPECT_EQ(CodeOf([&] { b.CreateNew(); }), KXDB_OSEACCES);
    a.Close();
    // The same object that was refused twice now opens, so a failed attempt must leave it
    // reusable.
    b.Open();
    EXPECT_TRUE(b.IsOpen());
}

TEST_F(EngineFileTest, DiskFileWithReadOnlyAttributeOpensReadOnly) {
    kxtest::TempDir dir;
    const std::string name = dir.file("archiv.dat");
    kxtest::WriteFileBytes(name, "abc");
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    TKXDBEngineFile f(manager);
    f.SetFileName(name);
    f.Open();
    // Nothing in this test asks for read-only access, so both flags can only come from the file's
    // mode.
    EXPECT_TRUE(f.ReadOnly());
    EXPECT_TRUE(f.FileReadOnly());
    EXPECT_EQ(ReadAll(f), "abc");
    f.Close();
    // Gives the owner write permission back before the temporary directory goes out of scope.
    chmod(name.c_str(), 0644);
}

TEST_F(EngineFileTest, ReadAndWriteFailuresRaiseReadAndWriteErrors) {
    // This file is never opened. Reads and writes raise, while Seek, GetSize and LockRange answer
    // 0, 0 and false without raising.
    TKXDBEngineFile closed(manager);
    closed.SetFileName("ohne");
    char buffer[8] = {};
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { closed.ReadBuffer(buffer, 4); }, &raised), KXDB_READERR);
    EXPECT_EQ(raised.Table, "ohne");
    EXPECT_EQ(CodeOf([&] { closed.WriteBuffer(buffer, 4); }), KXDB_WRITEERR);
    EXPECT_EQ(closed.Seek(0, 10), 0);
    EXPECT_EQ(closed.GetSize(), 0);
    EXPECT_FALSE(closed.LockRange(true, 0, 1));

    MakeMemoryFile("\\Memory\\kurz.dat", "12345");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\kurz.dat");
    f.SetInMemory(true);
    f.Open();
    // Position 2 of five bytes leaves three, so a read of 8 raises. With the third argument true
    // the same read returns 3 and the bytes "345". The second Seek makes that read independent of
    // where the failed one left the handle.
    f.Seek(0, 2);
    EXPECT_EQ(CodeOf([&] { f.ReadBuffer(buffer, 8); }), KXDB_READERR);
    f.Seek(0, 2);
    EXPECT_EQ(f.ReadBuffer(buffer, 8, true), 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
}

TEST_F(EngineFileTest, AFullDiskNamesTheFileAsTheSystemShowsIt) {
    kxtest::TempDir dir;
    // A journal beside its table, named in the engine's "\" form.
    const std::string name = dir.file("schueler.dat.kxj");
    TKXDBEngineFile f(manager);
    f.SetFileName(OSPathToLogical(name));
    f.CreateNew();
    // The hook is set through a free function and would outlive the test. The destructor clears it
    // even if the body is left early.
    struct FaultOff {
        ~FaultOff() { SetWriteFaultHook({}); }
    } off;
    // Reports zero bytes written together with ENOSPC, which imitates a full disk. It is installed
    // after CreateNew, so creating the file is not affected.
    SetWriteFaultHook([](const std::string&, std::int32_t, std::int64_t, int& osError) {
        osError = ENOSPC;
        return 0;
    });
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { f.WriteBuffer("Kladdix", 7); }, &raised), KXDB_WRITEERR);
    EXPECT_EQ(raised.Table, name);
    EXPECT_EQ(raised.Table.find('\\'), std::string::npos);
    f.Close();
}

TEST_F(EngineFileTest, WriteOfZeroBytesEndsTheFileAtThePosition) {
    MakeMemoryFile("\\Memory\\cut.dat", "0123456789");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\cut.dat");
    f.SetInMemory(true);
    f.Open();
    // With the position at 4 of ten bytes, the empty write keeps offsets 0 to 3 and drops the
    // other six.
    f.Seek(0, 4);
    f.WriteBuffer("", 0);
    EXPECT_EQ(ReadAll(f), "0123");
}

TEST_F(EngineFileTest, StringsAreLengthPrefixedAndCutAt255) {
    MakeMemoryFile("\\Memory\\str.dat", "");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\str.dat");
    f.SetInMemory(true);
    f.Open();
    std::string longText;
    // The letters cycle through the alphabet, so text read from a wrong offset would not compare
    // equal.
    for (int i = 0; i < 300; ++i) longText += static_cast<char>('a' + i % 26);
    f.WriteString(longText);
    f.WriteString("");
    f.WriteString("Zeugnis");
    // Each string takes one length byte plus its text: 256 for the cut one, 1 for the empty one
    // and 8 for "Zeugnis", together 265.
    EXPECT_EQ(f.GetSize(), 1 + 255 + 1 + 1 + 7);

    f.Seek(0, 0);
    std::string text;
    f.ReadString(text);
    EXPECT_EQ(text, longText.substr(0, 255));
    f.ReadString(text);
    EXPECT_EQ(text, "");
    f.ReadString(text);
    EXPECT_EQ(text, "Zeugnis");
    // At the end: the length byte itself is missing.
    EXPECT_EQ(CodeOf([&] { f.ReadString(text); }), KXDB_READERR);
    // The flag that tolerates a short text does not cover a missing length byte.
    EXPECT_EQ(CodeOf([&] { f.ReadString(text, true); }), KXDB_READERR);
}

TEST_F(EngineFileTest, ShortStringIsRaisedUnlessAllowed) {
    // The length byte announces 10 characters but only 3 follow. The literals are kept apart
    // because a, b and c are hex digits and would otherwise be taken into the \x escape.
    MakeMemoryFile("\\Memory\\halb.dat", std::string("\x0A") + "abc");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\halb.dat");
    f.SetInMemory(true);
    f.Open();
    std::string text;
    EXPECT_EQ(CodeOf([&] { f.ReadString(text); }), KXDB_READERR);
    // The failed read may have moved the position, so the second attempt starts again at the
    // length byte.
    f.Seek(0, 0);
    f.ReadString(text, true);
    EXPECT_EQ(text, "abc");
}

TEST_F(EngineFileTest, GetSizeKeepsThePosition) {
    MakeMemoryFile("\\Memory\\size.dat", "abcdefgh");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\size.dat");
    f.SetInMemory(true);
    f.Open();
    EXPECT_EQ(f.Seek(0, 3), 3);
    EXPECT_EQ(f.GetSize(), 8);
    char c = 0;
    f.ReadBuffer(&c, 1);
    // 'd' is the byte at offset 3, which proves that GetSize left the position where Seek had put
    // it.
    EXPECT_EQ(c, 'd');
    // Origin 1 counts from the current position: the one-byte read moved it from 3 to 4, and 4 + 2
    // is 6. Origin 2 counts from the end, so offset 0 gives 8.
    EXPECT_EQ(f.Seek(1, 2), 6);
    EXPECT_EQ(f.Seek(2, 0), 8);
}

TEST_F(EngineFileTest, ByteRangeLocksConflictBetweenHandles) {
    MakeMemoryFile("\\Memory\\lock.dat", "");
    TKXDBEngineFile a(manager), b(manager);
    for (TKXDBEngineFile* f : {&a, &b}) {
        f->SetFileName("\\Memory\\lock.dat");
        f->SetInMemory(true);
        f->Open();
    }
    // Handle a holds 1000 to 1009. The range 1005 to 1014 overlaps it and is refused, while 1010
    // to 1019 only touches it and is granted. The file is empty, so ranges past its end can be
    // locked.
    EXPECT_TRUE(a.LockRange(true, 1000, 10));
    EXPECT_FALSE(b.LockRange(true, 1005, 10));
    EXPECT_TRUE(b.LockRange(true, 1010, 10));
    EXPECT_TRUE(a.LockRange(false, 1000, 10));
    // The range was released one line earlier, so a second release finds no lock and returns
    // false.
    EXPECT_FALSE(a.LockRange(false, 1000, 10));
    EXPECT_TRUE(b.LockRange(true, 1000, 10));
}

TEST_F(EngineFileTest, ByteRangeLocksOnDiskConflictBetweenHandles) {
    kxtest::TempDir dir;
    const std::string name = dir.file("sperre.dat");
    kxtest::WriteFileBytes(name, "");
    TKXDBEngineFile a(manager), b(manager);
    for (TKXDBEngineFile* f : {&a, &b}) {
        // Both handles live in one process, where classic POSIX record locks do not conflict with
        // each other. The test checks that two handles exclude each other all the same.
        f->SetFileName(name);
        f->Open();
    }
    // The value is above 2,147,483,647, so an offset squeezed into a signed 32-bit integer would
    // turn negative.
    const std::int64_t high = 4000000000LL;  // beyond 32 bits and the end of the file
    EXPECT_TRUE(a.LockRange(true, high, 1));
    EXPECT_FALSE(b.LockRange(true, high, 1));
    EXPECT_TRUE(a.LockRange(false, high, 1));
    EXPECT_TRUE(b.LockRange(true, high, 1));
    EXPECT_TRUE(b.LockRange(false, high, 1));
}

TEST_F(EngineFileTest, RenameCarriesTheNewNameAndDeleteRemovesTheFile) {
    kxtest::TempDir dir;
    TKXDBEngineFile f(manager);
    f.SetFileName(dir.file("alt.dat"));
    f.CreateNew();
    f.WriteBuffer("daten", 5);
    // An open file can be neither renamed nor deleted.
    EXPECT_EQ(CodeOf([&] { f.Rename(dir.file("neu.dat")); }), KXDB_OSEACCES);
    // A refused rename must keep the old name, or the object would point at a file that does not
    // exist.
    EXPECT_EQ(f.FileName(), dir.file("alt.dat"));
    EXPECT_EQ(CodeOf([&] { f.Delete(); }), KXDB_OSEACCES);
    f.Close();

    f.Rename(dir.file("neu.dat"));
    EXPECT_EQ(f.FileName(), dir.file("neu.dat"));
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("neu.dat")), "daten");
    f.Delete();
    EXPECT_FALSE(f.Exists());
    // The object keeps its name after Delete, so opening it again reports a missing file.
    EXPECT_EQ(CodeOf([&] { f.Open(); }), KXDB_OSENOENT);
}

TEST_F(EngineFileTest, MemoryFileKeepsItsDataAfterCloseUnlessTemporary) {
    MakeMemoryFile("\\Memory\\bleibt.dat", "inhalt");
    TKXDBEngineFile f(manager);
    f.SetFileName("\\Memory\\bleibt.dat");
    f.SetInMemory(true);
    // The bytes were written through another object that is already closed, so the data has to
    // live with the manager and not with the engine file.
    f.Open();
    EXPECT_EQ(ReadAll(f), "inhalt");
    f.Close();

    TKXDBEngineFile t(manager);
    t.SetFileName("\\Memory\\weg.dat");
    t.SetInMemory(true);
    // Set before CreateNew. The file exists while it is open and disappears with its last close.
    t.SetTemporary(true);
    t.CreateNew();
    t.WriteBuffer("x", 1);
    EXPECT_TRUE(t.Exists());
    t.Close();
    EXPECT_FALSE(t.Exists());
}

TEST_F(EngineFileTest, CopyToFileAndBackRoundTripsCompressedAndPlain) {
    std::string content;
    // 150,000 bytes span three chunks of at most 65,536, and the repeated eleven letters give
    // level 6 something to shrink.
    for (int i = 0; i < 150000; ++i) content += static_cast<char>("Klassenbuch"[i % 11]);
    MakeMemoryFile("\\Memory\\quelle.dat", content);
    for (int level : {0, 6}) {
        TKXDBEngineFile source(manager);
        source.SetFileName("\\Memory\\quelle.dat");
        source.SetInMemory(true);
        source.Open();
        std::vector<std::int32_t> percents;
        source.CopyToFile("\\Memory\\kopie.bak", level, 10,
                          [&](void*, const std::string&, std::int32_t p) { percents.push_back(p); }, nullptr);
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);

        TKXDBEngineFile copy(manager);
        copy.SetFileName("\\Memory\\kopie.bak");
        copy.SetInMemory(true);
        copy.Open();
        // The exact compressed size depends on zlib, so it is only bounded. A level 0 copy must
        // equal the source byte for byte.
        if (level > 0)
            EXPECT_LT(copy.GetSize(), static_cast<std::int64_t>(content.size()));
        else
            EXPECT_EQ(ReadAll(copy), content);
        // CopyFromFile opens its source exclusively, so this handle has to be closed first.
        copy.Close();

        MakeMemoryFile("\\Memory\\ziel.dat", "alter Inhalt");
        TKXDBEngineFile target(manager);
        target.SetFileName("\\Memory\\ziel.dat");
        target.SetInMemory(true);
        target.Open();
        // No level is passed: whether the copy is compressed has to be recognised from the stored
        // bytes themselves.
        target.CopyFromFile("\\Memory\\kopie.bak", 0, nullptr, nullptr);
        EXPECT_EQ(ReadAll(target), content) << level;
        target.Close();
        copy.Delete();
    }
}

TEST_F(EngineFileTest, CopiesInsideALargerFileCanBeSkippedAndReadBack) {
    MakeMemoryFile("\\Memory\\teil1.dat", std::string(70000, 'A'));
    MakeMemoryFile("\\Memory\\teil2.dat", "zweiter Teil");
    MakeMemoryFile("\\Memory\\sicherung.bak", "");
    TKXDBEngineFile backup(manager), part1(manager), part2(manager);
    // The names decay to const char* when the pairs are deduced, so all three pairs have one type
    // and can form a list.
    for (auto [file, name] : {std::pair{&backup, "\\Memory\\sicherung.bak"}, std::pair{&part1, "\\Memory\\teil1.dat"},
                              std::pair{&part2, "\\Memory\\teil2.dat"}}) {
        file->SetFileName(name);
        file->SetInMemory(true);
        file->Open();
    }
    backup.WriteString("Kopf");
    // Level 9 here and 0 below put a compressed and a plain copy behind each other in one file.
    part1.CopyIntoFile(backup, 9, 0, nullptr, nullptr);
    part2.CopyIntoFile(backup, 0, 0, nullptr, nullptr);

    MakeMemoryFile("\\Memory\\zurueck.dat", "");
    TKXDBEngineFile restored(manager);
    restored.SetFileName("\\Memory\\zurueck.dat");
    restored.SetInMemory(true);
    restored.Open();
    backup.Seek(0, 0);
    std::string head;
    backup.ReadString(head);
    EXPECT_EQ(head, "Kopf");
    // The skip is given the original size, 70,000, although the compressed copy takes up far fewer
    // bytes. The 12 below is the length of "zweiter Teil".
    restored.SkipPart(backup, 70000);
    restored.CopyPartFrom(backup, 12, 0, nullptr, nullptr);
    EXPECT_EQ(ReadAll(restored), "zweiter Teil");

    // Copies from or into a closed file are refused instead of dereferencing
    // a missing file.
    TKXDBEngineFile closed(manager);
    EXPECT_EQ(CodeOf([&] { closed.CopyIntoFile(backup, 0, 0, nullptr, nullptr); }), KXDB_READERR);
    // The code follows the side that is closed: a closed source is a read error, a closed
    // destination a write error.
    EXPECT_EQ(CodeOf([&] { part1.CopyIntoFile(closed, 0, 0, nullptr, nullptr); }), KXDB_WRITEERR);
    EXPECT_EQ(CodeOf([&] { restored.CopyPartFrom(closed, 1, 0, nullptr, nullptr); }), KXDB_READERR);
}

TEST_F(EngineFileTest, CopyFromMissingSourceRaisesTheFileLayersError) {
    MakeMemoryFile("\\Memory\\ziel2.dat", "");
    TKXDBEngineFile target(manager);
    target.SetFileName("\\Memory\\ziel2.dat");
    target.SetInMemory(true);
    target.Open();
    // The cause found while opening the source comes through unchanged and is not turned into a
    // general read error.
    EXPECT_EQ(CodeOf([&] { target.CopyFromFile("\\Memory\\nichtda.bak", 0, nullptr, nullptr); }), KXDB_OSENOENT);
}

}  // namespace engine_file_test
}  // namespace
