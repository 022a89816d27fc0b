// QuorlinDlg.h: the main dialog, owner of every piece of the tool's state for the whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceRecord.h"
#include "Dialog.h"
#include "DiscoveryDocument.h"
#include "DiscoveryHost.h"
#include "DiscoveryPassState.h"
#include "LanguageTexts.h"
#include "NameTable.h"
#include "SitePasswords.h"
#include "Threads.h"
#include "ZQ_NetSDK.h"

// Sent once per discovery pass, when it is over; re-enables the controls.
constexpr UINT WM_DISCOVERY_DONE = WM_USER + 100;

// The number of columns of the device list and their built-in titles and widths.
constexpr int kDeviceListColumns = 10;
extern const char* const kBuiltInColumnTitles[kDeviceListColumns];
extern const int kDeviceListColumnWidths[kDeviceListColumns];

class CQuorlinDlg : public CDialog, public DiscoveryHost {
public:
    CQuorlinDlg();
    ~CQuorlinDlg() override;

    // Shows a slot's device in row slot.row; `column1` is the text of column 1.
    void AddDeviceRow(const DeviceSlot& slot, const char* column1) override;
    // Enables or disables the type check boxes, "Discovery", the three edit boxes and "Modify".
    void EnableControls(BOOL enable);

    // The discovery document of a new pass (control thread), and one stored report recorded in
    // `dlg`'s document (callback thread).
    void ResetDiscoveryDocument() override;
    static void AppendDeviceNode(const DiscoveredDevice& report, CQuorlinDlg* dlg);

    // The pass completion check, run by the worker and every sensor query thread of the pass
    // `generation`: sends WM_DISCOVERY_DONE once that pass has delivered all it stored.
    void CheckPassCompletion(uint32_t generation) override;

    // What the pass's threads may reach (DiscoveryHost.h).
    bool IsRunFlagSet() const override;
    bool IsRestartRequested() const override;
    bool IsStopRequested() const override;
    void ClearRestartRequest() override;
    void ClearStopRequest() override;
    HANDLE& WorkerThread() override;
    void DeleteAllDeviceRows() override;
    DiscoveryPassState& Pass() override;
    void SyncDiscoveryFile() override;
    bool IsTypeTicked(DeviceType type) const override;
    void AppendDeviceNode(const DiscoveredDevice& report) override;
    const NameTable& Names() const override;
    void KeepSensorThread(int index, HANDLE thread) override;
    void LabelRow(int row, const char* label) override;

    // Enter and Esc would end the dialog without its close sequence; they are kept from it.
    BOOL PreTranslateMessage(MSG* message) override;

    HICON m_hIcon;
    CListCtrl m_deviceList;
    DiscoveryDocument m_discoveryDocument;
    DiscoveredDevice m_currentRecord;
    CRITICAL_SECTION m_lock;
    NameTable m_nameTable;
    LanguageTexts m_languageTexts;
    std::atomic<int32_t> m_runFlag;
    std::atomic<int32_t> m_restartRequest;
    std::atomic<int32_t> m_stopRequest;
    CButton m_checkDVR;
    CButton m_checkIPC;
    CButton m_checkDEC;
    CButton m_checkNVR;
    // The three address boxes, which take at most an address's 15 characters.
    CEdit m_editLocalIP;
    CEdit m_editNetMask;
    CEdit m_editGateway;
    HANDLE m_controlThread;
    HANDLE m_workerThread;
    HANDLE m_sensorThreads[kMaxDeviceSlots];
    // The device slots, the pass counters and the generation with its done flag.
    DiscoveryPassState m_pass;
    // Sensor query threads asked to stop that may not have ended yet (GUI thread only).
    std::vector<HANDLE> m_endedSensorThreads;
    // The user:password pairs of the site (the folder the window runs in) for its ONVIF cameras.
    quorlin::site::SitePasswords m_sitePasswords;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDiscovery();
    void OnModify();
    void OnClose();
    void OnDeviceListItemChanged(NMHDR* notify, LRESULT* result);
    LRESULT OnDiscoveryDone(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    void SetUpDeviceList();
    void InsertBuiltInColumns();
    // Asks every sensor query thread to stop, without waiting, and empties its handle.
    void EndSensorThreads();
    // Waits up to `milliseconds` for the ended sensor query threads; releases those that ended.
    void ReleaseEndedSensorThreads(DWORD milliseconds);
    // Puts the loaded language texts on the window: title, the ten columns, five controls.
    void ApplyLanguageTexts();
    // "Passwords…" beside "About…" on the system menu.
    void AppendPasswordsItem(CMenu& systemMenu);
    // "Modify" on a camera that refused every password of the site: its own, or nothing sent.
    void ModifyLockedDevice();
    // Asks for a locked camera's own user and password and puts them into `request`; false, with
    // the reason in `why`, when none was given.
    bool AskDevicePassword(DiscoveredDevice& request, std::string& why);
    // Keeps for the site a pair a locked camera took, and offers it to the SDK from then on.
    void KeepDevicePassword(const DiscoveredDevice& request);
};
