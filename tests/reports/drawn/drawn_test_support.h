#pragma once
// What the tests of the drawn forms share: answers to the input boxes and to
// the preview window (whose pages are kept as their text dump), and look-ups
// of dump lines.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <memory>

#include "platform/reports/page_dump.h"
#include "platform/reports/page_preview.h"
#include "reports/drawn/frm_qv_gm_preview.h"
#include "reports/drawn/qv_gm_print.h"
#include "support_app/scripted_ui_services.h"

namespace kxtest {

// A control of a form by its object name (the test fails without it).
template <class T>
T* Child(QObject& form, const char* name) {
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Types the text into an input box (its prompt must contain expect) and
// confirms it; *shown receives the text the box offered.
inline void AnswerInput(kx::ScriptedUiServices& ui, const QString& text, const QString& expect = {},
                        std::shared_ptr<QString> shown = nullptr) {
    ui.AnswerDialog(
        [text, shown](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edValue"));
            if (edit == nullptr) return static_cast<int>(QDialog::Rejected);
            if (shown) *shown = edit->text();
            edit->setText(text);
            return static_cast<int>(QDialog::Accepted);
        },
        expect);
}

inline void CancelInput(kx::ScriptedUiServices& ui, const QString& expect = {}) {
    ui.AnswerDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); }, expect);
}

// What the preview window showed when it was opened.
struct SeenPreview {
    bool shown = false;
    QString windowTitle;
    QString dump;
    int pages = 0;
    QString status0;
    QString status1;
    bool thumbnails = false;
    bool previousEnabled = false;
    bool nextEnabled = false;
};

// Answers the preview window: notes what it shows, runs more on it (a
// click, a print), then closes it.
inline void AnswerPreview(kx::ScriptedUiServices& ui, std::shared_ptr<SeenPreview> seen,
                          std::function<void(kx::TfrmQVGmPreview&)> more = {}) {
    ui.AnswerDialog(
        [seen, more](QDialog& dialog) {
            auto* form = dynamic_cast<kx::TfrmQVGmPreview*>(&dialog);
            if (form == nullptr) return static_cast<int>(QDialog::Rejected);
            seen->shown = true;
            seen->windowTitle = form->windowTitle();
            seen->dump = kx::reports::DumpStore(form->Store());
            seen->pages = form->Store().PageCount();
            seen->status0 = form->StatusPanel(0)->text();
            seen->status1 = form->StatusPanel(1)->text();
            seen->thumbnails = Child<kx::reports::PagePreview>(*form, "gmPV")->ThumbnailsVisible();
            seen->previousEnabled = Child<QToolButton>(*form, "btPreviousPage")->isEnabled();
            seen->nextEnabled = Child<QToolButton>(*form, "btNextPage")->isEnabled();
            if (more) more(*form);
            return static_cast<int>(QDialog::Rejected);
        },
        QStringLiteral("Druckvorschau"));
}

// The lines of the dump that contain every fragment.
inline QStringList Lines(const QString& dump, const QStringList& fragments) {
    QStringList out;
    for (const QString& line : dump.split(QLatin1Char('\n')))
        if (std::all_of(fragments.begin(), fragments.end(), [&](const QString& f) { return line.contains(f); }))
            out << line;
    return out;
}

// The dump of one page (1-based) out of a store dump.
inline QString PageOf(const QString& dump, int page) {
    const int start = dump.indexOf(QStringLiteral("page %1 ").arg(page));
    if (start < 0) return QString();
    const int end = dump.indexOf(QStringLiteral("\npage %1 ").arg(page + 1), start);
    return end < 0 ? dump.mid(start) : dump.mid(start, end - start + 1);
}

// The text primitive's line as the dump writes it, for a text in Arial.
inline QString ArialText(double xMm, double yMm, const QString& anchor, double pt, bool bold, const QString& text,
                         bool rotated = false) {
    return QStringLiteral("text - at %1,%2 anchor=%3%4 font=\"Arial\"->\"Liberation Sans\" %5pt%6 \"%7\"")
        .arg(QString::number(xMm, 'f', 2), QString::number(yMm, 'f', 2), anchor,
             rotated ? QStringLiteral(" rotated") : QString(), QString::number(pt, 'g', 4),
             bold ? QStringLiteral(" bold") : QString(), text);
}

}  // namespace kxtest
