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
//   OpenOpenFields/N        the same text (one paragraph of N open merge
//                           fields) opened in the editor: read, shown and
//                           laid out whole, as the letter and form editors
//                           open a file
//   OpenRtf/MB              an RTF letter of that many megabytes (paragraphs
//                           with bold, italic and sized words, merge fields)
//                           opened in the editor and laid out whole; the
//                           counter s_per_MB (seconds per MB) shows whether
//                           the cost per MB grows
// Run: QT_QPA_PLATFORM=offscreen kx_letter_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QAbstractTextDocumentLayout>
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

// One paragraph of that many merge fields left open, in the native format.
QByteArray OpenFieldsText(int count) {
    TWPDocument doc;
    kx::TWPParagraph* p = doc.AddParagraph();
    for (int i = 0; i < count; ++i) {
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
    return kx::WPSave(doc, u"KXTEXT");
}

void ReadOpenFields(benchmark::State& state) {
    const QByteArray text = OpenFieldsText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TWPDocument back;
        if (!kx::WPLoad(back, text, u"KXTEXT")) state.SkipWithError("not read");
    }
}
BENCHMARK(ReadOpenFields)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Opens the text in a fresh editor as the letter windows do and lays it out
// whole; false when the text did not arrive.
bool OpenInEditor(const QByteArray& data, qsizetype expectedChars) {
    TWPDocument doc;
    TWPEditor editor;
    editor.resize(900, 700);
    editor.SetPageLayout(true);
    editor.SetDocument(&doc);
    if (!editor.LoadFromData(data)) return false;
    benchmark::DoNotOptimize(editor.document()->documentLayout()->documentSize());
    return editor.document()->characterCount() >= expectedChars;
}

void OpenOpenFields(benchmark::State& state) {
    App();
    const int count = static_cast<int>(state.range(0));
    const QByteArray text = OpenFieldsText(count);
    state.counters["file_KB"] = static_cast<double>(text.size()) / 1024.0;
    for (auto _ : state)
        if (!OpenInEditor(text, 3 * count)) state.SkipWithError("not shown");
}
BENCHMARK(OpenOpenFields)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// An RTF letter of about that many bytes: paragraphs of some 60 words with
// a bold, an italic and a 14 pt word and a merge field each.
QByteArray RtfLetter(qsizetype bytes) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times New Roman;}}"
                     "{\\colortbl;\\red0\\green0\\blue255;}\r\n\\paperw11906\\paperh16838\\margl1134\\margr1134\r\n";
    const QByteArray paragraph =
        "\\pard\\plain\\f0\\fs22 Liebe Eltern, am Freitag findet unser \\b Sportfest\\b0  auf dem Platz statt. "
        "Bitte geben Sie Ihrem Kind {\\field{\\*\\fldinst MERGEFIELD Vorname}{\\fldrslt Vorname}} "
        "\\i festes Schuhwerk\\i0 , etwas zu trinken und \\fs28 Sonnencreme\\fs22  mit. Die Klasse f\\'e4hrt um "
        "acht Uhr mit dem Bus ab und ist gegen Mittag zur\\'fcck. \\cf1 Vielen Dank\\cf0  f\\'fcr Ihre Hilfe.\\par\r\n";
    while (out.size() + paragraph.size() + 3 < bytes) out += paragraph;
    return out + "}\r\n";
}

void OpenRtf(benchmark::State& state) {
    App();
    const qsizetype bytes = static_cast<qsizetype>(state.range(0)) * 1024 * 1024;
    const QByteArray rtf = RtfLetter(bytes);
    TWPDocument probe;
    kx::WPLoad(probe, rtf, u"AUTO");
    const qsizetype chars = kx::WPPlainText(probe).size() / 2;
    for (auto _ : state)
        if (!OpenInEditor(rtf, chars)) state.SkipWithError("not shown");
    state.counters["s_per_MB"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(OpenRtf)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
