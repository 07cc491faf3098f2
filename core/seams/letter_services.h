#pragma once
// What the application core and the records administration use of the
// letters, documents and text modules: the letterhead file name, mail
// hand-over, the word processor's language module, the information-text
// window, the letter, form and letterhead editors, the letter template
// chooser, the document scan, the pupil file (TQVAkte) and the text-module
// library (TQVTextbausteine). That part installs its implementation with
// SetLetterServices; until then the stand-in records each call (SeamCalls),
// the windows tell the user that they are not there yet, and the quiet
// operations (loading, deleting, reading texts) only record and answer
// "nothing".
#include <QString>

namespace kx {

// The school's letterhead file ("Briefkopf.xqv" in the school folder), set
// by the data module when a school opens; read by the editors.
const QString& LetterheadFileName();
void SetLetterheadFileName(const QString& fileName);

// TQVAkte.SaveEntry and SaveEntryAndConfirm take the same values.
struct PupilFileEntry {
    int entryId = -1;  // -1 = new
    int pupilId = 0;
    QString title;
    QString filePath;
    QString text;
    QString type;
};

class LetterServices {
public:
    virtual ~LetterServices() = default;

    // Mail through the default mail program; the mail program's result code.
    virtual int SendMapiMail(const QString& subject, const QString& body, const QString& attachment,
                             bool showDialog, const QString& recipient, const QString& sender) = 0;
    // TDataWPLanguage made (language "DE") and freed.
    virtual void CreateTDataWPLanguage() = 0;
    virtual void FreeTDataWPLanguage() = 0;
    // The read-only information text of the resource (caption prefixed
    // with the product name); modal.
    virtual bool TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) = 0;
    virtual void TfrmQVWPFormularEdit_EditTemplateFile(const QString& templateFile, const QString& initialFolder) = 0;
    virtual void TfrmScanAkte_ScanForCurrentPupil() = 0;
    virtual void TfrmWPDBText_EditFromTemplate(const QString& rootFolder, const QString& templateFile, int flag) = 0;
    virtual void TfrmWPDBText_EditStoredDocument(const QString& documentText, int documentId) = 0;
    virtual void TfrmWPTextBriefkopf_EditLetterhead() = 0;
    // True on OK with the chosen path in chosenPath (cleared on cancel).
    virtual bool TfrmWPTextFormularsammlung_SelectLetterTemplate(const QString& rootFolder, const QString& fileType,
                                                                bool hideOwnLetterhead, QString& chosenPath) = 0;

    // The pupil file.
    virtual void TQVAkte_DeleteEntry(int entryId) = 0;
    // Errors propagate (the pupil is then not deleted).
    virtual void TQVAkte_DeletePupilEntries(int pupilId) = 0;
    virtual void TQVAkte_EditNote(int entryId) = 0;
    // The stored text of entries "XQT", "TXT" and "NOTIZ", else empty.
    virtual QString TQVAkte_GetEntryText(int entryId) = 0;
    virtual void TQVAkte_LoadCategories() = 0;
    virtual void TQVAkte_OpenEntryFile(int entryId) = 0;
    // The entry's ID, or -1 when cancelled or failed.
    virtual int TQVAkte_SaveEntry(const PupilFileEntry& entry) = 0;
    virtual int TQVAkte_SaveEntryAndConfirm(const PupilFileEntry& entry) = 0;
    // The same as SaveEntry, telling apart a written entry (true, its ID in
    // id) from one cancelled, refused or failed (false, nothing written).
    virtual bool TQVAkte_FileEntry(const PupilFileEntry& entry, int& id) = 0;
    virtual void TQVAkte_ShowDocumentManager() = 0;
    virtual void TQVAkte_ShowPictureEntry(int entryId) = 0;
    virtual void TQVAkte_ShowNotesWindow(int pupilId, bool singlePupil) = 0;

    // The text modules: codes joined by "+" expanded and substituted for the
    // current pupil and school; unknown codes give no text.
    virtual QString TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) = 0;
    virtual void TQVTextbausteine_LoadFromFile(const QString& fileName) = 0;
};

class PlaceholderLetterServices : public LetterServices {
public:
    int SendMapiMail(const QString& subject, const QString& body, const QString& attachment, bool showDialog,
                     const QString& recipient, const QString& sender) override;
    void CreateTDataWPLanguage() override;
    void FreeTDataWPLanguage() override;
    bool TfrmQVRTFMessageWP_ShowResourceText(const QString& resourceName, const QString& caption) override;
    void TfrmQVWPFormularEdit_EditTemplateFile(const QString& templateFile, const QString& initialFolder) override;
    void TfrmScanAkte_ScanForCurrentPupil() override;
    void TfrmWPDBText_EditFromTemplate(const QString& rootFolder, const QString& templateFile, int flag) override;
    void TfrmWPDBText_EditStoredDocument(const QString& documentText, int documentId) override;
    void TfrmWPTextBriefkopf_EditLetterhead() override;
    bool TfrmWPTextFormularsammlung_SelectLetterTemplate(const QString& rootFolder, const QString& fileType,
                                                        bool hideOwnLetterhead, QString& chosenPath) override;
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
    QString TQVTextbausteine_ExpandAndSubstitute(const QString& codeText) override;
    void TQVTextbausteine_LoadFromFile(const QString& fileName) override;
};

// The installed services; the stand-in when none is installed.
LetterServices& Letters();
// Installs services (not owned); nullptr restores the stand-in. Returns the
// previous (nullptr for the stand-in).
LetterServices* SetLetterServices(LetterServices* services);

}  // namespace kx
