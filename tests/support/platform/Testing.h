// Testing.h: what tests and benchmarks need from the window layer besides the framework shapes.
// Linked only into them, never into the product.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Dialog.h"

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
    HWND owner;
    std::string caption;
    std::string text;
    UINT type;
};
// While it lives, message boxes are recorded (and answered IDOK) instead of shown.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
    // The boxes recorded since the last call.
    std::vector<ShownMessageBox> Take();

private:
    std::mutex m_mutex;
    std::vector<ShownMessageBox> m_boxes;
};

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

// The window's widget, for driving it with input events.
QWidget* WidgetOf(HWND window);
// Saves the window's image as PNG; its size in pixels into width and height.
bool GrabWindow(HWND window, const std::string& pngPath, int* width, int* height);
// What the window paints itself now, without its controls.
QImage GrabOwnPainting(HWND window);
// The icon's image.
QImage IconImage(HICON icon);
// Opens the system menu as the right-click menu at a point of the dialog (client pixels).
void OpenSystemMenu(HWND dialog, int x, int y);

}  // namespace platform::testing
