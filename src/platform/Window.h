// Window.h: the window classes, the message map, icons and strings.
//
// Every window belongs to the GUI thread. Every method of the window classes may be called from
// any thread: on the GUI thread it runs at once; from another thread it is queued to the GUI
// thread, in order. The caller waits for a call whose result it reads (a read, InsertItem,
// SendMessage); a change whose result it does not read (SetItemText, SetWindowText, SetCheck,
// DeleteAllItems, SetLimitText) returns TRUE at once, and every later call from any thread runs
// after it. A call for a window that no longer exists, from a thread asked to stop, or made once
// the layer has shut down, returns 0 at once and queued changes for it are dropped; a waiting
// caller is released with 0 when its window goes away or the layer shuts down. No thread ever
// waits on a GUI thread that has stopped dispatching.
#pragma once

#include <memory>
#include <string>

#include "WinTypes.h"

class CWnd;
class CMenu;
class CDC;
class QPainter;

namespace platform {
struct WindowLink;
struct WindowAccess;
}  // namespace platform

int GetSystemMetrics(int index);
// Loads an icon from a file (with LR_LOADFROMFILE) at cx x cy pixels. A missing or unreadable
// file gives nullptr and reports nothing. Every icon is shared, as with LR_SHARED: the same file
// and size give the same handle, which lives as long as the program.
HANDLE LoadImage(void* instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// A byte string in the system's ANSI code page.
class CString {
public:
    CString() = default;
    CString(LPCSTR text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}
    // The string resource `id`; false (and empty) when there is none.
    BOOL LoadString(UINT id);
    bool IsEmpty() const { return m_text.empty(); }
    operator LPCSTR() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

// ---------------------------------------------------------------------------------------------
// Message maps.

class CCmdTarget;
using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code;  // notification code of WM_COMMAND or WM_NOTIFY
    UINT id;    // control id of WM_COMMAND or WM_NOTIFY
    AFX_PMSG handler;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Finds the handler for the message in this class's map and its bases'; true when one ran.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass = theClass;                     \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, 0, 0, nullptr }                                                       \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

#define AFX_MSG_THIS(t) static_cast<ThisClass*>(t)

#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         AFX_MSG_THIS(t)->OnSysCommand(static_cast<UINT>(w), l);             \
         return 0;                                                           \
     }},
#define ON_WM_PAINT()                                               \
    {WM_PAINT, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         AFX_MSG_THIS(t)->OnPaint();                                \
         return 0;                                                  \
     }},
#define ON_WM_QUERYDRAGICON()                                                  \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {    \
         return reinterpret_cast<LRESULT>(AFX_MSG_THIS(t)->OnQueryDragIcon()); \
     }},
#define ON_WM_CLOSE()                                               \
    {WM_CLOSE, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         AFX_MSG_THIS(t)->OnClose();                                \
         return 0;                                                  \
     }},
#define ON_BN_CLICKED(id, memberFxn)                                                               \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         (AFX_MSG_THIS(t)->*(memberFxn))();                                                        \
         return 0;                                                                                 \
     }},
#define ON_COMMAND(id, memberFxn) ON_BN_CLICKED(id, memberFxn)
#define ON_NOTIFY(notifyCode, id, memberFxn)                                    \
    {WM_NOTIFY, static_cast<UINT>(notifyCode), static_cast<UINT>(id),           \
     [](CCmdTarget* t, WPARAM, LPARAM l) -> LRESULT {                           \
         LRESULT result = 0;                                                    \
         (AFX_MSG_THIS(t)->*(memberFxn))(reinterpret_cast<NMHDR*>(l), &result); \
         return result;                                                         \
     }},
#define ON_MESSAGE(message, memberFxn)                                                    \
    {static_cast<UINT>(message), 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         return (AFX_MSG_THIS(t)->*(memberFxn))(w, l);                                    \
     }},

// ---------------------------------------------------------------------------------------------
// Windows.

class CWnd : public CCmdTarget {
public:
    CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    // Carries out the message through this object's message map, on the GUI thread; its result,
    // or 0 (see above). Only what message maps route travels this way; the rest are methods.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // The dialog's control `id`, as an object that lives as long as the dialog object; nullptr
    // when there is none.
    CWnd* GetDlgItem(int id) const;
    void SetWindowText(LPCSTR text);
    void GetWindowText(CString& text) const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    // The window's system menu (the dialog's right-click menu here); nullptr for a control.
    virtual CMenu* GetSystemMenu(BOOL revert) const;
    // Shows a modal message box owned by this window; returns the button chosen (IDOK).
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Called on the GUI thread with each key press before the window handles it; true swallows it.
    virtual BOOL PreTranslateMessage(MSG* message);
    // The message map, then the default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    // Qt has painted the window's background before it asks the window to paint itself.
    void OnIconEraseBkgnd(CDC*) {}
    void OnClose();

private:
    friend struct platform::WindowAccess;
    // The widget this object works on and the liveness of its window; empty until it is bound.
    const std::unique_ptr<platform::WindowLink> m_link;
};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int check);
};

class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD style);
    BOOL SetBkColor(COLORREF color);
    BOOL SetTextColor(COLORREF color);
    BOOL SetTextBkColor(COLORREF color);

    int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);

    int InsertItem(int item, LPCSTR text);
    BOOL SetItemText(int item, int subItem, LPCSTR text);
    // Copies at most `maxCount` - 1 bytes and a terminator; returns the bytes copied.
    int GetItemText(int item, int subItem, LPSTR buffer, int maxCount) const;
    CString GetItemText(int item, int subItem) const;
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetNextItem(int start, int flags) const;
};

class CEdit : public CWnd {
public:
    // The most characters the user can type or paste; the program's own texts are not cut.
    void SetLimitText(UINT max);
};

// The dialog's system menu.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);

private:
    friend struct platform::WindowAccess;
    const std::unique_ptr<platform::WindowLink> m_link;
};

// A device context for painting on the window while it paints; it draws nothing elsewhere.
class CDC {
public:
    BOOL DrawIcon(int x, int y, HICON icon);

protected:
    QPainter* m_painter = nullptr;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
};
