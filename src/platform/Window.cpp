// Window.cpp: the message map, and CWnd, each method one call on the GUI thread.
#include "Window.h"

#include <QIcon>
#include <QMessageBox>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include "IconCache.h"
#include "Resources.h"
#include "TextConversion.h"
#include "WindowLink.h"
#include "WindowTitle.h"
#include "WindowWidget.h"

// ---------------------------------------------------------------------------------------------
// Message maps.

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root map holds only the terminator and has a null base, so the walk in OnWndMsg ends
    // here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

// Classes defined with BEGIN_MESSAGE_MAP override this and return their own map, whose base points
// at the base class's GetThisMessageMap; that forms the chain OnWndMsg walks.
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// For WM_COMMAND the low word is the id and the high word the code: MAKEWPARAM(IDOK, BN_CLICKED)
// gives id 1 and code 0, which matches ON_BN_CLICKED(IDOK, ...). Any other message matches on the
// message alone. The first match wins, starting from the most derived class's map.
bool CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    UINT id = 0;
    const bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
    if (message == WM_COMMAND) {
        code = HIWORD(wParam);
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A WM_NOTIFY without a header counts as unhandled.
        if (header == nullptr)
            return false;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->base ? map->base() : nullptr) {
        // The terminator is the entry with a null handler.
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

namespace platform {

// Null and empty both give an empty QString without any conversion.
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

// Cuts the text to maxCount - 1 bytes and always terminates it: "hello" with maxCount 4 copies
// "hel" and returns 3. It writes nothing and returns 0 for a null buffer or a maxCount of 0 or
// less.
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
// CString.

BOOL CString::LoadString(UINT id) {
    // A missing resource leaves the string empty; a resource that exists but is empty also returns
    // FALSE.
    const std::optional<QString> text = platform::FindString(id);
    m_text = text ? platform::ToAnsi(*text) : std::string();
    return text.has_value() && !text->isEmpty();
}

// ---------------------------------------------------------------------------------------------
// CWnd.

namespace {

// The Qt property that holds a widget's text: a window's title, a group box's title, or the
// text of a control that has one; null for a widget without a text (the list).
const char* TextProperty(const QWidget& widget) {
    // A top-level window keeps its text in windowTitle; other widgets try "title" (group box)
    // before "text".
    if (widget.isWindow())
        return "windowTitle";
    for (const char* name : {"title", "text"})
        if (widget.metaObject()->indexOfProperty(name) >= 0)
            return name;
    return nullptr;
}

// Index 0 is the small icon and 1 the big one, matching bigIcon ? 1 : 0.
const char* const kIconProperty[] = {"quorlinSmallIcon", "quorlinBigIcon"};

HICON IconIn(const QWidget& widget, BOOL bigIcon) {
    // A widget without the property gives 0, so nullptr.
    return reinterpret_cast<HICON>(
        widget.property(kIconProperty[bigIcon ? 1 : 0]).value<quintptr>());
}

}  // namespace

CWnd::CWnd() : m_link(std::make_unique<platform::WindowLink>()) {}

platform::WindowLink& platform::WindowAccess::Link(const CWnd& window) {
    return *window.m_link;
}

CWnd::~CWnd() = default;

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    // WindowProc is not const, hence the cast. The lambda copies the message arguments because it
    // may run later on the GUI thread.
    auto* self = const_cast<CWnd*>(this);
    return platform::GuiCalls::Call(&m_link->token,
                                    [=] { return self->WindowProc(message, wParam, lParam); });
}

CWnd* CWnd::GetDlgItem(int id) const {
    // The control pointer travels as the LRESULT; the fallback 0 makes the result nullptr when the
    // window is gone.
    return reinterpret_cast<CWnd*>(platform::OnWidget<platform::WindowWidget>(
        *m_link, 0,
        [id](platform::WindowWidget& w) { return reinterpret_cast<LRESULT>(w.Control(id)); }));
}

void CWnd::SetWindowText(LPCSTR text) {
    // The text is converted before the call, so a change that returns at once holds its own
    // QString rather than the caller's pointer. A window title goes through TitleForQt, and a
    // widget without a text property is left as it is.
    platform::ChangeWidget(*m_link, 0, [shown = platform::FromAnsi(text)](QWidget& w) -> LRESULT {
        if (const char* property = TextProperty(w))
            w.setProperty(property, w.isWindow() ? platform::TitleForQt(shown) : shown);
        return 0;
    });
}

void CWnd::GetWindowText(CString& text) const {
    // Stays empty when the window is gone or the widget has no text property.
    std::string bytes;
    platform::OnWidget(*m_link, 0, [&](QWidget& w) -> LRESULT {
        if (const char* property = TextProperty(w)) {
            const QString shown = w.property(property).toString();
            bytes = platform::ToAnsi(w.isWindow() ? platform::TitleFromQt(shown) : shown);
        }
        return 0;
    });
    text = CString(std::move(bytes));
}

BOOL CWnd::EnableWindow(BOOL enable) {
    // TRUE when the window was disabled before; FALSE also when the window is gone.
    return static_cast<BOOL>(platform::OnWidget(*m_link, FALSE, [=](QWidget& w) -> LRESULT {
        const bool wasDisabled = !w.isEnabled();
        w.setEnabled(enable != FALSE);
        return wasDisabled ? TRUE : FALSE;
    }));
}

BOOL CWnd::IsIconic() const {
    return static_cast<BOOL>(platform::OnWidget(
        *m_link, FALSE, [](QWidget& w) -> LRESULT { return w.isMinimized() ? TRUE : FALSE; }));
}

void CWnd::GetClientRect(CRect* rect) const {
    if (rect == nullptr)
        return;
    *rect = CRect{};
    platform::OnWidget(*m_link, 0, [=](QWidget& w) -> LRESULT {
        rect->right = w.width();
        rect->bottom = w.height();
        return 0;
    });
}

// The window keeps both icons as properties of its widget and shows them as one icon.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    // Both stored icons are read again after the new one is stored, so the window shows both sizes
    // merged into one QIcon. A handle with no pixmap is skipped, and the handle that was stored
    // before for that size is returned.
    return reinterpret_cast<HICON>(platform::OnWidget(*m_link, 0, [=](QWidget& w) -> LRESULT {
        const HICON previous = IconIn(w, bigIcon);
        w.setProperty(kIconProperty[bigIcon ? 1 : 0], reinterpret_cast<quintptr>(icon));
        QIcon shown;
        for (BOOL big : {TRUE, FALSE})
            if (const QPixmap* pixmap = platform::IconOf(IconIn(w, big)))
                shown.addPixmap(*pixmap);
        w.setWindowIcon(shown);
        return reinterpret_cast<LRESULT>(previous);
    }));
}

CMenu* CWnd::GetSystemMenu(BOOL) const {
    return nullptr;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT) {
    const QString body = platform::FromAnsi(text);
    const QString title = platform::TitleForQt(platform::FromAnsi(caption));
    // Runs modal on the GUI thread with no target window. The result is IDOK, or 0 when Call
    // cannot run it; an unbound window gives the box no owner.
    return static_cast<int>(platform::GuiCalls::Call(nullptr, [&]() -> LRESULT {
        QMessageBox box(QMessageBox::NoIcon, title, body, QMessageBox::Ok, m_link->widget.data());
        // The texts are shown as they are: a device's answer is never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return IDOK;
    }));
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// The message map comes first. An unrouted WM_COMMAND then goes to OnCommand, which returns FALSE
// at this level, and it falls through to DefWindowProc, which returns 0.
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

// The default handlers only forward to DefWindowProc, which does nothing here.
void CWnd::OnSysCommand(UINT id, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}
