#pragma once
// How the program comes up and goes down, and the small services of that
// road: the sound signal and the built-in information texts.
//
// Start routines (ProgramUnits), in this order:
//   1. sound: the switch on;
//   2. program object: QVProg made (version, portable flag, folders), the
//      program-start password asked; a refused password ends the start
//      here, before any module or window;
//   3. date helpers: the remembered quick-entry date := today;
//   4. settings store: QVOptions made;
//   5. domain objects: report-card grades and context, school master data,
//      the current pupil, the code lists, the staff record
//      (InitializeDomainUnit), and what the modules add through
//      ProgramModules::StartDomainUnits;
//   6. data unit: the data module's status and pick lists
//      (ProgramModules::StartDataUnit);
//   7. splash unit: no splash yet.
// End routines run in the reverse order.
//
// Entry routine (RunProgramEntry), after the start routines:
//   1. refused start password: end; HandleUpdateParameter true: end;
//   2. the application's title := "QVS Kladdix";
//   3. the splash window shown;
//   4. made in this order: the word processor's language module, the data
//      module, the main window (opening the last school), the exchange data
//      module (bound to QVProg's session and database names);
//   5. the splash released (also when step 4 failed: the failure is shown
//      and the program ends);
//   6. the main window shown and the message loop run;
//   7. the modules freed in the reverse order of step 4.
// The shutdown work (backup offer, closing the school, writing the
// settings and the window placement) is the main window's close query.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace kx {

class ProgramObjectScope;

inline constexpr const char* kApplicationTitle = "QVS Kladdix";

// ---- sound ------------------------------------------------------------------------

// The sound switch: on at start, then the school setting PROGRAMM/Sound.
bool SoundSwitch();
// Plays the built-in sound of that name (names compared without regard to
// case; the sounds live under ":/WAVE") through the installed sound player,
// in a loop when asked. Nothing when the switch is off or no such sound
// exists; never reports an error.
void PlaySignal(const QString& resourceName, bool loop = false);

// ---- information texts --------------------------------------------------------------

// The information-text window showing the built-in text with the caption
// ("RFT_InfoTextbausteine", "RFT_InfoNotizen", "RFT_InfoQVSFormularservice";
// callers pass " Hilfe").
void ShowRtfHelp(const QString& resourceName, const QString& caption);

// ---- modules ------------------------------------------------------------------------

// What the program adds to the application core at start: its data unit and
// the modules the entry routine makes. Each step is one call, so the order
// stays where the entry routine writes it.
class ProgramModules {
public:
    virtual ~ProgramModules() = default;
    // Start routine of further domain objects (after the core's own) and its
    // end routine.
    virtual void StartDomainUnits() {}
    virtual void EndDomainUnits() {}
    // Start and end routine of the data unit.
    virtual void StartDataUnit() = 0;
    virtual void EndDataUnit() = 0;
    // Entry routine step 4 (the data module, then the main window, which
    // opens the last school) and step 7.
    virtual void CreateDataModule() = 0;
    virtual QWidget* CreateMainWindow() = 0;
    virtual void FreeMainWindow() = 0;
    virtual void FreeDataModule() = 0;
};

// The start routines, in the order above; the end routines run when it goes.
class ProgramUnits {
public:
    // exeFile: the program file (empty: this process's own).
    ProgramUnits(ProgramModules& modules, const QString& exeFile = {});
    ~ProgramUnits();
    ProgramUnits(const ProgramUnits&) = delete;
    ProgramUnits& operator=(const ProgramUnits&) = delete;

    // False when the program-start password was refused.
    bool StartAllowed() const { return startAllowed_; }

private:
    void End();

    ProgramModules& modules_;
    std::unique_ptr<ProgramObjectScope> program_;
    bool startAllowed_ = false;
    int started_ = 0;  // how many routines ran (the end runs as many)
};

struct ProgramEntryOptions {
    // The process's arguments (arguments[0] the program); empty: the
    // application's own.
    QStringList arguments;
    // The program file; empty: this process's own.
    QString exeFile;
    // Runs the message loop with the main window shown; QApplication::exec()
    // when not set. Tests drive the window here.
    std::function<int(QWidget& mainWindow)> messageLoop;
    // Told when the splash window is shown and released (tests).
    std::function<void(QWidget* splash)> onSplash;
};

// Start routines, entry routine and end routines; the process's exit code
// (0 also when the start password or the update parameter ends the
// program early; 1 when making the modules failed).
int RunProgramEntry(ProgramModules& modules, const ProgramEntryOptions& options = {});

}  // namespace kx
