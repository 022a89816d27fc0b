#include "Dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include "App.h"
#include "ControlLabels.h"
#include "DialogWidget.h"
#include "Icons.h"
#include "ListView.h"
#include "Resources.h"
#include "WindowState.h"
#include "WindowTitle.h"

using platform::WindowKind;
using platform::GuiCalls::IsGuiThread;

// The layer's friend inside CDialog: what the widget needs to know of its dialog object.
struct DialogAccess {
    static bool Ending(const CDialog& dialog) { return dialog.m_ended; }
    static void Restart(CDialog& dialog) {
        dialog.m_ended = false;
        dialog.m_result = 0;
    }
    // The dialog object keeps its windows' states for as long as it lives (see WindowState.h).
    static HWND Keep(CDialog& dialog, std::unique_ptr<HWND__> window) {
        dialog.m_windows.push_back(std::move(window));
        return dialog.m_windows.back().get();
    }
};

namespace platform {

namespace {

constexpr const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The template's font, or the system's sans-serif font at the same size when it is missing.
QFont DialogFont(const DialogTemplate& t) {
    QFont font(t.fontName);
    font.setPointSize(t.fontPoints);
    if (QFontInfo(font).family().compare(t.fontName, Qt::CaseInsensitive) == 0)
        return font;
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    fallback.setStyleHint(QFont::SansSerif);
    fallback.setPointSize(t.fontPoints);
    return fallback;
}

}  // namespace

void DialogWidget::done(int result) {
    // Only EndDialog ends the dialog; Qt's own ways (Esc, a close that rejects) do not.
    if (DialogAccess::Ending(*m_owner))
        QDialog::done(result);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool escape = key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (!enter && !escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Enter on a push button that has the focus presses that button.
    if (enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
    }
    MSG message{handle, WM_KEYDOWN, enter ? VK_RETURN : VK_ESCAPE, 0};
    if (m_owner->PreTranslateMessage(&message))
        return;
    int id = IDCANCEL;
    if (enter) {
        id = IDOK;
        for (auto* button : findChildren<QPushButton*>())
            if (button->isDefault())
                id = button->property("quorlinId").toInt();
    }
    ::SendMessage(handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    if (DialogAccess::Ending(*m_owner)) {
        event->accept();
        return;
    }
    // The title bar's close button: the window decides through WM_CLOSE.
    event->ignore();
    ::SendMessage(handle, WM_CLOSE, 0, 0);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    PaintScope scope(this, &painter);
    Dispatch(handle, WM_PAINT, 0, 0);
}

// The title-bar menu belongs to the window manager here, so the dialog's system menu is offered
// as its right-click menu.
void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const HWND window = handle;
    for (const MenuItem& item : handle->systemMenu) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(FromAnsi(item.text.c_str()));
        const UINT id = item.id;
        QObject::connect(action, &QAction::triggered, this,
                         [window, id] { ::SendMessage(window, WM_SYSCOMMAND, id, 0); });
    }
    menu->popup(event->globalPos());
}

namespace {

void Notify(HWND dialog, int id, HWND control) {
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(control));
}

// Tells the dialog of a change of a list row's state, as the list view does.
void NotifyItemChanged(HWND dialog, HWND list, int row, UINT newState, UINT oldState) {
    NMLISTVIEW notify{};
    notify.hdr.hwndFrom = list;
    notify.hdr.idFrom = static_cast<UINT_PTR>(list->id);
    notify.hdr.code = LVN_ITEMCHANGED;
    notify.iItem = row;
    notify.uNewState = newState;
    notify.uOldState = oldState;
    notify.uChanged = LVIF_STATE;
    Dispatch(dialog, WM_NOTIFY, static_cast<WPARAM>(list->id), reinterpret_cast<LPARAM>(&notify));
}

WindowKind KindOf(const std::string& kind) {
    if (kind == "listview")
        return WindowKind::ListView;
    if (kind == "pushbutton" || kind == "defpushbutton")
        return WindowKind::PushButton;
    if (kind == "autocheckbox")
        return WindowKind::CheckBox;
    if (kind == "edit")
        return WindowKind::Edit;
    if (kind == "groupbox")
        return WindowKind::GroupBox;
    if (kind == "icon")
        return WindowKind::Icon;
    return WindowKind::Static;
}

// The widget of the dialog's control `control`, made from its template `c`.
QWidget* CreateControlWidget(HWND__& control, const ControlTemplate& c, QWidget* parent,
                             HWND dialog, int baseUnitX) {
    HWND handle = &control;
    const int id = c.id;
    switch (control.kind) {
        case WindowKind::ListView:
            control.list =
                CreateListView(parent, c.HasStyle("WS_BORDER"), baseUnitX,
                               [dialog, handle](int row, UINT newState, UINT oldState) {
                                   NotifyItemChanged(dialog, handle, row, newState, oldState);
                               });
            // A list shows no text of its own; the template's names it to a screen reader.
            control.list->view->setAccessibleName(c.text);
            return control.list->view;
        case WindowKind::PushButton: {
            auto* button = new QPushButton(c.text, parent);
            button->setAutoDefault(false);
            button->setDefault(c.kind == "defpushbutton");
            button->setProperty("quorlinId", id);
            QObject::connect(button, &QPushButton::clicked, button,
                             [dialog, id, handle] { Notify(dialog, id, handle); });
            return button;
        }
        case WindowKind::CheckBox: {
            auto* box = new QCheckBox(c.text, parent);
            QObject::connect(box, &QCheckBox::clicked, box,
                             [dialog, id, handle] { Notify(dialog, id, handle); });
            return box;
        }
        case WindowKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(c.HasStyle("WS_BORDER"));
            if (c.HasStyle("ES_PASSWORD"))
                edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        case WindowKind::GroupBox: {
            auto* group = new QGroupBox(c.text, parent);
            // Drawn behind the controls it frames and never takes their clicks.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        }
        case WindowKind::Icon: {
            auto* label = new QLabel(parent);
            if (const auto path = FindIconPath(static_cast<unsigned>(c.icon)))
                if (const QPixmap* icon = IconOf(LoadIconFile(*path, 32, 32)))
                    label->setPixmap(*icon);
            return label;
        }
        default: {
            auto* label = new QLabel(c.text, parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // A text given room for two lines (16 dialog units) or more wraps at words.
            label->setWordWrap(c.cy >= 16);
            return label;
        }
    }
}

// Builds the window of template `id` for `owner`; null when there is no such template.
HWND CreateDialogWindow(UINT id, CDialog* owner, CWnd* parent) {
    const DialogTemplate* t = FindDialogTemplate(id);
    if (t == nullptr)
        return nullptr;
    const HWND parentWindow = parent ? parent->m_hWnd.load() : nullptr;
    auto* widget = new DialogWidget(parentWindow ? parentWindow->widget.data() : nullptr, owner);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // Caption, system menu (the close button), a fixed frame: no minimise or maximise box.
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const QFont font = DialogFont(*t);
    widget->setFont(font);
    widget->setWindowTitle(platform::TitleForQt(t->caption));

    const HWND dialog =
        DialogAccess::Keep(*owner, std::make_unique<HWND__>(WindowKind::Dialog, -1));
    dialog->widget = widget;
    dialog->attached = owner;
    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
    const int baseY = metrics.height();
    dialog->systemMenu.push_back({SC_CLOSE, "&Close\tAlt+F4"});
    dialog->systemMenuObject = std::make_unique<CMenu>();
    dialog->systemMenuObject->m_owner = dialog;
    widget->handle = dialog;

    auto mapX = [baseX](int v) { return (v * baseX + 2) / 4; };
    auto mapY = [baseY](int v) { return (v * baseY + 4) / 8; };
    widget->setFixedSize(mapX(t->cx), mapY(t->cy));

    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> controlWidgets;
    for (const ControlTemplate& c : t->controls) {
        dialog->children.push_back(std::make_unique<HWND__>(KindOf(c.kind), c.id));
        HWND__& control = *dialog->children.back();
        control.wrapper = std::make_unique<CWnd>();
        control.wrapper->m_hWnd = &control;
        QWidget* w = CreateControlWidget(control, c, widget, dialog, baseX);
        control.widget = w;
        controlWidgets.push_back(w);
        if (control.kind == WindowKind::Icon)
            w->setGeometry(mapX(c.x), mapY(c.y), 32, 32);
        else
            w->setGeometry(mapX(c.x), mapY(c.y), mapX(c.cx), mapY(c.cy));
        if (control.kind == WindowKind::GroupBox)
            w->lower();
        if (c.HasStyle("WS_TABSTOP")) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr)
                QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        } else if (control.kind != WindowKind::Static && control.kind != WindowKind::GroupBox &&
                   control.kind != WindowKind::Icon) {
            w->setFocusPolicy(Qt::ClickFocus);
        }
    }
    TieLabelsToEditBoxes(t->controls, controlWidgets);
    // Published last: another thread that sees the handle sees the whole window.
    owner->m_hWnd = dialog;
    return dialog;
}

void FocusFirstTabStop(HWND dialog) {
    QWidget* widget = dialog->widget;
    if (widget == nullptr)
        return;
    if (QWidget* first = widget->nextInFocusChain();
        first != nullptr && first != widget && first->focusPolicy() & Qt::TabFocus)
        first->setFocus(Qt::OtherFocusReason);
}

}  // namespace

DialogWidget* OpenDialogWindow(CDialog& dialog, UINT templateId, CWnd* parent) {
    if (CreateDialogWindow(templateId, &dialog, parent) == nullptr)
        return nullptr;
    DialogAccess::Restart(dialog);
    QPointer<QWidget> widget = dialog.m_hWnd.load()->widget;
    if (dialog.OnInitDialog())
        FocusFirstTabStop(dialog.m_hWnd);
    if (DialogAccess::Ending(dialog) || !widget)
        return nullptr;
    return static_cast<DialogWidget*>(widget.data());
}

}  // namespace platform

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    if (exchange == nullptr || exchange->m_pDlgWnd == nullptr || control.m_hWnd != nullptr)
        return;
    HWND item = ::GetDlgItem(exchange->m_pDlgWnd->m_hWnd, id);
    if (item != nullptr)
        control.SubclassWindow(item);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr && IsGuiThread())
        platform::DestroyWindowOf(m_hWnd);
    // A window that could not be destroyed here still reaches its state from its widget's
    // signals; that state is left to the end of the process rather than freed under it.
    if (m_hWnd != nullptr)
        for (auto& window : m_windows)
            if (window->IsLive())
                static_cast<void>(window.release());
    m_hWnd = nullptr;
}

INT_PTR CDialog::DoModal() {
    if (!IsGuiThread() || m_hWnd != nullptr)
        return -1;
    // A modal dialog without a parent is owned by the main window, which it then stays above.
    CWnd* owner = m_parent;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        owner = AfxGetApp()->m_pMainWnd;
    platform::DialogWidget* open = platform::OpenDialogWindow(*this, m_templateId, owner);
    const HWND dialog = m_hWnd;
    if (dialog == nullptr)
        return -1;
    if (open != nullptr)
        open->exec();
    const int result = m_result;
    platform::DestroyWindowOf(dialog);
    m_hWnd = nullptr;
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::EndDialog(int result) {
    platform::OnWindow(m_hWnd, 0, [this, result](HWND__& window) -> LRESULT {
        m_result = result;
        m_ended = true;
        if (window.widget) {
            auto* widget = static_cast<QDialog*>(window.widget.data());
            widget->done(result);
            if (widget->isVisible())
                widget->hide();
        }
        return 0;
    });
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    const HWND window = m_hWnd;
    if (window == nullptr)
        return 0;
    if (message == WM_CLOSE)  // a dialog turns its close into the Cancel command
        return WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (message != WM_SYSCOMMAND)
        return 0;
    switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return WindowProc(WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            if (window->widget)
                window->widget->showMinimized();
            return 0;
        case SC_RESTORE:
            if (window->widget)
                window->widget->showNormal();
            return 0;
        default:
            return 0;
    }
}
