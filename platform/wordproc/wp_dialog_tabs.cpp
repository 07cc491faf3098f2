/*
 * Edits a sorted list of tab stops and the document's default tab distance. The dialog changes
 * only its own tabs_, and a change to it ends in ShowTabs, which rebuilds the list so that row
 * numbers and indexes in tabs_ agree. SetTab relies on the stops being in order of position, which
 * Fill establishes. Collect checks the default distance and hands both values out, and Execute
 * writes them to the paragraphs and to the page format.
 */
#include "platform/wordproc/wp_dialog_tabs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

namespace {
// The index in this array is the numeric value of TWPTabKind, cast in both directions below, so
// the order of the names must match the enum.
const char* const kTabKindNames[] = {"Links", "Rechts", "Zentriert", "Dezimal", "Vertikale Linie"};
// The index here is the value stored in fill, with 0 for no fill character.
const char* const kTabFillNames[] = {"Ohne", "Punkte", "Striche", "Linie"};
constexpr int kMinDefaultTab = 57;  // 0,1 cm
}  // namespace

TWPTabsDialog::TWPTabsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPTabsDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Tabulatoren"));
    edPosition_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edPosition"));
    cbKind_ = new QComboBox(this);
    cbKind_->setObjectName(QStringLiteral("cbKind"));
    for (const char* name : kTabKindNames) cbKind_->addItem(QString::fromUtf8(name));
    cbFill_ = new QComboBox(this);
    cbFill_->setObjectName(QStringLiteral("cbFill"));
    for (const char* name : kTabFillNames) cbFill_->addItem(QString::fromUtf8(name));
    lbTabs_ = new QListWidget(this);
    lbTabs_->setObjectName(QStringLiteral("lbTabs"));
    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* btSet = button(QStringLiteral("Setzen"), "btSet");
    QPushButton* btDelete = button(QStringLiteral("Löschen"), "btDelete");
    QPushButton* btDeleteAll = button(QStringLiteral("Alle löschen"), "btDeleteAll");
    edDefault_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edDefault"));
    form->addRow(QStringLiteral("Position (cm):"), edPosition_);
    form->addRow(QStringLiteral("Ausrichtung:"), cbKind_);
    form->addRow(QStringLiteral("Füllzeichen:"), cbFill_);
    form->addRow(QStringLiteral("Tabstopps:"), lbTabs_);
    form->addRow(buttons);
    form->addRow(QStringLiteral("Standard-Tabstopps (cm):"), edDefault_);
    connect(btSet, &QPushButton::clicked, this, [this] {
        QString error;
        if (!SetTab(&error)) Ui().MessageBox(error, windowTitle(), UiIcon::Warning);
    });
    connect(btDelete, &QPushButton::clicked, this, [this] { DeleteTab(); });
    connect(btDeleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
    // Loads the chosen stop into the fields, so that "Setzen" changes it as long as the position
    // is left alone; with an unused position it adds another stop.
    connect(lbTabs_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || static_cast<size_t>(row) >= tabs_.size()) return;
        const TWPTabStop& t = tabs_[static_cast<size_t>(row)];
        edPosition_->setText(WPFormatLength(t.pos));
        cbKind_->setCurrentIndex(static_cast<int>(t.kind));
        cbFill_->setCurrentIndex(std::clamp(t.fill, 0, static_cast<int>(std::size(kTabFillNames)) - 1));
    });
}

void TWPTabsDialog::Fill(const std::vector<TWPTabStop>& tabs, int defaultTab) {
    tabs_ = tabs;
    // SetTab finds the place of a new stop by binary search, which needs this order.
    std::stable_sort(tabs_.begin(), tabs_.end(), [](const TWPTabStop& a, const TWPTabStop& b) { return a.pos < b.pos; });
    // A default distance of 0 or less is shown as 720.
    edDefault_->setText(WPFormatLength(defaultTab > 0 ? defaultTab : 720));
    ShowTabs();
}

void TWPTabsDialog::ShowTabs() {
    // After the rebuild the list has no current row, so a "Löschen" that follows goes by the
    // position typed.
    const QSignalBlocker blocker(lbTabs_);
    lbTabs_->clear();
    for (const TWPTabStop& t : tabs_) {
        QString line = WPFormatLength(t.pos) + QStringLiteral(" cm  ") +
                       QString::fromUtf8(kTabKindNames[std::clamp(static_cast<int>(t.kind), 0, 4)]);
        // A fill of 0 or a value beyond the names adds nothing to the line.
        if (t.fill > 0 && t.fill < static_cast<int>(std::size(kTabFillNames)))
            line += QStringLiteral(", ") + QString::fromUtf8(kTabFillNames[t.fill]);
        lbTabs_->addItem(line);
    }
}

bool TWPTabsDialog::SetTab(QString* error) {
    int pos = 0;
    if (!wpdlg::ReadLengthField(edPosition_, QStringLiteral("Position"), pos, error)) return false;
    if (pos > kMaxPosition) {
        if (error)
            *error = QStringLiteral("Die Position muss zwischen 0 und %1 cm liegen.").arg(WPFormatLength(kMaxPosition));
        return false;
    }
    TWPTabStop stop;
    stop.pos = pos;
    stop.kind = static_cast<TWPTabKind>(std::clamp(cbKind_->currentIndex(), 0, 4));
    stop.fill = std::max(0, cbFill_->currentIndex());
    auto at = std::find_if(tabs_.begin(), tabs_.end(), [&](const TWPTabStop& t) { return t.pos == pos; });
    if (at != tabs_.end()) {
        // The dialog has no field for the fill color, so the old one is carried over.
        stop.fillColor = at->fillColor;
        *at = stop;
    } else {
        // Tested only for a new stop, so in a full list an existing one can still be changed.
        if (static_cast<int>(tabs_.size()) >= kMaxTabs) {
            if (error) *error = QStringLiteral("Es können höchstens %1 Tabulatoren gesetzt werden.").arg(kMaxTabs);
            return false;
        }
        // Keeps the order: among stops at 100 and 300, one at 200 goes in before 300.
        tabs_.insert(std::upper_bound(tabs_.begin(), tabs_.end(), stop,
                                      [](const TWPTabStop& a, const TWPTabStop& b) { return a.pos < b.pos; }),
                     stop);
    }
    ShowTabs();
    return true;
}

void TWPTabsDialog::DeleteTab() {
    int row = lbTabs_->currentRow();
    if (row < 0) {
        // Without a choice in the list, the stop at the position typed.
        int pos = 0;
        // Text that is not a length, or a position without a stop, deletes nothing and gives no
        // message.
        if (!WPParseLength(edPosition_->text(), pos)) return;
        const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const TWPTabStop& t) { return t.pos == pos; });
        if (it == tabs_.end()) return;
        row = static_cast<int>(it - tabs_.begin());
    }
    if (static_cast<size_t>(row) >= tabs_.size()) return;
    tabs_.erase(tabs_.begin() + row);
    ShowTabs();
}

void TWPTabsDialog::DeleteAll() {
    tabs_.clear();
    ShowTabs();
}

// Both outputs are written only after the check; the limits themselves, kMinDefaultTab and
// kMaxPosition, are allowed.
bool TWPTabsDialog::Collect(std::vector<TWPTabStop>& tabs, int& defaultTab, QString* error) const {
    int def = 0;
    if (!wpdlg::ReadLengthField(edDefault_, QStringLiteral("Standard-Tabstopps"), def, error)) return false;
    if (def < kMinDefaultTab || def > kMaxPosition) {
        if (error)
            *error = QStringLiteral("Der Abstand der Standard-Tabstopps muss zwischen %1 und %2 cm liegen.")
                         .arg(WPFormatLength(kMinDefaultTab), WPFormatLength(kMaxPosition));
        return false;
    }
    tabs = tabs_;
    defaultTab = def;
    return true;
}

// The fields start from the first paragraph, and each selected paragraph then gets the whole list
// in place of its own stops. The default distance belongs to the page format, not to the selected
// paragraphs. Without paragraphs no dialog is shown.
bool TWPTabsDialog::Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& paragraphs, QWidget* parent) {
    if (paragraphs.empty()) return false;
    TWPTabsDialog dialog(parent);
    dialog.Fill(paragraphs.front()->attrs.tabs, doc.pageFormat.deftabstop);
    return wpdlg::RunUntilValid(dialog, [&](QString* error) {
        // Local copies keep the paragraphs and the page format unchanged when Collect refuses.
        std::vector<TWPTabStop> tabs;
        int def = 0;
        if (!dialog.Collect(tabs, def, error)) return false;
        for (TWPParagraph* p : paragraphs) p->attrs.tabs = tabs;
        doc.pageFormat.deftabstop = def;
        return true;
    });
}

}  // namespace kx
