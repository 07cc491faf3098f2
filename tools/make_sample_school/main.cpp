// make_sample_school: writes the sample school "Musterschule" and packs it.
//
//   make_sample_school [--seed N] [--folder PARENT] [--zip FILE]
//
// --folder writes PARENT/Musterschule and keeps it; without it the school
// is written into a private temporary folder. --zip packs the school into
// FILE (below "Musterschule/"). The build runs it once to make the archive
// the program carries; the tests run it to compare two runs.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/make_sample_school/sample_school_writer.h"

namespace {

int Usage() {
    std::fputs("Aufruf: make_sample_school [--seed N] [--folder ORDNER] [--zip DATEI]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    std::uint64_t seed = kx::SampleSchoolDefaultSeed;
    QString folder, zipFile;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) return Usage();
        const QString value = args[++i];
        if (a == QLatin1String("--seed")) {
            bool ok = false;
            seed = value.toULongLong(&ok);
            if (!ok) return Usage();
        } else if (a == QLatin1String("--folder")) {
            folder = value;
        } else if (a == QLatin1String("--zip")) {
            zipFile = value;
        } else {
            return Usage();
        }
    }
    if (folder.isEmpty() && zipFile.isEmpty()) return Usage();
    try {
        QTemporaryDir work;
        const QString parent = folder.isEmpty() ? work.path() : folder;
        if (parent.isEmpty() || (folder.isEmpty() && !work.isValid())) throw std::runtime_error("no work folder");
        const kx::SampleSchoolCounts counts = kx::WriteSampleSchool(parent, seed);
        if (!zipFile.isEmpty()) kx::ZipSampleSchool(parent, zipFile);
        std::printf("Musterschule: %d Schüler (%d aktuell), %d Fehlzeiten, %d Dokumente\n", counts.pupils,
                    counts.presentPupils, counts.absences, counts.documents);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_school: %s\n", e.what());
        return 1;
    }
}
