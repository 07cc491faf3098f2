// Memory of a template run with photos: the sample ID card template
// ("Schuelerausweis.kxr" of the forms collection) over a class of pupils,
// each with a camera-sized photo (4000 x 3000 pixels, JPEG), prepared and
// saved as PDF. Each run happens in a process of its own (this program
// started again with --one-run), so that its peak resident memory is its own
// and not the largest of all runs before it.
//
// Work items (KX_REPORT_BENCH_PUPILS pupils, 30 unless set):
//   IdCardsWithCameraPhotos  the class run; counters: peak_MB (the child's
//                            peak resident memory), base_MB (the same
//                            program started without a run), photo_KB (the
//                            size of one photo file)
// The target: a peak below 300 MB for 30 pupils.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/reports/template_report.h"

namespace {

int Pupils() {
    const char* set = std::getenv("KX_REPORT_BENCH_PUPILS");
    const int n = set != nullptr ? std::atoi(set) : 0;
    return n > 0 ? n : 30;
}

// A photo as a camera makes it: 4000 x 3000 pixels with some detail, so the
// JPEG has a realistic size.
QByteArray CameraPhoto() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(180, 160, 140));
    QPainter painter(&image);
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i) {
        painter.setPen(QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
        painter.drawLine(random.bounded(4000), random.bounded(3000), random.bounded(4000), random.bounded(3000));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// The pupils of the class, each with the photo.
class ClassRows : public kx::reports::TemplateDataset {
public:
    ClassRows(int count, QByteArray photo)
        : TemplateDataset(QStringLiteral("rptDBDataset1")), count_(count), photo_(std::move(photo)) {}
    void First() override { row_ = 0; }
    void Next() override { ++row_; }
    bool Eof() const override { return row_ >= count_; }
    bool Value(const QString& field, QVariant& value) const override {
        if (field == QLatin1String("Bild")) value = photo_;
        else if (field == QLatin1String("Name")) value = QStringLiteral("Schüler %1").arg(row_ + 1);
        else if (field == QLatin1String("Vorname")) value = QStringLiteral("Kim");
        else if (field == QLatin1String("Klasse")) value = QStringLiteral("5a");
        else if (field == QLatin1String("ID")) value = row_ + 1;
        else return false;
        return true;
    }

private:
    int count_;
    int row_ = 0;
    QByteArray photo_;
};

// The run of the child process; 0 when the PDF was written.
int OneRun(const char* photoFile, const char* pdfFile) {
    QFile file(QString::fromLocal8Bit(photoFile));
    if (!file.open(QIODevice::ReadOnly)) return 2;
    ClassRows rows(Pupils(), file.readAll());
    kx::reports::TemplateReport report;
    report.LoadFromFile(QStringLiteral(KX_SOURCE_DIR "/resources/musterformulare/Schuelerformulare/Schuelerausweis.kxr"));
    report.RegisterDataset(&rows);
    report.Prepare();
    QString error;
    return report.ExportPdf(QString::fromLocal8Bit(pdfFile), &error) ? 0 : 3;
}

// Starts this program again with the arguments; the child's peak resident
// memory in MB, or -1 when it failed.
double ChildPeakMb(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void IdCardsWithCameraPhotos(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray photo = CameraPhoto();
    const QString photoFile = dir.filePath(QStringLiteral("foto.jpg"));
    {
        QFile f(photoFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size()) {
            state.SkipWithError("the photo could not be written");
            return;
        }
    }
    const std::string pdf = dir.filePath(QStringLiteral("ausweise.pdf")).toStdString();
    const double base = ChildPeakMb({"--base-run"});
    double peak = 0;
    for (auto _ : state) {
        const double mb = ChildPeakMb({"--one-run", photoFile.toStdString(), pdf});
        if (mb < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        peak = std::max(peak, mb);
    }
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
    state.counters["photo_KB"] = static_cast<double>(photo.size()) / 1024.0;
    state.counters["pupils"] = Pupils();
}
BENCHMARK(IdCardsWithCameraPhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--base-run") == 0) return 0;
    if (argc >= 4 && std::strcmp(argv[1], "--one-run") == 0) return OneRun(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
