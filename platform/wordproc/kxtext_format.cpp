/*
 * Recognises the names of the native text format and passes the work on to its writer or reader.
 * Saving and loading by name both go through KxTextIsFormat, which also fills the writer options;
 * loading with "AUTO" asks KxTextDetect instead.
 */
#include "platform/wordproc/kxtext_format.h"

#include <QString>

namespace kx {

bool KxTextIsFormat(QStringView format, TKxTextWriteOptions* options) {
    const qsizetype dash = format.indexOf(QLatin1Char('-'));
    const QStringView name = (dash < 0 ? format : format.first(dash)).trimmed();
    if (name.compare(QLatin1String("KXTEXT"), Qt::CaseInsensitive) != 0 &&
        name.compare(QLatin1String("KXT"), Qt::CaseInsensitive) != 0)
        return false;
    if (options != nullptr) {
        *options = {};
        if (dash >= 0) {
            const QString words = format.mid(dash + 1).toString().toLower();
            options->abbreviated = words.contains(QLatin1String("abbreviated,"));
            options->noSectionData = words.contains(QLatin1String("nosectiondata,"));
        }
    }
    return true;
}

bool KxTextDetect(QByteArrayView head) { return head.indexOf("<!KxText_Format") >= 0; }

QByteArray KxTextSave(const TWPDocument& doc, QStringView format) {
    TKxTextWriteOptions options;
    if (!KxTextIsFormat(format, &options)) return {};
    return TKxTextWriter(doc, options).Write();
}

bool KxTextLoad(TWPDocument& doc, QByteArrayView data, QStringView format, const TKxTextReadOptions& options) {
    if (format.compare(QLatin1String("AUTO"), Qt::CaseInsensitive) == 0) {
        if (!KxTextDetect(data)) return false;
    } else if (!KxTextIsFormat(format)) {
        return false;
    }
    TKxTextReader(doc, options).Read(data);
    return true;
}

}  // namespace kx
