#pragma once
// The word processor's dialogs, in German and measuring in centimetres (the
// language module's unit): page, paragraph, character and table. Each
// dialog is filled from the document model, run through the UI services,
// and collects its values back; Collect checks what was typed and leaves
// the model unchanged on an error, which it names in German.
#include <QDialog>
#include <QString>

#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_formats.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kx {

// "Seite einrichten": paper, orientation, margins, header and footer
// distances.
class TWPPageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPPageDialog(QWidget* parent = nullptr);
    void Fill(const TWPPageFormat& format);
    // False (format unchanged) with a message when a value is not a length
    // or the margins leave no room for text.
    bool Collect(TWPPageFormat& format, QString* error) const;
    // Fill, run, collect; true when confirmed and valid.
    static bool Execute(TWPPageFormat& format, QWidget* parent = nullptr);

private:
    QLineEdit *edPaperWidth_, *edPaperHeight_, *edLeft_, *edRight_, *edTop_, *edBottom_, *edHeader_, *edFooter_;
    QComboBox* cbOrientation_;
};

// "Absatz": indents, spacing, line height, alignment and keep rules.
class TWPParagraphDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPParagraphDialog(QWidget* parent = nullptr);
    void Fill(const TWPParagraph& paragraph);
    bool Collect(TWPParagraph& paragraph, QString* error) const;
    static bool Execute(TWPParagraph& paragraph, QWidget* parent = nullptr);

private:
    QLineEdit *edIndentLeft_, *edIndentRight_, *edIndentFirst_, *edSpaceBefore_, *edSpaceAfter_;
    QSpinBox* spLineHeight_;
    QComboBox* cbAlignment_;
    QCheckBox *chKeep_, *chKeepNext_;
};

// "Zeichen": font, size, styles and colour.
class TWPCharacterDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPCharacterDialog(QWidget* parent = nullptr);
    void Fill(const TWPCharStyle& style);
    bool Collect(TWPCharStyle& style, QString* error) const;
    static bool Execute(TWPCharStyle& style, QWidget* parent = nullptr);

private:
    QFontComboBox* cbFont_;
    QLineEdit* edSize_;
    QCheckBox *chBold_, *chItalic_, *chUnderline_, *chStrike_;
    QLineEdit* edColor_;
};

// "Tabelle einfügen": columns, rows and the width of the table.
class TWPTableDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPTableDialog(QWidget* parent = nullptr);
    void Fill(int columns, int rows, int widthTwips);
    bool Collect(int& columns, int& rows, int& widthTwips, QString* error) const;

private:
    QSpinBox *spColumns_, *spRows_;
    QLineEdit* edWidth_;
};

// "Kopf- und Fußzeilen": the text of a header or footer for a range of
// pages. Collect replaces the text of the element of that kind and range
// (the first section's) or adds one; an empty text removes it.
class TWPHeaderFooterDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWPHeaderFooterDialog(QWidget* parent = nullptr);
    // Shows the text of the element of the chosen kind and range.
    void Fill(const TWPDocument& doc, TWPElementKind kind, TWPRange range);
    bool Collect(TWPDocument& doc, QString* error) const;

private:
    void ShowText();
    const TWPDocument* doc_ = nullptr;
    QComboBox *cbKind_, *cbRange_;
    QPlainTextEdit* edText_;
};

// A table of rows x columns with even column widths, bordered.
std::unique_ptr<TWPParagraph> WPMakeTable(int rows, int columns, int widthTwips);

}  // namespace kx
