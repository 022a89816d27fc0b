// Dialog.cpp: dialogs built from the program's templates, their keys, close and system menu.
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
#include "IconCache.h"
#include "ListView.h"
#include "Resources.h"
#include "WindowLink.h"
#include "WindowTitle.h"

using platform::WindowAccess;
using platform::GuiCalls::IsGuiThread;

// The layer's friend inside CDialog: what the dialog's window needs to know of its object.
struct DialogAccess {
    static bool Ending(const CDialog& dialog) { return dialog.m_ended; }
    static void Restart(CDialog& dialog) {
        dialog.m_ended = false;
        dialog.m_result = 0;
    }
    static std::shared_ptr<const void>& Life(CDialog& dialog) { return dialog.m_life; }
    static CMenu& SystemMenu(CDialog& dialog) { return dialog.m_systemMenu; }
    // The object for the dialog's `index`th control, made the first time the window is built.
    static CWnd& Control(CDialog& dialog, std::size_t index, int id) {
        auto& controls = dialog.m_controls;
        if (index == controls.size())
            controls.emplace_back(id, std::make_unique<CWnd>());
        return *controls[index].second;
    }
    static CWnd* Find(const CDialog& dialog, int id) {
        for (const auto& [controlId, control] : dialog.m_controls)
            if (controlId == id)
                return control.get();
        return nullptr;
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

DialogWidget::DialogWidget(QWidget* parent, CDialog* owner) : WindowWidget(parent), m_owner(owner) {
    // The title-bar menu belongs to the window manager here, so the system menu is offered as
    // the dialog's right-click menu.
    m_systemMenu->addAction("&Close\tAlt+F4")->setData(SC_CLOSE);
    QObject::connect(m_systemMenu.get(), &QMenu::triggered, this, [owner](QAction* item) {
        owner->SendMessage(WM_SYSCOMMAND, item->data().toUInt(), 0);
    });
}

CWnd* DialogWidget::Control(int id) const {
    return DialogAccess::Find(*m_owner, id);
}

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
    MSG message{WM_KEYDOWN, enter ? VK_RETURN : VK_ESCAPE, 0};
    if (m_owner->PreTranslateMessage(&message))
        return;
    int id = IDCANCEL;
    if (enter) {
        id = IDOK;
        for (auto* button : findChildren<QPushButton*>())
            if (button->isDefault())
                id = button->property("quorlinId").toInt();
    }
    m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    if (DialogAccess::Ending(*m_owner)) {
        event->accept();
        return;
    }
    // The title bar's close button: the window decides through WM_CLOSE.
    event->ignore();
    m_owner->SendMessage(WM_CLOSE);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    m_painter = &painter;
    m_owner->WindowProc(WM_PAINT, 0, 0);
    m_painter = nullptr;
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    m_systemMenu->popup(event->globalPos());
}

namespace {

// Tells the dialog of a click on control `id`.
void Notify(CDialog* dialog, int id) {
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// The widget of a control made from its template `c`.
QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* parent, CDialog* dialog,
                             int baseUnitX) {
    const int id = c.id;
    if (c.kind == "listview") {
        auto* list = new ListView(parent, c.HasStyle("WS_BORDER"), baseUnitX, [dialog, id] {
            if (WindowAccess::Link(*dialog).token.expired())
                return;  // the window is going
            NMHDR notify{static_cast<UINT_PTR>(id), LVN_ITEMCHANGED};
            dialog->WindowProc(WM_NOTIFY, static_cast<WPARAM>(id),
                               reinterpret_cast<LPARAM>(&notify));
        });
        // A list shows no text of its own; the template's names it to a screen reader.
        list->setAccessibleName(c.text);
        return list;
    }
    if (c.kind == "pushbutton" || c.kind == "defpushbutton") {
        auto* button = new QPushButton(c.text, parent);
        button->setAutoDefault(false);
        button->setDefault(c.kind == "defpushbutton");
        QObject::connect(button, &QPushButton::clicked, button,
                         [dialog, id] { Notify(dialog, id); });
        return button;
    }
    if (c.kind == "autocheckbox") {
        auto* box = new QCheckBox(c.text, parent);
        QObject::connect(box, &QCheckBox::clicked, box, [dialog, id] { Notify(dialog, id); });
        return box;
    }
    if (c.kind == "edit") {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(c.HasStyle("WS_BORDER"));
        if (c.HasStyle("ES_PASSWORD"))
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    if (c.kind == "groupbox") {
        auto* group = new QGroupBox(c.text, parent);
        // Drawn behind the controls it frames and never takes their clicks.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->lower();
        return group;
    }
    auto* label = new QLabel(parent);
    if (c.kind == "icon") {
        if (const auto path = FindIconPath(static_cast<unsigned>(c.icon)))
            if (const QPixmap* icon = IconOf(LoadIconFile(*path, kIconPixels, kIconPixels)))
                label->setPixmap(*icon);
        return label;
    }
    label->setText(c.text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A text given room for two lines (16 dialog units) or more wraps at words.
    label->setWordWrap(c.cy >= 16);
    return label;
}

// Builds the window of template `t` for `owner` (GUI thread).
void CreateDialogWindow(const DialogTemplate& t, CDialog& owner, CWnd* parent) {
    QWidget* parentWidget = parent ? WindowAccess::Link(*parent).widget.data() : nullptr;
    auto* widget = new DialogWidget(parentWidget, &owner);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // Caption, system menu (the close button), a fixed frame: no minimise or maximise box.
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const QFont font = DialogFont(t);
    widget->setFont(font);
    widget->setWindowTitle(TitleForQt(t.caption));

    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
    const int baseY = metrics.height();
    auto mapX = [baseX](int v) { return (v * baseX + 2) / 4; };
    auto mapY = [baseY](int v) { return (v * baseY + 4) / 8; };
    widget->setFixedSize(mapX(t.cx), mapY(t.cy));

    auto& life = DialogAccess::Life(owner);
    life = std::make_shared<char>();
    const Liveness token = life;
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> controlWidgets;
    for (const ControlTemplate& c : t.controls) {
        QWidget* w = CreateControlWidget(c, widget, &owner, baseX);
        w->setProperty("quorlinId", c.id);
        WindowAccess::Link(DialogAccess::Control(owner, controlWidgets.size(), c.id)) = {w, token};
        controlWidgets.push_back(w);
        if (c.kind == "icon")
            w->setGeometry(mapX(c.x), mapY(c.y), kIconPixels, kIconPixels);
        else
            w->setGeometry(mapX(c.x), mapY(c.y), mapX(c.cx), mapY(c.cy));
        if (c.HasStyle("WS_TABSTOP")) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr)
                QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        } else if (c.kind != "ltext" && c.kind != "groupbox" && c.kind != "icon") {
            w->setFocusPolicy(Qt::ClickFocus);
        }
    }
    TieLabelsToEditBoxes(t.controls, controlWidgets);
    WindowAccess::Link(DialogAccess::SystemMenu(owner)) = {widget->SystemMenu(), token};
    WindowAccess::Link(owner) = {widget, token};
}

void FocusFirstTabStop(QWidget* widget) {
    if (QWidget* first = widget->nextInFocusChain();
        first != nullptr && first != widget && first->focusPolicy() & Qt::TabFocus)
        first->setFocus(Qt::OtherFocusReason);
}

}  // namespace

DialogWidget* OpenDialogWindow(CDialog& dialog, UINT templateId, CWnd* parent) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (t == nullptr)
        return nullptr;
    CreateDialogWindow(*t, dialog, parent);
    DialogAccess::Restart(dialog);
    QPointer<QWidget> widget = WindowAccess::Link(dialog).widget;
    if (dialog.OnInitDialog() && widget)
        FocusFirstTabStop(widget);
    if (DialogAccess::Ending(dialog) || !widget)
        return nullptr;
    return static_cast<DialogWidget*>(widget.data());
}

void DestroyDialogWindow(CDialog& dialog) {
    auto& life = DialogAccess::Life(dialog);
    if (!life)
        return;
    QPointer<QWidget> widget = WindowAccess::Link(dialog).widget;
    const Liveness token = std::exchange(life, nullptr);
    GuiCalls::AbandonCallsFor(token);
    delete widget.data();
}

}  // namespace platform

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    platform::WindowLink& link = WindowAccess::Link(control);
    if (exchange == nullptr || exchange->m_pDlgWnd == nullptr || !link.token.expired())
        return;
    if (CWnd* item = exchange->m_pDlgWnd->GetDlgItem(id))
        link = WindowAccess::Link(*item);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
    if (!m_life)
        return;
    if (IsGuiThread())
        platform::DestroyDialogWindow(*this);
    else
        platform::GuiCalls::Call(nullptr, [this] {
            platform::DestroyDialogWindow(*this);
            return 0;
        });
}

INT_PTR CDialog::DoModal() {
    if (!IsGuiThread() || m_life)
        return -1;
    // A modal dialog without a parent is owned by the main window, which it then stays above.
    CWnd* owner = m_parent;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this)
        owner = AfxGetApp()->m_pMainWnd;
    platform::DialogWidget* open = platform::OpenDialogWindow(*this, m_templateId, owner);
    if (!m_life)
        return -1;
    if (open != nullptr)
        open->exec();
    const int result = m_result;
    platform::DestroyDialogWindow(*this);
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL) {
    CDataExchange exchange(this);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::EndDialog(int result) {
    platform::OnWidget<QDialog>(WindowAccess::Link(*this), 0, [this, result](QDialog& widget) {
        m_result = result;
        m_ended = true;
        widget.done(result);
        if (widget.isVisible())
            widget.hide();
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

CMenu* CDialog::GetSystemMenu(BOOL) const {
    return WindowAccess::Link(*this).token.expired() ? nullptr : const_cast<CMenu*>(&m_systemMenu);
}

// A dialog turns its close into the Cancel command; of the system commands, the window manager
// carries out all but the menu's Close itself.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE)
        return WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
        return WindowProc(WM_CLOSE, 0, 0);
    return 0;
}
