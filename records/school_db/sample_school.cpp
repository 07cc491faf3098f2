/*
 * Copies the sample school's archive from the program's resources to a temporary file and extracts
 * that into the data folder.
 */
#include "records/school_db/sample_school.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <stdexcept>

#include "platform/archive/zip_archive.h"

namespace kx {

bool HasSampleSchool() { return QFile::exists(QString::fromLatin1(kSampleSchoolResource)); }

void UnpackSampleSchoolInto(const QString& dataFolder) {
    const QString target = QDir(dataFolder).filePath(QString::fromLatin1(kSampleSchoolName));
    // exists() follows links and is false for one whose target is gone, so isSymLink() catches
    // that case.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        throw std::runtime_error("Der Ordner " + QDir::toNativeSeparators(target).toStdString() +
                                 " existiert bereits und wird nicht \xC3\xBC" "berschrieben");
    QFile resource(QString::fromLatin1(kSampleSchoolResource));
    if (!resource.open(QIODevice::ReadOnly)) throw ZipError("Die Musterschule ist in diesem Programm nicht enthalten");
    // The archive reader works on files: a private copy, removed at the end.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/KDX_Musterdaten-XXXXXX.zip"));
    // Comparing the byte counts catches a short write; flush() brings buffered bytes into the file
    // before the reader opens it by name.
    if (!copy.open() || copy.write(resource.readAll()) != resource.size() || !copy.flush())
        throw ZipError("Die Musterschule konnte nicht zwischengespeichert werden");
    // Closing keeps the file on disk; it is removed when copy is destroyed, also after an
    // exception.
    copy.close();
    if (!QDir().mkpath(dataFolder))
        throw std::runtime_error("Der Datenordner " + QDir::toNativeSeparators(dataFolder).toStdString() +
                                 " kann nicht angelegt werden");
    ZipReader(copy.fileName()).ExtractAll(dataFolder, false);
}

}  // namespace kx
