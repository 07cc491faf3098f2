#pragma once
// The dialogs of the marks (records/marking.h has the commands that show
// them):
//   TfrmDSMarkScan          the selection assistant: pupils by number or
//                           barcode into a list, marked at once, lists kept
//                           in text files;
//   TfrmDSMarkChangeKlasse  class, grade and school form of the marked;
//   TfrmDSMarkAbgang        leaving date, qualification and next school;
//   TfrmDSMarkChangeData    one text column of the marked;
//   TfrmDSSelect            single or serial print;
//   TfrmKlassenSelect       the pupils a list is printed for.
// Each form's logic runs without showing it; Execute shows it through the
// UI services.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query_component.h"

class QPushButton;

namespace Ui {
class TfrmDSMarkScan;
class TfrmDSMarkChangeKlasse;
class TfrmDSMarkAbgang;
class TfrmDSMarkChangeData;
class TfrmDSSelect;
class TfrmKlassenSelect;
}  // namespace Ui

namespace kx {

class TdmData;

// ---- the selection assistant ------------------------------------------------------------------
//
// Selection list file: one line per pupil, "ID;Name, Vorname;Klasse",
// Windows-1252, lines ended by CR LF. Reading takes the first field of each
// line only (LF alone and a missing last line end are read as well).
class TfrmDSMarkScan : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSMarkScan(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDSMarkScan() override;

    // The list cut to one empty row, the number field emptied and focused,
    // the dialog shown. True when closed with "Schließen".
    bool Execute();

    // Lists the pupil of the number or barcode (once) and, while
    // cbMarkSofort is ticked, marks it. False with a read-only database and
    // when there is no such pupil (a text that is no number, a barcode of
    // another kind than "3").
    bool AddPupilByNumber(const QString& text);

    // Enter in the number field.
    void NumberEntered();
    // "Auswahlliste speichern" / "Gespeicherte Auswahlliste öffnen".
    void SaveList();
    void OpenList();
    // "Schülerauswahl löschen", "Komplette Auswahl löschen".
    void ClearList();
    // "Aktuellen Eintrag löschen".
    void DeleteCurrentEntry();

    // The listed pupils, one "ID;Name, Vorname;Klasse" a row (rows with an
    // empty first cell left out).
    QStringList ListedRows() const;
    // The folder the save dialog starts in (the last one chosen).
    QString StartFolder;

    kxdb::TKXDBQuery QY;
    Ui::TfrmDSMarkScan* Form() const { return ui_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateCount();
    void FocusNumber();

    TdmData& dm_;
    std::unique_ptr<Ui::TfrmDSMarkScan> ui_;
};

// ---- the bulk changes ---------------------------------------------------------------------------

// What the three have in common: "&OK" beeps and asks "Möchten Sie die
// Daten wirklich bei allen markierten Schülern ändern?"; No turns OK into
// Cancel.
class TfrmDSMarkChangeBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSMarkChangeBase(QWidget* parent = nullptr);
    // True on OK after the confirmation.
    bool Execute();
    // The statement of the dialog's values, line by line.
    virtual std::vector<std::string> Statement() const = 0;
    virtual QString SuccessMessage() const = 0;
    virtual QString FailureMessage() const = 0;
    // The OK button's click.
    void OkClicked();

protected:
    // Connects "&OK" and "Abbrechen" (after setupUi).
    void ConnectButtons(QPushButton* ok, QPushButton* cancel);

private:
    bool confirmed_ = false;
};

class TfrmDSMarkChangeKlasse : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    // The built-in school forms of cbSchulform.
    static const QStringList& BuiltInSchulformen();

    explicit TfrmDSMarkChangeKlasse(QWidget* parent = nullptr);
    ~TfrmDSMarkChangeKlasse() override;
    // The school-form combo selects schulform1 among the built-in entries;
    // then the pick list replaces the entries (the text stays); the class
    // edit gets the focus.
    void Prepare(const QString& schulform1, const QStringList& schulformList);
    // A change of the class text: the grade derived from it.
    void KlasseChanged(const QString& klasse);

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkChangeKlasse* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSMarkChangeKlasse> ui_;
};

class TfrmDSMarkAbgang : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    explicit TfrmDSMarkAbgang(QWidget* parent = nullptr);
    ~TfrmDSMarkAbgang() override;
    // The qualification combo gets the codes; the picker shows today; the
    // school edit gets the focus.
    void Prepare(const QStringList& abschluesse);
    // The picker's date as a date-time value.
    double Date() const;

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkAbgang* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSMarkAbgang> ui_;
};

// What the pupil table says of a column.
struct TMarkedColumn {
    bool exists = false;
    bool isText = false;
    int size = 0;  // characters of a text column
};
using TMarkedColumnLookup = std::function<TMarkedColumn(const QString& field)>;

class TfrmDSMarkChangeData : public TfrmDSMarkChangeBase {
    Q_OBJECT
public:
    // columns: what the pupil table says of a column (unset: nothing known).
    explicit TfrmDSMarkChangeData(TMarkedColumnLookup columns, QWidget* parent = nullptr);
    ~TfrmDSMarkChangeData() override;
    // The field combo has the fixed list with "F1" chosen and the focus.
    void Prepare();
    // A field chosen: a text column shows the value edit limited to the
    // column's size, beeps and focuses it; a boolean column hides it.
    void FieldChosen(const QString& field);

    std::vector<std::string> Statement() const override;
    QString SuccessMessage() const override;
    QString FailureMessage() const override;
    Ui::TfrmDSMarkChangeData* Form() const { return ui_.get(); }

private:
    void ApplyColumn(const QString& field, bool announce);

    TMarkedColumnLookup columns_;
    std::unique_ptr<Ui::TfrmDSMarkChangeData> ui_;
};

// ---- print selections ---------------------------------------------------------------------------

class TfrmDSSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSSelect(QWidget* parent = nullptr);
    ~TfrmDSSelect() override;
    void Prepare(const QString& title, const QString& pupilName);
    // 1, 0 or -1 for the dialog's result.
    int Choice(int dialogResult) const;
    Ui::TfrmDSSelect* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSSelect> ui_;
};

class TfrmKlassenSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKlassenSelect(QWidget* parent = nullptr);
    ~TfrmKlassenSelect() override;
    // classes: the class pick list ("<Zugänger>" is put in front).
    void Prepare(const QString& title, const QStringList& classes, const QString& presetClass);
    // The class, "M*", "" or "-1" for the dialog's result.
    QString Choice(int dialogResult) const;
    Ui::TfrmKlassenSelect* Form() const { return ui_.get(); }

private:
    void UpdateCombo();
    std::unique_ptr<Ui::TfrmKlassenSelect> ui_;
};

}  // namespace kx
