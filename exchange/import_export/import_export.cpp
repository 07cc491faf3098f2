/*
 * Picks the reader for a pupil XML file from its root element and builds the table of operations
 * that the import and export windows start. InstallImportExportCommands fills the shared table
 * behind InstalledImportExportOperations, hooks both windows into the exchange services and
 * registers the two commands. Buttons tied by ConnectExchangeButton run their handler through
 * RunExchangeAction, so a failing operation ends in a message box. Operations, hooks and commands
 * hold the TdmData by reference, so it has to outlive them.
 */
#include "exchange/import_export/import_export.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QXmlStreamReader>

#include "core/program/qvprog.h"
#include "core/seams/exchange_services.h"
#include "core/seams/main_commands.h"
#include "exchange/dbase/dbase_export.h"
#include "exchange/dbase/frm_import_data.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "exchange/exchange_file/frm_datenaustausch_schulen.h"
#include "exchange/import_export/frm_datenexport.h"
#include "exchange/import_export/frm_datenimport.h"
#include "exchange/sibling_import/frm_import_zensaro.h"
#include "exchange/spreadsheet/frm_import_schueler_tabelle.h"
#include "exchange/spreadsheet/spreadsheet_exports.h"
#include "exchange/statistics_export/frm_export_izn.h"
#include "exchange/xml/xml.h"
#include "platform/ui/user_interface.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"

namespace kx {

// ---- the XML root dispatch ---------------------------------------------------------

QString XmlRootName(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QXmlStreamReader reader(&file);
    // atEnd() also turns true after a parse error, so a malformed file leaves the loop and gives
    // an empty name, just like one that cannot be opened.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) return reader.qualifiedName().toString();
    }
    return QString();
}

XmlPupilReader PupilXmlReaderFor(const QString& rootName) {
    if (rootName.isEmpty()) return XmlPupilReader::None;
    if (rootName == QLatin1String("danis")) return XmlPupilReader::Danis;
    return XmlPupilReader::Own;
}

bool IsAbsenceXmlRoot(const QString& rootName) { return rootName == QLatin1String("QVS-Schulversaeumnisse"); }

// ---- the main window's class choice -------------------------------------------------

int ExportGradeOf(const QString& stufe) {
    bool isNumber = false;
    const int grade = stufe.trimmed().toInt(&isNumber);
    // "10" gives 10. "<alle>" fails the conversion, and "0" or "-1" convert but fail the second
    // test, so all three give 0.
    return isNumber && grade > 0 ? grade : 0;
}

// ---- the operations ------------------------------------------------------------------

namespace {

// Called inside the operations when they run, so the parent is the window active at that moment
// and not at installation. It is null when no window of the program is active.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// Throws instead of handing out a null module; under RunExchangeAction the text reaches the user
// as the failure of the button's row.
TdmQVSDatenaustausch& ExchangeModule() {
    TdmQVSDatenaustausch* module = QVSDatenaustausch();
    if (module == nullptr) throw std::runtime_error("Das Austauschmodul ist nicht geladen.");
    return *module;
}

}  // namespace

ImportExportOperations ProgramImportExportOperations(TdmData& dm) {
    ImportExportOperations ops;
    ops.importSchuelerXml = [&dm](const QString& file) { ImportSchuelerXml(dm, file); };
    ops.importDanisXml = [&dm](const QString& file) { ImportDanisXml(dm, file); };
    ops.importFehlzeitenXml = [&dm](const QString& file) { ImportFehlzeitenXml(dm, file); };
    // FileName is read back after the dialog has closed, however it was closed. It starts as
    // lastFile, so a dialog that leaves it alone returns the old name.
    ops.importDbf = [&dm](const QString& lastFile) {
        TfrmImportData dialog(dm, DialogParent());
        dialog.FileName = lastFile;
        dialog.Execute();
        return dialog.FileName;
    };
    ops.importGrid = [&dm] {
        TfrmImportSchuelerTabelle dialog(dm, DialogParent());
        dialog.Execute();
    };
    ops.importSibling = [&dm](SiblingProduct product) { ExecuteSiblingImport(product, dm, DialogParent()); };
    ops.importExchangeFile = [] { ExchangeModule().ImportExchangeFile(); };
    ops.schoolTransfer = [&dm](bool importPage) { ExecuteSchoolTransfer(dm, importPage, DialogParent()); };
    ops.exportSchuelerXml = [&dm] { ExportSchuelerXml(dm); };
    ops.exportSchuelerDbf = [&dm] { ExportSchuelerDbf(dm); };
    ops.exportSchuelerText = [&dm] { ExportSchuelerText(dm); };
    ops.exportSchuelerXls = [&dm] { ExportSchuelerXls(dm); };
    ops.exportFahrschuelerDbf = [&dm] { ExportFahrschuelerDbf(dm); };
    ops.exportGesundheitsamtDbf = [&dm] { ExportGesundheitsamtDbf(dm); };
    ops.exportIZN = [&dm] { ExecuteExportIZN(dm, DialogParent()); };
    // The module is looked up on each call and not captured, so one that is loaded after this
    // table was built is still found.
    ops.exportExchangeFile = [](const QString& schulform, int stufe, const QString& klasse) {
        ExchangeModule().ExportExchangeFile(schulform, stufe, klasse);
    };
    return ops;
}

ImportExportOperations& InstalledImportExportOperations() {
    // One table for the whole process. Its functions are empty until InstallImportExportCommands
    // assigns them, and calling an empty one throws std::bad_function_call.
    static ImportExportOperations operations;
    return operations;
}

void ConnectExchangeButton(QWidget& window, const char* name, std::function<void()> handler) {
    const QString objectName = QString::fromLatin1(name);
    auto* button = window.findChild<QPushButton*>(objectName);
    // A name that does not match the form fails when the button is connected, not later as a
    // button that does nothing.
    if (button == nullptr) throw std::logic_error(std::string("no button ") + name);
    const QLabel* label = window.findChild<QLabel*>(QStringLiteral("lb") + objectName);
    // The caption is copied at connection time, so later changes to the label do not reach the
    // failure message.
    const QString caption = label != nullptr ? label->text() : button->text();
    // The window is the context object, so Qt drops the connection when the window is destroyed
    // and the handler cannot run on a dead window.
    QObject::connect(button, &QPushButton::clicked, &window,
                     [caption, handler = std::move(handler)] { RunExchangeAction(caption, handler); });
}

void RunExchangeAction(const QString& caption, const std::function<void()>& work) {
    QString error;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unbekannter Fehler");
    }
    // The message box has its own try block. This runs from a click slot, and an exception must
    // not pass from there into Qt's event loop.
    try {
        Ui().MessageBox(CommandFailureText(caption, error), QVProg != nullptr ? QVProg->ProductName : QString(),
                        UiIcon::Error);
    } catch (...) {
    }
}

DisplayFreeze::DisplayFreeze(TdmData& dm) : dm_(dm) { dm_.tbDaten.DisableControls(); }
DisplayFreeze::~DisplayFreeze() { dm_.tbDaten.EnableControls(); }

// ---- the commands ------------------------------------------------------------------------

void InstallImportExportCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    // Replaces the whole table, so operations swapped in before this call are lost; swap them
    // afterwards.
    InstalledImportExportOperations() = ProgramImportExportOperations(dm);
    // The hooks stay stored in the services and may be called after the window is gone. The
    // QPointer is null then, which gives the new windows no parent and the choice two empty texts.
    const QPointer<QWidget> main(&window);
    if (ExchangeFileServices* services = InstalledExchangeFileServices()) {
        services->ExportWindow = [&dm, main] {
            // Reads the boxes each time it is called, so it reports the current selection. An
            // empty stufe becomes grade 0 in ExportGradeOf.
            const auto choice = [main] {
                MainWindowChoice c;
                if (main.isNull()) return c;
                if (auto* box = main->findChild<QComboBox*>(QStringLiteral("cbStufe"))) c.stufe = box->currentText();
                if (auto* box = main->findChild<QComboBox*>(QStringLiteral("cbKlasse"))) c.klasse = box->currentText();
                return c;
            };
            TfrmDatenexport exportWindow(dm, InstalledImportExportOperations(), choice, main.data());
            exportWindow.Execute();
        };
        services->ImportWindow = [&dm, main] {
            TfrmDatenimport importWindow(dm, InstalledImportExportOperations(), main.data());
            importWindow.Execute();
        };
    }
    commands.Register(QStringLiteral("btExport"), [&dm] {
        if (!QVDBStatus.DatabaseOpen) return;
        dm.LoadKlassenList();
        Exchange().TfrmDatenexport_Execute();
    });
    commands.Register(QStringLiteral("btImport"), [&dm] {
        if (!QVDBStatus.DatabaseOpen) return;
        Exchange().TfrmDatenimport_Execute();
        // Reloaded after the import window has closed, because an import can bring in classes and
        // school forms that the lists do not hold yet.
        dm.LoadKlassenList();
        dm.LoadSchulformList();
    });
}

}  // namespace kx
