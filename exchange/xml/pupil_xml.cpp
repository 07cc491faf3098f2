// The pupil XML file: writer and reader (layout in xml.h).
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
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

// How an element carries its column.
enum class PupilXmlForm { Key, Text, Integer, Flag, TextFlag, Date, Decimal, DigitsOrEmpty, Bytes };

// One row describes a column for both directions: WritePupilXml and ReadPupilXmlValues walk the
// same table and switch on the form. A new form therefore needs a case in each of the two.
struct PupilXmlElement {
    // Plain ASCII, even where the column name contains an umlaut. It also appears in the messages
    // about values that do not fit.
    const char* element;
    PupilXmlForm form;
    const char* column;  // Windows-1252 name of the pupil table's column
};

// Returns the one shared table. Its order is the order of the elements in a written file; reading
// looks elements up by name and does not depend on it.
const std::vector<PupilXmlElement>& PupilXmlElements() {
    using F = PupilXmlForm;
    // Built on the first call and kept until the program ends. The strings are literals, so the
    // pointers stay valid, and the setters can carry a column as a bare pointer.
    static const std::vector<PupilXmlElement> elements = [] {
        // Element and column often share a name, but not always: Telefon goes to Telefon1 and
        // Hausarzt to Arzt. The umlaut literals are split after \xFC because a hexadecimal escape
        // takes in every hex digit that follows; in one piece, the c of "ckstellung" would become
        // part of the character number.
        std::vector<PupilXmlElement> e = {
            {"SNR", F::Key, "ID"},
            {"Name", F::Text, "Name"},
            {"Vorname", F::Text, "Vorname"},
            {"Geburtsname", F::Text, "Geburtsname"},
            {"Geschlecht", F::Text, "Geschlecht"},
            {"Geburtsdatum", F::Date, "Geburtsdatum"},
            {"Geburtsort", F::Text, "Geburtsort"},
            {"Staat", F::Text, "Staat"},
            {"Staat2", F::Text, "Staat2"},
            {"Aussiedler", F::Flag, "Aussiedler"},
            {"Religion", F::Text, "Religion"},
            {"PLZ", F::Text, "PLZ"},
            {"Ort", F::Text, "Ort"},
            {"Ortsteil", F::Text, "Ortsteil"},
            {"Strasse", F::Text, "Strasse"},
            {"Telefon", F::Text, "Telefon1"},
            {"Telefon2", F::Text, "Telefon2"},
            {"Telefon3", F::Text, "Telefon3"},
            {"Fax", F::Text, "Fax"},
            {"EMail", F::Text, "EMail"},
            {"Bemerkung", F::Text, "Bemerkung"},
            {"Schulform", F::Text, "Schulform"},
            {"Stufe", F::Integer, "Stufe"},
            {"Klasse", F::Text, "Klasse"},
            {"Gymnasialzweig", F::Flag, "GYMZweig"},
            {"Profil", F::Integer, "Profil1"},
            {"Einschuldatum", F::Date, "Einschuldatum"},
            {"Einschulschule", F::Text, "Einschulschule"},
            {"Zugangdatum", F::Date, "Zugangdatum"},
            {"Zugangschule", F::Text, "Zugangschule"},
            {"Zugangstufe", F::DigitsOrEmpty, "ZugangStufe"},
            {"Abgangdatum", F::Date, "Abgangdatum"},
            {"Abgangschule", F::Text, "Abgangschule"},
            {"Abgangstufe", F::DigitsOrEmpty, "AbgangStufe"},
            {"Beurlaubt", F::TextFlag, "Beurlaubt"},
            {"Nichtversetzt", F::TextFlag, "NV"},
            {"Kindergarten", F::Flag, "Kindergarten"},
            {"Vorklasse", F::Flag, "Vorklasse"},
            {"Rueckstellung", F::Flag,
             "R\xFC"
             "ckstellung"},
            {"Abschluss", F::Text, "Abschluss"},
            {"Schulempfehlung", F::Text, "Schulempfehlung"},
            {"Wiederholungen", F::Text, "Wiederholungen"},
            {"Hausarzt", F::Text, "Arzt"},
            {"Krankenkasse", F::Text, "Krankenkasse"},
            {"Notfallhinweis", F::Text, "Notfallhinweis"},
            {"Fahrschueler", F::Flag,
             "Fahrsch\xFC"
             "ler"},
            {"Linie", F::Text, "Linie"},
            {"Haltestelle", F::Text, "Haltestelle"},
            {"Nichtschwimmer", F::Flag, "Nichtschwimmer"},
            {"Schulessen", F::Flag, "Schulessen"},
            {"Ganztagsschule", F::Flag, "Ganztagsschule"},
            {"F1", F::Text, "F1"},
            {"F2", F::Text, "F2"},
            {"F3", F::Text, "F3"},
            {"F4", F::Flag, "F4"},
            {"F5", F::Flag, "F5"},
            {"F6", F::Flag, "F6"},
            {"LMATeilnahme", F::Flag, "LMATeilnahme"},
            {"LMABezahlt", F::Flag, "LMABezahlt"},
            {"LMAPaket", F::Integer, "LMAPaket"},
            {"LMAZahlung", F::Integer, "LMAZahlung"},
            {"LMAEntgelt", F::Decimal, "LMAEntgelt"},
            {"Religionsunterricht", F::Text, "Relikurs"},
            {"Muttersprache", F::Text, "Muttersprache"},
            {"Fremdsprachen", F::Text, "Fremdsprachen"},
            {"AG", F::Text, "AG"},
            {"PF", F::Text, "PF"},
            {"WPF", F::Text, "WPF"},
            {"WF", F::Text, "WF"},
            {"Foerderunterricht", F::Text, "FUnterricht"},
            {"Ganztagsangebote", F::Text, "Ganztagsangebote"},
            {"KursDE", F::Text, "KursDE"},
            {"KursMA", F::Text, "KursMA"},
            {"KursFS1", F::Text, "KursFS1"},
            {"KursFS2", F::Text, "KursFS2"},
            {"KursNW", F::Text, "KursNW"},
            {"Klassenlehrer", F::Text, "Klassenlehrer"},
            {"Betreuungsgruppe", F::Text, "Betreuungsgruppe"},
            {"Team", F::Text, "Team"},
            {"Mentor", F::Text, "Mentor"},
        };
        // For the guardians, element and column have the same name and all are texts, so one list
        // of names is enough.
        static const char* const guardians[] = {
            "EB1Kategorie", "EB1Anrede", "EB1Name",    "EB1Vorname",   "EB1Strasse", "EB1Ort",   "EB1Telefon",
            "EB1Telefon2",  "EB1Fax",    "EB1EMail",   "EB2Kategorie", "EB2Anrede",  "EB2Name",  "EB2Vorname",
            "EB2Strasse",   "EB2Ort",    "EB2Telefon", "EB2Telefon2",  "EB2Fax",     "EB2EMail",
        };
        for (const char* g : guardians) e.push_back({g, F::Text, g});
        // The two binary columns come last. They are the only elements left out of the file when
        // they have no content.
        e.push_back({"SLB", F::Bytes, "Laufbahn"});
        e.push_back({"Bild", F::Bytes, "Bild"});
        return e;
    }();
    return elements;
}

// ---- writing ------------------------------------------------------------------------

QString PupilXmlFieldText(const TField* f) {
    // A column that does not exist and one that is null both give an empty text, so the element is
    // still written.
    return f != nullptr && !f->IsNull() ? Cp1252ToQString(f->AsString()) : QString();
}

QString PupilXmlDecimalText(double v) { return QString::number(v, 'g', 6); }

// Writes the record on which the table currently stands and does not move it; ExportSchuelerXmlTo
// does the stepping.
void WritePupilXml(TXmlTextWriter& w, kxdb::TKXDBTable& t) {
    // The key appears twice as an attribute and once more as an element. A pupil with key 17
    // starts with ID="17" SNR="17", one without a key with 0 in both places.
    const TField* id = t.FindField("ID");
    const QString key = id != nullptr && !id->IsNull() ? QString::number(id->AsLargeInt()) : QStringLiteral("0");
    w.Open("Schuelerdaten", QStringLiteral("ID=\"%1\" SNR=\"%1\"").arg(key));
    for (const PupilXmlElement& e : PupilXmlElements()) {
        const TField* f = t.FindField(e.column);
        // A column the table does not have is treated like a null, so one missing column does not
        // stop the export. The && and ?: below depend on this flag being tested first, since f may
        // be a null pointer.
        const bool missing = f == nullptr || f->IsNull();
        switch (e.form) {
            case PupilXmlForm::Key:
            case PupilXmlForm::Integer:
                w.Element(e.element, missing ? QStringLiteral("0") : QString::number(f->AsLargeInt()));
                break;
            case PupilXmlForm::Text:
                w.Element(e.element, PupilXmlFieldText(f));
                break;
            case PupilXmlForm::Flag:
                // A null counts as false here; this form cannot express an unknown value.
                w.Element(e.element, !missing && f->AsBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
                break;
            case PupilXmlForm::TextFlag:
                // Unlike Flag, this form keeps three states apart: null gives an empty element,
                // the others True or False with a capital letter.
                w.Element(e.element,
                          missing ? QString() : (f->AsBoolean() ? QStringLiteral("True") : QStringLiteral("False")));
                break;
            case PupilXmlForm::Date:
                // A missing date is passed on as 0, the same value that the readers take as no
                // date.
                w.Element(e.element, XmlDateText(missing ? 0 : f->AsDateTime()));
                break;
            case PupilXmlForm::Decimal:
                w.Element(e.element, PupilXmlDecimalText(missing ? 0 : f->AsFloat()));
                break;
            case PupilXmlForm::DigitsOrEmpty:
                // Null and 0 stay distinct: null is written as empty text and 0 as "0". The reader
                // turns the empty text back into a null.
                w.Element(e.element, missing ? QString() : QString::number(f->AsLargeInt()));
                break;
            case PupilXmlForm::Bytes:
                // Without content there is no element at all, and the reader leaves the column
                // alone in that case.
                if (!missing) {
                    const std::string bytes = f->AsString();
                    if (!bytes.empty())
                        w.Base64Element(e.element, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
                }
                break;
        }
    }
    w.Close("Schuelerdaten");
}

// ---- reading ------------------------------------------------------------------------

using PupilXmlSetter = std::function<void(TPupilImport&)>;

// Looks the column up when a setter runs, not when the value is read. The setters test the pointer
// and do nothing if the column is not found.
TField* PupilXmlColumn(TPupilImport& import, const char* column) { return import.Field(column); }

// The setters of one pupil, read from its element before anything is
// stored; throws std::invalid_argument with the German reason when a value
// does not fit its form.
std::vector<PupilXmlSetter> ReadPupilXmlValues(const pugi::xml_node& pupil) {
    // Reading and setting are kept apart so that a bad value in the last element is noticed before
    // the first column is changed. Each setter holds its own copy of the value and no longer needs
    // the XML node.
    std::vector<PupilXmlSetter> setters;
    for (const PupilXmlElement& e : PupilXmlElements()) {
        const pugi::xml_node node = pupil.child(e.element);
        // A missing element and an empty one both give an empty text here. Only the form Bytes
        // asks the node itself whether it exists.
        const QString text = QString::fromUtf8(node.child_value());
        const QString element = QString::fromLatin1(e.element);
        const char* column = e.column;
        switch (e.form) {
            case PupilXmlForm::Key:
                break;  // the school's own key stays
            case PupilXmlForm::Text:
                // An empty or missing text gets a setter as well, so it is passed to the column
                // and not skipped.
                setters.push_back([column, text](TPupilImport& im) { im.SetText(column, text); });
                break;
            case PupilXmlForm::Integer: {
                const std::int64_t v = XmlInteger(text, element);
                setters.push_back([column, v](TPupilImport& im) {
                    if (TField* f = PupilXmlColumn(im, column)) f->SetAsLargeInt(v);
                });
                break;
            }
            case PupilXmlForm::DigitsOrEmpty: {
                // Blank text is remembered separately, because the number alone could not tell it
                // from a real 0. The setter then clears the column instead of writing the number.
                const bool empty = text.trimmed().isEmpty();
                const std::int64_t v = XmlInteger(text, element);
                setters.push_back([column, v, empty](TPupilImport& im) {
                    if (TField* f = PupilXmlColumn(im, column)) {
                        if (empty)
                            f->Clear();
                        else
                            f->SetAsLargeInt(v);
                    }
                });
                break;
            }
            case PupilXmlForm::Flag:
            case PupilXmlForm::TextFlag: {
                // Both flag forms share this branch, so XmlBool receives true and false in the two
                // spellings that the writer produces.
                const bool v = XmlBool(text, element);
                setters.push_back([column, v](TPupilImport& im) {
                    if (TField* f = PupilXmlColumn(im, column)) f->SetAsBoolean(v);
                });
                break;
            }
            case PupilXmlForm::Date: {
                const double v = std::floor(XmlDateValue(text));
                // Without a usable date no setter is made and the column is not touched. A date
                // that cannot be read therefore does not reject the pupil, in contrast to a number
                // or flag that throws.
                if (v > 0)
                    setters.push_back([column, v](TPupilImport& im) {
                        if (TField* f = PupilXmlColumn(im, column)) f->SetAsDateTime(v);
                    });
                break;
            }
            case PupilXmlForm::Decimal: {
                const double v = XmlDecimal(text, element);
                setters.push_back([column, v](TPupilImport& im) {
                    // The value goes in as a currency amount, although the writer takes it out as
                    // a floating-point number.
                    if (TField* f = PupilXmlColumn(im, column)) f->SetAsCurrency(kxplatform::FloatToCurrency(v));
                });
                break;
            }
            case PupilXmlForm::Bytes: {
                // A file without this element leaves the stored picture or Laufbahn content as it
                // is.
                if (!node) break;
                // The length is checked before decoding, so an oversized text costs no further
                // memory. The limit counts Base64 characters, and the message turns it into
                // megabytes: a limit of 8388608 would read as 8 MB.
                if (text.size() > MaxXmlBase64Chars)
                    throw std::invalid_argument(QStringLiteral("%1: mehr als %2 MB")
                                                    .arg(element)
                                                    .arg(MaxXmlBase64Chars / (1024 * 1024))
                                                    .toStdString());
                // No value means the text is not Base64, which rejects the pupil. A valid but
                // empty content only leaves out the setter.
                const std::optional<QByteArray> bytes = XmlBase64Bytes(text);
                if (!bytes)
                    throw std::invalid_argument(
                        QStringLiteral("%1: kein gültiger Base64-Inhalt").arg(element).toStdString());
                if (bytes->isEmpty()) break;
                // The length is given explicitly because binary data may contain zero bytes, at
                // which a plain C string would end.
                const std::string value(bytes->constData(), static_cast<std::size_t>(bytes->size()));
                setters.push_back([column, value](TPupilImport& im) {
                    if (TField* f = PupilXmlColumn(im, column)) f->SetAsString(value);
                });
                break;
            }
        }
    }
    return setters;
}

}  // namespace

// ---- export --------------------------------------------------------------------------

void ExportSchuelerXml(TdmData& dm) {
    // Asks for the target file and leaves the work to ExportSchuelerXmlTo. A cancelled dialog
    // gives an empty name and ends without a message.
    if (!dm.DatabaseOpen()) return;
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Daten speichern unter...");
    QString documents = GetMyDocumentsFolder();
    // The slash is added only if there is a folder that does not already end in one; without a
    // folder, the suggestion is just the file name.
    if (!documents.isEmpty() && !documents.endsWith(QLatin1Char('/'))) documents += QLatin1Char('/');
    spec.folder = documents + QStringLiteral("Schuelerdaten.xml");
    spec.filter = QStringLiteral("XML-Datei (*.xml *.XML)");
    spec.defaultSuffix = QStringLiteral("XML");
    const QString fileName = Ui().SaveFileName(spec);
    if (fileName.isEmpty()) return;
    ExportSchuelerXmlTo(dm, fileName);
}

bool ExportSchuelerXmlTo(TdmData& dm, const QString& fileName) {
    // The whole document is built in memory first, and the file is opened only when the last pupil
    // has been read. The result is true only if the file was completely written.
    if (!dm.DatabaseOpen() || fileName.isEmpty()) return false;
    TQVProg& prog = dm.Prog();
    TXmlTextWriter w;
    {
        // Lives until the end of the surrounding block, so the normal cursor is back before the
        // sound and the success message.
        HourglassCursor hourglass;
        kxdb::TKXDBTable& t = dm.tbDaten;
        try {
            // Saves a record still being edited, so that the export contains its current values.
            // If that fails, the handler below reports it and no file is written.
            if (t.State() == kxplatform::TDataSetState::dsEdit || t.State() == kxplatform::TDataSetState::dsInsert)
                t.Post();
            // Keeps controls bound to the table from following each step of the pass through all
            // records.
            t.DisableControls();
            // Takes back the two side effects on the shared table, its position and the disabled
            // controls, even if reading throws.
            struct Restore {
                kxdb::TKXDBTable& t;
                kxplatform::TBookmark mark;
                ~Restore() {
                    try {
                        // An empty mark means that there was no record to return to. Errors are
                        // swallowed because an exception leaving a destructor would end the
                        // program, and the controls have to be enabled in any case.
                        if (!mark.empty()) t.GotoBookmark(mark);
                    } catch (...) {
                    }
                    t.EnableControls();
                }
            } restore{t, {}};
            // Set after the guard exists, so the controls are enabled again even if fetching the
            // bookmark throws.
            if (!t.IsEmpty()) restore.mark = t.GetBookmark();
            w.Open("QVS-Schule");
            w.Element("Programm", prog.ProductName);
            w.Element("Programmversion", prog.ProductVersion);
            w.Element("Schule", QString());
            w.Open("Schueler");
            // Each step writes one Schuelerdaten element; an empty table gives a valid file with
            // an empty Schueler element.
            for (t.First(); !t.Eof(); t.Next()) WritePupilXml(w, t);
            w.Close("Schueler");
            w.Close("QVS-Schule");
        } catch (const std::exception& e) {
            Ui().MessageBox(QStringLiteral("Fehler beim Lesen der Schülerdaten:\n") + MessageBytesToQString(e.what()) +
                                QStringLiteral("\n\nDie Datei wurde nicht geschrieben."),
                            prog.ProductName, UiIcon::Error);
            return false;
        }
        // A complete file replaces the old one in one step; a failure
        // leaves the old one as it was.
        QSaveFile file(fileName);
        // write may return fewer bytes than asked for, or -1, so its result is compared with the
        // full size. Until commit succeeds the data sits in a temporary file, which QSaveFile
        // discards if this function returns early.
        if (!file.open(QIODevice::WriteOnly) || file.write(w.Bytes()) != w.Bytes().size() || !file.commit()) {
            Ui().MessageBox(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(fileName),
                            prog.ProductName, UiIcon::Error);
            return false;
        }
    }
    // The signal is optional; without a function assigned, the call would throw.
    if (dm.SignalSound) dm.SignalSound();
    const QFileInfo info(fileName);
    Ui().MessageBox(QStringLiteral("Die Daten wurden in die Datei\r\n\r\n") + info.fileName() +
                        QStringLiteral("\r\n\r\nim Ordner\r\n\r\n") + QDir::toNativeSeparators(info.absolutePath()) +
                        QStringLiteral("\r\n\r\ngespeichert."),
                    prog.ProductName, UiIcon::Information);
    return true;
}

// ---- import ---------------------------------------------------------------------------

TXmlImportResult ImportSchuelerXml(TdmData& dm, const QString& fileName) {
    TXmlImportResult result;
    if (!dm.DatabaseOpen() || fileName.isEmpty()) return result;
    TQVProg& prog = dm.Prog();
    const QString title = QStringLiteral("Datenimport Schülerdaten");
    pugi::xml_document doc;
    // The expected root is the outer element that ExportSchuelerXmlTo writes. The lambda supplies
    // the message for a file without usable data.
    const pugi::xml_node root = LoadXmlImportRoot(fileName, doc, "QVS-Schule", title, [&] {
        ShowXmlNoUsableData(title, QStringLiteral(" <br><br>") + prog.ProductName.toHtmlEscaped() +
                                       QStringLiteral(" kann Schülerdaten aus XML-Dateien einlesen, die in anderen "
                                                      "QVS-Programmen oder im Schülerverwaltungsprogramm DANIS "
                                                      "erzeugt wurden."));
    });
    if (!root) return result;
    // Matches the inner element of the export; its children are the pupils, whatever their own
    // element name is.
    const pugi::xml_node pupils = root.child("Schueler");
    if (CountXmlElements(pupils) > MaxXmlEntries) {
        Ui().MessageBox(TooManyXmlEntriesText(), title, UiIcon::Error);
        return result;
    }

    TXmlPupilRun run(dm, title);
    if (!run.Start()) return result;
    int row = 0;
    const bool done = run.Each([&](TPupilImport& import) {
        for (pugi::xml_node child = pupils.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            // Counted before any check, so skipped pupils have a number too and it matches their
            // place in the file.
            ++row;
            run.SetRow(row);
            const QString name = XmlChildText(child, "Name");
            const QString vorname = XmlChildText(child, "Vorname");
            // Read here in addition to the setters, because BeginPupil needs name, first name and
            // birth date before any column is set. A missing or unreadable date is passed as 0.
            const std::optional<QString> birth = XmlDescendantText(child, "Geburtsdatum");
            const double geburtsdatum = birth ? std::floor(XmlDateValue(*birth)) : 0;
            const QString who = PupilLabel(name, vorname);
            if (name.trimmed().isEmpty()) {
                import.Skip(row, who, QStringLiteral("kein Name"));
                continue;
            }
            prog.ShowWaitInfo(who);
            std::vector<PupilXmlSetter> setters;
            // All values are read before BeginPupil. One that does not fit, such as letters in
            // Stufe, skips this pupil with the reason from the exception, and no record has been
            // started by then.
            try {
                setters = ReadPupilXmlValues(child);
            } catch (const std::invalid_argument& e) {
                import.Skip(row, who, QString::fromStdString(e.what()));
                continue;
            }
            run.BeginPupil(name, vorname, geburtsdatum);
            // The setters run in table order. If setting fails, Store is not reached and the next
            // pupil follows.
            if (!run.SetValues(row, who, [&] {
                    for (const PupilXmlSetter& set : setters) set(import);
                }))
                continue;
            import.Store();
        }
    });
    // When the run did not complete, the initial result is returned and the summary is not shown.
    if (!done) return result;
    result = run.Finish();
    TaskDialogSpec spec;
    spec.title = title;
    spec.icon = UiIcon::Information;
    spec.instruction = QStringLiteral("Schülerdaten eingelesen");
    spec.content = run.CountsHtml();
    spec.commonButtons = ubOk;
    ShowImportResult(spec, run.FullList());
    return result;
}

// Lists each column of the table with a flag that tells whether the import writes it. It is false
// for the key alone: ID gives false, Telefon1 gives true.
std::vector<PupilXmlCarried> PupilXmlColumns() {
    std::vector<PupilXmlCarried> out;
    for (const PupilXmlElement& e : PupilXmlElements()) out.push_back({e.column, e.form != PupilXmlForm::Key});
    return out;
}

}  // namespace kx
