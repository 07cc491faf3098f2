#pragma once
// What the word processor's further dialogs share: the German form with
// "&OK" and "Abbrechen", length fields in the language module's unit,
// colour fields, running a form until what was typed is valid, and a walk
// over every paragraph of a document.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/wordproc/wp_document.h"

class QFormLayout;
class QLineEdit;
class QWidget;

namespace kx::wpdlg {

// Sets the caption, adds the OK and cancel buttons (object names "btnOK",
// "btnCancel") below and returns the form above them.
QFormLayout* MakeForm(QDialog* dialog, const QString& caption);
QLineEdit* MakeLengthEdit(QWidget* parent, const QString& name);
// Reads a length; the message names the value and the field.
bool ReadLengthField(const QLineEdit* edit, const QString& label, int& twips, QString* error,
                     bool allowNegative = false);
// "#rrggbb" for a colour value ($00BBGGRR).
QString ColorToText(uint32_t color);
// An empty field is no colour (has = false); text that is no colour is an
// error.
bool ReadColorField(const QLineEdit* edit, bool& has, uint32_t& color, QString* error);
// Runs the form through the UI services until collect accepts what was
// typed (true) or the user cancels (false); each refusal is shown.
bool RunUntilValid(QDialog& dialog, const std::function<bool(QString*)>& collect);
// Every paragraph of the body and of the other text elements, children
// included.
void ForEachParagraph(TWPDocument& doc, const std::function<void(TWPParagraph&)>& visit);

}  // namespace kx::wpdlg
