// Testing.h: what tests and benchmarks need from the window layer besides the framework shapes.
// Linked only into them, never into the product.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Dialog.h"
#include "Threads.h"

class QWidget;
class QImage;

namespace platform::testing {

// Starts the window system on the calling thread, which becomes the GUI thread, unless one runs.
// Its end shuts the layer down: sends return 0 from then on.
class GuiSession {
public:
    GuiSession();
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;
};

struct ShownMessageBox {
    const CWnd* owner;
    std::string caption;
    std::string text;
    UINT type;
};
// While it lives, message boxes are recorded and pressed (IDOK) as soon as they show.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
    // The boxes recorded since the last call.
    std::vector<ShownMessageBox> Take();
    void Record(ShownMessageBox box);

private:
    std::mutex m_mutex;
    std::vector<ShownMessageBox> m_boxes;
};

// Lets the message boxes from now on stay up for a person or a screenshot, as without a recorder.
void ShowMessageBoxesForReal();

// Creates the dialog's window and shows it without a modal loop (the caller dispatches).
bool Create(CDialog& dialog, UINT templateId, CWnd* parent = nullptr);

// Called on the GUI thread once a dialog's window is first shown (after OnInitDialog), from the
// event loop. Replaces any previous hook; an empty function removes it.
void SetDialogShownHook(std::function<void(CDialog&)> hook);

// Runs `task` on the GUI thread from its event loop.
void PostToGuiThread(std::function<void()> task);
// Runs the GUI thread's event loop for about `milliseconds`.
void ProcessEvents(int milliseconds);
// Carries out the sends queued so far (only on the GUI thread).
void CarryOutPendingSends();
// Simulates the end of the layer, as at the end of the run: sends return 0 from then on.
void ShutDownLayer();
bool IsLayerShutDown();

// The window's widget, for driving it with input events; null for no window (GUI thread).
QWidget* WidgetOf(const CWnd* window);
// True while the window the object is bound to exists.
BOOL IsWindow(const CWnd& window);
// Converts a rectangle from dialog units of the dialog's font to pixels.
BOOL MapDialogRect(const CWnd& dialog, CRect* rect);
// Saves the window's image as PNG; its size in pixels into width and height.
bool GrabWindow(const CWnd& window, const std::string& pngPath, int* width, int* height);
// What the window paints itself now, without its controls.
QImage GrabOwnPainting(const CWnd& window);
// The icon's image.
QImage IconImage(HICON icon);
// Opens the system menu as the right-click menu at a point of the dialog (client pixels).
void OpenSystemMenu(const CWnd& dialog, int x, int y);

// What the program sets and never reads back, or reads another way, read from the window for
// tests. Each may be called from any thread, as the window's own methods.
// Copies at most `maxCount` - 1 bytes of the window's text and a terminator; returns the bytes
// copied.
int GetWindowText(const CWnd& window, LPSTR buffer, int maxCount);
int GetWindowTextLength(const CWnd& window);
BOOL IsWindowEnabled(const CWnd& window);
BOOL IsWindowVisible(const CWnd& window);
HICON GetIcon(const CWnd& window, BOOL bigIcon);
BOOL DestroyWindow(CWnd& window);

DWORD GetExtendedStyle(const CListCtrl& list);
COLORREF GetBkColor(const CListCtrl& list);
COLORREF GetTextColor(const CListCtrl& list);
COLORREF GetTextBkColor(const CListCtrl& list);
int GetColumnWidth(const CListCtrl& list, int column);
// The title of a column, or empty when there is no such column.
CString GetColumnText(const CListCtrl& list, int column);
int GetColumnCount(const CListCtrl& list);
// A row's states.
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
// Selects or focuses a row as the user would (-1: every row).
BOOL SetItemState(CListCtrl& list, int item, UINT state, UINT mask);

int GetMenuItemCount(const CMenu& menu);
// The command id of item `position`, 0 for a separator, -1 when out of range.
UINT GetMenuItemID(const CMenu& menu, int position);
CString GetMenuString(const CMenu& menu, int position);

}  // namespace platform::testing

using platform::testing::LVIS_FOCUSED;
using platform::testing::LVIS_SELECTED;
// A system command the program does not handle itself.
constexpr UINT SC_MOVE = 0xF010;

// The thread's exit code, or STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
