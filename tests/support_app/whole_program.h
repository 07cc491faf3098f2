#pragma once
// Runs the whole program as a user starts it: the composition root's
// modules, the program entry with its start routines and the main window.
// In the message loop the steps work the main window, which then closes; a
// watchdog ends a loop that hangs (exit code 3). Returns the exit code.
#include <QApplication>
#include <QTimer>
#include <functional>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "records/main_window/frm_main.h"

namespace kxtest {

inline int RunWholeProgram(const QString& exeFile, const std::function<void(kx::TfrmMain&)>& steps,
                           int watchdogMs = 60000) {
    kx::KladdixModules modules;
    kx::ProgramEntryOptions options;
    options.exeFile = exeFile;
    options.arguments = {options.exeFile};
    options.messageLoop = [&](QWidget& main) {
        auto& w = dynamic_cast<kx::TfrmMain&>(main);
        QTimer::singleShot(0, &w, [&] {
            steps(w);
            kx::QVProg->AutoBackup = false;
            w.close();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(3); });
        watchdog.start(watchdogMs);
        return QApplication::exec();
    };
    return kx::RunProgramEntry(modules, options);
}

}  // namespace kxtest
