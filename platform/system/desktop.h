#pragma once
// What the program asks of the desktop: opening a file or web address with
// the user's chosen program, moving to the trash, playing a sound, and
// whether the user administers this machine. Each is a small interface with
// the real form (Qt and the system) and a recording stand-in for tests.
//
// Nothing here runs a command line: files and addresses are handed to
// QDesktopServices as URLs, so a name can never become a command.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace kx {

class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Opens the address (web page, mailto:, local file URL) with the user's
    // program for it; false when the desktop refused.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

class Trash {
public:
    virtual ~Trash() = default;
    // Moves the file or folder (a link itself, never its target) to the
    // user's trash; false when that failed.
    virtual bool MoveToTrash(const QString& path) = 0;
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays WAVE data asynchronously, in a loop when asked; a new sound
    // replaces a playing one. Never reports an error.
    virtual void PlayWave(const QByteArray& wave, bool loop) = 0;
};

class AdminCheck {
public:
    virtual ~AdminCheck() = default;
    // The user administers this machine: root, or a member of the group
    // "sudo", "wheel" or "admin".
    virtual bool IsAdministrator() const = 0;
};

// Real forms ------------------------------------------------------------

class QtDesktopServices : public DesktopServices {
public:
    bool OpenUrl(const QUrl& url) override;
};

class SystemTrash : public Trash {
public:
    bool MoveToTrash(const QString& path) override;
};

class QtSoundPlayer : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    void PlayWave(const QByteArray& wave, bool loop) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class SystemAdminCheck : public AdminCheck {
public:
    bool IsAdministrator() const override;
};

// Stand-ins -------------------------------------------------------------

class FakeDesktopServices : public DesktopServices {
public:
    bool OpenUrl(const QUrl& url) override {
        opened << url;
        return succeed;
    }
    QList<QUrl> opened;
    bool succeed = true;
};

// Records the paths; when deleteForReal is set it removes them (never
// following links), so tests see the folder gone as with the real trash.
class FakeTrash : public Trash {
public:
    bool MoveToTrash(const QString& path) override;
    QStringList trashed;
    bool succeed = true;
    bool deleteForReal = true;
};

class FakeSoundPlayer : public SoundPlayer {
public:
    void PlayWave(const QByteArray& wave, bool loop) override {
        played << wave;
        loops << loop;
    }
    QList<QByteArray> played;
    QList<bool> loops;
};

class FakeAdminCheck : public AdminCheck {
public:
    explicit FakeAdminCheck(bool admin = false) : admin(admin) {}
    bool IsAdministrator() const override { return admin; }
    bool admin;
};

// Installed services. With nothing installed, the real forms serve.
DesktopServices& Desktop();
Trash& UserTrash();
SoundPlayer& Sound();
// Releases the real sound player (stops its sound). The program calls it
// before its application object goes; the next Sound() makes a new one.
void ReleaseSoundPlayer();
const AdminCheck& Admin();
DesktopServices* SetDesktopServices(DesktopServices* services);
Trash* SetTrash(Trash* trash);
SoundPlayer* SetSoundPlayer(SoundPlayer* player);
const AdminCheck* SetAdminCheck(const AdminCheck* check);

// Installs the given stand-ins for the lifetime of the guard.
class ScopedDesktop {
public:
    ScopedDesktop(DesktopServices* desktop, Trash* trash, SoundPlayer* sound, const AdminCheck* admin);
    ~ScopedDesktop();
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

private:
    DesktopServices* desktop_;
    Trash* trash_;
    SoundPlayer* sound_;
    const AdminCheck* admin_;
};

}  // namespace kx
