/*
 * Runs table swaps and their recovery on files in a temporary folder and compares the folder,
 * names and bytes together, with what should be there. A swap puts the files of table "99990"
 * under the names of "Kurs" and deletes the old ones or keeps them under other extensions. The
 * tests break into this path through two hooks: a step hook that can fail a rename or throw in its
 * place, and a file event hook that throws at a chosen rename or deletion. After a throw the
 * journal Kurs.dat.swj stays behind, and RecoverTableSwap must then undo or finish the swap from
 * it.
 */
#include "engine/storage/maintenance/table_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/file.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace kxdb {
namespace {
namespace table_swap_test {

using Listing = std::map<std::string, std::string>;

// GoogleTest builds a new object of this class for each test, so folder and engine are not shared
// between tests. Loops inside a test do share them and must empty the folder themselves.
class TableSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pending code is set to zero before the engine starts, so that a value set by an
        // earlier test is not carried into this one.
        SetPendingOSErrorCode(0);
        engine.Startup("kxdb.lck");
    }
    void TearDown() override { engine.Shutdown(); }

    void Write(const std::string& name, const std::string& bytes) { kxtest::WriteFileBytes(dir.file(name), bytes); }

    // Every file of the folder with its content.
    Listing Files() const {
        // The map sorts by bare file name, so two listings compare equal whatever order the
        // directory iterator delivers. A journal or an aside file that was left behind shows up
        // here too and breaks the comparison.
        Listing out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            out[entry.path().filename().string()] = kxtest::ReadFileBytes(entry.path().string());
        return out;
    }

    // The returned names are the files the swap could not clear away; the parameterized test
    // expects none, the others ignore the result or expect an error.
    std::vector<std::string> Swap(const std::string& table, const std::string& fresh, TKXDBReplacedFiles replaced) {
        return SwapTableFiles(engine, false, dir.path(), table, fresh, replaced);
    }

    // An old table "Kurs" (optionally with BLOB file) and a new one "99990".
    void WriteTables(bool oldBlob, bool newBlob) {
        // Each file gets a content of its own, so a listing shows not just which names exist but
        // also which table the bytes under a name came from.
        Write("Kurs.dat", "old data");
        Write("Kurs.idx", "old index");
        if (oldBlob) Write("Kurs.blb", "old blobs");
        Write("99990.dat", "new data");
        Write("99990.idx", "new index");
        if (newBlob) Write("99990.blb", "new blobs");
    }

    // A complete older set of the keep files of the mode.
    void WriteOlderKeepSet(TKXDBReplacedFiles replaced) {
        // The keep name replaces the extension: .dat, .idx and .blb become .dbk, .ibk and .bbk for
        // a backup and .dup, .iup and .bup for an upgrade. Delete matches neither branch and
        // writes nothing, which is why its swaps have three renames fewer.
        if (replaced == TKXDBReplacedFiles::KeepAsBackup) {
            Write("Kurs.dbk", "older data");
            Write("Kurs.ibk", "older index");
            Write("Kurs.bbk", "older blobs");
        } else if (replaced == TKXDBReplacedFiles::KeepAsUpgrade) {
            Write("Kurs.dup", "older data");
            Write("Kurs.iup", "older index");
            Write("Kurs.bup", "older blobs");
        }
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the engine.
    kxtest::TempDir dir;
    TKXDBEngineManager engine;
};

// One row of the parameterized test. The two flags decide which of the tables gets a BLOB file;
// the expected listing leaves out the unrelated file, which the test adds itself.
struct SwapCase {
    // Becomes the last part of the test name, so it must be unique within the suite and hold
    // letters, digits and underscores alone.
    const char* label;
    TKXDBReplacedFiles replaced;
    bool oldBlob;
    bool newBlob;
    Listing expected;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TableSwapCases : public TableSwapTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(TableSwapCases, NewFilesTakeTheNamesAndOldOnesAreKeptOrGone) {
    const SwapCase& c = GetParam();
    WriteTables(c.oldBlob, c.newBlob);
    // Belongs to neither table. It would show a swap that picks its files by extension instead of
    // by table name.
    Write("Andere.dat", "unrelated");
    const std::vector<std::string> leftovers = Swap("Kurs", "99990", c.replaced);
    EXPECT_TRUE(leftovers.empty());
    // The parameter is const and shared by the suite, so the extra file goes into a copy.
    Listing expected = c.expected;
    expected["Andere.dat"] = "unrelated";
    EXPECT_EQ(Files(), expected);
}

// The rows vary the mode and the presence of a BLOB file on either side. In UpgradeGainsBlobFile
// the old table has two files, so just .dup and .iup appear while Kurs.blb comes from the new
// table. In the two rows that lose the BLOB file, Kurs.blb must be gone: left in place, it would
// hold old blobs beside new data.
INSTANTIATE_TEST_SUITE_P(
    Modes, TableSwapCases,
    ::testing::Values(
        SwapCase{"DeleteWithBlobs", TKXDBReplacedFiles::Delete, true, true,
                 {{"Kurs.dat", "new data"}, {"Kurs.idx", "new index"}, {"Kurs.blb", "new blobs"}}},
        SwapCase{"BackupWithBlobs", TKXDBReplacedFiles::KeepAsBackup, true, true,
                 {{"Kurs.dat", "new data"},
                  {"Kurs.idx", "new index"},
                  {"Kurs.blb", "new blobs"},
                  {"Kurs.dbk", "old data"},
                  {"Kurs.ibk", "old index"},
                  {"Kurs.bbk", "old blobs"}}},
        SwapCase{"UpgradeGainsBlobFile", TKXDBReplacedFiles::KeepAsUpgrade, false, true,
                 {{"Kurs.dat", "new data"},
                  {"Kurs.idx", "new index"},
                  {"Kurs.blb", "new blobs"},
                  {"Kurs.dup", "old data"},
                  {"Kurs.iup", "old index"}}},
        SwapCase{"DeleteLosesBlobFile", TKXDBReplacedFiles::Delete, true, false,
                 {{"Kurs.dat", "new data"}, {"Kurs.idx", "new index"}}},
        SwapCase{"BackupLosesBlobFile", TKXDBReplacedFiles::KeepAsBackup, true, false,
                 {{"Kurs.dat", "new data"},
                  {"Kurs.idx", "new index"},
                  {"Kurs.dbk", "old data"},
                  {"Kurs.ibk", "old index"},
                  {"Kurs.bbk", "old blobs"}}}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.label); });

TEST_F(TableSwapTest, OlderBackupSetIsReplacedAsAWhole) {
    WriteTables(false, false);
    // A backup of an earlier state that still had a BLOB file: none of it
    // may remain beside the new backup of a table without BLOB file.
    Write("Kurs.dbk", "older data");
    Write("Kurs.ibk", "older index");
    Write("Kurs.bbk", "older blobs");
    Swap("Kurs", "99990", TKXDBReplacedFiles::KeepAsBackup);
    // The older set has three files and the new backup two. Overwriting name by name would replace
    // Kurs.dbk and Kurs.ibk but leave Kurs.bbk with "older blobs", and the listing would then have
    // five entries instead of four.
    EXPECT_EQ(Files(), (Listing{{"Kurs.dat", "new data"},
                                {"Kurs.idx", "new index"},
                                {"Kurs.dbk", "old data"},
                                {"Kurs.ibk", "old index"}}));
}

TEST_F(TableSwapTest, MissingNewIndexFileRefusesBeforeAnythingMoves) {
    Write("Kurs.dat", "old data");
    Write("Kurs.idx", "old index");
    Write("99990.dat", "new data");
    const Listing before = Files();
    // 99990.idx is the file left out. The comparison after this also covers the journal: a refusal
    // that came after the journal was written would leave an additional name in the folder.
    EXPECT_EQ(kxtest::CodeOf([&] { Swap("Kurs", "99990", TKXDBReplacedFiles::Delete); }), KXDB_OSENOENT);
    EXPECT_EQ(Files(), before);
}

// A failure at any rename, the last one included, leaves every file as it
// was: the old table is whole under its name and the new files keep their
// temporary name.
TEST_F(TableSwapTest, FailureAtEveryStepUndoesTheStepsDone) {
    for (TKXDBReplacedFiles replaced :
         {TKXDBReplacedFiles::Delete, TKXDBReplacedFiles::KeepAsBackup, TKXDBReplacedFiles::KeepAsUpgrade}) {
        // Old and new with BLOB files and a full older keep set: the most
        // renames a swap makes (3 aside, 3 old, 3 new; 6 when deleting).
        const int steps = replaced == TKXDBReplacedFiles::Delete ? 6 : 9;
        // Steps count from 1, so the loop reaches the first rename as well as the last one.
        for (int failing = 1; failing <= steps; ++failing) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(replaced)) + " step " + std::to_string(failing));
            // Each round needs a fresh folder: the backup rounds leave their .dbk, .ibk and .bbk
            // files in place, and these would otherwise lie in the folder during the upgrade
            // rounds. remove_all takes the folder itself away too, hence the create after it.
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directories(dir.path());
            WriteTables(true, true);
            if (replaced == TKXDBReplacedFiles::KeepAsBackup) {
                Write("Kurs.dbk", "older data");
                Write("Kurs.ibk", "older index");
                Write("Kurs.bbk", "older blobs");
            } else if (replaced == TKXDBReplacedFiles::KeepAsUpgrade) {
                Write("Kurs.dup", "older data");
                Write("Kurs.iup", "older index");
                Write("Kurs.bup", "older blobs");
            }
            const Listing before = Files();
            int calls = 0;
            // Called for each rename with its number; comparing it with an own counter proves that
            // the numbers run on from 1 without a gap.
            TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string&) {
                ++calls;
                EXPECT_EQ(step, calls);
                // Zero lets the rename go ahead, a negated error code makes it fail. The swap
                // raises the code with its positive sign, as the check below expects.
                return step == failing ? -static_cast<std::int32_t>(KXDB_OSEACCES) : 0;
            });
            EXPECT_EQ(kxtest::CodeOf([&] { Swap("Kurs", "99990", replaced); }), KXDB_OSEACCES);
            // With failing = 4 the hook sees steps 1 to 4 and nothing more. The renames that undo
            // steps 1 to 3 do not pass through it, or the count would be higher.
            EXPECT_EQ(calls, failing);
            EXPECT_EQ(Files(), before);
        }
    }
}

TEST_F(TableSwapTest, StepsAreCountedSoTheLastOneCanBeFailed) {
    // No older backup set is written, so nothing has to be moved aside first and the swap takes 3
    // + 3 = 6 renames instead of 9.
    WriteTables(true, true);
    std::vector<std::string> targets;
    {
        TKXDBTableSwapHookScope hook([&](int, const std::string&, const std::string& to) {
            // Cuts the path down to the file name, with either separator. Without a separator
            // find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole string.
            targets.push_back(to.substr(to.find_last_of("\\/") + 1));
            return 0;
        });
        Swap("Kurs", "99990", TKXDBReplacedFiles::KeepAsBackup);
    }
    // Old files aside first, the new files last; the last step is the BLOB
    // file of the new table.
    EXPECT_EQ(targets, (std::vector<std::string>{"Kurs.dbk", "Kurs.ibk", "Kurs.bbk", "Kurs.dat", "Kurs.idx",
                                                 "Kurs.blb"}));
}


// A swap whose process dies between two renames leaves its journal (and
// the renames done so far) behind. Simulated here by a step hook that
// throws instead of failing the rename: nothing is undone in the process.
struct ProcessDied : std::runtime_error {
    // A type of its own lets EXPECT_THROW tell the simulated death from an error raised by the
    // engine.
    ProcessDied() : std::runtime_error("process died") {}
};


TEST_F(TableSwapTest, ASwapCutShortBeforeItsCommitPointIsUndoneByTheRecovery) {
    for (TKXDBReplacedFiles replaced :
         {TKXDBReplacedFiles::Delete, TKXDBReplacedFiles::KeepAsBackup, TKXDBReplacedFiles::KeepAsUpgrade}) {
        const int steps = replaced == TKXDBReplacedFiles::Delete ? 6 : 9;
        for (int dying = 1; dying <= steps; ++dying) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(replaced)) + " step " + std::to_string(dying));
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directories(dir.path());
            WriteTables(true, true);
            WriteOlderKeepSet(replaced);
            const Listing before = Files();
            {
                TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string&) -> std::int32_t {
                    // The hook runs ahead of the rename, so dying at step 5 means that four
                    // renames are done.
                    if (step == dying) throw ProcessDied();
                    return 0;
                });
                EXPECT_THROW(Swap("Kurs", "99990", replaced), ProcessDied);
            }
            // The recovery works from this journal, named after the data file with .swj added.
            // Without it the checks below would say nothing, so the test stops here.
            ASSERT_TRUE(Files().count("Kurs.dat.swj"));
            if (dying > 1) {
                EXPECT_NE(Files(), before);
            }
            // The path names the table's data file, which need not exist at this moment: dying at
            // step 7 of a keep mode leaves the old files moved away and the new ones not yet in
            // place.
            EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Undone);
            EXPECT_EQ(Files(), before);
            // A second recovery finds nothing to do.
            EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Nothing);
        }
    }
}

TEST_F(TableSwapTest, ARecoveryCutShortIsFinishedByTheNextOne) {
    // The swap dies at its fifth rename: four are undone by the recovery,
    // which itself dies after each of its renames in turn.
    for (int recoveryDies = 1; recoveryDies <= 4; ++recoveryDies) {
        SCOPED_TRACE(recoveryDies);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        WriteTables(true, true);
        // With the older set present, the first three renames move it aside and the fourth takes
        // the first old file to its backup name. The recovery therefore has moves of both kinds to
        // undo.
        WriteOlderKeepSet(TKXDBReplacedFiles::KeepAsBackup);
        const Listing before = Files();
        {
            TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string&) -> std::int32_t {
                if (step == 5) throw ProcessDied();
                return 0;
            });
            EXPECT_THROW(Swap("Kurs", "99990", TKXDBReplacedFiles::KeepAsBackup), ProcessDied);
        }
        int renames = 0;
        SetFileEventHook([&](const TKXDBFileEvent& e) {
            // The counter goes up for rename events alone, because && skips the increment for
            // other kinds. With recoveryDies = 2 the first recovery gets to its second rename, and
            // the next one must cope with moves that are already undone.
            if (e.Kind == TKXDBFileEvent::Rename && ++renames == recoveryDies) throw ProcessDied();
        });
        EXPECT_THROW(RecoverTableSwap(engine, dir.file("Kurs.dat")), ProcessDied);
        // This hook has no scope object to remove it, and it refers to locals of this loop round.
        // It must be cleared before the next recovery and before those locals are gone.
        SetFileEventHook({});
        EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Undone);
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(TableSwapTest, ASwapCutShortAfterItsCommitPointIsFinishedByTheRecovery) {
    for (TKXDBReplacedFiles replaced : {TKXDBReplacedFiles::Delete, TKXDBReplacedFiles::KeepAsBackup}) {
        SCOPED_TRACE(static_cast<int>(replaced));
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        WriteTables(true, true);
        // In backup mode the older set gives the swap something to delete at its end. Without it
        // no .swp file would be deleted and the simulated death would not happen.
        WriteOlderKeepSet(replaced);
        Listing expected;
        {
            const Listing before = Files();
            // An undisturbed swap supplies the expected listing; then the folder is put back from
            // the copy and the same swap is run again to be cut short.
            Swap("Kurs", "99990", replaced);
            expected = Files();
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directories(dir.path());
            for (const auto& [name, bytes] : before) Write(name, bytes);
        }
        // Dies at the first deletion of step 4.
        SetFileEventHook([](const TKXDBFileEvent& e) {
            // The length test has to come first: for a name of three characters, size() - 4 would
            // wrap to a huge value and substr would throw std::out_of_range.
            if (e.Kind == TKXDBFileEvent::Delete && e.Name.size() > 4 && e.Name.substr(e.Name.size() - 4) == ".swp")
                throw ProcessDied();
        });
        EXPECT_THROW(Swap("Kurs", "99990", replaced), ProcessDied);
        SetFileEventHook({});
        ASSERT_TRUE(Files().count("Kurs.dat.swj"));
        // Past the commit point the recovery goes forward: the folder must match that of the
        // undisturbed swap, not the state before it.
        EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Finished);
        EXPECT_EQ(Files(), expected);
    }
}

TEST_F(TableSwapTest, AJournalThatDoesNotCheckOutIsDroppedAndMovesNothing) {
    WriteTables(true, true);
    // An empty journal, one that ends after eight characters, and 40 bytes of value 1. The files
    // of both tables are present, so a recovery that acted on such a journal would have something
    // to move.
    for (const std::string& journal : {std::string(), std::string("KXDBSWJ1"), std::string(40, '\x01')}) {
        Write("Kurs.dat.swj", journal);
        const Listing before = Files();
        EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Nothing);
        Listing expected = before;
        expected.erase("Kurs.dat.swj");
        EXPECT_EQ(Files(), expected);
    }
}

TEST_F(TableSwapTest, AJournalHeldOpenBelongsToALiveSwapAndIsLeftAlone) {
    WriteTables(true, true);
    {
        TKXDBTableSwapHookScope hook([&](int step, const std::string&, const std::string&) -> std::int32_t {
            // Dying at step 2 leaves one rename done, so the recovery at the end has real work and
            // must report Undone, not Nothing.
            if (step == 2) throw ProcessDied();
            return 0;
        });
        EXPECT_THROW(Swap("Kurs", "99990", TKXDBReplacedFiles::Delete), ProcessDied);
    }
    // The open handle stands for the process that is still swapping. Busy must come back without a
    // single file changed, the journal included.
    TKXDBEngineFile holder(engine);
    holder.SetFileName(dir.file("Kurs.dat.swj"));
    holder.Open();
    const Listing during = Files();
    EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Busy);
    EXPECT_EQ(Files(), during);
    // A new swap of the table waits for nobody: it is refused.
    EXPECT_EQ(kxtest::CodeOf([&] { Swap("Kurs", "99990", TKXDBReplacedFiles::Delete); }), KXDB_OSEACCES);
    // Closing the handle is the sole change between the two recoveries: what was Busy before is
    // now Undone.
    holder.Close();
    EXPECT_EQ(RecoverTableSwap(engine, dir.file("Kurs.dat")), TKXDBSwapRecovery::Undone);
    // operator[] gives an empty string for a missing name, so a lost file appears as a plain
    // mismatch instead of an exception.
    EXPECT_EQ(Files()["Kurs.dat"], "old data");
    EXPECT_EQ(Files()["99990.idx"], "new index");
}

}  // namespace table_swap_test
}  // namespace
}  // namespace kxdb
