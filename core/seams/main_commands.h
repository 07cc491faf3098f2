#pragma once
// The main window's commands by name: every ribbon button, menu entry and
// status-bar panel of TfrmMain hands its click to this registry under its
// object name ("btSuchen", "mnuBeenden", "StatusPanel3" ...). It is the
// window's only registry: the window and every feature register the work of
// their commands here, from their install functions.
//
// Run(name) in order:
//   1. no work registered under the name: the not-yet notice names the
//      caption handed in, else the caption the caption lookup gives, else
//      the name; nothing else runs;
//   2. with a policy set: the policy gets the name and the work and decides
//      what runs around it (the main window's command table: administrator
//      gate, read-only guard with the pending post, the work, the
//      after-steps; records/main_window/main_command_table.h);
//   3. without a policy: the work alone;
//   4. whatever the policy or the work throws ends the command, not the
//      program: a message box (CommandFailureText) names the command and
//      the error, and the program goes on.
// The policy applies to every registered name alike, whoever registered it
// and whether it was registered before or after the policy was set.
#include <QString>
#include <functional>
#include <map>

namespace kx {

// The message of step 4: the command's caption (or name) and the error.
QString CommandFailureText(const QString& what, const QString& error);

class TMainCommands {
public:
    using Handler = std::function<void()>;
    using Policy = std::function<void(const QString& objectName, const Handler& work)>;
    using CaptionLookup = std::function<QString(const QString& objectName)>;

    // Replaces an earlier handler of the name; an empty handler removes it.
    void Register(const QString& name, Handler handler);
    bool IsRegistered(const QString& name) const;

    // What runs around every registered work (step 2 above); an empty
    // policy runs the work alone.
    void SetPolicy(Policy policy);
    // The caption of a name for the not-yet notice; an empty answer falls
    // back to the name.
    void SetCaptionLookup(CaptionLookup lookup);

    // Runs the command as described at the top of this file. True when work
    // was registered under the name (and handed to the policy).
    bool Run(const QString& name, const QString& caption = {}) const;

private:
    void ShowCommandFailure(const QString& name, const QString& caption, const QString& error) const;

    std::map<QString, Handler> handlers_;
    Policy policy_;
    CaptionLookup captions_;
};

}  // namespace kx
