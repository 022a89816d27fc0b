// Icons.cpp: icons loaded from files, and painting them on a window while it paints.
#include <QPainter>

#include "IconCache.h"
#include "Window.h"
#include "WindowLink.h"
#include "WindowWidget.h"

int GetSystemMetrics(int index) {
    return index == SM_CXICON || index == SM_CYICON ? platform::kIconPixels : 0;
}

HANDLE LoadImage(void*, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    if (name == nullptr || type != IMAGE_ICON || !(flags & LR_LOADFROMFILE))
        return nullptr;
    return platform::LoadIconFileOnGuiThread(QString::fromLocal8Bit(name), cx, cy);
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
    if (const auto* painted = dynamic_cast<const platform::WindowWidget*>(widget))
        m_painter = painted->Painter();
}
