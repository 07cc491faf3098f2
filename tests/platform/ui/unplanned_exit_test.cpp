// An exit() from inside the run (Qt's, when the X server goes away) ends the
// process at once after the guard's last work, before the static
// destructors, which would run into thread memory already freed; the
// planned end leaves the static destructors to run as always. Each case
// runs in a child process of its own, which ends as the program would.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/private_temp.h"
#include "platform/ui/unplanned_exit.h"

namespace {
namespace unplanned_exit_test {

// A global like the engine's instance: its destructor runs among the static
// destructors and leaves a mark when told to.
struct StaticMark {
    const char* file = nullptr;
    ~StaticMark() {
        if (file == nullptr) return;
        if (FILE* f = std::fopen(file, "w")) std::fclose(f);
    }
};
StaticMark g_staticMark;

struct Ended {
    bool exited = false;
    int status = -1;
    bool lastWorkRan = false;
    bool staticDestructorsRan = false;
};

// Runs body in a child process that then calls exit(code) as a library
// would; what the child's end left behind.
Ended RunChild(const QString& folder, const std::function<void(const QByteArray& lastWork)>& body, int code) {
    const QByteArray lastWork = QFile::encodeName(folder + QStringLiteral("/last-work"));
    const QByteArray staticMark = QFile::encodeName(folder + QStringLiteral("/static-destructors"));
    QFile::remove(QString::fromLocal8Bit(lastWork));
    QFile::remove(QString::fromLocal8Bit(staticMark));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_staticMark.file = staticMark.constData();
        body(lastWork);
        std::exit(code);
    }
    Ended ended;
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return ended;
    ended.exited = WIFEXITED(wstatus);
    ended.status = ended.exited ? WEXITSTATUS(wstatus) : -1;
    ended.lastWorkRan = QFile::exists(QString::fromLocal8Bit(lastWork));
    ended.staticDestructorsRan = QFile::exists(QString::fromLocal8Bit(staticMark));
    return ended;
}

void Touch(const char* file) {
    if (FILE* f = std::fopen(file, "w")) std::fclose(f);
}
void Touch(const QByteArray& file) { Touch(file.constData()); }

TEST(UnplannedExitGuard, AnExitWhileArmedEndsAtOnceAfterTheLastWork) {
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    const Ended ended = RunChild(temp.Path(), [](const QByteArray& lastWork) {
        // Still armed when exit() runs, as in the program's event loop.
        static std::optional<kx::UnplannedExitGuard> guard;
        guard.emplace([lastWork] { Touch(lastWork); });
    }, 0);
    ASSERT_TRUE(ended.exited) << "the child ended by a signal (an allocator abort, say)";
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(ended.lastWorkRan);
    EXPECT_FALSE(ended.staticDestructorsRan) << "the static destructors ran after the unplanned exit";
}

// After the planned end the handler lets exit() go on to the handlers
// registered before it. (The child's last handler ends it with _exit, so
// that the exit handlers of the test process itself, such as the removal
// of its private temporary folder, do not run in the child.)
const char* g_laterMark = nullptr;
void MarkAndEnd() {
    Touch(g_laterMark);
    std::fflush(nullptr);
    ::_exit(0);
}

TEST(UnplannedExitGuard, ThePlannedEndDisarmsIt) {
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    const QByteArray laterMark = QFile::encodeName(temp.FilePath(QStringLiteral("handlers-before")));
    const Ended ended = RunChild(temp.Path(), [&laterMark](const QByteArray& lastWork) {
        g_laterMark = laterMark.constData();
        std::atexit(&MarkAndEnd);
        { kx::UnplannedExitGuard guard([lastWork] { Touch(lastWork); }); }
        if (kx::UnplannedExitGuard::Armed()) ::_exit(9);
    }, 0);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0);
    EXPECT_FALSE(ended.lastWorkRan);
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(laterMark))) << "exit() stopped at the disarmed guard";
    EXPECT_FALSE(kx::UnplannedExitGuard::Armed());
}

}  // namespace unplanned_exit_test
}  // namespace
