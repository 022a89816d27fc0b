// WindowLink.h (private to the layer): what a window object works on, and how its methods reach
// the GUI thread.
//
// A dialog's window and its controls live until the dialog object destroys the window; each
// object bound to one of them holds the widget and the window's liveness token, which expires
// when the window goes. Calls for an expired window answer 0 and queued changes are dropped.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

#include "GuiCallQueue.h"

class CWnd;
class CMenu;

namespace platform {

struct WindowLink {
    // Read on the GUI thread only.
    QPointer<QWidget> widget;
    // Set on the GUI thread before any other thread learns of the object; read by every thread.
    Liveness token;
};

// The layer's friend inside the window classes.
struct WindowAccess {
    static WindowLink& Link(const CWnd& window);
    static WindowLink& Link(const CMenu& menu);
};

// Runs `operation(widget)` on the GUI thread while the window lives and its widget is a W;
// `otherwise` when it is not.
template <typename W = QWidget, typename Operation>
LRESULT OnWidget(const WindowLink& link, LRESULT otherwise, Operation operation) {
    LRESULT result = otherwise;
    GuiCalls::Call(&link.token, [&]() -> LRESULT {
        if (W* widget = dynamic_cast<W*>(link.widget.data()))
            result = operation(*widget);
        return 0;
    });
    return result;
}

// Changes the widget as OnWidget does on the GUI thread. From another thread the change is
// queued and not waited for, as its result is not read: TRUE then, for a change on its way, or 0
// when it was dropped at once. `operation` holds what it needs by value.
template <typename W = QWidget, typename Operation>
LRESULT ChangeWidget(const WindowLink& link, LRESULT otherwise, Operation operation) {
    if (GuiCalls::IsGuiThread())
        return OnWidget<W>(link, otherwise, operation);
    const bool queued =
        GuiCalls::Post(&link.token, [widget = link.widget, operation = std::move(operation)] {
            if (W* w = dynamic_cast<W*>(widget.data()))
                operation(*w);
        });
    return queued ? TRUE : 0;
}

// Window texts are bytes in the locale's code page; Qt holds Unicode.
QString FromAnsi(const char* text);
std::string ToAnsi(const QString& text);
// Copies at most `maxCount` - 1 bytes of `text` and a terminator; returns the bytes copied.
int CopyText(const std::string& text, char* buffer, int maxCount);

}  // namespace platform
