/*
 * Lets the user pick a built-in list or a .kxr template from a tree and leaves the choice in
 * ChosenCaption, with Execute telling whether one was made. The constructor builds the built-in
 * entries once, first the fixed tree and then the groups that depend on what it already offers;
 * Execute rereads the template folders at each call, before it preselects an entry. Selecting a
 * node runs tvFormuChanging, which turns the node's text and item data into the caption to hand on
 * and so switches the buttons. The image index kept in each node doubles as its kind, telling
 * templates and the install entry from built-in lists.
 */
#include "reports/chooser/dbprint_frm.h"

#include <QDir>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <initializer_list>

#include "core/domain/qvschule.h"
#include "core/online/frm_download_formulare.h"
#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "reports/lists/list_dispatcher.h"
#include "ui_dbprint_frm.h"

namespace kx {

// Serves both as the text of the entry shown in a template group without files and as the mark by
// which btPrintClick knows that entry, so the two uses must keep sharing this constant.
const QString TDBPrintFRM::kInstallCaption = QStringLiteral("Neue Formulare installieren...");
const QString kTemplateTwinSuffix = QStringLiteral(" (Formular)");

namespace {

// Keeps the image number itself, since a QIcon cannot be turned back into it. ImageIndex reads it
// to tell what kind of entry a node is.
constexpr int kChooserImageRole = Qt::UserRole + 1;
// A template entry's file name without ".kxr" (its caption may read better).
constexpr int kChooserFileRole = Qt::UserRole + 2;
// A list shown under another caption than the dispatcher's: the dispatcher's.
constexpr int kChooserCaptionRole = Qt::UserRole + 3;

// A small bar chart, drawn where the desktop's icon theme has none.
QIcon ChartImage() {
    // The pixmap must be filled before painting, as a new QPixmap has undefined content. The axes
    // run along the left edge and the bottom row, y = 15.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(60, 60, 60));
    painter.drawLine(1, 15, 15, 15);
    painter.drawLine(1, 1, 1, 15);
    const struct {
        int x, height;
        QColor color;
    } bars[] = {{3, 6, QColor(70, 130, 180)}, {7, 11, QColor(205, 92, 92)}, {11, 8, QColor(60, 160, 90)}};
    // Each bar stands directly on the axis: the first one, height 6, starts at y = 15 - 6 = 9 and
    // fills rows 9 to 14, columns 3 to 5.
    for (const auto& bar : bars) painter.fillRect(bar.x, 15 - bar.height, 3, bar.height, bar.color);
    return QIcon(pixmap);
}

// The pictures of the image indexes the tree uses: the desktop's icon theme,
// else the style's own pictures, so that no entry stands without one.
QIcon ChooserImage(int image) {
    QStyle* style = QApplication::style();
    // The name is tested with hasThemeIcon first, because fromTheme alone would give an empty icon
    // for a name the theme lacks.
    const auto themed = [style](const char* name, QStyle::StandardPixmap fallback) {
        const QString theme = QString::fromLatin1(name);
        return QIcon::hasThemeIcon(theme) ? QIcon::fromTheme(theme) : style->standardIcon(fallback);
    };
    switch (image) {
    case 0: return themed("folder", QStyle::SP_DirIcon);
    case 2: return themed("x-office-document", QStyle::SP_FileDialogDetailedView);
    case 3: return themed("text-x-generic", QStyle::SP_FileIcon);
    case 4: return themed("x-office-spreadsheet", QStyle::SP_FileDialogContentsView);
    case 8: return themed("document-edit", QStyle::SP_FileDialogInfoView);
    case 16: return themed("mail-message-new", QStyle::SP_FileIcon);
    case 18: return QIcon::hasThemeIcon(QStringLiteral("office-chart-bar"))
                        ? QIcon::fromTheme(QStringLiteral("office-chart-bar"))
                        : ChartImage();
    case 19: return themed("folder-download", QStyle::SP_ArrowDown);
    // An index without a case gives an empty icon; the node still keeps the number as its kind.
    default: return {};
    }
}

// The groups of the fixed tree, top-level in this order.
const char* const kGroups[] = {
    "Schülerlisten",     "Datenblätter / Etiketten / Karteikarten", "Gesamtlisten", "Statistik",
    "Schulversäumnisse", "Zusatzformulare",
};

// These texts are handed on as the choice exactly as they stand, since fixed entries carry no
// kChooserCaptionRole. Rewording one changes what the caller of Execute gets, not just the
// display. They show whether or not a routine is registered under the name.
const char* const kGesamtlisten[] = {
    "Schülerliste nach Namen", "Schülerliste nach Klassen", "Schülerliste nach Wohnort", "Schülerliste Ausländer",
    "Schülerliste Aussiedler", "Schülerliste Religion", "Schülerliste Fahrschüler",
    "Schülerliste Betreuungsgruppen nach Gruppen", "Schülerliste Betreuungsgruppen nach Klassen",
    "Schülerliste Förderunterricht", "Schülerliste Wiederholer", "Schülerliste Nichtschwimmer", "Liste Zugänge",
    "Liste Abgänge", "Teilnehmerliste AG/Gruppen/Projekte", "Teilnehmerliste Förderunterricht",
    "Teilnehmerliste Lernmittelausleihe", "Teilnehmerliste Schulessen", "Teilnehmerliste Ganztagsangebote",
    "Unterricht Wahlfächer (WPF, WF, AG)", "Unterricht Religionsunterricht (RE) und Sprachen (HS, FS)",
};

const char* const kStatistik[] = {
    "Klassenübersicht",        "Statistik A",
    "Geburtsjahrgänge",        "Staatsangehörigkeiten",
    "Geburtsmonate",           "Vornamen",
    "Anzahl Schulversäumnisse", "Teilnehmerzahlen Lernmittelausleihe",
    "Anzahl Schullaufbahnempfehlungen",
};

const char* const kSchulversaeumnisse[] = {
    "Übersicht Schulversäumnisse Schule",
    "Übersicht Schulversäumnisse Klassen/Gruppen",
    "Liste Schulversäumnisse nach Schülern",
    "Liste Schulversäumnisse nach Datum",
};

// Kept apart from the lists above because these entries get another image, although they hang
// under the same group.
const char* const kErfassungsboegen[] = {
    "Erfassungsbogen Fehlzeiten Monat (Vordruck)",
    "Erfassungsbogen Fehlzeiten Schuljahr (Vordruck)",
};

// The groups after the fixed tree: every list, form and drawn page of the
// list dispatcher that the groups above do not offer, by what a school
// office prints it for. An entry shows only while the program registered
// its routine; a group without entries is left out.
struct TAddedGroup {
    const char* caption;
    // The image of the entries; the group node itself gets image 0.
    int image;
    // The dispatcher's captions, compared letter for letter with the registered ones. An entry
    // that matches none is dropped here, and a registered list missed that way turns up under
    // "Weitere Listen" instead.
    std::initializer_list<const char*> entries;
};

const TAddedGroup kAddedGroups[] = {
    {"Klassenlisten",
     2,
     {"Klassenliste A", "Klassenliste B", "Klassenliste F (mit Schülerfotos)", "Namensliste", "Adressenliste",
      "Telefonliste", "Geburtstagsliste", "Anwesenheitsliste Elternversammlung", "Schülerfotos",
      "Schülerverzeichnis für Klassenbuch"}},
    {"Klassenformulare",
     2,
     {"Organisationsliste", "Beurteilungsliste", "Konferenzliste", "Checkliste",
      "Schulempfehlungen weiterführende Schule", "Schulabschlüsse", "Schülerkontrollzettel"}},
    {"Etiketten und Ausweise",
     3,
     {"Adressetiketten 1 (Schüler)", "Adressetiketten 1 (Eltern)", "Adressetiketten 2 (Schüler)",
      "Adressetiketten 2 (Eltern)", "Namensschilder A", "Namensschilder B (mit Foto)", "Namensschilder C",
      "Schülerausweise A", "Schülerausweise B", "Schülerausweise C"}},
    {"Karteikarten und Kalender",
     3,
     {"Schülerkarteikarte DIN A4", "Schülerkarteikarte DIN A5", "Schülerkarteikarte DIN A6",
      "Schülerkarteikarte DIN A4 (2 pro Blatt)", "Kalender Schuljahr", "Jahreskalender", "KalenderHaushaltsjahr",
      "Monatskalender", "Wochenplan", "Fotokalender"}},
    {"Notenlisten und Vordrucke",
     8,
     {"allgemeine Zensurenliste A (Halbjahr)", "allgemeine Zensurenliste A (Schuljahr)",
      "allgemeine Zensurenliste B (Halbjahr)", "allgemeine Zensurenliste B (Schuljahr)", "Zensurenliste GS NI",
      "Zensurenliste OS NI", "Zensurenliste HS NI", "Zensurenliste SOS 5-6 NI", "Zensurenliste SOS 7-10 NI",
      "Versäumnisliste (Fehltage)"}},
};

// The drawn forms that the list dispatcher knows by their index names show
// under German captions; choosing one still hands on the dispatcher's name.
const struct {
    // Must equal the registered caption exactly, as it is the key that ChooserCaption looks up.
    const char* caption;  // the dispatcher's
    const char* shown;
} kShownCaptions[] = {
    {"Jahreskalender", "Jahreskalenderblatt (Vordruck)"},
    {"KalenderHaushaltsjahr", "Kalender Haushaltsjahr (Vordruck)"},
    {"Monatskalender", "Monatskalenderblatt (Vordruck)"},
    {"Wochenplan", "Wochenplan (Vordruck)"},
    {"Fotokalender", "Fotokalender (Vordruck)"},
    {"allgemeine Zensurenliste A (Halbjahr)", "Zensurenliste A (Halbjahr)"},
    {"allgemeine Zensurenliste A (Schuljahr)", "Zensurenliste A (Schuljahr)"},
    {"allgemeine Zensurenliste B (Halbjahr)", "Zensurenliste B (Halbjahr)"},
    {"allgemeine Zensurenliste B (Schuljahr)", "Zensurenliste B (Schuljahr)"},
    {"Zensurenliste GS NI", "Zensurenliste Grundschule (Niedersachsen)"},
    {"Zensurenliste OS NI", "Zensurenliste Orientierungsstufe (Niedersachsen)"},
    {"Zensurenliste HS NI", "Zensurenliste Hauptschule (Niedersachsen)"},
    {"Zensurenliste SOS 5-6 NI", "Zensurenliste Sonderschule Klasse 5-6 (Niedersachsen)"},
    {"Zensurenliste SOS 7-10 NI", "Zensurenliste Sonderschule Klasse 7-10 (Niedersachsen)"},
    {"Versäumnisliste (Fehltage)", "Versäumnisliste Fehltage (Vordruck)"},
};

// Registered lists that no group names land here, so that none is lost.
const char* const kFurtherListsGroup = "Weitere Listen";

// Empty while there is no program object. The loaders pass that on as an empty folder, so their
// groups get the install entry instead of templates.
QString ChooserFormsFolder() { return QVProg != nullptr ? QVProg->GetFormsFolder() : QString(); }

// A standard exception while the school's data is read gives an empty state, so that opening the
// chooser does not fail over the folder name it is needed for.
QString ChooserFederalState() {
    try {
        return QVSchule().Bundesland;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The order counts: BuildAddedGroups leaves out what BuildFixedTree has put in the tree, and
// FitTreeToCaptions measures the nodes of both. The selection signal is connected last, so
// building the tree does not run tvFormuChanging.
TDBPrintFRM::TDBPrintFRM(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TDBPrintFRM>()) {
    ui_->setupUi(this);
    BuildFixedTree();
    BuildAddedGroups();
    FitTreeToCaptions();
    ui_->tvFormu->setFocus();
    connect(ui_->tvFormu, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { tvFormuChanging(current); });
    connect(ui_->btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btDownloadFormulare, &QPushButton::clicked, this, [this] { btDownloadFormulareClick(); });
}

// Defined here, where ui_dbprint_frm.h has made the Ui class complete; the unique_ptr needs that
// to delete it.
TDBPrintFRM::~TDBPrintFRM() = default;

// Without a parent the node becomes a top-level entry of the tree. Either way the tree or the
// parent node owns it, so callers must not delete it while it hangs there.
QTreeWidgetItem* TDBPrintFRM::AddNode(QTreeWidgetItem* parent, const QString& caption, int image) {
    auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ui_->tvFormu);
    node->setText(0, caption);
    node->setData(0, kChooserImageRole, image);
    node->setIcon(0, ChooserImage(image));
    return node;
}

void TDBPrintFRM::BuildFixedTree() {
    QTreeWidget* tree = ui_->tvFormu;
    const auto group = [this](const char* caption) { return AddNode(nullptr, QString::fromUtf8(caption), 0); };
    // The first two groups start empty and are filled by LoadTemplates, which finds them by
    // caption. Their texts must therefore stay equal to the literals in LoadListTemplates and
    // LoadFormTemplates. tvFormuChanging also relies on "Schülerlisten" being the first top-level
    // node.
    group(kGroups[0]);
    group(kGroups[1]);
    QTreeWidgetItem* gesamt = group(kGroups[2]);
    for (const char* entry : kGesamtlisten) AddNode(gesamt, QString::fromUtf8(entry), 2);
    QTreeWidgetItem* statistik = group(kGroups[3]);
    for (const char* entry : kStatistik) AddNode(statistik, QString::fromUtf8(entry), 18);
    QTreeWidgetItem* versaeumnisse = group(kGroups[4]);
    for (const char* entry : kSchulversaeumnisse) AddNode(versaeumnisse, QString::fromUtf8(entry), 2);
    for (const char* entry : kErfassungsboegen) AddNode(versaeumnisse, QString::fromUtf8(entry), 8);
    QTreeWidgetItem* zusatz = group(kGroups[5]);
    AddNode(zusatz, QStringLiteral("Geburtstagskalender"), 3);
    AddNode(nullptr, QStringLiteral("Elternbrief"), 3);
    AddNode(nullptr, QStringLiteral("Unfallmeldung"), 3);
    AddNode(nullptr, QStringLiteral("Briefe und Drucksachen"), 16);
    tree->setCurrentItem(nullptr);
}

// Adds the groups of kAddedGroups, cut down to registered lists, and then one group for the
// registered lists still not offered. It must run before templates are loaded, or their names
// would count as offered and could hide a list.
void TDBPrintFRM::BuildAddedGroups() {
    QStringList offered;
    for (QTreeWidgetItem* node : Nodes()) offered << node->text(0);
    const QStringList registered = RegisteredPrintListCaptions();
    // Drops entries that the tree already offers and adds no group when none is left. It changes
    // offered, so the order of the calls decides which group gets a list named in two of them.
    const auto addGroup = [this, &offered](const QString& caption, int image, const QStringList& entries) {
        QStringList shown;
        for (const QString& entry : entries)
            if (!offered.contains(entry)) shown << entry;
        if (shown.isEmpty()) return;
        QTreeWidgetItem* group = AddNode(nullptr, caption, 0);
        for (const QString& entry : shown) {
            QTreeWidgetItem* node = AddNode(group, ChooserCaption(entry), image);
            // Only an entry shown under another text needs the role: "Wochenplan" shows as
            // "Wochenplan (Vordruck)" and keeps "Wochenplan" here for tvFormuChanging to hand on.
            if (node->text(0) != entry) node->setData(0, kChooserCaptionRole, entry);
        }
        // Records the dispatcher's captions, not the shown ones, because the final pass compares
        // with registered captions. With the shown texts, "Wochenplan" would appear a second time
        // under "Weitere Listen".
        offered << caption << shown;
    };
    for (const TAddedGroup& group : kAddedGroups) {
        QStringList entries;
        for (const char* entry : group.entries) {
            const QString caption = QString::fromUtf8(entry);
            if (registered.contains(caption)) entries << caption;
        }
        addGroup(QString::fromUtf8(group.caption), group.image, entries);
    }
    QStringList rest;
    for (const QString& caption : registered)
        if (!offered.contains(caption)) rest << caption;
    addGroup(QString::fromUtf8(kFurtherListsGroup), 2, rest);
    ui_->tvFormu->setCurrentItem(nullptr);
}

// Every caption shows whole: the window is as wide as its widest entry needs
// (at least 560 px), and a longer template name added later gives the tree a
// scroll bar instead of cutting the name.
void TDBPrintFRM::FitTreeToCaptions() {
    QTreeWidget* tree = ui_->tvFormu;
    tree->setTextElideMode(Qt::ElideNone);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    const QFontMetrics fm(tree->font());
    // A tree whose icon size was never set reports an invalid size; the style's small icon size
    // then stands in for it.
    const int icon = tree->iconSize().isValid() ? tree->iconSize().width()
                                                : tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    int widest = 0;
    for (QTreeWidgetItem* node : Nodes()) {
        int depth = 0;
        for (const QTreeWidgetItem* p = node->parent(); p != nullptr; p = p->parent()) ++depth;
        // Adds up indentation, icon, text and 24 pixels of spare room. With an indentation of 20
        // and an icon of 16, an entry one level down whose text takes 300 pixels needs 20 + 16 +
        // 300 + 24 = 360.
        widest = std::max(widest, depth * tree->indentation() + icon + fm.horizontalAdvance(node->text(0)) + 24);
    }
    const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    tree->setMinimumWidth(widest + scrollBar + 2 * tree->frameWidth());
    // Read after the tree's minimum width is set, so that the layout's minimum already includes
    // it. The dialog gets a fixed size of at least 560 by 500, and templates loaded later do not
    // change it.
    const QSize needed = layout() != nullptr ? layout()->minimumSize() : QSize();
    setFixedSize(std::max(560, needed.width()), std::max(500, needed.height()));
}

// Lists every node in the order the open tree would show them, each parent directly before its
// children. Execute needs this order to step from a group to its first entry. The pointers become
// invalid when LoadTemplates deletes entries, so the list must be fetched anew after a refresh.
QList<QTreeWidgetItem*> TDBPrintFRM::Nodes() const {
    QList<QTreeWidgetItem*> out;
    const std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
        out << node;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    for (int i = 0; i < ui_->tvFormu->topLevelItemCount(); ++i) walk(ui_->tvFormu->topLevelItem(i));
    return out;
}

// Gives -1 for no node, which matches none of the images used in the tree.
int TDBPrintFRM::ImageIndex(const QTreeWidgetItem* node) {
    return node != nullptr ? node->data(0, kChooserImageRole).toInt() : -1;
}

// Maps a dispatcher caption to the text shown for it; a caption not in the table comes back
// unchanged.
QString ChooserCaption(const QString& caption) {
    for (const auto& entry : kShownCaptions)
        if (caption == QString::fromUtf8(entry.caption)) return QString::fromUtf8(entry.shown);
    return caption;
}

// Replaces only this one word stem, in both spellings because the replacement is case-sensitive:
// "Schuelerausweis" becomes "Schülerausweis", while the "ue" in a word like "Steuer" stays. The
// result is for display and must not be used to find the file.
QString TemplateDisplayName(const QString& fileBaseName) {
    QString name = fileBaseName;
    name.replace(QStringLiteral("Schueler"), QStringLiteral("Schüler"));
    name.replace(QStringLiteral("schueler"), QStringLiteral("schüler"));
    return name;
}

// Keeps the buttons in step with the choice: both are enabled exactly while the caption is not
// empty. Setting ChosenCaption directly would bypass that.
void TDBPrintFRM::SetChosenCaption(const QString& caption) {
    ChosenCaption = caption;
    ui_->btPrint->setEnabled(!caption.isEmpty());
    ui_->btPreview->setEnabled(ui_->btPrint->isEnabled());
}

void TDBPrintFRM::tvFormuChanging(QTreeWidgetItem* node) {
    if (node == nullptr) {
        SetChosenCaption(QString());
        return;
    }
    // The first top-level node is a group and never a choice, even while it has no children.
    const bool first = ui_->tvFormu->topLevelItemCount() > 0 && node == ui_->tvFormu->topLevelItem(0);
    const QString dispatched = node->data(0, kChooserCaptionRole).toString();
    if (first || node->childCount() > 0)
        SetChosenCaption(QString());
    else
        SetChosenCaption(dispatched.isEmpty() ? node->text(0) : dispatched);
    // For a template the choice is the file name, not the text shown. "Klassenliste A (Formular)"
    // has the file role "Klassenliste A" and so gives "Klassenliste A.kxr". A built-in entry must
    // therefore not be given kTemplateImage.
    if (ImageIndex(node) == kTemplateImage) {
        const QString file = node->data(0, kChooserFileRole).toString();
        SetChosenCaption((file.isEmpty() ? ChosenCaption : file) + QStringLiteral(".kxr"));
    }
    node->setExpanded(true);
}

// Replaces the children of the group with one entry per .kxr file of the folder, or with the
// install entry if there are none. A caption that no node bears leaves the tree as it is.
void TDBPrintFRM::LoadTemplates(const QString& groupCaption, const QString& folder) {
    QTreeWidgetItem* group = nullptr;
    for (QTreeWidgetItem* node : Nodes())
        if (node->text(0) == groupCaption) group = node;
    if (group == nullptr) return;
    // A selected entry that goes leaves nothing selected.
    QTreeWidgetItem* current = ui_->tvFormu->currentItem();
    bool currentGoes = false;
    for (int i = 0; i < group->childCount(); ++i) currentGoes = currentGoes || group->child(i) == current;
    // Done before the entries are deleted: the change signal clears ChosenCaption, so the choice
    // cannot go on naming an entry that is gone.
    if (currentGoes) ui_->tvFormu->setCurrentItem(nullptr);
    // takeChildren hands the nodes over to the caller, so they have to be deleted here.
    qDeleteAll(group->takeChildren());

    QStringList names;
    // An empty path must not reach QDir, which would take it as the current directory and list
    // whatever templates lie there.
    if (!folder.isEmpty()) {
        // Every file of the folder, hidden and system files too.
        const QDir dir(folder);
        names = dir.entryList({QStringLiteral("*.kxr")}, QDir::Files | QDir::Hidden | QDir::System);
    }
    // Sorts by file name, before "ue" is turned into "ü" for display.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // A form whose name a built-in list of the tree has as well ("Klassenliste
    // A") is told apart from it: the two print differently.
    QStringList builtIn;
    for (QTreeWidgetItem* node : Nodes())
        if (node->childCount() == 0 && ImageIndex(node) != kTemplateImage && ImageIndex(node) != kInstallImage)
            builtIn << node->text(0);
    for (const QString& name : names) {
        // Cuts the four characters of ".kxr": "Adressen.kxr" has 12, so the first 8 remain.
        const QString base = name.left(name.size() - 4);
        QString shown = TemplateDisplayName(base);
        if (builtIn.contains(shown, Qt::CaseInsensitive)) shown += kTemplateTwinSuffix;
        QTreeWidgetItem* node = AddNode(group, shown, kTemplateImage);
        node->setData(0, kChooserFileRole, base);
        node->setToolTip(0, base);
    }
    if (names.isEmpty()) AddNode(group, kInstallCaption, kInstallImage);
}

void TDBPrintFRM::LoadListTemplates() {
    const QString forms = ChooserFormsFolder();
    // The subfolder name is appended without a separator, so the forms folder has to end with one.
    // An unknown forms folder is passed on as empty rather than as a bare relative path.
    LoadTemplates(QStringLiteral("Schülerlisten"), forms.isEmpty() ? QString() : forms + QStringLiteral("Schuelerlisten"));
}

void TDBPrintFRM::LoadFormTemplates() {
    const QString forms = ChooserFormsFolder();
    LoadTemplates(QStringLiteral("Datenblätter / Etiketten / Karteikarten"),
                  forms.isEmpty() ? QString() : forms + QStringLiteral("Schuelerformulare"));
}

void TDBPrintFRM::LoadReportCardTemplates() {
    const QString forms = ChooserFormsFolder();
    LoadTemplates(QStringLiteral("Zeugnisse"),
                  forms.isEmpty() ? QString() : forms + QStringLiteral("Zeugnis/Zeugnis ") + ChooserFederalState());
}

void TDBPrintFRM::RefreshTemplateGroups() {
    LoadListTemplates();
    LoadFormTemplates();
    LoadReportCardTemplates();
}

// Runs the dialog and returns true only if it was accepted with a choice made. The old choice is
// cleared first, so that closing the dialog without selecting anything cannot return the previous
// one.
bool TDBPrintFRM::Execute(const QString& preselection) {
    SetChosenCaption(QString());
    PreviewFlag = 0;
    RefreshTemplateGroups();
    const QList<QTreeWidgetItem*> nodes = Nodes();
    // Selects the node after the one named: "Gesamtlisten" leads to its first entry, "Schülerliste
    // nach Namen". If several nodes bear the text, the last match wins; an unknown text selects
    // nothing.
    for (int i = 0; i < nodes.size(); ++i)
        if (nodes[i]->text(0) == preselection && i + 1 < nodes.size()) ui_->tvFormu->setCurrentItem(nodes[i + 1]);
    int result = Ui().ExecDialog(*this);
    if (ChosenCaption.isEmpty()) result = QDialog::Rejected;
    return result == QDialog::Accepted;
}

// Accepts the dialog only for a real entry. A group or an empty choice does nothing, and the
// install entry starts the download and leaves the chooser open.
void TDBPrintFRM::btPrintClick() {
    QTreeWidgetItem* node = ui_->tvFormu->currentItem();
    if (node != nullptr && node->childCount() > 0) return;
    if (ChosenCaption.isEmpty()) return;
    if (ChosenCaption == kInstallCaption) {
        btDownloadFormulareClick();
        return;
    }
    PreviewFlag = 1;
    accept();
}

void TDBPrintFRM::btDownloadFormulareClick() {
    if (QVProg == nullptr || !QVProg->CheckAdminPassword()) return;
    ShowFormDownload(this);
    // Rereads the folders so that new forms appear at once. If the install entry was selected,
    // this removes it and thereby clears the choice.
    RefreshTemplateGroups();
}

void TDBPrintFRM::keyPressEvent(QKeyEvent* event) {
    // Escape does not close the chooser.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // The other keys keep QDialog's own handling, such as Enter pressing the default button.
    QDialog::keyPressEvent(event);
}

}  // namespace kx
