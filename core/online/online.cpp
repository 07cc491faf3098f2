#include "core/online/online.h"

#include <QDir>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string_view>

#include "core/helpers/file_helpers.h"
#include "core/online/frm_download_formulare.h"
#include "core/online/frm_hilfe_fernwartung.h"
#include "core/online/frm_updates.h"
#include "core/program/qvprog.h"
#include "core/seams/data_module.h"
#include "core/seams/main_commands.h"
#include "platform/archive/zip_archive.h"
#include "platform/net/downloader.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/mnemonics.h"
#include "platform/ui/user_interface.h"

namespace kx {

const QString kFormListPath = QStringLiteral("formulare/KDX1_Formularliste.txt");
const QString kCollectionsPath = QStringLiteral("formulare/kdx/");
const QString kUpdateInfoPath = QStringLiteral("updates/KDX1_update.inf");
const QString kRemoteSupportPath = QStringLiteral("hilfe/fernwartung");

namespace {

const QString kNotDownloaded = QStringLiteral("Die ausgewählte Formularsammlung konnte nicht heruntergeladen werden.");
const QString kNotInstalled =
    QStringLiteral("Die Formularsammlung enthält unzulässige Einträge und wurde nicht installiert.");

QString WithoutTrailingSeparator(QString path) {
    auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    while (path.size() > 1 && isSeparator(path.back())) {
        // A root keeps its separator: "/" and "C:\".
        if (path.size() == 3 && path[1] == QLatin1Char(':')) break;
        path.chop(1);
    }
    return path;
}

QString ReplaceOnce(const QString& text, const QString& prefix, const QString& folder) {
    const qsizetype at = text.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at < 0) return text;
    QString out = text;
    out.replace(at, prefix.size(), folder);
    return out;
}

void ShowNotDownloaded(const TQVProg& prog, const QString& fileName, const QString& text) {
    Ui().MessageBox(fileName + QLatin1Char('\n') + text, prog.ProductName);
}

}  // namespace

// ---- server ------------------------------------------------------------------

QString DownloadServerBase(const TQVProg& prog) {
    const QString ini = prog.GetProgramIniFileName();
    QString base = ini.isEmpty() ? QString()
                                 : IniFile(ini).ReadString(QStringLiteral("Online"), QStringLiteral("Downloadserver")).trimmed();
    // No address is built in: a server is used only when it is set.
    if (base.isEmpty()) return {};
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base;
}

QString NoDownloadServerText(const TQVProg& prog) {
    return QStringLiteral("Es ist kein Downloadserver eingestellt.\n\nTragen Sie seine Adresse (https://...) in "
                          "die Datei \u201E%1\u201C ein, im Abschnitt [Online] unter \u201EDownloadserver=\u201C.")
        .arg(QDir::toNativeSeparators(prog.GetProgramIniFileName()));
}

QString RemoteSupportAddress(const TQVProg& prog) {
    const QString home = HelpPageAddress(QStringLiteral("home"), prog);
    return home.isEmpty() ? QString() : home + kRemoteSupportPath;
}

// ---- form list -------------------------------------------------------------------

QList<FormListEntry> ParseFormList(const QByteArray& cp1252Text) {
    QList<FormListEntry> out;
    const QString text = Cp1252ToQString(std::string_view(cp1252Text.constData(), static_cast<std::size_t>(cp1252Text.size())));
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const QStringList fields = line.split(QLatin1Char(';'));
        FormListEntry e;
        e.name = fields.value(0);
        e.fileName = fields.value(2).trimmed();
        e.preTicked = fields.value(3).trimmed() == u"1";
        out << e;
    }
    return out;
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool IsFormNumber(const QString& number) {
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]+\\z"));
    return digits.match(number.trimmed()).hasMatch();
}

QString FormNumberFileName(const QString& number) {
    if (!IsFormNumber(number)) return {};
    return QStringLiteral("KDX_Formulare_") + number.trimmed() + QStringLiteral(".zip");
}

// ---- installing a collection --------------------------------------------------------

const QStringList& FormCollectionMasks() {
    static const QStringList masks = {QStringLiteral("*.wjz"), QStringLiteral("*.kxr"), QStringLiteral("*.bmp"),
                                      QStringLiteral("*.jpg"), QStringLiteral("*.wjl"), QStringLiteral("*.xqv")};
    return masks;
}

InstallResult InstallFormCollection(TQVProg& prog, const QString& zipFile, const QString& formsFolder,
                                    const QString& schoolFolder) {
    InstallResult result;
    std::unique_ptr<ZipReader> zip;
    try {
        zip = std::make_unique<ZipReader>(zipFile);
    } catch (const ZipError&) {
        return result;
    }
    if (zip->FirstEntryEncrypted()) {
        const QString password = prog.AskPassword(QStringLiteral("Dateikennwort"),
                                                  QStringLiteral("Bitte geben Sie das Kennwort zum Öffnen der Formulardatei ein."));
        zip->SetPassword(password);
        if (password.isEmpty() || !zip->FirstEntryReadable()) {
            result.outcome = InstallOutcome::WrongPassword;
            return result;
        }
    }
    bool hasLetterhead = false;
    for (const ZipEntryInfo& e : zip->Entries()) {
        const QString path = SafeEntryPath(e.name);
        if (path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).compare(QLatin1String("Briefkopf.xqv"), Qt::CaseInsensitive) == 0)
            hasLetterhead = true;
    }
    try {
        EnsureDirectory(formsFolder);
        result.files = zip->ExtractMatching(formsFolder, FormCollectionMasks(), true);
        if (hasLetterhead && !schoolFolder.isEmpty() && QFileInfo(schoolFolder).isDir()) {
            zip->ExtractMatching(schoolFolder, {QStringLiteral("Zeugniskopf.xqv"), QStringLiteral("Briefkopf.xqv")}, false);
            result.letterhead = true;
        }
    } catch (const ZipError& e) {
        result.outcome = InstallOutcome::Refused;
        result.error = MessageBytesToQString(e.what());
        return result;
    }
    result.outcome = InstallOutcome::Installed;
    return result;
}

bool DownloadFormCollection(TQVProg& prog, const QString& fileName, const QUrl& folderUrl) {
    if (!IsPlainFileName(fileName)) {
        ShowNotDownloaded(prog, fileName, kNotDownloaded);
        return false;
    }
    PrivateTempDir folder({}, QStringLiteral("Download_KDX-"));
    const QString local = folder.IsValid() ? folder.FilePath(fileName) : QString();
    const QUrl url = DownloadUrl(folderUrl.toString(), fileName);
    const bool fetched = !local.isEmpty() && Downloader().FetchToFile(url, local);
    const QString forms = prog.GetFormsFolder();
    EnsureDirectory(forms);
    if (!fetched || !QFileInfo::exists(local) || !CanWriteToFolder(forms, false)) {
        ShowNotDownloaded(prog, fileName, kNotDownloaded);
        return false;
    }
    InstallResult result;
    {
        HourglassCursor hourglass;
        result = InstallFormCollection(prog, local, forms, DataModule().GetDatabaseFolder());
    }
    switch (result.outcome) {
        case InstallOutcome::Installed: return true;
        case InstallOutcome::WrongPassword: return false;
        case InstallOutcome::NotAnArchive: ShowNotDownloaded(prog, fileName, kNotDownloaded); return false;
        case InstallOutcome::Refused: ShowNotDownloaded(prog, fileName, kNotInstalled); return false;
    }
    return false;
}

bool InstallFormCollectionFromFile(TQVProg& prog) {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Formularsammlung auswählen");
    spec.folder = prog.GetExeFolder() + QStringLiteral("Musterformulare");
    spec.filter = QStringLiteral("QVS Formularsammlung (*.qvz *.zip)");
    const QString file = Ui().OpenFileName(spec);
    if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
    const QString forms = prog.GetFormsFolder();
    EnsureDirectory(forms);
    const InstallResult result = InstallFormCollection(prog, file, forms, DataModule().GetDatabaseFolder());
    if (result.outcome == InstallOutcome::Refused) {
        ShowNotDownloaded(prog, QFileInfo(file).fileName(), kNotInstalled);
        return false;
    }
    if (result.outcome != InstallOutcome::Installed) return false;
    TaskDialogSpec done;
    done.title = prog.ProductName;
    done.instruction = QStringLiteral("Neue Formulare installiert");
    done.content = QStringLiteral("Die ausgewählten Formulare wurden in die Formularsammlung des Programms eingefügt.");
    done.icon = UiIcon::Information;
    done.commonButtons = ubOk;
    Ui().TaskDialog(done);
    return true;
}

void OpenFormsFolderGated(TQVProg& prog) {
    if (!prog.CheckAdminPassword()) return;
    EnsureDirectory(prog.GetFormsFolder());
    OpenFormsFolder(prog.GetFormsFolder());
}

// ---- update description ----------------------------------------------------------------

UpdateFolders UpdateFoldersOf(const TQVProg& prog) {
    return {prog.GetExeFolder(), prog.GetDataFolder(), prog.GetFormsFolder()};
}

QString WebUpdateConvertPrefix(const QString& path, const UpdateFolders& folders) {
    const QString program = WithoutTrailingSeparator(folders.programFolder);
    const QString parent = WithoutTrailingSeparator(GetParentDirectory(WithoutTrailingSeparator(folders.programFolder)));
    const QString data = WithTrailingBackslash(folders.dataFolder);
    const QString forms = WithTrailingBackslash(folders.formsFolder);
    QString out = path;
    out = ReplaceOnce(out, QStringLiteral("{APP}"), program);
    out = ReplaceOnce(out, QStringLiteral("{APPDIR}"), program);
    out = ReplaceOnce(out, QStringLiteral("{PARENTAPPDIR}"), parent);
    out = ReplaceOnce(out, QStringLiteral("{DATADIR}"), data);
    out = ReplaceOnce(out, QStringLiteral("{TEMPLATEDIR}"), forms);
    out = ReplaceOnce(out, QStringLiteral("{FORMULARDIR}"), forms);
    return out;
}

int CompareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong x = pa.value(i).trimmed().toLongLong();
        const qlonglong y = pb.value(i).trimmed().toLongLong();
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool ParseUpdateDescription(const QByteArray& text, const UpdateFolders& folders, UpdateDescription& out) {
    out = UpdateDescription();
    static const QRegularExpression versionForm(QStringLiteral("\\A[0-9]+(\\.[0-9]+)*\\z"));
    QString section;
    const QString body = Cp1252ToQString(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    for (QString line : body.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0) {
            out.version = value;
        } else if (section.compare(QLatin1String("Dateien"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            out.files << WebUpdateConvertPrefix(value, folders);
        }
    }
    return versionForm.match(out.version).hasMatch();
}

UpdateCheckResult CheckForUpdates(TQVProg& prog, const std::function<void()>& backupBeforeUpdate) {
    UpdateCheckResult result;
    result.installed = prog.ProductVersion;
    QByteArray text;
    if (DownloadServerBase(prog).isEmpty()) {
        result.error = NoDownloadServerText(prog);
        Ui().MessageBox(result.error, prog.ProductName, UiIcon::Information);
        return result;
    }
    if (!Downloader().Fetch(DownloadUrl(DownloadServerBase(prog), kUpdateInfoPath), text, &result.error)) {
        Ui().MessageBox(QStringLiteral("Die Updatebeschreibung konnte nicht vom Updateserver geladen werden.\n") +
                            result.error,
                        prog.ProductName, UiIcon::Error);
        return result;
    }
    UpdateDescription description;
    if (!ParseUpdateDescription(text, UpdateFoldersOf(prog), description)) {
        result.error = QStringLiteral("Die Updatebeschreibung nennt keine gültige Version.");
        Ui().MessageBox(result.error, prog.ProductName, UiIcon::Error);
        return result;
    }
    result.fetched = true;
    result.available = description.version;
    result.files = description.files;
    result.newer = CompareVersions(description.version, prog.ProductVersion) > 0;
    TaskDialogSpec spec;
    spec.title = prog.ProductName;
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    if (result.newer) {
        // The school is backed up before the user installs the update; a
        // check that finds nothing newer leaves the data folder as it was.
        if (backupBeforeUpdate) backupBeforeUpdate();
        spec.instruction = QStringLiteral("Neue Programmversion verfügbar");
        spec.content = QStringLiteral("Installierte Version: ") + result.installed +
                       QStringLiteral("<br>Verfügbare Version: ") + result.available +
                       QStringLiteral("<br><br>Bitte installieren Sie das Update mit dem Installationspaket "
                                      "oder der Paketverwaltung Ihres Systems.");
    } else {
        spec.instruction = QStringLiteral("Das Programm ist auf dem neuesten Stand");
        spec.content = QStringLiteral("Installierte Version: ") + result.installed +
                       QStringLiteral("<br><br>Es ist keine neuere Version verfügbar.");
    }
    Ui().TaskDialog(spec);
    return result;
}

// ---- help pages and the forms folder ----------------------------------------------------

namespace {

const QString kHelpSection = QStringLiteral("Hilfe");
const QString kHelpBaseKey = QStringLiteral("Basisadresse");

// The page below a base address; empty without one.
QString HelpPageBelow(const QString& page, QString base) {
    // No address is built in: the pages are opened only when it is set.
    if (base.isEmpty()) return {};
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    if (page == u"home") return base;
    if (page == u"help") return base + QStringLiteral("hilfe/");
    if (page == u"manual") return base + QStringLiteral("download/Kladdix-Anleitung.pdf");
    if (page == u"forms") return base + QStringLiteral("formulare/");
    return {};
}

QString ProgramIniBase(const QString& programIni) {
    return programIni.isEmpty() ? QString() : IniFile(programIni).ReadString(kHelpSection, kHelpBaseKey).trimmed();
}

}  // namespace

QString HelpPageAddress(const QString& page, const QString& programIni) {
    return HelpPageBelow(page, ProgramIniBase(programIni));
}

QString HelpSettingsFileName(const TQVProg& prog) {
    if (prog.Portable) return prog.GetProgramIniFileName();
    try {
        return InstallationSettings(prog.RegistryKey).FileName();
    } catch (const std::exception&) {
        return prog.GetProgramIniFileName();
    }
}

QString HelpPageAddress(const QString& page, const TQVProg& prog) {
    QString base;
    if (!prog.Portable) {
        try {
            base = InstallationSettings(prog.RegistryKey).ReadString(kHelpSection, kHelpBaseKey).trimmed();
        } catch (const std::exception&) {
            base.clear();
        }
    }
    if (base.isEmpty()) base = ProgramIniBase(prog.GetProgramIniFileName());
    return HelpPageBelow(page, base);
}

QString NoHelpAddressText(const TQVProg& prog) {
    return QStringLiteral("Es ist keine Adresse für die Hilfeseiten eingestellt.\n\nTragen Sie sie (https://...) "
                          "in Ihre Einstellungsdatei \u201E%1\u201C ein, im Abschnitt [Hilfe] unter "
                          "\u201EBasisadresse=\u201C.")
        .arg(QDir::toNativeSeparators(HelpSettingsFileName(prog)));
}

void OpenHelpPage(TQVProg& prog, const QString& page) {
    if (HelpPageAddress(QStringLiteral("home"), prog).isEmpty()) {
        Ui().MessageBox(NoHelpAddressText(prog), prog.ProductName, UiIcon::Information);
        return;
    }
    const QString address = HelpPageAddress(page, prog);
    if (address.isEmpty()) return;
    const QUrl url(address, QUrl::StrictMode);
    const bool opened = url.isValid() && url.scheme().size() > 1 ? Desktop().OpenUrl(url)
                                                                 : Desktop().OpenUrl(QUrl::fromLocalFile(NativePath(address)));
    if (opened) return;
    // No browser took the page: the user is told where the help is.
    Ui().MessageBox(QStringLiteral("Die Hilfe konnte nicht geöffnet werden, weil auf diesem Rechner kein "
                                   "Webbrowser eingerichtet ist.\n\nSie finden die Hilfe unter:\n%1")
                        .arg(address),
                    prog.ProductName, UiIcon::Warning);
}

void OpenFormsFolder(const QString& formsFolder) {
    // A folder not made yet is made, so that there is something to show.
    EnsureDirectory(formsFolder);
    if (Desktop().OpenUrl(QUrl::fromLocalFile(NativePath(formsFolder)))) return;
    // No file manager took it: the user is told where the folder is.
    Ui().MessageBox(QStringLiteral("Der Formularordner konnte nicht geöffnet werden:\n\n%1\n\n"
                                   "Auf diesem Rechner ist kein Programm eingerichtet, das Ordner öffnet. "
                                   "Öffnen Sie den Ordner bitte mit Ihrem Dateimanager.")
                        .arg(QDir::toNativeSeparators(QDir::cleanPath(formsFolder))),
                    QVProg != nullptr ? QVProg->ProductName : QString(), UiIcon::Warning);
}

// ---- the main window's commands ---------------------------------------------------------

namespace {

QString FormsFolderWithSeparator(const TQVProg& prog) {
    QString folder = prog.GetFormsFolder();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

}  // namespace

void InstallOnlineCommands(TMainCommands& commands, TQVProg& prog, QWidget* window,
                           std::function<void()> backupBeforeUpdate) {
    commands.Register(QStringLiteral("btUpdates"), [&prog, window, backup = std::move(backupBeforeUpdate)] {
        TfrmUpdates form(prog, backup, window);
        form.Execute();
    });
    commands.Register(QStringLiteral("btFernwartung"), [&prog, window] {
        TfrmHilfeFernwartung form(prog, window);
        form.Execute();
    });
    commands.Register(QStringLiteral("mnuFormularservice"), [&prog, window] {
        TfrmDownloadFormulare form(prog, window);
        form.Execute();
    });
    commands.Register(QStringLiteral("mnuFormularordner"), [&prog] { OpenFormsFolder(FormsFolderWithSeparator(prog)); });
    commands.Register(QStringLiteral("btInfo"), [&prog] { prog.ShowProgramInfo(prog.ProductName); });
    commands.Register(QStringLiteral("btDesktopsymbol"), [&prog] { prog.CreateDesktopShortcut(); });
    commands.Register(QStringLiteral("btPagerHilfe"), [&prog, window] {
        // The pager's help button: the page "Hilfe", then the program info.
        if (auto* pager = window != nullptr ? window->findChild<QTabWidget*>(QStringLiteral("AdvToolBarPager")) : nullptr) {
            for (int i = 0; i < pager->count(); ++i)
                if (WithoutMnemonic(pager->tabText(i)) == u"Hilfe") pager->setCurrentIndex(i);
        }
        prog.ShowProgramInfo(prog.ProductName);
    });
    const std::pair<const char*, const char*> helpPages[] = {
        {"mnuHomepage", "home"}, {"mnuHilfeSeite", "help"}, {"mnuAnleitung", "manual"}, {"mnuZusatzformulare", "forms"}};
    for (const auto& [objectName, page] : helpPages) {
        commands.Register(QString::fromLatin1(objectName),
                          [&prog, page = QString::fromLatin1(page)] { OpenHelpPage(prog, page); });
    }
}

}  // namespace kx
