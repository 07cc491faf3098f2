// The engine manager's registries of disk and memory files: one object per
// name, handles, exclusive opens, temporary files, renames, deletes, listing,
// unique names and the error codes of each.
#include "engine/storage/files/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/locales.h"
#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace file_registry_test {

// Fixture that gives each test an empty manager and a directory of its own. Its helpers return
// what the manager returns: a handle above 0, or an engine code with its sign turned, so tests
// check success with ASSERT_GT(h, 0) and refusals by the exact negative value.
class FileRegistryTest : public ::testing::Test {
protected:
    // The pending OS code is kept outside the manager, so a code left by one test would otherwise
    // still be set when the next one starts.
    void SetUp() override { SetPendingOSErrorCode(0); }

    // Opens through the manager with one argument fixed to false. readOnly goes both ways: the
    // caller's value is passed in as the request and replaced by the outcome. The attribute is
    // output only and starts as false on each call. Both are written back even when the open
    // fails.
    std::int32_t Open(const std::string& name, bool inMemory, bool exclusive, TKXDBFile*& file,
                      bool* readOnlyOut = nullptr, bool* attributeOut = nullptr, bool temporary = false) {
        bool readOnly = readOnlyOut ? *readOnlyOut : false;
        bool attribute = false;
        const std::int32_t h = manager.OpenFile(name, inMemory, exclusive, temporary, false, readOnly, attribute, file);
        if (readOnlyOut) *readOnlyOut = readOnly;
        if (attributeOut) *attributeOut = attribute;
        return h;
    }
    // Writes at the handle's current position without a seek. The length comes from the string
    // object, so zero bytes inside it count too. The result is the number of bytes written, or -1
    // when the write is refused.
    static std::int32_t Write(TKXDBFile* f, std::int32_t h, const std::string& s) {
        return f->WriteFile(h, s.data(), static_cast<std::int32_t>(s.size()));
    }
    // Seeks to pos from the start of the file and reads up to n bytes. The lock is held over both
    // steps, so nobody else who takes it can move the handle in between.
    static std::string Read(TKXDBFile* f, std::int32_t h, std::int64_t pos, std::int32_t n) {
        f->Lock();
        f->SeekFile(h, 0, pos);
        std::string out(static_cast<std::size_t>(n), '\0');
        const std::int32_t got = f->ReadFile(h, out.data(), n);
        f->Unlock();
        // A read at the end of the file shortens the result to what was there. A failed read gives
        // an empty string, so an empty result alone does not tell failure from end of file.
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return out;
    }

    // Declared before the manager and therefore destroyed after it: the manager goes while the
    // directory of its files still exists.
    kxtest::TempDir dir;
    TKXDBEngineManager manager;
};

// ---- Disk files -------------------------------------------------------------

TEST_F(FileRegistryTest, DiskFileCreateWriteCloseOpenRead) {
    const std::string name = dir.file("pupils.dat");
    TKXDBFile* f = nullptr;
    const std::int32_t h = manager.CreateFile(name, false, false, false, f);
    ASSERT_GT(h, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->IsMemoryFile());
    // A create makes the file exclusive on its own; a second open is refused until this handle is
    // closed.
    EXPECT_TRUE(f->Exclusive());
    EXPECT_EQ(Write(f, h, "Klasse 5a"), 9);
    EXPECT_TRUE(f->FlushFile());
    EXPECT_EQ(f->GetFileSize(), 9);
    EXPECT_EQ(manager.OpenFileCount(false), 1);
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);
    // The last close frees the disk file object.
    EXPECT_EQ(manager.OpenFileCount(false), 0);
    EXPECT_EQ(kxtest::ReadFileBytes(name), "Klasse 5a");

    TKXDBFile* g = nullptr;
    bool readOnly = false;
    // Starts as true, so the false expected below must have been written back by Open and is not
    // the starting value.
    bool attribute = true;
    const std::int32_t h2 = Open(name, false, false, g, &readOnly, &attribute);
    ASSERT_GT(h2, 0);
    EXPECT_FALSE(readOnly);
    EXPECT_FALSE(attribute);
    // Ten bytes are asked for at position 7 of a file of 9, so only the two bytes at 7 and 8 come
    // back.
    EXPECT_EQ(Read(g, h2, 7, 10), "5a");
    // Writing 0 bytes ends the file at the position.
    g->SeekFile(h2, 0, 4);
    // With a length of 0 no data is read, so the null pointer is allowed. The seek to 4 before it
    // decides where the file ends: "Klasse 5a" becomes "Klas".
    EXPECT_EQ(g->WriteFile(h2, nullptr, 0), 0);
    EXPECT_EQ(manager.CloseFile(g, false, h2), 0);
    EXPECT_EQ(kxtest::ReadFileBytes(name), "Klas");
}

// Two handles of one disk file read, write and cut at positions of their
// own; the system's shared file position is never used (positioned reads and
// writes), so it stays where the open left it.
TEST_F(FileRegistryTest, DiskHandlesKeepPositionsOfTheirOwn) {
    const std::string name = dir.file("klassen.dat");
    kxtest::WriteFileBytes(name, "0123456789");
    TKXDBFile* f = nullptr;
    TKXDBFile* g = nullptr;
    const std::int32_t h1 = Open(name, false, false, f);
    const std::int32_t h2 = Open(name, false, false, g);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    // Both opens return the same object, so the positions checked below must be kept per handle
    // number and not per object.
    ASSERT_EQ(f, g);
    // The system handle is a member of the disk file class only; it is needed for the last
    // position check of this test.
    auto* disk = dynamic_cast<TKXDBPhysicalFile*>(f);
    ASSERT_NE(disk, nullptr);

    EXPECT_EQ(f->SeekFile(h1, 0, 6), 6);
    char buf[8] = {};
    // The first argument after the handle in SeekFile picks the origin: 0 is the start, 1 the
    // current position, 2 the end of the file.
    EXPECT_EQ(f->ReadFile(h2, buf, 3), 3);  // handle 2 is still at 0
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(f->ReadFile(h1, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "67");
    // A seek by 0 from the current position moves nothing and returns the position: 6 + 2 bytes
    // read gives 8 for handle 1, and 0 + 3 gives 3 for handle 2.
    EXPECT_EQ(f->SeekFile(h1, 1, 0), 8);
    EXPECT_EQ(f->SeekFile(h2, 1, 0), 3);

    // A write moves only its own handle.
    EXPECT_EQ(Write(f, h2, "ab"), 2);
    // The two bytes went to positions 3 and 4, so the file now holds "012ab56789". Handle 1 still
    // stands at 8, behind the changed bytes.
    EXPECT_EQ(f->SeekFile(h2, 1, 0), 5);
    EXPECT_EQ(f->SeekFile(h1, 1, 0), 8);
    EXPECT_EQ(f->ReadFile(h1, buf, 8), 2);  // short at the end
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(f->SeekFile(h1, 1, 0), 10);

    // From the end, and refused before the start (the position stays).
    EXPECT_EQ(f->SeekFile(h1, 2, -4), 6);
    // From 6, a step of -7 would end at -1, before the start. The seek reports -1 and the next
    // line shows that the handle still stands at 6.
    EXPECT_EQ(f->SeekFile(h1, 1, -7), -1);
    EXPECT_EQ(f->SeekFile(h1, 1, 0), 6);
    // 9 is none of the known origins, which is refused in the same way as a bad target.
    EXPECT_EQ(f->SeekFile(h1, 9, 0), -1);
    // A handle the file does not have reads, writes and seeks nothing.
    EXPECT_EQ(f->ReadFile(99, buf, 1), -1);
    EXPECT_EQ(f->WriteFile(99, "x", 1), -1);
    EXPECT_EQ(f->SeekFile(99, 0, 0), -1);

    // Writing behind the end grows the file from the handle's position.
    EXPECT_EQ(f->SeekFile(h2, 0, 12), 12);
    EXPECT_EQ(Write(f, h2, "Z"), 1);
    // The seek to 12 went past the end at 10 without growing the file; the write of one byte there
    // does, to 12 + 1 = 13.
    EXPECT_EQ(f->GetFileSize(), 13);
    // A cut at handle 1's position leaves handle 2's position alone.
    EXPECT_EQ(f->WriteFile(h1, nullptr, 0), 0);
    // Handle 1 stood at 6, so the file is cut to 6 bytes. Handle 2 is left at 13, behind the new
    // end.
    EXPECT_EQ(f->GetFileSize(), 6);
    EXPECT_EQ(f->SeekFile(h2, 1, 0), 13);
    EXPECT_EQ(f->SeekFile(h1, 1, 0), 6);

    // Asks the system for its own file position without moving it. A plain read or write at the
    // shared position anywhere above would have left a value other than 0.
    EXPECT_EQ(OSSeekFile(disk->OSHandle(), 0, kOSSeekCurrent), 0);
    EXPECT_EQ(manager.CloseFile(f, false, h1), 0);
    EXPECT_EQ(manager.CloseFile(g, false, h2), 0);
    // The first six bytes of the original digits, with "ab" written over "34". The "Z" at 12 went
    // with the cut.
    EXPECT_EQ(kxtest::ReadFileBytes(name), "012ab5");
}

// The second open differs from the first in case and has a blank on either side, yet must find the
// object already registered. Two objects for one file would each keep an exclusive flag and
// handles without knowing of the other.
TEST_F(FileRegistryTest, OneObjectPerNameWithoutRegardToCaseOrBlanks) {
    const std::string name = dir.file("Noten.DAT");
    kxtest::WriteFileBytes(name, "x");
    TKXDBFile* a = nullptr;
    TKXDBFile* b = nullptr;
    const std::int32_t h1 = Open(name, false, false, a);
    const std::int32_t h2 = Open(" " + dir.file("noten.dat") + " ", false, false, b);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    EXPECT_EQ(a, b);
    // Handle numbers belong to the object and start at 1, so the two opens get 1 and 2.
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    EXPECT_EQ(a->OpenCount(), 2);
    EXPECT_EQ(manager.CloseFile(a, false, h1), 0);
    // The first close only takes its handle away; the object stays registered because the other
    // handle still needs it.
    EXPECT_EQ(manager.OpenFileCount(false), 1);
    EXPECT_EQ(manager.CloseFile(a, false, h2), 0);
    EXPECT_EQ(manager.OpenFileCount(false), 0);
}

// Runs one sequence of opens for disk and memory files, because both registries must give the same
// answers even though a memory object stays registered after its last close and a disk object does
// not.
TEST_F(FileRegistryTest, ExclusiveOpensConflictUntilTheLastCloseForBothKinds) {
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "memory" : "disk");
        const std::string name = inMemory ? std::string("Memory\\excl.dat") : dir.file("excl.dat");
        TKXDBFile* created = nullptr;
        const std::int32_t hc = manager.CreateFile(name, inMemory, false, false, created);
        ASSERT_GT(hc, 0);
        TKXDBFile* f = nullptr;
        // A created file is exclusive while its handle is open.
        EXPECT_EQ(Open(name, inMemory, false, f), -KXDB_OSEACCES);
        // Closing the creator's handle also ends the exclusive state. Without this the shared open
        // that follows would be refused.
        EXPECT_EQ(manager.CloseFile(created, inMemory, hc), 0);

        const std::int32_t shared = Open(name, inMemory, false, f);
        ASSERT_GT(shared, 0);
        TKXDBFile* g = nullptr;
        // An exclusive open needs the file to itself, so one shared handle is enough to refuse it.
        EXPECT_EQ(Open(name, inMemory, true, g), -KXDB_OSEACCES);
        EXPECT_EQ(manager.CloseFile(f, inMemory, shared), 0);

        const std::int32_t excl = Open(name, inMemory, true, g);
        ASSERT_GT(excl, 0);
        EXPECT_EQ(Open(name, inMemory, false, f), -KXDB_OSEACCES);
        // A create is refused as well while the file is held exclusively, and so cannot empty it
        // under the holder.
        EXPECT_EQ(manager.CreateFile(name, inMemory, false, false, f), -KXDB_OSEACCES);
        EXPECT_EQ(manager.CloseFile(g, inMemory, excl), 0);
        // The exclusive state ended with its handle, so a shared open succeeds again on the same
        // name.
        EXPECT_GT(Open(name, inMemory, false, f), 0);
    }
}

TEST_F(FileRegistryTest, CreateNeverEmptiesAFileThatIsOpen) {
    const std::string name = dir.file("schueler.dat");
    kxtest::WriteFileBytes(name, "keep me");
    TKXDBFile* f = nullptr;
    const std::int32_t h = Open(name, false, false, f);
    ASSERT_GT(h, 0);
    TKXDBFile* g = nullptr;
    // Through the registry ...
    EXPECT_EQ(manager.CreateFile(name, false, false, false, g), -KXDB_OSEACCES);
    // ... and under another spelling of the same path, which reaches the
    // system with a second object.
    EXPECT_EQ(manager.CreateFile(dir.path() + "/./schueler.dat", false, false, false, g), -KXDB_OSEACCES);
    // The out parameter is still null: a refused create hands out no object.
    EXPECT_EQ(g, nullptr);
    // The create under the other spelling needed an object of its own. After the refusal that
    // object must not stay behind in the registry.
    EXPECT_EQ(manager.OpenFileCount(false), 1);
    // Reading through the first handle shows that the refusal came before anything was cut from
    // the file.
    EXPECT_EQ(Read(f, h, 0, 100), "keep me");
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);
    EXPECT_EQ(kxtest::ReadFileBytes(name), "keep me");
}

TEST_F(FileRegistryTest, ReadOnlyAttributeOpensReadOnlyAndRefusesWrites) {
    const std::string name = dir.file("archiv.dat");
    kxtest::WriteFileBytes(name, "alt");
    // Mode 0444 leaves read permission for everybody and write permission for nobody, which is
    // what the open reports as the read-only attribute.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    TKXDBFile* f = nullptr;
    bool readOnly = false;
    bool attribute = false;
    const std::int32_t h = Open(name, false, false, f, &readOnly, &attribute);
    ASSERT_GT(h, 0);
    // The open asked for writing, with readOnly passed in as false. It succeeds all the same and
    // tells the caller through the same variable that only reading is possible.
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(attribute);
    // The file object itself refuses the write with -1; the negated engine codes are those of the
    // manager's calls.
    EXPECT_EQ(Write(f, h, "neu"), -1);
    EXPECT_EQ(Read(f, h, 0, 10), "alt");
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);
}

TEST_F(FileRegistryTest, TemporaryFilesGoWithTheirLastHandle) {
    // Disk: deleted from the disk.
    const std::string name = dir.file("tmp1.dat");
    TKXDBFile* f = nullptr;
    // The third argument marks the file as temporary. Its removal belongs to the close of the last
    // handle, not to a separate delete.
    const std::int32_t h = manager.CreateFile(name, false, true, false, f);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(f, h, "scratch"), 7);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);
    EXPECT_FALSE(std::filesystem::exists(name));
    // A temporary file is never created over an existing one.
    kxtest::WriteFileBytes(name, "there");
    // Nobody has the file open here. Its presence on disk is enough for the refusal; otherwise the
    // close of the temporary file would later delete data that was there before.
    EXPECT_EQ(manager.CreateFile(name, false, true, false, f), -KXDB_OSEACCES);
    EXPECT_EQ(kxtest::ReadFileBytes(name), "there");

    // Memory: leaves the registry.
    const std::int32_t hm = manager.CreateFile("Temp\\t.dat", true, true, false, f);
    ASSERT_GT(hm, 0);
    // While its handle is open a temporary memory file is found by name like one that stays.
    EXPECT_TRUE(manager.FileExists("Temp\\t.dat", true));
    EXPECT_EQ(manager.CloseFile(f, true, hm), 0);
    EXPECT_FALSE(manager.FileExists("Temp\\t.dat", true));
    EXPECT_EQ(manager.OpenFileCount(true), 0);
}

TEST_F(FileRegistryTest, MemoryFileKeepsItsDataBetweenOpensUntilDeleted) {
    TKXDBFile* f = nullptr;
    const std::int32_t h = manager.CreateFile("klassen.dat", true, false, false, f);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(f->IsMemoryFile());
    EXPECT_EQ(Write(f, h, "5a;5b;6a"), 8);
    EXPECT_EQ(manager.CloseFile(f, true, h), 0);
    EXPECT_TRUE(manager.FileExists("KLASSEN.DAT", true));
    // The registries are separate: a name known among the memory files says nothing about the
    // disk.
    EXPECT_FALSE(manager.FileExists("klassen.dat", false));

    TKXDBFile* g = nullptr;
    const std::int32_t h2 = Open("Klassen.dat", true, false, g);
    ASSERT_GT(h2, 0);
    // The object survived its last close because it holds the data. Disk file objects are freed at
    // that point.
    EXPECT_EQ(g, f);
    EXPECT_EQ(h2, 2);  // numbers of one object are never reused
    EXPECT_EQ(Read(g, h2, 0, 100), "5a;5b;6a");
    // The open handle h2 blocks the delete. After the close the same call succeeds and the name is
    // gone.
    EXPECT_EQ(manager.DeleteFile("klassen.dat", true), -KXDB_OSEACCES);
    EXPECT_EQ(manager.CloseFile(g, true, h2), 0);
    EXPECT_EQ(manager.DeleteFile("klassen.dat", true), 0);
    EXPECT_FALSE(manager.FileExists("klassen.dat", true));
    EXPECT_EQ(Open("klassen.dat", true, false, g), -KXDB_OSENOENT);
}

TEST_F(FileRegistryTest, RenameAndDelete) {
    const std::string a = dir.file("a.dat");
    const std::string b = dir.file("b.dat");
    const std::string c = dir.file("c.dat");
    kxtest::WriteFileBytes(a, "A");
    kxtest::WriteFileBytes(c, "C");
    TKXDBFile* f = nullptr;
    const std::int32_t h = Open(a, false, false, f);
    ASSERT_GT(h, 0);
    // Renames and deletes work on names and are refused while the object of either name is open,
    // so no handle loses its file.
    EXPECT_EQ(manager.RenameFile(a, false, b), -KXDB_OSEACCES);  // open
    EXPECT_EQ(manager.RenameFile(c, false, a), -KXDB_OSEACCES);  // onto an open name
    EXPECT_EQ(manager.DeleteFile(a, false), -KXDB_OSEACCES);
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);

    EXPECT_EQ(manager.RenameFile(a, false, b), 0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(kxtest::ReadFileBytes(b), "A");
    // A rename never replaces an existing file.
    EXPECT_EQ(manager.RenameFile(c, false, b), -KXDB_OSEACCES);
    EXPECT_EQ(kxtest::ReadFileBytes(b), "A");
    EXPECT_EQ(kxtest::ReadFileBytes(c), "C");

    EXPECT_EQ(manager.DeleteFile(b, false), 0);
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(manager.FileExists(b, false));
    EXPECT_TRUE(manager.FileExists(c, false));
}

TEST_F(FileRegistryTest, RenamedMemoryFileMovesToItsNewPlace) {
    TKXDBFile* f = nullptr;
    // Each file gets its own first name as its content, so a later read shows which object it is,
    // whatever name it has by then.
    for (const char* name : {"b.dat", "d.dat", "f.dat"}) {
        const std::int32_t h = manager.CreateFile(name, true, false, false, f);
        ASSERT_GT(h, 0);
        Write(f, h, name);
        manager.CloseFile(f, true, h);
    }
    // The registry is kept in order of names. Renaming b to e has to move the object from place 0
    // to place 1, between d and f, or later searches by name would miss it.
    EXPECT_EQ(manager.RenameFile("b.dat", true, "e.dat"), 0);
    // The target is closed but registered, and a registered memory file counts as existing, so it
    // is not replaced.
    EXPECT_EQ(manager.RenameFile("d.dat", true, "f.dat"), -KXDB_OSEACCES);
    EXPECT_EQ(manager.RenameFile("x.dat", true, "y.dat"), -KXDB_OSENOENT);
    std::vector<std::string> names;
    // No handle is open here. For memory files OpenFileCount counts the registered objects, and
    // the index runs through them in order.
    for (int i = 0; i < manager.OpenFileCount(true); ++i) names.push_back(manager.GetOpenFile(true, i)->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"d.dat", "e.dat", "f.dat"}));
    std::int32_t position = -1;
    EXPECT_TRUE(manager.FindOpenFile("E.DAT", true, position));
    EXPECT_EQ(position, 1);
    // When a name is not found, position is the place where it would be inserted: "c.dat" belongs
    // before "d.dat" at 0, "g.dat" behind the last one at 3.
    EXPECT_FALSE(manager.FindOpenFile("c.dat", true, position));
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(manager.FindOpenFile("g.dat", true, position));
    EXPECT_EQ(position, 3);
    TKXDBFile* g = nullptr;
    const std::int32_t h = Open("e.dat", true, false, g);
    // The content is still the old name, which proves that the object itself moved with its data.
    EXPECT_EQ(Read(g, h, 0, 10), "b.dat");
    manager.CloseFile(g, true, h);
}

// Every failure comes back as the negated engine code; failures of the system
// also leave the code as the pending OS error of the next engine error.
TEST_F(FileRegistryTest, FailuresMapToEngineCodes) {
    const std::string missing = dir.file("nirgends.dat");
    const std::string existing = dir.file("da.dat");
    kxtest::WriteFileBytes(existing, "x");
    std::filesystem::create_directory(dir.file("sub"));
    TKXDBFile* f = nullptr;
    bool readOnly = false;
    bool attribute = false;

    // One failing call with the two results it must leave. The calls are stored as functions and
    // run in the loop below, not while the table is built, so the pending code can be cleared
    // before each of them.
    struct Case {
        const char* what;
        std::function<std::int32_t()> run;
        std::int32_t expected;
        std::int32_t pending;  // expected pending OS code (0: none set)
    };
    // A pending code is expected where the system was asked and refused. Where the registry alone
    // finds the answer, as for a missing memory file, an unregistered object or a null pointer, it
    // stays 0.
    const std::vector<Case> cases = {
        {"open missing disk file", [&] { return manager.OpenFile(missing, false, false, false, false, readOnly, attribute, f); },
         -KXDB_OSENOENT, KXDB_OSENOENT},
        {"open in missing directory", [&] { return manager.OpenFile(dir.file("no/x.dat"), false, false, false, false, readOnly, attribute, f); },
         -KXDB_OSENOENT, KXDB_OSENOENT},
        {"open missing memory file", [&] { return manager.OpenFile("weg.dat", true, false, false, false, readOnly, attribute, f); },
         -KXDB_OSENOENT, 0},
        {"create in missing directory", [&] { return manager.CreateFile(dir.file("no/x.dat"), false, false, false, f); },
         -KXDB_OSENOENT, KXDB_OSENOENT},
        {"rename missing disk file", [&] { return manager.RenameFile(missing, false, dir.file("z.dat")); },
         -KXDB_OSENOENT, KXDB_OSENOENT},
        {"rename onto an existing directory", [&] { return manager.RenameFile(existing, false, dir.file("sub")); },
         -KXDB_OSEACCES, KXDB_OSEACCES},
        {"delete missing disk file", [&] { return manager.DeleteFile(missing, false); }, -KXDB_OSENOENT, KXDB_OSENOENT},
        {"delete missing memory file", [&] { return manager.DeleteFile("weg.dat", true); }, -KXDB_OSENOENT, 0},
        {"close unregistered object", [&] { TKXDBMemoryFile stray(manager, "s.dat"); return manager.CloseFile(&stray, true, 1); },
         -KXDB_OSENOENT, 0},
        {"close null object", [&] { return manager.CloseFile(nullptr, false, 1); }, -KXDB_OSENOENT, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case; otherwise a code from the case before would pass for one set by
        // this case.
        SetPendingOSErrorCode(0);
        EXPECT_EQ(c.run(), c.expected) << c.what;
        EXPECT_EQ(PendingOSErrorCode(), c.pending) << c.what;
    }
    // A failed open or create must not leave an object registered.
    EXPECT_EQ(manager.OpenFileCount(false), 0);
    EXPECT_EQ(manager.OpenFileCount(true), 0);
}

TEST_F(FileRegistryTest, ClosingAHandleTheFileDoesNotHaveIsRefused) {
    TKXDBFile* f = nullptr;
    const std::int32_t h = manager.CreateFile(dir.file("h.dat"), false, false, false, f);
    ASSERT_GT(h, 0);
    // The object is registered but has no such handle, hence a different code from the next call.
    EXPECT_EQ(manager.CloseFile(f, false, h + 5), -KXDB_OSEBADF);
    // The same object and handle under the wrong kind. The object is searched in the memory
    // registry first, so the answer is that it does not exist there.
    EXPECT_EQ(manager.CloseFile(f, true, h), -KXDB_OSENOENT);  // not in the memory registry
    // Neither refused close took the real handle away.
    EXPECT_EQ(f->OpenCount(), 1);
    EXPECT_EQ(manager.CloseFile(f, false, h), 0);
}

TEST_F(FileRegistryTest, DiskRegionLocksConflictBetweenHandlesOfTheProcess) {
    TKXDBFile* f = nullptr;
    const std::int32_t h1 = manager.CreateFile(dir.file("lock.dat"), false, false, false, f);
    ASSERT_GT(h1, 0);
    // The creating handle is exclusive and has to go before the two shared opens below can
    // succeed.
    ASSERT_EQ(manager.CloseFile(f, false, h1), 0);
    TKXDBFile* a = nullptr;
    TKXDBFile* b = nullptr;
    const std::int32_t ha = Open(dir.file("lock.dat"), false, false, a);
    const std::int32_t hb = Open(dir.file("lock.dat"), false, false, b);
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    // Locks need no bytes under them, so positions behind the end of an empty file work.
    const std::int64_t far = 1000000000000LL;  // far beyond the end of the file
    EXPECT_TRUE(a->LockRegion(10, far));
    // The length comes first, then the position. The held lock covers far to far + 9, so a single
    // byte at far + 9 still overlaps it. LockRegion takes no handle, and both pointers stand for
    // the one object of the name.
    EXPECT_FALSE(b->LockRegion(1, far + 9));
    EXPECT_FALSE(b->UnlockRegion(5, far));  // only the exact range unlocks
    EXPECT_TRUE(a->UnlockRegion(10, far));
    // The byte refused above can be locked once the whole range has been given back.
    EXPECT_TRUE(b->LockRegion(1, far + 9));
    EXPECT_TRUE(b->UnlockRegion(1, far + 9));
    manager.CloseFile(a, false, ha);
    manager.CloseFile(b, false, hb);
}

TEST_F(FileRegistryTest, FileExistsOnDisk) {
    kxtest::WriteFileBytes(dir.file("Da.dat"), "");
    std::filesystem::create_directory(dir.file("ordner"));
    EXPECT_TRUE(manager.FileExists(dir.file("Da.dat"), false));
    // No file is spelled this way, but the search on disk disregards case, as the registry does.
    EXPECT_TRUE(manager.FileExists(dir.file("DA.DAT"), false));
    // A directory of that name is not a file.
    EXPECT_FALSE(manager.FileExists(dir.file("ordner"), false));
    EXPECT_FALSE(manager.FileExists(dir.file("fehlt.dat"), false));
}

TEST_F(FileRegistryTest, ListFilesOfMemoryKeepsToThePatternsDirectory) {
    TKXDBFile* f = nullptr;
    for (const char* name : {"Schueler.dat", "klassen.DAT", "klassen.idx", "Temp\\12340.dat", "Temp\\x.blb"}) {
        const std::int32_t h = manager.CreateFile(name, true, false, false, f);
        ASSERT_GT(h, 0);
        manager.CloseFile(f, true, h);
    }
    struct Case {
        const char* pattern;
        bool withExtension;
        bool withPath;
        std::vector<std::string> expected;
    };
    // Patterns match without regard to case, and so does the order of the results: "klassen" comes
    // before "Schueler", although by bytes the capital would come first. A pattern without a
    // folder does not reach into Temp. Names that become equal without their extension are both
    // kept, so "*.*" gives "klassen" twice.
    const Case cases[] = {
        {"*.dat", false, false, {"klassen", "Schueler"}},
        {"*.dat", true, false, {"klassen.DAT", "Schueler.dat"}},
        {"k*", true, false, {"klassen.DAT", "klassen.idx"}},
        {"*.*", false, false, {"klassen", "klassen", "Schueler"}},
        {"temp\\*.dat", false, false, {"12340"}},
        {"Temp\\*", true, true, {"Temp\\12340.dat", "Temp\\x.blb"}},
        {"Other\\*", true, false, {}},
    };
    for (const auto& c : cases) {
        // The leftover entry proves that ListFiles empties the list before filling it.
        std::vector<std::string> list{"stale"};
        manager.ListFiles(true, c.pattern, list, c.withExtension, c.withPath);
        EXPECT_EQ(list, c.expected) << c.pattern;
    }
}

TEST_F(FileRegistryTest, ListFilesOnDisk) {
    for (const char* name : {"b.dat", "A.dat", "c.idx"}) kxtest::WriteFileBytes(dir.file(name), "");
    std::vector<std::string> list;
    manager.ListFiles(false, dir.path() + "/*.dat", list, false, false);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "b"}));
    // The list still holds the two names of the first call; they would show up a second time if it
    // were not emptied.
    manager.ListFiles(false, dir.path() + "/*.*", list, true, false);
    EXPECT_EQ(list, (std::vector<std::string>{"A.dat", "b.dat", "c.idx"}));
}

TEST_F(FileRegistryTest, MakeUniqueFileNameCountsPastExistingNames) {
    // Rebuilds the fixed part of the name: the thread's number as a 32-bit value without its sign,
    // cut to five digits. 1234567 gives "12345", and 321 stays "321". llabs works on the wider
    // type, so even the lowest 32-bit value has a positive counterpart.
    const std::string digits = std::to_string(std::llabs(static_cast<std::int32_t>(OSCurrentThreadID()))).substr(0, 5);
    // Memory: existence means registered.
    EXPECT_EQ(manager.MakeUniqueFileName("Temp", ".dat", true), "Temp\\" + digits + "0.dat");
    // An empty folder adds no separator in front of the name.
    EXPECT_EQ(manager.MakeUniqueFileName("", ".dat", true), digits + "0.dat");
    TKXDBFile* f = nullptr;
    // Registers the names with counters 0 and 1. They are closed again at once, but stay
    // registered and so count as taken.
    for (const char* n : {"0", "1"}) {
        const std::int32_t h = manager.CreateFile("Temp\\" + digits + n + ".dat", true, false, false, f);
        manager.CloseFile(f, true, h);
    }
    // Counters 0 and 1 are taken, so 2 is the first free one. The separator already at the end of
    // the folder is not doubled.
    EXPECT_EQ(manager.MakeUniqueFileName("Temp\\", ".dat", true), "Temp\\" + digits + "2.dat");
    // Disk: existence means present in the directory.
    const std::string base = dir.path() + "\\";
    kxtest::WriteFileBytes(dir.file(digits + "0.tmp"), "");
    // Only counter 0 exists on disk, so 1 is returned. The folder is joined with a backslash,
    // whatever separators it contains itself.
    EXPECT_EQ(manager.MakeUniqueFileName(dir.path(), ".tmp", false), base + digits + "1.tmp");
}

TEST_F(FileRegistryTest, ShutdownClearsBothRegistries) {
    TKXDBFile* f = nullptr;
    const std::int32_t hm = manager.CreateFile("mem.dat", true, false, false, f);
    ASSERT_GT(hm, 0);
    manager.CloseFile(f, true, hm);
    const std::string name = dir.file("disk.dat");
    const std::int32_t hd = manager.CreateFile(name, false, false, false, f);
    ASSERT_GT(hd, 0);
    // This handle is left open on purpose, so that Shutdown has a file to close.
    Write(f, hd, "saved");
    // Called with files already registered; Shutdown must drop those as well.
    manager.Startup("kxdb.lck");
    manager.Shutdown();
    EXPECT_EQ(manager.OpenFileCount(true), 0);
    EXPECT_EQ(manager.OpenFileCount(false), 0);
    EXPECT_FALSE(manager.FileExists("mem.dat", true));
    // The disk file was closed: it can be opened exclusively again.
    TKXDBFile* g = nullptr;
    const std::int32_t h = Open(name, false, true, g);
    ASSERT_GT(h, 0);
    // What was written through the handle that Shutdown closed has reached the disk.
    EXPECT_EQ(Read(g, h, 0, 10), "saved");
    manager.CloseFile(g, false, h);
}

// Two folder texts name one folder when they differ only in the kind of
// separator or in trailing separators; case and everything else count. The
// old way (both texts copied, separators replaced, trailing ones dropped)
// is the reference for every case.
TEST(FolderTexts, NameOneFolderAsWritten) {
    const auto reference = [](std::string a, std::string b) {
        // Takes its text by value and changes only the copy. The last remaining character is never
        // removed, so "//" shrinks to one separator and the root does not become the same as an
        // empty text.
        const auto normal = [](std::string path) {
            std::replace(path.begin(), path.end(), '/', '\\');
            while (path.size() > 1 && path.back() == '\\') path.pop_back();
            return path;
        };
        return normal(std::move(a)) == normal(std::move(b));
    };
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/tmp/kx/private", "/tmp/kx/private", true},
        {"/tmp/kx/private/", "/tmp/kx/private", true},
        {"/tmp/kx/private//", "/tmp/kx/private\\", true},
        {"C:\\Schule\\Daten", "C:/Schule/Daten/", true},
        {"/", "\\", true},
        {"/", "", false},
        {"//", "/", true},
        {"/tmp/kx/Private", "/tmp/kx/private", false},
        {"/tmp/kx/priv", "/tmp/kx/private", false},
        {"/tmp/kx/private", "/tmp/kx/private2", false},
        {"/tmp/kx/private ", "/tmp/kx/private", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(SameFolderText(c.a, c.b), c.same);
        // Swapped arguments must give the same answer, which covers trailing separators on either
        // side.
        EXPECT_EQ(SameFolderText(c.b, c.a), c.same);
        // Checks the table itself against the reference, so a wrong expectation cannot go
        // unnoticed.
        EXPECT_EQ(reference(c.a, c.b), c.same);
    }
}

// File names order as before: folders by their bytes (either separator),
// then the names without regard to case by the user's collation, blanks
// around the whole text left out.
TEST(FolderTexts, FileNamesOrderByFolderThenNameWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Separators compare as backslashes: in "/d/a.dat" and "/d:a.dat" the byte 0x5C stands against
    // 0x3A, which gives 1. A folder that continues where the other ends comes later, so "C:" sorts
    // before "C:\". The literals with \xdf are split because the hex escape would otherwise take
    // in the "e" that follows.
    const Case cases[] = {
        {"/d/Schueler.dat", "/d/SCHUELER.DAT", 0},
        {"  /d/Schueler.dat ", "/d/schueler.dat", 0},
        {"/d/Schueler.dat", "\\d\\schueler.dat", 0},
        {"/d/Schueler.dat", "/D/Schueler.dat", 1},
        {"/d/a.dat", "/d/b.dat", -1},
        {"/d/Stra\xdf" "e.dat", "/d/Strasse.dat", CompareTextNoCase("Stra\xdf" "e.dat", "Strasse.dat")},
        {"/d/\xc4rzte.dat", "/d/Aerzte.dat", CompareTextNoCase("\xc4rzte.dat", "Aerzte.dat")},
        {"/d/x/kxdb_1.dat", "/d/kxdb_1.dat", 1},
        {"kxdb_10.dat", "kxdb_9.dat", CompareTextNoCase("kxdb_10.dat", "kxdb_9.dat")},
        // The name begins behind the last separator or drive colon.
        {"C:\\d\\a.dat", "C:/d/A.DAT", 0},
        {"C:Schueler.dat", "c:Schueler.dat", -1},
        {"C:a.dat", "C:\\a.dat", -1},
        {"a.dat", "/a.dat", -1},
        {"/d/", "/d/", 0},
        {"/d/a.dat", "/d:a.dat", 1},
        // The same bytes, and folders alike up to one byte.
        {"/schule/2026/Klassen.dat", "/schule/2026/Klassen.dat", 0},
        {"/schule/2026/Klassen.dat", "/schule/2027/Klassen.dat", -1},
        {"/schule/2026/b.dat", "/schule/2027/a.dat", -1},
        {"/schule/2026\\a.dat", "/schule/2026/A.dat", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(CompareFileNameTexts(c.a, c.b), c.sign);
        // Swapping the arguments must turn the sign. An order that fails this cannot keep a list
        // sorted or searchable.
        EXPECT_EQ(CompareFileNameTexts(c.b, c.a), -c.sign);
    }
    // A result of 0 would make two different names count as one.
    EXPECT_NE(CompareFileNameTexts("/d/Stra\xdf" "e.dat", "/d/Strasse.dat"), 0);
}

}  // namespace file_registry_test
}  // namespace
