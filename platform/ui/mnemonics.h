#pragma once
// Mnemonics ("&Datei": Alt+D) in captions of menu entries, buttons, tab
// pages and form labels: reading them, taking them out of a caption for a
// message, and giving a caption whose text is known only at run time a
// letter that no other caption of its menu or window has.
#include <QChar>
#include <QString>
#include <vector>

class QLabel;
class QMenu;
class QWidget;

namespace kx {

// The mnemonic letter of a caption in lower case ("Ö&ffnen" -> 'f'); a null
// QChar when it has none ("&&" is a literal ampersand).
QChar MnemonicOf(const QString& caption);

// The caption as shown, without its mnemonic mark ("&&" becomes "&").
QString WithoutMnemonic(const QString& caption);

// The caption with a mnemonic on its first letter that is not in taken (lower
// case letters), word starts first; unchanged when it has one already or when
// every letter is taken.
QString WithMnemonic(const QString& caption, const QString& taken);

// Gives every entry of the menu that has none a letter no other entry of
// the menu has.
void AssignMenuMnemonics(QMenu& menu);

// Gives every form label of the window (a label with a buddy, or the label
// before an input field in its layout, which becomes its buddy) a mnemonic
// that no other control of the same view has: the window outside its tab
// pages is one view, each tab page (with what lies outside the tab widget)
// another. Letters the window's buttons, check boxes, labels and tab titles
// carry already stay theirs; a label whose letters are all taken keeps its
// text. Each of the window's menus gets its entries' letters as
// AssignMenuMnemonics gives them (a menu is a view of its own).
void AssignMnemonics(QWidget& window);

// The form labels AssignMnemonics looks at, by view: each entry lists the
// controls of one view whose captions carry mnemonics (labels with a buddy,
// buttons, check boxes, tab titles as their tab widgets). For tests and
// checks.
struct MnemonicView {
    QString name;                   // "" for the window, else the tab page's object name
    std::vector<QString> captions;  // every caption of the view that has a mnemonic or should have one
    std::vector<QString> formLabels;  // the form labels' captions
};
std::vector<MnemonicView> MnemonicViews(QWidget& window);

}  // namespace kx
