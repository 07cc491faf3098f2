/*
 * Shows and edits the school recommendation of the current pupil in a modal dialog. The
 * constructor fills the choice lists, ties the inputs to columns of tbDaten through a data source
 * and a binder, and adds a navigator on the same table. A move to another record therefore reaches
 * the name label through OnDataChange. Execute runs the dialog and posts a pending edit after OK.
 */
#include "records/editor/frm_schulempfehlung.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "core/program/qvprog.h"
#include "platform/qtbridge/data_binder.h"
#include "platform/ui/user_interface.h"
#include "records/editor/editor.h"
#include "records/editor/record_navigator.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_schulempfehlung.h"

namespace kx {

using kxplatform::TField;

namespace {

void FillCombo(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
}

}  // namespace

TfrmSchulempfehlung::TfrmSchulempfehlung(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSchulempfehlung>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" ") + dm_.Prog().DatabaseName);
    const QStringList four = {QStringLiteral("--"), QStringLiteral("HS"), QStringLiteral("RS"),
                              QStringLiteral("GY"), QStringLiteral("HR"), QStringLiteral("RG")};
    const QStringList seven = {QStringLiteral("--"), QStringLiteral("HS"),  QStringLiteral("RS"), QStringLiteral("GY"),
                               QStringLiteral("IGS"), QStringLiteral("KGS"), QStringLiteral("OBS")};
    // Filled before the boxes are bound, so the entries exist when the binder first shows a stored
    // value.
    FillCombo(ui_->Schulempfehlung, four);
    FillCombo(ui_->SLE_TR, four);
    FillCombo(ui_->SLE_EW, seven);
    FillCombo(ui_->SLE_AM, seven);
    PlaceNavigator(ui_->dbNavPanel, dm_.tbDaten);

    dsDaten.SetDataSet(&dm_.tbDaten);
    // A null field reports a change of the record rather than of one field, so edits in a single
    // field leave the name label alone.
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
    // The binder was built on dsDaten, so it goes first; then the source lets go of tbDaten, which
    // belongs to the data module.
    binder_.reset();
    dsDaten.SetDataSet(nullptr);
}

void TfrmSchulempfehlung::ShowName() {
    ui_->lbName->setText(PupilText(dm_, "NameVorname") + QStringLiteral("   ") + PupilText(dm_, "Klasse"));
}

bool TfrmSchulempfehlung::Execute() {
    ShowName();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    // Without OK a pending edit is neither posted nor cancelled here.
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

}  // namespace kx
