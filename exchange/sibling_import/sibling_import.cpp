/*
 * Locates a sibling program's data folder through the settings, lists the school folders in it and
 * copies the pupils of one of them into the current school. The caller picks a folder, checks it
 * for the pupil table, opens the statement from SiblingPupilSQL itself and hands the running query
 * to RunSiblingImport. What differs between the products is read from one SiblingProductInfo row,
 * so the steps need no branch on the product itself. Writing goes through a single TPupilImport
 * whose Commit comes after the last row, and an exception on the way turns into a result that
 * carries only the error text.
 */
#include "exchange/sibling_import/sibling_import.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "core/helpers/file_helpers.h"
#include "engine/components/query_component.h"
#include "exchange/exchange_file/pupil_import.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"

namespace kx {

namespace {

const char* const kZensaroSecondLine = "Wählen Sie die betreffende Schule aus und klicken Sie auf \"Importieren\".";

// The sibling row's text of a column, nothing when the table has none.
bool SiblingText(kxdb::TKXDBQuery& q, const char* column, QString& out) {
    kxplatform::TField* f = q.FindField(column);
    // A missing column leaves out as it was, which is why callers pass a fresh string or write
    // only when the result is true.
    if (f == nullptr) return false;
    // NULL counts as present and becomes an empty text, so it does overwrite the target. The bytes
    // are read as code page 1252.
    out = f->IsNull() ? QString() : Cp1252ToQString(f->AsString());
    return true;
}

// A missing column, NULL and an unreadable value all come back as 0, which the run treats as "no
// birth date".
double SiblingDate(kxdb::TKXDBQuery& q, const char* column) {
    kxplatform::TField* f = q.FindField(column);
    if (f == nullptr || f->IsNull()) return 0;
    // Caught here so that one bad date costs a pupil only the date; in the handler of
    // RunSiblingImport it would end the whole run.
    try {
        return f->AsDateTime();
    } catch (const std::exception&) {
        return 0;
    }
}

// The birth dates of the school's pupils with this surname and first name
// (without regard to case).
std::vector<double> SiblingNameMatches(const std::string& session, const std::string& database, const QString& name,
                                       const QString& firstName) {
    // This query reads the school being imported into, not the sibling's. It gives one entry per
    // row, equal dates included, so a size of 1 means exactly one namesake.
    kxdb::TKXDBQuery q;
    q.SetSessionName(session);
    q.SetDatabaseName(database);
    // The names go through QuotedSQL because an apostrophe, as in O'Neill, would otherwise end the
    // literal early.
    q.SetSQL(std::vector<std::string>{"SELECT Geburtsdatum FROM schueler",
                                      "WHERE (UPPER(Name)=UPPER(" + QuotedSQL(name) + ")) AND (UPPER(Vorname)=UPPER(" +
                                          QuotedSQL(firstName) + "))"});
    q.Open();
    std::vector<double> dates;
    for (q.First(); !q.Eof(); q.Next()) {
        kxplatform::TField& f = q.FieldByName("Geburtsdatum");
        // A namesake stored without birth date still adds an entry, as 0, and so counts when the
        // caller asks whether there is only one.
        dates.push_back(f.IsNull() ? 0 : f.AsDateTime());
    }
    q.Close();
    return dates;
}

}  // namespace

// The rows are filled by position, so a field added to the middle of SiblingProductInfo must be
// added at the same place in all of them; neighbouring bools would shift without a compile error.
// The table is static because the dialog keeps a reference to its row.
const SiblingProductInfo& SiblingProductOf(SiblingProduct product) {
    static const SiblingProductInfo products[] = {
        {SiblingProduct::Zensaro5, "TfrmImportZensaro5", "QVS Zensaro 5", "Datenbankkennwort", kZensaroSecondLine, true,
         "schueler.dat", true, false, true, false},
        {SiblingProduct::Zensaro6, "TfrmImportZensaro6", "QVS Zensaro 6", "Datenbankkennwort (Zensaro)",
         kZensaroSecondLine, true, "schueler.dat", true, false, true, false},
        {SiblingProduct::Zensaro7, "TfrmImportZensaro7", "QVS Zensaro 7", "Datenbankkennwort (Zensaro)",
         kZensaroSecondLine, true, "schueler.dat", true, false, true, false},
        {SiblingProduct::Medianor, "TfrmImportMDNX", "QVS Medianor", "Datenbankkennwort",
         "Wählen Sie die betreffende Schuldatenbank aus und klicken Sie auf \"Importieren\".", false, "benutzer.dat",
         false, true, false, true},
    };
    for (const SiblingProductInfo& p : products)
        if (p.product == product) return p;
    // A value without a row of its own falls back to the first row, Zensaro5, instead of failing.
    return products[0];
}

QString LocateSiblingDataFolder(const SiblingProductInfo& info) {
    const QString product = QString::fromUtf8(info.productName);
    // 1.
    QString programFolder;
    {
        InstallationSettings machine(QStringLiteral("Software\\Quivel Software\\Programme"),
                                     InstallationSettings::Root::LocalMachine);
        const QString programFile = NativePath(machine.ReadString(QString(), product));
        if (!programFile.isEmpty()) programFolder = WithTrailingBackslash(QFileInfo(programFile).path());
    }
    // 2.
    InstallationSettings user(InstallationSettings::ProductKey(product) + QStringLiteral("\\Datei\\"));
    const QString mode = user.ReadString(QString(), QStringLiteral("DO"));
    const QString chosen = user.ReadString(QString(), QStringLiteral("Datenordner"));
    // 3.
    const QString below = QStringLiteral("Quivel Software/") + product;
    // With mode "E", QVS Medianor ends up in the documents folder under "Quivel Software/QVS
    // Medianor". An unknown mode letter lands in the last branch and uses the stored folder.
    QString folder;
    if (mode.isEmpty() || mode == QLatin1String("S"))
        folder = JoinPath(GetAppDataFolder(), below);
    else if (mode == QLatin1String("E"))
        folder = JoinPath(GetMyDocumentsFolder(), below);
    else if (mode == QLatin1String("P"))
        folder = programFolder + QStringLiteral("Daten");
    else
        folder = NativePath(chosen);
    // 4.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    return WithTrailingBackslash(folder);
}

QStringList ListSiblingDatabases(const QString& dataFolder) {
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir()) return {};
    QStringList out;
    // Hidden folders are asked for as well, so a school folder with the hidden attribute is still
    // offered; names with a leading dot are dropped below.
    for (const QString& name : QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("backup") || name == QLatin1String("Backup"))
            continue;
        out << name;
    }
    // This plain comparison by character code decides the final order: "Zoo" comes before "abc",
    // and names that start with an umlaut come after both.
    std::sort(out.begin(), out.end());
    return out;
}

bool SiblingDatabaseHasTable(const QString& databaseFolder, const SiblingProductInfo& info) {
    if (databaseFolder.isEmpty() || !QFileInfo(databaseFolder).isDir()) return false;
    const QString table = QString::fromLatin1(info.table);
    // The exact spelling is tried first; the search after it covers a name in other letter case on
    // a file system that tells the cases apart.
    if (QFileInfo(JoinPath(databaseFolder, table)).isFile()) return true;
    return !FindFirstFileName(JoinPath(databaseFolder, table)).isEmpty();
}

QStringList SiblingPupilSQL(const SiblingProductInfo& info) {
    // All columns are selected because the products' tables differ; the run looks up each column
    // by name and copes with a missing one. The quotes are needed for the dot in the table name.
    return {QStringLiteral("SELECT *"), QStringLiteral("FROM \"") + QString::fromLatin1(info.table) + QStringLiteral("\""),
            QStringLiteral("WHERE Klasse<>'<AB>'")};
}

SiblingImportResult RunSiblingImport(kxdb::TKXDBQuery& sibling, const SiblingProductInfo& info,
                                     const QString& sessionName, const QString& databaseName,
                                     const QString& firstSchoolForm, const std::function<void(int)>& progress) {
    SiblingImportResult result;
    const std::string session = QStringToCp1252(sessionName);
    const std::string database = QStringToCp1252(databaseName);
    try {
        // The import object lives inside the try block, so an exception destroys it before the
        // handler runs and without Commit having been reached.
        TPupilImport import(session, database);
        // Pupils without birth date come over too (found by the empty date).
        import.SetBirthDateRequired(false);
        // Counts from 1 and includes refused rows, so the number in a skipped line is the row's
        // position in the query.
        int row = 0;
        for (sibling.First(); !sibling.Eof(); sibling.Next()) {
            ++row;
            // 1.
            QString name, firstName;
            SiblingText(sibling, "Name", name);
            SiblingText(sibling, "Vorname", firstName);
            const double born = SiblingDate(sibling, "Geburtsdatum");
            if (import.Accept(row, name, firstName, born)) {
                // 2. Name and first name alone only when they name one pupil.
                if (!import.Begin(name, firstName, born)) {
                    // Example: the sibling has Anna Berg born 3 May, the school has one Anna Berg
                    // born 5 March. The first Begin fails, the list holds one date, and the second
                    // Begin finds her by it; the sibling's date is written further down. With two
                    // namesakes the list has two entries and a new pupil is made.
                    const std::vector<double> others = SiblingNameMatches(session, database, name, firstName);
                    // If the second Begin fails too, the first call is repeated, because the last
                    // one was made with the namesake's date and not with the sibling's own.
                    if (others.size() == 1 && !import.Begin(name, firstName, others.front()))
                        import.Begin(name, firstName, born);
                }
                // 3.
                const auto text = [&](const char* from, const char* to) {
                    // A column that the sibling's table lacks leaves the target field alone, while
                    // one that exists but is empty clears it.
                    QString value;
                    if (SiblingText(sibling, from, value)) import.SetText(to, value);
                };
                if (info.takesIdNationalityReligion)
                    if (kxplatform::TField* id = sibling.FindField("ID"); id != nullptr && !id->IsNull())
                        import.Field("SNR")->SetAsInteger(id->AsInteger());
                import.SetText("Name", name);
                import.SetText("Vorname", firstName);
                text("Geschlecht", "Geschlecht");
                if (born > 0)
                    import.Field("Geburtsdatum")->SetAsDateTime(born);
                else
                    import.Field("Geburtsdatum")->Clear();
                text("Geburtsort", "Geburtsort");
                if (info.takesIdNationalityReligion) {
                    text("Staat", "Staat");
                    text("Religion", "Religion");
                }
                QString form;
                SiblingText(sibling, "Schulform", form);
                // The school form does not go through the text helper because it must be written
                // even when the column is missing, with the fallback where the product allows it.
                if (form.isEmpty() && info.schoolFormFallback) form = firstSchoolForm;
                import.SetText("Schulform", form);
                text("Klasse", "Klasse");
                QString grade;
                // " 7 " gives 7, while a text that is no whole number, such as "7a", gives 0.
                if (SiblingText(sibling, "Stufe", grade)) import.Field("Stufe")->SetAsInteger(grade.trimmed().toInt());
                text("Strasse", "Strasse");
                text("PLZ", "PLZ");
                text("Ort", "Ort");
                text("Telefon", "Telefon1");
                text("Fax", "Fax");
                text("EMail", "EMail");
                for (const char* c : {"EB1Anrede", "EB1Name", "EB1Vorname", "EB2Anrede", "EB2Name", "EB2Vorname"})
                    text(c, c);
                // The picture bytes are passed on raw, since decoding them as text would spoil the
                // image. NULL removes the stored picture; a missing column keeps it.
                if (kxplatform::TField* picture = sibling.FindField("Bild")) {
                    if (picture->IsNull())
                        import.Field("Bild")->Clear();
                    else
                        import.Field("Bild")->SetAsVariant(kxplatform::TVariant::Bytes(picture->AsString()));
                }
                import.Store();
            }
            if (progress) progress(row);
        }
        import.Commit();
        // Set only once Commit has returned, so true means the rows were kept.
        result.completed = true;
        result.inserted = import.Inserted();
        result.updated = import.Updated();
        result.skipped = int(import.Skipped().size());
        for (const TPupilImport::SkippedRow& s : import.Skipped())
            result.skippedLines << QStringLiteral("Zeile %1 (%2): %3").arg(s.row).arg(s.pupil, s.reason);
    } catch (const std::exception& e) {
        // Starting again from an empty result keeps counts gathered so far from appearing beside
        // an error.
        result = SiblingImportResult();
        result.error = MessageBytesToQString(e.what());
    }
    return result;
}

QString SiblingImportSummary(const SiblingImportResult& result) {
    QString text = QStringLiteral("Datenimport abgeschlossen:\r\n\r\n") + QString::number(result.inserted) +
                   QStringLiteral("  Schüler eingefügt\r\n") + QString::number(result.updated) +
                   QStringLiteral("  Schüler aktualisiert\r\n") + QString::number(result.skipped) +
                   QStringLiteral("  unbrauchbare Datensätze ausgelassen\r\n");
    // The counts end with a line break and each line brings one in front, so a blank line
    // separates the two blocks. The error text is not part of the summary; the caller has to add
    // it.
    for (const QString& line : result.skippedLines) text += QStringLiteral("\r\n") + line;
    return text;
}

}  // namespace kx
