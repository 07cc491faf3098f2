#pragma once
// Report templates (".kxr" files): the model and its strict XML reader and
// writer. The file format is described in docs/kxr-format.md.
//
// Design notes:
//   1. A template is data from the forms folder or a downloaded collection.
//      It has no script language and never names a file, process or network
//      address: a picture is a dataset field or image bytes kept in the
//      template itself.
//   2. The reader is strict: an element or attribute it does not know, a
//      value it cannot read, a version it does not know is refused with the
//      file name and the line (TemplateError). It bounds the nesting depth,
//      the number of objects and the size of texts and images before any of
//      it reaches the model.
//   3. Positions and sizes are millimetres; an object's position is relative
//      to the top-left corner of its band.
//   4. The writer writes every template the reader accepts, and reading what
//      it wrote gives the same model.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <stdexcept>
#include <vector>

#include "platform/reports/page_store.h"

class QIODevice;

namespace kx::reports {

enum class TemplateBandKind {
    Title,         // once, at the start of the run
    PageHeader,    // at the top of every page
    ColumnHeader,  // at the top of every column, below the page header
    Master,        // once per row of its dataset
    Detail,        // under a master: once per row of its own dataset, for each master row
    Group,         // a group header: printed when its condition changes
    GroupFooter,   // closes a group
    Child,         // printed right after its parent band
    Summary,       // once, at the end of the run
    PageFooter,    // at the bottom of every page
};

enum class TemplateObjectKind { Memo, Picture, Line, Shape, CheckBox, Barcode };
enum class TemplateShape { Rectangle, RoundedRectangle, Ellipse };

// The frame sides of a memo.
enum TemplateFrameSide : unsigned { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct TemplateObject {
    TemplateObjectKind kind = TemplateObjectKind::Memo;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;

    // A data field: the object shows this field of this dataset (memo,
    // picture, check box, barcode). Both empty: none.
    QString dataset;
    QString field;

    // Memo: the text with its [Name] placeholders; barcode: the coded text.
    QString text;
    PageFont font;
    TextAnchor align = TextAnchor::Left;
    unsigned frame = 0;  // TemplateFrameSide bits
    PagePen framePen;
    QColor fill;         // invalid: not filled
    bool stretch = false;  // the memo grows with its text, and its band with it
    QString format;        // display format of numbers and dates ("#,##0.00", "dd.mm.yyyy")

    // Picture: image bytes kept in the template (PNG, JPEG), used when no
    // data field is set.
    QByteArray imageData;

    // Line (from left,top to left+width,top+height) and shape.
    PagePen pen;
    PageBrush brush;
    TemplateShape shape = TemplateShape::Rectangle;
    double corner = 0;

    // Check box.
    int tag = 0;
    bool checked = false;

    // Barcode.
    bool showText = true;
};

struct TemplateBand {
    TemplateBandKind kind = TemplateBandKind::Master;
    QString name;
    double height = 0;

    QString dataset;            // master, detail: the dataset's name
    bool printIfEmpty = false;  // master, detail: printed once when the dataset has no rows

    QString condition;          // group: a text with placeholders; a new group starts when it changes
    bool keepTogether = false;  // group: the whole group on one page when it fits one
    bool reprint = false;       // group: its header again at the top of every new page or column
    bool newPage = false;       // group: every group starts on a new page

    std::vector<TemplateObject> objects;
    // Master: detail bands and one child band. Group: one inner group or one
    // master, one group footer and one child band. Other bands: one child
    // band.
    std::vector<TemplateBand> bands;
};

struct TemplatePage {
    PaperSize paper = PaperSize::A4;
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    int columns = 1;  // 1 to 4: the data bands fill the columns down, then across
    double columnGap = 0;
};

struct ReportTemplate {
    QString name;
    TemplatePage page;
    std::vector<TemplateBand> bands;  // top level, in the order of the file
};

// The limits of the reader (note 2).
struct KxrLimits {
    static constexpr int kMaxDepth = 32;             // element nesting
    static constexpr int kMaxObjects = 5000;         // objects and bands together
    static constexpr int kMaxTextLength = 32768;     // characters of one text or attribute
    static constexpr int kMaxImageBytes = 4 << 20;   // one embedded image
    static constexpr qint64 kMaxFileBytes = 16 << 20;
    static constexpr double kMaxMm = 2000;           // any position or extent
};

// A template that cannot be read: where and why (German).
class TemplateError : public std::runtime_error {
public:
    TemplateError(const QString& file, int line, const QString& message);
    const QString& File() const { return file_; }
    int Line() const { return line_; }  // 0: not tied to a line
    const QString& Message() const { return message_; }
    // "<file>, Zeile <line>: <message>"
    QString Text() const;

private:
    QString file_;
    int line_;
    QString message_;
};

// Reads a template; sourceName names it in errors. Throws TemplateError.
ReportTemplate ReadKxr(const QByteArray& data, const QString& sourceName);
ReportTemplate ReadKxrFile(const QString& path);
ReportTemplate ReadKxrStream(QIODevice& device, const QString& sourceName);

QByteArray WriteKxr(const ReportTemplate& report);
// Writes the file whole or not at all; false with a German message.
bool WriteKxrFile(const ReportTemplate& report, const QString& path, QString* error = nullptr);

// German names of the band kinds for the designer ("Stammdaten", ...).
QString BandKindCaption(TemplateBandKind kind);
QString ObjectKindCaption(TemplateObjectKind kind);

}  // namespace kx::reports
