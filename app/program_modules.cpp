#include "app/program_modules.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <utility>

#include "core/domain/statistik.h"
#include "core/helpers/file_helpers.h"
#include "core/online/online.h"
#include "core/program/german_language.h"
#include "core/program/guarded_application.h"
#include "core/program/qvprog.h"
#include "core/settings/selection_list_dialogs.h"
#include "documents/letters/form_tools_install.h"
#include "documents/letters/letters.h"
#include "documents/letters/program_letter_services.h"
#include "documents/pupil_file/pupil_file.h"
#include "documents/pupil_file/pupil_file_reports.h"
#include "documents/text_modules/text_modules.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "exchange/import_export/import_export.h"
#include "exchange/report_card_text/report_card_text.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "platform/settings/installation_settings.h"
#include "platform/ui/file_dialog_folders.h"
#include "platform/ui/qt_ui_services.h"
#include "platform/ui/unplanned_exit.h"
#include "records/absences/absences.h"
#include "records/backup/backup.h"
#include "records/batch/batch.h"
#include "records/editor/editor.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/db_dialog_forms.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/pupil_file_entries.h"
#include "records/school_db/school_db.h"
#include "records/school_year/school_year.h"
#include "records/selection/selection.h"
#include "records/statistics/statistics.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/qv_etiketten.h"
#include "reports/drawn/qv_gm_print.h"
#include "reports/lists/class_chosen_cards.h"
#include "reports/lists/class_chosen_lists.h"
#include "reports/lists/class_data_lists.h"
#include "reports/lists/fixed_lists.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/program_report_services.h"
#include "reports/lists/template_lists.h"
#include "reports/list_forms/grid_table_printer.h"
#include "reports/previews/qvqr_preview.h"
#include "reports/templates/qvprint.h"

namespace kx {

// The letters' services first: the program entry makes the word
// processor's language module before the data module.
// The text-module library lives for the program run.
KladdixModules::KladdixModules() {
    InstallProgramLetterServices();
    InstallTextModuleLibrary();
    // The letter editor's form tools (fields, tick fields, table wizards).
    InstallFormTools();
}
KladdixModules::~KladdixModules() {
    UninstallFormTools();
    UninstallTextModuleLibrary();
    UninstallProgramLetterServices();
}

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
    FilterKlasse.clear();
    NewPupilDefaults = TNewPupilDefaults();
}

}  // namespace

void KladdixModules::StartDataUnit() {
    ResetDataUnit();
    // The printers, with the program's default printer from its settings.
    InstallReportPrinting(QVProg);
    // Every banded list opens in the list preview; "Tabelle drucken" of the
    // grid forms prints through it.
    InstallBandPreviewInterface();
    InstallGridPrinting();
    // The print chooser and the list dispatcher.
    InstallProgramReportServices();
    // The print-job holder of the drawn forms, and the drawn forms'
    // captions in the list dispatcher.
    InstallDrawnPages();
    ClearPrintListRoutines();
    RegisterDrawnPrintLists(&RegisterPrintListRoutine);
    RegisterBandedPrintLists(&RegisterPrintListRoutine);
    RegisterTemplatePrintLists(&RegisterPrintListRoutine);
    // The label-sheet geometry of the address labels (defaults for the
    // run), and the class lists and address labels printed for a chosen
    // class.
    InstallLabelSheet();
    InstallClassDataLists();
    // The class forms, name tags, ID cards, photo list and check slips.
    AddClassChosenCardLists();
}
void KladdixModules::EndDataUnit() {
    ClearPrintListRoutines();
    ClearClassChosenLists();
    UninstallLabelSheet();
    UninstallDrawnPages();
    UninstallProgramReportServices();
    UninstallGridPrinting();
    UninstallBandPreviewInterface();
    InstallReportPrinting(nullptr);
    ResetDataUnit();
}

void KladdixModules::CreateDataModule() {
    dataModule_ = std::make_unique<TdmData>();
    dataModule_->SignalSound = [] { PlaySignal(QStringLiteral("signal")); };
    InstallBackupServices(*dataModule_);
    InstallPupilFileEntries(*dataModule_);
    // The pupil file behind the letters' services.
    InstallPupilFile(*dataModule_);
    // The notes window and the document overview behind the pupil file.
    InstallPupilFileWindows();
    // The dialogs the data module and the settings store open.
    // The school dialogs install themselves above the search and hand the
    // pupil search on to it.
    searchDialogs_ = std::make_unique<SearchPupilDialogs>();
    searchDialogs_->Install();
    databaseDialogs_ = std::make_unique<DatabaseDialogForms>();
    InstallSelectionListDialogs();
    CreateQVStatistik();
    InstallClassBatchCommands();
    // The exchange data module (made after the main window) and the probe of
    // exchange files.
    InstallExchangeFileServices([] { PlaySignal(QStringLiteral("signal")); });
}

QWidget* KladdixModules::CreateMainWindow() {
    mainWindow_ = std::make_unique<TfrmMain>();
    if (dataModule_) {
        // Every subsystem's commands, by the object names of the main
        // window's controls; the window's command table applies to each.
        TdmData& dm = *dataModule_;
        TfrmMain& window = *mainWindow_;
        TMainCommands& commands = window.Commands();
        InstallMainWindowCommands(commands, dm, window);
        InstallSchoolDbCommands(commands, dm, &window);
        InstallBackupCommands(commands, dm, &window);
        InstallSchoolYearCommands(commands, dm, &window);
        InstallSelectionCommands(commands, dm, window);
        InstallStatisticsCommands(commands, dm, window);
        InstallAbsencesCommands(commands, dm, window);
        InstallEditorCommands(commands, dm, window);
        InstallBatchCommands(commands, dm, window);
        InstallLetterCommands(commands, dm, window);
        InstallTextModuleCommands(commands, window);
        // "Briefe und Drucksachen bearbeiten...": collection and form editor.
        InstallFormEditorCommands(commands, window);
        InstallPupilFileCommands(commands, dm);
        InstallReportCardTextCommands(commands, dm);
        InstallImportExportCommands(commands, dm, window);
        if (QVProg != nullptr)
            InstallOnlineCommands(commands, *QVProg, &window, [&dm] { dm.BackupSchoolDatabase(); });
    }
    return mainWindow_.get();
}

void KladdixModules::FreeMainWindow() { mainWindow_.reset(); }
void KladdixModules::FreeDataModule() {
    UninstallExchangeFileServices();
    FreeQVStatistik();
    databaseDialogs_.reset();
    searchDialogs_.reset();
    UninstallBackupServices();
    UninstallPupilFileEntries();
    UninstallPupilFileWindows();
    UninstallPupilFile();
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

void InstallFileDialogFolders() {
    // The folder last used per dialog, in the installation settings beside
    // the other folders; a portable installation writes none there and
    // keeps them for the run.
    auto valueName = [](QString purpose) {
        purpose.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        return purpose;
    };
    FileDialogFolderStore store;
    store.read = [valueName](const QString& purpose) -> QString {
        if (QVProg == nullptr || QVProg->Portable) return {};
        const InstallationSettings settings(QVProg->RegistryKey);
        return settings.ReadString(QStringLiteral("Dateidialoge"), valueName(purpose));
    };
    store.write = [valueName](const QString& purpose, const QString& folder) {
        if (QVProg == nullptr || QVProg->Portable) return;
        InstallationSettings settings(QVProg->RegistryKey);
        settings.WriteString(QStringLiteral("Dateidialoge"), valueName(purpose), folder);
    };
    SetFileDialogFolderStore(std::move(store));
    SetFileDialogDocumentsFolder(GetMyDocumentsFolder());
}

int KladdixMain(int argc, char** argv) {
    TQVApplication app(argc, argv);
    InstallGermanLanguage(app);
    QApplication::setWindowIcon(ProgramIcon());
    QtUiServices ui;
    ScopedUiServices uiScope(ui);
    InstallFileDialogFolders();
    // A moment given from outside (KX_CLOCK) reaches the engine as well.
    SetClock(nullptr);
    KladdixModules modules;
    // The X server going away ends the run inside the event loop (Qt calls
    // exit): the run then ends at once, without the static destructors, and
    // leaves no temporary folder behind.
    UnplannedExitGuard unplannedExit([] {
        if (QVProg != nullptr && !QVProg->TempFolder.isEmpty()) RemoveTreeNoFollow(QVProg->TempFolder);
    });
    return RunProgramEntry(modules);
}

}  // namespace kx
