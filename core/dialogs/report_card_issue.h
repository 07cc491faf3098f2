#pragma once
// What the school master data dialog hands to the report-card context when
// it is confirmed: the place of issue, the issue date and the conference
// date of the current half-year. The report-card context takes them over
// (SetReportCardIssue); the last values handed over can be read back.
#include <QString>
#include <functional>

namespace kx {

struct ReportCardIssue {
    QString Ausstellungsort;
    double Ausstellungsdatum = 0;
    double Konferenzdatum = 0;
};

// Hands the values to the report-card context's receiver and keeps them.
void SetReportCardIssue(const ReportCardIssue& issue);
// The values last handed over (empty before).
const ReportCardIssue& LastReportCardIssue();
// The report-card context installs its receiver here; an empty function
// removes it. Returns the previous receiver.
std::function<void(const ReportCardIssue&)> SetReportCardIssueReceiver(
    std::function<void(const ReportCardIssue&)> receiver);

}  // namespace kx
