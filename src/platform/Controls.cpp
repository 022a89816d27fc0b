// Controls.cpp: the check box, the edit box's limit and the system menu, each method one call on
// the GUI thread.
#include <QCheckBox>
#include <QLineEdit>
#include <QValidator>

#include "WindowState.h"

using platform::OnWindow;
using platform::WindowKind;

namespace {

QCheckBox* CheckBoxOf(HWND__& window) {
    return window.kind == WindowKind::CheckBox ? static_cast<QCheckBox*>(window.widget.data())
                                               : nullptr;
}

}  // namespace

int CButton::GetCheck() const {
    return static_cast<int>(OnWindow(m_hWnd, BST_UNCHECKED, [](HWND__& w) -> LRESULT {
        QCheckBox* box = CheckBoxOf(w);
        return box != nullptr && box->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }));
}

void CButton::SetCheck(int check) {
    platform::ChangeWindow(m_hWnd, 0, [check](HWND__& w) -> LRESULT {
        if (QCheckBox* box = CheckBoxOf(w))
            box->setChecked(check == BST_CHECKED);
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
    platform::ChangeWindow(m_hWnd, 0, [max](HWND__& w) -> LRESULT {
        if (w.kind == WindowKind::Edit && w.widget) {
            auto* edit = static_cast<QLineEdit*>(w.widget.data());
            edit->setValidator(new LengthLimit(static_cast<int>(max), edit));
        }
        return 0;
    });
}

// ---------------------------------------------------------------------------------------------
// The system menu: its items live with its window, which offers them as its right-click menu.

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    const std::string label = text ? text : "";
    return static_cast<BOOL>(OnWindow(m_owner, FALSE, [&](HWND__& w) -> LRESULT {
        if (flags & MF_SEPARATOR)
            w.systemMenu.push_back({0, std::string()});
        else
            w.systemMenu.push_back({static_cast<UINT>(id), label});
        return TRUE;
    }));
}
