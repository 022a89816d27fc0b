#include "IconCache.h"

#include <QFileInfo>
#include <QIcon>

#include <map>
#include <mutex>
#include <tuple>

#include "GuiCallQueue.h"

namespace platform {

namespace {

std::mutex gIconsMutex;
// Icons live as long as the program (the map is never destroyed): handles are handed out freely
// and a window may show one until the end.
auto& gIcons = *new std::map<std::tuple<QString, int, int>, QPixmap>;

}  // namespace

HICON LoadIconFile(const QString& path, int cx, int cy) {
    if (cx <= 0)
        cx = kIconPixels;
    if (cy <= 0)
        cy = kIconPixels;
    // Icons are kept by the file's absolute name: the same relative name from another current
    // directory is another file.
    const QFileInfo file(path);
    if (!file.exists())
        return nullptr;
    std::lock_guard lock(gIconsMutex);
    const auto key = std::make_tuple(file.absoluteFilePath(), cx, cy);
    if (auto it = gIcons.find(key); it != gIcons.end())
        return reinterpret_cast<HICON>(&it->second);
    // Qt picks the file's image nearest the size asked for, no larger; it is scaled to that size.
    const QPixmap best = QIcon(path).pixmap(QSize(cx, cy));
    if (best.isNull())
        return nullptr;
    QPixmap& icon = gIcons[key] =
        best.size() == QSize(cx, cy)
            ? best
            : best.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return reinterpret_cast<HICON>(&icon);
}

HICON LoadIconFileOnGuiThread(const QString& path, int cx, int cy) {
    return reinterpret_cast<HICON>(GuiCalls::Call(nullptr, [=]() -> LRESULT {
        return reinterpret_cast<LRESULT>(LoadIconFile(path, cx, cy));
    }));
}

}  // namespace platform
