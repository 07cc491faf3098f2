/*
 * Provides a row of six buttons that move through a dataset and post or cancel its edits. The
 * constructor builds the buttons from a table that pairs each with a step function, and a click
 * passes that step to Run. PlaceNavigator is the entry point for the forms. The dataset is held by
 * reference and must outlive the widget.
 */
#include "records/editor/record_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <exception>

namespace kx {

using kxplatform::TDataSetState;

TRecordNavigator::TRecordNavigator(kxplatform::TDataSet& dataSet, QWidget* parent)
    : QWidget(parent), dataSet_(dataSet) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    struct Button {
        const char* name;
        const char* text;
        const char* hint;
        // A plain function pointer is enough because the steps capture nothing; the dataset comes
        // in as the argument.
        void (*step)(kxplatform::TDataSet&);
    };
    static const Button kButtons[] = {
        {"btFirst", "|<", "Erster Datensatz", [](kxplatform::TDataSet& d) { d.First(); }},
        {"btPrior", "<", "Vorheriger Datensatz", [](kxplatform::TDataSet& d) { d.Prior(); }},
        {"btNext", ">", "Nächster Datensatz", [](kxplatform::TDataSet& d) { d.Next(); }},
        {"btLast", ">|", "Letzter Datensatz", [](kxplatform::TDataSet& d) { d.Last(); }},
        {"btPost", "\u2713", "Speichern", [](kxplatform::TDataSet& d) {
             // Saving outside an edit or insert does nothing, so the button can be pressed in any
             // state; cancelling has the same test.
             if (d.State() == TDataSetState::dsEdit || d.State() == TDataSetState::dsInsert) d.Post();
         }},
        {"btCancel", "\u2717", "Abbrechen", [](kxplatform::TDataSet& d) {
             if (d.State() == TDataSetState::dsEdit || d.State() == TDataSetState::dsInsert) d.Cancel();
         }},
    };
    for (const Button& b : kButtons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromUtf8(b.text));
        button->setToolTip(QString::fromUtf8(b.hint));
        layout->addWidget(button);
        auto step = b.step;
        connect(button, &QToolButton::clicked, this, [this, step] { Run(step); });
    }
}

void TRecordNavigator::Run(void (*step)(kxplatform::TDataSet&)) {
    // A closed dataset has no record to move to, so the click is ignored.
    if (!dataSet_.Active()) return;
    try {
        step(dataSet_);
    } catch (const std::exception&) {
        // Failed posts and moves were reported by the dataset's events.
    }
}

void PlaceNavigator(QWidget* panel, kxplatform::TDataSet& dataSet) {
    // The panel must not have a layout yet, as Qt would not install a second one. The panel
    // becomes the navigator's parent and deletes it.
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new TRecordNavigator(dataSet, panel);
    navigator->setObjectName(QStringLiteral("dbNav"));
    layout->addWidget(navigator);
}

}  // namespace kx
