// Window.cpp: window handles, the message map, and CWnd, each method one call on the GUI thread.
#include "Window.h"

#include <QIcon>
#include <QMessageBox>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include "Icons.h"
#include "ListView.h"
#include "Resources.h"
#include "TextConversion.h"
#include "WindowState.h"
#include "WindowTitle.h"

using platform::OnWindow;
using platform::WindowKind;

// ---------------------------------------------------------------------------------------------
// Message maps.

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

bool CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    const bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr)
            return false;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->handler != nullptr; ++e) {
            if (e->message != message)
                continue;
            if (keyed && (e->code != code || e->id != id))
                continue;
            *result = e->handler(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Window state.

HWND__::HWND__(platform::WindowKind kind, int id)
    : m_life(std::make_shared<char>()), kind(kind), id(id), token(m_life) {}

HWND__::~HWND__() {
    // The wrapper must not reach back into this state while it goes.
    if (wrapper)
        wrapper->m_hWnd = nullptr;
}

void HWND__::Retire() {
    if (!IsLive())
        return;
    m_life.reset();
    platform::GuiCalls::AbandonCallsFor(token);
    if (attached != nullptr)
        attached->m_hWnd = nullptr;
}

namespace platform {

void DestroyWindowOf(HWND window) {
    if (window == nullptr || !window->IsLive())
        return;
    QWidget* widget = window->widget;
    for (const auto& child : window->children)
        child->Retire();
    window->Retire();
    delete widget;
}

LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr || !window->IsLive() || window->attached == nullptr)
        return 0;
    return window->attached->WindowProc(message, wParam, lParam);
}

QString FromAnsi(const char* text) {
    if (text == nullptr || *text == '\0')
        return {};
    const std::string utf8 = ConvertAnsiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return ConvertUtf8ToAnsi(utf8.constData());
}

int CopyText(const std::string& text, char* buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0)
        return 0;
    const int length = std::min(static_cast<int>(text.size()), maxCount - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

}  // namespace platform

// ---------------------------------------------------------------------------------------------
// Free functions.

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return OnWindow(window, 0,
                    [=](HWND__& w) { return platform::Dispatch(&w, message, wParam, lParam); });
}

HWND GetDlgItem(HWND dialog, int id) {
    if (dialog == nullptr)
        return nullptr;
    for (const auto& child : dialog->children)
        if (child->id == id)
            return child.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CString.

BOOL CString::LoadString(UINT id) {
    const std::optional<QString> text = platform::FindString(id);
    m_text = text ? platform::ToAnsi(*text) : std::string();
    return text.has_value() && !text->isEmpty();
}

// ---------------------------------------------------------------------------------------------
// CWnd.

namespace {

// The Qt property that holds the window's text; null for a window without one.
const char* TextProperty(WindowKind kind) {
    switch (kind) {
        case WindowKind::Dialog:
            return "windowTitle";
        case WindowKind::GroupBox:
            return "title";
        case WindowKind::PushButton:
        case WindowKind::CheckBox:
        case WindowKind::Edit:
        case WindowKind::Static:
            return "text";
        default:
            return nullptr;
    }
}

QString TextOf(const HWND__& window) {
    const char* property = TextProperty(window.kind);
    if (!window.widget || !property)
        return QString();
    const QString text = window.widget->property(property).toString();
    return window.kind == WindowKind::Dialog ? platform::TitleFromQt(text) : text;
}

void SetTextOf(HWND__& window, const QString& text) {
    const char* property = TextProperty(window.kind);
    if (!window.widget || !property)
        return;
    window.widget->setProperty(
        property, window.kind == WindowKind::Dialog ? platform::TitleForQt(text) : text);
}

std::string AnsiTextOf(HWND window) {
    std::string text;
    OnWindow(window, 0, [&](HWND__& w) -> LRESULT {
        text = platform::ToAnsi(TextOf(w));
        return 0;
    });
    return text;
}

}  // namespace

CWnd::~CWnd() {
    if (m_hWnd != nullptr)
        UnsubclassWindow();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const {
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (child == nullptr)
        return nullptr;
    return reinterpret_cast<CWnd*>(OnWindow(child, 0, [](HWND__& w) -> LRESULT {
        return reinterpret_cast<LRESULT>(w.attached != nullptr ? w.attached : w.wrapper.get());
    }));
}

void CWnd::SetWindowText(LPCSTR text) {
    platform::ChangeWindow(m_hWnd, 0, [shown = platform::FromAnsi(text)](HWND__& w) -> LRESULT {
        SetTextOf(w, shown);
        return 0;
    });
}

int CWnd::GetWindowText(LPSTR buffer, int maxCount) const {
    return platform::CopyText(AnsiTextOf(m_hWnd), buffer, maxCount);
}

void CWnd::GetWindowText(CString& text) const {
    text = CString(AnsiTextOf(m_hWnd));
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return static_cast<BOOL>(OnWindow(m_hWnd, FALSE, [=](HWND__& w) -> LRESULT {
        if (!w.widget)
            return FALSE;
        const bool wasDisabled = !w.widget->isEnabled();
        w.widget->setEnabled(enable != FALSE);
        return wasDisabled ? TRUE : FALSE;
    }));
}

BOOL CWnd::IsIconic() const {
    return static_cast<BOOL>(OnWindow(m_hWnd, FALSE, [](HWND__& w) -> LRESULT {
        return w.widget && w.widget->isMinimized() ? TRUE : FALSE;
    }));
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (rect == nullptr)
        return;
    *rect = RECT{0, 0, 0, 0};
    OnWindow(m_hWnd, 0, [=](HWND__& w) -> LRESULT {
        if (w.widget) {
            rect->right = w.widget->width();
            rect->bottom = w.widget->height();
        }
        return 0;
    });
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(OnWindow(m_hWnd, 0, [=](HWND__& w) -> LRESULT {
        HICON& slot = bigIcon ? w.bigIcon : w.smallIcon;
        const HICON previous = std::exchange(slot, icon);
        if (w.widget) {
            QIcon shown;
            for (HICON h : {w.bigIcon, w.smallIcon})
                if (const QPixmap* pixmap = platform::IconOf(h))
                    shown.addPixmap(*pixmap);
            w.widget->setWindowIcon(shown);
        }
        return reinterpret_cast<LRESULT>(previous);
    }));
}

CMenu* CWnd::GetSystemMenu(BOOL) const {
    return reinterpret_cast<CMenu*>(OnWindow(m_hWnd, 0, [](HWND__& w) -> LRESULT {
        return reinterpret_cast<LRESULT>(w.systemMenuObject.get());
    }));
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT) {
    const HWND owner = m_hWnd;
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    return static_cast<int>(platform::GuiCalls::Call(nullptr, [=]() -> LRESULT {
        QWidget* parent = owner != nullptr && owner->IsLive() ? owner->widget.data() : nullptr;
        QMessageBox box(QMessageBox::NoIcon,
                        platform::TitleForQt(platform::FromAnsi(title.c_str())),
                        platform::FromAnsi(body.c_str()), QMessageBox::Ok, parent);
        // The texts are shown as they are: a device's answer is never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return IDOK;
    }));
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (m_hWnd != nullptr)
        return FALSE;
    return static_cast<BOOL>(OnWindow(window, FALSE, [this](HWND__& w) -> LRESULT {
        if (w.attached != nullptr)
            return FALSE;
        w.attached = this;
        m_hWnd = &w;
        return TRUE;
    }));
}

HWND CWnd::UnsubclassWindow() {
    const HWND window = m_hWnd;
    auto unbind = [this, window] {
        if (window != nullptr && window->attached == this)
            window->attached = nullptr;
    };
    // Also after the layer's end: the window must not keep a pointer to an object that goes.
    if (platform::GuiCalls::IsGuiThread())
        unbind();
    else
        OnWindow(window, 0, [&](HWND__&) -> LRESULT {
            unbind();
            return 0;
        });
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    if (message == WM_COMMAND && OnCommand(wParam, lParam))
        return 0;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}

void CWnd::OnSysCommand(UINT id, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

// Qt has painted the window's background before it asks the window to paint itself.
void CWnd::OnIconEraseBkgnd(CDC*) {}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0));
}

void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}
