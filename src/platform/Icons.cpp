// Icons.cpp: icons loaded from files, and painting them on a window while it paints.
#include "Icons.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "DialogWidget.h"
#include "WindowLink.h"

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}

namespace platform {

namespace {

std::mutex gIconsMutex;
// Icons live as long as the program (the map is never destroyed): handles are handed out freely
// and a window may show one until the end.
auto& gIcons = *new std::map<std::tuple<QString, int, int>, QPixmap>;

}  // namespace

HICON LoadIconFile(const QString& path, int cx, int cy) {
    if (cx <= 0)
        cx = GetSystemMetrics(SM_CXICON);
    if (cy <= 0)
        cy = GetSystemMetrics(SM_CYICON);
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

}  // namespace platform

HANDLE LoadImage(void*, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (name == nullptr || type != IMAGE_ICON || !(flags & LR_LOADFROMFILE))
        return nullptr;
    const QString path = QString::fromLocal8Bit(name);
    return reinterpret_cast<HANDLE>(platform::GuiCalls::Call(nullptr, [=]() -> LRESULT {
        return reinterpret_cast<LRESULT>(platform::LoadIconFile(path, cx, cy));
    }));
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    const QPixmap* image = platform::IconOf(icon);
    if (m_painter == nullptr || image == nullptr)
        return FALSE;
    m_painter->drawPixmap(x, y, *image);
    return TRUE;
}

// Paints only during the window's own paint, which Qt asks for on the GUI thread.
CPaintDC::CPaintDC(CWnd* window) {
    if (window == nullptr)
        return;
    const QWidget* widget = platform::WindowAccess::Link(*window).widget;
    if (const auto* dialog = dynamic_cast<const platform::DialogWidget*>(widget))
        m_painter = dialog->Painter();
}
