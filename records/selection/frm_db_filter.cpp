#include "records/selection/data_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "core/helpers/dates.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_window.h"
#include "ui_data_filter.h"

namespace kx {

namespace {

const QString kNone = QStringLiteral("--");
const QString kAlle = QStringLiteral("<alle>");
const QString kAlleAktiven = QStringLiteral("<alle aktiven>");

QString Quoted(const QString& value) { return Cp1252ToQString(QuotedSQL(value)); }

bool Chosen(const QString& value) { return !value.isEmpty() && value != kNone; }

// The rule for every condition after the class part.
void Append(QString& text, const QString& condition) {
    if (text.isEmpty())
        text = condition;
    else
        text += QStringLiteral(" AND (") + condition + QStringLiteral(")");
}

// "((F>=v) AND (F<=b))" for a "von" date, b the "bis" date or v.
void AppendDateRange(QString& text, const QString& field, const QString& from, const QString& to) {
    const double v = ParseYearOrDate(from.trimmed());
    if (v <= 1) return;
    double b = ParseYearOrDate(to.trimmed());
    if (b == 0) b = v;
    const QString vs = QString::fromLatin1(SQLDate(v));
    const QString bs = QString::fromLatin1(SQLDate(b));
    Append(text, QStringLiteral("((") + field + QStringLiteral(">=") + vs + QStringLiteral(") AND (") + field +
                     QStringLiteral("<=") + bs + QStringLiteral("))"));
}

void AppendField(QString& text, const QString& field, const QString& value) {
    // Field names come only from the fixed list; anything else adds nothing.
    if (!Chosen(field) || !FilterFieldNames().contains(field)) return;
    Append(text, field + QStringLiteral("=") + Quoted(value));
}

}  // namespace

const QStringList& FilterFieldNames() {
    static const QStringList names = {
        QStringLiteral("--"),           QStringLiteral("Geburtsort"),     QStringLiteral("PLZ"),
        QStringLiteral("Strasse"),      QStringLiteral("Ort"),            QStringLiteral("Ortsteil"),
        QStringLiteral("Schulform"),    QStringLiteral("Zugangschule"),   QStringLiteral("Abgangschule"),
        QStringLiteral("Abschluss"),    QStringLiteral("EmpfehlungOS"),   QStringLiteral("AG"),
        QStringLiteral("FUnterricht"),  QStringLiteral("Betreuungsgruppe"), QStringLiteral("Klassenlehrer"),
        QStringLiteral("Arzt"),         QStringLiteral("Krankenkasse"),   QStringLiteral("Notfallhinweis"),
        QStringLiteral("Linie"),        QStringLiteral("Haltestelle"),    QStringLiteral("F1"),
        QStringLiteral("F2"),           QStringLiteral("F3")};
    return names;
}

QString BuildPupilFilter(const TDBFilterChoices& c, double referenceDate, QString* currentKlasse) {
    // 1. The class part.
    if (currentKlasse != nullptr) currentKlasse->clear();
    const QString d = QString::fromLatin1(SQLDate(referenceDate));
    const QString present = QStringLiteral("(Zugangdatum<=") + d + QStringLiteral(") AND ((Abgangdatum>") + d +
                            QStringLiteral(") OR (Abgangdatum IS NULL))");
    const QString& k = c.Klasse;
    QString text;
    if (k.isEmpty() || k == kAlle) {
    } else if (k == QLatin1String("<M>")) {
        text = QStringLiteral("M0=True");
    } else if (k == kAlleAktiven) {
        text = present;
    } else if (k == QStringLiteral("<Zugänger>")) {
        text = QStringLiteral("(Zugangdatum>=") + d + QStringLiteral(")");
    } else if (k == QStringLiteral("<Abgänger>")) {
        text = QStringLiteral("(Abgangdatum<=") + d + QStringLiteral(")");
    } else {
        // The trailing "*" makes the comparison a prefix match.
        text = present + QStringLiteral(" AND Klasse=") + Quoted(k + QStringLiteral("*"));
        if (currentKlasse != nullptr) *currentKlasse = k;
    }

    // 2. The further conditions, in their order.
    if (c.Schulform != kAlle) Append(text, QStringLiteral("(Schulform=") + Quoted(c.Schulform) + QStringLiteral(")"));
    AppendDateRange(text, QStringLiteral("Zugangdatum"), c.ZugangdatumVon, c.ZugangdatumBis);
    AppendDateRange(text, QStringLiteral("Abgangdatum"), c.AbgangdatumVon, c.AbgangdatumBis);
    if (c.Markiert) Append(text, QStringLiteral("M0=True"));
    if (c.Jungen && !c.Maedchen) Append(text, QStringLiteral("(Geschlecht=") + Quoted(QStringLiteral("M")) + ")");
    if (c.Maedchen && !c.Jungen) Append(text, QStringLiteral("(Geschlecht=") + Quoted(QStringLiteral("W")) + ")");
    if (Chosen(c.Staat))
        Append(text, QStringLiteral("((Staat=") + Quoted(c.Staat) + QStringLiteral(") OR (Staat2=") + Quoted(c.Staat) +
                         QStringLiteral("))"));
    if (Chosen(c.Religion)) Append(text, QStringLiteral("(Religion=") + Quoted(c.Religion) + QStringLiteral(")"));
    if (c.Aussiedler) Append(text, QStringLiteral("Aussiedler=True"));
    if (c.AuFoe) Append(text, QStringLiteral("AuFö>") + Quoted(QStringLiteral("0")));
    if (c.Zurueckgestellt) Append(text, QStringLiteral("Rückstellung=True"));
    if (c.NichtVersetzt) Append(text, QStringLiteral("NV=True"));
    if (c.Beurlaubt) Append(text, QStringLiteral("Beurlaubt=True"));
    if (c.Fahrschueler) Append(text, QStringLiteral("Fahrschüler=True"));
    if (c.Bild) Append(text, QStringLiteral("Bild IS NOT NULL"));
    if (c.Nichtschwimmer) Append(text, QStringLiteral("Nichtschwimmer=True"));
    if (c.Schulessen) Append(text, QStringLiteral("Schulessen=True"));
    if (c.Inklusion) Append(text, QStringLiteral("MIK=True"));
    if (c.Hochbegabt) Append(text, QStringLiteral("MHBG=True"));
    AppendField(text, c.Feld1, c.Wert1);
    AppendField(text, c.Feld2, c.Wert2);
    if (c.F4) Append(text, QStringLiteral("F4=True"));
    if (c.F5) Append(text, QStringLiteral("F5=True"));
    if (c.F6) Append(text, QStringLiteral("F6=True"));
    if (c.LMATeilnahme) Append(text, QStringLiteral("LMATeilnahme=True"));
    if (c.LMABezahlt) Append(text, QStringLiteral("LMABezahlt=True"));
    if (c.LMANichtBezahlt) Append(text, QStringLiteral("LMABezahlt<>True"));
    return text;
}

// ---- the form ------------------------------------------------------------------------------

TfrmDBFilter::TfrmDBFilter(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDBFilter>()) {
    ui_->setupUi(this);
    ui_->cbF1->addItems(FilterFieldNames());
    ui_->cbF2->addItems(FilterFieldNames());
    ui_->cbF1->setCurrentIndex(-1);
    ui_->cbF2->setCurrentIndex(-1);
    FillLists({}, {}, {}, {});
    // The two paid boxes exclude each other; either means taking part.
    connect(ui_->cbLMABezahlt, &QCheckBox::clicked, this, [this] {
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
    ui_->cbStaat->setCurrentIndex(-1);
    ui_->cbReligion->clear();
    ui_->cbReligion->addItem(kNone);
    ui_->cbReligion->addItems(religionen);
    ui_->cbReligion->setCurrentIndex(-1);
}

namespace {

struct BoxField {
    QCheckBox* Ui::TfrmDBFilter::*box;
    bool TDBFilterChoices::*flag;
};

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
    c.ZugangdatumVon = now.ZugangdatumVon;
    c.ZugangdatumBis = now.ZugangdatumBis;
    c.AbgangdatumVon = now.AbgangdatumVon;
    c.AbgangdatumBis = now.AbgangdatumBis;
    SetChoices(c);
}

void TfrmDBFilter::BuildFilterText() { FilterText = BuildPupilFilter(Choices(), ReferenceDate, &CurrentKlasse); }

bool TfrmDBFilter::Execute() {
    QStringList klassen, schulformen, staaten, religionen;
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
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    BuildFilterText();
    return true;
}

// ---- the main window's command -------------------------------------------------------------

void RunMainWindowFilter(TfrmMain& window) {
    window.RefreshGrid();
    TfrmDBFilter dialog(&window);
    if (dialog.Execute()) {
        try {
            dmData().SetPupilFilter(dialog.FilterText);
        } catch (const std::exception& e) {
            // A text the filter language refuses.
            Ui().MessageBox(MessageBytesToQString(e.what()), QVDBStatus.ProgramLabel, UiIcon::Error);
        }
        if (auto* klasse = window.findChild<QComboBox*>(QStringLiteral("cbKlasse"))) {
            const int at = klasse->findText(QStringLiteral("<Auswahl>"));
            if (at >= 0) klasse->setCurrentIndex(at);
        }
        if (auto* stufe = window.findChild<QComboBox*>(QStringLiteral("cbStufe")); stufe && stufe->count() > 0)
            stufe->setCurrentIndex(0);
    }
    window.RefreshGrid();
    window.UpdateStatus();
}

}  // namespace kx
