// WindowState.h (private to the layer): what a window handle points to.
//
// A dialog's window and its controls are owned by the dialog object, which keeps them until it
// is itself destroyed, so a handle a thread still holds never dangles. A window that has been
// destroyed keeps its state but lets its liveness go: calls for it answer 0 from then on.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "GuiCallQueue.h"
#include "Window.h"

namespace platform {

struct ListViewState;

enum class WindowKind { Dialog, ListView, PushButton, CheckBox, Edit, Static, GroupBox, Icon };

struct MenuItem {
    UINT id;  // 0 for a separator
    std::string text;
};

}  // namespace platform

// Touched only on the GUI thread, except for the fields that never change after creation (kind,
// id, children, wrapper, token).
struct HWND__ {
private:
    // Declared first: the token below is made from it.
    std::shared_ptr<const void> m_life;

public:
    HWND__(platform::WindowKind kind, int id);
    ~HWND__();
    HWND__(const HWND__&) = delete;
    HWND__& operator=(const HWND__&) = delete;

    // True until the window is destroyed (GUI thread only).
    bool IsLive() const { return m_life != nullptr; }
    // Lets the window's liveness go and answers the calls waiting for it with 0.
    void Retire();

    const platform::WindowKind kind;
    const int id;
    // What calls for this window hold; it expires when the window is destroyed.
    const platform::Liveness token;
    QPointer<QWidget> widget;
    CWnd* attached = nullptr;       // the object bound to this window, if any
    std::unique_ptr<CWnd> wrapper;  // what GetDlgItem hands out when nothing is bound
    std::vector<std::unique_ptr<HWND__>> children;
    std::unique_ptr<platform::ListViewState> list;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::vector<platform::MenuItem> systemMenu;
    std::unique_ptr<CMenu> systemMenuObject;
};

namespace platform {

// Runs `operation(window)` on the GUI thread while the window lives; `otherwise` when it does not.
template <typename Operation>
LRESULT OnWindow(HWND window, LRESULT otherwise, Operation operation) {
    if (window == nullptr)
        return otherwise;
    LRESULT result = otherwise;
    GuiCalls::Call(&window->token, [&]() -> LRESULT {
        result = operation(*window);
        return 0;
    });
    return result;
}

// Runs `operation(window)` as OnWindow does on the GUI thread. From another thread it is queued
// and not waited for, as a change whose result the caller does not read: TRUE then, for a
// change that is on its way. `operation` must hold what it needs by value.
template <typename Operation>
LRESULT ChangeWindow(HWND window, LRESULT otherwise, Operation operation) {
    if (window == nullptr)
        return otherwise;
    if (GuiCalls::IsGuiThread())
        return OnWindow(window, otherwise, operation);
    GuiCalls::Post(&window->token,
                   [window, operation = std::move(operation)] { operation(*window); });
    return TRUE;
}

// Destroys the window and its controls: their calls answer 0 from now on (GUI thread).
void DestroyWindowOf(HWND window);

// Dispatches a message to the procedure of the object bound to the window (GUI thread).
LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Window texts are bytes in the locale's code page; Qt holds Unicode.
QString FromAnsi(const char* text);
std::string ToAnsi(const QString& text);
// Copies at most `maxCount` - 1 bytes of `text` and a terminator; returns the bytes copied.
int CopyText(const std::string& text, char* buffer, int maxCount);

}  // namespace platform
