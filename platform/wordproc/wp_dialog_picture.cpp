/*
 * Loads a picture file into a text object and lets the user set its size and placement.
 * WPLoadPicture does the file checks, the decoding and the natural size; LoadFile keeps its result
 * in loaded_ together with the file name in loadedFile_. That pair is the state the dialog works
 * from: the size fields take their ratio from loaded_, and Collect reads the file again when the
 * name in the field no longer equals loadedFile_. Collect works on a copy and writes the caller's
 * object only after the last check, so a refused input leaves it as it was.
 */
#include "platform/wordproc/wp_dialog_picture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "platform/ui/user_interface.h"
#include "platform/wordproc/wp_dialog_common.h"
#include "platform/wordproc/wp_language.h"

namespace kx {

namespace {
constexpr uint32_t kPicModeRelativeToPage = 0x80;
constexpr int kPicMaxNaturalWidth = 9072;  // 16 cm
constexpr int kPicMinSize = 57;            // 0,1 cm
constexpr int kPicMaxSize = 28346;         // 50 cm
constexpr int kPicMaxOffset = 56693;       // 100 cm
constexpr int kPicAllocationMb = 512;
}  // namespace

bool WPLoadPicture(const QString& fileName, TWPTextObject& object, QString* error, const TWPPictureLimits& limits) {
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        return false;
    };
    const QString shown = QFileInfo(fileName).fileName();
    QFile file(fileName);
    if (fileName.trimmed().isEmpty()) return fail(QStringLiteral("Bitte wählen Sie eine Bilddatei aus."));
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Die Datei \"%1\" lässt sich nicht öffnen.").arg(shown));
    // Checked before readAll, so a file over the limit is not read into memory.
    if (file.size() > limits.maxFileBytes)
        return fail(QStringLiteral("Die Datei \"%1\" ist zu groß (höchstens %2 MB).")
                        .arg(shown)
                        .arg(limits.maxFileBytes / (1024 * 1024)));
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) return fail(QStringLiteral("Die Datei \"%1\" lässt sich nicht lesen.").arg(shown));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides, not the extension: a JPEG file named .png is stored with type JPG.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    QByteArray type;
    if (format == "png") type = "PNG";
    else if (format == "jpeg" || format == "jpg") type = "JPG";
    else if (format == "bmp") type = "BMP";
    else return fail(QStringLiteral("Die Datei \"%1\" ist kein Bild im Format PNG, JPEG oder BMP.").arg(shown));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return fail(QStringLiteral("Das Bild \"%1\" lässt sich nicht lesen.").arg(shown));
    // The size comes from the header, so these limits apply before the pixels are decoded. The
    // product is taken in 64 bits, as 60000 x 60000 is 3.6 billion and does not fit an int.
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        static_cast<qint64>(size.width()) * size.height() > limits.maxPixels)
        return fail(QStringLiteral("Das Bild \"%1\" ist zu groß (%2 x %3 Bildpunkte, höchstens %4 x %4).")
                        .arg(shown)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(limits.maxSide));
    // The limit is static in Qt: it holds for the whole process from here on, not for this reader
    // alone.
    reader.setAllocationLimit(kPicAllocationMb);
    // The decoded image only shows that the file is readable and gives the size and resolution;
    // the object gets the original bytes.
    const QImage image = reader.read();
    if (image.isNull()) return fail(QStringLiteral("Das Bild \"%1\" lässt sich nicht lesen.").arg(shown));

    // A resolution outside 30 to 2400 dpi, 0 included, counts as 96.
    auto dpiOf = [](int dotsPerMeter) {
        const double dpi = dotsPerMeter * 0.0254;
        return dpi >= 30 && dpi <= 2400 ? dpi : 96.0;
    };
    double w = image.width() * 1440.0 / dpiOf(image.dotsPerMeterX());
    double h = image.height() * 1440.0 / dpiOf(image.dotsPerMeterY());
    if (w > kPicMaxNaturalWidth) {
        // The height goes first, since it needs the old width. At 96 dpi, 1200 x 800 pixels are
        // 18000 x 12000 twips and become 9072 x 6048.
        h = h * kPicMaxNaturalWidth / w;
        w = kPicMaxNaturalWidth;
    }
    TWPTextObject o;
    o.type = WPOBJ_Image;
    o.objClass = QStringLiteral("TWPOImage");
    // Rounding could give 0 for a very flat or narrow picture, and the ratio calculations divide
    // by these values.
    o.width = std::max(1, static_cast<int>(std::lround(w)));
    o.height = std::max(1, static_cast<int>(std::lround(h)));
    o.hasPayload = true;
    o.payload.className = QStringLiteral("TWPOImage");
    o.payload.properties.hasSignature = true;
    o.payload.properties.className = "TWPOImage";
    o.payload.pictureType = type;
    o.payload.picture = bytes;
    object = std::move(o);
    return true;
}

TWPPictureDialog::TWPPictureDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPPictureDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Bild einfügen"));
    edFile_ = new QLineEdit(this);
    edFile_->setObjectName(QStringLiteral("edFile"));
    auto* browse = new QPushButton(QStringLiteral("Durchsuchen..."), this);
    browse->setObjectName(QStringLiteral("btBrowse"));
    // Keeps Enter in a field from pressing this button.
    browse->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edFile_);
    fileRow->addWidget(browse);
    lbInfo_ = new QLabel(this);
    lbInfo_->setObjectName(QStringLiteral("lbInfo"));
    edWidth_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edWidth"));
    edHeight_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edHeight"));
    chKeepRatio_ = new QCheckBox(QStringLiteral("Seitenverhältnis beibehalten"), this);
    chKeepRatio_->setObjectName(QStringLiteral("chKeepRatio"));
    chKeepRatio_->setChecked(true);
    cbPlacement_ = new QComboBox(this);
    cbPlacement_->setObjectName(QStringLiteral("cbPlacement"));
    cbPlacement_->addItems({QStringLiteral("An der Textposition"), QStringLiteral("Frei auf der Seite")});
    edLeft_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edLeft"));
    edTop_ = wpdlg::MakeLengthEdit(this, QStringLiteral("edTop"));
    edLeft_->setText(WPFormatLength(0));
    edTop_->setText(WPFormatLength(0));
    form->addRow(QStringLiteral("Datei:"), fileRow);
    form->addRow(lbInfo_);
    form->addRow(QStringLiteral("Breite (cm):"), edWidth_);
    form->addRow(QStringLiteral("Höhe (cm):"), edHeight_);
    form->addRow(chKeepRatio_);
    form->addRow(QStringLiteral("Platzierung:"), cbPlacement_);
    form->addRow(QStringLiteral("Abstand links (cm):"), edLeft_);
    form->addRow(QStringLiteral("Abstand oben (cm):"), edTop_);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // Comparing with loadedFile_ avoids a reload on merely leaving the field, which would
    // overwrite a size typed by the user. After a failed load the previous picture stays in
    // loaded_, but the names differ, so Collect tries the new file again.
    connect(edFile_, &QLineEdit::editingFinished, this, [this] {
        QString error;
        if (edFile_->text() != loadedFile_ && !edFile_->text().trimmed().isEmpty() && !LoadFile(edFile_->text(), &error))
            lbInfo_->setText(error);
    });
    // textEdited fires for typing only, not for setText, so the two handlers cannot set each other
    // off.
    connect(edWidth_, &QLineEdit::textEdited, this, [this] { WidthEdited(); });
    connect(edHeight_, &QLineEdit::textEdited, this, [this] { HeightEdited(); });
    connect(cbPlacement_, &QComboBox::currentIndexChanged, this, [this] { PlacementChanged(); });
    PlacementChanged();
}

void TWPPictureDialog::Fill(bool onPage) {
    cbPlacement_->setCurrentIndex(onPage ? 1 : 0);
    PlacementChanged();
}

void TWPPictureDialog::PlacementChanged() {
    const bool page = cbPlacement_->currentIndex() == 1;
    edLeft_->setEnabled(page);
    edTop_->setEnabled(page);
}

void TWPPictureDialog::Browse() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Grafikdatei auswählen");
    spec.folder = edFile_->text();
    spec.filter = QStringLiteral("Bilder (*.png *.jpg *.jpeg *.bmp);;Alle Dateien (*)");
    const QString file = Ui().OpenFileName(spec);
    if (file.isEmpty()) return;
    QString error;
    if (!LoadFile(file, &error)) Ui().MessageBox(error, windowTitle(), UiIcon::Warning);
}

// Replaces the loaded picture only after the new one has been read, then puts its natural size in
// the fields, over whatever was typed there.
bool TWPPictureDialog::LoadFile(const QString& fileName, QString* error) {
    TWPTextObject o;
    if (!WPLoadPicture(fileName, o, error)) return false;
    loaded_ = std::move(o);
    loadedFile_ = fileName;
    const QSignalBlocker blocker(edFile_);
    edFile_->setText(fileName);
    edWidth_->setText(WPFormatLength(loaded_.width));
    edHeight_->setText(WPFormatLength(loaded_.height));
    lbInfo_->setText(QStringLiteral("%1, %2 x %3 cm")
                         .arg(QString::fromLatin1(loaded_.payload.pictureType), WPFormatLength(loaded_.width),
                              WPFormatLength(loaded_.height)));
    return true;
}

// The ratio comes from the loaded picture, not from the other field, so rounding errors do not add
// up while typing. A picture of 2880 x 1920 twips with a width of 5670 gets a height of 3780. Text
// that is not yet a positive length leaves the height alone.
void TWPPictureDialog::WidthEdited() {
    int w = 0;
    if (!chKeepRatio_->isChecked() || loaded_.width <= 0 || !WPParseLength(edWidth_->text(), w) || w <= 0) return;
    edHeight_->setText(WPFormatLength(static_cast<int>(std::lround(static_cast<double>(w) * loaded_.height / loaded_.width))));
}

void TWPPictureDialog::HeightEdited() {
    int h = 0;
    if (!chKeepRatio_->isChecked() || loaded_.height <= 0 || !WPParseLength(edHeight_->text(), h) || h <= 0) return;
    edWidth_->setText(WPFormatLength(static_cast<int>(std::lround(static_cast<double>(h) * loaded_.width / loaded_.height))));
}

bool TWPPictureDialog::Collect(TWPTextObject& object, QString* error) const {
    TWPTextObject o = loaded_;
    // OK can come before a typed name was loaded, or after loading it failed; the file is then
    // read here. The size fields are not refilled, so what they hold applies to the new picture.
    if (loadedFile_.isEmpty() || edFile_->text() != loadedFile_) {
        if (!WPLoadPicture(edFile_->text(), o, error)) return false;
    }
    // Empty size fields take the picture's natural size.
    int w = o.width, h = o.height;
    if ((!edWidth_->text().trimmed().isEmpty() && !wpdlg::ReadLengthField(edWidth_, QStringLiteral("Breite"), w, error)) ||
        (!edHeight_->text().trimmed().isEmpty() && !wpdlg::ReadLengthField(edHeight_, QStringLiteral("Höhe"), h, error)))
        return false;
    // Both limits are allowed values. The natural size is checked too: with empty fields, a
    // picture 3 pixels wide at 96 dpi has 45 twips and is refused.
    if (w < kPicMinSize || h < kPicMinSize || w > kPicMaxSize || h > kPicMaxSize) {
        if (error)
            *error = QStringLiteral("Breite und Höhe des Bildes müssen zwischen %1 und %2 cm liegen.")
                         .arg(WPFormatLength(kPicMinSize), WPFormatLength(kPicMaxSize));
        return false;
    }
    o.width = w;
    o.height = h;
    if (cbPlacement_->currentIndex() == 1) {
        int x = 0, y = 0;
        // Read only for the free placement, so text in the disabled fields cannot block the
        // dialog. Negative offsets are refused by ReadLengthField.
        if (!wpdlg::ReadLengthField(edLeft_, QStringLiteral("Abstand links"), x, error) ||
            !wpdlg::ReadLengthField(edTop_, QStringLiteral("Abstand oben"), y, error))
            return false;
        if (x > kPicMaxOffset || y > kPicMaxOffset) {
            if (error)
                *error = QStringLiteral("Der Abstand vom Seitenrand darf höchstens %1 cm betragen.")
                             .arg(WPFormatLength(kPicMaxOffset));
            return false;
        }
        o.relx = x;
        o.rely = y;
        o.wrap = 1;
        o.mode |= kPicModeRelativeToPage;
    } else {
        o.relx = o.rely = o.wrap = 0;
        o.mode &= ~kPicModeRelativeToPage;
    }
    object = std::move(o);
    return true;
}

// On cancel the object is left untouched; nothing here inserts it into a document.
bool TWPPictureDialog::Execute(TWPTextObject& object, bool onPage, QWidget* parent) {
    TWPPictureDialog dialog(parent);
    dialog.Fill(onPage);
    return wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(object, error); });
}

}  // namespace kx
