#include "core/online/online.h"

#include <QUrl>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/settings/ini_file.h"
#include "platform/system/desktop.h"

namespace kx {

QString HelpPageAddress(const QString& page, const QString& programIni) {
    static const QString kDefaultBase = QStringLiteral("https://www.kladdix.de/");
    QString base = programIni.isEmpty()
                       ? QString()
                       : IniFile(programIni).ReadString(QStringLiteral("Hilfe"), QStringLiteral("Basisadresse")).trimmed();
    if (base.isEmpty()) base = kDefaultBase;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    if (page == u"home") return base;
    if (page == u"help") return base + QStringLiteral("hilfe/");
    if (page == u"manual") return base + QStringLiteral("download/Kladdix-Anleitung.pdf");
    if (page == u"forms") return base + QStringLiteral("formulare/");
    return {};
}

void OpenHelpPage(TQVProg& prog, const QString& page) {
    const QString address = HelpPageAddress(page, prog.GetProgramIniFileName());
    if (!address.isEmpty()) prog.OpenUrl(address);
}

void OpenFormsFolder(const QString& formsFolder) {
    Desktop().OpenUrl(QUrl::fromLocalFile(NativePath(formsFolder)));
}

}  // namespace kx
