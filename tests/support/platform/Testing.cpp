/*
 * Test hooks into the Qt-based window layer. One event filter on the application sees every
 * widget's Show event: message boxes go to the current MessageBoxRecorder, and dialogs of the
 * layer get the shown hook once. The recorder pointer and the hook are globals under gHookMutex,
 * so tests on other threads may set them while the GUI thread reads them. GuiSession creates the
 * QApplication once and starts and shuts down the layer's call queue, and the other helpers reach
 * a window's widget through its link.
 */
#include "Testing.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <mutex>

#include "DialogWidget.h"
#include "GuiCallQueue.h"
#include "IconCache.h"
#include "WindowLink.h"
#include "WindowTitle.h"

namespace platform::testing {

namespace {

std::mutex gHookMutex;
std::function<void(CDialog&)> gShownHook;
// Null means boxes show for real; a recorder sets itself here when it is constructed.
MessageBoxRecorder* gRecorder = nullptr;  // under gHookMutex

// Records a message box that has just shown and presses its button from its own loop.
bool RecordMessageBox(QMessageBox* box) {
    std::lock_guard lock(gHookMutex);
    if (gRecorder == nullptr)
        return false;
    auto* owner = dynamic_cast<DialogWidget*>(box->parentWidget());
    // The type is recorded as MB_OK for every box, whatever buttons it has.
    gRecorder->Record({owner != nullptr ? owner->Owner() : nullptr,
                       ToAnsi(TitleFromQt(box->windowTitle())), ToAnsi(box->text()), MB_OK});
    // Queued rather than called now: the box is only showing, and done() must run from the loop
    // its exec starts.
    QMetaObject::invokeMethod(
        box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
    return true;
}

// Watches every widget's first show: a dialog of the layer then gets the hook set at that moment,
// from the event loop (for a modal dialog, the loop of its own run).
class ShowWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The receiver first: the layer's own events are made on other threads and handed over
        // by Qt's queue, which ThreadSanitizer does not see, so they are not read here.
        if (!watched->isWidgetType() || event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            RecordMessageBox(box);
            return false;
        }
        auto* dialogWidget = dynamic_cast<DialogWidget*>(watched);
        // The property marks a widget once its first Show is handled, so a dialog shown again does
        // not run the hook again.
        if (dialogWidget == nullptr || watched->property("quorlinShownBefore").toBool())
            return false;
        watched->setProperty("quorlinShownBefore", true);
        // The hook of the moment the window shows, run once its loop runs.
        std::function<void(CDialog&)> hook;
        {
            std::lock_guard lock(gHookMutex);
            // Copied under the lock so the hook runs without holding it, and a hook replaced later
            // does not affect this dialog.
            hook = gShownHook;
        }
        if (!hook)
            return false;
        CDialog* dialog = dialogWidget->Owner();
        // With the widget as context, the call is dropped if the widget is destroyed before the
        // loop runs.
        QTimer::singleShot(0, watched, [dialog, hook] { hook(*dialog); });
        return false;
    }
};

}  // namespace

GuiSession::GuiSession() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "quorlin-test";
        static char* argv[] = {name, nullptr};
        // Created once per process and never deleted. The filter goes on the application so it
        // sees events for every object.
        static QApplication* application = new QApplication(argc, argv);
        application->installEventFilter(new ShowWatcher);
    }
    GuiCalls::StartGui();
}

GuiSession::~GuiSession() {
    SetDialogShownHook({});
    GuiCalls::ShutDown();
}

void SetDialogShownHook(std::function<void(CDialog&)> hook) {
    std::lock_guard lock(gHookMutex);
    gShownHook = std::move(hook);
}

void PostToGuiThread(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void ProcessEvents(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // Runs at least once, so 0 milliseconds still dispatches one round.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        GuiCalls::CarryOutPending(/*batch=*/false);
        QThread::msleep(1);
    } while (timer.elapsed() < milliseconds);
}

void CarryOutPendingSends() {
    GuiCalls::CarryOutPending(/*batch=*/false);
}

void ShutDownLayer() {
    GuiCalls::ShutDown();
}

bool IsLayerShutDown() {
    return GuiCalls::IsShutDown();
}

QWidget* WidgetOf(const CWnd* window) {
    return window != nullptr ? WindowAccess::Link(*window).widget.data() : nullptr;
}

MessageBoxRecorder::MessageBoxRecorder() {
    std::lock_guard lock(gHookMutex);
    gRecorder = this;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    std::lock_guard lock(gHookMutex);
    // Clears only its own registration, since a newer recorder or ShowMessageBoxesForReal may have
    // replaced it.
    if (gRecorder == this)
        gRecorder = nullptr;
}

void ShowMessageBoxesForReal() {
    std::lock_guard lock(gHookMutex);
    gRecorder = nullptr;
}

void MessageBoxRecorder::Record(ShownMessageBox box) {
    std::lock_guard lock(m_mutex);
    m_boxes.push_back(std::move(box));
}

std::vector<ShownMessageBox> MessageBoxRecorder::Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_boxes, {});
}

QImage GrabOwnPainting(const CWnd& window) {
    QWidget* widget = WidgetOf(&window);
    if (widget == nullptr)
        return {};
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawChildren the child controls are left out, leaving only the widget's background
    // and its own painting.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

QImage IconImage(HICON icon) {
    const QPixmap* pixmap = IconOf(icon);
    return pixmap ? pixmap->toImage() : QImage();
}

bool GrabWindow(const CWnd& window, const std::string& pngPath, int* width, int* height) {
    QWidget* widget = WidgetOf(&window);
    if (widget == nullptr)
        return false;
    const QPixmap image = widget->grab();
    // The sizes are stored even when saving fails, and null pointers are skipped.
    if (width)
        *width = image.width();
    if (height)
        *height = image.height();
    return image.save(QString::fromStdString(pngPath), "PNG");
}

void OpenSystemMenu(const CWnd& dialog, int x, int y) {
    QWidget* widget = WidgetOf(&dialog);
    if (widget == nullptr)
        return;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(x, y),
                            widget->mapToGlobal(QPoint(x, y)));
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace platform::testing
