#pragma once
// The drawn forms the list dispatcher opens by its captions: each caption
// with the routine that shows its drawn form (ShowGmFormByName); the drawn
// forms without a caption of the list table are added under their own
// names, so that every drawn form can be chosen. A drawing that fails shows
// its message instead of a preview.
#include <QString>
#include <functional>

namespace kx {

void RegisterDrawnPrintLists(const std::function<void(const QString& caption, std::function<void()> routine)>& add);

// Shows the drawn form of the name; an error while drawing is shown as a
// message (no preview).
void ShowDrawnForm(const QString& name);

}  // namespace kx
