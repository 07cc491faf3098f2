#pragma once
// The import and export windows of the main window ("Import", "Export"):
// one button per import or export, each starting an operation of another
// exchange folder. What is here has no widgets: the XML root dispatch, the
// operations the windows start (replaceable, so that the windows can be
// tried on recording stand-ins), the main window's class choice as the
// exchange export reads it, and the install function of the two commands.
//
// Every import passes PassImportGate (exchange_file/import_gate.h) before
// anything opens; the exports have no gate of their own. The sibling
// imports, the XML pupil import and the export to other schools run with
// the pupil table's display switched off (DisplayFreeze), which is switched
// on again also when the operation fails.
#include <QString>
#include <functional>

class QWidget;

#include "exchange/sibling_import/sibling_import.h"

namespace kx {

class TdmData;
class TfrmMain;
class TMainCommands;

// ---- the XML root dispatch ---------------------------------------------------------

// The qualified name of the XML file's root element; empty when the file
// cannot be read or holds no element before its first error. Reads no DTD
// and expands no entity.
QString XmlRootName(const QString& fileName);

enum class XmlPupilReader { None, Danis, Own };
// The reader of the pupil button: none for an empty root, the DANIS reader
// for exactly "danis", the own reader for any other root (it tells a
// foreign root itself).
XmlPupilReader PupilXmlReaderFor(const QString& rootName);
// The absence button takes only the root "QVS-Schulversaeumnisse".
bool IsAbsenceXmlRoot(const QString& rootName);

// ---- the main window's class choice -------------------------------------------------

// The texts of the main window's grade (cbStufe) and class (cbKlasse) boxes.
struct MainWindowChoice {
    QString stufe;
    QString klasse;
};
// The grade filter of the exchange export: the number of the chosen grade,
// 0 for "<alle>" or anything that is no number.
int ExportGradeOf(const QString& stufe);

// ---- the operations ------------------------------------------------------------------

struct ImportExportOperations {
    // Imports.
    std::function<void(const QString& fileName)> importSchuelerXml;
    std::function<void(const QString& fileName)> importDanisXml;
    std::function<void(const QString& fileName)> importFehlzeitenXml;
    // The dBase import dialog, handed the last file; the file chosen in it
    // (empty: none).
    std::function<QString(const QString& lastFile)> importDbf;
    std::function<void()> importGrid;
    std::function<void(SiblingProduct product)> importSibling;
    std::function<void()> importExchangeFile;
    // The transfer dialog between schools, on its import or export page.
    std::function<void(bool importPage)> schoolTransfer;
    // Exports.
    std::function<void()> exportSchuelerXml;
    std::function<void()> exportSchuelerDbf;
    std::function<void()> exportSchuelerText;
    std::function<void()> exportSchuelerXls;
    std::function<void()> exportFahrschuelerDbf;
    std::function<void()> exportGesundheitsamtDbf;
    std::function<void()> exportIZN;
    std::function<void(const QString& schulform, int stufe, const QString& klasse)> exportExchangeFile;
};

// The program's operations on the data module's open school and the
// installed exchange module.
ImportExportOperations ProgramImportExportOperations(TdmData& dm);

// The operations the windows of the main window's commands start: the
// program's once InstallImportExportCommands ran (a test may replace some).
ImportExportOperations& InstalledImportExportOperations();

// Connects each named button of the window to its handler; a click runs the
// handler through RunExchangeAction under the caption of the row's label
// ("lb" + the button's name).
template <class Window>
struct ExchangeButton {
    const char* name;
    void (Window::*handler)();
};
void ConnectExchangeButton(QWidget& window, const char* name, std::function<void()> handler);

// Runs one button's operation to its end: whatever it throws is told as the
// failure of the row's caption, and the window stays open.
void RunExchangeAction(const QString& caption, const std::function<void()>& work);

// Switches the pupil table's display off for its lifetime.
class DisplayFreeze {
public:
    explicit DisplayFreeze(TdmData& dm);
    ~DisplayFreeze();
    DisplayFreeze(const DisplayFreeze&) = delete;
    DisplayFreeze& operator=(const DisplayFreeze&) = delete;

private:
    TdmData& dm_;
};

// Registers "btExport" (the class pick list rebuilt, then the export window,
// which reads the window's grade and class boxes) and "btImport" (the import
// window, then the class and school-form pick lists rebuilt) and sets the
// exchange services' window hooks. The commands' table row adds the
// administrator gate before and the view's refresh after.
void InstallImportExportCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
