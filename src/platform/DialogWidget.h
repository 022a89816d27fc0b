// DialogWidget.h (private to the layer): the Qt dialog behind a CDialog, and how one is opened.
#pragma once

#include <QDialog>

#include "Dialog.h"

namespace platform {

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget* parent, CDialog* owner) : QDialog(parent), m_owner(owner) {}
    CDialog* Owner() const { return m_owner; }
    HWND handle = nullptr;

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

}  // namespace platform
