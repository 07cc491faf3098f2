/*
 * Delivers Qt events inside a catch-all and turns what was thrown into a message box. The text
 * taken from the exception goes through ShowEventFailure, which words it with EventFailureText and
 * has its own catch-all, so a failing message box cannot throw out of notify's handlers.
 */
#include "core/program/guarded_application.h"

#include <exception>

#include "core/helpers/version_info.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

namespace kx {

namespace {

void ShowEventFailure(const QString& error) {
    try {
        Ui().MessageBox(EventFailureText(error), MessageProductName(), UiIcon::Error);
    } catch (...) {
        // Telling the user failed as well: the loop still goes on.
    }
}

}  // namespace

QString EventFailureText(const QString& error) {
    return QStringLiteral("Es ist ein Fehler aufgetreten:\n\n%1\n\nDer Vorgang wurde abgebrochen; das Programm "
                          "l\u00E4uft weiter.")
        .arg(error);
}

TQVApplication::TQVApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQVApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowEventFailure(MessageBytesToQString(e.what()));
    } catch (...) {
        ShowEventFailure(QStringLiteral("Unbekannter Fehler"));
    }
    // Reached only after an exception; false tells the sender that the event was not handled.
    return false;
}

}  // namespace kx
