#pragma once
// One run of a pupil import from an XML file, around TPupilImport: the wait
// window, the transaction, the error that ends the run, the rows whose
// values cannot be set, and the counts of the closing dialog.
//
//   TXmlPupilRun run(dm, title);
//   if (!run.Start()) return;                  // told the user
//   bool done = run.Each([&](TPupilImport& im) {
//       for each entry: run.SetRow(n); ... run.BeginPupil(...);
//                       if (!run.SetValues(n, who, [&]{...})) continue;
//                       im.Store();
//   });                                        // commits; false: rolled back, told
//   if (done) { result = run.Finish(); ... run.CountsHtml() ... }
#include <QString>
#include <functional>
#include <memory>

#include "exchange/exchange_file/pupil_import.h"
#include "exchange/xml/xml.h"
#include "exchange/xml/xml_file.h"

namespace kx {

class TdmData;

// "Name, Vorname" as far as known.
QString PupilLabel(const QString& name, const QString& firstName);
// The message for a file with more than MaxXmlEntries entries.
QString TooManyXmlEntriesText();
// The task dialog "Datei enthält keine verwendbaren Daten" with the
// title; extra is appended to its content.
void ShowXmlNoUsableData(const QString& title, const QString& extra);
// Loads an import file under the hourglass and checks the name of its root
// element: the root, or a null node when the file cannot be read (the
// reason told under title) or has another root (tellForeignRoot called).
// REQUIRES: doc is empty.
pugi::xml_node LoadXmlImportRoot(const QString& fileName, pugi::xml_document& doc, const char* rootName,
                                 const QString& title, const std::function<void()>& tellForeignRoot);

class TXmlPupilRun {
public:
    TXmlPupilRun(TdmData& dm, QString title);
    ~TXmlPupilRun();
    TXmlPupilRun(const TXmlPupilRun&) = delete;
    TXmlPupilRun& operator=(const TXmlPupilRun&) = delete;

    // Opens the pupil table and starts the transaction; false (told) when
    // that fails.
    bool Start();
    // The entry being read, for the message of an error that ends the run.
    void SetRow(int row) {
        row_ = row;
        if (import_) import_->SetCurrentRow(row);
    }
    // Runs the body and commits. An exception out of the body or the commit
    // rolls every row back and is told with the entry it stopped at: false.
    bool Each(const std::function<void(TPupilImport&)>& body);
    // The pupil's record in edit (found) or insert state.
    void BeginPupil(const QString& name, const QString& firstName, double birthDate);
    // Runs the setters on the begun record; a value the column refuses drops
    // the record and lists the row with the reason: false.
    bool SetValues(int row, const QString& who, const std::function<void()>& set);
    // The counts; the pupil table of the main window shows the new data.
    TXmlImportResult Finish();
    // "n Schüler wurden neu eingefügt<br>m Schüler wurden aktualisiert" and
    // the skipped rows and replaced characters (TPupilImport::SummaryHtml).
    QString CountsHtml() const { return countsHtml_; }
    // Every listed row as text lines (TPupilImport::FullList).
    const QString& FullList() const { return fullList_; }

private:
    TdmData& dm_;
    QString title_;
    std::unique_ptr<TPupilImport> import_;
    int row_ = 0;
    QString countsHtml_;
    QString fullList_;
};

}  // namespace kx
