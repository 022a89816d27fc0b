// TestDialog.h: a dialog of the layer tests' own template (200) that records what reaches it.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "Dialog.h"
#include "Testing.h"

// Template 200 and these control ids must match the resource the dialog is created from. WM_PING
// is a private message just past WM_USER.
constexpr UINT kTemplate = 200;
constexpr int kListId = 10;
constexpr int kPressId = 11;
constexpr int kTickId = 12;
constexpr int kEditId = 13;
constexpr int kPasswordId = 15;
constexpr UINT WM_PING = WM_USER + 1;

// A list notification, and the selection its handler finds in the list when it comes.
struct ListChange {
    UINT_PTR idFrom;
    UINT code;
    std::vector<int> selected;
};

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTemplate) {}

    CListCtrl m_list;
    CButton m_tick;
    std::atomic<int> m_pings{0};
    std::thread::id m_pingThread;
    int m_presses = 0;
    int m_ticks = 0;
    std::vector<ListChange> m_changes;
    std::vector<UINT> m_sysCommands;
    bool m_swallowKeys = false;

    BOOL PreTranslateMessage(MSG* message) override {
        // While m_swallowKeys is set, TRUE marks each WM_KEYDOWN as handled, so it never reaches
        // the dialog or its controls. All other messages pass on.
        return m_swallowKeys && message->message == WM_KEYDOWN ? TRUE : FALSE;
    }

protected:
    void DoDataExchange(CDataExchange* exchange) override {
        DDX_Control(exchange, kListId, m_list);
        DDX_Control(exchange, kTickId, m_tick);
    }
    // Answers twice wParam, so a sender can tell the reply came from this handler. It also records
    // which thread ran it.
    LRESULT OnPing(WPARAM wParam, LPARAM) {
        ++m_pings;
        m_pingThread = std::this_thread::get_id();
        return static_cast<LRESULT>(wParam * 2);
    }
    void OnPress() { ++m_presses; }
    void OnTick() { ++m_ticks; }
    void OnListChanged(NMHDR* header, LRESULT* result) {
        ListChange change{header->idFrom, header->code, {}};
        // GetNextItem from -1 finds the first selected row, and each later search starts after the
        // previous row until it returns -1. So selected holds the rows in ascending order.
        for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row != -1;
             row = m_list.GetNextItem(row, LVNI_SELECTED))
            change.selected.push_back(row);
        m_changes.push_back(change);
        *result = 0;
    }
    void OnSysCommand(UINT id, LPARAM lParam) {
        m_sysCommands.push_back(id);
        // Forwarded after recording, so the dialog's default handling of the command still runs.
        CDialog::OnSysCommand(id, lParam);
    }

    DECLARE_MESSAGE_MAP()
};
