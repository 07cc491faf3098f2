/*
 * Replaces the text between the opening and closing markers of merge fields. The document walk
 * visits body paragraphs, then those of the other elements, and descends into child paragraphs;
 * for each complete field it asks a callback for the new text. The letter merge uses a callback
 * that picks the source from the field's name. Markers are matched by pair number within one
 * paragraph, so a field cannot span two.
 */
#include "documents/letters/merge_fields.h"

#include <exception>
#include <unordered_map>

#include "core/domain/qvschule.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvzeugnis.h"
#include "core/helpers/dates.h"
#include "documents/letters/qv_brief.h"
#include "platform/system/clock.h"
#include "platform/wordproc/wp_document.h"

namespace kx {

namespace {

// "X@schule" splits into field "X" and source "schule"; a name without "@" has an empty source and
// falls through to the dates. These compare the whole name, so "Datum@other" keeps its text.
QString ResolveMergeValue(const QString& name, const QString& current) {
    const QStringList parts = name.split(QLatin1Char('@'));
    const QString field = parts.value(0);
    const QString source = parts.value(1);
    const QString lf = QStringLiteral("\n");
    if (source == QLatin1String("schule")) return QVSchule().GetVariable(field, current, lf);
    if (source == QLatin1String("schueler")) return QVSchueler().GetVariable(field, current, lf);
    if (source == QLatin1String("zeugnis")) return QVZeugnis().GetVariable(field, current, lf);
    if (source == QLatin1String("brief")) return QVBrief().GetVariable(field, current);
    const double today = CurrentClock().Today();
    if (name == QLatin1String("Datum")) return FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), today);
    if (name == QLatin1String("Jahr")) return FormatDateOrEmpty(QStringLiteral("yyyy"), today);
    if (name == QLatin1String("Monat")) return FormatDateOrEmpty(QStringLiteral("mmmm"), today);
    if (name == QLatin1String("Tag")) return FormatDateOrEmpty(QStringLiteral("dddd"), today);
    return current;
}

// Reads the half-open range from..to. Entries that refer to an object carry no text and are
// skipped.
QString MergeCharsText(const std::vector<TWPChar>& chars, size_t from, size_t to) {
    QString out;
    for (size_t i = from; i < to; ++i) {
        if (chars[i].object >= 0) continue;
        out += QString::fromUcs4(&chars[i].code, 1);
    }
    return out;
}

// Counts complete fields, including those whose text did not change, and adds the counts of the
// child paragraphs.
int MergeFieldsOfParagraph(TWPParagraph& p, const MergeValueFunction& value) {
    int count = 0;
    // Gives the pair number if a closing merge marker stands here, else -1. The index is checked
    // against the object list, since a character may refer to no object.
    const auto closerPair = [&p](size_t at) {
        const int ci = p.chars[at].object;
        if (ci < 0 || static_cast<size_t>(ci) >= p.objects.size()) return -1;
        const TWPTextObject& o = p.objects[static_cast<size_t>(ci)];
        return o.type == WPOBJ_MergeField && o.Closing() ? o.pairNumber : -1;
    };
    // The closing markers of each pair not yet passed: a field left open
    // (none of its pair ahead) is passed over at once instead of searched
    // to the paragraph's end, so many open fields cost linear time. The
    // counts never fall below what is ahead, so no end is missed.
    std::unordered_map<int, int> closersAhead;
    for (size_t k = 0; k < p.chars.size(); ++k)
        if (const int pair = closerPair(k); pair >= 0) ++closersAhead[pair];
    for (size_t i = 0; i < p.chars.size(); ++i) {
        const int oi = p.chars[i].object;
        if (oi < 0 || static_cast<size_t>(oi) >= p.objects.size()) continue;
        if (const int pair = closerPair(i); pair >= 0) {
            --closersAhead[pair];
            continue;
        }
        const TWPTextObject& open = p.objects[static_cast<size_t>(oi)];
        if (open.type != WPOBJ_MergeField || !open.Opening()) continue;
        if (const auto ahead = closersAhead.find(open.pairNumber); ahead == closersAhead.end() || ahead->second <= 0)
            continue;  // a field without its end stays as it is
        // The index jumps past this closing marker in both branches below, so the branch that
        // counts down passed closers does not see it.
        --closersAhead[open.pairNumber];  // its end, passed over below
        size_t close = i + 1;
        for (; close < p.chars.size(); ++close) {
            const int ci = p.chars[close].object;
            if (ci < 0 || static_cast<size_t>(ci) >= p.objects.size()) continue;
            const TWPTextObject& o = p.objects[static_cast<size_t>(ci)];
            if (o.type == WPOBJ_MergeField && o.Closing() && o.pairNumber == open.pairNumber) break;
        }
        if (close >= p.chars.size()) continue;  // a field without its end stays as it is
        ++count;
        const QString current = MergeCharsText(p.chars, i + 1, close);
        const QString text = value(open.name, current);
        // Equal text leaves the characters untouched, so differing attributes within the field
        // survive. Rewriting would give them all the first one's.
        if (text == current) {
            i = close;
            continue;
        }
        // Objects inside the field (rare) stay; only its characters change.
        const int charSet = close > i + 1 ? p.chars[i + 1].charSet : p.chars[i].charSet;
        // Objects found inside are collected first, in their old order, and so end up in front of
        // the new text.
        std::vector<TWPChar> inner;
        for (size_t k = i + 1; k < close; ++k)
            if (p.chars[k].object >= 0) inner.push_back(p.chars[k]);
        // UCS-4 makes a character outside the basic plane one entry instead of two surrogate
        // halves.
        for (char32_t code : text.toUcs4()) {
            if (code == U'\r') continue;  // CR LF and LF alike give one line break
            TWPChar c;
            c.code = code;
            c.charSet = charSet;
            inner.push_back(c);
        }
        // The erase invalidates iterators, so the insert position is computed anew from the index.
        // The marker reference stays good because the object list does not change.
        p.chars.erase(p.chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      p.chars.begin() + static_cast<std::ptrdiff_t>(close));
        p.chars.insert(p.chars.begin() + static_cast<std::ptrdiff_t>(i + 1), inner.begin(), inner.end());
        // With the opening marker at 3 and five new entries, i becomes 3 + 5 + 1 = 9, where the
        // closing marker now stands; the loop then steps past it.
        i += inner.size() + 1;  // onto the closing marker
    }
    for (auto& child : p.children) count += MergeFieldsOfParagraph(*child, value);
    return count;
}

}  // namespace

QString LetterMergeFieldValue(const QString& fieldName, const QString& currentText) {
    // Returning the current text makes the merge see no change, so what the user typed stays,
    // attributes included.
    if (fieldName == QLatin1String("Feld")) return currentText;
    try {
        return ResolveMergeValue(fieldName, currentText);
    } catch (const std::exception&) {
        return QString();
    }
}

// An exception from the callback passes through and leaves the fields handled so far merged. The
// letter callback below turns standard exceptions into an empty text instead.
int MergeDocumentFields(TWPDocument& doc, const MergeValueFunction& value) {
    int count = 0;
    for (auto& p : doc.body) count += MergeFieldsOfParagraph(*p, value);
    for (auto& element : doc.elements)
        for (auto& p : element->paragraphs) count += MergeFieldsOfParagraph(*p, value);
    return count;
}

int MergeLetterFields(TWPDocument& doc) { return MergeDocumentFields(doc, LetterMergeFieldValue); }

}  // namespace kx
