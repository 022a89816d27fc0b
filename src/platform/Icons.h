// Icons.h (private to the layer): icon handles and painting surfaces.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QString>

#include "WinTypes.h"

namespace platform {

// An icon handle points to its image, which lives as long as the program.
inline const QPixmap* IconOf(HICON icon) {
    return reinterpret_cast<const QPixmap*>(icon);
}
// The icon in a file or resource path at cx x cy pixels; null when it cannot be read. The same
// file and size give the same handle.
HICON LoadIconFile(const QString& path, int cx, int cy);

// A painter on the window being painted, for CPaintDC during WM_PAINT.
struct PaintScope {
    PaintScope(QWidget* widget, QPainter* painter);
    ~PaintScope();
    static QPainter* PainterFor(QWidget* widget);
};

}  // namespace platform
