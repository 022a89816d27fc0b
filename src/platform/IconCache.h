// IconCache.h (private to the layer): icon handles, each an image kept for the program's life.
#pragma once

#include <QPixmap>
#include <QString>

#include "WinTypes.h"

namespace platform {

// The size of an icon when none is asked for, as SM_CXICON and SM_CYICON tell.
constexpr int kIconPixels = 32;

// An icon handle points to its image, which lives as long as the program.
inline const QPixmap* IconOf(HICON icon) {
    return reinterpret_cast<const QPixmap*>(icon);
}
// The icon in a file or resource path at cx x cy pixels (kIconPixels for a size of 0 or less);
// null when it cannot be read. The same file and size give the same handle. GUI thread only, as
// every image is.
HICON LoadIconFile(const QString& path, int cx, int cy);
// LoadIconFile from any thread.
HICON LoadIconFileOnGuiThread(const QString& path, int cx, int cy);

}  // namespace platform
