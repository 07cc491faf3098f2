// The readers of other programs' XML files: the pupil export of DANIS and
// the absence file.
#include <QStringList>
#include <array>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/domain/faecher.h"
#include "core/domain/qvschule.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "engine/components/table_component.h"
#include "exchange/exchange_file/pupil_import.h"
#include "exchange/xml/xml.h"
#include "exchange/xml/xml_file.h"
#include "exchange/xml/xml_import_run.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"

namespace kx {

namespace {

using kxplatform::TField;
using kxplatform::TVariant;

// The four kinds of subject choice: the DANIS name, the pupil column and
// the catalogue.
struct DanisChoiceKind {
    // Compared character for character with the text of belegungsart, so a choice of another kind
    // matches no row and is not taken over.
    const char* art;
    // The column that receives the pupil's codes of this kind, joined by commas in
    // SetDanisColumns.
    const char* column;
    // The name under which CodeList finds the catalogue and StoreCodeList saves it.
    const char* catalogue;
};
// A row's position is also its index in DanisPupilEntry::choices. A fifth kind would therefore
// need a larger array there and its column in the list that SetDanisColumns walks through.
constexpr std::array<DanisChoiceKind, 4> kDanisChoiceKinds = {{
    {"baPflicht", "PF", "F-PF"},
    {"baWahlpflicht", "WPF", "F-WPF"},
    {"baWahlfrei", "WF", "F-WF"},
    {"baAG", "AG", "F-AG"},
}};

// Drops empty parts before joining, so no separator stands alone: the parts "A", "" and "B" with
// ", " give "A, B", and a list of empty parts gives an empty text.
QString DanisJoin(const QStringList& parts, const QString& separator) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty()) kept << p;
    return kept.join(separator);
}

// One pupil entry of a DANIS file, read whole before anything is stored;
// every entry starts from empty values.
struct DanisPupilEntry {
    // Sex, nationality and religion hold codes already translated by the Danis...Code functions;
    // the other texts stand as the file has them.
    QString name, vorname, geschlecht, geburtsort, staat, religion, strasse, plz, ort;
    QStringList telefon, fax, email;
    // Dates are day numbers, and 0 means that the file gave none that could be used.
    // SetDanisColumns relies on this and writes a date only when it is above 0.
    double geburtsdatum = 0, einschuldatum = 0, zugangdatum = 0;
    QString zugangschule, abschluss, schulempfehlung;
    QString schulform, klasse, foerderung;
    // Stays 0 when no year entry matches the current school year or when the grade is not a
    // number.
    int stufe = 0;
    std::array<QStringList, 4> choices;  // by kDanisChoiceKinds
    // The salutations are not read from the file; they follow from the guardian's sex.
    QString eb1Anrede, eb1Name, eb1Vorname, eb2Anrede, eb2Name, eb2Vorname;
    // Subjects the catalogues lack: catalogue, code, text.
    std::vector<std::tuple<QString, QString, QString>> newSubjects;
};

// Builds the entry from the XML alone and touches neither the table nor the catalogues, so the
// caller can still reject the pupil without undoing anything. The two school year texts serve only
// to pick the matching year entries. The child lookups need no checks, because pugixml answers a
// lookup on a missing node with another empty node.
DanisPupilEntry ReadDanisPupil(const pugi::xml_node& entry, const QString& schoolYear, const QString& shortYear) {
    DanisPupilEntry p;
    const pugi::xml_node person = entry.child("person");
    p.name = XmlChildText(person, "nachname");
    p.vorname = XmlChildText(person, "rufname");
    p.geschlecht = DanisGeschlechtCode(XmlChildText(person, "geschlecht"));
    // The floor cuts off a time of day, so the value is a whole day number; the caller also passes
    // it on to identify the pupil.
    p.geburtsdatum = std::floor(XmlDateValue(XmlChildText(person, "geburtsdatum")));
    // child() returns the first match, so with several addresses the first one in the file counts.
    const pugi::xml_node adresse = person.child("adressen").child("adresse");
    p.strasse = XmlChildText(adresse, "strasse");
    p.plz = XmlChildText(adresse.child("ort"), "plz");
    p.ort = XmlChildText(adresse.child("ort"), "name");
    // Contacts are collected, not overwritten: two entries of kaTelefon both end up in the list,
    // in file order. Types other than the three below are passed over.
    for (pugi::xml_node k = person.child("kontakte").first_child(); k; k = k.next_sibling()) {
        // Comments and white space between the tags can be nodes too; only real elements are
        // contacts.
        if (k.type() != pugi::node_element) continue;
        const std::string_view typ = k.attribute("typ").value();
        const QString text = XmlChildText(k, "text");
        if (typ == "kaTelefon")
            p.telefon << text;
        else if (typ == "kaEMail")
            p.email << text;
        else if (typ == "kaFax")
            p.fax << text;
    }
    p.geburtsort = XmlChildText(entry, "geburtsort");
    bool yearOk = false;
    const int year = XmlChildText(entry, "ersteinschulJahr").trimmed().toInt(&yearOk);
    // The file gives only a year, so the first of August stands in for the day: "2015" becomes 1
    // August 2015. Text that is no number, or a year outside 1900 to 9999, leaves the date at 0
    // and therefore unwritten.
    if (yearOk && year > 1899 && year <= 9999) p.einschuldatum = kxplatform::EncodeDate(year, 8, 1);
    p.zugangdatum = std::floor(XmlDateValue(XmlChildText(entry, "aufnahmedatum")));
    p.zugangschule = XmlChildText(entry, "vonschule");
    p.staat = DanisStaatCode(XmlChildText(entry, "staatsangehoerigkeit"));
    p.religion = DanisReligionCode(XmlChildText(entry, "konfession"));
    p.schulempfehlung = DanisEmpfehlungCode(XmlChildText(entry, "empfehlung"));
    p.abschluss = DanisEmpfehlungCode(XmlChildText(entry, "abschluss"));

    // Guardians: the last man is guardian 1, the last of any other sex
    // guardian 2.
    for (pugi::xml_node v = entry.child("verantwortliche").first_child(); v; v = v.next_sibling()) {
        if (v.type() != pugi::node_element) continue;
        const pugi::xml_node vp = v.child("person");
        if (DanisGeschlechtCode(XmlChildText(vp, "geschlecht")) == QLatin1String("M")) {
            p.eb1Anrede = QStringLiteral("Herr");
            p.eb1Name = XmlChildText(vp, "nachname");
            p.eb1Vorname = XmlChildText(vp, "rufname");
        } else {
            p.eb2Anrede = QStringLiteral("Frau");
            p.eb2Name = XmlChildText(vp, "nachname");
            p.eb2Vorname = XmlChildText(vp, "rufname");
        }
    }

    // Year entries of the current school year (short or long form).
    for (pugi::xml_node j = entry.child("jahrgangsdatenliste").first_child(); j; j = j.next_sibling()) {
        if (j.type() != pugi::node_element) continue;
        const QString gliederung = XmlChildText(j, "schulgliederungsbezeichnung");
        // Entries of other school years are passed over. If none matches, school form, grade,
        // class and subject choices all keep their empty values.
        if (gliederung != shortYear && gliederung != schoolYear) continue;
        // With several matching entries the later one overwrites school form, grade, class and
        // support, while the subject choices of all of them add up.
        p.schulform = DanisSchulformCode(XmlChildText(j, "schulform"));
        p.stufe = XmlChildText(j, "jahrgangsstufe").trimmed().toInt();
        p.klasse = XmlChildText(j, "gruppenbezeichnung");
        const QString foerderung = XmlChildText(j, "foerderung");
        // The file spells out that there is no support; the column gets an empty text for it
        // instead of that phrase.
        p.foerderung = foerderung == QStringLiteral("keine Förderung") ? QString() : foerderung;
        for (pugi::xml_node b = j.child("belegungen").first_child(); b; b = b.next_sibling()) {
            if (b.type() != pugi::node_element) continue;
            const pugi::xml_node fach = b.child("fach");
            QString code = XmlChildText(b, "kurs");
            // The course name takes precedence over the subject's own code. With kurs "DE1" the
            // attribute kennzahl is not looked at; with an empty kurs it is used, and a choice
            // with neither is dropped, since there would be nothing to store.
            if (code.isEmpty()) code = QString::fromUtf8(fach.attribute("kennzahl").value());
            if (code.isEmpty()) continue;
            const QString art = XmlChildText(b, "belegungsart");
            for (std::size_t k = 0; k < kDanisChoiceKinds.size(); ++k) {
                // The four names differ, so a choice lands in at most one of the lists.
                if (art != QLatin1String(kDanisChoiceKinds[k].art)) continue;
                p.choices[k] << code;
                // Each recognised choice is noted here, whether the catalogue knows it or not. The
                // comparison with the catalogue waits until ExtendCatalogues, after the pupils
                // have been stored.
                p.newSubjects.emplace_back(QString::fromLatin1(kDanisChoiceKinds[k].catalogue), code,
                                           QString::fromUtf8(fach.child_value()));
            }
        }
    }
    return p;
}

// Copies one entry into the pupil columns through the import object. The caller runs it inside
// SetValues, between BeginPupil and Store. Texts are handed over even when they are empty, whereas
// dates of 0 are left out.
void SetDanisColumns(TPupilImport& im, const DanisPupilEntry& p) {
    // Does nothing for a date of 0 or for a column that Field does not find, so a missing date in
    // the file does not overwrite the column with day 0.
    auto date = [&im](const char* column, double value) {
        if (value > 0)
            if (TField* f = im.Field(column)) f->SetAsDateTime(value);
    };
    im.SetText("Name", p.name);
    im.SetText("Vorname", p.vorname);
    im.SetText("Geschlecht", p.geschlecht);
    im.SetText("Geburtsort", p.geburtsort);
    date("Geburtsdatum", p.geburtsdatum);
    im.SetText("Staat", p.staat);
    im.SetText("Religion", p.religion);
    im.SetText("Strasse", p.strasse);
    im.SetText("PLZ", p.plz);
    im.SetText("Ort", p.ort);
    const QString joint = QStringLiteral(", ");
    // The pupil has one column each for telephone, fax and e-mail, so several contacts of one type
    // share it, separated by a comma and a space.
    im.SetText("Telefon1", DanisJoin(p.telefon, joint));
    im.SetText("Fax", DanisJoin(p.fax, joint));
    im.SetText("EMail", DanisJoin(p.email, joint));
    im.SetText("Schulform", p.schulform);
    // Unlike the dates, the grade is written even when it is 0.
    if (TField* f = im.Field("Stufe")) f->SetAsInteger(p.stufe);
    im.SetText("Klasse", p.klasse);
    date("Einschuldatum", p.einschuldatum);
    date("Zugangdatum", p.zugangdatum);
    im.SetText("Zugangschule", p.zugangschule);
    im.SetText("Abschluss", p.abschluss);
    im.SetText("Schulempfehlung", p.schulempfehlung);
    // Finds the matching row by column name, not by position, so the table may be reordered
    // freely. The string_view is needed because comparing two char pointers would compare
    // addresses. The codes "DE" and "MA" become "DE,MA", without a space.
    for (const char* column : {"AG", "PF", "WPF", "WF"})
        for (std::size_t k = 0; k < kDanisChoiceKinds.size(); ++k)
            if (std::string_view(kDanisChoiceKinds[k].column) == column)
                im.SetText(column, DanisJoin(p.choices[k], QStringLiteral(",")));
    im.SetText("FUnterricht", p.foerderung);
    im.SetText("EB1Anrede", p.eb1Anrede);
    im.SetText("EB1Name", p.eb1Name);
    im.SetText("EB1Vorname", p.eb1Vorname);
    im.SetText("EB2Anrede", p.eb2Anrede);
    im.SetText("EB2Name", p.eb2Name);
    im.SetText("EB2Vorname", p.eb2Vorname);
}

// Adds the subjects the catalogues lack, then saves the four catalogues and
// loads them again.
void ExtendCatalogues(const std::vector<std::tuple<QString, QString, QString>>& subjects) {
    // The same subject usually turns up for many pupils. The catalogue is asked before each Add,
    // so the text of the first occurrence is the one that is kept. Entries whose catalogue is not
    // found are passed over.
    for (const auto& [section, code, text] : subjects)
        if (TQVFaecher* list = CodeList(section))
            if (!list->ContainsCode(code)) list->Add(code, text);
    // Storing comes before loading so that the reload reads the new subjects back. Both steps run
    // even if the list of subjects was empty.
    for (const DanisChoiceKind& kind : kDanisChoiceKinds) StoreCodeList(QString::fromLatin1(kind.catalogue));
    LoadCodeLists();
}

}  // namespace

// ---- DANIS ------------------------------------------------------------------------------

TXmlImportResult ImportDanisXml(TdmData& dm, const QString& fileName) {
    TXmlImportResult result;
    // Here and at the other early exits the caller gets the result with its initial values.
    if (!dm.DatabaseOpen() || fileName.isEmpty()) return result;
    TQVProg& prog = dm.Prog();
    const QString title = prog.ProductName;
    // Year entries may name the school year in either form, so both are worked out once before the
    // loop.
    const QString schoolYear = QVSchule().Schuljahr;
    const QString shortYear = ShortSchoolYear(schoolYear);
    pugi::xml_document doc;
    // The document must be declared here and outlive the loop: root and the nodes reached from it
    // are only handles into its memory. A file without usable data ends at the check below,
    // without a further message.
    const pugi::xml_node root = LoadXmlImportRoot(fileName, doc, "danis", title, [&] {
        Ui().MessageBox(QStringLiteral("Die ausgewählte XML-Datei enthält keine verwendbaren Daten."), title,
                        UiIcon::Information);
    });
    if (!root) return result;
    // The size is checked before the run starts, so a file that is too large changes nothing in
    // the database.
    if (CountXmlElements(root) > MaxXmlEntries) {
        Ui().MessageBox(TooManyXmlEntriesText(), title, UiIcon::Error);
        return result;
    }

    // Gathers the choices of the stored pupils over the whole run; the catalogues are extended
    // once at the end, not for each pupil.
    std::vector<std::tuple<QString, QString, QString>> newSubjects;
    TXmlPupilRun run(dm, title);
    if (!run.Start()) return result;
    int row = 0;
    // The lambda does the whole pass over the file. When Each reports false, the function returns
    // before the catalogues are touched.
    const bool done = run.Each([&](TPupilImport& import) {
        for (pugi::xml_node entry = root.first_child(); entry; entry = entry.next_sibling()) {
            if (entry.type() != pugi::node_element) continue;
            // Counts the pupil elements from 1, including those skipped later, so a number in the
            // list of skipped entries matches the position in the file.
            ++row;
            run.SetRow(row);
            const DanisPupilEntry p = ReadDanisPupil(entry, schoolYear, shortYear);
            const QString who = PupilLabel(p.name, p.vorname);
            // The check comes before BeginPupil, so an entry without a surname never starts a
            // record.
            if (p.name.trimmed().isEmpty()) {
                import.Skip(row, who, QStringLiteral("kein Nachname"));
                continue;
            }
            prog.ShowWaitInfo(who);
            // The order is fixed: BeginPupil with the identifying values, then the columns, then
            // Store. The birth date is 0 here if the file has no usable one.
            run.BeginPupil(p.name, p.vorname, p.geburtsdatum);
            // A pupil whose values cannot be set is left out, and the loop goes on with the next
            // one.
            if (!run.SetValues(row, who, [&] { SetDanisColumns(import, p); })) continue;
            import.Store();
            // Reached only after Store, so subjects of skipped pupils do not enter the catalogues.
            newSubjects.insert(newSubjects.end(), p.newSubjects.begin(), p.newSubjects.end());
        }
    });
    if (!done) return result;
    // The catalogues follow only after the run is finished, so an import that did not complete
    // leaves them alone.
    result = run.Finish();
    ExtendCatalogues(newSubjects);

    TaskDialogSpec spec;
    spec.title = title;
    spec.icon = UiIcon::Information;
    spec.instruction = QStringLiteral("Schülerdaten eingelesen");
    spec.content = QStringLiteral(
                       "Aus der ausgewählten Datendatei wurden Schülerdaten in die eigene Schuldatenbank "
                       "eingelesen.<br><br>Unbekannte Schüler wurden zusätzlich eingefügt, bei vorhandenen wurden "
                       "die Daten aktualisiert.<br><br>Über den Menüpunkt \"Ansicht>Schülerdaten\" im Hauptfenster "
                       "können Sie Schülerstammdaten aufrufen.<br><br>") +
                   run.CountsHtml();
    spec.commonButtons = ubOk;
    ShowImportResult(spec, run.FullList());
    return result;
}

// ---- absences ------------------------------------------------------------------------------

TXmlImportResult ImportFehlzeitenXml(TdmData& dm, const QString& fileName) {
    // Absences are stored directly in the table fehlzeiten, one record per pupil and day, inside
    // one transaction. Bad single entries are skipped and listed; other errors end the whole
    // import with a message.
    TXmlImportResult result;
    if (!dm.DatabaseOpen() || fileName.isEmpty()) return result;
    TQVProg& prog = dm.Prog();
    const QString title = QStringLiteral("Datenimport Fehlzeiten");
    pugi::xml_document doc;
    const pugi::xml_node root = LoadXmlImportRoot(fileName, doc, "QVS-Schulversaeumnisse", title,
                                                  [&] { ShowXmlNoUsableData(title, QString()); });
    if (!root) return result;
    const pugi::xml_node pupils = root.child("Schuelerliste");
    // The limit applies to pupils and absence entries together, because few pupils can carry very
    // many entries. The loop stops as soon as the sum exceeds it.
    int entries = CountXmlElements(pupils);
    for (pugi::xml_node p = pupils.first_child(); p && entries <= MaxXmlEntries; p = p.next_sibling())
        entries += CountXmlElements(p.child("Fehlzeiten"));
    if (entries > MaxXmlEntries) {
        Ui().MessageBox(TooManyXmlEntriesText(), title, UiIcon::Error);
        return result;
    }

    // Holds plain text from the file and from error messages; it is escaped only when the HTML of
    // the result is built.
    struct SkippedEntry {
        QString who;
        QString reason;
    };
    std::vector<SkippedEntry> skipped;
    // Both reason texts of all entries report into this one object, so it ends up with the total
    // of the replaced characters.
    Cp1252Report replacements;
    // Counts absence entries, not pupils, and serves the error message; 0 there means that the
    // failure came before the first entry.
    int row = 0;
    prog.ShowWaitInfo(QString());
    // Hides the wait display on whichever way the function is left. The explicit calls further
    // down are still needed, because the display has to be gone before a message opens, and the
    // destructor runs only afterwards.
    struct HideWait {
        TQVProg& prog;
        ~HideWait() { prog.HideWaitInfo(); }
    } hideWait{prog};
    try {
        // The table and the transaction take their names as Windows-1252 bytes, not as QString.
        const std::string session = QStringToCp1252(prog.SessionName);
        const std::string database = QStringToCp1252(prog.EngineDatabaseName);
        kxdb::TKXDBTable table;
        table.SetSessionName(session);
        table.SetDatabaseName(database);
        table.SetTableName("fehlzeiten");
        table.Open();
        // Declared after the table and therefore destroyed before it, while the table still
        // exists.
        TBulkTransaction transaction(session, database);
        try {
            for (pugi::xml_node pupil = pupils.first_child(); pupil; pupil = pupil.next_sibling()) {
                if (pupil.type() != pugi::node_element) continue;
                const QString name = XmlChildText(pupil, "Name");
                const QString vorname = XmlChildText(pupil, "Vorname");
                // The birth date is searched for among the descendants of the pupil, not just its
                // direct children. Without one the search below runs with 0.
                const std::optional<QString> birth = XmlDescendantText(pupil, "Geburtsdatum");
                const double geburtsdatum = birth ? std::floor(XmlDateValue(*birth)) : 0;
                const QString who = PupilLabel(name, vorname);
                const int id = dm.FindSchuelerID(name, vorname, geburtsdatum);
                // A negative number means that the pupil was not found. The pupil is counted once,
                // and its absences enter neither the row count nor the list of skipped entries.
                if (id < 0) {
                    ++result.unknownPupils;
                    continue;
                }
                for (pugi::xml_node a = pupil.child("Fehlzeiten").first_child(); a; a = a.next_sibling()) {
                    if (a.type() != pugi::node_element) continue;
                    ++row;
                    // The day is part of the key for Locate, so a time of day has to go: 45000.75
                    // becomes 45000 and meets the record already stored for that day.
                    const double datum = std::floor(XmlDateValue(QString::fromUtf8(a.attribute("Datum").value())));
                    // Written as a negation so that a value that is not a number is rejected too;
                    // a test for datum <= 0 would let it through.
                    if (!(datum > 0)) {
                        skipped.push_back({who, QStringLiteral("Fehlzeit ohne gültiges Datum")});
                        continue;
                    }
                    // All six counts are read and checked before the table is touched, so a bad
                    // value cannot leave a half-filled record behind.
                    std::array<double, 6> counts{};
                    // The two lists belong together by position: the count read from FSTUE goes to
                    // FST_UE. A change in one needs the same change in the other.
                    static const char* const kAttributes[] = {"FTGE", "FTGUE", "FSTE", "FSTUE", "VSPE", "VSPUE"};
                    static const char* const kColumns[] = {"FTG_E", "FTG_UE", "FST_E", "FST_UE", "VSP_E", "VSP_UE"};
                    try {
                        // One bad count rejects the whole entry. With FTGE="-1" the range check
                        // throws, the entry is listed with the text that FTGE does not lie between
                        // 0 and the limit, and the other five counts are not stored either.
                        for (std::size_t k = 0; k < counts.size(); ++k) {
                            counts[k] = XmlDecimal(QString::fromUtf8(a.attribute(kAttributes[k]).value()),
                                                   QString::fromLatin1(kAttributes[k]));
                            // A count of days, hours or late arrivals of one
                            // entry lies between 0 and kMaxAbsenceCount.
                            if (counts[k] < 0 || counts[k] > kMaxAbsenceCount)
                                throw std::invalid_argument(
                                    QStringLiteral("%1: %2 liegt nicht zwischen 0 und %3")
                                        .arg(QString::fromLatin1(kAttributes[k]))
                                        .arg(counts[k])
                                        .arg(kMaxAbsenceCount)
                                        .toStdString());
                        }
                    } catch (const std::invalid_argument& e) {
                        // Only invalid_argument from reading the counts is caught here. The table
                        // calls lie outside this try, so their errors reach the outer handler and
                        // end the import.
                        skipped.push_back(
                            {who + QStringLiteral(", ") + QString::fromStdString(kxplatform::DateToText(datum)),
                             QString::fromStdString(e.what())});
                        continue;
                    }
                    // The values must stand in the order of the field list given to Locate: first
                    // the pupil, then the day.
                    const std::vector<TVariant> key = {TVariant(id), TVariant::Date(datum)};
                    // If the file names the same pupil and day twice, the first entry creates the
                    // record and the second one overwrites it, which counts as one inserted and
                    // one updated.
                    if (table.Locate("SchuelerID;Datum", key,
                                     kxplatform::TLocateOptions{kxplatform::TLocateOption::loCaseInsensitive})) {
                        table.Edit();
                        ++result.updated;
                    } else {
                        table.Append();
                        ++result.inserted;
                    }
                    // Both key columns are written in either case; for an existing record they
                    // keep the values it was found by.
                    table.FieldByName("SchuelerID").SetAsInteger(id);
                    table.FieldByName("Datum").SetAsDateTime(datum);
                    for (std::size_t k = 0; k < counts.size(); ++k)
                        table.FieldByName(kColumns[k]).SetAsFloat(counts[k]);
                    // The short reason comes from the attribute Grund, the long one from the text
                    // inside the element. Characters without a place in Windows-1252 are replaced
                    // and counted.
                    table.FieldByName("Grund_K").SetAsString(
                        QStringToCp1252(QString::fromUtf8(a.attribute("Grund").value()), &replacements));
                    table.FieldByName("Grund_T").SetAsString(
                        QStringToCp1252(QString::fromUtf8(a.child_value()), &replacements));
                    table.Post();
                }
            }
            // There is a single commit after the last pupil, so a failure in the middle does not
            // leave part of the file committed.
            transaction.Commit();
        } catch (...) {
            // A record still being edited or appended is discarded first. An error while doing so
            // is swallowed, so that the throw below passes on the original cause and not a
            // consequence of it.
            try {
                if (table.State() != kxplatform::TDataSetState::dsBrowse) table.Cancel();
            } catch (...) {
            }
            throw;
        }
    } catch (const std::exception& e) {
        prog.HideWaitInfo();
        Ui().MessageBox(QStringLiteral("Fehler beim Einlesen der Fehlzeiten (Eintrag %1):\n%2\n\n")
                                .arg(row)
                                .arg(MessageBytesToQString(e.what())) +
                            NothingChangedSentence(),
                        title, UiIcon::Error);
        // A fresh result is returned because the counts gathered so far describe records that were
        // not committed.
        return TXmlImportResult{};
    }
    prog.HideWaitInfo();
    // Set only after the commit, so a caller can tell a finished import from one that was refused
    // or failed.
    result.completed = true;
    result.skipped = static_cast<int>(skipped.size());
    result.replaced = replacements.changed;

    QString counts = QStringLiteral("<br><br>%1 Fehlzeiten wurden neu eingefügt<br>%2 Fehlzeiten wurden aktualisiert")
                         .arg(result.inserted)
                         .arg(result.updated);
    if (result.unknownPupils > 0)
        counts += QStringLiteral("<br>%1 Schüler sind in der Schuldatenbank nicht vorhanden").arg(result.unknownPupils);
    // The names and reasons may contain characters with a meaning in HTML, so each is escaped
    // before it joins the markup of the dialog.
    if (!skipped.empty()) {
        counts += QStringLiteral("<br>%1 Einträge wurden übersprungen:").arg(skipped.size());
        for (const SkippedEntry& s : skipped)
            counts += QStringLiteral("<br>%1: %2").arg(s.who.toHtmlEscaped(), s.reason.toHtmlEscaped());
    }
    if (!replacements.Clean())
        counts += QStringLiteral("<br>%1 Zeichen wurden ersetzt (%2)")
                      .arg(replacements.changed)
                      .arg(replacements.Describe().toHtmlEscaped());
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.icon = UiIcon::Information;
    spec.instruction = QStringLiteral("Fehlzeiten eingelesen");
    spec.content = QStringLiteral(
                       "Aus der ausgewählten Datendatei wurden Fehlzeiten eingelesen.<br><br>Über den Menüpunkt "
                       "\"Ansicht>Übersicht Schulversäumnisse\" im Hauptfenster können Sie Fehlzeiten "
                       "anzeigen.<br><br>Hinweis:<br>Beim Import werden nur Fehlzeiten für Schüler eingelesen, die in "
                       "der eigenen Schuldatenbank vorhanden sind. Unbekannte Schüler werden nicht eingefügt.") +
                   counts;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
    return result;
}

}  // namespace kx
