#pragma once
// What the stand-ins for services of later parts of the program (lists and
// reports, data exchange, backups) have been asked, and the notice they give
// the user that a function is not there yet.
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

struct SeamCall {
    QString function;       // documented name, "Class.Method" or "Function"
    QStringList arguments;  // as text
};

// Every call a stand-in received, in order.
const std::vector<SeamCall>& SeamCalls();
void RecordSeamCall(const QString& function, const QStringList& arguments = {});
void ClearSeamCalls();

// Tells the user that the function is not available in this version yet
// (a message box titled with the product name).
void ShowNotYetAvailable(const QString& what);

}  // namespace kx
