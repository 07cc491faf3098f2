/*
 * Edits one text module in a dialog that works directly on the caller's library. FillNew or
 * FillExisting must run before the dialog is shown, because they set the edited index that
 * btnOKClick uses to choose between adding and overwriting. Key presses in the code field are
 * filtered in eventFilter, while pasted text is cleaned in the textEdited handler. EditNew and
 * EditAt at the end tie the steps together: build the form, fill it, run it, then let Collect
 * judge the result. The font size lives in a function-local static and so outlasts the single
 * form.
 */
#include "documents/text_modules/frm_tb_edit_ex.h"

#include <QKeyEvent>
#include <QMenu>
#include <utility>
#include <vector>

#include "documents/text_modules/text_modules.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_tb_edit_ex.h"

namespace kx {
namespace {

int& TbEditFontSizeMemory() {
    static int size = 10;
    return size;
}

// The entries of the variables menu, by sub-menu.
const std::pair<const char*, std::vector<const char16_t*>>& TbEditVariableGroup(int i) {
    static const std::pair<const char*, std::vector<const char16_t*>> groups[] = {
        {"Schüler",
         {u"<Schülername>", u"<Schülervorname>", u"<Schülernames>", u"<Schülervornames>", u"<SchülerGeburtsjahr>",
          u"<SchülerGeburtsdatum>", u"<SchülerGeburtsort>", u"<SchülerSchulform>", u"<SchülerStufe>",
          u"<SchülerNeueStufe>", u"<SchülerKlasse>", u"<SchülerEinschuljahr>", u"<SchülerZugangdatum>",
          u"<SchülerAbgangdatum>", u"<SchülerAbgangjahr>", u"<SchülerZugangjahr>", u"<SchülerAbschluss>",
          u"<SchülerAusbildungsberuf>", u"<Er/Sie>", u"<Sein/Ihr>", u"<Text-Junge/Text-Mädchen>"}},
        {"Schule",
         {u"<Schuljahr>", u"<Halbjahr>", u"<DatumZeugniskonferenz>", u"<DatumZeugnisausgabe>", u"<Unterrichtsbeginn>",
          u"<Elternsprechtag>", u"<Schulname1>", u"<Schulname2>", u"<Schulname3>", u"<SchuleStrasse>", u"<SchulePLZ>",
          u"<SchuleOrt>", u"<SchuleTelefon>", u"<SchuleEMail>", u"<SchuleInternet>"}},
        {"Datum", {u"<Datum>", u"<Jahr>", u"<Monat>", u"<Tag>"}},
    };
    return groups[i];
}

}  // namespace

TfrmTBEditEx::TfrmTBEditEx(TQVTextbausteine& library, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBEditEx>()), library_(library) {
    ui_->setupUi(this);
    // Items go in as 0 to 9 in order, so the combo box index is the rating itself; the fill
    // methods and btnOKClick rely on that.
    for (int i = 0; i <= 9; ++i) ui_->cbTBWertung->addItem(QString::number(i));
    BuildVariablesMenu();
    ui_->edCode->installEventFilter(this);
    ui_->edText->installEventFilter(this);
    // Pasted text keeps only the code's characters.
    connect(ui_->edCode, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString clean;
        for (QChar c : text)
            if (IsCodeCharacter(c)) clean += c;
        // setText does not emit textEdited, so this cannot call itself again. Writing only on a
        // difference keeps the caret in place during normal typing, since setText moves it to the
        // end. Pasting "A-1 b" leaves "A1b".
        if (clean != text) ui_->edCode->setText(clean);
        UpdateOk();
    });
    connect(ui_->edText, &QPlainTextEdit::textChanged, this, [this] { UpdateOk(); });
    connect(ui_->cbTBWertung, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(ui_->btVariablen, &QPushButton::clicked, this, [this] {
        variables_->popup(ui_->btVariablen->mapToGlobal(QPoint(0, ui_->btVariablen->height())));
    });
    connect(ui_->edText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { variables_->popup(ui_->edText->mapToGlobal(pos)); });
    // Connected before the remembered size is set below, so that call already passes through this
    // handler when it changes the spin box value.
    connect(ui_->eFontSize, &QSpinBox::valueChanged, this, [this](int size) {
        QFont f = ui_->edText->font();
        f.setPointSize(size);
        ui_->edText->setFont(f);
        SetRememberedFontSize(size);
    });
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    const int size = RememberedFontSize();
    ui_->eFontSize->setValue(size);
    // The font is set here as well because valueChanged is not emitted when the spin box already
    // holds this size.
    QFont f = ui_->edText->font();
    f.setPointSize(size);
    ui_->edText->setFont(f);
}

TfrmTBEditEx::~TfrmTBEditEx() = default;

int TfrmTBEditEx::RememberedFontSize() {
    const int size = TbEditFontSizeMemory();
    // The range is checked on reading, not on storing: 11 and 29 come back unchanged, while 8 or
    // 30 gives 10.
    return size >= 11 && size <= 29 ? size : 10;
}

void TfrmTBEditEx::SetRememberedFontSize(int size) { TbEditFontSizeMemory() = size; }

bool TfrmTBEditEx::IsCodeCharacter(QChar c) {
    const char16_t u = c.unicode();
    // The upper ranges go by code point, so É (0xC9) passes as well, while À (0xC0) lies below the
    // first range and is refused.
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_' ||
           (u >= 0xC4 && u <= 0xDC) || u == 0xDF || (u >= 0xE4 && u <= 0xFC);
}

void TfrmTBEditEx::BuildVariablesMenu() {
    variables_ = new QMenu(QStringLiteral("Textvariable einfügen"), this);
    variables_->setObjectName(QStringLiteral("pmVariablen"));
    // The bound must match the number of groups in TbEditVariableGroup, which does not check its
    // index.
    for (int g = 0; g < 3; ++g) {
        const auto& [title, entries] = TbEditVariableGroup(g);
        QMenu* sub = variables_->addMenu(QString::fromUtf8(title));
        for (const char16_t* entry : entries) {
            const QString caption = QString::fromUtf16(entry);
            QAction* action = sub->addAction(caption);
            // The caption is captured by value because the local is gone by the time the entry is
            // chosen.
            connect(action, &QAction::triggered, this, [this, caption] { InsertVariable(caption); });
        }
    }
}

void TfrmTBEditEx::InsertVariable(const QString& caption) {
    ui_->edText->insertPlainText(caption);
    ui_->edText->document()->setModified(true);
    // Focus goes back to the text so that typing continues right after the inserted placeholder.
    ui_->edText->setFocus();
    UpdateOk();
}

void TfrmTBEditEx::UpdateOk() {
    ui_->btnOK->setEnabled(!ui_->edCode->text().isEmpty() && !ui_->edText->toPlainText().isEmpty());
}

void TfrmTBEditEx::FillAreas(const QString& selected) {
    ui_->cbBereich->clear();
    ui_->cbBereich->addItems(library_.Fachbereiche);
    // Matches the whole name with case, so "mathe" does not select "Mathe". A name that is not in
    // the list is kept as free text in the edit line.
    const int index = ui_->cbBereich->findText(selected, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0)
        ui_->cbBereich->setCurrentIndex(index);
    else
        ui_->cbBereich->setEditText(selected);
}

void TfrmTBEditEx::FillNew(const QString& code, const QString& text, const QString& fachbereich, int wertung,
                           bool codeFixed) {
    // A negative index marks a new module and sends btnOKClick down its adding branch.
    editedIndex_ = -1;
    ui_->edCode->setText(code);
    ui_->edText->setPlainText(text);
    FillAreas(fachbereich);
    // A rating outside 0 to 9 falls back to 0, for example 12 or -1.
    ui_->cbTBWertung->setCurrentIndex(wertung >= 0 && wertung <= 9 ? wertung : 0);
    setWindowTitle(code.isEmpty() ? QStringLiteral("Neuen Textbaustein anlegen") : QStringLiteral("Textbaustein ändern"));
    ui_->edCode->setReadOnly(codeFixed);
    if (codeFixed) {
        QPalette pal = ui_->edCode->palette();
        // The field takes the window colour so that it can be recognised as locked.
        pal.setColor(QPalette::Base, pal.color(QPalette::Window));
        ui_->edCode->setPalette(pal);
    }
    for (QWidget* w : {static_cast<QWidget*>(ui_->cbBereich), static_cast<QWidget*>(ui_->lbBereich),
                       static_cast<QWidget*>(ui_->cbTBWertung), static_cast<QWidget*>(ui_->lbWertung)})
        w->setVisible(!codeFixed);
    if (codeFixed)
        ui_->edText->setFocus();
    else
        ui_->edCode->setFocus();
    // Must stay last: filling the text and the rating above fires UpdateOk, which may already have
    // enabled the button. A prefilled new module therefore starts with OK disabled until something
    // is edited.
    ui_->btnOK->setEnabled(false);
}

void TfrmTBEditEx::FillExisting(int index) {
    setWindowTitle(QStringLiteral("Textbaustein ändern"));
    editedIndex_ = index;
    // With an index past the end the fields are not filled, and btnOKClick checks the bound again
    // before writing.
    if (index >= 0 && index < library_.Count()) {
        const TQVTextbaustein& m = library_.Item(index);
        ui_->edCode->setText(m.Kuerzel);
        ui_->edText->setPlainText(m.Text);
        FillAreas(m.Fachbereich);
        ui_->cbTBWertung->setCurrentIndex(m.Wertung >= 0 && m.Wertung <= 9 ? m.Wertung : 0);
    }
    UpdateOk();
    ui_->edText->setFocus();
}

// Returning true swallows the key press, false lets the field handle it. Only the code field is
// restricted; the text field is watched just for key releases.
bool TfrmTBEditEx::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == ui_->edCode) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) return false;
        const QString text = key->text();
        // Shortcuts and keys without a character (arrows, Delete) pass.
        const bool control = text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 0x7F;
        // Ctrl+V gets through here, and the characters it brings are filtered by the textEdited
        // handler.
        if (control || key->modifiers().testAnyFlags(Qt::ControlModifier | Qt::MetaModifier)) return false;
        // One unsuitable character discards the whole key press, for example a space or "-".
        for (QChar c : text)
            if (!IsCodeCharacter(c)) return true;
        return false;
    }
    if (event->type() == QEvent::KeyRelease && (watched == ui_->edCode || watched == ui_->edText)) UpdateOk();
    return QDialog::eventFilter(watched, event);
}

void TfrmTBEditEx::btnOKClick() {
    const QString code = ui_->edCode->text();
    const QString text = ui_->edText->toPlainText();
    const QString area = ui_->cbBereich->currentText().trimmed();
    const int rating = ui_->cbTBWertung->currentIndex();
    if (code.isEmpty() || text.isEmpty()) return;
    // New modules do not reach the duplicate check below; AddOrUpdate receives the code directly.
    if (editedIndex_ < 0) {
        library_.AddOrUpdate(code, text, rating, area);
        if (!area.isEmpty() && !library_.Fachbereiche.contains(area)) library_.Fachbereiche << area;
        // The library's filters are set to the area and rating just saved.
        library_.FilterFachbereich = area;
        library_.FilterWertung = rating;
        accept();
        return;
    }
    const int other = library_.IndexOfCode(code);
    // Finding the module's own index is no conflict, so it can keep its code. When module 4 is
    // edited, a hit at 4 goes on to saving, but a hit at 2 shows the warning and leaves the form
    // open with the input intact.
    if (other >= 0 && other != editedIndex_) {
        Ui().MessageBox(QStringLiteral("Es ist bereits ein anderer Baustein mit dem Kürzel \"%1\" vorhanden.\r"
                                       "Bitte wählen Sie ein neues Kürzel oder Klicken Sie auf Abbrechen.")
                            .arg(code),
                        windowTitle(), UiIcon::Warning);
        return;
    }
    if (editedIndex_ < library_.Count()) {
        // The reference points into the library, so these assignments change the stored module
        // itself.
        TQVTextbaustein& m = library_.Item(editedIndex_);
        m.Kuerzel = code;
        m.Text = text;
        m.Fachbereich = area;
        m.Wertung = rating;
    }
    if (!area.isEmpty() && !library_.Fachbereiche.contains(area)) library_.Fachbereiche << area;
    accept();
}

bool TfrmTBEditEx::Collect(int dialogResult) {
    // Done before the result is looked at, so the font size is remembered after Cancel too.
    SetRememberedFontSize(ui_->eFontSize->value());
    return dialogResult == QDialog::Accepted && !ui_->edCode->text().isEmpty() &&
           !ui_->edText->toPlainText().isEmpty();
}

// --- The library's edit operations.

bool TQVTextbausteine::EditNew(const QString& code, const QString& text, const QString& fachbereich, int wertung,
                               bool codeFixed, QWidget* parent) {
    TfrmTBEditEx form(*this, parent);
    form.FillNew(code, text, fachbereich, wertung, codeFixed);
    return form.Collect(Ui().ExecDialog(form));
}

bool TQVTextbausteine::EditAt(int index, QWidget* parent) {
    // A negative index has to stop here, because the form would take it for a new module and add
    // one.
    if (index < 0) return false;
    TfrmTBEditEx form(*this, parent);
    form.FillExisting(index);
    return form.Collect(Ui().ExecDialog(form));
}

}  // namespace kx
