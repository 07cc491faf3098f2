/*
 * Fills the controls of a modal dialog, turns their state into a TDBFilterChoices and has
 * BuildPupilFilter make the filter expression from it. Execute loads the pick lists when a
 * database is open, refills the combos, shows the dialog and builds the text only after OK.
 * Choices and SetChoices are mirror images that share one table of check boxes, and ClearFilter
 * goes through both. Refilling resets the class, school form, state and religion combos, so
 * choices set for these four have to come after FillLists. The other controls keep their state
 * from one Execute to the next.
 */
#include "records/selection/frm_db_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_db_filter.h"

namespace kx {

namespace {

// Shared by FillLists and ClearFilter: SelectText looks an entry up by its exact text, so both
// must use the same string.
const QString kNone = QStringLiteral("--");
const QString kAlle = QStringLiteral("<alle>");
const QString kAlleAktiven = QStringLiteral("<alle aktiven>");

}  // namespace

// ---- the form ------------------------------------------------------------------------------

TfrmDBFilter::TfrmDBFilter(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDBFilter>()) {
    ui_->setupUi(this);
    // The class field takes what is typed: "3" stays "3" (every class of
    // grade 3) and is never completed to the first class that begins so.
    ui_->cbFilterKlasse->setCompleter(nullptr);
    // Without this, pressing Enter would add the typed text to the list as a new entry.
    ui_->cbFilterKlasse->setInsertPolicy(QComboBox::NoInsert);
    ui_->cbF1->addItems(FilterFieldNames());
    ui_->cbF2->addItems(FilterFieldNames());
    // Adding items to an empty combo selects the first one; -1 takes that back, so no field is
    // chosen at the start.
    ui_->cbF1->setCurrentIndex(-1);
    ui_->cbF2->setCurrentIndex(-1);
    // Gives the combos their fixed entries even if Execute is never called.
    FillLists({}, {}, {}, {});
    // The two paid boxes exclude each other; either means taking part.
    connect(ui_->cbLMABezahlt, &QCheckBox::clicked, this, [this] {
        // The handlers hang on clicked, which setChecked does not emit, so the two boxes cannot
        // set each other off and SetChoices sets the flags just as given. A click that unticks a
        // paid box runs the handler too and leaves cbLMATeilnahme ticked.
        ui_->cbLMANichtBezahlt->setChecked(false);
        ui_->cbLMATeilnahme->setChecked(true);
    });
    connect(ui_->cbLMANichtBezahlt, &QCheckBox::clicked, this, [this] {
        ui_->cbLMABezahlt->setChecked(false);
        ui_->cbLMATeilnahme->setChecked(true);
    });
    connect(ui_->btFilterLoeschen, &QPushButton::clicked, this, [this] { ClearFilter(); });
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TfrmDBFilter::~TfrmDBFilter() = default;

void TfrmDBFilter::FillLists(const QStringList& klassen, const QStringList& schulformen, const QStringList& staaten,
                             const QStringList& religionen) {
    ui_->cbFilterKlasse->clear();
    ui_->cbFilterKlasse->addItems({kAlleAktiven, QStringLiteral("<Zugänger>"), QStringLiteral("<Abgänger>"), kAlle});
    ui_->cbFilterKlasse->addItems(klassen);
    ui_->cbFilterKlasse->setCurrentIndex(0);
    ui_->cbFilterSchulform->clear();
    ui_->cbFilterSchulform->addItem(kAlle);
    ui_->cbFilterSchulform->addItems(schulformen);
    ui_->cbFilterSchulform->setCurrentIndex(0);
    ui_->cbStaat->clear();
    ui_->cbStaat->addItem(kNone);
    ui_->cbStaat->addItems(staaten);
    // With no selection currentText is empty, so an untouched combo yields "" while a cleared one
    // yields "--"; BuildPupilFilter is given either form.
    ui_->cbStaat->setCurrentIndex(-1);
    ui_->cbReligion->clear();
    ui_->cbReligion->addItem(kNone);
    ui_->cbReligion->addItems(religionen);
    ui_->cbReligion->setCurrentIndex(-1);
}

namespace {

// Pairs a check box with its flag through member pointers, so one loop can copy in either
// direction.
struct BoxField {
    QCheckBox* Ui::TfrmDBFilter::*box;
    bool TDBFilterChoices::*flag;
};

// A new check box with a flag needs a row here, and then both Choices and SetChoices handle it.
// cbJungen and cbMaedchen are copied by hand there.
const BoxField kBoxes[] = {
    {&Ui::TfrmDBFilter::cbMarkiert, &TDBFilterChoices::Markiert},
    {&Ui::TfrmDBFilter::cbAussiedler, &TDBFilterChoices::Aussiedler},
    {&Ui::TfrmDBFilter::cbAuFoe, &TDBFilterChoices::AuFoe},
    {&Ui::TfrmDBFilter::cbZurueckgestellt, &TDBFilterChoices::Zurueckgestellt},
    {&Ui::TfrmDBFilter::cbNichtVersetzt, &TDBFilterChoices::NichtVersetzt},
    {&Ui::TfrmDBFilter::cbBeurlaubt, &TDBFilterChoices::Beurlaubt},
    {&Ui::TfrmDBFilter::cbFahrschueler, &TDBFilterChoices::Fahrschueler},
    {&Ui::TfrmDBFilter::cbBild, &TDBFilterChoices::Bild},
    {&Ui::TfrmDBFilter::cbNichtschwimmer, &TDBFilterChoices::Nichtschwimmer},
    {&Ui::TfrmDBFilter::cbSchulessen, &TDBFilterChoices::Schulessen},
    {&Ui::TfrmDBFilter::cbInklusion, &TDBFilterChoices::Inklusion},
    {&Ui::TfrmDBFilter::cbHochbegabt, &TDBFilterChoices::Hochbegabt},
    {&Ui::TfrmDBFilter::cbF4, &TDBFilterChoices::F4},
    {&Ui::TfrmDBFilter::cbF5, &TDBFilterChoices::F5},
    {&Ui::TfrmDBFilter::cbF6, &TDBFilterChoices::F6},
    {&Ui::TfrmDBFilter::cbLMATeilnahme, &TDBFilterChoices::LMATeilnahme},
    {&Ui::TfrmDBFilter::cbLMABezahlt, &TDBFilterChoices::LMABezahlt},
    {&Ui::TfrmDBFilter::cbLMANichtBezahlt, &TDBFilterChoices::LMANichtBezahlt},
};

// Selects the entry with exactly this text, case included. If there is none, findText gives -1: a
// fixed list then loses its selection, while an editable combo shows the text as typed. For
// example, "3" with only "3a" and "3b" listed stays "3".
void SelectText(QComboBox* box, const QString& text) {
    const int at = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0 || !box->isEditable())
        box->setCurrentIndex(at);
    else
        box->setEditText(text);
}

}  // namespace

TDBFilterChoices TfrmDBFilter::Choices() const {
    TDBFilterChoices c;
    // The text is read, not the index, so a typed class that is not in the list comes through as
    // well.
    c.Klasse = ui_->cbFilterKlasse->currentText();
    c.Schulform = ui_->cbFilterSchulform->currentText();
    c.Jungen = ui_->cbJungen->isChecked();
    c.Maedchen = ui_->cbMaedchen->isChecked();
    c.Staat = ui_->cbStaat->currentText();
    c.Religion = ui_->cbReligion->currentText();
    c.Feld1 = ui_->cbF1->currentText();
    c.Wert1 = ui_->edF1->text();
    c.Feld2 = ui_->cbF2->currentText();
    c.Wert2 = ui_->edF2->text();
    // Dates are passed on as the raw text of the edits; nothing is parsed or checked here.
    c.ZugangdatumVon = ui_->edZugangdatumVon->text();
    c.ZugangdatumBis = ui_->edZugangdatumBis->text();
    c.AbgangdatumVon = ui_->edAbgangdatumVon->text();
    c.AbgangdatumBis = ui_->edAbgangdatumBis->text();
    for (const BoxField& b : kBoxes) c.*b.flag = (ui_.get()->*b.box)->isChecked();
    return c;
}

void TfrmDBFilter::SetChoices(const TDBFilterChoices& c) {
    SelectText(ui_->cbFilterKlasse, c.Klasse);
    SelectText(ui_->cbFilterSchulform, c.Schulform);
    ui_->cbJungen->setChecked(c.Jungen);
    ui_->cbMaedchen->setChecked(c.Maedchen);
    SelectText(ui_->cbStaat, c.Staat);
    SelectText(ui_->cbReligion, c.Religion);
    SelectText(ui_->cbF1, c.Feld1);
    ui_->edF1->setText(c.Wert1);
    SelectText(ui_->cbF2, c.Feld2);
    ui_->edF2->setText(c.Wert2);
    ui_->edZugangdatumVon->setText(c.ZugangdatumVon);
    ui_->edZugangdatumBis->setText(c.ZugangdatumBis);
    ui_->edAbgangdatumVon->setText(c.AbgangdatumVon);
    ui_->edAbgangdatumBis->setText(c.AbgangdatumBis);
    for (const BoxField& b : kBoxes) (ui_.get()->*b.box)->setChecked(c.*b.flag);
}

void TfrmDBFilter::ClearFilter() {
    TDBFilterChoices c;
    c.Staat = kNone;
    c.Religion = kNone;
    c.Feld1 = kNone;
    c.Feld2 = kNone;
    // The four dates keep their text.
    const TDBFilterChoices now = Choices();
    // Read before SetChoices, which overwrites every date edit; the fresh struct's own dates would
    // otherwise replace the user's.
    c.ZugangdatumVon = now.ZugangdatumVon;
    c.ZugangdatumBis = now.ZugangdatumBis;
    c.AbgangdatumVon = now.AbgangdatumVon;
    c.AbgangdatumBis = now.AbgangdatumBis;
    SetChoices(c);
}

// CurrentKlasse is handed over by address as a second result, so a call can change this shared
// variable as well as FilterText.
void TfrmDBFilter::BuildFilterText() { FilterText = BuildPupilFilter(Choices(), ReferenceDate, &CurrentKlasse); }

bool TfrmDBFilter::Execute() {
    QStringList klassen, schulformen, staaten, religionen;
    // Without a data module or an open database the four lists stay empty, and the dialog still
    // opens with the fixed entries.
    if (TdmData* dm = dmDataOrNull(); dm != nullptr && QVDBStatus.DatabaseOpen) {
        dm->LoadSchulformList();
        dm->LoadKlassenList();
        dm->LoadReligionenList();
        dm->LoadStaatenList();
        klassen = KlassenList;
        schulformen = SchulformList;
        staaten = StaatenList;
        religionen = ReligionenList;
    }
    FillLists(klassen, schulformen, staaten, religionen);
    // On cancel FilterText and CurrentKlasse keep their earlier values, though the controls keep
    // whatever the user changed.
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    BuildFilterText();
    return true;
}

}  // namespace kx
