#pragma once
// The main window's commands by name: every ribbon button, menu entry and
// status-bar panel of TfrmMain hands its click to this registry under its
// object name ("btSuchen", "mnuBeenden", "StatusPanel3" ...). The parts
// that implement a command register its handler; a command without one
// tells the user that the function is not there yet.
#include <QString>
#include <functional>
#include <map>

namespace kx {

class TMainCommands {
public:
    using Handler = std::function<void()>;

    // Replaces an earlier handler of the name; an empty handler removes it.
    void Register(const QString& name, Handler handler);
    bool IsRegistered(const QString& name) const;
    // Runs the handler of the name; without one the not-yet notice names
    // the caption (the name when the caption is empty). True when a handler
    // ran.
    bool Run(const QString& name, const QString& caption = {}) const;

private:
    std::map<QString, Handler> handlers_;
};

}  // namespace kx
