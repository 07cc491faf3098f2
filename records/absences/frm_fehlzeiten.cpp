/*
 * Runs the dialog that enters absences for the current record of dm_.tbDaten. Execute fills in
 * today's date, the pupil's name and the reasons, then shows the form modally. Each press of
 * btExecute goes through SaveAbsence, which checks the input, writes one row through QY and leaves
 * the dialog open for the next entry. The four count edits are addressed by index, and the
 * constructor, the checks, the parameters and the clearing all depend on that same order.
 */
#include "records/absences/frm_fehlzeiten.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <exception>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/settings/program_settings.h"
#include "core/program/qvprog.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/absences/absences.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_fehlzeiten.h"

namespace kx {

namespace {

// Stands first in the reason box and is stored as an empty code.
const QString kUnknownReason = QStringLiteral("<unbekannt>");
const QString kReasonList = QStringLiteral("Fehlzeiten-Grund");

// A count as typed; empty or unreadable text counts as 0.
double CountValue(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

TfrmFehlzeiten::TfrmFehlzeiten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmFehlzeiten>()), dm_(dm) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("frmFehlzeiten"));
    ui_->eGrund->setVisible(false);
    // Only digits and "." reach the count edits (backspace works as ever).
    const QRegularExpression countChars(QStringLiteral("[0-9.]*"));
    for (int i = 0; i < 4; ++i) {
        QLineEdit* edit = Count(i);
        edit->setValidator(new QRegularExpressionValidator(countChars, edit));
        // textChanged also fires when the program clears an edit, so the button is disabled again
        // after a successful save.
        connect(edit, &QLineEdit::textChanged, this, [this] { eFTGEChange(); });
    }
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    // Closing by this button makes Execute return true, whether or not an absence was saved.
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui_->btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    connect(ui_->btFehlzeitenGruende, &QPushButton::clicked, this, [this] { btFehlzeitenGruendeClick(); });
    // Sets the button's first state, since no edit has reported a change yet.
    eFTGEChange();
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
TfrmFehlzeiten::~TfrmFehlzeiten() = default;

// Index order is FTG_E, FTG_UE, FST_E, FST_UE, matching counts[] in SaveAbsence; anything above 2
// falls to the last edit.
QLineEdit* TfrmFehlzeiten::Count(int i) const {
    switch (i) {
        case 0: return ui_->eFTGE;
        case 1: return ui_->eFTGUE;
        case 2: return ui_->eFSTE;
        default: return ui_->eFSTUE;
    }
}

bool TfrmFehlzeiten::Execute() {
    const TQVProg& prog = dm_.Prog();
    setWindowTitle(QStringLiteral(" ") + prog.ProductName + QStringLiteral(" - Fehlzeiten eintragen"));
    ui_->eDatum->setText(FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), CurrentClock().Today()));
    QString name;
    QString klasse;
    // With the table closed the dialog still opens, without a name, and SaveAbsence then refuses
    // to write.
    if (dm_.tbDaten.Active()) {
        name = Cp1252ToQString(dm_.tbDaten.FieldByName("NameVorname").AsString());
        klasse = Cp1252ToQString(dm_.tbDaten.FieldByName("Klasse").AsString());
    }
    ui_->lbName->setText(name + QStringLiteral("   ") + klasse);
    FillReasons();
    ui_->eDatum->setFocus();
    return Ui().ExecDialog(*this) == mrOk;
}

void TfrmFehlzeiten::FillReasons() {
    QStringList lines;
    // If there is no such list, the unknown reason remains as the only choice.
    if (const TQVFaecher* list = CodeList(kReasonList)) list->GetCodeNameList(lines, QStringLiteral(" = "));
    // Must stay at index 0: SaveAbsence takes only a higher index as a real reason.
    lines.prepend(kUnknownReason);
    ui_->eGrundKZ->clear();
    ui_->eGrundKZ->addItems(lines);
    ui_->eGrundKZ->setCurrentIndex(0);
}

QString TfrmFehlzeiten::ReasonCode(const QString& line) {
    if (line == kUnknownReason) return {};
    // Undoes the " = " join made in FillReasons by cutting at the first separator: "K = Krank"
    // gives "K". A line without a separator is taken whole as the code.
    const qsizetype at = line.indexOf(QStringLiteral(" = "));
    return (at < 0 ? line : line.left(at)).trimmed();
}

// Returns true only when the INSERT went through. A missing pupil or all-zero counts end it
// silently; a bad date or a database error shows a message.
bool TfrmFehlzeiten::SaveAbsence() {
    if (!dm_.tbDaten.Active() || dm_.tbDaten.IsEmpty()) return false;
    // Read at the moment of saving, so the row belongs to the record that is current now.
    const int pupilId = dm_.tbDaten.FieldByName("ID").AsInteger();
    double counts[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        counts[i] = CountValue(Count(i)->text());
        // A typed "0" enables the button, so this check is what keeps a row without any absence
        // out of the table.
        if (counts[i] != 0) any = true;
    }
    if (!any) return false;

    // A day the quick date entry cannot read is never stored (it would
    // become 30.12.1899).
    const double day = ParseQuickDate(ui_->eDatum->text());
    // Day 0 is 30.12.1899, so 31.12.1899 (day 1) is the earliest date accepted.
    if (day < 1) {
        Ui().MessageBox(QStringLiteral("Das Datum \"%1\" ist ungültig.").arg(ui_->eDatum->text()),
                        dm_.Prog().ProductName, UiIcon::Warning);
        ui_->eDatum->setFocus();
        return false;
    }
    const QString code = ui_->eGrundKZ->currentIndex() > 0 ? ReasonCode(ui_->eGrundKZ->currentText()) : QString();
    const QString text = ui_->eGrund->text();

    // Carries the result out of the block below, so that the hourglass is gone before a message
    // box opens.
    bool written = false;
    {
        HourglassCursor hourglass;
        try {
            // QY is reused for each save, so it is closed before session, database and SQL are
            // set. The parameters come after SetSQL because their names come from that statement.
            QY.Close();
            QY.SetSessionName(QStringToCp1252(dm_.Prog().SessionName));
            QY.SetDatabaseName(QStringToCp1252(dm_.Prog().EngineDatabaseName));
            QY.SetSQL(AbsenceInsertStatement());
            QY.ParamByName("SchuelerID").SetAsInteger(pupilId);
            QY.ParamByName("Datum").SetAsDate(day);
            QY.ParamByName("FTG_E").SetAsFloat(counts[0]);
            QY.ParamByName("FTG_UE").SetAsFloat(counts[1]);
            QY.ParamByName("FST_E").SetAsFloat(counts[2]);
            QY.ParamByName("FST_UE").SetAsFloat(counts[3]);
            QY.ParamByName("Grund_K").SetAsString(QStringToCp1252(code));
            QY.ParamByName("Grund_T").SetAsString(QStringToCp1252(text));
            QY.ExecSQL();
            // Reached only if ExecSQL did not throw.
            written = true;
        } catch (const std::exception&) {
            written = false;
        }
        Ui().Beep();
        // A failure while closing is swallowed, as it must not change the outcome already held in
        // written.
        try {
            QY.Close();
        } catch (const std::exception&) {
        }
    }
    if (written) {
        // Only a successful save clears the counts and the reason; after an error the input stays
        // for another try. The date is kept in both cases.
        for (int i = 0; i < 4; ++i) Count(i)->clear();
        ui_->eGrundKZ->setCurrentIndex(0);
        // The sound callback may be unset, and calling an empty one would throw.
        if (dm_.SignalSound) dm_.SignalSound();
    } else {
        Ui().MessageBox(QStringLiteral("Datenbankfehler"), dm_.Prog().ProductName, UiIcon::Error);
    }
    Ui().Beep();
    return written;
}

void TfrmFehlzeiten::btExecuteClick() {
    // Puts the user back at the date for the next entry.
    if (SaveAbsence()) ui_->eDatum->setFocus();
}

void TfrmFehlzeiten::eFTGEChange() {
    bool any = false;
    // Tests only for text, not for a usable number; SaveAbsence judges the values.
    for (int i = 0; i < 4; ++i)
        if (!Count(i)->text().isEmpty()) any = true;
    ui_->btExecute->setEnabled(any);
}

void TfrmFehlzeiten::btHelpClick() {
    TaskDialogSpec spec;
    spec.title = dm_.Prog().ProductName;
    spec.instruction = QStringLiteral("Hilfe Datumseingabe");
    spec.content = QStringLiteral(
        "<B>Datumseingabe (mögliche Eingaben):</B><BR><BR>TT.MM.JJJJ   oder   TT,MM,JJJJ<BR>TT.MM.JJ<BR><BR>"
        "TTMMJJJJ      (Eingaben ohne Punkte möglich)<BR>TTMMJJ<BR>TTMM        (nur Tag und Monat + Jahr wie "
        "letzte Eingabe)<BR>TT        (nur Tag + Monat und Jahr wie letzte Eingabe)<BR><BR>Leertaste   (= gleiches "
        "Datum wie letzte Eingabe)<BR>Plustaste   (= letzte Eingabe plus 1 Tag)<BR><BR>Nach Beträtigen der "
        "ENTER-Taste wird die Eingabe in gültiges Datum umgewandelt.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

void TfrmFehlzeiten::btFehlzeitenGruendeClick() {
    if (!dm_.Prog().EnsureDataFolder()) return;
    // The editor works on the list the reasons come from; what it keeps is
    // stored with the school's settings, where the next start reads it.
    if (TQVFaecher* list = CodeList(kReasonList)) {
        // The list is edited in place, so on a read-only database the change still shows in the
        // box below but is not stored.
        if (list->EditList(QStringLiteral("Liste: Fehlzeiten-Grund"))) {
            if (dm_.Prog().ReadOnly)
                Ui().MessageBox(QStringLiteral("Die Datenbank ist schreibgeschützt. Die geänderte Liste gilt nur "
                                               "bis zum Ende des Programms."),
                                dm_.Prog().ProductName, UiIcon::Warning);
            else if (!StoreCodeList(kReasonList))
                Ui().MessageBox(QStringLiteral("Die Liste \u201EFehlzeiten-Grund\u201C konnte nicht gespeichert "
                                               "werden."),
                                dm_.Prog().ProductName, UiIcon::Error);
        }
    }
    // Runs even if the editor was cancelled, and sets the choice back to the unknown reason.
    FillReasons();
}

void TfrmFehlzeiten::keyPressEvent(QKeyEvent* event) {
    // Enter moves to the next field instead of reaching QDialog, which would click the default
    // button. Other keys, such as Escape, keep their usual effect.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kx
