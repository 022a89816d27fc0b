// Controls.cpp: the check box, the edit box's limit and the system menu, each method one call on
// the GUI thread to its widget.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QValidator>

#include "Window.h"
#include "WindowLink.h"

using platform::WindowAccess;

int CButton::GetCheck() const {
    return static_cast<int>(platform::OnWidget<QCheckBox>(
        WindowAccess::Link(*this), BST_UNCHECKED,
        [](QCheckBox& box) -> LRESULT { return box.isChecked() ? BST_CHECKED : BST_UNCHECKED; }));
}

void CButton::SetCheck(int check) {
    platform::ChangeWidget<QCheckBox>(WindowAccess::Link(*this), 0,
                                      [check](QCheckBox& box) -> LRESULT {
                                          box.setChecked(check == BST_CHECKED);
                                          return 0;
                                      });
}

namespace {

// Refuses an edit that would make the text longer than the limit; QLineEdit's own maximum
// would also cut the texts the program sets.
class LengthLimit : public QValidator {
public:
    LengthLimit(int max, QObject* parent) : QValidator(parent), m_max(max) {}
    State validate(QString& input, int&) const override {
        return input.size() > m_max ? Invalid : Acceptable;
    }

private:
    int m_max;
};

}  // namespace

void CEdit::SetLimitText(UINT max) {
    platform::ChangeWidget<QLineEdit>(
        WindowAccess::Link(*this), 0, [max](QLineEdit& edit) -> LRESULT {
            edit.setValidator(new LengthLimit(static_cast<int>(max), &edit));
            return 0;
        });
}

// ---------------------------------------------------------------------------------------------
// The system menu: a Qt menu that its dialog offers as its right-click menu. An item's command
// id rides in its action's data.

CMenu::CMenu() : m_link(std::make_unique<platform::WindowLink>()) {}

platform::WindowLink& platform::WindowAccess::Link(const CMenu& menu) {
    return *menu.m_link;
}

CMenu::~CMenu() = default;

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    const QString label = platform::FromAnsi(text);
    return static_cast<BOOL>(platform::OnWidget<QMenu>(*m_link, FALSE, [&](QMenu& menu) -> LRESULT {
        if (flags & MF_SEPARATOR)
            menu.addSeparator();
        else
            menu.addAction(label)->setData(static_cast<UINT>(id));
        return TRUE;
    }));
}
