// The letter editor's work at typing speed, on a letter of three pages:
//   InsertTextModule/3700   a text module of 3,700 characters (paragraphs,
//                           straight quotes) inserted at the caret in one
//                           step, as the text-module dialogs insert it
//   TypeKey                 one key typed (a key event into the editor)
//                           with what the status bar does at each key
//                           (words, lines); 200 keys, the time per key
//   PagesAfterPause         the page count laid out once typing pauses
//   ReadOpenFields/N        a native text with N merge fields left open
//                           read back (the ends come oldest first)
// Run: QT_QPA_PLATFORM=offscreen kx_letter_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <memory>

#include "platform/wordproc/wp_document.h"
#include "platform/wordproc/wp_editor.h"
#include "platform/wordproc/wp_formats.h"

namespace {

using kx::TWPDocument;
using kx::TWPEditor;

QApplication& App() {
    static int argc = 1;
    static char name[] = "kx_letter_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// About three pages of a letter: 60 paragraphs of some 40 words each.
void FillLetter(TWPDocument& doc) {
    const QString sentence = QStringLiteral("Liebe Eltern, am Freitag findet unser Sportfest auf dem Platz statt. ");
    for (int p = 0; p < 60; ++p) {
        QString text;
        for (int s = 0; s < 4; ++s) text += sentence;
        doc.AddParagraph()->AppendText(text, 0);
    }
}

QString Module(int length) {
    const QString line = QStringLiteral("Die Klasse \"5a\" fährt am Montag ins Museum; bitte 'pünktlich' sein.\r\n");
    QString out;
    while (out.size() < length) out += line;
    return out.left(length);
}

struct Editor {
    Editor() {
        App();
        FillLetter(doc);
        editor = std::make_unique<TWPEditor>();
        editor->resize(900, 700);
        editor->SetPageLayout(true);
        editor->SetDocument(&doc);
        editor->show();
        QTextCursor c(editor->document());
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, 30);
        c.movePosition(QTextCursor::EndOfBlock);
        editor->setTextCursor(c);
        editor->PageCount();
    }
    TWPDocument doc;
    std::unique_ptr<TWPEditor> editor;
};

void InsertTextModule(benchmark::State& state) {
    const QString module = Module(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Editor e;
        state.ResumeTiming();
        e.editor->InsertText(module);
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (!e.editor->toPlainText().contains(QStringLiteral("\"5a\""))) state.SkipWithError("quotes changed");
        e.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(InsertTextModule)->Arg(3700)->Unit(benchmark::kMillisecond);

void TypeKey(benchmark::State& state) {
    Editor e;
    const QString text = QStringLiteral("Bitte geben Sie den Abschnitt bis Mittwoch zurueck. ");
    int i = 0;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(text.at(i++ % text.size())));
        QCoreApplication::sendEvent(e.editor.get(), &key);
        benchmark::DoNotOptimize(e.editor->WordCount());
        benchmark::DoNotOptimize(e.editor->LineCount());
        QCoreApplication::processEvents();
    }
}
BENCHMARK(TypeKey)->Iterations(200)->Unit(benchmark::kMillisecond);

void PagesAfterPause(benchmark::State& state) {
    Editor e;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(u'a' + (i++ % 26))));
        QCoreApplication::sendEvent(e.editor.get(), &key);
        state.ResumeTiming();
        benchmark::DoNotOptimize(e.editor->PageCount());
    }
}
BENCHMARK(PagesAfterPause)->Unit(benchmark::kMillisecond);

void ReadOpenFields(benchmark::State& state) {
    TWPDocument doc;
    kx::TWPParagraph* p = doc.AddParagraph();
    for (int i = 0; i < state.range(0); ++i) {
        kx::TWPTextObject field;
        field.type = kx::WPOBJ_MergeField;
        field.mode = kx::WPOBJMODE_Pairwise | kx::WPOBJMODE_Opening;
        field.pairNumber = i + 1;
        field.name = QStringLiteral("Feld");
        p->objects.push_back(field);
        kx::TWPChar anchor;
        anchor.code = 1;
        anchor.object = static_cast<int>(p->objects.size()) - 1;
        p->chars.push_back(anchor);
        p->AppendText(QStringLiteral("x "), 0);
    }
    const QByteArray text = kx::WPSave(doc, u"KXTEXT");
    for (auto _ : state) {
        TWPDocument back;
        if (!kx::WPLoad(back, text, u"KXTEXT")) state.SkipWithError("not read");
    }
}
BENCHMARK(ReadOpenFields)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
