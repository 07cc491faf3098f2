// Memory of the photo forms: every banded list form that prints pupil
// photos ("Schülerausweise A", "B" and "C", "Namensschilder B",
// "Schülerfotos", "Klassenliste F (mit Schülerfotos)") and the sample ID
// card template ("Schuelerausweis.kxr" of the forms collection), each over a
// class of pupils with a camera-sized photo (4000 x 3000 pixels, JPEG),
// prepared and saved as PDF.
//
// How memory is measured: each run happens in a process of its own (this
// program started again with --one-run), which writes its own peak resident
// memory (VmHWM of /proc/self/status, the high-water mark of the process's
// memory since its exec) into a file the parent reads, so a run's peak is
// its own and not the largest of all runs before it. (wait4's ru_maxrss is
// no use here: Linux carries the parent's high-water mark into a child
// started with posix_spawn, and the parent holds the camera photo it made.)
// The base is the same program started with --base-run: Qt up, the school's
// master data made, the photo file read and the rows made, but nothing
// decoded, laid out or written. The figure that counts is peak - base: what
// the run itself needs.
//
// Work items "<form>/<pupils>" at 30 and 300 pupils (KX_REPORT_BENCH_PUPILS
// picks one count instead); counters: peak_MB, base_MB, over_base_MB,
// pdf_MB (the written file), photo_KB (one photo file), pages.
// The target: over_base_MB within 200 at both sizes, pdf_MB under 10 at 30.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/domain/qvschule.h"
#include "platform/reports/banded_dataset.h"
#include "platform/reports/page_renderer.h"
#include "platform/reports/template_report.h"
#include "reports/list_forms/qr_karten.h"
#include "reports/list_forms/qr_klassenlisten.h"

namespace {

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

// The pupils of the class for the template, each with the photo.
class TemplateClassRows : public kx::reports::TemplateDataset {
public:
    TemplateClassRows(int count, QByteArray photo)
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

// The same pupils as rows of the banded forms (the columns the photo forms
// print).
std::unique_ptr<kx::reports::MemoryBandDataSet> BandedClassRows(int count, const QByteArray& photo) {
    auto rows = std::make_unique<kx::reports::MemoryBandDataSet>(
        QStringList{"ID", "Name", "Vorname", "Klasse", "Geschlecht", "Geburtsdatum", "Geburtsort", "Strasse", "PLZ",
                    "Ort", "Telefon1", "EB1Name", "Staat", "Religion", "Zugangdatum", "Bild"});
    for (int i = 0; i < count; ++i)
        rows->AddRow({i + 1, QStringLiteral("Schüler %1").arg(i + 1), QStringLiteral("Kim"), QStringLiteral("5a"),
                      i % 2 == 0 ? QStringLiteral("M") : QStringLiteral("W"), QDate(2014, 3, 1 + i % 28),
                      QStringLiteral("Musterstadt"), QStringLiteral("Bachweg 3"), QStringLiteral("12345"),
                      QStringLiteral("Musterstadt"), QStringLiteral("0511 4711"), QStringLiteral("Muster"),
                      QStringLiteral("D"), QStringLiteral("RK"), QDate(2020, 8, 1), photo});
    return rows;
}

struct FormCase {
    const char* item;     // the work item's name
    const char* caption;  // what the user chose
    std::function<std::unique_ptr<kx::TListForm>()> make;  // nullptr: the template
};

const std::vector<FormCase>& Forms() {
    static const std::vector<FormCase> forms{
        {"AusweiseA", "Schülerausweise A", [] { return std::make_unique<kx::TfrmQRAusweiseA>(nullptr); }},
        {"AusweiseB", "Schülerausweise B", [] { return std::make_unique<kx::TfrmQRAusweiseB>(nullptr); }},
        {"AusweiseC", "Schülerausweise C", [] { return std::make_unique<kx::TfrmQRAusweise2>(nullptr); }},
        {"NamensschilderB", "Namensschilder B", [] { return std::make_unique<kx::TfrmQRNamensschilderB>(nullptr); }},
        {"Fotoliste", "Schülerfotos", [] { return std::make_unique<kx::TfrmQRFotoliste>(nullptr); }},
        {"KlassenlisteF", "Klassenliste F (mit Schülerfotos)",
         [] { return std::make_unique<kx::TfrmQRKlassenlisteFoto>(nullptr); }},
        {"TemplateAusweis", "Schuelerausweis.kxr", nullptr},
    };
    return forms;
}

const FormCase* FindForm(const char* item) {
    for (const FormCase& f : Forms())
        if (std::strcmp(f.item, item) == 0) return &f;
    return nullptr;
}

void MakeSchool() {
    kx::CreateQVSchule();
    kx::QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
    kx::QVSchule().Strasse = QStringLiteral("Bachweg 3");
    kx::QVSchule().PLZ = QStringLiteral("12345");
    kx::QVSchule().Ort = QStringLiteral("Musterstadt");
    kx::QVSchule().Telefon = QStringLiteral("0511 4711");
}

QByteArray ReadPhoto(const char* photoFile) {
    QFile file(QString::fromLocal8Bit(photoFile));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The base of a run: everything but the run itself. 0 on success.
int BaseRun(const char* photoFile, int pupils) {
    MakeSchool();
    const QByteArray photo = ReadPhoto(photoFile);
    if (photo.isEmpty()) return 2;
    auto rows = BandedClassRows(pupils, photo);
    TemplateClassRows templateRows(pupils, photo);
    return rows->RowCount() == pupils ? 0 : 4;
}

// The run of the child process: the form over the pupils, prepared and
// written as PDF; 0 when the PDF was written.
int OneRun(const char* item, const char* photoFile, int pupils, const char* pdfFile) {
    const FormCase* form = FindForm(item);
    if (form == nullptr) return 5;
    MakeSchool();
    const QByteArray photo = ReadPhoto(photoFile);
    if (photo.isEmpty()) return 2;
    const QString pdf = QString::fromLocal8Bit(pdfFile);
    QString error;
    if (!form->make) {
        TemplateClassRows rows(pupils, photo);
        kx::reports::TemplateReport report;
        report.LoadFromFile(
            QStringLiteral(KX_SOURCE_DIR "/resources/musterformulare/Schuelerformulare/Schuelerausweis.kxr"));
        report.RegisterDataset(&rows);
        report.Prepare();
        return report.ExportPdf(pdf, &error) ? 0 : 3;
    }
    auto rows = BandedClassRows(pupils, photo);
    std::unique_ptr<kx::TListForm> list = form->make();
    list->QR.SetDataSet(rows.get());
    list->QR.Prepare();
    return kx::reports::WritePdf(list->QR.Pages(), pdf, {}, &error) ? 0 : 3;
}

// The process's peak resident memory in kB (VmHWM), -1 when unknown.
long PeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writes the peak into the file the parent named (KX_REPORT_BENCH_PEAK).
int ReportPeak(int result) {
    if (const char* file = std::getenv("KX_REPORT_BENCH_PEAK")) {
        QFile out(QString::fromLocal8Bit(file));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(QByteArray::number(PeakKb()));
    }
    return result;
}

// Starts this program again with the arguments; the child's peak resident
// memory in MB, or -1 when it failed.
double ChildPeakMb(const std::vector<std::string>& arguments) {
    QTemporaryDir dir;
    const QString peakFile = dir.filePath(QStringLiteral("peak"));
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "KX_REPORT_BENCH_PEAK=", 21) != 0) environment.emplace_back(*e);
    environment.push_back("KX_REPORT_BENCH_PEAK=" + peakFile.toStdString());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    QFile peak(peakFile);
    if (!peak.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const long kb = peak.readAll().trimmed().toLong(&ok);
    return ok && kb > 0 ? static_cast<double>(kb) / 1024.0 : -1;
}

// The photo file, made once for all items.
struct PhotoFile {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
    PhotoFile() {
        const QByteArray photo = CameraPhoto();
        path = dir.filePath(QStringLiteral("foto.jpg"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(photo) == photo.size()) bytes = photo.size();
    }
};
PhotoFile& Photo() {
    static PhotoFile photo;
    return photo;
}

void PhotoForm(benchmark::State& state, const char* item) {
    PhotoFile& photo = Photo();
    if (photo.bytes == 0) {
        state.SkipWithError("the photo could not be written");
        return;
    }
    const int pupils = static_cast<int>(state.range(0));
    const std::string count = std::to_string(pupils);
    const QString pdf = photo.dir.filePath(QStringLiteral("%1-%2.pdf").arg(QLatin1String(item)).arg(pupils));
    const double base = ChildPeakMb({"--base-run", photo.path.toStdString(), count});
    double peak = 0;
    for (auto _ : state) {
        const double mb = ChildPeakMb({"--one-run", item, photo.path.toStdString(), count, pdf.toStdString()});
        if (mb < 0 || base < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        peak = std::max(peak, mb);
    }
    state.counters["peak_MB"] = peak;
    state.counters["base_MB"] = base;
    state.counters["over_base_MB"] = peak - base;
    state.counters["pdf_MB"] = static_cast<double>(QFileInfo(pdf).size()) / (1024.0 * 1024.0);
    state.counters["photo_KB"] = static_cast<double>(photo.bytes) / 1024.0;
    state.counters["pupils"] = pupils;
}

void RegisterAll() {
    std::vector<int> sizes{30, 300};
    if (const char* set = std::getenv("KX_REPORT_BENCH_PUPILS"); set != nullptr && std::atoi(set) > 0)
        sizes = {std::atoi(set)};
    for (const FormCase& form : Forms()) {
        auto* b = benchmark::RegisterBenchmark(form.item, [item = form.item](benchmark::State& state) {
            PhotoForm(state, item);
        });
        for (int n : sizes) b->Arg(n);
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--base-run") == 0) return ReportPeak(BaseRun(argv[2], std::atoi(argv[3])));
    if (argc >= 6 && std::strcmp(argv[1], "--one-run") == 0)
        return ReportPeak(OneRun(argv[2], argv[3], std::atoi(argv[4]), argv[5]));
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
