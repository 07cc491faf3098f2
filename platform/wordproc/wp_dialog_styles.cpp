/*
 * Edits a document's paragraph styles on a copy and writes them back in one step. Fill copies the
 * styles into entries_ in document order, so a base index also serves as an index into entries_.
 * Edits go into the entry at current_, and a deleted entry is only marked, so indexes held by
 * other entries stay right while the dialog is open. Collect checks the entries, numbers the
 * remaining ones anew and moves the references in paragraphs and character sets. Execute assigns
 * the chosen style after that, because the index it gets is a new one.
 */
#include "platform/wordproc/wp_dialog_styles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_dialogs.h"

namespace kx {

namespace {
// Attribute ids for two bit sets: kStyAtStyleOn holds bold 1, italic 2, underline 4 and strike-out
// 8, and kStyAtStyleMask gets the same four bits once EditCharacter has set them.
enum : int { kStyAtStyleMask = 6, kStyAtStyleOn = 7 };
}  // namespace

TWPStylesDialog::TWPStylesDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPStylesDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Stilvorlagen"));
    lbStyles_ = new QListWidget(this);
    lbStyles_->setObjectName(QStringLiteral("lbStyles"));
    edName_ = new QLineEdit(this);
    edName_->setObjectName(QStringLiteral("edName"));
    cbBase_ = new QComboBox(this);
    cbBase_->setObjectName(QStringLiteral("cbBase"));
    cbNext_ = new QComboBox(this);
    cbNext_->setObjectName(QStringLiteral("cbNext"));
    auto* row = new QHBoxLayout;
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    QPushButton* btNew = button(QStringLiteral("Neu"), "btNew");
    QPushButton* btDelete = button(QStringLiteral("Löschen"), "btDelete");
    QPushButton* btParagraph = button(QStringLiteral("Absatz..."), "btParagraph");
    QPushButton* btCharacter = button(QStringLiteral("Zeichen..."), "btCharacter");
    QPushButton* btApply = button(QStringLiteral("Zuweisen"), "btApply");
    form->addRow(QStringLiteral("Vorlagen:"), lbStyles_);
    form->addRow(QStringLiteral("Name:"), edName_);
    form->addRow(QStringLiteral("Basiert auf:"), cbBase_);
    form->addRow(QStringLiteral("Nächste Vorlage:"), cbNext_);
    form->addRow(row);
    // A row is not an entry index, since deleted entries have no row; with entry 1 of three
    // deleted, row 1 carries index 2 in its UserRole data.
    connect(lbStyles_, &QListWidget::currentRowChanged, this, [this](int r) {
        current_ = r >= 0 ? lbStyles_->item(r)->data(Qt::UserRole).toInt() : -1;
        ShowEntry();
    });
    connect(edName_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (current_ < 0) return;
        entries_[static_cast<size_t>(current_)].style.name = text;
        if (QListWidgetItem* item = lbStyles_->currentItem()) item->setText(text);
    });
    connect(cbBase_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (current_ >= 0 && i >= 0) entries_[static_cast<size_t>(current_)].style.base = cbBase_->itemData(i).toInt();
    });
    // Choosing "(dieselbe)" must also clear the stored name, because Collect leaves style.next as
    // it is when nextEntry is -1.
    connect(cbNext_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (current_ < 0 || i < 0) return;
        Entry& e = entries_[static_cast<size_t>(current_)];
        e.nextEntry = cbNext_->itemData(i).toInt();
        if (e.nextEntry < 0) e.style.next.clear();
    });
    connect(btNew, &QPushButton::clicked, this, [this] { NewStyle(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { DeleteStyle(); });
    connect(btParagraph, &QPushButton::clicked, this, [this] { EditParagraph(); });
    connect(btCharacter, &QPushButton::clicked, this, [this] { EditCharacter(); });
    // apply_ may still be true from a "Zuweisen" that Collect refused; a later OK must not assign
    // the style.
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("btnOK")))
        connect(ok, &QPushButton::clicked, this, [this] { apply_ = false; });
    connect(btApply, &QPushButton::clicked, this, [this] {
        apply_ = true;
        accept();
    });
}

void TWPStylesDialog::Fill(const TWPDocument& doc, int current) {
    entries_.clear();
    tables_ = doc.tables;
    apply_ = false;
    for (size_t i = 0; i < doc.parStyles.size(); ++i) {
        Entry e;
        e.style = doc.parStyles[i];
        e.origin = static_cast<int>(i);
        if (e.style.base < 0 || static_cast<size_t>(e.style.base) >= doc.parStyles.size()) e.style.base = -1;
        e.nextEntry = e.style.next.isEmpty() ? -1 : doc.ParStyleIndex(e.style.next);
        entries_.push_back(std::move(e));
    }
    current_ = current >= 0 && static_cast<size_t>(current) < entries_.size() ? current : (entries_.empty() ? -1 : 0);
    ShowList();
}

void TWPStylesDialog::ShowList() {
    {
        // Clearing the list would otherwise signal row -1 and reset current_ before the loop looks
        // for its row. ShowEntry is therefore called directly below.
        const QSignalBlocker blocker(lbStyles_);
        lbStyles_->clear();
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].deleted) continue;
            auto* item = new QListWidgetItem(entries_[i].style.name, lbStyles_);
            item->setData(Qt::UserRole, static_cast<int>(i));
            if (static_cast<int>(i) == current_) lbStyles_->setCurrentItem(item);
        }
    }
    ShowEntry();
}

void TWPStylesDialog::ShowEntry() {
    // Filling the boxes must not reach the handlers: the first addItem makes "(keine)" current,
    // which would write -1 over the entry's base before it is read below.
    const QSignalBlocker b1(edName_), b2(cbBase_), b3(cbNext_);
    cbBase_->clear();
    cbNext_->clear();
    const bool has = current_ >= 0;
    edName_->setEnabled(has);
    cbBase_->setEnabled(has);
    cbNext_->setEnabled(has);
    if (!has) {
        edName_->clear();
        return;
    }
    const Entry& e = entries_[static_cast<size_t>(current_)];
    edName_->setText(e.style.name);
    cbBase_->addItem(QStringLiteral("(keine)"), -1);
    cbNext_->addItem(QStringLiteral("(dieselbe)"), -1);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].deleted) continue;
        if (static_cast<int>(i) != current_) cbBase_->addItem(entries_[i].style.name, static_cast<int>(i));
        cbNext_->addItem(entries_[i].style.name, static_cast<int>(i));
    }
    // A deleted base or next style has no item, so findData gives -1 and the first item shows. The
    // stored index stays as it is, and Collect resolves it.
    cbBase_->setCurrentIndex(std::max(0, cbBase_->findData(e.style.base)));
    cbNext_->setCurrentIndex(std::max(0, cbNext_->findData(e.nextEntry)));
}

void TWPStylesDialog::NewStyle() {
    QString name = QStringLiteral("Neue Vorlage");
    auto taken = [&](const QString& n) {
        for (const Entry& e : entries_)
            if (!e.deleted && e.style.name.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // Names are compared without case, as in Collect: with "Neue Vorlage" and "neue vorlage 2"
    // present the new style becomes "Neue Vorlage 3".
    for (int n = 2; taken(name); ++n) name = QStringLiteral("Neue Vorlage %1").arg(n);
    Entry e;
    e.style.name = name;
    entries_.push_back(std::move(e));
    current_ = static_cast<int>(entries_.size() - 1);
    ShowList();
    edName_->setFocus();
    edName_->selectAll();
}

// Marks the entry and keeps its base, which Resolve needs to find the replacement, then selects
// the first remaining style, or -1 when none is left.
void TWPStylesDialog::DeleteStyle() {
    if (current_ < 0) return;
    entries_[static_cast<size_t>(current_)].deleted = true;
    current_ = -1;
    for (size_t i = 0; i < entries_.size() && current_ < 0; ++i)
        if (!entries_[i].deleted) current_ = static_cast<int>(i);
    ShowList();
}

void TWPStylesDialog::EditParagraph() {
    if (current_ < 0) return;
    TWPParagraph p;
    p.attrs = entries_[static_cast<size_t>(current_)].style.attrs;
    if (TWPParagraphDialog::Execute(p, this)) entries_[static_cast<size_t>(current_)].style.attrs = p.attrs;
}

// Turns the style's attributes into a TWPCharStyle for the character dialog, then compares the
// result with the values before, so that an unchanged font, size or color is not written.
void TWPStylesDialog::EditCharacter() {
    if (current_ < 0) return;
    TWPAttrList& a = entries_[static_cast<size_t>(current_)].style.attrs;
    TWPCharStyle before;
    int v = 0;
    if (a.Get(WPAT_CharFont, v) && !tables_.FontName(v).isEmpty()) before.font = tables_.FontName(v);
    // Sizes are stored in hundredths of a point: 1050 reads as 10.5 and is rounded back to 1050
    // below.
    if (a.Get(WPAT_CharFontSize, v) && v > 0) before.points = v / 100.0;
    int on = 0;
    a.Get(kStyAtStyleOn, on);
    before.bold = on & 1;
    before.italic = on & 2;
    before.underline = on & 4;
    before.strikeOut = on & 8;
    if (a.Get(WPAT_CharColor, v)) {
        before.hasColor = true;
        before.color = tables_.ColorValue(v);
    }
    TWPCharStyle s = before;
    if (!TWPCharacterDialog::Execute(s, this) || s == before) return;
    // Only what changed becomes the style's own.
    if (s.font != before.font) a.Set(WPAT_CharFont, tables_.FontIndex(s.font));
    if (s.points != before.points) a.Set(WPAT_CharFontSize, static_cast<int>(std::lround(s.points * 100)));
    const int bits = (s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0) | (s.strikeOut ? 8 : 0);
    const int oldBits = (before.bold ? 1 : 0) | (before.italic ? 2 : 0) | (before.underline ? 4 : 0) |
                        (before.strikeOut ? 8 : 0);
    if (bits != oldBits) {
        int mask = 0;
        a.Get(kStyAtStyleMask, mask);
        // One changed bit makes the style state all four. With on = 0x12 and bold switched on,
        // bits is 3 and on becomes 0x13, the higher bit kept.
        a.Set(kStyAtStyleMask, mask | 0xF);
        a.Set(kStyAtStyleOn, (on & ~0xF) | bits);
    }
    if (s.hasColor != before.hasColor || s.color != before.color) {
        if (s.hasColor) a.Set(WPAT_CharColor, tables_.ColorIndex(s.color));
        else a.Remove(WPAT_CharColor);
    }
}

// Follows the bases past deleted entries: if 2 builds on 1 and 1 on 0, and 1 and 2 are deleted,
// Resolve(2) gives 0. The guard ends the walk when deleted entries form a ring, and the result is
// then -1.
int TWPStylesDialog::Resolve(int entry) const {
    for (size_t guard = 0; entry >= 0 && guard <= entries_.size(); ++guard) {
        const Entry& e = entries_[static_cast<size_t>(entry)];
        if (!e.deleted) return entry;
        entry = e.style.base;
    }
    return -1;
}

// The checks come before the first write to doc, so a refusal leaves it unchanged. doc must be the
// document given to Fill, since origin holds its old indexes.
bool TWPStylesDialog::Collect(TWPDocument& doc, int* chosen, QString* error) const {
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        return false;
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.deleted) continue;
        const QString name = e.style.name.trimmed();
        if (name.isEmpty()) return fail(QStringLiteral("Bitte geben Sie jeder Vorlage einen Namen."));
        for (size_t j = 0; j < i; ++j)
            if (!entries_[j].deleted && entries_[j].style.name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("Die Vorlage \"%1\" gibt es zweimal.").arg(name));
        // The base chain must end.
        int b = Resolve(e.style.base);
        // Starts at the remaining base and walks up. Meeting entry i again is a loop through it;
        // the step count catches a loop further up that does not include i, such as C on A while A
        // and B build on each other.
        for (size_t steps = 0; b >= 0; ++steps) {
            if (b == static_cast<int>(i) || steps > entries_.size())
                return fail(QStringLiteral("Die Vorlage \"%1\" kann nicht auf sich selbst aufbauen.").arg(name));
            b = Resolve(entries_[static_cast<size_t>(b)].style.base);
        }
    }
    // New places of the entries, then of the document's old indexes.
    std::vector<int> place(entries_.size(), -1);
    int n = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].deleted) place[i] = n++;
    auto newIndex = [&](int entry) {
        const int r = Resolve(entry);
        return r < 0 ? -1 : place[static_cast<size_t>(r)];
    };
    // Deleted entries are mapped too, through their base: with 1 built on 0 and deleted out of
    // three styles, fromOld is 0, 0, 1, and paragraphs of style 1 move to 0.
    std::vector<int> fromOld(doc.parStyles.size(), -1);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].origin >= 0 && static_cast<size_t>(entries_[i].origin) < fromOld.size())
            fromOld[static_cast<size_t>(entries_[i].origin)] = newIndex(static_cast<int>(i));
    auto mapOld = [&](int old) {
        return old >= 0 && static_cast<size_t>(old) < fromOld.size() ? fromOld[static_cast<size_t>(old)] : -1;
    };

    std::vector<TWPParStyle> styles;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.deleted) continue;
        TWPParStyle s = e.style;
        s.name = s.name.trimmed();
        s.base = newIndex(e.style.base);
        if (e.nextEntry >= 0) {
            // Unlike a base, a deleted next style is not replaced by its own base; the name
            // becomes empty. Taking the name from the entry lets the reference follow a renamed
            // style.
            const int next = Resolve(e.nextEntry) == e.nextEntry ? e.nextEntry : -1;
            s.next = next >= 0 ? entries_[static_cast<size_t>(next)].style.name.trimmed() : QString();
        }
        styles.push_back(std::move(s));
    }
    doc.parStyles = std::move(styles);
    // Font and color indexes set in EditCharacter refer to this copy, so the tables must be
    // written together with the styles.
    doc.tables = tables_;
    wpdlg::ForEachParagraph(doc, [&](TWPParagraph& p) { p.style = mapOld(p.style); });
    for (TWPCharSet& set : doc.charSets) set.baseStyle = mapOld(set.baseStyle);
    // current_ never names a deleted entry, because DeleteStyle moves it on, so its place can be
    // read directly.
    if (chosen) *chosen = current_ >= 0 ? place[static_cast<size_t>(current_)] : -1;
    return true;
}

bool TWPStylesDialog::Execute(TWPDocument& doc, const std::vector<TWPParagraph*>& selection, QWidget* parent) {
    TWPStylesDialog dialog(parent);
    dialog.Fill(doc, selection.empty() ? -1 : selection.front()->style);
    int chosen = -1;
    if (!wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(doc, &chosen, error); }))
        return false;
    // Collect has already renumbered the paragraphs, so chosen, a new index, can be assigned now;
    // any earlier, the remapping would change it again.
    if (dialog.ApplyRequested() && chosen >= 0)
        for (TWPParagraph* p : selection) p->style = chosen;
    return true;
}

}  // namespace kx
