#include "app/program_entry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <exception>

#include "core/helpers/dates.h"
#include "core/domain/domain_unit.h"
#include "core/program/qv_splash_frm.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/seams/exchange_services.h"
#include "core/seams/letter_services.h"
#include "platform/system/desktop.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

// The sounds live in the static core library: registering them here ties
// the generated resource object to every program that plays one.
static void RegisterSoundResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(sounds);
        return true;
    }();
    (void)registered;
}

namespace kx {

// ---- sound ------------------------------------------------------------------------

bool SoundSwitch() { return ProgramWide().Sound; }

void PlaySignal(const QString& resourceName, bool loop) {
    try {
        if (!SoundSwitch() || resourceName.isEmpty()) return;
        RegisterSoundResources();
        const QDir sounds(QStringLiteral(":/WAVE"));
        for (const QString& entry : sounds.entryList(QDir::Files)) {
            if (entry.compare(resourceName, Qt::CaseInsensitive) != 0) continue;
            QFile file(sounds.filePath(entry));
            if (!file.open(QIODevice::ReadOnly)) return;
            const QByteArray wave = file.readAll();
            if (!wave.isEmpty()) Sound().PlayWave(wave, loop);
            return;
        }
    } catch (...) {
        // The signal never reports an error.
    }
}

// ---- information texts --------------------------------------------------------------

void ShowRtfHelp(const QString& resourceName, const QString& caption) {
    Letters().TfrmQVRTFMessageWP_ShowResourceText(resourceName, caption);
}

// ---- start and end routines -----------------------------------------------------------

namespace {

// The start routines after the program object, each with its end routine.
enum StartStep : int {
    stSound = 1,
    stProgram,
    stDates,
    stSettings,
    stDomain,
    stDomainModules,
    stDataUnit,
};

}  // namespace

ProgramUnits::ProgramUnits(ProgramModules& modules, const QString& exeFile) : modules_(modules) {
    try {
        // 1. sound
        ProgramWide().Sound = true;
        started_ = stSound;
        // 2. program object, with the program-start password
        program_ = std::make_unique<ProgramObjectScope>(exeFile);
        started_ = stProgram;
        startAllowed_ = program_->StartAllowed();
        if (!startAllowed_) return;
        // 3. date helpers
        ResetRememberedQuickDate();
        started_ = stDates;
        // 4. settings store
        CreateQVOptions();
        started_ = stSettings;
        // 5. domain objects
        InitializeDomainUnit();
        started_ = stDomain;
        modules_.StartDomainUnits();
        started_ = stDomainModules;
        // 6. data unit
        modules_.StartDataUnit();
        started_ = stDataUnit;
        // 7. splash unit: nothing to make yet.
    } catch (...) {
        startAllowed_ = false;
        End();
        throw;
    }
}

ProgramUnits::~ProgramUnits() { End(); }

void ProgramUnits::End() {
    // Each end routine runs once, in the reverse order; a failing one does
    // not keep the others from running.
    auto guarded = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    if (started_ >= stDataUnit) guarded([&] { modules_.EndDataUnit(); });
    if (started_ >= stDomainModules) guarded([&] { modules_.EndDomainUnits(); });
    if (started_ >= stDomain) guarded([] { FinalizeDomainUnit(); });
    if (started_ >= stSettings) guarded([] { FreeQVOptions(); });
    // Date helpers: nothing to undo. The program object deletes its
    // temporary folder as it goes.
    if (started_ >= stProgram) guarded([&] { program_.reset(); });
    // Sound: the real player goes while the application object still lives.
    if (started_ >= stSound) guarded([] { ReleaseSoundPlayer(); });
    started_ = 0;
}

// ---- entry routine ------------------------------------------------------------------

int RunProgramEntry(ProgramModules& modules, const ProgramEntryOptions& options) {
    ProgramUnits units(modules, options.exeFile);
    // 1.
    if (!units.StartAllowed()) return 0;
    const QStringList arguments = options.arguments.isEmpty() ? QCoreApplication::arguments() : options.arguments;
    if (QVProg->HandleUpdateParameter(arguments)) return 0;

    // 2. The application's title as its name: a display name set apart
    // would be appended by the X11 platform to every window caption
    // ("... \u2014 QVS Kladdix"); the name alone is what applicationDisplayName()
    // answers, without touching the captions.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));

    // 3.
    auto splash = std::make_unique<TQVSplashFRM>();
    splash->show();
    QCoreApplication::processEvents();
    if (options.onSplash) options.onSplash(splash.get());

    // 4. Each module made is freed in the reverse order when the run ends.
    bool language = false, dataModule = false, exchange = false;
    QWidget* mainWindow = nullptr;
    auto freeModules = [&] {
        auto guarded = [](auto&& step) {
            try {
                step();
            } catch (...) {
            }
        };
        if (exchange) guarded([] { Exchange().FreeTdmQVSDatenaustausch(); });
        if (mainWindow != nullptr) guarded([&] { modules.FreeMainWindow(); });
        if (dataModule) guarded([&] { modules.FreeDataModule(); });
        if (language) guarded([] { Letters().FreeTDataWPLanguage(); });
    };
    try {
        Letters().CreateTDataWPLanguage();
        language = true;
        modules.CreateDataModule();
        dataModule = true;
        mainWindow = modules.CreateMainWindow();
        Exchange().CreateTdmQVSDatenaustausch(QVProg->SessionName, QVProg->EngineDatabaseName);
        exchange = true;
    } catch (const std::exception& e) {
        // 5. on failure: the splash goes first, then the failure is shown.
        splash.reset();
        if (options.onSplash) options.onSplash(nullptr);
        try {
            Ui().MessageBox(MessageBytesToQString(e.what()), QString::fromLatin1(kApplicationTitle), UiIcon::Error);
        } catch (...) {
        }
        freeModules();
        return 1;
    } catch (...) {
        splash.reset();
        if (options.onSplash) options.onSplash(nullptr);
        freeModules();
        return 1;
    }
    // 5.
    splash.reset();
    if (options.onSplash) options.onSplash(nullptr);

    // 6.
    int rc = 0;
    if (mainWindow != nullptr) {
        mainWindow->show();
        rc = options.messageLoop ? options.messageLoop(*mainWindow) : QApplication::exec();
    }
    // 7.
    freeModules();
    return rc;
}

}  // namespace kx
