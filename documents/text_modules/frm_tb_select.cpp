/*
 * Lists the library's modules for picking and returns the picked codes as one "+" string, which
 * InsertFromList() expands into text. The area and rating filters live in the library, so each
 * change of a filter writes there first and then rebuilds the grid with FillGrid(). The flag
 * filling_ keeps the controls' own signals from starting another rebuild meanwhile. The area
 * chooser and the row fitting are free functions, because the table window uses them too.
 */
#include "documents/text_modules/frm_tb_select.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QEvent>
#include <algorithm>
#include <optional>

#include "core/program/qvprog.h"
#include "documents/text_modules/text_modules.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_tb_select.h"

namespace kx {
namespace {

// The chooser shows this entry, while the library's filter holds an empty string for the same
// meaning; FillGrid() and SetAreaFilter() convert it.
const QString kTbSelectAll = QStringLiteral("<alle>");

// One value for all windows of the program run. It is empty until Collect() stores the first
// bounds, and again after ForgetBounds().
std::optional<QRect>& TbSelectBounds() {
    static std::optional<QRect> bounds;
    return bounds;
}

}  // namespace

// Setting the index here does not emit activated(), which comes only from the user, so a refill
// does not set off the filter handler connected to that signal.
void FillTextModuleAreaChooser(QComboBox& box, QLabel& label, const QStringList& areas, const QString& area) {
    box.clear();
    box.addItem(kTbSelectAll);
    box.addItems(areas);
    QPalette pal = label.palette();
    if (!area.isEmpty()) {
        int index = box.findText(area, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index < 0) {
            // An area without modules is added at the end; otherwise the index would stay -1 and
            // the box would show no entry while the filter is still in force.
            box.addItem(area);
            index = box.count() - 1;
        }
        box.setCurrentIndex(index);
        pal.setColor(QPalette::WindowText, Qt::red);
    } else {
        box.setCurrentIndex(0);
        pal.setColor(QPalette::WindowText, Qt::black);
    }
    label.setPalette(pal);
}

void FitTextModuleRows(QTableWidget& grid, int textColumn) {
    const QFontMetrics fm(grid.font());
    // With a font height of 16, a line spacing of 17 and icons of 16 pixels, one line gives 16 + 6
    // = 22 and two lines give 39.
    const int oneLine = std::max(fm.height(), grid.iconSize().height()) + 6;
    const int twoLines = oneLine + fm.lineSpacing();
    // The cell's margins and, in the library, the star beside the text.
    const int room = grid.columnWidth(textColumn) - grid.iconSize().width() - 14;
    for (int row = 0; row < grid.rowCount(); ++row) {
        QTableWidgetItem* item = grid.item(row, textColumn);
        const QString text = item != nullptr ? item->text() : QString();
        // A line break forces two lines whatever the width. Otherwise the text's width decides:
        // with a column of 400 and icons of 16 pixels, room is 370, so a text of 371 pixels takes
        // the second line.
        const bool wraps = text.contains(QLatin1Char('\n')) || fm.horizontalAdvance(text) > room;
        grid.setRowHeight(row, wraps ? twoLines : oneLine);
        if (item != nullptr) item->setToolTip(wraps ? text : QString());
    }
}

namespace {

// Fits the rows again once the grid has a new width; the stretched text
// column takes its width only after the grid's own resize, so the fit waits
// for the event loop.
class TextModuleRowFitter : public QObject {
public:
    TextModuleRowFitter(QTableWidget& grid, int textColumn)
        : QObject(&grid), grid_(grid), viewport_(grid.viewport()), textColumn_(textColumn) {
        // The viewport also changes its size when a scroll bar appears or goes, which the grid's
        // own size would not show.
        viewport_->installEventFilter(this);
        connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
            if (column == textColumn_) Refit();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Resize) Refit();
        return QObject::eventFilter(watched, event);
    }

private:
    void Refit() {
        // Dragging a column sends many resize signals; while one fit is waiting, further requests
        // are dropped, so that the rows are measured once per turn of the event loop.
        if (pending_) return;
        pending_ = true;
        // Bound to this object, so the call is dropped when the grid and its fitter are destroyed
        // before the timer fires.
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            FitTextModuleRows(grid_, textColumn_);
        });
    }

    QTableWidget& grid_;
    QObject* viewport_;  // compared only: the grid may be going away
    int textColumn_;
    bool pending_ = false;
};

}  // namespace

void KeepTextModuleRowsFitted(QTableWidget& grid, int textColumn) {
    grid.setWordWrap(true);
    grid.setTextElideMode(Qt::ElideRight);
    new TextModuleRowFitter(grid, textColumn);  // owned by the grid
}

TfrmTBSelect::TfrmTBSelect(TQVTextbausteine& library, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBSelect>()), library_(library) {
    ui_->setupUi(this);
    QHeaderView* header = ui_->sgTB->horizontalHeader();
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    ui_->sgTB->setColumnWidth(0, 24);
    ui_->sgTB->setColumnWidth(1, 70);
    ui_->sgTB->setColumnWidth(3, 70);
    KeepTextModuleRowsFitted(*ui_->sgTB, 2);
    ui_->sgTB->installEventFilter(this);
    // lineEdit() is null for a box that is not editable, so cbBereich has to stay editable in the
    // form.
    ui_->cbBereich->lineEdit()->installEventFilter(this);
    connect(ui_->sgTB, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { PickRow(row); });
    connect(ui_->cbBereich, &QComboBox::activated, this,
            [this](int index) { SetAreaFilter(ui_->cbBereich->itemText(index)); });
    connect(ui_->eTBWertung, &QSpinBox::valueChanged, this, [this](int rating) {
        // FillGrid() sets this spin box itself; without the test that would start a second fill
        // inside the first.
        if (filling_) return;
        library_.FilterWertung = rating;
        FillGrid();
    });
    connect(ui_->btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    connect(ui_->sgTB, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Fitting the rows sets tooltips, which also arrives here as a change, but for column 2;
        // the column test drops it.
        if (filling_ || item->column() != 0) return;
        // Setting the data reports a change once more, but the second call writes the same value
        // and the chain ends.
        item->setData(Qt::UserRole, item->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
    });

    if (TbSelectBounds()) {
        setGeometry(*TbSelectBounds());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // On a screen 1920 by 1080 pixels the height becomes 980, unless the minimum is larger.
        // With a width of 500 the left edge is 1919 - 5 - 500 + 1 = 1415, less kFrameRoom.
        const int width = std::max(minimumSizeHint().width(), this->width());
        const int height = std::max(minimumSizeHint().height(), s.height() - 100);
        // The frame's right edge 5 pixels from the screen's.
        setGeometry(s.right() - 5 - kFrameRoom - width + 1, s.top(), width, height);
    }
}

TfrmTBSelect::~TfrmTBSelect() = default;

void TfrmTBSelect::ForgetBounds() { TbSelectBounds().reset(); }

void TfrmTBSelect::Fill() {
    library_.LoadFromFile();
    library_.Sort();
    FillGrid();
}

// Rebuilds the rows from the library and its two filters, then sets the choosers to match. Checks
// made before are not carried over, since each row starts unchecked.
void TfrmTBSelect::FillGrid() {
    filling_ = true;
    if (library_.FilterFachbereich == kTbSelectAll) library_.FilterFachbereich.clear();
    const QString area = library_.FilterFachbereich;
    const int rating = library_.FilterWertung;
    QTableWidget& grid = *ui_->sgTB;
    grid.setRowCount(0);
    for (int i = 0; i < library_.Count(); ++i) {
        const TQVTextbaustein& m = library_.Item(i);
        if (!area.isEmpty() && area != m.Fachbereich) continue;
        // Rating 0 in the filter means no restriction, so it does not look for modules rated 0.
        if (rating != 0 && m.Wertung != rating) continue;
        const int row = grid.rowCount();
        grid.insertRow(row);
        auto* check = new QTableWidgetItem();
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Unchecked);
        check->setData(Qt::UserRole, QStringLiteral("0"));
        check->setTextAlignment(Qt::AlignCenter);
        grid.setItem(row, 0, check);
        auto cell = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return item;
        };
        grid.setItem(row, 1, cell(m.Kuerzel));
        grid.setItem(row, 2, cell(m.Text));
        // The rating follows the area after a dot: area "MA" with rating 3 shows "MA.3", and with
        // rating 0 and no rating filter just "MA".
        const QString shownArea =
            m.Wertung != 0 || rating != 0 ? m.Fachbereich + QLatin1Char('.') + QString::number(m.Wertung) : m.Fachbereich;
        QTableWidgetItem* areaItem = cell(shownArea);
        areaItem->setTextAlignment(Qt::AlignCenter);
        grid.setItem(row, 3, areaItem);
    }
    grid.horizontalHeader()->setVisible(grid.rowCount() > 0);
    FitTextModuleRows(grid, 2);
    ui_->btOK->setEnabled(grid.rowCount() > 0);
    if (grid.rowCount() > 0) grid.setCurrentCell(0, 1);
    grid.setFocus();

    FillTextModuleAreaChooser(*ui_->cbBereich, *ui_->lbBereich, library_.Fachbereiche, area);
    // Must come before filling_ is reset, because a changed value is signalled at once.
    ui_->eTBWertung->setValue(rating);
    filling_ = false;
}

// Also takes typed text, hence the trimming. An area nobody uses gives an empty grid, and the
// chooser keeps it as an entry.
void TfrmTBSelect::SetAreaFilter(const QString& chosen) {
    if (filling_) return;
    const QString area = chosen.trimmed();
    library_.FilterFachbereich = area == kTbSelectAll ? QString() : area;
    FillGrid();
}

int TfrmTBSelect::RowCount() const { return ui_->sgTB->rowCount(); }

void TfrmTBSelect::SetChecked(int row, bool checked) {
    if (QTableWidgetItem* item = ui_->sgTB->item(row, 0)) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TfrmTBSelect::IsChecked(int row) const {
    const QTableWidgetItem* item = ui_->sgTB->item(row, 0);
    return item != nullptr && item->checkState() == Qt::Checked;
}

// Checks the row and closes the dialog, so Collect() finds it together with the rows checked
// earlier. An invalid row, such as -1 in an empty grid, does nothing.
void TfrmTBSelect::PickRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    SetChecked(row, true);
    accept();
}

bool TfrmTBSelect::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == ui_->sgTB) {
            if (enter) {
                PickRow(ui_->sgTB->currentRow());
                return true;
            }
            if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
                library_.FilterWertung = key->key() - Qt::Key_0;
                FillGrid();
                // The key is consumed here, so the grid does not also use the digit for its search
                // by typing.
                return true;
            }
        } else if (watched == ui_->cbBereich->lineEdit() && enter) {
            SetAreaFilter(ui_->cbBereich->currentText());
            // Consumed, because Enter would otherwise travel on to the dialog and could press its
            // default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmTBSelect::btHelpClick() {
    TaskDialogSpec spec;
    spec.title = QVProg != nullptr ? QVProg->ProductName : QString();
    spec.instruction = QStringLiteral("Textbausteine aus Liste auswählen");
    spec.content = QStringLiteral(
        "Mit einem <b>Doppelklick</b> auf eine Zeile wird der Textbaustein sofort in den Text eingefügt.<br><br>"
        "Mehrere Textbausteine wählen Sie aus, indem Sie in der Spalte <b>M</b> die Kästchen ankreuzen und dann "
        "auf <b>Übernehmen</b> klicken.<br><br>"
        "Die Liste lässt sich nach <b>Fachbereich</b> und <b>Wertung</b> filtern (die Wertung auch mit den "
        "Zifferntasten 0 bis 9; 0 zeigt alle).<br><br>"
        "Das Fenster kann in der Größe verändert und verschoben werden.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

// Call it once the dialog has closed. The bounds are stored for a cancelled dialog too, and
// geometry() leaves out the frame just as setGeometry() does, so the window does not creep.
// Checked rows "A1" and "B2" give "A1+B2".
QString TfrmTBSelect::Collect(int dialogResult) {
    TbSelectBounds() = geometry();
    if (dialogResult != QDialog::Accepted) return QString();
    QStringList codes;
    for (int row = 0; row < RowCount(); ++row)
        if (IsChecked(row)) codes << ui_->sgTB->item(row, 1)->text();
    return codes.join(QLatin1Char('+'));
}

// --- The library's insertion from the list.

bool TQVTextbausteine::InsertFromList(bool substitute, TTBCodeText& result, TextModuleTarget* target,
                                      QWidget* parent) {
    result = TTBCodeText();
    TfrmTBSelect form(*this, parent);
    // Fill() reloads the library from its file before the dialog is shown, so the list starts from
    // the stored modules.
    form.Fill();
    const QString codes = form.Collect(Ui().ExecDialog(form));
    if (codes.isEmpty()) return false;
    result.Code = codes;
    result.Text = ExpandCodes(codes);
    // Placeholders are substituted after expanding, so that those inside the module texts are
    // covered; without substitute they stay in the result as they are.
    if (substitute) result.Text = SubstitutePlaceholders(result.Text);
    if (target != nullptr) target->InsertTextAtCaret(result.Text);
    return true;
}

}  // namespace kx
