// Icons.h (private to the layer): icon handles.
#pragma once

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

}  // namespace platform
