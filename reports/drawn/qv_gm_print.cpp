/*
 * Leads from a form's name to the routine that draws it, and holds the canvas that routine draws
 * on. ShowGmFormByName creates the preview window and keeps it alive for one showing; DrawForm
 * then finds the name in kGmForms and runs the routine, which reaches the canvas through GmCanvas.
 * ShadowBox and DrawMiniMonth therefore need an installed TQVGmPrint with a canvas set, while the
 * date and school-name helpers at the end work without one.
 */
#include "reports/drawn/qv_gm_print.h"

#include <QColor>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "engine/base/datetime_text.h"
#include "platform/dataset/db_variant.h"
#include "reports/drawn/calendars.h"
#include "reports/drawn/class_lists.h"
#include "reports/drawn/frm_qv_gm_preview.h"
#include "reports/drawn/gm_canvas.h"
#include "reports/drawn/record_cards.h"

namespace kx {

// Does not own the window; ShowGmFormByName does, and this pointer is valid only during that call.
TfrmQVGmPreview* frmQVGmPreview = nullptr;

namespace {

std::unique_ptr<TQVGmPrint> gQVGmPrint;

const QColor kSilver(0xC0, 0xC0, 0xC0);

}  // namespace

TQVGmPrint& QVGmPrint() {
    if (!gQVGmPrint) throw std::logic_error("TQVGmPrint is not installed");
    return *gQVGmPrint;
}

TQVGmPrint* QVGmPrintOrNull() { return gQVGmPrint.get(); }

// Fails in two distinct ways: QVGmPrint throws when nothing is installed, and the check here
// throws when no canvas is set.
TQVGmCanvas& GmCanvas() {
    TQVGmPrint& print = QVGmPrint();
    if (print.Canvas == nullptr) throw std::logic_error("no drawn-page preview is open");
    return *print.Canvas;
}

void InstallDrawnPages() {
    if (!gQVGmPrint) gQVGmPrint = std::make_unique<TQVGmPrint>();
}

void UninstallDrawnPages() { gQVGmPrint.reset(); }

void TQVGmPrint::ShowGmFormByName(const QString& name) {
    auto form = std::make_unique<TfrmQVGmPreview>();
    frmQVGmPreview = form.get();
    // Runs on normal return and when ShowForm throws. The global pointer is cleared before the
    // window is destroyed, so nothing can reach a half-destroyed window through it.
    struct Release {
        std::unique_ptr<TfrmQVGmPreview>& form;
        ~Release() {
            frmQVGmPreview = nullptr;
            form.reset();
        }
    } release{form};
    form->ShowForm(name);
}

void TQVGmPrint::SetPreview(reports::PagePreview* preview, TQVGmCanvas* canvas) {
    Preview = preview;
    Canvas = canvas;
}

void TQVGmPrint::DrawForm(const QString& name) { DrawGmFormByName(name); }

// Paints two overlapping rectangles, so the order matters: the white one must cover the black one
// except for the shadow. For a box from (0, 0) to (2, 1), black spans 0.05 to 2 across and 0.05 to
// 1.05 down, white 0 to 1.95 and 0 to 0.95. Afterwards no brush is set, whatever was set before.
void TQVGmPrint::ShadowBox(double x1, double y1, double x2, double y2) {
    TQVGmCanvas& c = GmCanvas();
    const int width = c.PenWidth();
    c.SetPenWidth(0);
    c.SetBrush(Qt::black);
    c.Rectangle(x1 + 0.05, y1 + 0.05, x2, y2 + 0.05);
    c.SetBrush(Qt::white);
    c.Rectangle(x1, y1, x2 - 0.05, y2 - 0.05);
    c.NoBrush();
    c.SetPenWidth(width);
}

void TQVGmPrint::DrawMiniMonth(int year, int month, double x, double y, double w, double h) {
    TQVGmCanvas& c = GmCanvas();
    // The height is split into seven rows: one for the month's name and six for weeks. With h = 7,
    // the frame runs from y + 0.9 to y + 7.5, the weekday band ends at y + 1.5, and the day rows
    // start at y + 1.8 and reach y + 6.8 at the latest.
    const double rh = h / 7;
    const double cw = w / 7;
    const double first = kxplatform::EncodeDate(year, month, 1);

    c.SetFont(QStringLiteral("Arial"), 10, true);
    c.TextLeft(x, y, FormatDateOrEmpty(QStringLiteral("mmmm"), first));

    c.SetPen(1);
    c.Rectangle(x, y + rh - 0.1, x + w, y + h + rh / 2);
    c.SetBrush(kSilver);
    c.Rectangle(x, y + rh - 0.1, x + w, y + 1.5 * rh);
    c.NoBrush();
    c.SetPen(1);

    c.SetFont(QStringLiteral("Arial"), 9, true);
    static const char* const kDays[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    for (int k = 0; k < 7; ++k) c.TextCentre(x + cw / 2 + k * cw, y + rh - 0.05, QString::fromLatin1(kDays[k]));

    // Turns Monday = 1 to Sunday = 7 into columns 0 to 6. A 31-day month that begins on a Sunday
    // starts in column 6 and needs all six week rows, the last holding 30 and 31.
    int column = DayOfWeekMondayFirst(first) - 1;
    double line = y + 2 * rh;
    const int days = kxdb::DaysInMonth(year, month);
    for (int d = 1; d <= days; ++d) {
        const double date = first + (d - 1);
        c.SetFont(QStringLiteral("Arial"), 12, IsSundayOrHoliday(date));
        c.TextCentre(x + column * cw + cw / 2, line - 0.2, QString::number(d));
        if (++column > 6) {
            column = 0;
            line += rh;
        }
    }
}

// ---- the name index ----------------------------------------------------------------------

namespace {

struct GmForm {
    const char* name;
    void (*draw)();
};

// The names are lookup keys as well as display text, so a changed spelling no longer matches
// callers that pass the old one. The zero arguments start the calendars and cards in asking mode.
const GmForm kGmForms[] = {
    {"Jahreskalender", [] { DrawJahreskalender(0); }},
    {"Schuljahrskalender", [] { DrawSchuljahrskalender(0); }},
    {"KalenderHaushaltsjahr", [] { DrawKalenderHaushaltsjahr(0); }},
    {"Monatskalender", [] { DrawMonatskalender(0, 0); }},
    {"Wochenplan", [] { DrawWochenplan(0); }},
    {"Fotokalender", [] { DrawFotokalender(0); }},
    {"Karteikarte DIN A4", [] { PrintKarteikarteA4(0); }},
    {"Karteikarte DIN A5", [] { PrintKarteikarteA5(0); }},
    {"Karteikarte DIN A6", [] { PrintKarteikarteA6(0); }},
    {"Karteikarte DIN A4 2", [] { PrintKarteikarteA4x2(0); }},
    {"Schülerverzeichnis für Klassenbuch", [] { PrintKlassenbuchVerzeichnis(); }},
    {"allgemeine Zensurenliste A (Halbjahr)", [] { PrintClassList(TDrawnClassList::ZensurenlisteAHalbjahr); }},
    {"allgemeine Zensurenliste A (Schuljahr)", [] { PrintClassList(TDrawnClassList::ZensurenlisteASchuljahr); }},
    {"allgemeine Zensurenliste B (Halbjahr)", [] { PrintClassList(TDrawnClassList::ZensurenlisteBHalbjahr); }},
    {"allgemeine Zensurenliste B (Schuljahr)", [] { PrintClassList(TDrawnClassList::ZensurenlisteBSchuljahr); }},
    {"Zensurenliste GS NI", [] { PrintClassList(TDrawnClassList::ZensurenlisteGS); }},
    {"Zensurenliste OS NI", [] { PrintClassList(TDrawnClassList::ZensurenlisteOS); }},
    {"Zensurenliste HS NI", [] { PrintClassList(TDrawnClassList::ZensurenlisteHS); }},
    {"Zensurenliste SOS 5-6 NI", [] { PrintClassList(TDrawnClassList::ZensurenlisteSOS56); }},
    {"Zensurenliste SOS 7-10 NI", [] { PrintClassList(TDrawnClassList::ZensurenlisteSOS710); }},
    {"Versäumnisliste (Fehltage)", [] { PrintClassList(TDrawnClassList::Versaeumnisliste); }},
};

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QStringList& GmFormNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const GmForm& form : kGmForms) out << QString::fromUtf8(form.name);
        return out;
    }();
    return names;
}

void DrawGmFormByName(const QString& name) {
    for (const GmForm& form : kGmForms)
        if (name == QString::fromUtf8(form.name)) {
            form.draw();
            return;
        }
}

// ---- shared helpers ----------------------------------------------------------------------

bool IsSundayOrHoliday(double date) {
    // Sundays are settled here without a calendar lookup.
    if (DayOfWeekMondayFirst(date) == 7) return true;
    TQVKalendertag tag;
    tag.Datum = date;
    GetKalendertag(tag, date);
    return tag.Feiertag;
}

QString NamedDayText(double date) {
    TQVKalendertag tag;
    tag.Datum = date;
    GetKalendertag(tag, date);
    return tag.Name;
}

// Ignores surrounding blanks but checks no range: " 2024 " gives 2024, "24a" and an empty entry
// give 2000, and "0" gives 0, which FirstOfYear then rejects.
int YearOfEntry(const QString& text) {
    bool ok = false;
    const int year = text.trimmed().toInt(&ok);
    return ok ? year : 2000;
}

double FirstOfYear(int year) {
    double date = 0;
    if (!kxdb::TryEncodeDate(year, 1, 1, date))
        throw std::runtime_error(QStringLiteral("%1 ist kein gültiges Jahr (1 bis 9999).").arg(year).toStdString());
    return date;
}

// A std::logic_error from the school data becomes an empty name, so a form is still drawn without
// its school line; other exceptions pass through.
QString SchoolName1() {
    try {
        return QVSchule().Schulname1;
    } catch (const std::logic_error&) {
        return QString();
    }
}

QString SchoolName2() {
    try {
        return QVSchule().Schulname2;
    } catch (const std::logic_error&) {
        return QString();
    }
}

}  // namespace kx
