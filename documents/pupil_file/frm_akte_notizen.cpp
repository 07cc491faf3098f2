/*
 * Shows one pupil's notes in an editable table and writes edits back through TQVAkte. Prepare
 * fills the category chooser before LoadNotes, which takes the filter from there and reads the
 * rows through the query dm_.Qy. The hidden id cell of a row carries its changed mark, status and
 * reminder date; a cell edit sets that mark and changed_, and SaveChangedNotes clears both.
 * loading_ is true while the code fills or saves rows, so that its own cell writes don't count as
 * edits. LoadNotes empties the table first, so pending edits must be saved before it runs.
 */
#include "documents/pupil_file/frm_akte_notizen.h"
#include "documents/pupil_file/frm_notiz_datum.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <exception>

#include "core/domain/qvschueler.h"
#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/letter_services.h"
#include "documents/pupil_file/akte_notizen.h"
#include "documents/pupil_file/pupil_file.h"
#include "documents/pupil_file/pupil_file_reports.h"
#include "engine/components/query_component.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "platform/xls/xls_workbook.h"
#include "records/school_db/dm_data.h"
#include "reports/lists/list_routines.h"
#include "ui_frm_akte_notizen.h"

namespace kx {

namespace {

// Per-row data on the hidden id item. It stays with the row when others are inserted above or
// removed, so no parallel list has to be kept in step.
constexpr int kChangedRole = Qt::UserRole + 1;
constexpr int kStatusRole = Qt::UserRole + 2;
constexpr int kReminderRole = Qt::UserRole + 3;

// Stands at index 0 of the chooser. Code that asks for a real category therefore tests for an
// index above 0.
const QString kAllCategories = QStringLiteral("<alle Kategorien>");

// Field contents arrive as Windows-1252 bytes; converting them here keeps umlauts intact in the
// table.
QString FieldText(const kxplatform::TField& f) { return Cp1252ToQString(f.AsString()); }

// A cell without an item reads as empty text, so callers needn't test for null.
QString CellText(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Swallows a failing Close, so it can also run inside a catch block without a second exception
// replacing the error being handled.
void CloseQuery(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// The table's cells as rows of texts, header first.
std::vector<QStringList> TableTexts(const QTableWidget& table) {
    // Walks all columns by index, hidden ones too, so the id column is part of the export and of
    // the clipboard text.
    std::vector<QStringList> rows;
    QStringList header;
    for (int c = 0; c < table.columnCount(); ++c)
        header << (table.horizontalHeaderItem(c) != nullptr ? table.horizontalHeaderItem(c)->text() : QString());
    rows.push_back(header);
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table.columnCount(); ++c) row << CellText(table, r, c);
        rows.push_back(row);
    }
    return rows;
}

// Tabs inside a cell become spaces, since a tab would start a new column when pasted. "a<tab>b" in
// the note cell gives "a b", and the row keeps its four columns.
QString TabSeparated(const std::vector<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        // Taken by value because replace changes the string in place; the caller's rows stay as
        // they are.
        for (QString cell : row) cells << cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QStringLiteral("\r\n"));
}

// The category cell: a drop-down of the known categories that takes free text.
class CategoryDelegate : public QStyledItemDelegate {
public:
    CategoryDelegate(QComboBox& filter, QObject* parent) : QStyledItemDelegate(parent), filter_(filter) {}
    // The list is read from the filter chooser each time an editor opens, so a category added by
    // SaveChangedNotes is offered at the next edit. The loop starts at 1 to leave out the entry
    // for all categories.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        for (int i = 1; i < filter_.count(); ++i) box->addItem(filter_.itemText(i));
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setEditText(index.data().toString());
    }
    // Takes the typed or chosen text alike. A differing text raises itemChanged, and through it
    // the row gets its changed mark.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    // Not owned; this is the dialog's own chooser, which has to exist whenever a category cell is
    // edited.
    QComboBox& filter_;
};

// A data set without this field throws; the pupil panel then shows an empty phone number and
// LoadNotes goes on.
QString PupilTelefon1(const kxplatform::TDataSet& pupils) {
    try {
        return FieldText(pupils.FieldByName("Telefon1"));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

TfrmAkteNotizen::TfrmAkteNotizen(TQVAkte& file, bool singlePupil, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TfrmAkteNotizen>()),
      file_(file),
      dm_(file.DataModule()),
      singlePupil_(singlePupil) {
    ui_->setupUi(this);
    QTableWidget* t = ui_->sgNotizen;
    t->setColumnCount(4);
    t->setHorizontalHeaderLabels(
        {QStringLiteral("Nr."), QStringLiteral("Datum"), QStringLiteral("Notiz"), QStringLiteral("Kategorie")});
    t->setColumnHidden(colID, true);
    t->horizontalHeader()->setSectionResizeMode(colNotiz, QHeaderView::Stretch);
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The table is the delegate's parent and frees it; setItemDelegateForColumn itself takes no
    // ownership.
    t->setItemDelegateForColumn(colKategorie, new CategoryDelegate(*ui_->cbKategorie, t));

    ui_->cbKategorie->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui_->cbKategorie->setMinimumContentsLength(16);

    // The commands of the window's menu and of its print menu.
    menu_ = new QMenu(this);
    // The object name lets Action find the entry later. Adding the action to the dialog as well
    // makes its shortcut work while the menu is closed.
    const auto add = [this](QMenu* menu, const char* name, const QString& text, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    add(menu_, "mnuNeueNotiz", QStringLiteral("Neue Notiz einfügen"), [this] { NewNote(); });
    add(menu_, "mnuDatum", QStringLiteral("Datum der aktuellen Notiz ändern..."), [this] { ChangeNoteDate(); });
    add(menu_, "mnuLoeschen", QStringLiteral("Ausgewählte Notiz löschen"), [this] { DeleteNote(); });
    add(menu_, "mnuAlleLoeschen", QStringLiteral("Alle Notizen des Schüler löschen"), [this] { DeleteAllNotes(); });
    menu_->addSeparator();
    add(menu_, "mnuKopieren", QStringLiteral("Kopieren"), [this] { CopySelection(); })->setShortcut(QKeySequence::Copy);
    add(menu_, "mnuEinfuegen", QStringLiteral("Einfügen"), [this] { PasteIntoText(); });
    add(menu_, "mnuExcel", QStringLiteral("Alle Notizen als Excel-Tabelle (*.xls) speichern..."),
        [this] { ExportXls(); });
    add(menu_, "mnuZwischenablage", QStringLiteral("Alle Notizen in Windows-Zwischenablage kopieren"),
        [this] { CopyAllToClipboard(); });
    menu_->addSeparator();
    add(menu_, "mnuZeilenhoehen", QStringLiteral("Zeilenhöhen anpassen"), [this] { FitRows(); });
    add(menu_, "mnuZeileVergroessern", QStringLiteral("Tabellenzeile vergrößern"), [this] {
        GrowCurrentRow();
    })->setShortcut(QKeySequence(Qt::Key_F9));
    add(menu_, "mnuSchriftGroesser", QStringLiteral("Schrift vergrößern"), [this] { ChangeFontSize(2); });
    add(menu_, "mnuSchriftKleiner", QStringLiteral("Schrift verkleinern"), [this] { ChangeFontSize(-2); });
    add(menu_, "mnuSchuelerdaten", QStringLiteral("Schülerdaten ein-/ausblenden"), [this] { TogglePupilData(); });
    ui_->btMenue->setMenu(menu_);
    ui_->btMenue->setPopupMode(QToolButton::InstantPopup);

    printMenu_ = new QMenu(this);
    add(printMenu_, "mnuDruckenNotiz", QStringLiteral("Drucken einzelne Notiz"), [this] { PrintNote(); });
    add(printMenu_, "mnuDruckenListe", QStringLiteral("Drucken Liste mit allen Notizen"), [this] { PrintAllNotes(); });

    connect(ui_->btNeu, &QPushButton::clicked, this, [this] { NewNote(); });
    connect(ui_->btSpeichern, &QPushButton::clicked, this, [this] { SaveChangedNotes(); });
    connect(ui_->btLoeschen, &QPushButton::clicked, this, [this] { DeleteNote(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btVorheriger, &QPushButton::clicked, this, [this] { PriorPupil(); });
    connect(ui_->btNaechster, &QPushButton::clicked, this, [this] { NextPupil(); });
    connect(ui_->btSuchen, &QPushButton::clicked, this, [this] { SearchPupil(); });
    connect(ui_->btHilfe, &QPushButton::clicked, this, [] {
        Letters().TfrmQVRTFMessageWP_ShowResourceText(QStringLiteral("RFT_InfoNotizen"), QStringLiteral(" Hilfe"));
    });
    // Saves before the menu opens, so a new note already has its id when a print command is
    // chosen.
    connect(ui_->btDrucken, &QPushButton::clicked, this, [this] {
        SaveChangedNotes();
        printMenu_->popup(ui_->btDrucken->mapToGlobal(QPoint(0, ui_->btDrucken->height())));
    });
    connect(ui_->imgSchueler, &QToolButton::clicked, this, [this] { TogglePupilData(); });
    // activated fires on a user's choice only, not when FillCategoryChooser sets the index, so
    // filling the chooser doesn't start a load of its own.
    connect(ui_->cbKategorie, qOverload<int>(&QComboBox::activated), this, [this] {
        SaveChangedNotes();
        LoadNotes();
    });
    for (QRadioButton* rb : {ui_->rbDatum, ui_->rbKategorie})
        connect(rb, &QRadioButton::clicked, this, [this] {
            SaveChangedNotes();
            LoadNotes();
        });
    // Catches edits from the cell editors, the category drop-down and PasteIntoText alike; rows
    // being built or saved are kept out by loading_.
    connect(t, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!loading_) MarkRowChanged(item->row());
    });
    // Date cells aren't editable in place, so a double click there opens the date prompt instead
    // of an editor.
    connect(t, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == colDatum) ChangeNoteDate();
    });
    connect(t, &QTableWidget::cellClicked, this, [this] { ui_->btSpeichern->setEnabled(true); });

    // The line shows minutes, so a tick every ten seconds keeps it at most about ten seconds
    // behind. Prepare starts the timer and done stops it.
    clock_ = new QTimer(this);
    clock_->setInterval(10000);
    connect(clock_, &QTimer::timeout, this, [this] { UpdateClock(); });
}

TfrmAkteNotizen::~TfrmAkteNotizen() = default;

// Looks through the dialog's children for the names given in the constructor; an unknown name
// gives null.
QAction* TfrmAkteNotizen::Action(const char* objectName) const {
    return findChild<QAction*>(QString::fromLatin1(objectName));
}

// "nn" stands for the minutes in this pattern style, because "mm" is the month.
QString TfrmAkteNotizen::ClockLine(double now) {
    return FormatDateOrEmpty(QStringLiteral("dddd  d.m.yyyy"), now) + QStringLiteral("     ") +
           FormatDateOrEmpty(QStringLiteral("hh:nn"), now) + QStringLiteral(" Uhr");
}

void TfrmAkteNotizen::UpdateClock() { ui_->lbDatumZeit->setText(ClockLine(CurrentClock().Now())); }

void TfrmAkteNotizen::FillCategoryChooser() {
    ui_->cbKategorie->clear();
    ui_->cbKategorie->addItem(kAllCategories);
    ui_->cbKategorie->addItems(file_.Categories);
    // findText gives -1 for an unknown category and 0 for the entry for all; both end at index 0.
    // A remembered filter that is no longer in the list thus falls back to showing everything.
    const int at = ui_->cbKategorie->findText(file_.CategoryFilter);
    ui_->cbKategorie->setCurrentIndex(!file_.CategoryFilter.isEmpty() && at > 0 ? at : 0);
}

void TfrmAkteNotizen::Prepare() {
    // 1.
    setWindowTitle(QStringLiteral(" ") + file_.Title);
    UpdateClock();
    clock_->start();
    // 2.
    FillCategoryChooser();
    // 3.
    QFont font = ui_->sgNotizen->font();
    // Set before LoadNotes, whose final FitRows measures the row heights with this font.
    font.setPointSize(file_.NotesFontSize());
    ui_->sgNotizen->setFont(font);
    ui_->pnSchuelerdaten->setVisible(file_.ShowPupilData);
    // 4.
    LoadNotes();
    // These buttons stay hidden because UpdatePupilButtons returns at once for a single pupil. The
    // help button moves to the front of the bottom row.
    if (singlePupil_) {
        ui_->btVorheriger->hide();
        ui_->btNaechster->hide();
        ui_->btSuchen->hide();
        ui_->layUnten->removeWidget(ui_->btHilfe);
        ui_->layUnten->insertWidget(0, ui_->btHilfe);
    }
}

bool TfrmAkteNotizen::ShowNotes() {
    Prepare();
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// Empty text means no filter. The displayed entry for all categories is never passed on as a
// category name.
QString TfrmAkteNotizen::CategoryFilterText() const {
    return ui_->cbKategorie->currentIndex() > 0 ? ui_->cbKategorie->currentText() : QString();
}

// Both callers set loading_ first, or filling the cells would mark the new row as changed. A
// negative id is written as "-1", the sign of a note not yet stored.
void TfrmAkteNotizen::AddRow(int row, int id, const QString& date, const QString& text, const QString& category,
                             int status, double reminder) {
    QTableWidget* t = ui_->sgNotizen;
    t->insertRow(row);
    auto* idItem = new QTableWidgetItem(id >= 0 ? QString::number(id) : QStringLiteral("-1"));
    idItem->setData(kChangedRole, false);
    idItem->setData(kStatusRole, status);
    idItem->setData(kReminderRole, reminder);
    t->setItem(row, colID, idItem);
    auto* dateItem = new QTableWidgetItem(date);
    // Blocks typing in the date cell; dates change through ChangeNoteDate, which writes them in
    // one fixed format.
    dateItem->setFlags(dateItem->flags() & ~Qt::ItemIsEditable);
    t->setItem(row, colDatum, dateItem);
    t->setItem(row, colNotiz, new QTableWidgetItem(text));
    t->setItem(row, colKategorie, new QTableWidgetItem(category));
}

// Rebuilds the window for the current record of the pupil data set: heading, pupil panel, buttons
// and rows. The data set of the pupil file takes precedence, with dm_.tbDaten as the fallback.
// pupilId_ set here is the id that later saves, deletions and reports use.
void TfrmAkteNotizen::LoadNotes() {
    QTableWidget* t = ui_->sgNotizen;
    loading_ = true;
    t->setRowCount(0);
    // 1.-2. The pupil.
    kxplatform::TDataSet* pupils = file_.PupilDataSet() != nullptr ? file_.PupilDataSet() : &dm_.tbDaten;
    TQVSchueler pupil;
    FillSchuelerFromRecord(pupil, *pupils);
    if (FindQVSchueler() != nullptr) FillSchuelerFromRecord(*pupils);
    pupilId_ = pupil.ID;
    vorname_ = pupil.Vorname;
    name_ = pupil.Name;
    ui_->lbSchueler->setText(QStringLiteral("Notizen zu ") + pupil.Vorname + QLatin1Char(' ') + pupil.Name +
                             QStringLiteral("   ") + pupil.Klasse);
    const QString nl = QStringLiteral("\n");
    ui_->lbSchuelerdaten->setText(
        pupil.GetVariable(QStringLiteral("Anschrift"), QString(), nl) + nl + QStringLiteral("Tel. ") +
        PupilTelefon1(*pupils) + nl + nl + QStringLiteral("Geburtstag ") +
        FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), pupil.Geburtsdatum) + QStringLiteral("  (") +
        pupil.GetVariable(QStringLiteral("Alter"), QString(), nl) + QStringLiteral(")   ") + QStringLiteral("Zugang ") +
        FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), pupil.Zugangdatum) + nl + nl +
        pupil.GetVariable(QStringLiteral("EB1"), QString(), nl) + nl +
        pupil.GetVariable(QStringLiteral("EB2"), QString(), nl));
    QPalette palette = ui_->pnKopf->palette();
    // "M" gives a blue header; any other value, an empty one included, gives a red one.
    palette.setColor(QPalette::Window, pupil.Geschlecht == u"M" ? QColor(0, 128, 192) : QColor(192, 0, 0));
    ui_->pnKopf->setPalette(palette);
    UpdatePupilButtons();
    // 3.
    file_.CategoryFilter = CategoryFilterText();
    // 4.-6.
    kxdb::TKXDBQuery& q = dm_.Qy;
    try {
        TListStatement(q).Add(NotesStatement(pupilId_, file_.CategoryFilter, ui_->rbKategorie->isChecked())).Open();
        int row = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            // Null fields are read as 0 here and below. Status and reminder aren't shown; they go
            // into the row so that SaveChangedNotes can hand them back unchanged.
            const double date = q.FieldByName("DatumE").IsNull() ? 0 : q.FieldByName("DatumE").AsDateTime();
            AddRow(row++, q.FieldByName("ID").AsInteger(), FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), date),
                   FieldText(q.FieldByName("Daten")), FieldText(q.FieldByName("Kategorie")),
                   q.FieldByName("Status").IsNull() ? 0 : q.FieldByName("Status").AsInteger(),
                   q.FieldByName("DatumV").IsNull() ? 0 : q.FieldByName("DatumV").AsDateTime());
        }
        CloseQuery(q);
    } catch (const std::exception&) {
        // A failure part-way drops the rows read so far. After the message the code runs on to the
        // normal end, leaving an empty table, no changes and a disabled save button.
        CloseQuery(q);
        t->setRowCount(0);
        loading_ = false;
        Ui().MessageBox(QStringLiteral("Fehler 301: Schülerakten konnte nicht gelesen werden.\r\n"
                                       "Bitte führen Sie die Reparaturfunktion aus (Datei>Datensicherung>Reparieren)."),
                        dm_.Prog().ProductName, UiIcon::Error);
    }
    loading_ = false;
    changed_ = false;
    FitRows();
    ui_->btSpeichern->setEnabled(false);
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Finds out whether there are neighbours by stepping the cursor and comparing ids. A closed or
// empty data set leaves both flags true, which hides both buttons.
void TfrmAkteNotizen::UpdatePupilButtons() {
    if (singlePupil_) return;
    kxplatform::TDataSet* pupils = file_.PupilDataSet() != nullptr ? file_.PupilDataSet() : &dm_.tbDaten;
    bool first = true, last = true;
    try {
        if (pupils->Active() && !pupils->IsEmpty()) {
            // Whether a step back or forward would leave the pupil.
            const int id = pupils->FieldByName("ID").AsInteger();
            // At the first record Prior doesn't move, so the id stays the same. With ids 5, 7, 9
            // and the cursor on 7: Prior gives 5, Next returns to 7, Next gives 9, Prior returns
            // to 7. Both buttons show and the cursor is back where it was.
            pupils->Prior();
            first = pupils->FieldByName("ID").AsInteger() == id;
            if (!first) pupils->Next();
            pupils->Next();
            last = pupils->FieldByName("ID").AsInteger() == id;
            if (!last) pupils->Prior();
        }
    } catch (const std::exception&) {
    }
    ui_->btVorheriger->setVisible(!first);
    ui_->btNaechster->setVisible(!last);
}

void TfrmAkteNotizen::MarkRowChanged(int row) {
    // Setting the mark raises itemChanged and leads back here once; writing the same value again
    // raises nothing, so it ends there.
    if (QTableWidgetItem* id = ui_->sgNotizen->item(row, colID)) id->setData(kChangedRole, true);
    changed_ = true;
    ui_->btSpeichern->setEnabled(true);
}

int TfrmAkteNotizen::DataRows() const { return ui_->sgNotizen->rowCount(); }

// Goes through the marked rows only and returns how many it visited. Rows with blank text count
// too, though nothing is stored for them.
int TfrmAkteNotizen::SaveChangedNotes() {
    // 1.
    if (!changed_ || DataRows() == 0) return 0;
    QTableWidget* t = ui_->sgNotizen;
    int handled = 0;
    // Needed for the whole loop: writing the new id and clearing the mark both raise itemChanged,
    // which would mark the row again at once.
    loading_ = true;
    for (int row = 0; row < t->rowCount(); ++row) {
        QTableWidgetItem* idItem = t->item(row, colID);
        if (idItem == nullptr || !idItem->data(kChangedRole).toBool()) continue;
        ++handled;
        // 2.
        bool ok = false;
        int id = idItem->text().toInt(&ok);
        // An id that isn't a number is treated like a new note.
        if (!ok) id = -1;
        const double date = NoteDateFromCell(CellText(*t, row, colDatum));
        const QString text = CellText(*t, row, colNotiz).trimmed();
        QString category = CellText(*t, row, colKategorie).trimmed();
        // The entry for all categories is a filter and no category, so it is stored as empty and
        // also cleared in the cell.
        if (IsAllCategory(category)) {
            category.clear();
            t->item(row, colKategorie)->setText(QString());
        }
        // 3. The note keeps its follow-up mark and reminder date.
        if (!text.isEmpty()) {
            // A cell without a usable date gets today's date. The id tells SaveNote which note is
            // meant, with -1 for a new row.
            const int saved =
                file_.SaveNote(id, pupilId_, idItem->data(kStatusRole).toInt(), idItem->data(kReminderRole).toDouble(),
                               date > 0 ? date : CurrentClock().Today(), category, text,
                               QStringLiteral("Notiz ") + category);
            // The returned id replaces "-1", so the next save of this row names the stored note
            // and DeleteNote and PrintNote can find it. A negative result leaves the cell as it
            // was.
            if (saved >= 0) idItem->setText(QString::number(saved));
        }
        // 4.
        if (!category.isEmpty() && ui_->cbKategorie->findText(category) < 0) ui_->cbKategorie->addItem(category);
        idItem->setData(kChangedRole, false);
    }
    loading_ = false;
    // 5.
    FitRows();
    changed_ = false;
    t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    ui_->btSpeichern->setEnabled(false);
    return handled;
}

// Puts an empty row at the top with today's date and the category being filtered on. Nothing is
// stored until SaveChangedNotes runs.
void TfrmAkteNotizen::NewNote() {
    QTableWidget* t = ui_->sgNotizen;
    // Lets a single click or a key press open an editor while a note is being entered; the next
    // save or load goes back to double click and edit key.
    t->setEditTriggers(QAbstractItemView::AllEditTriggers);
    loading_ = true;
    AddRow(0, -1, FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), CurrentClock().Today()), QString(),
           CategoryFilterText(), 0, 0);
    loading_ = false;
    // loading_ kept the row from being marked while it was built, so it is marked by hand. Closing
    // the window right after this therefore asks about saving.
    MarkRowChanged(0);
    t->setRowHeight(0, 250);
    t->setCurrentCell(0, colNotiz);
    // The editor opens only in a visible window; otherwise the row is just made current.
    if (isVisible()) t->editItem(t->item(0, colNotiz));
    ui_->btSpeichern->setEnabled(true);
}

void TfrmAkteNotizen::ChangeNoteDate() {
    QTableWidget* t = ui_->sgNotizen;
    const int row = t->currentRow();
    if (row < 0 || row >= t->rowCount()) return;
    TfrmNotizDatum prompt(this);
    const double date = ParseQuickDate(prompt.Ask(CellText(*t, row, colDatum)));
    // Values up to 1 count as no date, so a cancelled or unreadable entry leaves the cell alone.
    if (date <= 1) return;
    t->item(row, colDatum)->setText(FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), date));
    // Called explicitly because setting the same date again raises no itemChanged. The save that
    // follows covers all marked rows, not just this one.
    MarkRowChanged(row);
    SaveChangedNotes();
}

// Asks first, then deletes the stored note, and takes the row out last. If the deletion throws,
// the row stays, so the table keeps matching the pupil file.
void TfrmAkteNotizen::DeleteNote() {
    QTableWidget* t = ui_->sgNotizen;
    const int row = t->currentRow();
    if (row < 0 || row >= t->rowCount()) return;
    const QString idText = CellText(*t, row, colID);
    if (!AskPupilFileAction(dm_.Prog().ProductName, QStringLiteral("Notiz löschen?"),
                            QStringLiteral("Möchsten Sie die ausgewählte Notiz \"") + idText +
                                QStringLiteral("\" löschen?"),
                            QStringLiteral("Notiz löschen"), int(UiIcon::Warning)))
        return;
    bool ok = false;
    const int id = idText.toInt(&ok);
    // A row never saved has nothing in the pupil file.
    if (ok && id >= 0) {
        try {
            file_.DeleteEntry(id);
        } catch (const std::exception&) {
            Ui().MessageBox(QStringLiteral("Die Notiz konnte nicht gelöscht werden."), dm_.Prog().ProductName,
                            UiIcon::Error);
            return;
        }
    }
    // The removed row may have been the only changed one, so the flag is worked out again from the
    // rest. With two rows and only the removed one marked, changed_ becomes false and closing
    // doesn't ask.
    t->removeRow(row);
    bool anyMarked = false;
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, colID) != nullptr && t->item(r, colID)->data(kChangedRole).toBool()) anyMarked = true;
    changed_ = anyMarked;
}

// Only the pupil id goes into the statement; the category filter on screen plays no part.
void TfrmAkteNotizen::DeleteAllNotes() {
    if (!AskPupilFileAction(dm_.Prog().ProductName, QStringLiteral("Alle Notizen löschen?"),
                            QStringLiteral("Möchten Sie alle Notizen zu ") + vorname_ + QLatin1Char(' ') + name_ +
                                QStringLiteral(" löschen?"),
                            QStringLiteral("Alle Notizen löschen"), int(UiIcon::Warning)))
        return;
    try {
        dm_.Qy.Close();
        dm_.Qy.SetSQL(DeleteAllNotesStatement(pupilId_).toStdString());
        dm_.Qy.ExecSQL();
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Die Notizen konnten nicht gelöscht werden."), dm_.Prog().ProductName,
                        UiIcon::Error);
    }
    CloseQuery(dm_.Qy);
    // Runs after a failure too, so the table shows what the database still holds.
    LoadNotes();
}

void TfrmAkteNotizen::PriorPupil() { MovePupil(-1); }
void TfrmAkteNotizen::NextPupil() { MovePupil(1); }

// Saving comes first because the rows belong to the pupil in pupilId_, and LoadNotes replaces
// both. If the step fails, the notes of the record the cursor is on are loaded again.
void TfrmAkteNotizen::MovePupil(int step) {
    if (singlePupil_) return;
    SaveChangedNotes();
    kxplatform::TDataSet* pupils = file_.PupilDataSet() != nullptr ? file_.PupilDataSet() : &dm_.tbDaten;
    try {
        pupils->MoveBy(step);
    } catch (const std::exception&) {
    }
    LoadNotes();
}

void TfrmAkteNotizen::SearchPupil() {
    if (singlePupil_) return;
    SaveChangedNotes();
    // A negative result leaves the table as it is, with the edits already saved.
    if (dm_.SearchSchueler() >= 0) LoadNotes();
}

void TfrmAkteNotizen::PrintNote() {
    SaveChangedNotes();
    QTableWidget* t = ui_->sgNotizen;
    // Without a current row the first one is printed. The id is read after saving, since a new
    // note gets it only then. An empty table or a row still at -1 ends in the message below.
    const int row = t->currentRow() >= 0 ? t->currentRow() : 0;
    bool ok = false;
    const int id = CellText(*t, row, colID).toInt(&ok);
    if (!ok || id < 0) {
        Ui().MessageBox(QStringLiteral("Keine zur Auswahl passenden Daten vorhanden."), dm_.Prog().ProductName,
                        UiIcon::Information);
        return;
    }
    PrintSingleNote(dm_, id);
}

void TfrmAkteNotizen::PrintAllNotes() {
    SaveChangedNotes();
    // Uses the filter noted by the last LoadNotes, so the report follows the category shown in the
    // table.
    ShowPupilFileReport(dm_, PupilNotesReportStatement(pupilId_, file_.CategoryFilter),
                        QString::fromUtf16(kPupilEntriesTemplateFile),
                        QString::fromUtf16(kPupilEntriesTemplateResource), QStringLiteral("Notizen"));
}

// Writes the cells as they stand on screen, edits not yet saved included, and doesn't save them to
// the pupil file.
void TfrmAkteNotizen::ExportXls() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Notizen speichern unter...");
    const QString folder = lastXlsFolder_.isEmpty() ? GetMyDocumentsFolder() : lastXlsFolder_;
    spec.folder = QDir(folder).filePath(
        MakeSafeFileName(QStringLiteral("Notizen ") + name_ + QLatin1Char(' ') + vorname_ + QStringLiteral(".xls"),
                         false));
    spec.filter = QStringLiteral("Excel-Tabelle (*.xls)");
    spec.defaultSuffix = QStringLiteral("xls");
    const QString target = Ui().SaveFileName(spec);
    if (target.isEmpty()) return;
    TXlsSheet sheet;
    sheet.name = QStringLiteral("Notizen");
    sheet.rows = TableTexts(*ui_->sgNotizen);
    try {
        WriteXlsWorkbook(target, {sheet});
    } catch (const std::exception& e) {
        Ui().MessageBox(QString::fromUtf8(e.what()), dm_.Prog().ProductName, UiIcon::Error);
        return;
    }
    // Remembered only after a successful write, and for as long as this dialog object lives; the
    // next export starts in that folder.
    lastXlsFolder_ = QFileInfo(target).absolutePath();
}

void TfrmAkteNotizen::CopyAllToClipboard() {
    QApplication::clipboard()->setText(TabSeparated(TableTexts(*ui_->sgNotizen)));
    TaskDialogSpec spec;
    spec.title = dm_.Prog().ProductName;
    spec.instruction = QStringLiteral("Daten in Zwischenablage kopiert");
    spec.content = QStringLiteral(
        "Die Liste der Notizen wurden in die Windows-Zwischenablage kopiert.<br><br>"
        "Sie können die Daten jetzt in anderen Programmen über STRG+V einfügen.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

// Joins all selected cells with tabs into one line, even when they lie in several rows.
void TfrmAkteNotizen::CopySelection() {
    const QList<QTableWidgetItem*> items = ui_->sgNotizen->selectedItems();
    QStringList texts;
    for (const QTableWidgetItem* item : items) texts << item->text();
    QApplication::clipboard()->setText(texts.join(QLatin1Char('\t')));
}

// Replaces the whole note text of the current row, whichever column is selected. The change marks
// the row like typed text.
void TfrmAkteNotizen::PasteIntoText() {
    QTableWidget* t = ui_->sgNotizen;
    const int row = t->currentRow();
    if (row < 0) return;
    t->item(row, colNotiz)->setText(QApplication::clipboard()->text());
    FitRows();
}

void TfrmAkteNotizen::FitRows() { ui_->sgNotizen->resizeRowsToContents(); }

// The extra height lasts until the next FitRows, which a save, load, font change or resize brings
// about.
void TfrmAkteNotizen::GrowCurrentRow() {
    QTableWidget* t = ui_->sgNotizen;
    const int row = t->currentRow();
    if (row >= 0) t->setRowHeight(row, t->rowHeight(row) + 200);
}

void TfrmAkteNotizen::ChangeFontSize(int delta) {
    QFont font = ui_->sgNotizen->font();
    const int size = font.pointSize() + delta;
    // Sizes outside 6 to 60 leave the font alone: at 7, a step of -2 would give 5 and is ignored.
    if (size < 6 || size > 60) return;
    font.setPointSize(size);
    ui_->sgNotizen->setFont(font);
    FitRows();
}

void TfrmAkteNotizen::TogglePupilData() { ui_->pnSchuelerdaten->setVisible(!ui_->pnSchuelerdaten->isVisible()); }

void TfrmAkteNotizen::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The note column takes up the spare width, so a new window width wraps the text differently
    // and the rows need new heights.
    FitRows();
}

// OK, cancel and the window's close box all end up here, so this one question covers every way of
// closing.
void TfrmAkteNotizen::done(int result) {
    if (changed_) {
        // "Abbrechen" keeps the window open with the edits.
        if (!AskPupilFileAction(dm_.Prog().ProductName, QStringLiteral("Änderungen speichern?"),
                                QStringLiteral("Möchten Sie die geänderten Notizen speichern?"),
                                QStringLiteral("Speichern"), int(UiIcon::Question)))
            return;
        SaveChangedNotes();
    }
    if (result == QDialog::Accepted) {
        // 5. Font and panel for the next opening.
        file_.SetNotesFontSize(ui_->sgNotizen->font().pointSize());
        // isHidden looks at the panel's own setting; isVisible would also be false whenever the
        // dialog itself isn't on screen.
        file_.ShowPupilData = !ui_->pnSchuelerdaten->isHidden();
        try {
            if (dm_.tbDaten.State() == kxplatform::TDataSetState::dsEdit) dm_.tbDaten.Post();
        } catch (const std::exception&) {
        }
    }
    clock_->stop();
    QDialog::done(result);
}

}  // namespace kx
