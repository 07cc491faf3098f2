/*
 * Keeps the last issue values in one global and passes each new set on to the single installed
 * receiver.
 */
#include "core/dialogs/report_card_issue.h"

#include <utility>

namespace kx {

namespace {
ReportCardIssue gLast;
std::function<void(const ReportCardIssue&)> gReceiver;
}  // namespace

void SetReportCardIssue(const ReportCardIssue& issue) {
    // Stored before the call, so a receiver that asks LastReportCardIssue already sees the new
    // values.
    gLast = issue;
    if (gReceiver) gReceiver(issue);
}

const ReportCardIssue& LastReportCardIssue() { return gLast; }

std::function<void(const ReportCardIssue&)> SetReportCardIssueReceiver(
    std::function<void(const ReportCardIssue&)> receiver) {
    return std::exchange(gReceiver, std::move(receiver));
}

}  // namespace kx
