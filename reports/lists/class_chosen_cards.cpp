/*
 * Fills the class-chosen routine with two tables of forms and cards, and runs the pupil ID cards
 * on a path of their own. The tables hold factory functions instead of forms, so that a form is
 * made only once its rows are open. An ID card run reads the current pupil, asks its dialog, turns
 * the answer into a statement and hands this to RunBandedList with two callbacks, one making the
 * form and one setting the validity text. The answer "xx" stands for the current pupil throughout
 * and needs his ID.
 */
#include "reports/lists/class_chosen_cards.h"

#include <memory>

#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_fields.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "reports/drawn/drawn_input.h"
#include "reports/list_forms/qr_karten.h"
#include "reports/list_forms/qr_klassenformulare.h"
#include "reports/lists/class_chosen_lists.h"
#include "reports/lists/frm_ausweise.h"
#include "reports/lists/list_dispatcher.h"
#include "reports/lists/list_routines.h"

namespace kx {

namespace {

// Gives form classes one plain function signature, so that the tables below can hold their makers
// as function pointers.
template <class Form>
std::unique_ptr<TListForm> MakeCardForm(kxplatform::TDataSet* rows) {
    return std::make_unique<Form>(rows);
}

// True when a row of the open rows has a photo; the rows stand on their
// first row again afterwards.
bool AnyPupilPhoto(kxplatform::TDataSet& rows) {
    // The loop steps on once more after a hit before it tests found. With the first photo in row 3
    // the cursor ends on row 4 or at the end, so the First() after the loop is needed for the form
    // to print from the first row.
    bool found = false;
    for (rows.First(); !rows.Eof() && !found; rows.Next()) {
        // A missing column, a null and an empty value all count as no photo; the field is looked
        // up anew for each row.
        const kxplatform::TField* photo = rows.FindField("Bild");
        found = photo != nullptr && !photo->IsNull() && !photo->AsString().empty();
    }
    rows.First();
    return found;
}

// The photo list prints only pupils with a photo; for a choice without any
// it says so instead of printing a page that holds its footer alone.
std::unique_ptr<TListForm> MakePhotoList(kxplatform::TDataSet* rows) {
    // The null test must stand first, as AnyPupilPhoto takes a reference. The nullptr returned
    // here reaches RunClassChosenList as the form, whose set-up step then does nothing.
    if (rows == nullptr || !AnyPupilPhoto(*rows)) {
        Ui().MessageBox(QStringLiteral("Für die ausgewählten Schüler ist kein Foto gespeichert."),
                        QVProg != nullptr ? QVProg->ProductName : QString(), UiIcon::Information);
        return nullptr;
    }
    return std::make_unique<TfrmQRFotoliste>(rows);
}

const QString kSelectAll = QStringLiteral("SELECT * ");
// Klasse comes first so that the rows of a class stand together; a group on Klasse would otherwise
// start anew whenever the class changes between rows.
const QString kOrderByClass = QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname");
const QString kOrderByName = QStringLiteral("ORDER BY Name,Vorname");

// The heading of the check list, asked for once the list has rows; Cancel
// keeps the default.
void AskChecklistHeading(TListForm& form, const QString&) {
    QString heading = QStringLiteral("Teilnehmer");
    // The box works on the variable itself, so the default is assigned again after Cancel and does
    // not depend on what the box left in it.
    if (!DrawnInputBox(QStringLiteral("Checkliste"), QStringLiteral("Überschrift"), heading))
        heading = QStringLiteral("Teilnehmer");
    // A form of another type is left alone, since only the check list has this heading.
    if (auto* checklist = dynamic_cast<TfrmQRCheckliste*>(&form)) checklist->SetHeading(heading);
}

void AddClassForms() {
    struct Row {
        const char* caption;
        // Kept apart from the caption because the chooser may show a shorter text:
        // "Schulempfehlungen weiterführende Schule" is chosen under "Schulempfehlungen".
        const char* title;
        std::unique_ptr<TListForm> (*form)(kxplatform::TDataSet*);
        const char* select;  // nullptr: all columns
        TClassChosenFrom from;
        const char* order;  // nullptr: by class, sex and name
        TClassChosenGroup group;
    };
    // A row with its own column list gives its form just these columns, so a form that is to show
    // a further field needs it added here. Klasse has to stay in these lists, because their rows
    // use ByChoice and the group expression reads that column.
    const Row rows[] = {
        {"Konferenzliste", "Konferenzliste", MakeCardForm<TfrmQRKonferenzliste>, nullptr, TClassChosenFrom::Table,
         nullptr, TClassChosenGroup::Keep},
        {"Organisationsliste", "Organisationsliste", MakeCardForm<TfrmQROrgliste>, nullptr, TClassChosenFrom::File,
         nullptr, TClassChosenGroup::ByChoice},
        {"Beurteilungsliste", "Beurteilungsliste", MakeCardForm<TfrmQRBeurteilungsliste>, nullptr,
         TClassChosenFrom::File, nullptr, TClassChosenGroup::ByChoice},
        {"Checkliste", "Checkliste", MakeCardForm<TfrmQRCheckliste>, nullptr, TClassChosenFrom::File, nullptr,
         TClassChosenGroup::ByChoice},
        {"Anwesenheitsliste Elternversammlung", "Anwsenheitsliste", MakeCardForm<TfrmQRAnwesenheitsliste>,
         "SELECT Name,Vorname,Klasse,EB1Name,EB1Vorname,EB2Name,EB2Vorname", TClassChosenFrom::File,
         "ORDER BY Klasse,Name,Vorname", TClassChosenGroup::ByChoice},
        {"Schulempfehlungen weiterführende Schule", "Schulempfehlungen", MakeCardForm<TfrmQRSchulempfehlungen>,
         "SELECT Name,Vorname,Klasse,Geschlecht,Schulempfehlung", TClassChosenFrom::File, nullptr,
         TClassChosenGroup::ByChoice},
        {"Schulabschlüsse", "Schulabschlüsse", MakeCardForm<TfrmQRAbschluesse>,
         "SELECT Name,Vorname,Klasse,Geschlecht,Abschluss,Einschuldatum,Zugangdatum,Abgangdatum",
         TClassChosenFrom::File, nullptr, TClassChosenGroup::ByChoice},
    };
    for (const Row& r : rows) {
        TClassChosenList row;
        // The literals hold umlauts in UTF-8. The caption is also the key by which the row is
        // found again, so it must be decoded the same way as the caption a caller passes.
        row.caption = QString::fromUtf8(r.caption);
        row.chooserTitle = QString::fromUtf8(r.title);
        row.form = r.form;
        row.select = r.select != nullptr ? QString::fromUtf8(r.select) : kSelectAll;
        row.from = r.from;
        row.order = r.order != nullptr ? QString::fromUtf8(r.order) : kOrderByClass;
        row.group = r.group;
        // The heading question hangs on this caption; if the table's text is changed, the
        // comparison has to change with it, or the list prints without asking.
        if (row.caption == QLatin1String("Checkliste")) row.setUp = AskChecklistHeading;
        AddClassChosenList(std::move(row));
    }
}

// Name tags, photo list and check slips: all columns from the pupil file,
// ordered by name, no class group.
void AddCards() {
    // MakePhotoList has the same signature as the template's makers, so a row can refuse to make a
    // form without the loop below knowing about it.
    const struct {
        const char* caption;
        const char* title;
        std::unique_ptr<TListForm> (*form)(kxplatform::TDataSet*);
    } cards[] = {
        {"Namensschilder A", "Namenschilder A", MakeCardForm<TfrmQRNamenschilder>},
        {"Namensschilder B (mit Foto)", "Namenschilder B", MakeCardForm<TfrmQRNamensschilderB>},
        {"Namensschilder C", "Namenschilder C", MakeCardForm<TfrmQRNamensschilderC>},
        {"Schülerfotos", "Schülerfotos", MakePhotoList},
        {"Schülerkontrollzettel", "Schülerkontrollzettel", MakeCardForm<TfrmQRKontrollzettel>},
    };
    for (const auto& c : cards) {
        TClassChosenList row;
        row.caption = QString::fromUtf8(c.caption);
        row.chooserTitle = QString::fromUtf8(c.title);
        row.form = c.form;
        row.select = kSelectAll;
        row.from = TClassChosenFrom::File;
        row.order = kOrderByName;
        row.group = TClassChosenGroup::Keep;
        AddClassChosenList(std::move(row));
    }
}

// The current pupil of the main window's table: its ID and "Name, Vorname";
// nothing when the table is closed or empty.
std::optional<int> CurrentPupil(TdmData& dm, QString& nameVorname) {
    // Cleared before the test, so that a caller never keeps an older name when there is no current
    // pupil.
    nameVorname.clear();
    // The order matters: emptiness is asked only of an open table, and the fields below are read
    // only when there is a row.
    if (!dm.tbDaten.Active() || dm.tbDaten.IsEmpty()) return std::nullopt;
    nameVorname = Cp1252ToQString(dm.tbDaten.FieldByName("NameVorname").AsString());
    return dm.tbDaten.FieldByName("ID").AsInteger();
}

// The last letter of the caption picks the form: "Schülerausweise B" gives TfrmQRAusweiseB.
// Anything that ends in neither A nor B, "Schülerausweise C" among them, gets TfrmQRAusweise2.
std::unique_ptr<TBandedListForm> MakeIdCardForm(const QString& caption, kxplatform::TDataSet* rows) {
    if (caption.endsWith(QLatin1Char('A'))) return std::make_unique<TfrmQRAusweiseA>(rows);
    if (caption.endsWith(QLatin1Char('B'))) return std::make_unique<TfrmQRAusweiseB>(rows);
    return std::make_unique<TfrmQRAusweise2>(rows);
}

}  // namespace

// Built on the first call and kept, so the reference stays valid. MakeIdCardForm reads the last
// letter of these texts, so a new caption needs a matching branch there.
const QStringList& IdCardCaptions() {
    static const QStringList captions{QStringLiteral("Schülerausweise A"), QStringLiteral("Schülerausweise B"),
                                      QStringLiteral("Schülerausweise C")};
    return captions;
}

// For "xx" and the ID 17 the lines are the select line, the from line with its open WHERE, "ID=
// 17" and the order by name. The date d is not used there, so the current pupil gets his card
// whether or not he is present on that date. Other choices take the common class block, which does
// use d.
QStringList IdCardStatement(const QString& choice, std::optional<int> currentId, double d) {
    if (choice == QLatin1String("xx"))
        return {kSelectAll, ClassChosenFromLine(TClassChosenFrom::File),
                QStringLiteral("ID= ") + QString::number(currentId.value_or(0)), kOrderByName};
    return ClassChosenStatement(kSelectAll, TClassChosenFrom::File, choice, d, kOrderByName);
}

void RunIdCards(const QString& caption) {
    TdmData& dm = dmData();
    QString nameVorname;
    // Read before the dialog opens, because the dialog shows the name beside the choice of the
    // single pupil.
    const std::optional<int> current = CurrentPupil(dm, nameVorname);
    QString choice;
    QString validity;
    {
        // The block ends the dialog's life before the cards are run; only the choice and the
        // validity text are carried out of it.
        TfrmAusweise dialog;
        dialog.SetFormular(caption);
        dialog.Auswahl = FilterKlasse;
        dialog.SetSingleCaption(QStringLiteral(" für ") + nameVorname);
        if (!dialog.Execute()) return;
        choice = dialog.Auswahl;
        validity = dialog.ValidityText();
    }
    if (choice == QLatin1String("xx") && !current) {
        // No pupil is current: nothing to print for him, told as for an
        // empty selection instead of running an incomplete statement.
        try {
            // The shared query may still hold the rows of an earlier list, so it is closed before
            // the check. An error in closing is dropped, as the message has to come either way.
            dm.Qy.Close();
        } catch (const std::exception&) {
        }
        CheckPupilsFound(dm);
        return;
    }
    // The caption and the validity text are captured by value, the data module by reference. The
    // validity can only be set in the second callback, when the form exists.
    RunBandedList(
        dm, IdCardStatement(choice, current, ReferenceDate), [&dm, caption] { return MakeIdCardForm(caption, &dm.Qy); },
        [validity](TBandedListForm& form) {
            if (auto* card = dynamic_cast<TCardForm*>(&form)) card->SetValidity(validity);
        });
}

// The forms and cards reach the dispatcher through AddClassChosenList. The ID cards are registered
// directly, so FindClassChosenList does not know their captions.
void AddClassChosenCardLists() {
    AddClassForms();
    AddCards();
    for (const QString& caption : IdCardCaptions())
        RegisterPrintListRoutine(caption, [caption] { RunIdCards(caption); });
}

}  // namespace kx
