/*
 * Draws pupil cards from whichever record of tbDaten is current. Each public Print routine
 * describes its card as a CardForm and passes it to PrintCards, which sets up the paper, settles
 * the scope and calls the card's draw function once or, through ForEachPupil, for each record. The
 * draw functions take no pupil argument: they read the current record through PupilFieldText and
 * PupilFlagText, so the table's position decides whose card appears. Coordinates inside a card are
 * centimetres relative to its origin (x0, y0).
 */
#include "reports/drawn/record_cards.h"

#include <QColor>
#include <functional>

#include "core/helpers/dates.h"
#include "platform/text/cp1252_codec.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {

using reports::PageOrientation;
using reports::PaperSize;

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kTimes = QStringLiteral("Times New Roman");

// Returns nullptr both without a data module and for an unknown column, so callers check one case.
// The name is converted to CP1252 for the lookup, which matters for names with umlauts such as
// "Rückstellung".
kxplatform::TField* PupilField(const QString& column) {
    TdmData* dm = dmDataOrNull();
    if (dm == nullptr) return nullptr;
    return dm->tbDaten.FindField(QStringToCp1252(column));
}

bool IsDateField(const kxplatform::TField& field) {
    const auto type = field.DataType();
    return type == kxplatform::TFieldType::ftDate || type == kxplatform::TFieldType::ftDateTime ||
           type == kxplatform::TFieldType::ftTimeStamp;
}

// The year of the birth date; empty when there is none.
QString BirthYearText() {
    try {
        kxplatform::TField* field = PupilField(QStringLiteral("Geburtsdatum"));
        if (field == nullptr || field->IsNull()) return QString();
        return FormatDateOrEmpty(QStringLiteral("yyyy"), field->AsDateTime());
    } catch (const std::exception&) {
        return QString();
    }
}

// An empty part still contributes its separator: an empty PLZ with the Ort "Celle" gives " Celle".
QString Joined(std::initializer_list<QString> parts) {
    QStringList list(parts);
    return list.join(QLatin1Char(' '));
}

// The head, the three data boxes with their labels, the data and the
// school-year grid, shared by the compact and the long card.
void DrawCard(double x0, double y0, bool longCard) {
    TQVGmCanvas& c = GmCanvas();
    TQVGmPrint& print = QVGmPrint();
    // Both heights are the grid's top plus its 1.8 cm: 10.0 + 1.8 = 11.8 and 24.0 + 1.8 = 25.8.
    // The rotated texts start at this bottom edge and run upwards, so the two values must change
    // together.
    const double height = longCard ? 25.8 : 11.8;
    const double grid = longCard ? 24.0 : 10.0;
    auto line = [&](double x1, double y1, double x2, double y2) { c.Line(x0 + x1, y0 + y1, x0 + x2, y0 + y2); };
    auto left = [&](double x, double y, const QString& text) { c.TextLeft(x0 + x, y0 + y, text); };
    auto centre = [&](double x, double y, const QString& text) { c.TextCentre(x0 + x, y0 + y, text); };

    // Frames.
    c.SetPen(longCard ? 4 : 3);
    c.NoBrush();
    line(0, 1, 10.5, 1);
    // The boxes are filled white, so they must come before the texts placed in them. ShadowBox
    // restores the pen width and leaves no brush, so the rounded frames below keep the thick
    // outline and stay unfilled.
    print.ShadowBox(x0 + 11, y0, x0 + 13.5, y0 + 1);
    print.ShadowBox(x0 + 13.6, y0, x0 + 15, y0 + 1);
    print.ShadowBox(x0 + 15.1, y0, x0 + 17.5, y0 + 1);
    c.RoundRectangle(x0, y0 + 1.5, x0 + 17.5, y0 + 4.1);
    c.RoundRectangle(x0, y0 + 4.3, x0 + 17.5, y0 + 6.9);
    c.RoundRectangle(x0, y0 + 7.1, x0 + 17.5, y0 + 9.7);
    if (longCard) c.RoundRectangle(x0, y0 + 9.9, x0 + 17.5, y0 + 23.5);
    c.Rectangle(x0, y0 + grid, x0 + 17.5, y0 + grid + 1.8);

    // The school-year grid.
    c.SetPen(1);
    line(0, grid + 0.6, 17.5, grid + 0.6);
    line(0, grid + 1.2, 17.5, grid + 1.2);
    c.SetFont(kArial, 8);
    // Works from the right edge to the left while the numbers fall: i = 1 puts the divider at 16
    // and the label 10 at 16.75, i = 10 puts them at 2.5 and 3.25 with the label 1. Read from the
    // left, the years run 1 to 10, and the first 2.5 cm stay free for the row titles.
    for (int i = 1; i <= 10; ++i) {
        const double x = 17.5 - 1.5 * i;
        line(x, grid, x, grid + 1.8);
        centre(x + 0.75, grid + 0.15, QString::number(11 - i));
    }
    left(0.2, grid + 0.15, QStringLiteral("Jahr"));
    left(0.2, grid + 0.75, QStringLiteral("Schuljahr"));
    left(0.2, grid + 1.35, QStringLiteral("Klasse"));
    // Rules 22 lines from 10.5 to 23.1, inside the large frame that ends at 23.5.
    if (longCard)
        for (int k = 0; k <= 21; ++k) line(2.5, 10.5 + 0.6 * k, 17, 10.5 + 0.6 * k);

    // Labels and underlines.
    c.SetFont(kArial, 6);
    left(0, 1.1, QStringLiteral("Name, Vorname"));
    left(11, 1.1, QStringLiteral("Geburtsjahr"));
    left(13.6, 1.1, QStringLiteral("Geschlecht"));
    left(15.1, 1.1, QStringLiteral("Schüler-Nr."));
    c.SetFont(kArial, 7);
    // One text row of the form: labels as x position and text, underlines as start and end x. An
    // underline lies 0.4 below the row's top, so the row at 1.7 is underlined at 2.1.
    struct Row {
        double top;
        std::vector<std::pair<double, const char*>> labels;
        std::vector<std::pair<double, double>> underlines;
    };
    const std::vector<Row> rows = {
        {1.7, {{0.2, "Geburtsdatum"}, {6.5, "Geburtsort"}}, {{2.5, 6}, {8, 17}}},
        {2.3, {{0.2, "Religion"}, {6.5, "Staat"}, {11.5, "Telefon"}}, {{2.5, 6}, {8, 11}, {13, 17}}},
        {2.9, {{0.2, "Strasse"}, {11.5, "Telefon 2"}}, {{2.5, 11}, {13, 17}}},
        {3.5, {{0.2, "PLZ / Ort"}, {9.5, "Ortsteil"}}, {{2.5, 9}, {11, 17}}},
        {5.1, {{0.2, "Einschulung"}, {5.5, "in Schule"}}, {{2.5, 5}, {7, 17}}},
        {5.7, {{0.2, "Zugang"}, {5.5, "in Stufe"}, {8.5, "aus"}}, {{2.5, 5}, {7, 8}, {9.5, 17}}},
        {6.3, {{0.2, "Abgang"}, {5.5, "aus Stufe"}, {8.5, "nach"}}, {{2.5, 5}, {7, 8}, {9.5, 17}}},
    };
    for (const Row& row : rows) {
        for (const auto& [x, text] : row.labels) left(x, row.top, QString::fromUtf8(text));
        for (const auto& [from, to] : row.underlines) line(from, row.top + 0.4, to, row.top + 0.4);
    }
    // Tick boxes of 0.3 cm. The X marks at the end are centred 0.2 right of each box's left edge,
    // at 3.2, 5.7 and 9.7, so boxes and marks must move together.
    for (const double x : {3.0, 5.5, 9.5}) c.Rectangle(x0 + x, y0 + 4.5, x0 + x + 0.3, y0 + 4.8);
    left(3.5, 4.5, QStringLiteral("Kindergarten"));
    left(6, 4.5, QStringLiteral("zurückgestellt"));
    left(10, 4.5, QStringLiteral("Aussiedler"));
    c.TextRight(x0 + 13.8, y0 + 4.5, QStringLiteral("Zugang D"));
    line(14, 4.9, 17, 4.9);
    if (longCard) {
        left(0.2, 7.3, QStringLiteral("Eltern"));
        left(0.2, 10.1, QStringLiteral("Bemerkungen"));
    } else {
        left(0.2, 7.3, QStringLiteral("Eltern /"));
        left(0.2, 7.7, QStringLiteral("Bemerkungen"));
    }
    // Each line lies 0.4 below one of the four parent rows filled in further down, at 7.3, 7.9,
    // 8.5 and 9.1.
    for (const double y : {7.7, 8.3, 8.9, 9.5}) line(2.5, y, 17, y);

    // Data.
    c.SetFont(kArial, 12, true);
    c.TextRotated(x0 - 0.6, y0 + height, SchoolName1());
    c.SetFont(kArial, 6);
    c.TextRotated(x0 + 17.7, y0 + height, QStringLiteral("QVS Kladdix"));
    c.SetFont(kArial, 12, true);
    left(0, 0.3, PupilFieldText(QStringLiteral("Name")) + QStringLiteral(", ") + PupilFieldText(QStringLiteral("Vorname")));
    centre(12.25, 0.3, BirthYearText());
    centre(14.25, 0.3, PupilFieldText(QStringLiteral("Geschlecht")));
    centre(16.25, 0.3, PupilFieldText(QStringLiteral("ID")));

    c.SetFont(kTimes, 10);
    // The positions repeat the rows table by hand: same top, and x 0.3 right of the underline's
    // start, as with Geburtsort at 8.3 over the line from 8. Moving a row means changing both
    // places.
    auto field = [&](double x, double y, const char* column) { left(x, y, PupilFieldText(QString::fromUtf8(column))); };
    field(2.8, 1.7, "Geburtsdatum");
    field(8.3, 1.7, "Geburtsort");
    field(2.8, 2.3, "Religion");
    field(8.3, 2.3, "Staat");
    field(13.3, 2.3, "Telefon1");
    field(2.8, 2.9, "Strasse");
    field(13.3, 2.9, "Telefon2");
    left(2.8, 3.5, Joined({PupilFieldText(QStringLiteral("PLZ")), PupilFieldText(QStringLiteral("Ort"))}));
    field(11.3, 3.5, "Ortsteil");
    field(14.3, 4.5, "ZugangD");
    field(2.8, 5.1, "Einschuldatum");
    field(7.3, 5.1, "Einschulschule");
    field(2.8, 5.7, "Zugangdatum");
    field(7.3, 5.7, "Zugangstufe");
    field(9.8, 5.7, "Zugangschule");
    field(2.8, 6.3, "Abgangdatum");
    field(7.3, 6.3, "Abgangstufe");
    field(9.8, 6.3, "Abgangschule");
    // The prefix completes the column names, for example EB1Vorname and EB2Telefon. Each parent
    // takes two rows 0.6 apart: the name, then the address and telephone.
    for (const auto& [prefix, y] : {std::pair<const char*, double>{"EB1", 7.3}, {"EB2", 8.5}}) {
        const QString p = QString::fromLatin1(prefix);
        left(2.8, y, Joined({PupilFieldText(p + QStringLiteral("Vorname")), PupilFieldText(p + QStringLiteral("Name"))}));
        left(2.8, y + 0.6,
             Joined({PupilFieldText(p + QStringLiteral("Strasse")), PupilFieldText(p + QStringLiteral("Ort")),
                     PupilFieldText(p + QStringLiteral("Telefon"))}));
    }
    const QString x = QStringLiteral("X");
    centre(3.2, 4.5, PupilFlagText(QStringLiteral("Kindergarten"), x));
    centre(5.7, 4.5, PupilFlagText(QStringLiteral("Rückstellung"), x));
    centre(9.7, 4.5, PupilFlagText(QStringLiteral("Aussiedler"), x));
}

// These two wrappers fix the card length and give DrawCard the (x0, y0) signature that
// CardForm::draw expects.
void DrawKarteikarte(double x0, double y0) { DrawCard(x0, y0, false); }
void DrawKarteikarteA4(double x0, double y0) { DrawCard(x0, y0, true); }

// Draws only the frame, the school name and the pupil's name, with a red notice in place of the
// data boxes.
void DrawKarteikarteA6(double x0, double y0) {
    TQVGmCanvas& c = GmCanvas();
    c.SetPen(3);
    c.NoBrush();
    c.RoundRectangle(x0, y0 + 1.6, x0 + 12.5, y0 + 9);
    c.Line(x0, y0 + 1, x0 + 12.5, y0 + 1);
    c.SetFont(kArial, 6);
    c.TextLeft(x0, y0 + 1.1, QStringLiteral("Name, Vorname"));
    c.SetFont(kArial, 10);
    c.TextRotated(x0 - 0.5, y0 + 9, SchoolName1());
    c.SetFont(kArial, 6);
    c.TextRotated(x0 + 12.6, y0 + 9, QStringLiteral("QVS Kladdix"));
    c.SetFont(kArial, 12, true);
    c.TextLeft(x0, y0 + 0.3,
               PupilFieldText(QStringLiteral("Name")) + QStringLiteral(", ") + PupilFieldText(QStringLiteral("Vorname")));
    c.SetFont(kArial, 12, false, Qt::red);
    c.TextLeft(x0 + 2, y0 + 4, QStringLiteral("Schülerkarteikarte DIN A6"));
    c.TextLeft(x0 + 2, y0 + 4.5, QStringLiteral("in dieser Programmversion nicht verfügbar"));
}

// x0 and y0 place the card when one goes on a page. With twoPerSheet they apply only to a single
// pupil's card, since the serial run uses its own two positions.
struct CardForm {
    QString title;
    PaperSize paper;
    PageOrientation orientation;
    double x0;
    double y0;
    std::function<void(double, double)> draw;
    bool twoPerSheet = false;
};

// Walks the pupil table from its first record to its end and puts it back
// on the record it stood on.
void ForEachPupil(const std::function<void()>& each) {
    TdmData* dm = dmDataOrNull();
    if (dm == nullptr || !dm->tbDaten.Active()) return;
    kxdb::TKXDBTable& table = dm->tbDaten;
    kxplatform::TBookmark before;
    try {
        // Eof and Bof together mean an empty table, which has no record to mark. If taking the
        // bookmark fails, it stays empty and the run goes ahead without returning to the old
        // record.
        if (!table.Eof() || !table.Bof()) before = table.GetBookmark();
    } catch (const std::exception&) {
    }
    // Returns to the old record also when drawing throws. Exceptions are swallowed because one
    // that escaped a destructor would end the program.
    struct Restore {
        kxdb::TKXDBTable& table;
        const kxplatform::TBookmark& bookmark;
        ~Restore() {
            if (bookmark.empty()) return;
            try {
                table.GotoBookmark(bookmark);
            } catch (...) {
            }
        }
    } restore{table, before};
    // The callback must leave the table's position alone, or records would be skipped or repeated.
    for (table.First(); !table.Eof(); table.Next()) each();
}

void PrintCards(const CardForm& form, int scope) {
    TQVGmCanvas& c = GmCanvas();
    // Paper and orientation are set before anything is drawn, so they apply to the empty first
    // page as well as to later ones.
    c.SetTitle(form.title);
    c.SetPaper(form.paper);
    c.SetOrientation(form.orientation);
    // 0 asks: 1 the current pupil, 0 all pupils, -1 nothing.
    const bool ask = scope == 0;
    if (ask) {
        const QString pupil =
            PupilFieldText(QStringLiteral("Vorname")) + QStringLiteral(" ") + PupilFieldText(QStringLiteral("Name"));
        // From here on 0 no longer means "ask" but "all pupils", so a serial print is reached only
        // through this question.
        scope = AskSingleOrSerialPrint(form.title, pupil);
    }
    if (scope < 0) {
        QVGmPrint().CancelForm();
        return;
    }
    if (scope > 0) {
        form.draw(form.x0, form.y0);
        return;
    }

    if (!form.twoPerSheet) {
        // A page is added after each card, so the run ends on an empty one: three pupils give four
        // pages, and the last is deleted. With no pupils nothing was added, and the flag prevents
        // the deletion.
        bool drawn = false;
        ForEachPupil([&] {
            form.draw(form.x0, form.y0);
            c.NewPage();
            drawn = true;
        });
        if (drawn) c.DeleteCurrentPage();
    } else {
        // Alternates between the upper and lower half, and a new page follows only a lower card.
        // The cut mark at 14.85 is half of A4's 29.7 cm height; the lower card starts 1 cm below
        // it, as the upper one does below the paper's edge. Drawn with the upper card, the mark
        // also appears on a half-filled last sheet.
        bool upper = true;
        ForEachPupil([&] {
            if (upper) {
                form.draw(2, 1);
                c.SetPen(2);
                c.Line(1, 14.85, 2, 14.85);
            } else {
                form.draw(2, 15.85);
                c.NewPage();
            }
            upper = !upper;
        });
        // Only an even number of cards leaves an empty last page: four pupils give three pages and
        // one is removed, while three pupils end on a half-filled second page that must stay.
        if (c.PageCount() > 1 && c.CurrentPageEmpty()) c.DeleteCurrentPage();
    }
    // A serial run ends on its last page, so the first is made current again.
    c.SetCurrentPage(1);
}

}  // namespace

// Dates are picked out by column type and formatted here; other values are taken as CP1252 text. A
// read error gives an empty text, so one bad column leaves a gap instead of stopping the whole
// print.
QString PupilFieldText(const QString& column) {
    try {
        kxplatform::TField* field = PupilField(column);
        if (field == nullptr || field->IsNull()) return QString();
        if (IsDateField(*field)) return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), field->AsDateTime());
        return Cp1252ToQString(field->AsString());
    } catch (const std::exception&) {
        return QString();
    }
}

// A null value counts as not set, so its box stays empty.
QString PupilFlagText(const QString& column, const QString& mark) {
    try {
        kxplatform::TField* field = PupilField(column);
        if (field == nullptr || field->IsNull()) return QString();
        return field->AsBoolean() ? mark : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

void PrintKarteikarteA5(int scope) {
    PrintCards({QStringLiteral("Schülerkarteikarte DIN A5"), PaperSize::A5, PageOrientation::Landscape, 2, 1,
                DrawKarteikarte},
               scope);
}

void PrintKarteikarteA4x2(int scope) {
    PrintCards({QStringLiteral("Schülerkarteikarte DIN A4 (2 pro Blatt)"), PaperSize::A4, PageOrientation::Portrait, 2,
                1, DrawKarteikarte, true},
               scope);
}

// The long card starts at 2 and ends at 27.8, within A4's 29.7 cm.
void PrintKarteikarteA4(int scope) {
    PrintCards({QStringLiteral("Schülerkarteikarte DIN A4"), PaperSize::A4, PageOrientation::Portrait, 2, 2,
                DrawKarteikarteA4},
               scope);
}

void PrintKarteikarteA6(int scope) {
    PrintCards({QStringLiteral("Schülerkarteikarte DIN A6"), PaperSize::A6, PageOrientation::Landscape, 1.2, 0.6,
                DrawKarteikarteA6},
               scope);
}

}  // namespace kx
