#pragma once
// Merge fields for the editor's tests: the opening marker, the text, the
// closing marker.
#include "platform/wordproc/wp_document.h"

namespace kx {

// The field's text is its name unless one is given.
inline void AddTestField(TWPParagraph& p, const QString& name, int pair, const QString& text = {}) {
    TWPTextObject open;
    open.type = WPOBJ_MergeField;
    open.mode = WPOBJMODE_Pairwise | WPOBJMODE_Opening;
    open.name = name;
    open.pairNumber = pair;
    TWPTextObject close = open;
    close.mode = WPOBJMODE_Pairwise | WPOBJMODE_Closing;
    p.objects.push_back(open);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
    p.AppendText(text.isEmpty() ? name : text, 0);
    p.objects.push_back(close);
    p.chars.push_back({1, 0, false, static_cast<int>(p.objects.size() - 1)});
}

}  // namespace kx
