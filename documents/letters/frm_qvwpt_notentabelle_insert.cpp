/*
 * Collects the layout, fonts and cell texts of a grade table in a dialog and inserts the finished
 * table at the caret. The constructor fills the grid with default lines, and UpdateGrid refits it
 * whenever the row or column spin box changes. The grid is the only store for subjects and grade
 * codes, while the two fonts live in members. After OK, Options() gathers everything for
 * MakeGradeTable, whose table goes to InsertTableAtCaret.
 */
#include "documents/letters/frm_qvwpt_notentabelle_insert.h"

#include <QBrush>
#include <QPalette>
#include <QTableWidgetItem>

#include "documents/letters/frm_qvwpt_tabelle_ankreuzfelder.h"
#include "documents/letters/form_tool_window.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_editor.h"
#include "ui_frm_qvwpt_notentabelle_insert.h"

namespace kx {

namespace {
// Grid columns from left to right, starting at 0, so kColumns comes out as their number, 6. The
// header labels in the constructor are listed in the same order and must change along with it.
enum { kNr, kSubject1, kCode1, kSpacer, kSubject2, kCode2, kColumns };
}

TfrmQVWPTNotentabelleInsert::TfrmQVWPTNotentabelleInsert(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmQVWPTNotentabelleInsert>()) {
    ui_->setupUi(this);
    QTableWidget* grid = ui_->sgFaecher;
    grid->setColumnCount(kColumns);
    grid->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Fachname"), QStringLiteral("Notenfeld"),
                                     QString(), QStringLiteral("Fachname"), QStringLiteral("Notenfeld")});
    grid->setColumnHidden(kNr, true);
    for (int c : {kSubject1, kSubject2}) grid->setColumnWidth(c, 150);
    for (int c : {kCode1, kCode2}) grid->setColumnWidth(c, 85);
    grid->setColumnWidth(kSpacer, 20);
    grid->setRowCount(ui_->seZeilen->value());
    const std::vector<GradeTableLine> lines = DefaultGradeTableLines(ui_->seZeilen->value());
    for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
        const GradeTableLine& l = lines[static_cast<size_t>(r)];
        SetCell(r, kSubject1, l.subject1);
        SetCell(r, kCode1, l.code1);
        SetCell(r, kSubject2, l.subject2);
        SetCell(r, kCode2, l.code2);
    }
    // Has to follow the default lines: SetCell may have added rows beyond the spin box value, and
    // this cuts them off again. It also fills the number and spacer columns, which the loop above
    // leaves empty.
    UpdateGrid();
    ui_->btSchriftFaecher->setText(FormFontText(subjectFont_));
    ui_->btSchriftNoten->setText(FormFontText(gradeFont_));
    connect(ui_->seZeilen, &QSpinBox::valueChanged, this, [this] { UpdateGrid(); });
    connect(ui_->seSpalten, &QSpinBox::valueChanged, this, [this] { UpdateGrid(); });
    connect(ui_->btSchriftFaecher, &QPushButton::clicked, this, [this] {
        if (ChooseFormFont(subjectFont_, this)) ui_->btSchriftFaecher->setText(FormFontText(subjectFont_));
    });
    connect(ui_->btSchriftNoten, &QPushButton::clicked, this, [this] {
        if (ChooseFormFont(gradeFont_, this)) ui_->btSchriftNoten->setText(FormFontText(gradeFont_));
    });
    ConnectOkCancel(this, ui_->btOK, ui_->btCancel);
}

TfrmQVWPTNotentabelleInsert::~TfrmQVWPTNotentabelleInsert() = default;

void TfrmQVWPTNotentabelleInsert::SetCell(int line, int column, const QString& text) {
    QTableWidget* grid = ui_->sgFaecher;
    if (line >= grid->rowCount()) grid->setRowCount(line + 1);
    auto* item = new QTableWidgetItem(text);
    if (column == kCode1 || column == kCode2) {
        item->setTextAlignment(Qt::AlignCenter);
        item->setBackground(palette().brush(QPalette::Button));
    }
    grid->setItem(line, column, item);
}

// Fits rows and visible columns to the spin boxes. Going from 12 rows to 10 deletes the last two
// with their texts, and going back to 12 brings empty rows. Hidden columns keep their cells, so
// switching to one pair and back loses nothing.
void TfrmQVWPTNotentabelleInsert::UpdateGrid() {
    QTableWidget* grid = ui_->sgFaecher;
    grid->setRowCount(ui_->seZeilen->value());
    for (int r = 0; r < grid->rowCount(); ++r) {
        auto* nr = new QTableWidgetItem(QString::number(r + 1));
        grid->setItem(r, kNr, nr);
        auto* spacer = new QTableWidgetItem();
        // Without flags the gap between the two pairs can be neither selected nor edited.
        spacer->setFlags(Qt::NoItemFlags);
        grid->setItem(r, kSpacer, spacer);
    }
    const bool two = ui_->seSpalten->value() == 2;
    for (int c : {kSpacer, kSubject2, kCode2}) grid->setColumnHidden(c, !two);
    ui_->edMittelabstand->setEnabled(two);
}

// Works after the dialog has closed too, because the widgets live as long as the dialog object.
GradeTableOptions TfrmQVWPTNotentabelleInsert::Options() const {
    GradeTableOptions o;
    o.subjects = ui_->seZeilen->value();
    o.pairs = ui_->seSpalten->value();
    o.subjectWidthCm = FormNumber(ui_->edFachbreite->text(), 4.5);
    o.gradeWidthCm = FormNumber(ui_->edNotenbreite->text(), 3.5);
    o.spacerWidthCm = FormNumber(ui_->edMittelabstand->text(), 1.0);
    o.rowHeightCm = FormNumber(ui_->edZeilenhoehe->text(), 0.6);
    o.rowSpacingCm = FormNumber(ui_->edZeilenabstand->text(), 0.2);
    o.subjectFont = subjectFont_;
    o.gradeFont = gradeFont_;
    o.shading = ui_->seSchattierung->value();
    o.framedGrades = ui_->cbNotenRahmen->isChecked();
    o.bottomLines = ui_->cbRahmenUnten->isChecked();
    o.fillWithTabs = ui_->cbTabs->isChecked();
    const QTableWidget* grid = ui_->sgFaecher;
    // Rows added by raising the spin box have no items in the text columns until something is
    // typed, so a null item counts as empty text.
    auto text = [grid](int r, int c) {
        const QTableWidgetItem* item = grid->item(r, c);
        return item ? item->text().trimmed() : QString();
    };
    // One entry per grid row, blank ones included, so that a line's position matches its row. The
    // second pair is copied even while its columns are hidden; o.pairs tells whether it is wanted.
    for (int r = 0; r < grid->rowCount(); ++r)
        o.lines.push_back({text(r, kSubject1), text(r, kCode1), text(r, kSubject2), text(r, kCode2)});
    return o;
}

bool InsertGradeTable(QWidget* owner, TWPEditor* editor) {
    if (editor == nullptr) return false;
    TfrmQVWPTNotentabelleInsert dialog(owner);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return false;
    // Must come before MakeGradeTable, which works on the document model, so that the editor's
    // state has been applied to it first.
    editor->ApplyToModel();
    return InsertTableAtCaret(*editor, MakeGradeTable(*editor->Document(), dialog.Options()));
}

}  // namespace kx
