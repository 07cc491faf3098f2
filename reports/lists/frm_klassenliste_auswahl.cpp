/*
 * Collects the pupil selection and turns it into one statement. Execute has Fill load the pick
 * lists and preset the class, runs the dialog and, once accepted, lets BuildPupilFilterSql pass a
 * snapshot of the controls (Choices) to the free function of the same name. The result lands in
 * the public fields, and class, school form and level also in the shared ReportSelection. Typed
 * pupil IDs and the class box are tied together: picking a class clears the IDs, and the button
 * for the current pupil resets the class and accepts the dialog.
 */
#include "reports/lists/frm_klassenliste_auswahl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <exception>

#include "core/domain/qvschule.h"
#include "core/settings/qvoptions.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "reports/templates/template_values.h"
#include "ui_frm_klassenliste_auswahl.h"

namespace kx {

namespace {

const QString kAlleKlassen = QStringLiteral("<alle>");

// A list box filled anew: "<alle>" (or the given entries) on top, nothing
// selected unless asked.
void FillBox(QComboBox* box, const QStringList& leading, const QStringList& entries, bool selectFirst) {
    box->clear();
    box->addItems(leading);
    box->addItems(entries);
    // An emptied box selects its first entry as soon as items are added, so "nothing selected" has
    // to be set explicitly with -1.
    box->setCurrentIndex(selectFirst ? 0 : -1);
}

// Reads the entries of one group category from the settings. A failure yields an empty list
// instead of stopping the dialog, so the box then offers only "<alle>".
QStringList GroupPairs(const QString& category) {
    QStringList pairs;
    try {
        QVOptions().LoadListPairs(pairs, category);
    } catch (const std::exception&) {
        // Drops entries that were added before the exception, so that no partial list is shown.
        pairs.clear();
    }
    return pairs;
}

}  // namespace

TfrmKlassenlisteAuswahl::TfrmKlassenlisteAuswahl(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmKlassenlisteAuswahl>()), dm_(dm) {
    ui_->setupUi(this);
    ui_->gb2->setVisible(false);
    ui_->cbGeschlecht->addItems({kAlleKlassen, QStringLiteral("Jungen"), QStringLiteral("Mädchen")});
    ui_->eZFeld1->addItems(DataFieldItems());
    ui_->eZFeld1->setCurrentIndex(0);
    // The clicks on these two controls are caught in eventFilter, which calls eSIDClick and
    // Image1Click.
    ui_->eSID->installEventFilter(this);
    ui_->Image1->installEventFilter(this);
    ui_->Image1->setCursor(Qt::PointingHandCursor);
    ShowImage1();
    // The signal activated comes only from a choice by the user. Fill can therefore set the class
    // by index without cbKlasseClick clearing the typed IDs.
    connect(ui_->cbKlasse, QOverload<int>::of(&QComboBox::activated), this, [this] { cbKlasseClick(); });
    connect(ui_->btAktuellSID, &QToolButton::clicked, this, [this] { btAktuellSIDClick(); });
    connect(ui_->eZFeld1, QOverload<int>::of(&QComboBox::activated), this, [this] { eZFeld1Click(); });
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmKlassenlisteAuswahl::~TfrmKlassenlisteAuswahl() = default;

// Acts on the release of any mouse button and then passes the event on, so the controls still
// handle it themselves.
bool TfrmKlassenlisteAuswahl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui_->eSID) eSIDClick();
        if (watched == ui_->Image1) Image1Click();
    }
    return QDialog::eventFilter(watched, event);
}

// Prepares the controls for one run. The sex box, the typed IDs, the data field and the check
// boxes aren't touched here, so their values carry over if Execute is called again on the same
// object.
void TfrmKlassenlisteAuswahl::Fill(const QString& title, const QString& klassePreset) {
    setWindowTitle(QStringLiteral(" Drucken"));
    QString shown = title;
    // Cuts the template's extension out of the caption, whatever its case: "Liste.KXR" is shown as
    // "Liste".
    const qsizetype ext = shown.indexOf(QLatin1String(".kxr"), 0, Qt::CaseInsensitive);
    if (ext >= 0) shown.remove(ext, 4);
    ui_->lbFormular->setText(shown);
    ui_->lbGruppe->setText(QVSchule().Gruppenbezeichnung);

    // These calls fill the shared lists that the boxes below copy, so they have to come first.
    dm_.LoadSchulformList();
    dm_.LoadStufenList();
    dm_.LoadKlassenList();
    dm_.LoadZugangdatumList();
    dm_.LoadAbgangdatumList();
    dm_.LoadZugangschulenList();
    dm_.LoadAbgangschulenList();
    dm_.LoadLinienList();
    dm_.LoadKlassenlehrerList();
    const QStringList alle{kAlleKlassen};
    FillBox(ui_->cbSchulform, alle, SchulformList, true);
    FillBox(ui_->cbStufe, alle, StufenList, true);
    FillBox(ui_->cbKlasse,
            {kAlleKlassen, QStringLiteral("<alle getrennt>"), QStringLiteral("<Zugänger>"),
             QStringLiteral("<Abgänger>"), QStringLiteral("<M>")},
            KlassenList, true);
    // From here on the boxes start without a selection, so Choices reads an empty text from them
    // until the user picks something, while the three boxes above start on "<alle>".
    FillBox(ui_->cbGruppe, alle, GroupPairs(QStringLiteral("FACH-AG")), false);
    FillBox(ui_->cbFUnterricht, alle, GroupPairs(QStringLiteral("FACH-FU")), false);
    FillBox(ui_->cbGanztagsangebote, alle, GroupPairs(QStringLiteral("FACH-GTA")), false);
    FillBox(ui_->eZugangdatum, alle, ZugangdatumList, false);
    FillBox(ui_->eAbgangdatum, alle, AbgangdatumList, false);
    FillBox(ui_->eZugangschule, alle, ZugangschulenList, false);
    FillBox(ui_->eAbgangschule, alle, AbgangschulenList, false);
    FillBox(ui_->eBuslinie, alle, LinienList, false);
    FillBox(ui_->eKlassenlehrer, alle, KlassenlehrerList, false);

    // Case matters here: the preset "5a" doesn't select "5A". Without a match findText gives -1,
    // and the box falls back to index 0, "<alle>".
    const int preset = ui_->cbKlasse->findText(klassePreset, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui_->cbKlasse->setCurrentIndex(preset >= 0 ? preset : 0);
}

bool TfrmKlassenlisteAuswahl::Execute(const QString& title, const QString& klassePreset) {
    Fill(title, klassePreset);
    if (Ui().ExecDialog(*this) == QDialog::Accepted) {
        BuildPupilFilterSql();
        return true;
    }
    // Clears what an earlier accepted run left behind, so a caller can't run an old statement
    // after a cancel.
    SqlText.clear();
    ProKlasse = false;
    ByIds = false;
    return false;
}

TPupilFilterChoices TfrmKlassenlisteAuswahl::Choices() const {
    TPupilFilterChoices c;
    c.klasse = ui_->cbKlasse->currentText();
    c.geschlecht = ui_->cbGeschlecht->currentText();
    c.schulform = ui_->cbSchulform->currentText();
    c.stufe = ui_->cbStufe->currentText();
    c.sid = ui_->eSID->text();
    c.zugangdatum = ui_->eZugangdatum->currentText();
    c.abgangdatum = ui_->eAbgangdatum->currentText();
    c.zugangschule = ui_->eZugangschule->currentText();
    c.abgangschule = ui_->eAbgangschule->currentText();
    c.klassenlehrer = ui_->eKlassenlehrer->currentText();
    c.buslinie = ui_->eBuslinie->currentText();
    c.gruppe = ui_->cbGruppe->currentText();
    c.funterricht = ui_->cbFUnterricht->currentText();
    c.ganztagsangebot = ui_->cbGanztagsangebote->currentText();
    // The entry at index 0 stands for no data field. It and an empty selection (-1) both give an
    // empty name.
    c.datenfeld = ui_->eZFeld1->currentIndex() > 0 ? ui_->eZFeld1->currentText() : QString();
    c.datenfeldInhalt = ui_->eZFeld1Inhalt->text();
    c.fahrschueler = ui_->eFahrschueler->isChecked();
    c.lmAusleihe = ui_->eLMAusleihe->isChecked();
    c.schulessen = ui_->eSchulessen->isChecked();
    c.ganztagsschule = ui_->eGanztagsschule->isChecked();
    c.inklusion = ui_->eInklusion->isChecked();
    c.hochbegabt = ui_->eHochbegabt->isChecked();
    c.aussiedler = ui_->eAussiedler->isChecked();
    c.nv = ui_->eNV->isChecked();
    c.f4 = ui_->cbF4->isChecked();
    c.f5 = ui_->cbF5->isChecked();
    c.f6 = ui_->cbF6->isChecked();
    c.mw = ui_->cbMW->isChecked();
    return c;
}

void TfrmKlassenlisteAuswahl::BuildPupilFilterSql() {
    // The prefix kx:: is required: inside the class the plain name finds this method, which takes
    // no arguments, and hides the free function.
    const TPupilFilterResult result = kx::BuildPupilFilterSql(Choices(), ReferenceDate);
    TReportSelection& selection = ReportSelection();
    // The reference leads to the shared selection itself, so these values are visible outside the
    // dialog as soon as they are assigned.
    selection.Klasse = result.klasse;
    selection.Schulform = result.schulform;
    selection.Stufe = result.stufe;
    SqlText = result.sql;
    ProKlasse = result.proKlasse;
    ByIds = result.byIds;
}

// Gives 0 when the pupil table is closed or empty or when reading its ID throws; callers treat
// only values above 0 as a pupil where they check.
int TfrmKlassenlisteAuswahl::CurrentPupilId() const {
    try {
        if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty()) return dm_.tbDaten.FieldByName("ID").AsInteger();
    } catch (const std::exception&) {
    }
    return 0;
}

// Offers the current pupil's ID on a click into the empty field. Text already there is left alone,
// so a click to edit a typed list doesn't overwrite it.
void TfrmKlassenlisteAuswahl::eSIDClick() {
    if (!ui_->eSID->text().isEmpty()) return;
    const int id = CurrentPupilId();
    if (id > 0) ui_->eSID->setText(QString::number(id));
    ui_->eSID->selectAll();
}

void TfrmKlassenlisteAuswahl::cbKlasseClick() { ui_->eSID->clear(); }

void TfrmKlassenlisteAuswahl::btAktuellSIDClick() {
    ui_->eSID->setText(QString::number(CurrentPupilId()));
    for (QComboBox* box : {ui_->cbKlasse, ui_->cbGeschlecht, ui_->cbSchulform, ui_->cbStufe})
        box->setCurrentIndex(box->findText(kAlleKlassen));
    for (QCheckBox* flag : {ui_->eSchulessen, ui_->eLMAusleihe, ui_->eGanztagsschule, ui_->eNV, ui_->eAussiedler,
                            ui_->eFahrschueler, ui_->cbF4, ui_->cbF5, ui_->cbF6})
        flag->setChecked(false);
    for (QComboBox* box :
         {ui_->eZugangdatum, ui_->eAbgangdatum, ui_->cbGruppe, ui_->cbFUnterricht, ui_->cbGanztagsangebote})
        box->setCurrentIndex(-1);
    ui_->eSID->setFocus();
    // Comes last because accepting ends the dialog, and Execute then builds the statement from the
    // controls as they stand; the resets above must be done by then.
    accept();
}

void TfrmKlassenlisteAuswahl::eZFeld1Click() { ui_->eZFeld1Inhalt->setFocus(); }

// The lower part shows at full height only; the dialog opens compact.
void TfrmKlassenlisteAuswahl::Image1Click() {
    // Asks isHidden rather than isVisible, because a child counts as not visible while its dialog
    // isn't shown, even if it was never hidden itself.
    const bool expand = ui_->gb2->isHidden();
    ui_->gb2->setVisible(expand);
    resize(width(), expand ? 695 : 290);
    // Has to follow setVisible, since ShowImage1 picks the arrow from the new state of gb2.
    ShowImage1();
}

// The picture that opens the further choices: an arrow down while they are
// hidden, up while they show.
void TfrmKlassenlisteAuswahl::ShowImage1() {
    const QStyle::StandardPixmap arrow = ui_->gb2->isHidden() ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    ui_->Image1->setPixmap(style()->standardIcon(arrow, nullptr, this).pixmap(size, size));
}

}  // namespace kx
