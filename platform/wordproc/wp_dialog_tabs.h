#pragma once
// "Tabulatoren": the tab stops of paragraphs (position in cm, kind, fill)
// and the document's default tab distance. "Setzen" adds the stop typed
// (or changes the one at that position), "Löschen" removes the stop chosen
// in the list, "Alle löschen" every stop; the paragraphs change only on OK.
#include <QDialog>
#include <vector>

#include "platform/wordproc/wp_document.h"

class QComboBox;
class QLineEdit;
class QListWidget;

namespace kx {

class TWPTabsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxTabs = 64;
    static constexpr int kMaxPosition = 32767;  // twips, 57,80 cm

    explicit TWPTabsDialog(QWidget* parent = nullptr);
    void Fill(const std::vector<TWPTabStop>& tabs, int defaultTab);
    // The stops as set so far, ordered by position.
    const std::vector<TWPTabStop>& Tabs() const { return tabs_; }
    // "Setzen": false with a German message for a position that is not
    // valid or one stop too many.
    bool SetTab(QString* error);
    void DeleteTab();
    void DeleteAll();
    bool Collect(std::vector<TWPTabStop>& tabs, int& defaultTab, QString* error) const;
    // Shows the first paragraph's stops; on OK every paragraph gets them.
    static bool Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent = nullptr);

private:
    void ShowTabs();
    std::vector<TWPTabStop> tabs_;
    QLineEdit *edPosition_, *edDefault_;
    QComboBox *cbKind_, *cbFill_;
    QListWidget* lbTabs_;
};

}  // namespace kx
