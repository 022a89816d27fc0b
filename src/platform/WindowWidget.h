// WindowWidget.h (private to the layer): the Qt window behind a window object, as the window
// classes reach it. It knows no dialog, so that the window classes need not know one either; the
// dialog's widget (DialogWidget.h) builds on it.
#pragma once

#include <QDialog>
#include <QMenu>

#include <memory>

class CWnd;

namespace platform {

class WindowWidget : public QDialog {
public:
    using QDialog::QDialog;
    // The window's system menu, offered as its right-click menu.
    QMenu* SystemMenu() const { return m_systemMenu.get(); }
    // The painter of the paint in progress, for CPaintDC; null outside one.
    QPainter* Painter() const { return m_painter; }
    // The object that stands for the window's control `id`; null when there is none.
    virtual CWnd* Control(int id) const = 0;

protected:
    // A window of its own, so it is kept out of the dialog's focus chain.
    const std::unique_ptr<QMenu> m_systemMenu = std::make_unique<QMenu>();
    QPainter* m_painter = nullptr;
};

}  // namespace platform
