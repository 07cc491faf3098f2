/*
 * Adds the class lists and the address label runs as rows of the class-chosen routine. Both
 * helpers fill a row and pass it to AddClassChosenList, so nothing is printed here. A label row
 * also carries a preparation, which presets the shared label settings and opens their dialog, and
 * a set-up, which gives the finished form its addressee.
 */
#include "reports/lists/class_data_lists.h"

#include <memory>

#include "reports/drawn/frm_qv_etiketten.h"
#include "reports/drawn/qv_etiketten.h"
#include "reports/list_forms/qr_adress_etiketten.h"
#include "reports/list_forms/qr_klassenlisten.h"
#include "reports/lists/class_chosen_lists.h"

namespace kx {

namespace {

const QString kOrderByClass = QStringLiteral("ORDER BY Klasse,Geschlecht,Name,Vorname");
const QString kSelectAll = QStringLiteral("SELECT * ");

// Turns a form class into a plain maker function, which AddClassList takes as a pointer and
// AddLabelRun stores directly in the row.
template <class Form>
std::unique_ptr<TListForm> MakeClassDataForm(kxplatform::TDataSet* rows) {
    return std::make_unique<Form>(rows);
}

// The order defaults to class, sex and name. A caller giving its own order should keep Klasse in
// front, because the rows are grouped by class for choices other than the marked pupils.
void AddClassList(const char* caption, const char* title, TClassChosenFrom from,
                  std::unique_ptr<TListForm> (*form)(kxplatform::TDataSet*),
                  const QString& order = kOrderByClass) {
    TClassChosenList row;
    row.caption = QString::fromUtf8(caption);
    row.chooserTitle = QString::fromUtf8(title);
    row.form = form;
    row.select = kSelectAll;
    row.from = from;
    row.order = order;
    row.group = TClassChosenGroup::ByChoice;
    AddClassChosenList(std::move(row));
}

// The label run of a sheet for the pupil ("S") or the guardians ("E").
void AddLabelRun(const char* caption, TLabelSheet sheet, const char* mode) {
    TClassChosenList row;
    row.caption = QString::fromUtf8(caption);
    row.chooserTitle = sheet == TLabelSheet::Sheet1 ? QStringLiteral("Etiketten") : QStringLiteral("Etiketten 2");
    // The sheet is tested here for the form and again in the preparation for the lengths; both
    // must follow the same sheet, or the labels would be laid out with the other one's measures.
    if (sheet == TLabelSheet::Sheet1)
        row.form = MakeClassDataForm<TfrmQRAdressEtiketten1>;
    else
        row.form = MakeClassDataForm<TfrmQRAdressEtiketten2>;
    row.select = kSelectAll;
    row.from = TClassChosenFrom::File;
    row.order = QStringLiteral("ORDER BY Name,Vorname");
    row.group = TClassChosenGroup::Keep;
    // The sheet's preset, then the dialog; Cancel prints nothing.
    row.prepare = [sheet](const QString&) {
        // The preset comes before the dialog, so each run starts from the sheet's own lengths,
        // whatever was entered for the last one. The dialog then works on the same settings
        // object, and its result decides whether the run goes on.
        PresetLabelSheet(QVEtiketten(), sheet);
        TfrmQVEtiketten dialog;
        return dialog.Execute(QVEtiketten());
    };
    // Captured by value below, since the set-up runs long after this function has returned.
    const QString addressee = QString::fromLatin1(mode);
    row.setUp = [addressee](TListForm& form, const QString&) {
        // The cast goes to TfrmQRAdressEtiketten, so one set-up serves the forms of both sheets.
        if (auto* labels = dynamic_cast<TfrmQRAdressEtiketten*>(&form)) labels->AddresseeMode = addressee;
    };
    AddClassChosenList(std::move(row));
}

}  // namespace

// For Sheet1 this gives a top margin of 13.3 mm, a left margin of 8.1 mm and labels of 64.6 by
// 33.8 mm. Whatever is not Sheet1 gets the second set, so a further sheet needs its own case here.
void PresetLabelSheet(TQVEtiketten& settings, TLabelSheet sheet) {
    const bool first = sheet == TLabelSheet::Sheet1;
    settings.RandOben = first ? 133 : 216;
    settings.RandLinks = first ? 81 : 80;
    settings.Breite = first ? 646 : 970;
    settings.Hoehe = first ? 338 : 423;
}

// The first text is the key for the dispatcher, the second only the chooser's title. Adding again
// replaces rows of the same caption, so a second call leaves no duplicates.
void InstallClassDataLists() {
    AddClassList("Klassenliste A", "Klassenliste A", TClassChosenFrom::Table, MakeClassDataForm<TfrmQRKlassenliste>);
    AddClassList("Klassenliste B", "Klassenliste B", TClassChosenFrom::Table, MakeClassDataForm<TfrmQRKlassenlisteB>);
    AddClassList("Klassenliste F (mit Schülerfotos)", "Klassenliste F", TClassChosenFrom::Table,
                 MakeClassDataForm<TfrmQRKlassenlisteFoto>);
    AddClassList("Namensliste", "Namensliste", TClassChosenFrom::File, MakeClassDataForm<TfrmQRNamensliste>);
    AddClassList("Adressenliste", "Adressenliste", TClassChosenFrom::File, MakeClassDataForm<TfrmQRAdressenliste>);
    AddClassList("Telefonliste", "Telefonliste", TClassChosenFrom::File, MakeClassDataForm<TfrmQRTelefonliste>);
    AddClassList("Geburtstagsliste", "Geburtstagsliste", TClassChosenFrom::File,
                 MakeClassDataForm<TfrmQRGeburtstagsliste>, QStringLiteral("ORDER BY Klasse,Geschlecht,Name, Vorname"));
    AddLabelRun("Adressetiketten 1 (Schüler)", TLabelSheet::Sheet1, "S");
    AddLabelRun("Adressetiketten 1 (Eltern)", TLabelSheet::Sheet1, "E");
    AddLabelRun("Adressetiketten 2 (Schüler)", TLabelSheet::Sheet2, "S");
    AddLabelRun("Adressetiketten 2 (Eltern)", TLabelSheet::Sheet2, "E");
}

}  // namespace kx
