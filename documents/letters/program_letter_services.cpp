/*
 * Connects the letters' seam to the word processor, text modules, pupil file, mail and editors.
 * Calls to the pupil file look up the installed object each time and fall back to the base class
 * when there is none, so installing or removing it takes effect at once. Some calls end errors
 * here with a message or an empty text, while others let them through to the caller. The install
 * function owns the one services object and hands its address to the seam; uninstalling undoes
 * this in the order that keeps the seam from pointing at a freed object.
 */
#include "documents/letters/program_letter_services.h"

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>

#include "core/program/qvprog.h"
#include "documents/letters/form_tools_install.h"
#include "documents/letters/frm_wp_db_text.h"
#include "documents/letters/frm_wp_text_briefkopf.h"
#include "documents/letters/mapi_mail.h"
#include "documents/letters/qv_brief.h"
#include "documents/pupil_file/frm_scan_akte.h"
#include "documents/pupil_file/pupil_file.h"
#include "documents/text_modules/rtf_message_wp.h"
#include "documents/text_modules/text_modules.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_language.h"
#include "records/school_db/dm_data.h"

namespace kx {

ProgramLetterServices::ProgramLetterServices() = default;
ProgramLetterServices::~ProgramLetterServices() = default;

// --- The word processor.

void ProgramLetterServices::CreateTDataWPLanguage() {
    TWPLanguage language;
    language.language = QStringLiteral("DE");
    language.unit = TWPUnit::Centimetres;
    WPCreateLanguage(language);
}

void ProgramLetterServices::FreeTDataWPLanguage() { WPFreeLanguage(); }

bool ProgramLetterServices::TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) {
    // The form lives on the stack for this one call, with the active window as its parent.
    TfrmQVRTFMessageWP form(QApplication::activeWindow());
    return form.ShowResourceText(resourceName, caption);
}

// --- The text modules.

void ProgramLetterServices::TQVTextbausteine_LoadFromFile(const QString& fileName) {
    TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) return;
    // The load takes no path, so the name has to be set on the library beforehand.
    library->FileName = fileName;
    try {
        library->LoadFromFile();
    } catch (const std::exception&) {
        // The library stays empty; the school opens all the same.
        library->Clear();
    }
}

// An empty result can mean a missing library, a failed expansion or a text that expands to
// nothing; the caller cannot tell them apart.
QString ProgramLetterServices::TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) {
    const TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) return QString();
    try {
        return library->ExpandAndSubstitute(codeText);
    } catch (const std::exception&) {
        return QString();
    }
}

// --- The pupil file and scanning.

void ProgramLetterServices::TfrmScanAkte_ScanForCurrentPupil() {
    if (TQVAkte* file = PupilFile()) {
        // Scanning is a static call that needs the data module, which is taken from the pupil file
        // so both work on the same one.
        TfrmScanAkte::ScanForCurrentPupil(file->DataModule());
        return;
    }
    PlaceholderLetterServices::TfrmScanAkte_ScanForCurrentPupil();
}

// A failed deletion ends in a message and a normal return, so the caller does not learn that the
// entry may still be there.
void ProgramLetterServices::TQVAkte_DeleteEntry(int entryId) {
    TQVAkte* file = PupilFile();
    if (file == nullptr) return PlaceholderLetterServices::TQVAkte_DeleteEntry(entryId);
    try {
        file->DeleteEntry(entryId);
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht gelöscht werden.\r\n\r\n") +
                            MessageBytesToQString(e.what()),
                        file->DataModule().Prog().ProductName, UiIcon::Error);
    }
}

// Unlike the deletion of a single entry, this has no catch: an error reaches the caller, who can
// then stop whatever depends on it.
void ProgramLetterServices::TQVAkte_DeletePupilEntries(int pupilId) {
    if (TQVAkte* file = PupilFile()) {
        file->DeletePupilEntries(pupilId);
        return;
    }
    PlaceholderLetterServices::TQVAkte_DeletePupilEntries(pupilId);
}

void ProgramLetterServices::TQVAkte_EditNote(int entryId) {
    TQVAkte* file = PupilFile();
    if (file == nullptr) return PlaceholderLetterServices::TQVAkte_EditNote(entryId);
    try {
        file->EditNote(entryId);
    } catch (const std::exception&) {
        // The message is fixed and leaves out the cause, unlike those for deleting and opening an
        // entry.
        Ui().MessageBox(QStringLiteral("Fehler: Aktennotiz konnte nicht gelesen werden"),
                        file->DataModule().Prog().ProductName, UiIcon::Error);
    }
}

QString ProgramLetterServices::TQVAkte_GetEntryText(int entryId) {
    TQVAkte* file = PupilFile();
    if (file == nullptr) return PlaceholderLetterServices::TQVAkte_GetEntryText(entryId);
    try {
        return file->GetEntryText(entryId);
    } catch (const std::exception&) {
        // A reading error looks like an entry without text; no message appears.
        return {};
    }
}

// Errors pass to the caller here.
void ProgramLetterServices::TQVAkte_LoadCategories() {
    if (TQVAkte* file = PupilFile()) {
        file->LoadCategories();
        return;
    }
    PlaceholderLetterServices::TQVAkte_LoadCategories();
}

// The message box names the cause from the exception and the call then returns normally, whether
// or not a file was opened.
void ProgramLetterServices::TQVAkte_OpenEntryFile(int entryId) {
    TQVAkte* file = PupilFile();
    if (file == nullptr) return PlaceholderLetterServices::TQVAkte_OpenEntryFile(entryId);
    try {
        file->OpenEntryFile(entryId);
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Das Dokument konnte nicht gelesen werden.\r\n\r\n") +
                            MessageBytesToQString(e.what()),
                        file->DataModule().Prog().ProductName, UiIcon::Error);
    }
}

int ProgramLetterServices::TQVAkte_SaveEntry(const PupilFileEntry& entry) {
    if (TQVAkte* file = PupilFile()) return file->SaveEntry(entry);
    return PlaceholderLetterServices::TQVAkte_SaveEntry(entry);
}

bool ProgramLetterServices::TQVAkte_FileEntry(const PupilFileEntry& entry, int& id) {
    if (TQVAkte* file = PupilFile()) {
        bool written = false;
        // The id is set whatever the outcome; the return value tells whether something was
        // written. It starts as false, so an untouched flag reads as not written.
        id = file->FileEntry(entry, false, &written);
        return written;
    }
    return PlaceholderLetterServices::TQVAkte_FileEntry(entry, id);
}

// Same choice of target as the plain save, and errors again reach the caller.
int ProgramLetterServices::TQVAkte_SaveEntryAndConfirm(const PupilFileEntry& entry) {
    if (TQVAkte* file = PupilFile()) return file->SaveEntryAndConfirm(entry);
    return PlaceholderLetterServices::TQVAkte_SaveEntryAndConfirm(entry);
}

void ProgramLetterServices::TQVAkte_ShowDocumentManager() {
    if (TQVAkte* file = PupilFile()) {
        file->ShowDocumentManager();
        return;
    }
    PlaceholderLetterServices::TQVAkte_ShowDocumentManager();
}

// Handled like opening an entry's file: an error is shown with its cause and not passed on.
void ProgramLetterServices::TQVAkte_ShowPictureEntry(int entryId) {
    TQVAkte* file = PupilFile();
    if (file == nullptr) return PlaceholderLetterServices::TQVAkte_ShowPictureEntry(entryId);
    try {
        file->ShowPictureEntry(entryId);
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Das Bild konnte nicht gelesen werden.\r\n\r\n") +
                            MessageBytesToQString(e.what()),
                        file->DataModule().Prog().ProductName, UiIcon::Error);
    }
}

// Both arguments go on unchanged, and an error is left to the caller.
void ProgramLetterServices::TQVAkte_ShowNotesWindow(int pupilId, bool singlePupil) {
    if (TQVAkte* file = PupilFile()) {
        file->ShowNotesWindow(pupilId, singlePupil);
        return;
    }
    PlaceholderLetterServices::TQVAkte_ShowNotesWindow(pupilId, singlePupil);
}

// --- The letters.

int ProgramLetterServices::SendMapiMail(const QString& subject, const QString& body, const QString& attachment,
                                        bool showDialog, const QString& recipient, const QString& sender) {
    // The seam hands over addresses without names, so both name fields stay empty and the draft's
    // headers carry the bare address.
    MailMessage mail;
    mail.subject = subject;
    mail.body = body;
    mail.attachment = attachment;
    mail.recipientAddress = recipient;
    mail.senderAddress = sender;
    // The qualification is needed: inside this class the plain name finds the method itself, which
    // hides the free function.
    return kx::SendMapiMail(mail, showDialog);
}

void ProgramLetterServices::TfrmWPTextBriefkopf_EditLetterhead() { EditLetterheadOver(QApplication::activeWindow()); }

// --- The template collection and the template form editor.

bool ProgramLetterServices::TfrmWPTextFormularsammlung_SelectLetterTemplate(const QString& rootFolder,
                                                                           const QString& fileType,
                                                                           bool hideOwnLetterhead,
                                                                           QString& chosenPath) {
    // The active window is looked up at the time of the call, so the collection opens over
    // whichever window the user is working in.
    return RunTemplateCollection(QApplication::activeWindow(), rootFolder, fileType, hideOwnLetterhead, chosenPath);
}

void ProgramLetterServices::TfrmQVWPFormularEdit_EditTemplateFile(const QString& templateFile,
                                                                 const QString& initialFolder) {
    RunFormEditor(QApplication::activeWindow(), templateFile, initialFolder);
}

// --- The letter editor.

namespace {
// Runs the editor on the data module; an error ends in a message, never
// in the caller.
void RunLetterEditor(const std::function<void(TfrmWPDBText&)>& run) {
    // Without a data module there is nothing to edit on, and the call ends silently.
    TdmData* dm = dmDataOrNull();
    if (dm == nullptr) return;
    try {
        // The editor exists just for the duration of run, so the editing must be finished when run
        // returns. On an error it is destroyed before the handler below starts.
        TfrmWPDBText editor(*dm, QApplication::activeWindow());
        run(editor);
    } catch (const std::exception& e) {
        // An error may strike while the wait text is still up; it is taken down before the box
        // appears.
        dm->Prog().HideWaitInfo();
        Ui().MessageBox(QStringLiteral("Der Briefeditor wurde wegen eines Fehlers beendet.\r\n\r\n") +
                            MessageBytesToQString(e.what()),
                        dm->Prog().ProductName, UiIcon::Error);
    }
}
}  // namespace

void ProgramLetterServices::TfrmWPDBText_EditFromTemplate(const QString& rootFolder, const QString& templateFile,
                                                          int /*flag*/) {
    // Capturing by reference is fine because the function runs before this call returns.
    RunLetterEditor([&](TfrmWPDBText& editor) { editor.EditFromTemplate(rootFolder, templateFile); });
}

void ProgramLetterServices::TfrmWPDBText_EditStoredDocument(const QString& documentText, int documentId) {
    RunLetterEditor([&](TfrmWPDBText& editor) { editor.EditStoredDocument(documentText, documentId); });
}

namespace {
// The static pointer owns the services from install to uninstall. Being local to a function, it is
// made on first use and does not depend on the start order of other globals.
std::unique_ptr<ProgramLetterServices>& InstalledLetterServices() {
    static std::unique_ptr<ProgramLetterServices> services;
    return services;
}
}  // namespace

void InstallProgramLetterServices() {
    auto& services = InstalledLetterServices();
    // Leaving early also keeps the existing letter values, which a second run would create again.
    if (services) return;
    services = std::make_unique<ProgramLetterServices>();
    // The seam gets a plain address and no ownership, so the object must stay alive while it is
    // registered.
    SetLetterServices(services.get());
    // The letter values with the start day as their date.
    CreateQVBrief();
}

void UninstallProgramLetterServices() {
    auto& services = InstalledLetterServices();
    if (!services) return;
    // The seam is reset just if it still points at this object; services that someone else has set
    // since then stay in place.
    if (&Letters() == services.get()) SetLetterServices(nullptr);
    // Must follow the reset of the seam, or Letters() would refer to a destroyed object. The empty
    // pointer also lets a later install start afresh.
    services.reset();
    FreeQVBrief();
}

}  // namespace kx
