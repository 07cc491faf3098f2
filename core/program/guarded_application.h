#pragma once
// The program's application object: every event the message loop hands to a
// window goes through notify, and an exception thrown by the code behind it
// ends only that event. The user is told in a message box (the product name
// as caption, the error as text) and the loop goes on; nothing of the
// exception leaves the loop, so no error ever ends the program.
#include <QApplication>
#include <QString>

namespace kx {

class TQVApplication : public QApplication {
public:
    TQVApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message of a failed event: the error text and the note that the
// program goes on.
QString EventFailureText(const QString& error);

}  // namespace kx
