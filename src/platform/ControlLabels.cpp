#include "ControlLabels.h"

#include <QLabel>

#include <cstddef>
#include <optional>

namespace platform {

namespace {

bool SharesALine(const ControlTemplate& a, const ControlTemplate& b) {
    return a.y < b.y + b.cy && b.y < a.y + a.cy;
}

// The static text that ends nearest to the left of `edit` on its line. The template's order is
// no guide: a dialog may list two labels before the two boxes they name.
std::optional<std::size_t> LabelOf(const ControlTemplate& edit,
                                   const std::vector<ControlTemplate>& controls) {
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& c = controls[i];
        const int right = c.x + c.cx;
        if (c.kind != "ltext" || right > edit.x || !SharesALine(c, edit))
            continue;
        if (!nearest || right > controls[*nearest].x + controls[*nearest].cx)
            nearest = i;
    }
    return nearest;
}

}  // namespace

void TieLabelsToEditBoxes(const std::vector<ControlTemplate>& controls,
                          const std::vector<QWidget*>& widgets) {
    for (std::size_t i = 0; i < controls.size() && i < widgets.size(); ++i) {
        if (controls[i].kind != "edit")
            continue;
        if (const auto label = LabelOf(controls[i], controls))
            if (auto* text = qobject_cast<QLabel*>(widgets[*label]))
                text->setBuddy(widgets[i]);
    }
}

}  // namespace platform
