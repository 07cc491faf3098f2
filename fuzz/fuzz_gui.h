#pragma once
// A process-wide Qt GUI application on the offscreen platform, for the fuzz
// targets of readers that need fonts or Qt's rich-text parser.
#include <QGuiApplication>
#include <cstdlib>

namespace kxfuzz {

inline void EnsureGuiApplication() {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kx_fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);  // lives until the process ends
    }();
    (void)app;
}

}  // namespace kxfuzz
