/*
 * Finds, removes and assigns the "&" marks in captions. For a window, WalkView collects the
 * controls of one view, notes the letters in use, pairs labels with their input fields through the
 * layout, lets MatchMnemonics share out the free letters, and then goes into each tab or stacked
 * page with the letters known so far. AssignMnemonics runs this walk to change the labels and
 * treats menus separately afterwards; MnemonicViews runs the same walk and only lists what it
 * finds. Letters in use travel as a string of lower case characters.
 */
#include "platform/ui/mnemonics.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <map>
#include <set>

namespace kx {

QChar MnemonicOf(const QString& caption) {
    // The loop ends one short of the last character, so an "&" at the very end marks nothing. In
    // "A&&B&c" the doubled "&" is stepped over as a pair and the result is 'c'.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&')) continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption.at(i + 1).toLower();
    }
    return {};
}

QString WithoutMnemonic(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the "&" and copies whatever follows it, so "&&" leaves one "&". A single "&" at
        // the end has nothing after it and is kept.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        out += caption.at(i);
    }
    return out;
}

QString WithMnemonic(const QString& caption, const QString& taken) {
    if (!MnemonicOf(caption).isNull()) return caption;
    auto free = [&](qsizetype i) {
        const QChar c = caption.at(i);
        return c.isLetterOrNumber() && !taken.contains(c.toLower());
    };
    // The first pass tries word starts only, the second any position. "Neu laden" with "nl" taken
    // finds nothing in the first pass and becomes "N&eu laden" in the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < caption.size(); ++i) {
            const bool wordStart = i == 0 || !caption.at(i - 1).isLetterOrNumber();
            if ((pass == 0 && !wordStart) || !free(i)) continue;
            QString out = caption;
            out.insert(i, QLatin1Char('&'));
            return out;
        }
    }
    return caption;
}

namespace {

// A field a label can name: an edit, a chooser, a spin or date box, a text
// area or a list. Buttons and check boxes carry captions of their own; tab
// widgets and frames are no fields.
bool IsInputField(const QWidget* w) {
    // Fields that the Tab key cannot reach do not count.
    if (w == nullptr || (w->focusPolicy() & Qt::TabFocus) == 0) return false;
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QTextEdit*>(w) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(w) != nullptr || qobject_cast<const QAbstractItemView*>(w) != nullptr;
}

// The input field inside a container (its first focusable descendant).
QWidget* FieldOf(QWidget* w) {
    if (w == nullptr || qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
        qobject_cast<QTabWidget*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr)
        return nullptr;
    // The widget itself is tested before its children, so an editable combo box or a spin box is
    // returned and not the line edit inside it.
    if (IsInputField(w)) return w;
    // isVisibleTo asks whether the child would show if w did, so this also works before the window
    // is shown, while fields hidden on purpose are passed over.
    for (QWidget* child : w->findChildren<QWidget*>())
        if (IsInputField(child) && child->isVisibleTo(w)) return child;
    return nullptr;
}

// The input field of a layout item: its widget's, or the first one of the
// layout it holds.
QWidget* FieldOfItem(QLayoutItem* item) {
    if (item == nullptr) return nullptr;
    if (item->widget() != nullptr) return FieldOf(item->widget());
    if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) {
            QLayoutItem* part = inner->itemAt(i);
            if (part->spacerItem() != nullptr) continue;
            // The first item that is no spacer decides. If it is a button, the result is null even
            // when an edit comes after it.
            return FieldOfItem(part);
        }
    }
    return nullptr;
}

// The field that follows the label in the layout holding it.
QWidget* FieldAfter(QLayout* layout, QLabel* label) {
    if (layout == nullptr) return nullptr;
    const int at = layout->indexOf(label);
    // indexOf knows only the layout's direct items, so a label in a nested layout is searched for
    // level by level. The field must then follow in that same inner layout; the items of the outer
    // one are not tried.
    if (at < 0) {
        for (int i = 0; i < layout->count(); ++i) {
            if (QLayout* inner = layout->itemAt(i)->layout())
                if (QWidget* field = FieldAfter(inner, label)) return field;
        }
        return nullptr;
    }
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getItemPosition(at, &row, &role);
        // A widget on the field side or across the whole row names no other field.
        if (role != QFormLayout::LabelRole) return nullptr;
        return FieldOfItem(form->itemAt(row, QFormLayout::FieldRole));
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        // The span is added so that a wide label looks past its own cells: at column 0 with a span
        // of 2 it looks in column 2. An empty cell gives null, which FieldOfItem accepts.
        return FieldOfItem(grid->itemAtPosition(row, column + columnSpan));
    }
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        // In the reversed directions the next index lies before the label on screen, so those
        // boxes give no field.
        if (box->direction() != QBoxLayout::LeftToRight && box->direction() != QBoxLayout::TopToBottom) return nullptr;
        for (int i = at + 1; i < box->count(); ++i) {
            QLayoutItem* item = box->itemAt(i);
            if (item->spacerItem() != nullptr) continue;
            return FieldOfItem(item);
        }
    }
    return nullptr;
}

// A caption a mnemonic can go on: plain text with a letter or digit ("="
// between two fields names neither).
bool IsPlainCaption(const QLabel* label) {
    if (label->textFormat() == Qt::RichText) return false;
    const QString text = label->text();
    // An "&" put into markup could land inside a tag, so text that Qt may show as rich text is
    // left alone.
    if (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)) return false;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

// One view: its controls outside nested pages, and the page containers
// (tab widgets, stacked widgets) found on the way.
struct ViewParts {
    std::vector<QAbstractButton*> buttons;
    std::vector<QGroupBox*> groups;
    std::vector<QLabel*> labels;
    std::vector<QTabWidget*> tabs;
    std::vector<QStackedWidget*> stacks;
};

void Collect(QWidget* root, ViewParts& parts) {
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Child windows such as dialogs are not part of this view, and menus get their letters in
        // AssignMenuMnemonics.
        if (w == nullptr || w->isWindow() || qobject_cast<QMenu*>(w) != nullptr) continue;
        if (auto* tab = qobject_cast<QTabWidget*>(w)) {
            parts.tabs.push_back(tab);
            continue;
        }
        if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
            parts.stacks.push_back(stack);
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            parts.labels.push_back(label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Buttons that a tab bar holds as direct children are left out.
            if (qobject_cast<QTabBar*>(w->parentWidget()) == nullptr) parts.buttons.push_back(button);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            parts.groups.push_back(group);
        }
        Collect(w, parts);
    }
}

// A buddy already set wins over the layout. Otherwise the search starts at the layout of the
// label's parent widget; without one there is no field.
QWidget* BuddyFor(QLabel* label) {
    if (label->buddy() != nullptr) return label->buddy();
    QWidget* parent = label->parentWidget();
    return parent != nullptr ? FieldAfter(parent->layout(), label) : nullptr;
}

void AddTaken(QString& taken, const QString& caption) {
    const QChar c = MnemonicOf(caption);
    if (!c.isNull()) taken += c;
}

// The position in each caption to mark, or -1: each caption gets a letter
// of its own (not in taken, none twice), as many captions as can be served
// (a maximum matching of captions and letters); word starts come first.
std::vector<int> MatchMnemonics(const std::vector<QString>& captions, const QString& taken) {
    const std::size_t n = captions.size();
    std::vector<std::vector<std::pair<QChar, int>>> choices(n);  // letter, position
    for (std::size_t i = 0; i < n; ++i) {
        const QString& c = captions[i];
        for (int pass = 0; pass < 2; ++pass) {
            for (qsizetype k = 0; k < c.size(); ++k) {
                const bool wordStart = k == 0 || !c.at(k - 1).isLetterOrNumber();
                // Word starts are listed in the first pass and all other positions in the second,
                // so each list is in order of preference.
                if (pass == 0 ? !wordStart : wordStart) continue;
                const QChar letter = c.at(k).toLower();
                if (!c.at(k).isLetterOrNumber() || taken.contains(letter)) continue;
                bool known = false;
                // A letter is listed once per caption, at its preferred place: in "Datum der Tat"
                // the t is the one at position 10, a word start, not the earlier one at 2.
                for (const auto& choice : choices[i]) known = known || choice.first == letter;
                if (!known) choices[i].emplace_back(letter, static_cast<int>(k));
            }
        }
    }
    std::map<QChar, int> owner;  // letter -> caption
    std::vector<int> chosen(n, -1);  // index into choices
    // Tries to give caption i a letter, moving the present owner to another one if need be. With
    // "Ab" and "A", the first takes a; the second has only a, so the first moves to b and the
    // result is "A&b" and "&A". Assignments change only on success, so a caption once served may
    // change its letter but does not lose it. The set seen lets each letter be tried once per
    // attempt, which ends the recursion.
    std::function<bool(int, std::set<QChar>&)> place = [&](int i, std::set<QChar>& seen) {
        for (std::size_t j = 0; j < choices[i].size(); ++j) {
            const QChar letter = choices[i][j].first;
            if (!seen.insert(letter).second) continue;
            const auto it = owner.find(letter);
            if (it == owner.end() || place(it->second, seen)) {
                owner[letter] = i;
                chosen[i] = static_cast<int>(j);
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Each caption needs a fresh set, or letters tried for an earlier one would be closed to
        // it.
        std::set<QChar> seen;
        place(static_cast<int>(i), seen);
    }
    std::vector<int> at(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (chosen[i] >= 0) at[i] = choices[i][chosen[i]].second;
    return at;
}

// Walks one view: notes the letters already used, gives the form labels
// theirs, then each page of the view's tab and stacked widgets as a view of
// its own (or only lists the views when assign is false).
void WalkView(QWidget* root, const QString& name, QString taken, bool assign, std::vector<MnemonicView>* views,
              const std::vector<QString>& inherited) {
    ViewParts parts;
    Collect(root, parts);
    MnemonicView view;
    view.name = name;
    view.captions = inherited;
    // All letters in use are gathered before the first new one is given out. taken is this call's
    // own copy, so letters added here reach the pages below but not the caller or a neighbouring
    // page.
    for (QAbstractButton* b : parts.buttons) AddTaken(taken, b->text());
    for (QGroupBox* g : parts.groups) AddTaken(taken, g->title());
    for (QTabWidget* t : parts.tabs)
        for (int i = 0; i < t->count(); ++i) AddTaken(taken, t->tabText(i));
    std::vector<std::pair<QLabel*, QWidget*>> formLabels;
    for (QLabel* l : parts.labels) {
        // A label with a buddy is taken as a form label whatever its text; one without must be a
        // plain caption with a field after it.
        if (l->buddy() != nullptr) {
            AddTaken(taken, l->text());
            formLabels.emplace_back(l, l->buddy());
        } else if (IsPlainCaption(l)) {
            if (QWidget* field = BuddyFor(l)) formLabels.emplace_back(l, field);
        }
    }
    if (assign) {
        std::vector<std::pair<QLabel*, QWidget*>> open;
        for (auto& entry : formLabels) {
            const QChar letter = MnemonicOf(entry.first->text());
            // Only labels without a mark go into the matching. In "A & B" the character after the
            // "&" is a space, so such a label is neither given a letter nor a buddy here.
            if (letter.isNull())
                open.push_back(entry);
            else if (letter.isLetterOrNumber() && entry.first->buddy() == nullptr)
                entry.first->setBuddy(entry.second);  // a letter of its own already
        }
        std::vector<QString> captions;
        for (auto& entry : open) captions.push_back(entry.first->text());
        const std::vector<int> at = MatchMnemonics(captions, taken);
        for (std::size_t i = 0; i < open.size(); ++i) {
            // No letter was left for this label: its text stays and no buddy is set.
            if (at[i] < 0) continue;
            QString text = captions[i];
            text.insert(at[i], QLatin1Char('&'));
            open[i].first->setText(text);
            // QLabel acts on its mnemonic only when it has a buddy, so text and buddy are set
            // together.
            open[i].first->setBuddy(open[i].second);
            AddTaken(taken, text);
        }
    }
    if (views != nullptr) {
        for (QAbstractButton* b : parts.buttons)
            if (!MnemonicOf(b->text()).isNull()) view.captions.push_back(b->text());
        for (QGroupBox* g : parts.groups)
            if (!MnemonicOf(g->title()).isNull()) view.captions.push_back(g->title());
        for (QTabWidget* t : parts.tabs)
            for (int i = 0; i < t->count(); ++i)
                if (!MnemonicOf(t->tabText(i)).isNull()) view.captions.push_back(t->tabText(i));
        // Form labels are listed even without a mnemonic, unlike the captions above, so that the
        // list also shows labels left without a letter.
        for (auto& [label, field] : formLabels) {
            view.captions.push_back(label->text());
            view.formLabels.push_back(label->text());
        }
        views->push_back(view);
    }
    // Holds the inherited captions and this view's own, because a page is on screen together with
    // everything around it.
    const std::vector<QString> outer = view.captions;
    for (QTabWidget* t : parts.tabs)
        for (int i = 0; i < t->count(); ++i)
            WalkView(t->widget(i), t->widget(i)->objectName(), taken, assign, views, outer);
    for (QStackedWidget* s : parts.stacks)
        for (int i = 0; i < s->count(); ++i)
            WalkView(s->widget(i), s->widget(i)->objectName(), taken, assign, views, outer);
}

}  // namespace

void AssignMenuMnemonics(QMenu& menu) {
    QString taken;
    const QList<QAction*> actions = menu.actions();
    // Marks already present are collected from the whole menu first, so that an early entry cannot
    // take the letter of a later one.
    for (QAction* a : actions) AddTaken(taken, a->text());
    for (QAction* a : actions) {
        if (a->isSeparator() || a->text().trimmed().isEmpty() || !MnemonicOf(a->text()).isNull()) continue;
        const QString text = WithMnemonic(a->text(), taken);
        // Unchanged text means that no free letter was found. Entries are served in menu order,
        // each taking the first letter it can get; earlier ones are not moved to make room.
        if (text == a->text()) continue;
        a->setText(text);
        AddTaken(taken, text);
    }
}

void AssignMnemonics(QWidget& window) {
    WalkView(&window, QString(), QString(), true, nullptr, {});
    // findChildren goes down through all levels, so menus below other widgets or menus are found
    // too. Each starts with an empty list of taken letters.
    for (QMenu* menu : window.findChildren<QMenu*>()) AssignMenuMnemonics(*menu);
}

// Changes no caption and no buddy. Called after AssignMnemonics it shows the letters given out,
// called before it the marks the captions came with.
std::vector<MnemonicView> MnemonicViews(QWidget& window) {
    std::vector<MnemonicView> views;
    WalkView(&window, QString(), QString(), false, &views, {});
    return views;
}

}  // namespace kx
