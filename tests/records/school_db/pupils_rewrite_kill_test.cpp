// The sample school's pupils table survives a rewrite killed right after
// any of its file operations: optimise (as "optimise school database" runs
// it, and with backup), a column added and one removed (the full copy that
// a re-stamp makes too), an index created and one dropped, and repair. The
// next open by another process finds the old table or the new one, with
// all sixty pupils along every index (support/rewrite_kills.h).
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "support/rewrite_kills.h"
#include "support/temp_dir.h"

namespace {
namespace pupils_rewrite_kill_test {

namespace fs = std::filesystem;

class PupilsRewriteKillTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PupilsRewriteKillTest, EveryKillPointLeavesTheOldOrTheNewPupilsTableWhole) {
    kx::SetSchoolPasswords({});
    kxtest::TempDir data;
    kx::UnpackSampleSchoolInto(QString::fromStdString(data.path()));
    // The pupils table alone, as the sample school has it.
    kxtest::TempDir source;
    for (const auto& entry : fs::directory_iterator(data.file("Musterschule")))
        if (entry.path().stem() == "schueler") fs::copy_file(entry.path(), fs::path(source.path()) / entry.path().filename());
    const std::string password = kx::SchoolPasswords().tablePassword;
    ASSERT_NE(kxtest::TableImage(source.path(), "schueler", password).find("records 60"), std::string::npos);

    const kxtest::RewriteKillWalk walk = kxtest::WalkRewriteKills(source.path(), "schueler", GetParam(), password);
    std::printf("%s of schueler: %d kill points, old table %d, new table %d\n", GetParam(), walk.Points,
                walk.FoundOld, walk.FoundNew);
    EXPECT_GT(walk.Points, 0);
    EXPECT_EQ(walk.FoundOld + walk.FoundNew, walk.Points);
    EXPECT_GT(walk.FoundOld, 0);
    if (walk.Changed) {
        EXPECT_GT(walk.FoundNew, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, PupilsRewriteKillTest,
                         ::testing::Values("optimize", "optimize-backup", "add-column", "drop-column",
                                           "create-index", "drop-index", "repair"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace pupils_rewrite_kill_test
}  // namespace
