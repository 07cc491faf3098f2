/*
 * Lists the stored report-card rows of the current pupil in a modal dialog, narrowed by school
 * year and half-year. Execute presets the two choosers with Prepare and then calls ShowPupil,
 * which writes the labels and ends in RebuildGrid. Later a record change reported by the data
 * source runs ShowPupil again, while a new choice runs RebuildGrid alone. Each rebuild opens
 * QyZeugnis afresh and closes it when the rows are copied, so the grid holds plain text and no
 * live cursor.
 */
#include "records/editor/frm_zeugnisdaten.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <exception>
#include <string>
#include <vector>

#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_variant.h"
#include "platform/qtbridge/data_binder.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/editor/editor.h"
#include "records/editor/record_navigator.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_zeugnisdaten.h"

namespace kx {

using kxplatform::TField;

namespace {

// The engine's strings are Windows-1252 bytes while the window works with QString; Q converts on
// the way in and E on the way out.
QString Q(const std::string& bytes) { return Cp1252ToQString(bytes); }
std::string E(const QString& text) { return QStringToCp1252(text); }

}  // namespace

TfrmZeugnisdaten::TfrmZeugnisdaten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmZeugnisdaten>()), dm_(dm) {
    ui_->setupUi(this);
    // The order matters: RebuildGrid passes the index itself to the statement, 0 for both
    // half-years, 1 or 2 for one of them. The entries are added before the signals are connected,
    // so this does not trigger a rebuild.
    ui_->cbHalbjahr->addItems({QStringLiteral("1. und 2. Halbjahr"), QStringLiteral("1. Halbjahr"),
                               QStringLiteral("2. Halbjahr")});
    QTableWidget* grid = ui_->sgDaten;
    grid->verticalHeader()->setVisible(false);
    PlaceNavigator(ui_->dbNavPanel, dm_.tbDaten);

    dsDaten.SetDataSet(&dm_.tbDaten);
    // Only a change reported without a field reloads the labels and the grid; an edit in one field
    // does not run the query again.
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
    // The binder works on dsDaten and goes before the source is detached from the data module's
    // table. Close may throw, and an exception leaving a destructor would end the program, so it
    // is swallowed.
    binder_.reset();
    dsDaten.SetDataSet(nullptr);
    try {
        QyZeugnis.Close();
    } catch (const std::exception&) {
    }
}

QTableWidget* TfrmZeugnisdaten::Grid() const { return ui_->sgDaten; }

void TfrmZeugnisdaten::Prepare() {
    // While this is set, the index changes caused by clear, addItems and setCurrentIndex do not
    // rebuild the grid. The caller has to rebuild it afterwards, as Execute does through
    // ShowPupil.
    filling_ = true;
    // 1.
    int year = 0, month = 0, day = 0;
    kxplatform::DecodeDate(CurrentClock().Today(), year, month, day);
    QStringList years;
    // The upper bound is the current year plus 3, so a clock in 2024 passes 1999 and 2027. The
    // entry for all years is then put in front and takes index 0.
    FillSchuljahrList(years, 1999, year + 3, true);
    years.prepend(QStringLiteral("<alle>"));
    ui_->cbSchuljahr->clear();
    ui_->cbSchuljahr->addItems(years);
    ui_->cbSchuljahr->setCurrentIndex(0);
    // Without a school, or with a school year that is not in the list, the chooser stays on the
    // entry for all years. A half-year other than 1 or 2 selects index 0, both half-years.
    if (const TQVSchule* school = SchoolOrNull()) {
        const int at = ui_->cbSchuljahr->findText(school->Schuljahr);
        if (at >= 0) ui_->cbSchuljahr->setCurrentIndex(at);
        const int half = school->Halbjahr;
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
    // Stays 0 when the table is closed or empty, as there is no record to read a birth date from.
    double born = 0;
    if (dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty()) born = dm_.tbDaten.FieldByName("Geburtsdatum").AsDateTime();
    ui_->lbName->setText(PupilText(dm_, "NameVorname") + QStringLiteral(", geb. ") +
                         FormatDateOrEmpty(QString(), born));
    RebuildGrid();
}

void TfrmZeugnisdaten::RebuildGrid() {
    // 3.
    QTableWidget* grid = ui_->sgDaten;
    // clear also removes the header texts, which is why they are set again on each rebuild.
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(7);
    grid->setHorizontalHeaderLabels({QString(), QString(), QString(), QString(),
                                     QStringLiteral("Fach / Datenfeld   "), QStringLiteral("Note"),
                                     QStringLiteral("Text")});
    // Of the four hidden columns only column 2 is filled, with the field kind of the row.
    for (int c = 0; c < 4; ++c) grid->setColumnHidden(c, true);
    grid->setColumnWidth(4, 150);
    grid->setColumnWidth(5, 50);
    grid->setColumnWidth(6, 100);

    int rows = 0;
    const bool pupilThere = dm_.tbDaten.Active() && !dm_.tbDaten.IsEmpty();
    if (pupilThere) {
        // "<alle>" reads as no year.
        bool yearOk = false;
        // Only the first four characters count: a text starting with 2023 gives 2023, while "<all"
        // is no number and passes 0 to the statement.
        const int year = ui_->cbSchuljahr->currentText().left(4).toInt(&yearOk);
        const std::vector<std::string> sql = ReportCardDataStatement(
            dm_.tbDaten.FieldByName("ID").AsInteger(), yearOk ? year : 0, ui_->cbHalbjahr->currentIndex());
        try {
            // The query is closed before its session, database and SQL are replaced, since the
            // last run may have left it open.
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
                // The kind decides where the value goes: these three put Feldtext centred into the
                // grade column, TEXT takes the longer Felddaten into the text column, and other
                // kinds put Feldtext there.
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
            QyZeugnis.Close();
        } catch (const std::exception&) {
            // A failing query counts as no rows.
            grid->setRowCount(0);
            // Closing may fail again after a failed query; this second error must not leave the
            // handler.
            try {
                QyZeugnis.Close();
            } catch (const std::exception&) {
            }
        }
        rows = grid->rowCount();
    }
    // Shown for no current pupil, for an empty result and for a failed query alike.
    ui_->lbKeineDaten->setVisible(rows == 0);
    grid->resizeRowsToContents();
}

void TfrmZeugnisdaten::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ui_->sgDaten->resizeRowsToContents();
}

bool TfrmZeugnisdaten::Execute() {
    // Prepare has to come first, because ShowPupil ends in RebuildGrid, which reads the choosers.
    Prepare();
    ShowPupil();
    const bool ok = Ui().ExecDialog(*this) == mrOk;
    if (ok) PostPupilIfEditing(dm_);
    return ok;
}

}  // namespace kx
