/*
 * Provides the steps shared by pupil imports from XML: loading and checking the file, running the
 * import in one transaction, and gathering the closing counts. TXmlPupilRun owns the TPupilImport
 * from Start until Finish, a failed Each or the destructor releases it. Errors inside SetValues
 * cost one entry, while those that reach Each end the run and undo it. Each and Finish use the
 * import without a null check, so they may follow only a successful Start and a successful Each
 * respectively.
 */
#include "exchange/xml/xml_import_run.h"

#include <string_view>

#include "core/program/qvprog.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"

namespace kx {

// With both parts empty the label is empty; with only one known it stands without the comma.
QString PupilLabel(const QString& name, const QString& firstName) {
    if (name.isEmpty()) return firstName;
    if (firstName.isEmpty()) return name;
    return name + QStringLiteral(", ") + firstName;
}

QString TooManyXmlEntriesText() {
    return QStringLiteral("Die Datei enthält mehr als %1 Einträge und wird nicht eingelesen.").arg(MaxXmlEntries);
}

void ShowXmlNoUsableData(const QString& title, const QString& extra) {
    TaskDialogSpec spec;
    spec.title = title;
    spec.icon = UiIcon::Information;
    spec.instruction = QStringLiteral("Datei enthält keine verwendbaren Daten");
    // The content is written with line-break markup, so extra has to fit into such text.
    spec.content = QStringLiteral(
                       "Die ausgewählte XML-Datei enthält keine Daten, die sich einlesen lassen.<br><br>"
                       "Entweder wird das Format von der Importfunktion nicht unterstützt oder die Datei ist "
                       "beschädigt.") +
                   extra;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

pugi::xml_node LoadXmlImportRoot(const QString& fileName, pugi::xml_document& doc, const char* rootName,
                                 const QString& title, const std::function<void()>& tellForeignRoot) {
    HourglassCursor hourglass;
    if (const std::optional<QString> failure = LoadXmlFile(fileName, doc)) {
        Ui().MessageBox(*failure, title, UiIcon::Error);
        return {};
    }
    // The node is only a handle into doc, so the caller must keep doc alive while using the
    // returned root.
    const pugi::xml_node root = doc.document_element();
    // The view makes this a comparison of characters, not of pointers. A null node has an empty
    // name and so counts as a foreign root.
    if (std::string_view(root.name()) != rootName) {
        tellForeignRoot();
        return {};
    }
    return root;
}

TXmlPupilRun::TXmlPupilRun(TdmData& dm, QString title) : dm_(dm), title_(std::move(title)) {}

TXmlPupilRun::~TXmlPupilRun() {
    // After Finish or a failed Each this is already null; otherwise a run left early gives up its
    // import here.
    import_.reset();
    dm_.Prog().HideWaitInfo();
}

bool TXmlPupilRun::Start() {
    TQVProg& prog = dm_.Prog();
    try {
        // If the constructor throws, import_ stays null and the wait window has not been shown
        // yet.
        import_ =
            std::make_unique<TPupilImport>(QStringToCp1252(prog.SessionName), QStringToCp1252(prog.EngineDatabaseName));
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Die Schülertabelle kann nicht geöffnet werden:\n") +
                            MessageBytesToQString(e.what()) + QStringLiteral("\n\n") + NothingChangedSentence(),
                        title_, UiIcon::Error);
        return false;
    }
    prog.ShowWaitInfo(QStringLiteral("Schülerdaten einlesen"));
    return true;
}

bool TXmlPupilRun::Each(const std::function<void(TPupilImport&)>& body) {
    try {
        body(*import_);
        import_->Commit();
        return true;
    } catch (const std::exception& e) {
        // Released before the message box, so the transaction does not stay open while the user
        // reads.
        import_.reset();  // every row back
        dm_.Prog().HideWaitInfo();
        // The row is filled in first: a percent sign in the error text, inserted last, cannot be
        // taken for a placeholder. Row 0 means SetRow was not called before the error.
        Ui().MessageBox(QStringLiteral("Fehler beim Einlesen der Schülerdaten (Eintrag %1):\n%2\n\n")
                                .arg(row_)
                                .arg(MessageBytesToQString(e.what())) +
                            NothingChangedSentence(),
                        title_, UiIcon::Error);
        return false;
    }
}

void TXmlPupilRun::BeginPupil(const QString& name, const QString& firstName, double birthDate) {
    import_->Begin(name, firstName, birthDate);
}

bool TXmlPupilRun::SetValues(int row, const QString& who, const std::function<void()>& set) {
    try {
        set();
        return true;
    } catch (const std::exception& e) {
        // The exception stops here, so Each does not see it and the other rows survive. The body
        // must then go on without Store.
        import_->Skip(row, who, MessageBytesToQString(e.what()));
        return false;
    }
}

TXmlImportResult TXmlPupilRun::Finish() {
    TXmlImportResult r;
    r.completed = true;
    // All counts and texts are copied out before the reset below destroys their source.
    r.inserted = import_->Inserted();
    r.updated = import_->Updated();
    r.skipped = static_cast<int>(import_->Skipped().size());
    r.replaced = import_->Replacements().changed;
    countsHtml_ = QString::number(r.inserted) + QStringLiteral(" Schüler wurden neu eingefügt<br>") +
                  QString::number(r.updated) + QStringLiteral(" Schüler wurden aktualisiert") + import_->SummaryHtml();
    fullList_ = import_->FullList();
    import_.reset();
    dm_.Prog().HideWaitInfo();
    try {
        if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
    } catch (...) {
        // The rows are stored; the view catches up with its next move.
    }
    return r;
}

}  // namespace kx
