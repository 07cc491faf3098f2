/*
 * Loads the key tables of the school statistics, offers the foreign languages in a picker and maps
 * school forms to statistics codes. The constructors fill the tables at once, so the shared object
 * is ready as soon as CreateQVStatistik returns. Before that, QVStatistik throws.
 */
#include "core/domain/statistik.h"

#include <memory>
#include <stdexcept>

#include "core/domain/frm_qv_statistik_sel_fremdsprache.h"
#include "core/program/qvprog.h"
#include "platform/settings/ini_file.h"

namespace kx {

namespace {

QString DefaultFileName() {
    // The program object must exist before the default constructor runs for its folder to be used.
    const QString folder = QVProg != nullptr ? QVProg->GetExeFolder() : QString();
    return folder + QStringLiteral("Statistik.txt");
}

std::unique_ptr<TStatistik> gStatistik;

}  // namespace

TStatistik::TStatistik() : TStatistik(DefaultFileName()) {}

TStatistik::TStatistik(const QString& fileName) : Dateiname(fileName) { LoadKeyTables(); }

void TStatistik::LoadKeyTables() {
    // The lists are replaced one after another, so an exception leaves the remaining ones as they
    // were. It is swallowed here so that the fallbacks below still apply.
    try {
        const IniFile ini(Dateiname);
        Staaten = ini.SectionLines(QStringLiteral("Staaten"));
        Fremdsprachen = ini.SectionLines(QStringLiteral("Fremdsprachen"));
        Muttersprachen = ini.SectionLines(QStringLiteral("Muttersprachen"));
    } catch (...) {
    }
    if (Staaten.isEmpty()) Staaten << QStringLiteral("D=Deutschland#000");
    if (Fremdsprachen.isEmpty()) Fremdsprachen << QStringLiteral("1EN=1. Fremdspr. (Pflicht) Englisch#11");
}

QString TStatistik::SelectFremdsprachen(const QString& current) const {
    TfrmQVStatistikSelFremdsprache form;
    return form.Execute(Fremdsprachen, current);
}

int TStatistik::GetSchulformCode(const QString& schulform) {
    struct Code {
        const char* schulform;
        int code;
    };
    static const Code codes[] = {{"GS", 1},        {"HS", 11},        {"RS", 12}, {"GY", 13},
                                 {"GY SEK I", 13}, {"GY SEK II", 23}, {"IHS", 19}};
    for (const Code& c : codes)
        if (schulform == QLatin1String(c.schulform)) return c.code;
    return 0;
}

TStatistik& QVStatistik() {
    if (!gStatistik) throw std::logic_error("QVStatistik is not created");
    return *gStatistik;
}

void CreateQVStatistik() { gStatistik = std::make_unique<TStatistik>(); }

void FreeQVStatistik() { gStatistik.reset(); }

}  // namespace kx
