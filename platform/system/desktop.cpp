#include "platform/system/desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <atomic>
#include <mutex>
#include <grp.h>
#include <unistd.h>
#include <vector>

#include "platform/system/private_temp.h"

namespace kx {

bool QtDesktopServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool SystemTrash::MoveToTrash(const QString& path) {
    // Without the user's data folder Qt settles on a trash relative to the
    // current folder; it is made first.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir::isAbsolutePath(data) || !QDir().mkpath(data)) return false;
    QString inTrash;
    return QFile::moveToTrash(path, &inTrash) && QDir::isAbsolutePath(inTrash);
}

struct QtSoundPlayer::State {
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<QSoundEffect> effect;
};

QtSoundPlayer::QtSoundPlayer() : state_(std::make_unique<State>()) {}
QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::PlayWave(const QByteArray& wave, bool loop) {
    // The sound effect plays from a file: the data goes to a private
    // temporary file that lives until the next sound.
    if (state_->effect) state_->effect->stop();
    state_->effect.reset();
    auto file = std::make_unique<QTemporaryFile>(PrivateTempRoot() + QStringLiteral("signal-XXXXXX.wav"));
    if (!file->open() || file->write(wave) != wave.size() || !file->flush()) return;
    auto effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(file->fileName()));
    effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    effect->play();
    state_->file = std::move(file);
    state_->effect = std::move(effect);
}

bool SystemAdminCheck::IsAdministrator() const {
    if (geteuid() == 0) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (getgroups(n, groups.data()) < 0) return false;
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const struct group* g = getgrnam(name);
        if (g == nullptr) continue;
        for (gid_t id : groups)
            if (id == g->gr_gid) return true;
    }
    return false;
}

bool FakeTrash::MoveToTrash(const QString& path) {
    trashed << path;
    if (!succeed) return false;
    if (deleteForReal) return RemoveTreeNoFollow(path);
    return true;
}

namespace {

template <typename T>
struct Slot {
    std::atomic<T*> installed{nullptr};
};

Slot<DesktopServices> g_desktop;
Slot<Trash> g_trash;
Slot<SoundPlayer> g_sound;
Slot<const AdminCheck> g_admin;

}  // namespace

DesktopServices& Desktop() {
    static QtDesktopServices real;
    DesktopServices* d = g_desktop.installed.load();
    return d ? *d : real;
}

Trash& UserTrash() {
    static SystemTrash real;
    Trash* t = g_trash.installed.load();
    return t ? *t : real;
}

namespace {

// The real player is made at the first sound and released before the
// application object goes: a sound effect destroyed by the exit handlers
// would outlive the multimedia module's sample cache and write into freed
// memory.
std::mutex g_realSoundMutex;
std::unique_ptr<QtSoundPlayer> g_realSound;

}  // namespace

SoundPlayer& Sound() {
    SoundPlayer* s = g_sound.installed.load();
    if (s != nullptr) return *s;
    std::lock_guard<std::mutex> lock(g_realSoundMutex);
    if (!g_realSound) {
        g_realSound = std::make_unique<QtSoundPlayer>();
        // Safety net for a run that ends without ReleaseSoundPlayer():
        // the post routines run while the application object is destroyed,
        // before any exit handler.
        if (QCoreApplication::instance() != nullptr) qAddPostRoutine(&ReleaseSoundPlayer);
    }
    return *g_realSound;
}

void ReleaseSoundPlayer() {
    std::unique_ptr<QtSoundPlayer> player;
    {
        std::lock_guard<std::mutex> lock(g_realSoundMutex);
        player = std::move(g_realSound);
    }
    // Destroyed outside the lock: the effect's destructor may wait for the
    // audio thread.
    player.reset();
}

const AdminCheck& Admin() {
    static SystemAdminCheck real;
    const AdminCheck* a = g_admin.installed.load();
    return a ? *a : real;
}

DesktopServices* SetDesktopServices(DesktopServices* services) { return g_desktop.installed.exchange(services); }
Trash* SetTrash(Trash* trash) { return g_trash.installed.exchange(trash); }
SoundPlayer* SetSoundPlayer(SoundPlayer* player) { return g_sound.installed.exchange(player); }
const AdminCheck* SetAdminCheck(const AdminCheck* check) { return g_admin.installed.exchange(check); }

ScopedDesktop::ScopedDesktop(DesktopServices* desktop, Trash* trash, SoundPlayer* sound, const AdminCheck* admin)
    : desktop_(SetDesktopServices(desktop)),
      trash_(SetTrash(trash)),
      sound_(SetSoundPlayer(sound)),
      admin_(SetAdminCheck(admin)) {}

ScopedDesktop::~ScopedDesktop() {
    SetDesktopServices(desktop_);
    SetTrash(trash_);
    SetSoundPlayer(sound_);
    SetAdminCheck(admin_);
}

}  // namespace kx
