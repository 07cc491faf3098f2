#include "core/seams/letter_services.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
LetterServices* g_letters = nullptr;

// The name lives in a function-local static, so it is built at first use and can be set or read
// even while other static objects are still being initialised.
QString& LetterheadName() {
    static QString name;
    return name;
}

QString Num(int n) { return QString::number(n); }
// Recorded arguments are texts, so true becomes "1" and false "0".
QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// Records before it shows the notice, so the call is already on record while the user sees the
// message. The function text goes into the record, the what text into the notice.
void NotYet(const QString& function, const QStringList& arguments, const QString& what) {
    RecordSeamCall(function, arguments);
    ShowNotYetAvailable(what);
}

// Fixes the order in which an entry's values are recorded, shared by the three saving methods. A
// new entry for pupil 7 begins "-1", "7", followed by title, path, text and type. Anything that
// compares recorded calls depends on this order.
QStringList EntryArguments(const PupilFileEntry& e) {
    return {Num(e.entryId), Num(e.pupilId), e.title, e.filePath, e.text, e.type};
}
}  // namespace

// The reference is to the shared text itself, so a later SetLetterheadFileName changes what a
// holder sees; copy it to keep the old name.
const QString& LetterheadFileName() { return LetterheadName(); }
void SetLetterheadFileName(const QString& fileName) { LetterheadName() = fileName; }

int PlaceholderLetterServices::SendMapiMail(const QString& subject, const QString& body, const QString& attachment,
                                            bool showDialog, const QString& recipient, const QString& sender) {
    NotYet(QStringLiteral("SendMapiMail"), {subject, body, attachment, Flag(showDialog), recipient, sender},
           QStringLiteral("Der Versand per E-Mail"));
    // No mail program ran, so -1 stands in for its result code and keeps the call from looking
    // like a 0 result.
    return -1;
}

void PlaceholderLetterServices::CreateTDataWPLanguage() { RecordSeamCall(QStringLiteral("TDataWPLanguage.Create")); }

void PlaceholderLetterServices::FreeTDataWPLanguage() { RecordSeamCall(QStringLiteral("TDataWPLanguage.Free")); }

bool PlaceholderLetterServices::TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName,
                                                                    const QString& caption) {
    NotYet(QStringLiteral("TfrmQVRTFMessageWP.ShowResourceText"), {resourceName, caption},
           QStringLiteral("Das Informationsfenster"));
    return false;
}

void PlaceholderLetterServices::TfrmQVWPFormularEdit_EditTemplateFile(const QString& templateFile,
                                                                      const QString& initialFolder) {
    NotYet(QStringLiteral("TfrmQVWPFormularEdit.EditTemplateFile"), {templateFile, initialFolder},
           QStringLiteral("Der Formulareditor"));
}

void PlaceholderLetterServices::TfrmScanAkte_ScanForCurrentPupil() {
    NotYet(QStringLiteral("TfrmScanAkte.ScanForCurrentPupil"), {}, QStringLiteral("Das Einscannen von Dokumenten"));
}

void PlaceholderLetterServices::TfrmWPDBText_EditFromTemplate(const QString& rootFolder, const QString& templateFile,
                                                              int flag) {
    NotYet(QStringLiteral("TfrmWPDBText.EditFromTemplate"), {rootFolder, templateFile, Num(flag)},
           QStringLiteral("Der Briefeditor"));
}

void PlaceholderLetterServices::TfrmWPDBText_EditStoredDocument(const QString& documentText, int documentId) {
    NotYet(QStringLiteral("TfrmWPDBText.EditStoredDocument"), {documentText, Num(documentId)},
           QStringLiteral("Der Briefeditor"));
}

void PlaceholderLetterServices::TfrmWPTextBriefkopf_EditLetterhead() {
    // The method takes no parameters, so the shared letterhead name at the time of the call is
    // recorded as its argument.
    NotYet(QStringLiteral("TfrmWPTextBriefkopf.EditLetterhead"), {LetterheadFileName()},
           QStringLiteral("Der Briefkopfeditor"));
}

bool PlaceholderLetterServices::TfrmWPTextFormularsammlung_SelectLetterTemplate(const QString& rootFolder,
                                                                               const QString& fileType,
                                                                               bool hideOwnLetterhead,
                                                                               QString& chosenPath) {
    NotYet(QStringLiteral("TfrmWPTextFormularsammlung.SelectLetterTemplate"),
           {rootFolder, fileType, Flag(hideOwnLetterhead)}, QStringLiteral("Die Formularsammlung"));
    // Cleared as on a cancel, so a path left in the caller's variable from an earlier choice
    // cannot pass for a new one.
    chosenPath.clear();
    return false;
}

void PlaceholderLetterServices::TQVAkte_DeleteEntry(int entryId) {
    // Deletes nothing and shows no notice; the recorded ID is the only trace of the call.
    RecordSeamCall(QStringLiteral("TQVAkte.DeleteEntry"), {Num(entryId)});
}

void PlaceholderLetterServices::TQVAkte_DeletePupilEntries(int pupilId) {
    // Returns normally, and since only an exception signals failure here, a caller that deletes
    // the pupil next will go on.
    RecordSeamCall(QStringLiteral("TQVAkte.DeletePupilEntries"), {Num(pupilId)});
}

void PlaceholderLetterServices::TQVAkte_EditNote(int entryId) {
    NotYet(QStringLiteral("TQVAkte.EditNote"), {Num(entryId)}, QStringLiteral("Die Schülerakte"));
}

QString PlaceholderLetterServices::TQVAkte_GetEntryText(int entryId) {
    RecordSeamCall(QStringLiteral("TQVAkte.GetEntryText"), {Num(entryId)});
    // The same empty text that an entry of a type without stored text gives, so callers cannot
    // tell the two apart.
    return {};
}

void PlaceholderLetterServices::TQVAkte_LoadCategories() { RecordSeamCall(QStringLiteral("TQVAkte.LoadCategories")); }

void PlaceholderLetterServices::TQVAkte_OpenEntryFile(int entryId) {
    NotYet(QStringLiteral("TQVAkte.OpenEntryFile"), {Num(entryId)}, QStringLiteral("Die Schülerakte"));
}

int PlaceholderLetterServices::TQVAkte_SaveEntry(const PupilFileEntry& entry) {
    NotYet(QStringLiteral("TQVAkte.SaveEntry"), EntryArguments(entry), QStringLiteral("Die Schülerakte"));
    // Reports "cancelled or failed". The value equals the entryId that marks a new entry, so a
    // caller that writes it back into the entry and saves again asks for a new one.
    return -1;
}

int PlaceholderLetterServices::TQVAkte_SaveEntryAndConfirm(const PupilFileEntry& entry) {
    NotYet(QStringLiteral("TQVAkte.SaveEntryAndConfirm"), EntryArguments(entry), QStringLiteral("Die Schülerakte"));
    return -1;
}

bool PlaceholderLetterServices::TQVAkte_FileEntry(const PupilFileEntry& entry, int& id) {
    // Recorded under the name "TQVAkte.SaveEntry" with the same arguments, so the record does not
    // show whether this method or TQVAkte_SaveEntry was called.
    NotYet(QStringLiteral("TQVAkte.SaveEntry"), EntryArguments(entry), QStringLiteral("Die Schülerakte"));
    // Overwrites whatever ID the caller passed in, so an old one is not taken for a written entry;
    // the false below is the actual answer.
    id = -1;
    return false;
}

void PlaceholderLetterServices::TQVAkte_ShowDocumentManager() {
    NotYet(QStringLiteral("TQVAkte.ShowDocumentManager"), {}, QStringLiteral("Die Dokumentenverwaltung"));
}

void PlaceholderLetterServices::TQVAkte_ShowPictureEntry(int entryId) {
    NotYet(QStringLiteral("TQVAkte.ShowPictureEntry"), {Num(entryId)}, QStringLiteral("Die Bildanzeige"));
}

void PlaceholderLetterServices::TQVAkte_ShowNotesWindow(int pupilId, bool singlePupil) {
    NotYet(QStringLiteral("TQVAkte.ShowNotesWindow"), {Num(pupilId), Flag(singlePupil)},
           QStringLiteral("Die Notizen der Schülerakte"));
}

QString PlaceholderLetterServices::TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) {
    RecordSeamCall(QStringLiteral("TQVTextbausteine.ExpandAndSubstitute"), {codeText});
    // Empty rather than the unchanged codeText, the same result as for unknown codes, so raw codes
    // do not end up in a letter.
    return {};
}

void PlaceholderLetterServices::TQVTextbausteine_LoadFromFile(const QString& fileName) {
    RecordSeamCall(QStringLiteral("TQVTextbausteine.LoadFromFile"), {fileName});
}

LetterServices& Letters() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid when services are installed later.
    static PlaceholderLetterServices placeholder;
    return g_letters != nullptr ? *g_letters : placeholder;
}

LetterServices* SetLetterServices(LetterServices* services) {
    LetterServices* previous = g_letters;
    g_letters = services;
    return previous;
}

}  // namespace kx
