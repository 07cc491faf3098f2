// Entry point of the program's tests: a QApplication on the offscreen
// platform and a fresh HOME (with its XDG folders) for the whole run, so that
// settings, the trash and the desktop folders of the tests never touch the
// real user's. The HOME is removed at the end.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "platform/system/private_temp.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char home[] = "/tmp/kx-app-home-XXXXXX";
    if (mkdtemp(home) == nullptr) return 2;
    const std::string h = home;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    const std::string runtime = h + "/.run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A moment from outside would change every date the tests see; only the
    // child run of the clock test keeps it.
    if (getenv("KX_CLOCK_CHILD") == nullptr) unsetenv("KX_CLOCK");

    testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("QVS Kladdix"));
        rc = RUN_ALL_TESTS();
    }
    kx::RemoveTreeNoFollow(QString::fromStdString(h));
    return rc;
}
