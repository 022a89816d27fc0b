// DialogWidget.h (private to the layer): the Qt dialog behind a CDialog, and how one is opened.
#pragma once

#include "WinTypes.h"
#include "WindowWidget.h"

class CDialog;

namespace platform {

class DialogWidget : public WindowWidget {
public:
    DialogWidget(QWidget* parent, CDialog* owner);
    CDialog* Owner() const { return m_owner; }
    CWnd* Control(int id) const override;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CDialog* m_owner;
};

// Builds `dialog`'s window from template `templateId` and runs its OnInitDialog (GUI thread).
// Returns the widget when the dialog is still open, null when it ended in OnInitDialog or its
// window could not be made (then `dialog` has no window).
DialogWidget* OpenDialogWindow(CDialog& dialog, UINT templateId, CWnd* parent);

// Destroys the dialog's window and its controls: their calls answer 0 from now on (GUI thread).
void DestroyDialogWindow(CDialog& dialog);

}  // namespace platform
