/*
 * Implements the modal dialogs the record editor opens beside a pupil's record, together with a
 * small record navigator two of them embed. The career, recommendation and report-card dialogs
 * read the data module's tbDaten, so they follow its current pupil, while the lending dialog opens
 * its own table on the pupil file and filters it by class. An Execute method fills the form, runs
 * it through Ui().ExecDialog and returns whether it ended with mrOk; except in the career dialog,
 * that result also posts a pending edit of tbDaten. InstallRecordSideViews hooks the dialogs into
 * SideViews(), through which they are opened.
 */
#include "records/editor/side_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/domain/laufbahn.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/report_services.h"
#include "core/seams/seam_calls.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"
#include "platform/qtbridge/data_binder.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_window.h"
#include "records/editor/record_side_views.h"
#include "records/editor/record_tabs.h"
#include "records/school_db/school_tables.h"
#include "ui_side_view_empfehlung.h"
#include "ui_side_view_laufbahn.h"
#include "ui_side_view_lernmittel.h"
#include "ui_side_view_zeugnis.h"

namespace kx {

using kxplatform::TDataSetState;
using kxplatform::TField;
using kxplatform::TFieldKind;
using kxplatform::TFieldType;

namespace {

// The school's master data, or nullptr before the program made it.
const TQVSchule* SchoolOrNull() {
    // Only std::logic_error is turned into nullptr; other exceptions pass through. Callers have to
    // test the pointer and keep a default when it is null.
    try {
        return &QVSchule();
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

// Dataset strings are Windows-1252 bytes and widget texts are QStrings: Q decodes what is read
// from a field, E encodes what is handed to a table, query or field.
QString Q(const std::string& bytes) { return Cp1252ToQString(bytes); }
std::string E(const QString& text) { return QStringToCp1252(text); }

// A closed or empty pupil table gives an empty text, so captions can be put together without
// testing for a pupil first.
QString PupilText(TdmData& dm, const char* field) {
    if (!dm.tbDaten.Active() || dm.tbDaten.IsEmpty()) return {};
    return Q(dm.tbDaten.FieldByName(field).AsString());
}

// On OK: a pending edit of the pupil record is written. A failed post was
// already reported by the pupil table's events.
void PostPupilIfEditing(TdmData& dm) {
    // With no edit or insert pending there is nothing to post. The dialogs call this after they
    // have closed, so their result tells how the dialog ended, not whether this post succeeded.
    const TDataSetState state = dm.tbDaten.State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) return;
    try {
        dm.tbDaten.Post();
    } catch (const std::exception&) {
    }
}

// Clearing first makes the list exactly `items`, whatever the box held before.
void FillCombo(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
}

// The navigator goes into the panel the form keeps for it.
void PlaceNavigator(QWidget* panel, kxplatform::TDataSet& dataSet) {
    // The layout installs itself on the panel and the navigator becomes the panel's child, so Qt
    // deletes both with the form. The navigator keeps a reference to the dataset, which must
    // therefore outlive the panel.
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new TRecordNavigator(dataSet, panel);
    navigator->setObjectName(QStringLiteral("dbNav"));
    layout->addWidget(navigator);
}

// The two check-box columns of the lending grid as check boxes.
class CheckColumnsModel : public QIdentityProxyModel {
public:
    // `columns` are column numbers of the source model; the identity proxy leaves rows and columns
    // where they are, so they are the view's numbers too.
    CheckColumnsModel(std::vector<int> columns, QObject* parent)
        : QIdentityProxyModel(parent), columns_(std::move(columns)) {}
    QVariant data(const QModelIndex& index, int role) const override {
        // Columns outside the list pass through unchanged. For a listed column the check state is
        // worked out from the source text and the text itself is hidden, so that the cell shows
        // the box alone.
        if (!IsCheckColumn(index.column())) return QIdentityProxyModel::data(index, role);
        if (role == Qt::CheckStateRole) {
            // The base class has to be asked here, because this method returns an empty display
            // text for check columns. "True", "true" and "1" give a checked box; "False" or an
            // empty value gives an unchecked one.
            const QString text = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
            const bool on = text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || text == u"1";
            return on ? Qt::Checked : Qt::Unchecked;
        }
        if (role == Qt::DisplayRole) return QString();
        return QIdentityProxyModel::data(index, role);
    }

private:
    bool IsCheckColumn(int column) const {
        for (int c : columns_)
            if (c == column) return true;
        return false;
    }
    std::vector<int> columns_;
};

}  // namespace

// ==== navigator ============================================================================

TRecordNavigator::TRecordNavigator(kxplatform::TDataSet& dataSet, QWidget* parent)
    : QWidget(parent), dataSet_(dataSet) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    struct Button {
        const char* name;
        const char* text;
        const char* hint;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each gets the dataset as its argument from Run.
        void (*step)(kxplatform::TDataSet&);
    };
    // The order of the entries is the order of the buttons from left to right, and each name
    // becomes the button's object name.
    static const Button kButtons[] = {
        {"btFirst", "|<", "Erster Datensatz", [](kxplatform::TDataSet& d) { d.First(); }},
        {"btPrior", "<", "Vorheriger Datensatz", [](kxplatform::TDataSet& d) { d.Prior(); }},
        {"btNext", ">", "Nächster Datensatz", [](kxplatform::TDataSet& d) { d.Next(); }},
        {"btLast", ">|", "Letzter Datensatz", [](kxplatform::TDataSet& d) { d.Last(); }},
        {"btPost", "\u2713", "Speichern", [](kxplatform::TDataSet& d) {
             // Posting makes sense only with an edit or insert pending; in other states the click
             // does nothing.
             if (d.State() == TDataSetState::dsEdit || d.State() == TDataSetState::dsInsert) d.Post();
         }},
        {"btCancel", "\u2717", "Abbrechen", [](kxplatform::TDataSet& d) {
             // The same guard as for posting: without a pending edit or insert there is nothing to
             // discard.
             if (d.State() == TDataSetState::dsEdit || d.State() == TDataSetState::dsInsert) d.Cancel();
         }},
    };
    for (const Button& b : kButtons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromUtf8(b.text));
        button->setToolTip(QString::fromUtf8(b.hint));
        layout->addWidget(button);
        // The local is captured by value because it ends with this pass of the loop, while the
        // connection lives as long as the button and the navigator.
        auto step = b.step;
        connect(button, &QToolButton::clicked, this, [this, step] { Run(step); });
    }
}

// The buttons all go through here, so the check for a closed dataset and the exception handling
// sit in one place. An exception must not leave this function, since it is called from a Qt signal
// and Qt does not support throwing through signal delivery.
void TRecordNavigator::Run(void (*step)(kxplatform::TDataSet&)) {
    if (!dataSet_.Active()) return;
    try {
        step(dataSet_);
    } catch (const std::exception&) {
        // Failed posts and moves were reported by the dataset's events.
    }
}

// ==== career entry of one year ==============================================================

TfrmLaufbahndaten::TfrmLaufbahndaten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmLaufbahndaten>()), dm_(dm) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui_->btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TfrmLaufbahndaten::~TfrmLaufbahndaten() = default;

// Schuljahr must be set before this runs: it gives the title, for example 2023 becomes "Schuljahr
// 2023/2024", and selects the entry. The widgets are only filled; OK closes the dialog without
// writing to the pupil record.
void TfrmLaufbahndaten::Fill() {
    setWindowTitle(QStringLiteral("Schuljahr ") + QString::number(Schuljahr) + QStringLiteral("/") +
                   QString::number(Schuljahr + 1));
    // 1.
    TSchullaufbahn career;
    // The whole career is stored as bytes in one field of the pupil record. Without a current
    // pupil `career` stays as constructed.
    if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty())
        career.LoadFromBytes(dm_.tbDaten.FieldByName("Laufbahn").AsString());
    // 2.
    TSchullaufbahndaten entry;
    // A negative index means the career has no entry for this year; `entry` then keeps its default
    // values and the widgets are filled from those.
    const int at = career.IndexOfSchuljahr(Schuljahr);
    const bool found = at >= 0;
    if (found) entry = career.Item(at);
    // 3.
    ui_->eSchulform->setText(entry.Schulform);
    // The number is shown only for an entry that was found, since a default number would otherwise
    // look like a stored one.
    ui_->eStufe->setText(found ? QString::number(entry.Stufe) : QString());
    ui_->eKlasse->setText(entry.Klasse);
    ui_->eKlassenlehrer->setText(entry.Klassenlehrer);
    ui_->eSchule->setText(entry.Schule);
    ui_->eRelikurs->setText(entry.Relikurs);
    ui_->eAufoe->setText(entry.AuFoe);
    ui_->eFremdsprachen->setText(entry.Fremdsprachen);
    ui_->eBGruppe->setText(entry.Betreuungsgruppe);
    ui_->eFUnterricht->setText(entry.FUnterricht);
    ui_->eAG->setText(entry.AG);
    ui_->eFehlzeiten->setText(entry.Fehlzeiten);
    ui_->eNV->setChecked(entry.NV);
    ui_->eBeurlaubt->setChecked(entry.Beurlaubt);
}

// Filling on each call lets a changed Schuljahr or pupil take effect when the same object is run
// again.
bool TfrmLaufbahndaten::Execute() {
    Fill();
    return Ui().ExecDialog(*this) == mrOk;
}

// ==== school recommendation ================================================================

TfrmSchulempfehlung::TfrmSchulempfehlung(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSchulempfehlung>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" ") + dm_.Prog().DatabaseName);
    const QStringList four = {QStringLiteral("--"), QStringLiteral("HS"), QStringLiteral("RS"),
                              QStringLiteral("GY"), QStringLiteral("HR"), QStringLiteral("RG")};
    const QStringList seven = {QStringLiteral("--"), QStringLiteral("HS"),  QStringLiteral("RS"), QStringLiteral("GY"),
                               QStringLiteral("IGS"), QStringLiteral("KGS"), QStringLiteral("OBS")};
    // The lists are filled before the binder below is attached, so that clearing and adding items
    // does not happen on boxes already bound to the record.
    FillCombo(ui_->Schulempfehlung, four);
    FillCombo(ui_->SLE_TR, four);
    FillCombo(ui_->SLE_EW, seven);
    FillCombo(ui_->SLE_AM, seven);
    PlaceNavigator(ui_->dbNavPanel, dm_.tbDaten);

    dsDaten.SetDataSet(&dm_.tbDaten);
    // A null field stands for a change of the record as a whole, such as a move by the navigator;
    // a change of a single field leaves the caption alone. The handler is set after the dataset,
    // so the constructor calls ShowName itself at the end.
    dsDaten.OnDataChange = [this](kxplatform::TDataSource&, TField* field) {
        if (field == nullptr) ShowName();
    };
    binder_ = std::make_unique<kxplatform::TDataBinder>(dsDaten, this);
    binder_->Bind(ui_->Bild, "Bild");
    binder_->Bind(ui_->Schulempfehlung, "Schulempfehlung");
    binder_->Bind(ui_->SLE_TR, "SLE_TR");
    binder_->Bind(ui_->SLE_EW, "SLE_EW");
    binder_->Bind(ui_->SLE_AM, "SLE_AM");
    binder_->Bind(ui_->SLE_DatumElternInfo, "SLE_DatumElterninfo");
    binder_->Bind(ui_->SLE_ZeitElterninfo, "SLE_ZeitElterninfo");
    binder_->Bind(ui_->SLE_Begruendung, "SLE_Begruendung");
    connect(ui_->btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    ShowName();
}

TfrmSchulempfehlung::~TfrmSchulempfehlung() {
    // The bindings go first, while the source still has its dataset. Then the source is detached
    // from tbDaten, which lives on in the data module and must not reach the handler or the
    // widgets of a destroyed dialog.
    binder_.reset();
    dsDaten.SetDataSet(nullptr);
}

void TfrmSchulempfehlung::ShowName() {
    ui_->lbName->setText(PupilText(dm_, "NameVorname") + QStringLiteral("   ") + PupilText(dm_, "Klasse"));
}

// Only mrOk posts. Any other way out leaves a pending edit in tbDaten as it is, neither written
// nor cancelled.
bool TfrmSchulempfehlung::Execute() {
    ShowName();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

// ==== textbook lending =====================================================================

TfrmLernmittelausleihe::TfrmLernmittelausleihe(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmLernmittelausleihe>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" ") + dm_.Prog().DatabaseName);
    if (const TQVSchule* school = SchoolOrNull()) ui_->lbKlasse->setText(school->Gruppenbezeichnung);
    // The fields and the calculation handler must be in place before Open: NameVorname is not
    // stored in the table, it is put together per record, for example "Meier" and "Anna" become
    // "Meier, Anna".
    BuildFields();
    tbLMDaten.OnCalcFields = [](kxplatform::TDataSet& d) {
        d.FieldByName("NameVorname")
            .SetAsString(d.FieldByName("Name").AsString() + ", " + d.FieldByName("Vorname").AsString());
    };
    dsLMDaten.SetDataSet(&tbLMDaten);

    // 1.
    try {
        // A second table on the pupil file keeps this dialog's filter and cursor apart from
        // tbDaten, while the copied index name gives the same order. If opening fails the table
        // stays inactive, and ApplyFilter then shows a count of 0.
        tbLMDaten.SetSessionName(E(dm_.Prog().SessionName));
        tbLMDaten.SetDatabaseName(E(dm_.Prog().EngineDatabaseName));
        tbLMDaten.SetTableName("schueler.dat");
        if (dm_.tbDaten.Active()) tbLMDaten.SetIndexName(dm_.tbDaten.IndexName());
        tbLMDaten.Open();
    } catch (const std::exception&) {
    }

    // Data flows from tbLMDaten through dsLMDaten and model_ to the proxy and the grid. The model
    // holds bytes, hence the decoder.
    model_ = std::make_unique<kxplatform::TDataSetTableModel>(dsLMDaten);
    model_->SetTextDecoder([](const std::string& bytes) { return Cp1252ToQString(bytes); });
    // 5 and 6 are the positions of LMATeilnahme and LMABezahlt in BuildFields, counted from 0.
    // Whoever adds, removes or moves a column before them there must change these numbers too.
    auto proxy = std::make_unique<CheckColumnsModel>(std::vector<int>{5, 6}, nullptr);
    proxy->setSourceModel(model_.get());
    view_ = std::move(proxy);
    ui_->dbGrid->setModel(view_.get());
    ui_->dbGrid->verticalHeader()->setVisible(false);

    connect(ui_->cbKlasse, &QComboBox::currentIndexChanged, this, [this] {
        // Prepare clears and refills the box, which fires this signal; without the flag Klasse
        // would be overwritten in the middle of that.
        if (filling_) return;
        Klasse = ui_->cbKlasse->currentText();
        ApplyFilter();
    });
    connect(ui_->btAlle, &QPushButton::clicked, this, [this] { btAlleClick(); });
    connect(ui_->btDrucken, &QPushButton::clicked, this, [this] { btDruckenClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { done(mrOk); });
}

TfrmLernmittelausleihe::~TfrmLernmittelausleihe() {
    // Taken down from the view towards the data: the grid lets go of the proxy, the proxy goes
    // before its source model, and the model before the table is closed.
    ui_->dbGrid->setModel(nullptr);
    view_.reset();
    model_.reset();
    try {
        tbLMDaten.Close();
    } catch (const std::exception&) {
    }
    dsLMDaten.SetDataSet(nullptr);
}

// Creates the fields of tbLMDaten by hand, which fixes the grid's columns, labels and order. Must
// run once, before the table is opened.
void TfrmLernmittelausleihe::BuildFields() {
    // The grid's columns in their order, then the fields the filter and the
    // calculated name read.
    struct Column {
        const char* name;
        const char* label;
        bool visible;
    };
    static const Column kColumns[] = {
        {"ID", "SNR", true},
        {"NameVorname", "Name", true},
        {"LMAZahlung", "Z%", true},
        {"LMAPaket", "LM-Paket", true},
        {"LMAEntgelt", "Leihgebühr", true},
        {"LMATeilnahme", "Teilnahme", true},
        {"LMABezahlt", "Bezahlt", true},
        {"LMADatumAusleihe", "Ausleihe", true},
        {"LMADatumRueckgabe", "Rückgabe", true},
        {"Name", "Name", false},
        {"Vorname", "Vorname", false},
        {"Klasse", "Klasse", false},
        {"Zugangdatum", "Zugangdatum", false},
        {"Abgangdatum", "Abgangdatum", false},
    };
    // The types and sizes come from the program's own layout of the pupil table, so they are not
    // repeated here. Without a layout named "schueler" only the calculated NameVorname is created.
    const SchoolTableLayout* pupil = nullptr;
    for (const SchoolTableLayout& layout : SchoolTableLayouts())
        if (layout.name == "schueler") pupil = &layout;
    for (const Column& c : kColumns) {
        std::unique_ptr<TField> field;
        if (std::string(c.name) == "NameVorname") {
            field = kxplatform::CreateFieldForType(TFieldType::ftString, c.name);
            field->SetSize(84);
            field->SetFieldKind(TFieldKind::fkCalculated);
        } else if (pupil != nullptr) {
            for (const SchoolField& f : pupil->fields) {
                if (f.name != c.name) continue;
                field = kxplatform::CreateFieldForType(f.type, f.name);
                if (f.type == TFieldType::ftString) field->SetSize(f.size);
            }
        }
        // A column the layout does not know is left out, and the columns after it then move one
        // place to the left.
        if (!field) continue;
        field->SetDisplayLabel(E(QString::fromUtf8(c.label)));
        field->SetVisible(c.visible);
        // The order of adding is the order in the grid. Invisible fields are added as well,
        // because the filter and the calculated name need them.
        tbLMDaten.Fields().Add(std::move(field));
    }
}

QTableView* TfrmLernmittelausleihe::Grid() const { return ui_->dbGrid; }

// Starts the dialog on the class of the editor's current pupil. The box is muted while it is
// filled, so the filter is applied once, explicitly, at the end.
void TfrmLernmittelausleihe::Prepare() {
    filling_ = true;
    // 2.
    Klasse = PupilText(dm_, "Klasse");
    // A failed load is not fatal: the box is filled with whatever KlassenList holds then.
    try {
        dm_.LoadKlassenList();
    } catch (const std::exception&) {
    }
    ui_->cbKlasse->clear();
    ui_->cbKlasse->addItems(KlassenList);
    // Klasse, not the box, drives the filter; it keeps the pupil's class even when the list has no
    // such entry.
    const int at = ui_->cbKlasse->findText(Klasse);
    if (at >= 0) ui_->cbKlasse->setCurrentIndex(at);
    filling_ = false;
    // 3.
    ApplyFilter();
}

// Works through the box: its change signal sets Klasse and applies the filter. A class that is not
// in the list, or is already selected, changes nothing.
void TfrmLernmittelausleihe::SelectClass(const QString& klasse) {
    const int at = ui_->cbKlasse->findText(klasse);
    if (at >= 0) ui_->cbKlasse->setCurrentIndex(at);
}

void TfrmLernmittelausleihe::ApplyFilter() {
    if (!tbLMDaten.Active()) {
        ui_->lbAnzahl->setText(QStringLiteral("0 Schüler"));
        return;
    }
    // Keeps the pupils of the class who are at the school on ReferenceDate. Someone who joins on
    // that very day is included, someone whose Abgangdatum is that day is not, and an empty
    // Abgangdatum means still there.
    const std::string d = SQLDate(ReferenceDate);
    const std::string filter = "(Klasse=" + QuotedSQL(Klasse) + ") AND (Zugangdatum<=" + d +
                               ") AND ((Abgangdatum>" + d + ") OR (Abgangdatum IS NULL))";
    try {
        // The filter is switched off while its text is replaced and on again afterwards; First
        // then puts the cursor on the first matching pupil.
        tbLMDaten.SetFiltered(false);
        tbLMDaten.SetFilter(filter);
        tbLMDaten.SetFiltered(true);
        tbLMDaten.First();
    } catch (const std::exception&) {
    }
    // Counted after the filter is set, so the label gives the pupils of the class; the model has
    // to be reloaded for the grid to show the new set of rows.
    ui_->lbAnzahl->setText(QString::number(tbLMDaten.RecordCount()) + QStringLiteral(" Schüler"));
    model_->Reload();
}

void TfrmLernmittelausleihe::btAlleClick() {
    // The class-wide dialog is an optional hook. While it is not installed, the call is recorded
    // and the user is told that the function is not available yet.
    if (SideViews().SetClassLendingData) {
        SideViews().SetClassLendingData(dm_, this, Klasse);
    } else {
        RecordSeamCall(QStringLiteral("TfrmSetLMADatenKlasse.Execute"), {Klasse});
        ShowNotYetAvailable(QStringLiteral("Lernmitteldaten für alle Schüler der Klasse"));
    }
    try {
        // The hook gets only the data module and the class, not this table, so the rows are read
        // again to show what it may have changed.
        if (tbLMDaten.Active()) tbLMDaten.Refresh();
    } catch (const std::exception&) {
    }
    model_->Reload();
}

void TfrmLernmittelausleihe::btDruckenClick() { Reports().PrintTextbookLendingList(Klasse); }

// btClose ends with mrOk, so the usual way out also posts a pending edit of the editor's pupil
// record, which is a different table from the one in the grid.
bool TfrmLernmittelausleihe::Execute() {
    Prepare();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

// QDialog's accept, reject and close all end in done, so the table is closed on each way out. Only
// the constructor opens it, so one object serves one run.
void TfrmLernmittelausleihe::done(int result) {
    // 6.
    try {
        tbLMDaten.Close();
    } catch (const std::exception&) {
    }
    QDialog::done(result);
}

// ==== report-card data =====================================================================

QString ReportCardFieldLabel(const QString& feldname) {
    // "Note_" must be replaced before the single underscores, otherwise the word would stay in the
    // label. "Note_Deutsch_Kurs" becomes " Deutsch Kurs", with a leading blank.
    QString label = feldname;
    label.replace(QStringLiteral("Note_"), QStringLiteral(" "));
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

TfrmZeugnisdaten::TfrmZeugnisdaten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmZeugnisdaten>()), dm_(dm) {
    ui_->setupUi(this);
    // The positions carry meaning: RebuildGrid uses the index as the half-year number, with 0 for
    // both halves, and Prepare selects by it.
    ui_->cbHalbjahr->addItems({QStringLiteral("1. und 2. Halbjahr"), QStringLiteral("1. Halbjahr"),
                               QStringLiteral("2. Halbjahr")});
    QTableWidget* grid = ui_->sgDaten;
    grid->verticalHeader()->setVisible(false);
    PlaceNavigator(ui_->dbNavPanel, dm_.tbDaten);

    dsDaten.SetDataSet(&dm_.tbDaten);
    // Moving to another pupil refreshes the caption and runs the query again; editing a single
    // field does not.
    dsDaten.OnDataChange = [this](kxplatform::TDataSource&, TField* field) {
        if (field == nullptr) ShowPupil();
    };
    binder_ = std::make_unique<kxplatform::TDataBinder>(dsDaten, this);
    binder_->Bind(ui_->Bild, "Bild");

    connect(ui_->cbSchuljahr, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) RebuildGrid();
    });
    connect(ui_->cbHalbjahr, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) RebuildGrid();
    });
    connect(ui_->btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
}

TfrmZeugnisdaten::~TfrmZeugnisdaten() {
    // The binder and the data source are released before the query is closed, so tbDaten can no
    // longer call ShowPupil while the dialog is being taken apart.
    binder_.reset();
    dsDaten.SetDataSet(nullptr);
    try {
        QyZeugnis.Close();
    } catch (const std::exception&) {
    }
}

QTableWidget* TfrmZeugnisdaten::Grid() const { return ui_->sgDaten; }

// Fills the choices and selects the school's current year and half-year. Without school data, or
// with a year that is not in the list, "<alle>" at position 0 stays selected. The boxes are muted,
// so no query runs until ShowPupil is called.
void TfrmZeugnisdaten::Prepare() {
    filling_ = true;
    // 1.
    int year = 0, month = 0, day = 0;
    kxplatform::DecodeDate(CurrentClock().Today(), year, month, day);
    QStringList years;
    FillSchuljahrList(years, 1999, year + 3, true);
    years.prepend(QStringLiteral("<alle>"));
    ui_->cbSchuljahr->clear();
    ui_->cbSchuljahr->addItems(years);
    ui_->cbSchuljahr->setCurrentIndex(0);
    if (const TQVSchule* school = SchoolOrNull()) {
        const int at = ui_->cbSchuljahr->findText(school->Schuljahr);
        if (at >= 0) ui_->cbSchuljahr->setCurrentIndex(at);
        const int half = school->Halbjahr;
        // Half-years 1 and 2 are their own positions in the box; any other value selects both
        // halves.
        ui_->cbHalbjahr->setCurrentIndex(half == 1 || half == 2 ? half : 0);
    }
    filling_ = false;
}

void TfrmZeugnisdaten::ShowPupil() {
    // 2.
    const TQVSchule* school = SchoolOrNull();
    const QString gruppe = school != nullptr ? school->Gruppenbezeichnung : QString();
    ui_->lbDaten->setText(QStringLiteral("Zeugnisdaten     Schüler-Nr. ") + PupilText(dm_, "ID") +
                          QStringLiteral("    ") + gruppe + QStringLiteral(" ") + PupilText(dm_, "Klasse"));
    double born = 0;
    if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty()) born = dm_.tbDaten.FieldByName("Geburtsdatum").AsDateTime();
    ui_->lbName->setText(PupilText(dm_, "NameVorname") + QStringLiteral(", geb. ") +
                         FormatDateOrEmpty(QString(), born));
    RebuildGrid();
}

void TfrmZeugnisdaten::RebuildGrid() {
    // 3.
    QTableWidget* grid = ui_->sgDaten;
    // clear() also removes the header texts, which is why the labels are set again on every
    // rebuild.
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(7);
    grid->setHorizontalHeaderLabels({QString(), QString(), QString(), QString(),
                                     QStringLiteral("Fach / Datenfeld   "), QStringLiteral("Note"),
                                     QStringLiteral("Text")});
    // The first four columns are hidden; of these only column 2 is filled, with the row's Feldart.
    for (int c = 0; c < 4; ++c) grid->setColumnHidden(c, true);
    grid->setColumnWidth(4, 150);
    grid->setColumnWidth(5, 50);
    grid->setColumnWidth(6, 100);

    int rows = 0;
    const bool pupilThere = dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty();
    if (pupilThere) {
        // For pupil 17, year 2023 and the first half the lines read: SELECT z.* FROM zeugnisdaten
        // z WHERE (z.SID=17) AND (Jahr=2023) AND (Halbjahr=1) ORDER BY Feldart. A box set to all
        // adds no condition.
        std::vector<std::string> sql = {"SELECT z.*", "FROM zeugnisdaten z",
                                        "WHERE (z.SID=" + std::to_string(dm_.tbDaten.FieldByName("ID").AsInteger()) +
                                            ")"};
        bool yearOk = false;
        // Only the first four characters count: "2023/2024" gives 2023, while "<alle>" gives
        // "<all", which is no number, so the year condition is left out.
        const int year = ui_->cbSchuljahr->currentText().left(4).toInt(&yearOk);
        if (yearOk && year > 0) sql.push_back("AND (Jahr=" + std::to_string(year) + ")");
        const int half = ui_->cbHalbjahr->currentIndex();
        if (half > 0) sql.push_back("AND (Halbjahr=" + std::to_string(half) + ")");
        sql.push_back("ORDER BY Feldart");
        try {
            // The same query object serves each rebuild, so an earlier result is closed before the
            // SQL is replaced.
            QyZeugnis.Close();
            QyZeugnis.SetSessionName(E(dm_.Prog().SessionName));
            QyZeugnis.SetDatabaseName(E(dm_.Prog().EngineDatabaseName));
            QyZeugnis.SetSQL(sql);
            QyZeugnis.Open();
            // 4.
            for (QyZeugnis.First(); !QyZeugnis.Eof(); QyZeugnis.Next()) {
                const int row = grid->rowCount();
                grid->insertRow(row);
                const QString art = Q(QyZeugnis.FieldByName("Feldart").AsString()).trimmed();
                grid->setItem(row, 2, new QTableWidgetItem(art));
                grid->setItem(row, 4, new QTableWidgetItem(
                                          ReportCardFieldLabel(Q(QyZeugnis.FieldByName("Feldname").AsString()))));
                const QString text = Q(QyZeugnis.FieldByName("Feldtext").AsString());
                // Feldart decides the cell: the three grade kinds put Feldtext centred into
                // "Note", TEXT takes its content from Felddaten, and any other kind shows Feldtext
                // under "Text".
                if (art == u"NPF" || art == u"NWPF" || art == u"NWF") {
                    auto* grade = new QTableWidgetItem(text);
                    grade->setTextAlignment(Qt::AlignCenter);
                    grid->setItem(row, 5, grade);
                } else if (art == u"TEXT") {
                    grid->setItem(row, 6, new QTableWidgetItem(Q(QyZeugnis.FieldByName("Felddaten").AsString())));
                } else {
                    grid->setItem(row, 6, new QTableWidgetItem(text));
                }
            }
            // The cells hold copies of the values, so the query need not stay open while the grid
            // is shown.
            QyZeugnis.Close();
        } catch (const std::exception&) {
            // A failing query counts as no rows.
            grid->setRowCount(0);
            // Closing can throw as well and needs its own handler, since this code already runs
            // inside one.
            try {
                QyZeugnis.Close();
            } catch (const std::exception&) {
            }
        }
        rows = grid->rowCount();
    }
    // The notice appears for a pupil without rows, after a failed query and when there is no
    // current pupil.
    ui_->lbKeineDaten->setVisible(rows == 0);
    grid->resizeRowsToContents();
}

void TfrmZeugnisdaten::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A new size can change how the texts wrap, so the row heights are worked out again.
    ui_->sgDaten->resizeRowsToContents();
}

bool TfrmZeugnisdaten::Execute() {
    // Prepare has to come first, because ShowPupil builds the grid from the year and half-year
    // selected there.
    Prepare();
    ShowPupil();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

// ==== installation =========================================================================

void InstallRecordSideViews() {
    InstallRecordListTabs();
    RecordSideViews& views = SideViews();
    // The dialogs are local objects: each call builds a fresh one, and it is destroyed, with its
    // bindings released, before the caller gets the result. This one also needs its school year
    // set before Execute.
    views.ShowCareerEntry = [](TdmData& dm, QWidget* parent, int schoolYear) {
        TfrmLaufbahndaten form(dm, parent);
        form.Schuljahr = schoolYear;
        return form.Execute();
    };
    views.ShowSchoolRecommendation = [](TdmData& dm, QWidget* parent) {
        TfrmSchulempfehlung form(dm, parent);
        return form.Execute();
    };
    views.ShowReportCardData = [](TdmData& dm, QWidget* parent) {
        TfrmZeugnisdaten form(dm, parent);
        return form.Execute();
    };
    // SetClassLendingData, the hook behind the lending dialog's btAlle, is not set in this
    // function; btAlleClick copes with it being empty.
    views.ShowTextbookLending = [](TdmData& dm, QWidget* parent) {
        TfrmLernmittelausleihe form(dm, parent);
        return form.Execute();
    };
}

}  // namespace kx
