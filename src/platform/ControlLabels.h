// ControlLabels.h (private to the layer): which static text of a dialog names which edit box, so
// that a screen reader announces each box by the label an installer sees beside it.
#pragma once

#include <QWidget>

#include <vector>

#include "Resources.h"

namespace platform {

// For each edit box of `controls`, the static text that ends nearest to its left on the same
// line, by the template's positions, is made the box's buddy; `widgets` are the controls'
// widgets in template order. A label's later text (a language file's) goes on naming its box.
void TieLabelsToEditBoxes(const std::vector<ControlTemplate>& controls,
                          const std::vector<QWidget*>& widgets);

}  // namespace platform
