#include "app/program_modules.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

#include "platform/system/clock.h"
#include "platform/ui/qt_ui_services.h"
#include "core/settings/selection_list_dialogs.h"
#include "core/domain/statistik.h"
#include "records/batch/class_batch.h"
#include "records/editor/editor.h"
#include "records/backup/db_admin.h"
#include "records/school_db/db_dialog_forms.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_window.h"
#include "records/main_window/main_window_wiring.h"
#include "records/selection/marking.h"
#include "core/online/online_forms.h"
#include "records/selection/search_pupil.h"
#include "records/statistics/statistics.h"
#include "records/absences/absences.h"

namespace kx {

KladdixModules::KladdixModules() = default;
KladdixModules::~KladdixModules() = default;

namespace {

// The data unit's globals as a fresh start leaves them.
void ResetDataUnit() {
    QVDBStatus = TQVDBStatus();
    for (QStringList* list : {&KlassenList, &StufenList, &KlassenlehrerList, &LinienList, &HaltestellenList,
                              &BetreuungsgruppenList, &ZugangschulenList, &AbgangschulenList, &ReligionenList,
                              &StaatenList, &KrankenkassenList, &AerzteList, &ZugangdatumList, &AbgangdatumList,
                              &SchulformList})
        list->clear();
    SortIndexName.clear();
    CurrentKlasse.clear();
    NewPupilDefaults = TNewPupilDefaults();
}

}  // namespace

void KladdixModules::StartDataUnit() { ResetDataUnit(); }
void KladdixModules::EndDataUnit() { ResetDataUnit(); }

void KladdixModules::CreateDataModule() {
    dataModule_ = std::make_unique<TdmData>();
    dataModule_->SignalSound = [] { PlaySignal(QStringLiteral("signal")); };
    InstallDatabaseAdmin(*dataModule_);
    // The dialogs the data module and the settings store open.
    // The school dialogs install themselves above the search and hand the
    // pupil search on to it.
    searchDialogs_ = std::make_unique<SearchPupilDialogs>();
    searchDialogs_->Install();
    databaseDialogs_ = std::make_unique<DatabaseDialogForms>();
    InstallSelectionListDialogs();
    CreateQVStatistik();
    InstallClassBatchCommands();
}

QWidget* KladdixModules::CreateMainWindow() {
    mainWindow_ = std::make_unique<TfrmMain>();
    if (dataModule_) {
        RegisterSearchCommands(*mainWindow_);
        InstallAbsencesCommands(mainWindow_->Commands(), *dataModule_, *mainWindow_);
        InstallOnlineServices();
        InstallStatisticsCommands(mainWindow_->Commands(), *dataModule_, *mainWindow_);
        InstallMarkingCommands();
        InstallEditorCommands(mainWindow_->Commands(), *dataModule_, *mainWindow_);
        WireMainCommands(*mainWindow_, *dataModule_);
    }
    return mainWindow_.get();
}

void KladdixModules::FreeMainWindow() { mainWindow_.reset(); }
void KladdixModules::FreeDataModule() {
    FreeQVStatistik();
    databaseDialogs_.reset();
    searchDialogs_.reset();
    dataModule_.reset();
}

namespace {

// The program's icon: a yellow folder with a blue band, drawn once.
QIcon ProgramIcon() {
    QPixmap p(64, 64);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x80, 0x60, 0x00), 2));
    g.setBrush(QColor(0xf5, 0xd0, 0x00));
    g.drawRoundedRect(QRectF(6, 14, 52, 40), 5, 5);
    g.setBrush(QColor(0x20, 0x50, 0xa0));
    g.setPen(Qt::NoPen);
    g.drawRect(QRectF(8, 26, 48, 8));
    return QIcon(p);
}

}  // namespace

int KladdixMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    QtUiServices ui;
    ScopedUiServices uiScope(ui);
    // A moment given from outside (KX_CLOCK) reaches the engine as well.
    SetClock(nullptr);
    KladdixModules modules;
    return RunProgramEntry(modules);
}

}  // namespace kx
