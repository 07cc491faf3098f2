#pragma once
// "Stilvorlagen": the document's paragraph styles. A style is chosen in the
// list and edited in place (name, base style, style of the next
// paragraph; its paragraph and character formats through the paragraph and
// character dialogs); "Neu" adds one, "Löschen" removes one, "Zuweisen"
// gives the chosen style to the selected paragraphs and closes.
//
// Design notes
//  1. The dialog works on a copy of the styles and of the document's tables;
//     the document changes only when the dialog closes with OK or
//     "Zuweisen", so Cancel changes nothing.
//  2. Styles are referred to by index (paragraphs, character sets, base
//     styles). When styles are deleted every reference is moved: to the
//     style's new place, or for a deleted style to its nearest base style
//     that remains (none when there is none).
#include <QDialog>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QComboBox;
class QLineEdit;
class QListWidget;

namespace kx {

class TWPStylesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPStylesDialog(QWidget* parent = nullptr);
    // Copies the styles; current is the index of the style to show first.
    void Fill(const TWPDocument& doc, int current);
    // Writes the styles back (note 2); chosen gets the new index of the
    // style chosen in the list (-1 for none). False (nothing changed) with
    // a German message for an empty or repeated name or a style that would
    // build on itself.
    bool Collect(TWPDocument& doc, int* chosen, QString* error) const;
    // True when the dialog was closed with "Zuweisen".
    bool ApplyRequested() const { return apply_; }
    // Runs the dialog on the document; "Zuweisen" gives the chosen style to
    // the paragraphs.
    static bool Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& selection, QWidget* parent = nullptr);

private:
    struct Entry {
        TWPParStyle style;  // base: index into entries_
        int origin = -1;    // index in the document, -1 for a new style
        int nextEntry = -1; // the style of the next paragraph, -1: by name
        bool deleted = false;
    };
    void ShowList();
    void ShowEntry();
    void NewStyle();
    void DeleteStyle();
    void EditParagraph();
    void EditCharacter();
    int Resolve(int entry) const;  // the nearest entry not deleted, following bases

    std::vector<Entry> entries_;
    TWPTables tables_;
    int current_ = -1;
    bool apply_ = false;
    QListWidget* lbStyles_;
    QLineEdit* edName_;
    QComboBox *cbBase_, *cbNext_;
};

}  // namespace kx
