/*
 * Shows a report template in a dialog for editing: a tree of page, bands and objects, a table of
 * the chosen item's properties and a preview with sample data. Tree items hold only indices into
 * pointer lists, and table rows hold getters and setters bound to the template's members. Adding
 * or deleting can move those members in memory, so such edits end in Changed, which rebuilds the
 * tree, the pointers and the rows before redrawing the preview. A single property edit keeps the
 * tree and redraws only the preview. Saving accepts only a template that reads back.
 */
#include "platform/reports/template_designer.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QToolBar>
#include <QToolButton>
#include <QMenu>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <set>

#include "platform/reports/page_preview.h"
#include "platform/reports/template_report.h"
#include "platform/ui/user_interface.h"

namespace kx::reports {

namespace {

constexpr int kItemKind = Qt::UserRole;       // 0 page, 1 band, 2 object
constexpr int kItemIndex = Qt::UserRole + 1;  // into the designer's band or object list

const QString kCaption = QStringLiteral("Berichtsdesigner");

// Note 3 of the header: three rows of sample values.
class DesignerSampleRows : public TemplateDataset {
public:
    using TemplateDataset::TemplateDataset;
    void First() override { row_ = 0; }
    void Next() override { ++row_; }
    bool Eof() const override { return row_ >= 3; }
    // Answers for whatever field is asked: "Preis" reads "Preis 1", "Preis 2" and "Preis 3", then
    // Eof ends the run at row_ 3.
    bool Value(const QString& field, QVariant& value) const override {
        value = QStringLiteral("%1 %2").arg(field).arg(row_ + 1);
        return true;
    }

private:
    int row_ = 0;
};

QString DesignerNumber(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

// A millimetre value as typed ("12,5" or "12.5"); false for anything else.
bool DesignerParseMm(const QString& text, double& out, bool allowNegative = false) {
    // Comma and point both count as the decimal separator, so grouped digits are refused:
    // "1.234,5" becomes "1.234.5", which isn't a number. out is written only after the checks have
    // passed, so a refused entry leaves the caller's value alone.
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > KxrLimits::kMaxMm || (!allowNegative && v < 0)) return false;
    out = v;
    return true;
}

QString DesignerYesNo(bool v) { return v ? QStringLiteral("Ja") : QStringLiteral("Nein"); }
bool DesignerParseYesNo(const QString& text, bool& out) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("Ja"), Qt::CaseInsensitive) == 0) out = true;
    else if (t.compare(QLatin1String("Nein"), Qt::CaseInsensitive) == 0) out = false;
    else return false;
    return true;
}

// Looks a typed choice up by its caption, ignoring case and outer spaces. An unknown caption
// returns false and leaves out as it was. DesignerChoiceText is the way back and gives an empty
// text for a value not listed.
template <class T>
bool DesignerParseChoice(const QString& text, const std::vector<std::pair<QString, T>>& choices, T& out) {
    for (const auto& c : choices)
        if (c.first.compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
            out = c.second;
            return true;
        }
    return false;
}
template <class T>
QString DesignerChoiceText(const std::vector<std::pair<QString, T>>& choices, T value) {
    for (const auto& c : choices)
        if (c.second == value) return c.first;
    return QString();
}

const std::vector<std::pair<QString, TextAnchor>>& DesignerAligns() {
    static const std::vector<std::pair<QString, TextAnchor>> v = {{QStringLiteral("links"), TextAnchor::Left},
                                                                  {QStringLiteral("zentriert"), TextAnchor::Centre},
                                                                  {QStringLiteral("rechts"), TextAnchor::Right}};
    return v;
}

// Gathers the dataset names of bands and objects at every depth. The set keeps one entry per
// spelling, so a dataset used by several bands gets one sample source.
void DesignerCollectDatasets(const std::vector<TemplateBand>& bands, std::set<QString>& names) {
    for (const auto& b : bands) {
        if (!b.dataset.isEmpty()) names.insert(b.dataset);
        for (const auto& o : b.objects)
            if (!o.dataset.isEmpty()) names.insert(o.dataset);
        DesignerCollectDatasets(b.bands, names);
    }
}

}  // namespace

// Widgets come first, then the layouts, then the signal connections. The widgets start without a
// parent and get one when the splitters and layouts take them. No file is loaded yet; Open does
// that and fills the tree and the preview.
TemplateDesigner::TemplateDesigner(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TemplateDesigner"));
    setWindowTitle(kCaption);
    resize(1100, 750);

    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("tvObjects"));
    tree_->setHeaderLabels({QStringLiteral("Objekt"), QStringLiteral("Art")});
    table_ = new QTableWidget(0, 2);
    table_->setObjectName(QStringLiteral("tblProperties"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    preview_ = new PagePreview;
    preview_->setObjectName(QStringLiteral("pvPreview"));
    preview_->SetThumbnailsVisible(false);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("lblStatus"));
    save_ = new QPushButton(QStringLiteral("&Speichern"));
    save_->setObjectName(QStringLiteral("btSave"));
    close_ = new QPushButton(QStringLiteral("S&chließen"));
    close_->setObjectName(QStringLiteral("btClose"));

    auto* left = new QSplitter(Qt::Vertical);
    left->addWidget(tree_);
    left->addWidget(table_);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(left);
    split->addWidget(preview_);
    split->setStretchFactor(1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(save_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    MakeToolBar(layout);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { FillProperties(); });
    // Fires for cells set by code as well as for those typed by the user; PropertyEdited tells
    // them apart by filling_. Column 0 holds the labels and never counts as an edit.
    connect(table_, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (column == 1) PropertyEdited(row);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        QString error;
        if (Save(&error)) status_->setText(QStringLiteral("Gespeichert: %1").arg(QFileInfo(fileName_).fileName()));
        else Ui().MessageBox(error, kCaption, UiIcon::Error);
    });
    connect(close_, &QPushButton::clicked, this, &TemplateDesigner::reject);
}

TemplateDesigner::~TemplateDesigner() = default;

// ReadKxrFile runs first: when it throws, the template, the file name and the modified flag stay
// as they were. FillTree must follow the assignment, since the old tree pointers no longer match
// the bands.
void TemplateDesigner::Open(const QString& path) {
    template_ = ReadKxrFile(path);
    fileName_ = path;
    modified_ = false;
    setWindowTitle(kCaption + QStringLiteral(" - ") + QFileInfo(path).fileName());
    FillTree();
    RefreshPreview();
}

bool TemplateDesigner::Save(QString* error) {
    // Only a template that reads back is written (a data field given half,
    // margins that leave no room are refused as in a file).
    try {
        // The result is dropped; only the exception matters. The check is done in memory, so a
        // refused template never touches the file on disk.
        ReadKxr(WriteKxr(template_), QFileInfo(fileName_).fileName());
    } catch (const TemplateError& e) {
        if (error) *error = QStringLiteral("Die Vorlage wird nicht gespeichert: %1").arg(e.Message());
        return false;
    }
    if (!WriteKxrFile(template_, fileName_, error)) return false;
    modified_ = false;
    return true;
}

// Declining the question closes the dialog and drops the changes; agreeing closes it only if Save
// succeeds. The close button and Esc both arrive here.
void TemplateDesigner::reject() {
    if (modified_ && Ui().Confirm(QStringLiteral("Die Vorlage „%1“ wurde geändert. Sollen die Änderungen gespeichert werden?")
                                      .arg(QFileInfo(fileName_).fileName()),
                                  kCaption)) {
        QString error;
        if (!Save(&error)) {
            Ui().MessageBox(error, kCaption, UiIcon::Error);
            return;  // stays open: nothing is lost
        }
    }
    QDialog::reject();
}

// ---- adding, removing, moving and sizing (note 5) ----------------------------------------

namespace {

struct DesignerBandChoice {
    const char* action;
    const char* caption;
    TemplateBandKind kind;
    const char* stem;
    double height;
};
// Stems pass through QLatin1String, so they stay plain ASCII, as "Seitenfuss" does; captions are
// read as UTF-8 and may hold umlauts. A band kind not listed here can't be added: AddBand finds no
// entry and returns.
const DesignerBandChoice kDesignerBands[] = {
    {"actAddTitle", "Berichtstitel", TemplateBandKind::Title, "Titel", 10},
    {"actAddPageHeader", "Seitenkopf", TemplateBandKind::PageHeader, "Seitenkopf", 10},
    {"actAddMaster", "Stammdaten", TemplateBandKind::Master, "Stammdaten", 6},
    {"actAddSummary", "Zusammenfassung", TemplateBandKind::Summary, "Zusammenfassung", 10},
    {"actAddPageFooter", "Seitenfuß", TemplateBandKind::PageFooter, "Seitenfuss", 8},
};

struct DesignerObjectChoice {
    const char* action;
    const char* caption;
    TemplateObjectKind kind;
    const char* stem;
    double width, height;
};
// The line's height of 0 makes a new line run level. AddObject takes its starting sizes in mm from
// here, so a barcode begins at 40 x 15.
const DesignerObjectChoice kDesignerObjects[] = {
    {"actAddMemo", "Textfeld", TemplateObjectKind::Memo, "Memo", 40, 5},
    {"actAddPicture", "Bild", TemplateObjectKind::Picture, "Picture", 20, 20},
    {"actAddLine", "Linie", TemplateObjectKind::Line, "Line", 50, 0},
    {"actAddShape", "Rechteck", TemplateObjectKind::Shape, "Shape", 30, 10},
    {"actAddCheckBox", "Kontrollkästchen", TemplateObjectKind::CheckBox, "CheckBox", 4, 4},
    {"actAddBarcode", "Strichcode", TemplateObjectKind::Barcode, "Barcode", 40, 15},
};

// The band list that holds the band, and its place in it.
std::vector<TemplateBand>* DesignerOwnerOf(std::vector<TemplateBand>& bands, const TemplateBand* band,
                                           TemplateBand** parent, TemplateBand* above = nullptr) {
    // Matches by address, not by name, because names may repeat. Nested lists are searched depth
    // first, each with its own band handed down as above; a match in the top list sets parent to
    // nullptr. The returned list is the one to erase from.
    for (auto& b : bands) {
        if (&b == band) {
            *parent = above;
            return &bands;
        }
        if (auto* found = DesignerOwnerOf(b.bands, band, parent, &b)) return found;
    }
    return nullptr;
}

void DesignerCollectNames(const std::vector<TemplateBand>& bands, std::set<QString>& names) {
    for (const auto& b : bands) {
        names.insert(b.name.toLower());
        for (const auto& o : b.objects) names.insert(o.name.toLower());
        DesignerCollectNames(b.bands, names);
    }
}

}  // namespace

// The two menu buttons only open their menus; the work is done in the actions' handlers, which
// read the tree's current item when they run.
void TemplateDesigner::MakeToolBar(QVBoxLayout* layout) {
    auto* bar = new QToolBar;
    bar->setObjectName(QStringLiteral("tbDesigner"));
    auto action = [this](const QString& name, const QString& text, const QKeySequence& keys = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        // Adding it to the dialog makes its shortcut work in the dialog and its child widgets, and
        // puts it in the list that Action() searches. An entry in a menu or on the bar alone
        // wouldn't do the latter.
        addAction(a);
        return a;
    };
    // A menu of one action per choice; the action adds what it names.
    auto menuOf = [&](const QString& title, const QString& name, const auto& choices, auto add) {
        auto* menu = new QMenu(title, this);
        menu->setObjectName(name);
        for (const auto& c : choices) {
            QAction* a = action(QLatin1String(c.action), QString::fromUtf8(c.caption));
            // add and kind are captured by value: both the parameter and the loop variable are
            // gone when the action fires.
            connect(a, &QAction::triggered, this, [add, kind = c.kind] { add(kind); });
            menu->addAction(a);
        }
        return menu;
    };
    QMenu* bands = menuOf(QStringLiteral("Band einfügen"), QStringLiteral("mnuAddBand"), kDesignerBands,
                          [this](TemplateBandKind kind) { AddBand(kind); });
    QMenu* objects = menuOf(QStringLiteral("Objekt einfügen"), QStringLiteral("mnuAddObject"), kDesignerObjects,
                            [this](TemplateObjectKind kind) { AddObject(kind); });
    for (QMenu* menu : {bands, objects}) {
        auto* button = new QToolButton;
        button->setText(menu->title());
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        bar->addWidget(button);
    }
    bar->addSeparator();
    QAction* remove = action(QStringLiteral("actDelete"), QStringLiteral("Löschen"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(remove, &QAction::triggered, this, [this] { DeleteChosen(); });
    bar->addAction(remove);
    QAction* picture = action(QStringLiteral("actLoadPicture"), QStringLiteral("Bild laden …"));
    connect(picture, &QAction::triggered, this, [this] {
        TemplateObject* o = ChosenObject();
        if (!o || o->kind != TemplateObjectKind::Picture) {
            status_->setText(QStringLiteral("Bitte zuerst ein Bild wählen."));
            return;
        }
        const QString file = Ui().OpenFileName({QStringLiteral("Bild laden"), QFileInfo(fileName_).absolutePath(),
                                                QStringLiteral("Bilder (*.png *.jpg *.jpeg)"), QString()});
        if (file.isEmpty()) return;
        QFile f(file);
        QByteArray bytes;
        // The size is checked before reading, so an oversized file is never loaded. Too large,
        // unopenable and empty files all end with empty bytes and share one message with files
        // that don't decode.
        if (f.size() <= KxrLimits::kMaxImageBytes && f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        if (bytes.isEmpty() || QImage::fromData(bytes).isNull()) {
            Ui().MessageBox(QStringLiteral("Die Datei „%1“ ist kein lesbares PNG- oder JPEG-Bild bis %2 MB.")
                                .arg(QFileInfo(file).fileName())
                                .arg(KxrLimits::kMaxImageBytes >> 20),
                            kCaption, UiIcon::Error);
            return;
        }
        // The file's own bytes are stored, not the decoded image, which served only as a check.
        o->imageData = bytes;
        Changed(o->name);
    });
    bar->addAction(picture);
    bar->addSeparator();
    // Each step fills either the move pair or the size pair and leaves the other at 0; the handler
    // picks MoveChosen or SizeChosen by that.
    const struct {
        const char* name;
        const char* text;
        QKeyCombination keys;
        double dx, dy, dw, dh;
    } steps[] = {
        {"actMoveLeft", "Nach links", Qt::CTRL | Qt::Key_Left, -kMoveStepMm, 0, 0, 0},
        {"actMoveRight", "Nach rechts", Qt::CTRL | Qt::Key_Right, kMoveStepMm, 0, 0, 0},
        {"actMoveUp", "Nach oben", Qt::CTRL | Qt::Key_Up, 0, -kMoveStepMm, 0, 0},
        {"actMoveDown", "Nach unten", Qt::CTRL | Qt::Key_Down, 0, kMoveStepMm, 0, 0},
        {"actNarrower", "Schmaler", Qt::SHIFT | Qt::Key_Left, 0, 0, -kMoveStepMm, 0},
        {"actWider", "Breiter", Qt::SHIFT | Qt::Key_Right, 0, 0, kMoveStepMm, 0},
        {"actShorter", "Niedriger", Qt::SHIFT | Qt::Key_Up, 0, 0, 0, -kMoveStepMm},
        {"actTaller", "Höher", Qt::SHIFT | Qt::Key_Down, 0, 0, 0, kMoveStepMm},
    };
    for (const auto& st : steps) {
        QAction* a = action(QLatin1String(st.name), QString::fromUtf8(st.text), QKeySequence(st.keys));
        const double dx = st.dx, dy = st.dy, dw = st.dw, dh = st.dh;
        connect(a, &QAction::triggered, this, [this, dx, dy, dw, dh] {
            if (dx != 0 || dy != 0) MoveChosen(dx, dy);
            else SizeChosen(dw, dh);
        });
        bar->addAction(a);
    }
    layout->addWidget(bar);
}

QAction* TemplateDesigner::Action(const QString& objectName) const {
    for (QAction* a : actions())
        if (a->objectName() == objectName) return a;
    return nullptr;
}

// nullptr for the page, a band or no selection. The pointer leads into the template and must not
// be kept across an insert or erase there.
TemplateObject* TemplateDesigner::ChosenObject() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item || item->data(0, kItemKind).toInt() != 2) return nullptr;
    const int index = item->data(0, kItemIndex).toInt();
    return index >= 0 && static_cast<size_t>(index) < objectOf_.size() ? objectOf_[static_cast<size_t>(index)] : nullptr;
}

// For a chosen object this is the band that holds it, so an object can be added beside a chosen
// one.
TemplateBand* TemplateDesigner::ChosenBand() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return nullptr;
    const int kind = item->data(0, kItemKind).toInt();
    // A negative index wraps to a huge one here and fails the size checks below.
    const size_t index = static_cast<size_t>(item->data(0, kItemIndex).toInt());
    if (kind == 1 && index < bandOf_.size()) return bandOf_[index];
    if (kind == 2 && index < bandOfObject_.size()) return bandOfObject_[index];
    return nullptr;
}

// Counts up from 1 to the first free number, ignoring case: with "Memo1" and "memo2" in the
// template, the stem "Memo" gives "Memo3". Bands and objects share one set of names.
QString TemplateDesigner::UnusedName(const QString& stem) const {
    std::set<QString> names;
    DesignerCollectNames(template_.bands, names);
    for (int i = 1;; ++i) {
        const QString name = stem + QString::number(i);
        if (!names.count(name.toLower())) return name;
    }
}

// The common end of adding, deleting, moving and sizing. The order matters: FillTree renews the
// pointers and selects the page, then SelectItem restores a selection by name. An empty name
// leaves the page chosen.
void TemplateDesigner::Changed(const QString& select) {
    modified_ = true;
    FillTree();
    if (!select.isEmpty()) SelectItem(select);
    RefreshPreview();
}

// Adds a band to the top level only. Apart from master data bands, a kind already in the top list
// is refused with a message.
void TemplateDesigner::AddBand(TemplateBandKind kind) {
    const DesignerBandChoice* choice = nullptr;
    for (const auto& c : kDesignerBands)
        if (c.kind == kind) choice = &c;
    if (!choice) return;
    auto& bands = template_.bands;
    auto at = [&bands](std::initializer_list<TemplateBandKind> kinds) {
        for (size_t i = 0; i < bands.size(); ++i)
            for (TemplateBandKind k : kinds)
                if (bands[i].kind == k) return i;
        return bands.size();
    };
    if (kind != TemplateBandKind::Master)
        for (const auto& b : bands)
            if (b.kind == kind) {
                status_->setText(QStringLiteral("Die Vorlage hat schon ein Band der Art „%1“ („%2“).")
                                     .arg(BandKindCaption(kind), b.name));
                return;
            }
    // Where the band goes: the title first, the page header after it; a
    // master data band and the summary before what follows them, the page
    // footer last.
    size_t index = bands.size();
    // With title, master data and page footer present, a page header goes to index 1, before the
    // master data, and a summary to index 2, before the footer. A second master data band also
    // lands at 2, after the first.
    switch (kind) {
        case TemplateBandKind::Title:
            index = 0;
            break;
        case TemplateBandKind::PageHeader:
            index = at({TemplateBandKind::ColumnHeader, TemplateBandKind::Master, TemplateBandKind::Group,
                        TemplateBandKind::Summary, TemplateBandKind::PageFooter});
            break;
        case TemplateBandKind::Master:
            index = at({TemplateBandKind::Summary, TemplateBandKind::PageFooter});
            break;
        case TemplateBandKind::Summary:
            index = at({TemplateBandKind::PageFooter});
            break;
        default:
            break;
    }
    TemplateBand band;
    band.kind = kind;
    band.name = UnusedName(QLatin1String(choice->stem));
    band.height = choice->height;
    // With a dataset name from the start, the new band gets sample rows in the preview, as
    // DesignerCollectDatasets picks the name up.
    if (kind == TemplateBandKind::Master) band.dataset = QStringLiteral("rptDBDataset1");
    const QString name = band.name;
    // Inserting can move the bands in memory, so the tree's pointers may be stale until Changed
    // rebuilds them. That's also why the name was copied before the move.
    bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(index), std::move(band));
    Changed(name);
    status_->setText(QStringLiteral("Band „%1“ eingefügt.").arg(name));
}

// The new object goes into the chosen band, or into the band of the chosen object, at the end of
// its object list. A 15 mm barcode placed at top 0 stretches a 6 mm band to 15.
void TemplateDesigner::AddObject(TemplateObjectKind kind) {
    TemplateBand* band = ChosenBand();
    if (!band) {
        status_->setText(QStringLiteral("Bitte zuerst das Band wählen, in das das Objekt soll."));
        return;
    }
    const DesignerObjectChoice* choice = nullptr;
    for (const auto& c : kDesignerObjects)
        if (c.kind == kind) choice = &c;
    if (!choice) return;
    if (band->objects.size() >= static_cast<size_t>(KxrLimits::kMaxObjects)) return;
    TemplateObject o;
    o.kind = kind;
    o.name = UnusedName(QLatin1String(choice->stem));
    o.width = choice->width;
    o.height = choice->height;
    if (kind == TemplateObjectKind::Memo) o.text = QStringLiteral("Text");
    if (kind == TemplateObjectKind::Barcode) o.text = QStringLiteral("123456");
    // The band grows to hold the new object.
    band->height = std::max(band->height, o.top + o.height);
    const QString name = o.name;
    band->objects.push_back(std::move(o));
    Changed(name);
    status_->setText(QStringLiteral("Objekt „%1“ eingefügt.").arg(name));
}

void TemplateDesigner::DeleteChosen() {
    QTreeWidgetItem* item = tree_->currentItem();
    const int kind = item ? item->data(0, kItemKind).toInt() : 0;
    if (kind == 2) {
        TemplateObject* o = ChosenObject();
        TemplateBand* band = ChosenBand();
        if (!o || !band) return;
        const QString name = o->name;
        if (!Ui().Confirm(QStringLiteral("Soll das Objekt „%1“ gelöscht werden?").arg(name), kCaption)) return;
        // o points into this same vector, so the pointer difference is its index. Afterwards the
        // later objects have moved down by one and o no longer means the deleted one, hence the
        // copied name.
        band->objects.erase(band->objects.begin() + (o - band->objects.data()));
        const QString bandName = band->name;
        Changed(bandName);
        status_->setText(QStringLiteral("Objekt „%1“ gelöscht.").arg(name));
        return;
    }
    TemplateBand* band = kind == 1 ? ChosenBand() : nullptr;
    if (!band) {
        status_->setText(QStringLiteral("Bitte zuerst das Band oder Objekt wählen, das gelöscht werden soll."));
        return;
    }
    TemplateBand* parent = nullptr;
    std::vector<TemplateBand>* owner = DesignerOwnerOf(template_.bands, band, &parent);
    if (!owner) return;
    // A group header needs its data band or inner group.
    if (parent && parent->kind == TemplateBandKind::Group &&
        (band->kind == TemplateBandKind::Master || band->kind == TemplateBandKind::Group)) {
        status_->setText(QStringLiteral("Der Gruppenkopf „%1“ braucht das Band „%2“; löschen Sie den Gruppenkopf.")
                             .arg(parent->name, band->name));
        return;
    }
    const QString name = band->name;
    if (!Ui().Confirm(QStringLiteral("Soll das Band „%1“ mit allen Objekten und Unterbändern gelöscht werden?").arg(name),
                      kCaption))
        return;
    // Taken before the erase. A top-level band has no parent, so the page is selected once it's
    // gone.
    const QString select = parent ? parent->name : QString();
    owner->erase(owner->begin() + (band - owner->data()));
    Changed(select);
    status_->setText(QStringLiteral("Band „%1“ gelöscht.").arg(name));
}

void TemplateDesigner::MoveChosen(double dx, double dy) {
    TemplateObject* o = ChosenObject();
    if (!o) {
        status_->setText(QStringLiteral("Bitte zuerst ein Objekt wählen."));
        return;
    }
    // Held between 0 and the largest allowed value, so an object stops at the left and top edges.
    // A step against an edge changes nothing and doesn't mark the template as modified.
    const double left = std::clamp(o->left + dx, 0.0, KxrLimits::kMaxMm);
    const double top = std::clamp(o->top + dy, 0.0, KxrLimits::kMaxMm);
    if (left == o->left && top == o->top) return;
    o->left = left;
    o->top = top;
    Changed(o->name);
}

// An object takes both sizes. With a band chosen only the height can change, so a pure width step
// ends in the message.
void TemplateDesigner::SizeChosen(double dw, double dh) {
    if (TemplateObject* o = ChosenObject()) {
        // A line runs any way; other objects keep a size of at least 0.
        const double low = o->kind == TemplateObjectKind::Line ? -KxrLimits::kMaxMm : 0.0;
        const double width = std::clamp(o->width + dw, low, KxrLimits::kMaxMm);
        const double height = std::clamp(o->height + dh, low, KxrLimits::kMaxMm);
        if (width == o->width && height == o->height) return;
        o->width = width;
        o->height = height;
        Changed(o->name);
        return;
    }
    TemplateBand* band = ChosenBand();
    if (!band || dh == 0) {
        status_->setText(QStringLiteral("Bitte zuerst ein Objekt oder (für die Höhe) ein Band wählen."));
        return;
    }
    const double height = std::clamp(band->height + dh, 0.0, KxrLimits::kMaxMm);
    if (height == band->height) return;
    band->height = height;
    Changed(band->name);
}

// Rebuilds the tree and the three pointer lists in one walk, so each item's stored index is its
// pointer's place in the list. Must run after every insert into or erase from the template's band
// and object lists.
void TemplateDesigner::FillTree() {
    // Keeps FillProperties quiet while items come and go; it would otherwise build rows from
    // half-filled lists.
    filling_ = true;
    tree_->clear();
    bandOf_.clear();
    objectOf_.clear();
    bandOfObject_.clear();
    auto* page = new QTreeWidgetItem(tree_, {QStringLiteral("Seite"), PaperSizeName(template_.page.paper)});
    page->setData(0, kItemKind, 0);
    std::function<void(QTreeWidgetItem*, std::vector<TemplateBand>&)> addBands = [&](QTreeWidgetItem* parent,
                                                                                     std::vector<TemplateBand>& bands) {
        for (auto& b : bands) {
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
            item->setText(0, b.name.isEmpty() ? QStringLiteral("(ohne Namen)") : b.name);
            item->setText(1, BandKindCaption(b.kind));
            item->setData(0, kItemKind, 1);
            item->setData(0, kItemIndex, static_cast<int>(bandOf_.size()));
            bandOf_.push_back(&b);
            for (auto& o : b.objects) {
                auto* child = new QTreeWidgetItem(item, {o.name.isEmpty() ? QStringLiteral("(ohne Namen)") : o.name,
                                                         ObjectKindCaption(o.kind)});
                child->setData(0, kItemKind, 2);
                child->setData(0, kItemIndex, static_cast<int>(objectOf_.size()));
                objectOf_.push_back(&o);
                // Runs in step with objectOf_: the same index gives the object and its band.
                bandOfObject_.push_back(&b);
            }
            addBands(item, b.bands);
        }
    };
    addBands(nullptr, template_.bands);
    tree_->expandAll();
    // Released before the page is selected, so the selection can fill the table. The explicit
    // FillProperties call covers the case in which the page was current already and no signal
    // comes.
    filling_ = false;
    tree_->setCurrentItem(page);
    FillProperties();
}

// Compares with the text shown in the first column and takes the first match in tree order, a band
// before its own objects. The page row is skipped, so a band called "Seite" is still found.
// Without a match the selection stays.
bool TemplateDesigner::SelectItem(const QString& name) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kItemKind).toInt() != 0 && (*it)->text(0) == name) {
            tree_->setCurrentItem(*it);
            return true;
        }
    return false;
}

// Builds the table rows for one item. Each row pairs a getter and a setter that refer straight to
// the template's members, so they hold only as long as the bands and objects stay where they are;
// FillTree ends in FillProperties, which replaces them.
std::vector<TemplateDesigner::Property> TemplateDesigner::PropertiesOf(QTreeWidgetItem* item) {
    std::vector<Property> props;
    if (!item) return props;
    // target is a reference parameter; capturing it by reference binds to the member it refers to,
    // so the row still works after this helper has returned.
    auto mm = [&](const QString& label, double& target, bool negative = false) {
        props.push_back({label, [&target] { return DesignerNumber(target); },
                         [&target, negative](const QString& t) { return DesignerParseMm(t, target, negative); }});
    };
    auto text = [&](const QString& label, QString& target) {
        props.push_back({label, [&target] { return target; }, [&target](const QString& t) {
                             if (t.size() > KxrLimits::kMaxTextLength) return false;
                             target = t;
                             return true;
                         }});
    };
    auto yesNo = [&](const QString& label, bool& target) {
        props.push_back({label, [&target] { return DesignerYesNo(target); },
                         [&target](const QString& t) { return DesignerParseYesNo(t, target); }});
    };
    const int kind = item->data(0, kItemKind).toInt();
    const int index = item->data(0, kItemIndex).toInt();
    if (kind == 0) {
        TemplatePage& p = template_.page;
        // Static because the row's functions use the list after this call has returned.
        static const std::vector<std::pair<QString, PaperSize>> papers = {
            {QStringLiteral("A4"), PaperSize::A4}, {QStringLiteral("A5"), PaperSize::A5}, {QStringLiteral("A6"), PaperSize::A6}};
        static const std::vector<std::pair<QString, PageOrientation>> orientations = {
            {QStringLiteral("Hochformat"), PageOrientation::Portrait}, {QStringLiteral("Querformat"), PageOrientation::Landscape}};
        props.push_back({QStringLiteral("Papier"), [&p] { return DesignerChoiceText(papers, p.paper); },
                         [&p](const QString& t) { return DesignerParseChoice(t, papers, p.paper); }});
        props.push_back({QStringLiteral("Ausrichtung"), [&p] { return DesignerChoiceText(orientations, p.orientation); },
                         [&p](const QString& t) { return DesignerParseChoice(t, orientations, p.orientation); }});
        mm(QStringLiteral("Rand links"), p.marginLeft);
        mm(QStringLiteral("Rand oben"), p.marginTop);
        mm(QStringLiteral("Rand rechts"), p.marginRight);
        mm(QStringLiteral("Rand unten"), p.marginBottom);
        props.push_back({QStringLiteral("Spalten"), [&p] { return QString::number(p.columns); }, [&p](const QString& t) {
                             bool ok = false;
                             const int v = t.trimmed().toInt(&ok);
                             if (!ok || v < 1 || v > 4) return false;
                             p.columns = v;
                             return true;
                         }});
        mm(QStringLiteral("Spaltenabstand"), p.columnGap);
        return props;
    }
    if (kind == 1 && index >= 0 && static_cast<size_t>(index) < bandOf_.size()) {
        TemplateBand& b = *bandOf_[static_cast<size_t>(index)];
        text(QStringLiteral("Name"), b.name);
        mm(QStringLiteral("Höhe"), b.height);
        if (b.kind == TemplateBandKind::Master || b.kind == TemplateBandKind::Detail) {
            text(QStringLiteral("Datenquelle"), b.dataset);
            yesNo(QStringLiteral("Drucken wenn leer"), b.printIfEmpty);
        }
        if (b.kind == TemplateBandKind::Group) {
            text(QStringLiteral("Bedingung"), b.condition);
            yesNo(QStringLiteral("Zusammenhalten"), b.keepTogether);
            yesNo(QStringLiteral("Kopf wiederholen"), b.reprint);
            yesNo(QStringLiteral("Neue Seite"), b.newPage);
        }
        return props;
    }
    if (kind == 2 && index >= 0 && static_cast<size_t>(index) < objectOf_.size()) {
        TemplateObject& o = *objectOf_[static_cast<size_t>(index)];
        const bool line = o.kind == TemplateObjectKind::Line;
        text(QStringLiteral("Name"), o.name);
        mm(QStringLiteral("Links"), o.left);
        mm(QStringLiteral("Oben"), o.top);
        // Only lines may have a negative width or height, the same rule as in SizeChosen.
        mm(QStringLiteral("Breite"), o.width, line);
        mm(QStringLiteral("Höhe"), o.height, line);
        if (o.kind == TemplateObjectKind::Memo || o.kind == TemplateObjectKind::Barcode)
            text(QStringLiteral("Text"), o.text);
        if (o.kind == TemplateObjectKind::Memo) {
            text(QStringLiteral("Schrift"), o.font.name);
            props.push_back({QStringLiteral("Schriftgröße"), [&o] { return DesignerNumber(o.font.sizePt); },
                             [&o](const QString& t) {
                                 // Parsed into a local value first, since the range of 1 to 200 pt
                                 // is checked after the parse. The millimetre parser serves for
                                 // its comma handling: "9,5" is taken, "0,5" is refused.
                                 double v = 0;
                                 if (!DesignerParseMm(t, v) || v < 1 || v > 200) return false;
                                 o.font.sizePt = v;
                                 return true;
                             }});
            yesNo(QStringLiteral("Fett"), o.font.bold);
            yesNo(QStringLiteral("Kursiv"), o.font.italic);
            props.push_back({QStringLiteral("Ausrichtung"), [&o] { return DesignerChoiceText(DesignerAligns(), o.align); },
                             [&o](const QString& t) { return DesignerParseChoice(t, DesignerAligns(), o.align); }});
            // Shows "Ja" only when frame equals FrameAll; any other value reads "Nein". Leaving
            // such a cell at "Nein" keeps that value, because PropertyEdited stops at unchanged
            // text, while typing "Ja" replaces it with FrameAll.
            props.push_back({QStringLiteral("Rahmen"), [&o] { return DesignerYesNo(o.frame == FrameAll); },
                             [&o](const QString& t) {
                                 bool v = false;
                                 if (!DesignerParseYesNo(t, v)) return false;
                                 o.frame = v ? static_cast<unsigned>(FrameAll) : 0u;
                                 return true;
                             }});
            yesNo(QStringLiteral("Dehnen"), o.stretch);
            text(QStringLiteral("Format"), o.format);
        }
        if (o.kind == TemplateObjectKind::CheckBox) {
            props.push_back({QStringLiteral("Tag"), [&o] { return QString::number(o.tag); }, [&o](const QString& t) {
                                 bool ok = false;
                                 const int v = t.trimmed().toInt(&ok);
                                 if (!ok || v < 0) return false;
                                 o.tag = v;
                                 return true;
                             }});
            yesNo(QStringLiteral("Markiert"), o.checked);
        }
        if (o.kind == TemplateObjectKind::Barcode) yesNo(QStringLiteral("Klartext"), o.showText);
        if (o.kind == TemplateObjectKind::Shape) {
            static const std::vector<std::pair<QString, TemplateShape>> shapes = {
                {QStringLiteral("Rechteck"), TemplateShape::Rectangle},
                {QStringLiteral("abgerundet"), TemplateShape::RoundedRectangle},
                {QStringLiteral("Ellipse"), TemplateShape::Ellipse}};
            props.push_back({QStringLiteral("Form"), [&o] { return DesignerChoiceText(shapes, o.shape); },
                             [&o](const QString& t) { return DesignerParseChoice(t, shapes, o.shape); }});
        }
        if (o.kind == TemplateObjectKind::Line || o.kind == TemplateObjectKind::Shape)
            mm(QStringLiteral("Linienbreite"), o.pen.widthMm);
        // Lines and shapes take no data; the other kinds can be bound to a dataset and a field.
        if (o.kind != TemplateObjectKind::Line && o.kind != TemplateObjectKind::Shape) {
            text(QStringLiteral("Datenquelle"), o.dataset);
            text(QStringLiteral("Datenfeld"), o.field);
        }
    }
    return props;
}

// The flag works both ways: it skips calls made during a rebuild, and it marks the cells set here
// as not typed, so that cellChanged doesn't run the setters.
void TemplateDesigner::FillProperties() {
    if (filling_) return;
    filling_ = true;
    properties_ = PropertiesOf(tree_->currentItem());
    table_->setRowCount(static_cast<int>(properties_.size()));
    for (size_t i = 0; i < properties_.size(); ++i) {
        auto* label = new QTableWidgetItem(properties_[i].label);
        label->setFlags(label->flags() & ~Qt::ItemIsEditable);
        table_->setItem(static_cast<int>(i), 0, label);
        table_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(properties_[i].get()));
    }
    filling_ = false;
}

// Writes a typed value into the template through the row's setter. The tree isn't rebuilt, since
// no list changes and the pointers stay good.
void TemplateDesigner::PropertyEdited(int row) {
    if (filling_ || row < 0 || static_cast<size_t>(row) >= properties_.size()) return;
    Property& p = properties_[static_cast<size_t>(row)];
    QTableWidgetItem* cell = table_->item(row, 1);
    const QString typed = cell ? cell->text() : QString();
    // Unchanged text is no edit. This also keeps precision: 1.256 is shown as "1,26", and
    // confirming that cell leaves 1.256 in the template.
    if (typed == p.get()) return;
    // Note 2: a refused value leaves the template as it was.
    if (!p.set(typed)) {
        // Putting the old value back fires cellChanged again; the flag keeps that from counting as
        // an edit.
        filling_ = true;
        if (cell) cell->setText(p.get());
        filling_ = false;
        status_->setText(QStringLiteral("Ungültiger Wert für „%1“: „%2“").arg(p.label, typed.left(40)));
        return;
    }
    modified_ = true;
    // Cleared before the preview is redone, so that an error reported by RefreshPreview stays
    // visible.
    status_->setText(QString());
    if (QTreeWidgetItem* item = tree_->currentItem(); item && p.label == QLatin1String("Name"))
        item->setText(0, typed);
    RefreshPreview();
}

// Prepares a copy of the template anew with sample data and shows the result. It runs after each
// accepted edit, so it also meets templates that Save would refuse; a failure goes to the status
// line and editing continues.
void TemplateDesigner::RefreshPreview() {
    auto report = std::make_unique<TemplateReport>();
    report->SetTemplate(template_, fileName_);
    std::set<QString> names;
    DesignerCollectDatasets(template_.bands, names);
    std::vector<std::unique_ptr<DesignerSampleRows>> rows;
    for (const QString& name : names) {
        rows.push_back(std::make_unique<DesignerSampleRows>(name));
        report->RegisterDataset(rows.back().get());
    }
    try {
        report->Prepare();
    } catch (const std::exception& e) {
        status_->setText(QStringLiteral("Die Vorschau kann nicht erstellt werden: %1").arg(QString::fromUtf8(e.what())));
    }
    // The sample rows die with this function, but the report lives on in sample_, so it must let
    // go of them here.
    report->ClearDatasets();
    // The preview is given the new pages before sample_ drops the old report, so it isn't left
    // pointing at freed pages.
    preview_->SetPageStore(&report->Pages());
    sample_ = std::move(report);  // the preview reads its pages from here
}

// False for a missing path or a template that can't be read, the latter with a message. True means
// that the designer was shown, not that something was saved.
bool DesignTemplateFile(const QString& path, QWidget* parent) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    TemplateDesigner designer(parent);
    try {
        designer.Open(path);
    } catch (const TemplateError& e) {
        Ui().MessageBox(e.Text(), kCaption, UiIcon::Error);
        return false;
    }
    Ui().ExecDialog(designer);
    return true;
}

}  // namespace kx::reports
