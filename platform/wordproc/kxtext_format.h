#pragma once
// The native text format in the word processor's format registry: the
// format names "KXTEXT" and "KXT" (without regard to case), writer options
// after a "-" as lower-case words each ended by "," ("KXTEXT-abbreviated,"
// "KXTEXT-nosectiondata,"), and detection of the format by
// "<!KxText_Format" anywhere in the part of a file given to the detector.
#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include "platform/wordproc/kxtext_reader.h"
#include "platform/wordproc/kxtext_writer.h"

namespace kx {

// True when format names this format; options (when given) get what the
// name carries.
bool KxTextIsFormat(QStringView format, TKxTextWriteOptions* options = nullptr);
bool KxTextDetect(QByteArrayView head);

// Saves in the format named; empty (nothing written) when the name is not
// this format's.
QByteArray KxTextSave(const TWPDocument& doc, QStringView format = u"KXTEXT");
// Loads data with format "AUTO" (detection) or a name of this format; false
// when the data is not for this reader.
bool KxTextLoad(TWPDocument& doc, QByteArrayView data, QStringView format = u"AUTO",
                const TKxTextReadOptions& options = {});

}  // namespace kx
