// DialogWidget.h (private to the layer): the Qt dialog behind a CDialog, and how one is opened.
#pragma once

#include <QDialog>
#include <QMenu>

#include <memory>

#include "Dialog.h"

namespace platform {

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* parent, CDialog* owner);
    CDialog* Owner() const { return m_owner; }
    // The dialog's system menu, offered as its right-click menu.
    QMenu* SystemMenu() const { return m_systemMenu.get(); }
    // The painter of the paint in progress, for CPaintDC; null outside one.
    QPainter* Painter() const { return m_painter; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CDialog* m_owner;
    // A window of its own, so it is kept out of the dialog's focus chain.
    std::unique_ptr<QMenu> m_systemMenu;
    QPainter* m_painter = nullptr;
};

// Builds `dialog`'s window from template `templateId` and runs its OnInitDialog (GUI thread).
// Returns the widget when the dialog is still open, null when it ended in OnInitDialog or its
// window could not be made (then `dialog` has no window).
DialogWidget* OpenDialogWindow(CDialog& dialog, UINT templateId, CWnd* parent);

// The object that stands for the dialog's control `id`; null when there is none (GUI thread).
CWnd* ControlOf(const CDialog& dialog, int id);

// Destroys the dialog's window and its controls: their calls answer 0 from now on (GUI thread).
void DestroyDialogWindow(CDialog& dialog);

}  // namespace platform
