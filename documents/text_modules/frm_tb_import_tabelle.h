#pragma once
// TfrmTBImportTabelle: the quick-entry table of text modules. Modules are
// typed or pasted from a spreadsheet (a tab-separated table on the
// clipboard) and taken into the library with "Übernehmen"; the window then
// stays open for more.
//
// The column of each role (code, area, text, rating) is found by its
// header text when a command runs, so the user may reorder the columns by
// dragging before pasting. The grid remembers the last subject area typed
// into the area column and writes it into the area of every row whose code
// is typed afterwards.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmTBImportTabelle;
}

namespace kx {

class TQVTextbausteine;

// The bracket names of spreadsheet texts as the library's placeholders:
// "[Vorname]" -> "<Schülervorname>", "[Nachname]" and "[Name]" ->
// "<Schülername>", "[Folgeklasse]" -> "<SchülerNeueStufe>", "[Wiederbeginn]"
// -> "<Konferenzdatum>", then every "[" and "]" to "<" and ">".
QString ConvertBracketPlaceholders(QString text);

class TfrmTBImportTabelle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBImportTabelle(TQVTextbausteine& library, QWidget* parent = nullptr);
    ~TfrmTBImportTabelle() override;

    // The column of a role by its header ("Kürzel", "Bereich", "Text",
    // "Wertung"); the default when no header has that text.
    int ColumnOf(const QString& header, int fallback) const;

    void btnOKClick();
    void btImportClipboardClick();
    void BereichFuerAlle();
    void btHelpClick();
    // Pastes the tab-separated table at the current cell and converts the
    // text column.
    void PasteTable(const QString& table);
    // "Zeile einfügen" (Ctrl+Einfg): an empty row above the current one;
    // "Zeile löschen" (Ctrl+Entf): the current row goes (the last one left
    // is emptied instead). Both in the grid's pop-up menu.
    void InsertRow();
    void DeleteRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    void CellEdited(int row, int column);

    std::unique_ptr<Ui::TfrmTBImportTabelle> ui_;
    TQVTextbausteine& library_;
    QString rememberedArea_;
    bool filling_ = false;
};

}  // namespace kx
