#pragma once
// TfrmWPTextBriefkopf ("Formulare anpassen", "Briefkopf bearbeiten"): the
// school's own letterhead, kept in LetterheadFileName() ("Briefkopf.xqv" in
// the school folder) and put into the first-page header of new letters.
//
// " Speichern" makes the school folder when missing, stores the letterhead
// (native format) and closes; a failed save says "Kopf konnte nicht
// gespeichert werden." and keeps the old file. " Schließen" closes without
// storing. Opening another letterhead file changes the school's letterhead
// only when " Speichern" follows.
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/wordproc/wp_document.h"

class QMenu;

namespace Ui {
class TfrmWPTextBriefkopf;
}

namespace kx {

class TWPEditor;

class TfrmWPTextBriefkopf : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWPTextBriefkopf(QWidget* parent = nullptr);
    ~TfrmWPTextBriefkopf() override;

    // Closes the wait window, sets the margins (2 cm left and right, 0 cm
    // top), loads the letterhead file when it exists and runs the window;
    // true when it closed with OK (both buttons close with OK).
    bool EditLetterhead();

    TWPEditor* Editor() const;
    QMenu* FormatMenu() const { return formatMenu_; }
    TWPDocument& Document() { return doc_; }

    void btSaveClick();
    void btCloseClick();
    void btZeugnisDeleteClick();
    void btKopfSaveAsClick();
    void btKopfOpenClick();
    void btFormatClick();

private:
    void ClearWithDefaultMargins();
    void ShowDocument();
    // Refused: the file was beyond the bound (its message shown).
    bool LoadFile(const QString& fileName, bool* refused = nullptr);
    void CharacterFormat();
    void ParagraphFormat();
    void InsertPicture(bool onPage);

    std::unique_ptr<Ui::TfrmWPTextBriefkopf> ui_;
    TWPDocument doc_;
    QMenu* formatMenu_ = nullptr;
    QString lastFolder_;  // where the open and save dialogs start
};

// The letterhead file as native-format text (its bytes as Latin-1
// characters); empty when it is missing or
// cannot be read.
QString LoadLetterheadText(const QString& fileName);
// The document's header for the first page (made when it has none) takes
// the text (native format) as its whole content; an empty or unreadable
// text leaves it empty.
void SetFirstPageHeaderText(TWPDocument& doc, const QString& kxText);
// The editor over the anchor window: the wait text "Textverarbeitung wird
// gestartet", the editor 20 pixels right of and below the anchor's
// top-left corner, the wait window hidden afterwards.
bool EditLetterheadOver(QWidget* anchor);

}  // namespace kx
