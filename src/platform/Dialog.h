// Dialog.h: dialogs built from the program's dialog templates, and control binding.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Window.h"

// Only DDX_Control exchanges, and binding a control goes one way only: no direction is kept.
class CDataExchange {
public:
    explicit CDataExchange(CWnd* dialog) : m_pDlgWnd(dialog) {}
    CWnd* m_pDlgWnd;
};

// Binds `control` to the dialog's control `id` the first time; later exchanges change nothing.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs OnInitDialog, and dispatches until EndDialog.
    // Returns the value given to EndDialog, or -1 when the window could not be created.
    virtual INT_PTR DoModal();

    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(int result);

    CMenu* GetSystemMenu(BOOL revert) const override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void DoDataExchange(CDataExchange* exchange);
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    friend struct DialogAccess;
    UINT m_templateId;
    CWnd* m_parent;
    bool m_ended = false;
    int m_result = 0;
    // Held while the window lives; every object bound to the window or a control holds a token
    // of it, which expires when the window goes.
    std::shared_ptr<const void> m_life;
    // What GetDlgItem hands out, one per control id: kept as long as this object, so that a
    // thread that holds one never holds a dangling pointer.
    std::vector<std::pair<int, std::unique_ptr<CWnd>>> m_controls;
    CMenu m_systemMenu;
};
