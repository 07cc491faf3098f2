/*
 * Reads the built-in default lists from Qt resources and names the settings category that belongs
 * to each. Bytes are read first and then decoded and split into lines; the lines are not parsed
 * any further, so section lines and statistics codes reach the caller as they are.
 */
#include "core/settings/default_lists.h"

#include <QFile>

#include "platform/text/cp1252_codec.h"

// The resources live in the static core library: registering them here ties
// the generated resource object to every program that reads a list.
static void RegisterDefaultListResources() {
    // The static makes the registration run once, however often a resource is read. The function
    // stands outside the namespace because Q_INIT_RESOURCE must not be used inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(default_lists);
        return true;
    }();
    (void)registered;
}

namespace kx {

const std::vector<DefaultListResource>& DefaultListResources() {
    static const std::vector<DefaultListResource> lists = {
        {QStringLiteral("TXT_VorgabeSTAAT"), QStringLiteral("STAAT")},
        {QStringLiteral("TXT_VorgabeREL"), QStringLiteral("RELIGION")},
        {QStringLiteral("TXT_VorgabeRE"), QStringLiteral("FACH-RE")},
        {QStringLiteral("TXT_VorgabePF"), QStringLiteral("FACH-PF")},
        {QStringLiteral("TXT_VorgabeFS"), QStringLiteral("FACH-FS")},
        {QStringLiteral("TXT_VorgabeHS"), QStringLiteral("FACH-HS")},
        {QStringLiteral("TXT_VorgabeKURS"), QStringLiteral("KURS")},
        {QStringLiteral("TXT_VorgabePROFIL"), QStringLiteral("PROFIL")},
        {QStringLiteral("TXT_VorgabeSCHULFORM"), QStringLiteral("SCHULFORM")},
        {QStringLiteral("TXT_VorgabeABSCHLUSS"), QStringLiteral("ABSCHLUSS")},
    };
    return lists;
}

QByteArray ReadDataResource(const QString& name, bool* found) {
    RegisterDefaultListResources();
    QFile file(QStringLiteral(":/DBDATA/") + name);
    const bool ok = !name.isEmpty() && file.open(QIODevice::ReadOnly);
    if (found) *found = ok;
    return ok ? file.readAll() : QByteArray();
}

QStringList ReadDataResourceLines(const QString& name, bool* found) {
    const QByteArray bytes = ReadDataResource(name, found);
    const QString text = Cp1252ToQString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = text.size();
        qsizetype stop = end;
        // Drops the CR of a CR LF pair. For "K=Kurs\r\nB", end is 7 and stop goes from 7 to 6,
        // which gives "K=Kurs"; the next line starts at 8. An empty line in the middle is kept as
        // an empty string.
        if (stop > start && text.at(stop - 1) == QLatin1Char('\r')) --stop;
        lines.append(text.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kx
