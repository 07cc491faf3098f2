#pragma once
// Scanning through SANE, without widgets: the devices SANE offers, and one
// page acquired at the wanted settings as a black-and-white picture.
// Each call starts SANE and ends it again, so nothing of it stays open
// between scans (and a test's SANE_CONFIG_DIR applies to every call).
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace kx {

struct ScannerDevice {
    QString name;         // what SANE opens ("test:0", "escl:http://...")
    QString description;  // vendor and model
};

struct ScanRequest {
    QString device;
    int dpi = 300;
    bool blackAndWhite = true;  // line art, else grey (stored as black and white all the same)
};

// The devices; empty with the reason in error when SANE could not start.
std::vector<ScannerDevice> ListScanners(QString* error = nullptr);
// One page as QImage::Format_Mono (index 1 black) with the resolution set;
// progress gets the percentage read. A null image and the reason in error
// (German) when scanning failed.
QImage ScanPage(const ScanRequest& request, const std::function<void(int)>& progress, QString* error);

}  // namespace kx
