// Icons.cpp: icons loaded from files, and painting them on a window.
#include "Icons.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "WindowState.h"

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

namespace platform {

namespace {

std::mutex gIconsMutex;
// Shared icons live as long as the program (the map is never destroyed).
auto& gSharedIcons = *new std::map<std::tuple<QString, int, int>, IconData*>;
thread_local QWidget* tPaintingWidget = nullptr;
thread_local QPainter* tPainter = nullptr;

}  // namespace

HICON LoadIconFile(const QString& path, int cx, int cy, bool shared) {
    if (cx <= 0)
        cx = GetSystemMetrics(SM_CXICON);
    if (cy <= 0)
        cy = GetSystemMetrics(SM_CYICON);
    // Shared icons are kept by the file's absolute name: the same relative name from another
    // current directory is another file.
    const QFileInfo file(path);
    if (!file.exists())
        return nullptr;
    std::lock_guard lock(gIconsMutex);
    const auto key = std::make_tuple(file.absoluteFilePath(), cx, cy);
    if (shared) {
        auto it = gSharedIcons.find(key);
        if (it != gSharedIcons.end())
            return reinterpret_cast<HICON>(it->second);
    }
    // Of the images in the file, the smallest that is at least as large as asked for, else the
    // largest; scaled to the size asked for.
    QImageReader reader(path);
    QImage best;
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        QImage image = reader.read();
        if (image.isNull())
            continue;
        const bool bigEnough = image.width() >= cx && image.height() >= cy;
        const bool bestBigEnough = !best.isNull() && best.width() >= cx && best.height() >= cy;
        if (best.isNull() || (bigEnough && (!bestBigEnough || image.width() < best.width())) ||
            (!bigEnough && !bestBigEnough && image.width() > best.width()))
            best = image;
    }
    if (best.isNull())
        return nullptr;
    auto* icon = new IconData;
    icon->pixmap =
        QPixmap::fromImage(best.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    icon->shared = shared;
    if (shared)
        gSharedIcons[key] = icon;
    return reinterpret_cast<HICON>(icon);
}

PaintScope::PaintScope(QWidget* widget, QPainter* painter) {
    tPaintingWidget = widget;
    tPainter = painter;
}

PaintScope::~PaintScope() {
    tPaintingWidget = nullptr;
    tPainter = nullptr;
}

QPainter* PaintScope::PainterFor(QWidget* widget) {
    return widget != nullptr && widget == tPaintingWidget ? tPainter : nullptr;
}

}  // namespace platform

HANDLE LoadImage(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (name == nullptr || type != IMAGE_ICON || !(flags & LR_LOADFROMFILE))
        return nullptr;
    const QString path = QString::fromLocal8Bit(name);
    return reinterpret_cast<HANDLE>(platform::GuiCalls::Call(nullptr, [=]() -> LRESULT {
        return reinterpret_cast<LRESULT>(
            platform::LoadIconFile(path, cx, cy, (flags & LR_SHARED) != 0));
    }));
}

BOOL DestroyIcon(HICON icon) {
    platform::IconData* data = platform::IconOf(icon);
    if (data == nullptr)
        return FALSE;
    if (!data->shared)
        delete data;
    return TRUE;
}

namespace {

struct DCData {
    QPainter* painter = nullptr;
};

}  // namespace

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    auto* data = reinterpret_cast<DCData*>(dc);
    platform::IconData* image = platform::IconOf(icon);
    if (data == nullptr || data->painter == nullptr || image == nullptr)
        return FALSE;
    data->painter->drawPixmap(x, y, image->pixmap);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    return ::DrawIcon(m_hDC, x, y, icon);
}

namespace {

// A device context that paints on the window during its WM_PAINT, or on a scratch image of the
// window's size when the window is not painting now.
struct PaintDCData : DCData {
    QImage scratch;
    std::unique_ptr<QPainter> ownPainter;
};

}  // namespace

CPaintDC::CPaintDC(CWnd* window) {
    auto* data = new PaintDCData;
    const HWND handle = window ? window->m_hWnd.load() : nullptr;
    QWidget* widget = handle ? handle->widget.data() : nullptr;
    data->painter = platform::PaintScope::PainterFor(widget);
    if (data->painter == nullptr) {
        data->scratch = QImage(widget ? widget->size() : QSize(1, 1), QImage::Format_ARGB32);
        data->scratch.fill(Qt::transparent);
        data->ownPainter = std::make_unique<QPainter>(&data->scratch);
        data->painter = data->ownPainter.get();
    }
    m_hDC = reinterpret_cast<HDC>(static_cast<DCData*>(data));
}

CPaintDC::~CPaintDC() {
    delete static_cast<PaintDCData*>(reinterpret_cast<DCData*>(m_hDC));
}
