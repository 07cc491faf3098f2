/*
 * Prints pupil lists as drawn forms, one or more pages for each class. A table describes each
 * list's measures, texts and row count. PrintClassList asks for a class, runs the query on the
 * data module's shared query object and walks through the rows once; for each new page it first
 * draws the empty form and then writes the pupils into it. Form and row text are placed by
 * separate functions that must work out the same row positions, so a change to a measure has to
 * reach both.
 */
#include "reports/drawn/class_lists.h"

#include <QColor>
#include <QStringList>
#include <stdexcept>

#include "core/domain/qvschule.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {

using reports::PageOrientation;
using reports::PaperSize;

namespace {

const QString kArial = QStringLiteral("Arial");
const QColor kSilver(0xC0, 0xC0, 0xC0);

// Which cells of each pupil's block on a grade list are silver: the top third from the name column
// to the right edge (LineV), the last two columns of the pupil's first line, or both.
enum class Shading { None, LineV, LastColumnsOfLine1, LineVAndLastColumns };

// Describes one list. Lengths are in canvas units, and x0 and y0 are the top left corner of the
// frame. caption heads the class selection and title names the printed document; the two may
// differ.
struct ListSpec {
    TDrawnClassList list;
    const char* caption;
    const char* title;
    PageOrientation orientation;
    double x0, y0;
    // headerDepth is part of frameHeight, so the pupil rows share only the difference of the two.
    double frameWidth, frameHeight, headerDepth;
    // Pupils on one page. It sets the row height of most lists and also decides when
    // PrintClassList starts a new page.
    int rows;
    const char* pageTitle;  // followed by the class (and the school year on grade lists)
    // Grade lists only.
    double labelSize;
    // 1, 2 or 3 writing lines within one pupil's row. It also selects the layout of name and
    // number in DrawRow.
    int linesPerPupil;
    Shading shading;
    // Selects the set of column headings in Headings; its order must match the columns of the
    // form.
    int headingList;  // 0: none
    const char* productLine;
};

constexpr PageOrientation P = PageOrientation::Portrait;
constexpr PageOrientation L = PageOrientation::Landscape;

// The entries are filled by position, so a new field must be added to each in the order of the
// struct. For Klassenbuch and Versaeumnisliste the measures are repeated as plain numbers in their
// own page functions; changing them only here would move the pupils off the printed lines. The
// texts are UTF-8 and are converted where they are used.
const ListSpec kLists[] = {
    {TDrawnClassList::Klassenbuch, "Schülerverzeichnis", "Schülerverzeichnis für Klassenbuch", P, 1.0, 1.5, 19, 27.1,
     1.6, 40, "Schülerverzeichnis Klasse ", 9, 1, Shading::None, 0, ""},
    {TDrawnClassList::ZensurenlisteAHalbjahr, "Zensurenliste A (Halbjahr)", "Zensurenliste A (Halbjahr)", P, 2.0, 1.5,
     17.8, 26.0, 2.2, 36, "Klasse ", 9, 1, Shading::None, 0, "QVS Kladdix: Zensurenliste Halbjahr"},
    {TDrawnClassList::ZensurenlisteASchuljahr, "Zensurenliste A (Schuljahr)", "Zensurenliste A (Schuljahr)", P, 2.0,
     1.5, 17.8, 26.0, 2.2, 18, "Klasse ", 9, 2, Shading::None, 0, "QVS Kladdix: Zensurenliste A (Schuljahr)"},
    {TDrawnClassList::ZensurenlisteBHalbjahr, "Zensurenliste B (Halbjahr)", "Zensurenliste B (Halbjahr)", L, 1.5, 1.5,
     26.8, 18.0, 1.0, 30, "Klasse ", 6, 1, Shading::None, 0, "QVS Kladdix: Zensurenliste B (Halbjahr)"},
    {TDrawnClassList::ZensurenlisteBSchuljahr, "Zensurenliste B (Schuljahr)", "Zensurenliste B (Schuljahr)", L, 1.5,
     1.5, 26.8, 18.0, 1.0, 10, "Klasse ", 6, 3, Shading::LineV, 0, "QVS Kladdix: Zensurenliste B (Schuljahr)"},
    {TDrawnClassList::ZensurenlisteGS, "Zensurenliste GS NI", "Zensurenliste GS NI", P, 2.0, 1.5, 17.8, 26.0, 2.2, 18,
     "Zensurenliste Klasse ", 8, 2, Shading::LastColumnsOfLine1, 1, "QVS Kladdix: Zensurenliste GS NI"},
    {TDrawnClassList::ZensurenlisteOS, "Zensurenliste OS NI", "Zensurenliste OS NI", P, 2.0, 1.5, 17.8, 26.0, 2.2, 18,
     "Zensurenliste Klasse ", 9, 2, Shading::None, 2, "QVS Kladdix: Zensurenliste OS NI"},
    {TDrawnClassList::ZensurenlisteHS, "Zensurenliste HS NI", "Zensurenliste HS NI", L, 1.5, 1.5, 26.8, 18.0, 1.0, 10,
     "Zensurenliste Klasse ", 6, 3, Shading::LineVAndLastColumns, 3, "QVS Kladdix: Zensurenliste HS NI"},
    {TDrawnClassList::ZensurenlisteSOS56, "Zensurenliste SOS 5/6 NI", "Zensurenliste GS SOS 5-6", P, 2.0, 1.5, 17.8,
     26.0, 2.2, 18, "Zensurenliste Klasse ", 9, 2, Shading::LastColumnsOfLine1, 4,
     "QVS Kladdix: Zensurenliste SOS 5-6 NI"},
    {TDrawnClassList::ZensurenlisteSOS710, "Zensurenliste SOS 7-10 NI", "Zensurenliste GS SOS 7-10 NI", L, 1.5, 1.5,
     26.8, 18.0, 1.0, 10, "Zensurenliste Klasse ", 6, 3, Shading::LineVAndLastColumns, 5,
     "QVS Kladdix: Zensurenliste SOS 7-10 NI"},
    {TDrawnClassList::Versaeumnisliste, "Versäumnisliste (Fehltage)", "Versäumnisliste (Fehltage)", L, 2.0, 1.5, 26.0,
     18.2, 1.6, 33, "Fehltage Klasse ", 9, 1, Shading::None, 0, "QVS Kladdix: Versäumnisliste (Fehltage)"},
};

// Returns a reference into the static table, so it stays valid for the whole run. A list value
// without an entry is a programming error and throws.
const ListSpec& SpecOf(TDrawnClassList list) {
    for (const ListSpec& spec : kLists)
        if (spec.list == list) return spec;
    throw std::logic_error("unknown drawn class list");
}

// Defined by exclusion: a list value added later counts as a grade list unless it is named here,
// and so gets the school year in its title.
bool IsGradeList(const ListSpec& spec) {
    return spec.list != TDrawnClassList::Klassenbuch && spec.list != TDrawnClassList::Versaeumnisliste;
}

// Most lists divide the space below the header evenly, for example (26.0 - 2.2) / 18 = 1.32. The
// absence list has fixed rows of 0.5 instead, because its 33 rows take 16.5 of the 16.6 available.
double RowHeight(const ListSpec& spec) {
    if (spec.list == TDrawnClassList::Versaeumnisliste) return 0.5;
    return (spec.frameHeight - spec.headerDepth) / spec.rows;
}

// The position of an entry is its column, and an empty string keeps a column without a heading.
// Portrait sets have 18 entries and landscape sets 33, the number of columns the page draws. In
// the sets whose lists shade the last columns, the final two entries are the ones below which the
// silver cells lie.
const QStringList& Headings(int list) {
    static const QStringList gs = {"Deutsch", "Rechtschr.", "Schrift", "Sachunt.", "Fremdspr.", "Religion",
                                   "Mathe", "Musik", "Kunst", "Werken", "Textil", "Sport", "AV  (a...e)",
                                   "SV  (a...e)", "FTG  (E)", "FTG  (UE)", "Bemerkung", "Versetzung"};
    static const QStringList os = {"DE", "RS", "EN", "F/L", "WUK", "RE", "WN", "MA", "PH/CH", "BI", "KU", "WK",
                                   "TG", "SP", "AV  (a...e)", "SV  (a...e)", "FTG  (E)", "FTG  (UE)"};
    static const QStringList hs = {"DE", "RS", "EN", "-Kurs", "GE", "PO", "EK", "RE", "WN", "MA", "-Kurs",
                                   "PH", "CH", "BI", "AW", "TE", "HW", "MU", "KU", "SP", "W 1", "-F",
                                   "W 2", "-F", "W 3", "-F", "", "AV", "SV", "F(E)", "F(UE)", "BM", "VS"};
    static const QStringList sos56 = {"Deutsch", " (Kurs).", "Lesen", "Rechtschr.", "Sprache.", "", "Mathe",
                                      " (Kurs)", "", "", "", "AV  (a...e)", "SV  (a...e)", "FTG  (E)",
                                      "FTG  (UE)", "", "Bemerkung", "Versetzung"};
    static const QStringList sos710 = {"DE", "LS", "-Kurs", "RS.", "-Kurs", "SG", "GE", "EK", "RE", "WN", "MA",
                                       "-Kurs", "PH", "BI", "AW", "TE", "HW", "MU", "KU", "WK", "TG", "SP",
                                       "", "EN", "", "AV", "SV", "", "F(E)", "F(UE)", "", "BM", "VS"};
    static const QStringList none;
    switch (list) {
        case 1: return gs;
        case 2: return os;
        case 3: return hs;
        case 4: return sos56;
        case 5: return sos710;
        default: return none;
    }
}

QString SchoolYearText() {
    try {
        return QVSchule().Schuljahr;
    } catch (const std::logic_error&) {
        // The list is still printed when the school data reports a logic error; the title then
        // just lacks the school year. Other exceptions pass on to the caller.
        return QString();
    }
}

QString PageTitle(const ListSpec& spec, const QString& klasse) {
    QString title = QString::fromUtf8(spec.pageTitle) + klasse;
    if (IsGradeList(spec)) title += QStringLiteral("  ") + SchoolYearText();
    return title;
}

// Draws the empty form of a grade list. The first 7 units of the frame hold number and name, and
// the rest is split into columns 0.6 wide. The order is shading, thin lines, thick lines, then
// texts, so that nothing covers what must stay visible.
void DrawGradeListPage(const ListSpec& spec, const QString& title) {
    TQVGmCanvas& c = GmCanvas();
    const double x0 = spec.x0;
    const double y0 = spec.y0;
    const double wf = spec.frameWidth;
    const double hf = spec.frameHeight;
    const double hh = spec.headerDepth;
    const double rh = RowHeight(spec);
    const bool portrait = spec.orientation == PageOrientation::Portrait;
    // Both helpers take offsets from the frame's corner, so the code below is independent of the
    // margins of the list.
    auto line = [&](double x1, double y1, double x2, double y2) { c.Line(x0 + x1, y0 + y1, x0 + x2, y0 + y2); };
    auto shade = [&](double x1, double y1, double x2, double y2) {
        c.SetBrush(kSilver);
        c.Rectangle(x0 + x1, y0 + y1, x0 + x2, y0 + y2);
        // Without this the frame rectangle drawn later would be filled and would hide the whole
        // table.
        c.NoBrush();
    };

    c.SetPen(1);
    c.SetFont(kArial, spec.labelSize);
    for (int i = 1; i <= spec.rows; ++i) {
        // b is the lower edge of row i. DrawRow computes the same edge from slot, so the two
        // formulas must stay equal.
        const double b = hh + i * rh;
        switch (spec.shading) {
            case Shading::None: break;
            case Shading::LineV: shade(7, b - rh, wf, b - 2 * rh / 3); break;
            case Shading::LastColumnsOfLine1: shade(wf - 1.2, b - rh, wf, b - rh / 2); break;
            case Shading::LineVAndLastColumns:
                shade(7, b - rh, wf, b - 2 * rh / 3);
                shade(wf - 1.2, b - rh, wf, b - rh / 3);
                break;
        }
        line(0, b, wf, b);
        if (spec.linesPerPupil == 2) {
            line(7, b - rh / 2, wf, b - rh / 2);
            c.TextRight(x0 + 6.9, y0 + b - rh + 0.2, QStringLiteral("1"));
            c.TextRight(x0 + 6.9, y0 + b - rh / 2 + 0.2, QStringLiteral("2"));
        } else if (spec.linesPerPupil == 3) {
            line(7, b - 2 * rh / 3, wf, b - 2 * rh / 3);
            line(7, b - rh / 3, wf, b - rh / 3);
            c.TextRight(x0 + 6.9, y0 + b - rh + 0.2, QStringLiteral("V"));
            c.TextRight(x0 + 6.9, y0 + b - 2 * rh / 3 + 0.2, QStringLiteral("1"));
            c.TextRight(x0 + 6.9, y0 + b - rh / 3 + 0.2, QStringLiteral("2"));
        }
    }
    // Lines between columns, one fewer than the columns: portrait (17.8 - 7) / 0.6 = 18 columns,
    // landscape (26.8 - 7) / 0.6 = 33. The frame supplies the last edge.
    const int columns = portrait ? 17 : 32;
    for (int j = 1; j <= columns; ++j) line(7 + 0.6 * j, 0, 7 + 0.6 * j, hf);

    c.SetPen(4);
    c.Rectangle(x0, y0, x0 + wf, y0 + hf);
    line(0, hh, wf, hh);
    line(0.6, 0, 0.6, hf);
    line(7, 0, 7, hf);
    // The diagonal through the header cell above the names.
    line(0.6, 0, 7, hh);

    c.SetFont(kArial, 10);
    c.TextLeft(x0, y0 - 0.5, title);
    if (spec.list != TDrawnClassList::ZensurenlisteAHalbjahr) {
        c.SetFont(kArial, 8);
        c.TextLeft(x0 + wf - 10, y0 - 0.5, QStringLiteral("Klassenlehrer/in:"));
    }
    c.SetFont(kArial, 9);
    // Portrait headers are 2.2 deep and landscape ones only 1.0, so the three texts need different
    // heights.
    c.TextCentre(x0 + 0.3, y0 + (portrait ? 1.0 : 0.2), QStringLiteral("Lfd."));
    c.TextCentre(x0 + 0.3, y0 + (portrait ? 1.4 : 0.6), QStringLiteral("Nr."));
    c.TextCentre(x0 + 2, y0 + (portrait ? 1.2 : 0.4), QStringLiteral("Name"));

    const QStringList& headings = Headings(spec.headingList);
    c.SetFont(kArial, 9);
    // Column k begins at 7 + 0.6 * k. The heading is set 0.1 inside it and starts 0.2 above the
    // lower edge of the header.
    for (int k = 0; k < headings.size(); ++k)
        if (!headings[k].isEmpty()) c.TextRotated(x0 + 7.1 + 0.6 * k, y0 + hh - 0.2, headings[k]);

    // This one list exchanges the sizes of the two footer texts, 8 for the left and 6 for the
    // right.
    const bool swapped = spec.list == TDrawnClassList::ZensurenlisteSOS56;
    c.SetFont(kArial, swapped ? 8 : 6);
    c.TextLeft(x0, y0 + hf + 0.1, QString::fromUtf8(spec.productLine));
    c.SetFont(kArial, swapped ? 6 : 8);
    c.TextRight(x0 + wf, y0 + hf + 0.1, SchoolName1());
}

// Draws the empty form only; the pupils follow through DrawRow. The absence list gets no origin
// because its page function works with fixed page positions.
void DrawPage(const ListSpec& spec, const QString& title) {
    switch (spec.list) {
        case TDrawnClassList::Klassenbuch: DrawKlassenbuchSeite(title, spec.x0, spec.y0); break;
        case TDrawnClassList::Versaeumnisliste: DrawVersaeumnislisteSeite(title); break;
        default: DrawGradeListPage(spec, title); break;
    }
}

// Text columns hold Windows-1252 bytes, so pupil data is read through here to keep umlauts intact.
QString QueryText(kxdb::TKXDBQuery& q, const char* column) { return Cp1252ToQString(q.FieldByName(column).AsString()); }

// Writes one pupil into the form already drawn. slot is the row on the page, counted from 1, while
// number is the pupil's position within the class and runs on over a page break. Texts are placed
// upwards from the lower edge of the row.
void DrawRow(const ListSpec& spec, kxdb::TKXDBQuery& q, int slot, int number) {
    TQVGmCanvas& c = GmCanvas();
    const double rh = RowHeight(spec);
    const QString name = QueryText(q, "Name") + QStringLiteral(", ") + QueryText(q, "Vorname");
    c.SetPen(1);
    // The form has its row numbers 1 to 40 printed on it already, so number is not written here.
    if (spec.list == TDrawnClassList::Klassenbuch) {
        const double y = slot * rh + (spec.y0 + spec.headerDepth);
        c.SetFont(kArial, 10);
        c.TextLeft(spec.x0 + 1.0, y - 0.5, name);
        c.TextRight(spec.x0 + 11.8, y - 0.5, QueryText(q, "Geschlecht"));
        c.TextLeft(spec.x0 + 12.5, y - 0.5, QueryText(q, "Telefon1") + QStringLiteral("   ") + QueryText(q, "Telefon2"));
        return;
    }
    if (spec.list == TDrawnClassList::Versaeumnisliste) {
        const double b = 1.5 + 1.6 + 0.5 * slot;
        c.SetFont(kArial, 10);
        c.TextLeft(2.3, b - 0.45, name);
        c.SetFont(kArial, 8);
        // This column is selected only when the statement was built with withId, which
        // PrintClassList sets for this list alone.
        c.TextRight(9.9, b - 0.45, QueryText(q, "ID"));
        return;
    }
    const double b = spec.y0 + spec.headerDepth + slot * rh;
    c.SetFont(kArial, 9);
    if (spec.linesPerPupil == 1) {
        c.TextCentre(spec.x0 + 0.3, b - 0.5, QString::number(number));
        c.TextLeft(spec.x0 + 0.8, b - 0.5, name);
        return;
    }
    c.TextLeft(spec.x0 + 0.8, b - 0.5, name);
    c.SetFont(kArial, 8);
    const bool portrait = spec.orientation == PageOrientation::Portrait;
    // On rows with several lines the sex stands at the top left and the running number at the
    // bottom. In portrait the row is about 1.32 high, so b - 1.3 is just below its upper edge.
    c.TextLeft(spec.x0 + 0.1, portrait ? b - 1.3 : b - rh + 0.1, QueryText(q, "Geschlecht"));
    c.TextCentre(spec.x0 + 0.3, b - 0.5, QString::number(number));
}

}  // namespace

// Builds the statement as separate lines, in three forms. The two special choices replace the
// whole condition, so neither a class nor the tests for having entered and not left apply to them.
// Any other choice is taken as the beginning of a class name.
std::vector<std::string> DrawnClassListStatement(const QString& choice, double referenceDate, bool withId) {
    const std::string d = SQLDate(referenceDate);
    std::vector<std::string> sql;
    sql.push_back(withId ? "SELECT ID, Name, Vorname, Geschlecht, Klasse, Telefon1, Telefon2"
                         : "SELECT Name, Vorname, Geschlecht, Klasse, Telefon1, Telefon2");
    sql.push_back("FROM \"schueler.dat\" WHERE");
    if (choice == QStringLiteral("<Zugänger>")) {
        sql.push_back("(Zugangdatum>" + d + ")");
    } else if (choice == QStringLiteral("M*")) {
        sql.push_back("(M0=True)");
    } else {
        // The choice is a prefix: "5" becomes '5%' and finds 5a and 5b alike. An empty choice
        // drops the condition and so covers all classes.
        if (!choice.isEmpty()) sql.push_back("Klasse LIKE " + QuotedSQL(choice + QStringLiteral("%")) + " AND");
        const QString quoted = QString::fromStdString(d);
        sql.push_back(QStringToCp1252(EnteredByCondition(quoted)));
        sql.push_back("AND " + QStringToCp1252(NotLeftByCondition(quoted)));
    }
    // Klasse must come first: PrintClassList starts a page whenever the class changes, and
    // unsorted rows would scatter a class over many pages.
    sql.push_back("ORDER BY Klasse,Geschlecht,Name,Vorname");
    return sql;
}

// Runs one list from the class selection to the finished pages. Each early return cancels the form
// first, so that no empty preview is left behind.
void PrintClassList(TDrawnClassList list) {
    const ListSpec& spec = SpecOf(list);
    const QString choice = SelectKlasseForPrint(QString::fromUtf8(spec.caption), CurrentKlasse);
    // "-1" is the answer for a cancelled selection; an empty string is a valid choice and means
    // all classes.
    if (choice == QStringLiteral("-1")) {
        QVGmPrint().CancelForm();
        return;
    }

    TdmData& dm = dmData();
    kxdb::TKXDBQuery& q = dm.Qy;
    // The query object belongs to the data module and may still be open from earlier use, so it is
    // closed before database and statement are replaced.
    q.Close();
    q.SetDatabaseName(dm.tbDaten.DatabaseName());
    q.SetSQL(DrawnClassListStatement(choice, ReferenceDate, list == TDrawnClassList::Versaeumnisliste));
    q.Open();
    if (!CheckPupilsFound(dm)) {
        QVGmPrint().CancelForm();
        return;
    }

    // Closes the shared query on every way out from here on, including an exception while drawing.
    // An error from Close is swallowed because a destructor that throws during unwinding would end
    // the program.
    struct CloseQuery {
        kxdb::TKXDBQuery& q;
        ~CloseQuery() {
            try {
                q.Close();
            } catch (...) {
            }
        }
    } closeQuery{q};

    TQVGmCanvas& c = GmCanvas();
    c.SetTitle(QString::fromUtf8(spec.title));
    c.SetPaper(PaperSize::A4);
    c.SetOrientation(spec.orientation);

    q.First();
    // Taken from the first row, so the loop does not see a change of class at once and start a
    // second page. The check above has made sure that there is a row.
    QString klasse = QueryText(q, "Klasse");
    DrawPage(spec, PageTitle(spec, klasse));
    int slot = 0;
    int number = 0;
    for (; !q.Eof(); q.Next()) {
        const QString rowClass = QueryText(q, "Klasse");
        // Tested before the full page, so a class that ends exactly on the last row causes one new
        // page and not two. Slot and number both start again.
        if (rowClass != klasse) {
            klasse = rowClass;
            c.NewPage();
            DrawPage(spec, PageTitle(spec, klasse));
            slot = 0;
            // With a full page only slot is reset: on a list of 36 rows the 37th pupil of a class
            // stands in the first row of the next page with number 37.
            number = 0;
        } else if (slot == spec.rows) {
            c.NewPage();
            DrawPage(spec, PageTitle(spec, klasse));
            slot = 0;
        }
        ++slot;
        ++number;
        DrawRow(spec, q, slot, number);
    }
    // Drawing ends on the last page; this puts the canvas back on the first.
    c.SetCurrentPage(1);
}

void PrintKlassenbuchVerzeichnis() { PrintClassList(TDrawnClassList::Klassenbuch); }

// Draws the empty class register page at any origin. Its measures repeat the Klassenbuch entry of
// the table: 40 rows of (27.1 - 1.6) / 40 = 0.6375 below a header of 1.6.
void DrawKlassenbuchSeite(const QString& title, double x0, double y0) {
    TQVGmCanvas& c = GmCanvas();
    const double rh = (27.1 - 1.6) / 40;
    auto line = [&](double x1, double y1, double x2, double y2) { c.Line(x0 + x1, y0 + y1, x0 + x2, y0 + y2); };
    c.SetPen(1);
    c.SetFont(kArial, 9);
    for (int n = 1; n <= 40; ++n) {
        const double m = 1.6 + n * rh;
        // Every second row gets a silver band. It must be painted before the line and the number
        // of the same row, which would otherwise disappear under it.
        if (n % 2 == 0) {
            c.SetBrush(kSilver);
            c.Rectangle(x0, y0 + m - rh, x0 + 19, y0 + m);
            c.NoBrush();
        }
        line(0, m, 19, m);
        c.TextCentre(x0 + 0.3, y0 + m - 0.5, QString::number(n));
    }
    c.SetPen(4);
    c.Rectangle(x0, y0, x0 + 19, y0 + 27.1);
    line(0, 1.6, 19, 1.6);
    line(0.6, 0, 0.6, 27.1);
    line(12, 0, 12, 27.1);
    c.SetFont(kArial, 10);
    c.TextLeft(x0, y0 - 0.5, title);
    c.SetFont(kArial, 8);
    c.TextRight(x0 + 19, y0 - 0.5, SchoolName1());
    c.SetFont(kArial, 9);
    c.TextCentre(x0 + 0.3, y0 + 0.5, QStringLiteral("Lfd."));
    c.TextCentre(x0 + 0.3, y0 + 0.9, QStringLiteral("Nr."));
    c.TextCentre(x0 + 5, y0 + 0.6, QStringLiteral("Name, Vorname"));
    c.TextCentre(x0 + 15, y0 + 0.6, QStringLiteral("Telefon für Notfälle"));
}

void DrawVersaeumnislisteSeite(const QString& title) {
    TQVGmCanvas& c = GmCanvas();
    c.SetPen(1);
    c.SetFont(kArial, 9);
    for (int n = 1; n <= 31; ++n) {
        // Day 1 starts at 10.0, where the name column ends, and day 31 at 25.0, so the days end at
        // 25.5 where the first sum column begins. The month is filled in by hand, so 31 columns
        // are always drawn.
        const double x = 9.5 + 0.5 * n;
        c.Line(x, 2.5, x, 19.7);
        c.TextCentre(x + 0.25, 2.6, QString::number(n));
    }
    c.SetPen(4);
    c.Line(25.5, 1.5, 25.5, 19.7);
    c.TextRotated(25.7, 2.95, QStringLiteral("Summe"));
    c.TextRotated(26.1, 2.5, QStringLiteral("E"));
    c.SetPen(1);
    c.Line(26.7, 1.5, 26.7, 19.7);
    c.TextRotated(26.9, 2.95, QStringLiteral("Summe"));
    c.TextRotated(27.3, 2.5, QStringLiteral("U"));
    c.Line(10.0, 2.5, 25.5, 2.5);
    // 32 lines separate the 33 rows, from 3.6 to 19.1; the frame closes the last one. The step of
    // 0.5 must equal the row height DrawRow uses for this list.
    for (int i = 1; i <= 32; ++i) c.Line(2.0, 3.1 + 0.5 * i, 28.0, 3.1 + 0.5 * i);
    c.SetPen(4);
    c.Rectangle(2.0, 1.5, 28.0, 19.7);
    c.Line(2.0, 3.1, 28.0, 3.1);
    c.Line(10.0, 1.5, 10.0, 19.7);
    c.SetFont(kArial, 10);
    c.TextLeft(2.0, 1.0, title);
    c.SetFont(kArial, 8);
    c.TextRight(28.0, 1.0, SchoolName1());
    c.TextRight(25.4, 1.7, QStringLiteral("entschuldigt = E"));
    c.TextRight(25.4, 2.1, QStringLiteral("unentschuldigt = U"));
    c.SetFont(kArial, 9);
    c.TextCentre(3.5, 1.8, QStringLiteral("Name, Vorname"));
    c.TextLeft(10.2, 1.8, QStringLiteral("Jahr:"));
    c.TextLeft(14.2, 1.8, QStringLiteral("Monat:"));
    c.SetFont(kArial, 6);
    c.TextLeft(2.0, 19.8, QStringLiteral("QVS Kladdix: Versäumnisliste (Fehltage)"));
}

}  // namespace kx
