#pragma once
// TQVGmPrint: the print-job holder of the drawn forms. Its one instance
// (QVGmPrint(), made by InstallDrawnPages from the composition root) points
// at the preview and the centimetre canvas of the drawn-page preview that is
// open, so that the drawing routines reach them; it opens a drawn form by
// its name and offers two drawing helpers that several forms share.
//
// DrawGmFormByName maps the 21 form names (compared exactly, with case) to
// their drawing routines, each started in its asking mode; a name not in
// the table draws nothing.
#include <QString>

namespace kx {

namespace reports {
class PagePreview;
}
class TQVGmCanvas;
class TfrmQVGmPreview;

class TQVGmPrint {
public:
    // The preview control and the canvas of the preview window that is
    // open; cleared when that window is released (nothing dangles), set
    // again by the next window before anything is drawn.
    reports::PagePreview* Preview = nullptr;
    TQVGmCanvas* Canvas = nullptr;
    // Set by a drawing routine that ends without a form: the user cancelled
    // its question (a year, a class) or there was nothing to print. The
    // preview is then not shown. Cleared before each form is drawn.
    bool Cancelled = false;
    void CancelForm() { Cancelled = true; }

    // Makes the preview window, draws the named form into it and shows it
    // modally (not when the routine cancelled the form); returns when it was
    // closed. The window is released also when
    // drawing fails, and the exception reaches the caller (no preview is
    // shown then).
    void ShowGmFormByName(const QString& name);
    void SetPreview(reports::PagePreview* preview, TQVGmCanvas* canvas);
    // Forwards to DrawGmFormByName.
    void DrawForm(const QString& name);

    // A white box with a black drop shadow (a 0.05 cm band at the right,
    // 0.1 cm along the bottom), in centimetres. The pen width is kept.
    void ShadowBox(double x1, double y1, double x2, double y2);
    // One month block of a year sheet in the box (x, y, w, h): the month's
    // name, a frame, the silver weekday band with "Mo" to "So", and the day
    // numbers in their weekday columns, bold for Sundays and holidays.
    void DrawMiniMonth(int year, int month, double x, double y, double w, double h);
};

// The one instance. REQUIRES: InstallDrawnPages ran (else std::logic_error).
TQVGmPrint& QVGmPrint();
// The one instance, or nullptr when none is installed.
TQVGmPrint* QVGmPrintOrNull();
// The canvas of the open preview. REQUIRES: a preview set one (else
// std::logic_error).
TQVGmCanvas& GmCanvas();
// Makes / frees the one instance.
void InstallDrawnPages();
void UninstallDrawnPages();

// The preview window while a drawn form is shown; nullptr otherwise.
extern TfrmQVGmPreview* frmQVGmPreview;

// The 21 names of the drawn forms, in the index's order.
const QStringList& GmFormNames();
// Runs the drawing routine of the name (asking the user for its input);
// nothing for another name.
void DrawGmFormByName(const QString& name);

// ---- shared by the drawing routines ----------------------------------------

// A Sunday, or a public holiday by GetKalendertag.
bool IsSundayOrHoliday(double date);
// The calendar name of the day; empty when it has none.
QString NamedDayText(double date);
// The year of an entry: a whole number, 2000 for anything else.
int YearOfEntry(const QString& text);
// 1 January of the year; throws std::runtime_error with a German message
// for a year outside 1 to 9999.
double FirstOfYear(int year);
// TQVSchule's first and second name lines; empty without school data.
QString SchoolName1();
QString SchoolName2();

}  // namespace kx
