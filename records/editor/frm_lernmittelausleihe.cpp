/*
 * Lists the textbook lending data of one class in a grid. The window opens its own table object on
 * the pupil file, so its filter leaves the record position and filter of tbDaten alone. Rows reach
 * the grid through a table model and a proxy that turns two columns into check boxes. Klasse is
 * the shared state: the combo box sets it, and the filter, the print button and the class-wide
 * entry read it. The table is opened only in the constructor and closed in done, so one object
 * serves one run.
 */
#include "records/editor/frm_lernmittelausleihe.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <exception>
#include <string>
#include <vector>

#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/seams/report_services.h"
#include "core/seams/seam_calls.h"
#include "platform/dataset/db_fields.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/editor/editor.h"
#include "records/editor/record_side_views.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"
#include "ui_frm_lernmittelausleihe.h"

namespace kx {

using kxplatform::TField;
using kxplatform::TFieldKind;
using kxplatform::TFieldType;

namespace {

// Table strings are held as Windows-1252 bytes, so Qt text passes through here on its way to the
// table.
std::string E(const QString& text) { return QStringToCp1252(text); }

// The two check-box columns of the lending grid as check boxes.
class CheckColumnsModel : public QIdentityProxyModel {
public:
    CheckColumnsModel(std::vector<int> columns, QObject* parent)
        : QIdentityProxyModel(parent), columns_(std::move(columns)) {}
    // Columns outside the list pass through unchanged. In a check column the source's display text
    // decides the state: "true" in any case or "1" is checked, everything else, including an empty
    // field, is unchecked.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!IsCheckColumn(index.column())) return QIdentityProxyModel::data(index, role);
        if (role == Qt::CheckStateRole) {
            const QString text = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
            const bool on = text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || text == u"1";
            return on ? Qt::Checked : Qt::Unchecked;
        }
        // The text is blanked so that the raw value isn't drawn beside the box.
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

TfrmLernmittelausleihe::TfrmLernmittelausleihe(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmLernmittelausleihe>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" ") + dm_.Prog().DatabaseName);
    // Without a loaded school the label keeps the text from the form.
    if (const TQVSchule* school = SchoolOrNull()) ui_->lbKlasse->setText(school->Gruppenbezeichnung);
    BuildFields();
    // Fills the calculated column from two hidden fields: Name "Muster" and Vorname "Eva" give
    // "Muster, Eva".
    tbLMDaten.OnCalcFields = [](kxplatform::TDataSet& d) {
        d.FieldByName("NameVorname")
            .SetAsString(d.FieldByName("Name").AsString() + ", " + d.FieldByName("Vorname").AsString());
    };
    dsLMDaten.SetDataSet(&tbLMDaten);

    // 1.
    try {
        // A failure here leaves the table inactive; the window still opens, and ApplyFilter then
        // reports "0 Schüler".
        tbLMDaten.SetSessionName(E(dm_.Prog().SessionName));
        tbLMDaten.SetDatabaseName(E(dm_.Prog().EngineDatabaseName));
        tbLMDaten.SetTableName("schueler.dat");
        // Takes over the index of the main pupil table so that both show the pupils in the same
        // order.
        if (dm_.tbDaten.Active()) tbLMDaten.SetIndexName(dm_.tbDaten.IndexName());
        tbLMDaten.Open();
    } catch (const std::exception&) {
    }

    model_ = std::make_unique<kxplatform::TDataSetTableModel>(dsLMDaten);
    model_->SetTextDecoder([](const std::string& bytes) { return Cp1252ToQString(bytes); });
    // Positions count from 0 in the column list of BuildFields: ID is 0, LMATeilnahme 5,
    // LMABezahlt 6. Adding, removing or moving a column before them means changing these numbers
    // too.
    auto proxy = std::make_unique<CheckColumnsModel>(std::vector<int>{5, 6}, nullptr);
    proxy->setSourceModel(model_.get());
    view_ = std::move(proxy);
    ui_->dbGrid->setModel(view_.get());
    ui_->dbGrid->verticalHeader()->setVisible(false);

    connect(ui_->cbKlasse, &QComboBox::currentIndexChanged, this, [this] {
        // Filling the combo box also fires this signal. Without the guard, adding the first item
        // would replace Klasse with the first class before Prepare has looked up the pupil's own.
        if (filling_) return;
        Klasse = ui_->cbKlasse->currentText();
        ApplyFilter();
    });
    connect(ui_->btAlle, &QPushButton::clicked, this, [this] { btAlleClick(); });
    connect(ui_->btDrucken, &QPushButton::clicked, this, [this] { btDruckenClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { done(mrOk); });
}

TfrmLernmittelausleihe::~TfrmLernmittelausleihe() {
    // Taken down from the outside in: the grid lets go of the proxy, the proxy goes before its
    // source model, and the model before the table is closed.
    ui_->dbGrid->setModel(nullptr);
    view_.reset();
    model_.reset();
    // Covers a window destroyed without passing through done. An exception leaving a destructor
    // would end the program, so it is swallowed.
    try {
        tbLMDaten.Close();
    } catch (const std::exception&) {
    }
    dsLMDaten.SetDataSet(nullptr);
}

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
    // Types and string sizes come from the program's layout of the pupil table. A column the
    // layout doesn't know gets no field and is skipped below.
    const SchoolTableLayout* pupil = nullptr;
    for (const SchoolTableLayout& layout : SchoolTableLayouts())
        if (layout.name == "schueler") pupil = &layout;
    for (const Column& c : kColumns) {
        std::unique_ptr<TField> field;
        if (std::string(c.name) == "NameVorname") {
            field = kxplatform::CreateFieldForType(TFieldType::ftString, c.name);
            field->SetSize(84);
            // Calculated, because the pupil file has no such column; OnCalcFields supplies the
            // value.
            field->SetFieldKind(TFieldKind::fkCalculated);
        } else if (pupil != nullptr) {
            for (const SchoolField& f : pupil->fields) {
                if (f.name != c.name) continue;
                field = kxplatform::CreateFieldForType(f.type, f.name);
                if (f.type == TFieldType::ftString) field->SetSize(f.size);
            }
        }
        if (!field) continue;
        field->SetDisplayLabel(E(QString::fromUtf8(c.label)));
        field->SetVisible(c.visible);
        tbLMDaten.Fields().Add(std::move(field));
    }
}

QTableView* TfrmLernmittelausleihe::Grid() const { return ui_->dbGrid; }

void TfrmLernmittelausleihe::Prepare() {
    // Held until the combo box is complete, so its signals neither change Klasse nor filter.
    filling_ = true;
    // 2.
    Klasse = PupilText(dm_, "Klasse");
    // A failed load isn't fatal: the combo box then offers whatever KlassenList holds.
    try {
        dm_.LoadKlassenList();
    } catch (const std::exception&) {
    }
    ui_->cbKlasse->clear();
    ui_->cbKlasse->addItems(KlassenList);
    const int at = ui_->cbKlasse->findText(Klasse);
    if (at >= 0) ui_->cbKlasse->setCurrentIndex(at);
    filling_ = false;
    // 3.
    ApplyFilter();
}

// Works through the combo box's change signal, which sets Klasse and filters. An unknown class, or
// the one already selected, changes nothing.
void TfrmLernmittelausleihe::SelectClass(const QString& klasse) {
    const int at = ui_->cbKlasse->findText(klasse);
    if (at >= 0) ui_->cbKlasse->setCurrentIndex(at);
}

void TfrmLernmittelausleihe::ApplyFilter() {
    if (!tbLMDaten.Active()) {
        ui_->lbAnzahl->setText(QStringLiteral("0 Schüler"));
        return;
    }
    const std::string filter = TextbookLendingFilter(Klasse, ReferenceDate);
    try {
        // Filtering is off while the expression is exchanged and on again afterwards, so the new
        // one is applied as a whole.
        tbLMDaten.SetFiltered(false);
        tbLMDaten.SetFilter(filter);
        tbLMDaten.SetFiltered(true);
        tbLMDaten.First();
    } catch (const std::exception&) {
    }
    // Counted after filtering, so the number is that of the listed pupils.
    ui_->lbAnzahl->setText(QString::number(tbLMDaten.RecordCount()) + QStringLiteral(" Schüler"));
    model_->Reload();
}

void TfrmLernmittelausleihe::btAlleClick() {
    // The class-wide entry is an optional hook of SideViews(). While none is installed, the call
    // is only recorded and the user gets a notice.
    if (SideViews().SetClassLendingData) {
        SideViews().SetClassLendingData(dm_, this, Klasse);
    } else {
        RecordSeamCall(QStringLiteral("TfrmSetLMADatenKlasse.Execute"), {Klasse});
        ShowNotYetAvailable(QStringLiteral("Lernmitteldaten für alle Schüler der Klasse"));
    }
    try {
        // The hook works with the data module, not with this window's table, so the rows are read
        // again to show what it changed.
        if (tbLMDaten.Active()) tbLMDaten.Refresh();
    } catch (const std::exception&) {
    }
    model_->Reload();
}

void TfrmLernmittelausleihe::btDruckenClick() { Reports().PrintTextbookLendingList(Klasse); }

bool TfrmLernmittelausleihe::Execute() {
    Prepare();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    // Only the close button ends with mrOk; after another result a pending edit in the main pupil
    // table is left as it is.
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

// QDialog's accept, reject and window closing all arrive here, so the table is closed whichever
// way the user leaves.
void TfrmLernmittelausleihe::done(int result) {
    // 6.
    try {
        tbLMDaten.Close();
    } catch (const std::exception&) {
    }
    QDialog::done(result);
}

}  // namespace kx
