#pragma once
// The letters' services of the program: what the records administration and
// the program entry ask of the word processor, the text modules and the
// pupil file. Each of those features overrides its own methods here; what
// is not overridden stays with the stand-in.
#include "core/seams/letter_services.h"

namespace kx {

class ProgramLetterServices : public PlaceholderLetterServices {
public:
    ProgramLetterServices();
    ~ProgramLetterServices() override;

    // --- The word processor (language module, information texts, editors).
    // The language module: German, centimetres.
    void CreateTDataWPLanguage() override;
    void FreeTDataWPLanguage() override;
    // The information-text window over the active window.
    bool TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) override;

    // --- The text modules.
    // The program's library (TextModuleLibrary) on the school's file; both
    // do nothing while the library is not installed and never throw.
    void TQVTextbausteine_LoadFromFile(const QString& fileName) override;
    QString TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) override;

    // --- The pupil file and scanning.
    // Each goes to the installed pupil file (documents/pupil_file), and to
    // the stand-in while none is installed.
    void TfrmScanAkte_ScanForCurrentPupil() override;
    void TQVAkte_DeleteEntry(int entryId) override;
    void TQVAkte_DeletePupilEntries(int pupilId) override;
    void TQVAkte_EditNote(int entryId) override;
    QString TQVAkte_GetEntryText(int entryId) override;
    void TQVAkte_LoadCategories() override;
    void TQVAkte_OpenEntryFile(int entryId) override;
    int TQVAkte_SaveEntry(const PupilFileEntry& entry) override;
    int TQVAkte_SaveEntryAndConfirm(const PupilFileEntry& entry) override;
    bool TQVAkte_FileEntry(const PupilFileEntry& entry, int& id) override;
    void TQVAkte_ShowDocumentManager() override;
    void TQVAkte_ShowPictureEntry(int entryId) override;
    void TQVAkte_ShowNotesWindow(int pupilId, bool singlePupil) override;

    // --- The letters.
    // The mail to the default mail program (mapi_mail.h); the result code.
    int SendMapiMail(const QString& subject, const QString& body, const QString& attachment, bool showDialog,
                     const QString& recipient, const QString& sender) override;
    // The letterhead editor over the active window (frm_wp_text_briefkopf.h).
    void TfrmWPTextBriefkopf_EditLetterhead() override;

    // --- The template collection and the template form editor
    // (form_tools_install.h), over the active window.
    bool TfrmWPTextFormularsammlung_SelectLetterTemplate(const QString& rootFolder, const QString& fileType,
                                                        bool hideOwnLetterhead, QString& chosenPath) override;
    void TfrmQVWPFormularEdit_EditTemplateFile(const QString& templateFile, const QString& initialFolder) override;

    // --- The letter editor (frm_wp_db_text.h) over the active window, on
    // the data module's pupil table; errors are shown, never thrown. The
    // flag names no resource (0): the template is the file or an empty sheet.
    void TfrmWPDBText_EditFromTemplate(const QString& rootFolder, const QString& templateFile, int flag) override;
    void TfrmWPDBText_EditStoredDocument(const QString& documentText, int documentId) override;
};

// Makes the program's letters' services and installs them (once; a second
// call does nothing). Uninstall restores the stand-in and frees them.
void InstallProgramLetterServices();
void UninstallProgramLetterServices();

}  // namespace kx
