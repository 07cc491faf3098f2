/*
 * Keeps the library of reusable texts in memory, reads and writes its file, and turns codes into
 * finished text for the current pupil. Loading runs through ReadFile and ReadModules, saving
 * through WriteStream. These two stream functions must agree on the order of values. Text for an
 * insertion is built in two stages: ExpandCodes joins the module texts, then
 * SubstitutePlaceholders fills in placeholders and word pairs. A failed load is remembered in
 * damagedFile_, which the next SaveToFile consults before it replaces that file. The single
 * program-wide instance lives at the end and must be installed before TextModuleLibrary() is
 * called.
 */
#include "documents/text_modules/text_modules.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/domain/faecher.h"
#include "core/domain/qvkollegion.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/helpers/text_helpers.h"
#include "core/program/qvprog.h"
#include "core/seams/main_commands.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "platform/wordproc/value_stream.h"

namespace kx {
namespace text_modules_detail {

// A text-module file larger than this is no text-module file.
constexpr qint64 kMaxTextModuleFileSize = 64LL * 1024 * 1024;

const QString& DamagedFileMessage() {
    static const QString text = QStringLiteral(
        "Fehler: Die Textbausteindatei konnte nicht vollständig eingelesen werden, weil sie beschädigt ist oder "
        "ein ungültige Format hat.");
    return text;
}

// The file's bytes, or an error for a missing, unreadable or oversized file.
QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw TValueStreamError("text-module file cannot be opened");
    // The size is checked before readAll so that a huge file is never pulled into memory. A file
    // of exactly 67108864 bytes still passes.
    if (file.size() > kMaxTextModuleFileSize) throw TValueStreamError("text-module file too large");
    QByteArray data = file.readAll();
    // readAll has no failure result of its own: after an error it just returns fewer bytes, so the
    // error state has to be asked for.
    if (file.error() != QFileDevice::NoError) throw TValueStreamError("text-module file cannot be read");
    return data;
}

// The stream can hold 64-bit integers while the module fields are int. A value outside the 32-bit
// range makes the whole read fail instead of being cut to a wrong number.
int ReadInt(TValueReader& reader) {
    const qint64 v = reader.ReadInteger();
    if (v < INT32_MIN || v > INT32_MAX) throw TValueStreamError("integer out of range");
    return static_cast<int>(v);
}

// The modules of a stream whose format id has been read: list start,
// modules, list end, closing string.
std::vector<TQVTextbaustein> ReadModules(TValueReader& reader) {
    // Collected in a local vector, so a throw halfway through leaves the caller's modules as they
    // were.
    std::vector<TQVTextbaustein> modules;
    reader.ReadListBegin();
    // Each turn takes six values in exactly the order WriteStream puts them out. A new field has
    // to be added to both functions, and files of the old layout would then no longer match.
    while (!reader.EndOfList()) {
        TQVTextbaustein m;
        m.Kuerzel = reader.ReadString();
        m.Text = reader.ReadString();
        m.Fachbereich = reader.ReadString();
        m.Wertung = ReadInt(reader);
        m.Reserve1 = ReadInt(reader);
        m.Reserve2 = ReadInt(reader);
        modules.push_back(std::move(m));
    }
    reader.ReadListEnd();
    // The closing value: any string is accepted.
    reader.ReadString();
    return modules;
}

// Builds the complete file content in memory, so SaveToFile can compare the number of bytes
// written with the size. The user's mark is not written, and so every module is unmarked after a
// load.
QByteArray WriteStream(const QString& formatId, const std::vector<TQVTextbaustein>& modules) {
    TValueWriter w;
    w.WriteString(formatId);
    w.WriteListBegin();
    for (const TQVTextbaustein& m : modules) {
        // Deleted modules are only skipped here. They stay in the library's memory until it is
        // loaded again, which is why DeleteFachbereich saves and then loads.
        if (m.Fachbereich == QLatin1String(TQVTextbausteine::kDeleted)) continue;
        w.WriteString(m.Kuerzel);
        w.WriteString(m.Text);
        w.WriteString(m.Fachbereich);
        w.WriteInteger(m.Wertung);
        w.WriteInteger(m.Reserve1);
        w.WriteInteger(m.Reserve2);
    }
    w.WriteListEnd();
    w.WriteString(QStringLiteral("ENDE"));
    return w.Data();
}

// The result has to end in a separator, because LoadFromFile appends the sample's file name
// directly.
QString ProgramFolder() {
    if (QVProg != nullptr) return QVProg->GetExeFolder();
    return WithTrailingBackslash(QCoreApplication::applicationDirPath());
}

// "Max" -> "Max’", "Anna" -> "Annas".
QString Genitive(const QString& name) {
    // Without a name only the ending is left, so "<Schülervornames>" becomes a lone "s" when the
    // first name is empty.
    if (name.isEmpty()) return QStringLiteral("s");
    // Compared in lower case so that a name in capitals such as "MAX" also gets the apostrophe.
    // The last test below is for "ß".
    const QChar last = name.back().toLower();
    if (last == QLatin1Char('s') || last == QLatin1Char('x') || last == QLatin1Char('z') || last == QChar(0x00DF))
        return name + QChar(0x2019);
    return name + QLatin1Char('s');
}

QString YearOf(double date) { return FormatDateOrEmpty(QStringLiteral("yyyy"), date); }
QString DayOf(double date) { return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), date); }

// Turns the exception for a school that is not there into a null pointer, so that
// SubstitutePlaceholders can fall back to an empty school.
const TQVSchule* FindSchool() {
    try {
        return &QVSchule();
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

// The word pairs: every "<male/female>" for the pupil's sex.
QString ResolvePairs(QString text, const QString& sex) {
    // Everything but "M" or "m", an empty value included, selects the word after the slash.
    const bool male = sex.toUpper() == QLatin1String("M");
    while (text.contains(QLatin1Char('<'))) {
        const qsizetype open = text.indexOf(QLatin1Char('<'));
        const qsizetype close = text.indexOf(QLatin1Char('>'));
        // Ends the loop when no pair can be cut out: the first ">" is missing or stands before the
        // first "<". The rest of the text then stays as it is.
        if (close < 0 || close < open) break;
        const QString tag = text.mid(open, close - open + 1);
        const qsizetype slash = tag.indexOf(QLatin1Char('/'));
        QString replacement;
        if (slash < 0)
            replacement = male ? QString() : tag.left(tag.size() - 1);
        else if (male)
            replacement = tag.mid(1, slash - 1);
        else
            replacement = tag.mid(slash + 1, tag.size() - slash - 2);
        // Replaces every occurrence of the same tag at once. For "<Er/Sie> liest, <Er/Sie>
        // schreibt" and a male pupil one turn gives "Er liest, Er schreibt".
        text.replace(tag, replacement);
    }
    return text;
}

}  // namespace text_modules_detail

using namespace text_modules_detail;

// Does not look for an existing module of the same code; AddOrUpdate does. References obtained
// from Item() may be invalid afterwards, since the vector can move its elements.
void TQVTextbausteine::Append(const TQVTextbaustein& module) {
    modules_.push_back(module);
    CurrentModule = -1;
}

void TQVTextbausteine::Delete(int index) {
    modules_.erase(modules_.begin() + index);
    CurrentModule = -1;
}

// Leaves damagedFile_ alone on purpose: after a failed load the library is empty, and the next
// save must still know that the file was unreadable.
void TQVTextbausteine::Clear() {
    modules_.clear();
    CurrentModule = -1;
}

bool TQVTextbausteine::ReadFile() {
    try {
        TValueReader reader(ReadWholeFile(FileName));
        // The id is checked before any module is read, so a file of another kind is refused before
        // its values are taken for modules.
        if (reader.ReadString() != FormatId) throw TValueStreamError("foreign text-module file");
        modules_ = ReadModules(reader);
        CurrentModule = -1;
        damagedFile_.clear();
        return true;
    } catch (const std::exception&) {
        // A failed load leaves an empty library, not the modules held before, and notes the file
        // name for SaveToFile.
        Clear();
        damagedFile_ = FileName;
        Ui().MessageBox(DamagedFileMessage(), QString(), UiIcon::Error);
        return false;
    }
}

bool TQVTextbausteine::LoadFromFile() {
    Clear();
    bool ok = true;
    if (QFileInfo::exists(FileName)) {
        ok = ReadFile();
    } else {
        const QString sample = ProgramFolder() + QLatin1String(kSampleFile);
        // The sample is used only when a file name is set and that file does not exist yet; an
        // existing but damaged file never gets here.
        if (!FileName.isEmpty() && QFileInfo::exists(sample)) {
            try {
                // The empty file first: a merge needs both files.
                if (SaveToFile()) {
                    ImportFromFile(sample, false);
                    if (SaveToFile()) {
                        // Reads the new file back, so that the memory holds what was really
                        // stored.
                        Clear();
                        ok = ReadFile();
                    }
                }
            } catch (const TextModuleFileError&) {
                // A folder that takes no file: the library stays empty.
                Clear();
            }
        }
    }
    // Done on every path, since the modules may have been replaced or emptied by any of them.
    RebuildFachbereiche();
    return ok;
}

bool TQVTextbausteine::SaveToFile() {
    const QFileInfo info(FileName);
    EnsureDirectory(info.absolutePath());
    // Asks only if the very file that failed to load is about to be overwritten. With another
    // FileName, or after the file has been removed, there is nothing to preserve.
    const bool replacingDamaged = !damagedFile_.isEmpty() && damagedFile_ == FileName && info.exists();
    if (replacingDamaged) {
        const bool replace = Ui().Confirm(
            QStringLiteral("Die Textbausteindatei \"%1\" konnte beim Öffnen nicht gelesen werden.\r"
                           "Soll sie durch die aktuelle Textbausteinsammlung ersetzt werden?\r\r"
                           "Die alte Datei bleibt als \"%2\" erhalten.")
                .arg(info.fileName(), info.completeBaseName() + QStringLiteral(".bak")),
            QStringLiteral("Textbausteine"));
        if (!replace) return false;
    }
    // QSaveFile writes to a temporary file; FileName keeps its old content until commit().
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TextModuleFileError("Die Textbausteindatei kann nicht angelegt werden: " + FileName.toStdString());
    const QByteArray data = WriteStream(FormatId, modules_);
    bool written = file.write(data) == data.size();
    if (written && replacingDamaged) {
        // The backup is copied before the commit, while FileName still holds the damaged content.
        // "Texte.tbs" gives "Texte.bak" in the same folder.
        const QString backup = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bak");
        // QFile::copy does not overwrite, so an earlier backup has to go first. If the copy fails,
        // the save is cancelled and the damaged file stays in place.
        QFile::remove(backup);
        written = QFile::copy(FileName, backup);
    }
    if (written) written = file.commit();
    else file.cancelWriting();
    if (!written) {
        Ui().Beep();
        Ui().MessageBox(QStringLiteral("Die Textbausteindatei konnte nicht gespeichert werden!\r\r"
                                       "Vermutlich besitzen Sie nicht die erforderlichen Zugriffsrechte.\r"
                                       "Wenden Sie sich an den Administrator."),
                        QString(), UiIcon::Error);
        return false;
    }
    // From here on the file is readable again, and later saves no longer ask.
    if (replacingDamaged) damagedFile_.clear();
    return true;
}

// Changes only the library in memory: the caller has to save, and has to call RebuildFachbereiche
// if new subject areas may have come in.
TextModuleImportCounts TQVTextbausteine::ImportFromFile(const QString& path, bool verbose) {
    TextModuleImportCounts counts;
    if (!QFileInfo::exists(path) || !QFileInfo::exists(FileName)) return counts;
    std::vector<TQVTextbaustein> imported;
    try {
        TValueReader reader(ReadWholeFile(path));
        if (reader.ReadString() != FormatId) {
            if (verbose) Ui().MessageBox(QStringLiteral("ungültiges Format der Textbausteindatei"), QString(), UiIcon::Error);
            return counts;
        }
        imported = ReadModules(reader);
    } catch (const std::exception&) {
        // A damaged file merges nothing.
        if (verbose) Ui().MessageBox(DamagedFileMessage(), QString(), UiIcon::Error);
        return counts;
    }
    for (TQVTextbaustein& m : imported) {
        // Looked up in the library as it grows. A new code that occurs twice in the file is
        // therefore added first and then updated, with the later text winning.
        const int index = IndexOfCode(m.Kuerzel);
        if (index >= 0 && !Item(index).Text.isEmpty()) {
            // The existing module keeps its mark and its two reserve values.
            TQVTextbaustein& own = Item(index);
            own.Text = m.Text;
            own.Fachbereich = m.Fachbereich;
            own.Wertung = m.Wertung;
            ++counts.updated;
        } else if (!m.Text.trimmed().isEmpty()) {
            // A module of this code without text is filled, never doubled.
            if (index >= 0) {
                TQVTextbaustein& own = Item(index);
                own.Text = m.Text;
                own.Fachbereich = m.Fachbereich;
                own.Wertung = m.Wertung;
            } else {
                m.Markiert = false;
                Append(m);
            }
            ++counts.added;
        }
    }
    Sort();
    Ui().Beep();
    if (verbose) {
        Ui().MessageBox(QStringLiteral("%1  neue(r) Textbaustein(e) eingefügt\r\n%2  vorhandene(r) Textbaustein(e) "
                                       "aktualisiert\r\n")
                            .arg(counts.added)
                            .arg(counts.updated),
                        QString(), UiIcon::Information);
    }
    return counts;
}

bool TQVTextbausteine::ExportSelection(const QString& fachbereich, int wertung, bool markedOnly,
                                       const QString& path) const {
    if (path.isEmpty()) return false;
    const bool allAreas = fachbereich.compare(QStringLiteral("<alle>"), Qt::CaseInsensitive) == 0;
    // The selection goes through a temporary library, so this one stays unchanged. Its
    // damagedFile_ is empty, which means that an existing file at path is replaced without a
    // question.
    TQVTextbausteine target;
    target.FileName = path;
    for (const TQVTextbaustein& m : modules_) {
        if (!allAreas && m.Fachbereich != fachbereich) continue;
        if (wertung != 0 && m.Wertung != wertung) continue;
        if (markedOnly && !m.Markiert) continue;
        // If several selected modules share a code, only one is exported, with the content of the
        // last.
        target.AddOrUpdate(m.Kuerzel, m.Text, m.Wertung, m.Fachbereich);
    }
    if (target.Count() == 0) return false;
    return target.SaveToFile();
}

void TQVTextbausteine::AddOrUpdate(const QString& code, const QString& text, int wertung, const QString& fachbereich) {
    const int index = IndexOfCode(code);
    if (index >= 0) {
        TQVTextbaustein& m = Item(index);
        m.Kuerzel = code;
        m.Text = text;
        m.Fachbereich = fachbereich;
        m.Wertung = wertung;
        return;
    }
    TQVTextbaustein m;
    m.Kuerzel = code;
    m.Text = text;
    m.Fachbereich = fachbereich;
    m.Wertung = wertung;
    Append(m);
}

// The parts of the key are joined without a separator: area "Deutsch", rating 2 and code "D1" give
// "Deutsch2D1". In byte order capitals come before small letters and umlauts after both.
void TQVTextbausteine::Sort() {
    auto key = [](const TQVTextbaustein& m) {
        return QStringToCp1252(m.Fachbereich + QString::number(m.Wertung) + m.Kuerzel);
    };
    std::vector<std::pair<std::string, TQVTextbaustein>> keyed;
    keyed.reserve(modules_.size());
    // The key is complete before the pair's constructor moves the module, so it is not built from
    // emptied strings. Keys are computed once per module, not in every comparison.
    for (TQVTextbaustein& m : modules_) keyed.emplace_back(key(m), std::move(m));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) modules_[i] = std::move(keyed[i].second);
    CurrentModule = -1;
}

// Searches from the front, so of several modules with the same code only the first is found.
int TQVTextbausteine::IndexOfCode(const QString& code) const {
    for (int i = 0; i < Count(); ++i)
        if (Item(i).Kuerzel == code) return i;
    return -1;
}

// An unknown code and a module without text both give an empty string; ContainsCode tells them
// apart.
QString TQVTextbausteine::GetText(const QString& code) const {
    const int index = IndexOfCode(code);
    return index >= 0 ? Item(index).Text : QString();
}

void TQVTextbausteine::RebuildFachbereiche() {
    Fachbereiche.clear();
    for (const TQVTextbaustein& m : modules_) {
        // Names differing only in case are listed once, in the spelling met first, whereas
        // RenameFachbereich and ExportSelection compare with case.
        if (m.Fachbereich.isEmpty() || Fachbereiche.contains(m.Fachbereich, Qt::CaseInsensitive)) continue;
        Fachbereiche << m.Fachbereich;
    }
}

// Works in memory only; the new name reaches the file with the next save.
void TQVTextbausteine::RenameFachbereich(const QString& oldName, const QString& newName) {
    if (!newName.isEmpty()) {
        for (TQVTextbaustein& m : modules_)
            if (m.Fachbereich == oldName) m.Fachbereich = newName;
    }
    RebuildFachbereiche();
}

void TQVTextbausteine::DeleteFachbereich(const QString& name) {
    for (TQVTextbaustein& m : modules_)
        if (m.Fachbereich == name) m.Fachbereich = QLatin1String(kDeleted);
    SaveToFile();
    // Reloading removes the marked modules from memory. It also drops the user's marks and any
    // change the file does not hold.
    LoadFromFile();
    FilterFachbereich.clear();
    FilterWertung = 0;
}

QString TQVTextbausteine::ExpandCodes(const QString& codes) const {
    const int n = std::max(1, FieldCount(codes, QLatin1Char('+')));
    QString out;
    // Fields are counted from 1. With an unknown X, "A+X+B" gives the text of A, two blanks and
    // the text of B.
    for (int i = 1; i <= n; ++i) {
        if (i > 1) out += QLatin1Char(' ');
        out += GetText(ExtractField(codes, QLatin1Char('+'), i));
    }
    return out;
}

QString TQVTextbausteine::SubstitutePlaceholders(const QString& input) {
    static const TQVSchueler noPupil;
    static const TQVKollegion noStaff;
    static const TQVSchule noSchool;
    // Without a current pupil, staff member or school an empty record stands in, so the table
    // below needs no null checks.
    const TQVSchueler& p = FindQVSchueler() != nullptr ? *FindQVSchueler() : noPupil;
    const TQVKollegion& k = FindQVKollegion() != nullptr ? *FindQVKollegion() : noStaff;
    const TQVSchule& s = FindSchool() != nullptr ? *FindSchool() : noSchool;
    const double today = CurrentClock().Today();

    QString beruf;
    if (const TQVFaecher* list = CodeList(QStringLiteral("F-Ausbildungsberuf")))
        beruf = list->GetName(p.Ausbildungsberuf, false);
    beruf = SelectGenderedWord(beruf, p.Geschlecht, QLatin1Char('/'));

    // The names include the angle brackets, so "<Schülername>" does not match inside
    // "<Schülernames>". The entries are applied from top to bottom, and an inserted value is
    // itself searched by the entries after it.
    const std::pair<const char16_t*, QString> table[] = {
        {u"<Schülername>", p.Name},
        {u"<Schülervorname>", p.Vorname},
        {u"<Schülervornames>", Genitive(p.Vorname)},
        {u"<Schülernames>", Genitive(p.Name)},
        {u"<SchülerGeburtsjahr>", YearOf(p.Geburtsdatum)},
        {u"<SchülerGeburtsdatum>", DayOf(p.Geburtsdatum)},
        {u"<SchülerGeburtsort>", p.Geburtsort},
        {u"<SchülerEinschuldatum>", DayOf(p.Einschuldatum)},
        {u"<SchülerEinschuljahr>", YearOf(p.Einschuldatum)},
        {u"<SchülerZugangdatum>", DayOf(p.Zugangdatum)},
        {u"<SchülerZugangjahr>", YearOf(p.Zugangdatum)},
        {u"<SchülerAbgangdatum>", DayOf(p.Abgangdatum)},
        {u"<SchülerAbgangjahr>", YearOf(p.Abgangdatum)},
        {u"<SchülerSchulform>", p.Schulform},
        {u"<SchülerStufe>", QString::number(p.Stufe)},
        {u"<SchülerNeueStufe>", QString::number(p.Stufe + 1)},
        {u"<NeueStufe>", QString::number(p.Stufe + 1)},
        {u"<SchülerKlasse>", p.Klasse},
        {u"<SchülerAbschlussKZ>", p.Abschluss},
        {u"<SchülerAbschluss>", GetAbschlussName(p.Abschluss)},
        {u"<SchülerAusbildungsberuf>", beruf},
        {u"<PSName>", k.Name},
        {u"<PSVorname>", k.Vorname},
        {u"<PSGeburtsort>", k.Geburtsort},
        {u"<PSGeburtsdatum>", DayOf(k.Geburtsdatum)},
        {u"<Schulname1>", s.Schulname1},
        {u"<Schulname2>", s.Schulname2},
        {u"<Schulname3>", s.Schulname3},
        {u"<SchuleStrasse>", s.Strasse},
        {u"<SchulePLZ>", s.PLZ},
        {u"<SchuleOrt>", s.Ort},
        {u"<SchuleTelefon>", s.Telefon},
        {u"<SchuleEMail>", s.EMail},
        {u"<SchuleInternet>", s.Internet},
        {u"<Datum>", DayOf(today)},
        {u"<Jahr>", YearOf(today)},
        {u"<Monat>", FormatDateOrEmpty(QStringLiteral("mmmm"), today)},
        {u"<Tag>", FormatDateOrEmpty(QStringLiteral("dddd"), today)},
        {u"<Schuljahr>", s.Schuljahr},
        {u"<Halbjahr>", QString::number(s.Halbjahr)},
        {u"<Konferenzdatum>", DayOf(s.Zeugniskonferenz)},
        {u"<DatumZeugniskonferenz>", DayOf(s.Zeugniskonferenz)},
        {u"<DatumZeugnisausgabe>", DayOf(s.Zeugnisausgabe)},
        {u"<Unterrichtsbeginn>", s.Unterrichtsbeginn},
        {u"<Elternsprechtag>", s.Elternsprechtag},
    };
    QString text = input;
    for (const auto& [placeholder, value] : table) text.replace(QString::fromUtf16(placeholder), value);
    // Has to follow the table: ResolvePairs takes everything between "<" and ">" for a word pair
    // and would consume the placeholders.
    text = ResolvePairs(std::move(text), p.Geschlecht);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return text;
}

// Expansion comes first because the placeholders stand in the module texts, not in the codes.
QString TQVTextbausteine::ExpandAndSubstitute(const QString& codes) const {
    return SubstitutePlaceholders(ExpandCodes(codes));
}

// --- The program's library.

namespace {
// A local static is created on first use, so the order in which source files are initialised does
// not matter.
std::unique_ptr<TQVTextbausteine>& InstalledLibrary() {
    static std::unique_ptr<TQVTextbausteine> library;
    return library;
}
}  // namespace

TQVTextbausteine* FindTextModuleLibrary() { return InstalledLibrary().get(); }

TQVTextbausteine& TextModuleLibrary() {
    TQVTextbausteine* library = FindTextModuleLibrary();
    if (library == nullptr) throw std::logic_error("the text-module library is not installed");
    return *library;
}

// Sets only the file name; the library stays empty until LoadFromFile is called.
void InstallTextModuleLibrary() {
    auto& library = InstalledLibrary();
    if (library) return;
    library = std::make_unique<TQVTextbausteine>();
    library->FileName = JoinPath(GetMyDocumentsFolder(), QStringLiteral("QVS-Textbausteine.tbs"));
}

// Pointers and references handed out earlier are invalid after this.
void UninstallTextModuleLibrary() { InstalledLibrary().reset(); }

void InstallTextModuleCommands(TMainCommands& commands, QWidget& window) {
    // The window is captured by reference and must outlive the command. The library is looked up
    // at each call, so the command may be registered before installation and does nothing while no
    // library exists.
    commands.Register(QStringLiteral("mnuTextbausteine"), [&window] {
        if (TQVTextbausteine* library = FindTextModuleLibrary()) library->EditTable(&window);
    });
}

}  // namespace kx
