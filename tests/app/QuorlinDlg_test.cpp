// The main window under the offscreen platform, with the real SDK: its opening state, the
// About box, the device list rows, the controls around a pass, the close sequence, painting
// while minimised and a screenshot.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "DiscoveryThreads.h"
#include "QuorlinApp.h"
#include "QuorlinDlg.h"
#include "Resource.h"
#include "TestFolder.h"
#include "Testing.h"
#include "Threads.h"

// The SDK calls of the window, and the threads it starts, are recorded on their way to the real
// library and to the layer (the test program is linked with --wrap for these). A thread procedure
// named in gRefusedThread is not started, as when the system has no thread to give.
namespace {
// Wrappers record from whichever thread makes the call, the GUI thread while the window opens and
// closes and a control thread when it starts a worker, so this mutex guards the log.
std::mutex gSdkCallsMutex;
// Names in call order; tests compare whole sequences, so each entry's exact text matters.
std::vector<std::string> gSdkCalls;
void RecordSdkCall(const char* name) {
    std::lock_guard lock(gSdkCallsMutex);
    gSdkCalls.emplace_back(name);
}
// Swaps the log out and leaves it empty, so each read holds only the calls since the previous
// take; SetUp takes once to drop whatever earlier tests left.
std::vector<std::string> TakeSdkCalls() {
    std::lock_guard lock(gSdkCallsMutex);
    return std::exchange(gSdkCalls, {});
}

// Atomic because the test thread sets it while a control thread may be inside the CreateThread
// wrapper reading it; tests put it back to nullptr once the refused start has happened.
std::atomic<LPTHREAD_START_ROUTINE> gRefusedThread{nullptr};

// Only the two discovery procedures get labels; the test's own ControlLike, WorkerLike, SensorLike
// and lambdas map to nullptr, so starting them leaves no entry in the log.
const char* ThreadName(LPTHREAD_START_ROUTINE start) {
    if (start == DiscoveryControlThread)
        return "control";
    if (start == DiscoveryWorkerThread)
        return "worker";
    return nullptr;
}
}  // namespace

// The layer's CreateThread, by its symbol.
extern "C" {
// Declared with the same symbol as the wrapper minus the prefix, so under --wrap this call reaches
// the layer's own CreateThread rather than looping back here.
HANDLE __real__Z12CreateThreadP19SECURITY_ATTRIBUTESmPFjPvES1_jPj(LPSECURITY_ATTRIBUTES, SIZE_T,
                                                                  LPTHREAD_START_ROUTINE, LPVOID,
                                                                  DWORD, LPDWORD);
// Records first and refuses second, so a refused start still shows in the log; the worker test
// relies on this to count one "CreateThread worker pointer set" although no worker runs.
HANDLE __wrap__Z12CreateThreadP19SECURITY_ATTRIBUTESmPFjPvES1_jPj(LPSECURITY_ATTRIBUTES security,
                                                                  SIZE_T stackSize,
                                                                  LPTHREAD_START_ROUTINE start,
                                                                  LPVOID parameter, DWORD flags,
                                                                  LPDWORD threadId) {
    // What the thread's starter has set by then: the global dialog pointer, for the order in
    // which the window opens.
    if (const char* name = ThreadName(start)) {
        // The suffix appears only when the global already equals the thread's parameter; at
        // opening the control entry lacks it, which shows the pointer is set after the thread is
        // started.
        const std::string pointer = g_quorlinDlg.load() == parameter ? " pointer set" : "";
        RecordSdkCall(("CreateThread " + std::string(name) + pointer).c_str());
    }
    // A refusal returns nullptr, as a failed CreateThread does, and the procedure never runs.
    if (start == gRefusedThread.load())
        return nullptr;
    return __real__Z12CreateThreadP19SECURITY_ATTRIBUTESmPFjPvES1_jPj(security, stackSize, start,
                                                                      parameter, flags, threadId);
}
}

extern "C" {
int __real_ZQ_NET_DVR_SetDiscoveryCallBack(ZQ_DISCOVERY_CALLBACK callback, void* user);
int __wrap_ZQ_NET_DVR_SetDiscoveryCallBack(ZQ_DISCOVERY_CALLBACK callback, void* user) {
    // Any callback other than DiscoveryCallback is logged with a trailing "?", so the sequence
    // comparisons fail instead of passing on the name alone.
    RecordSdkCall(callback == DiscoveryCallback ? "SetDiscoveryCallBack" : "SetDiscoveryCallBack?");
    return __real_ZQ_NET_DVR_SetDiscoveryCallBack(callback, user);
}
int __real_ZQ_NET_DVR_Init(void);
int __real_ZQ_NET_DVR_StopDiscoveryIPC(void);
int __real_ZQ_NET_DVR_Cleanup(void);
// Each wrapper records before forwarding, so a call is logged even when the real library call
// fails.
int __wrap_ZQ_NET_DVR_Init(void) {
    RecordSdkCall("Init");
    return __real_ZQ_NET_DVR_Init();
}
int __wrap_ZQ_NET_DVR_StopDiscoveryIPC(void) {
    RecordSdkCall("StopDiscoveryIPC");
    return __real_ZQ_NET_DVR_StopDiscoveryIPC();
}
int __wrap_ZQ_NET_DVR_Cleanup(void) {
    RecordSdkCall("Cleanup");
    return __real_ZQ_NET_DVR_Cleanup();
}
}

namespace {

namespace fs = std::filesystem;
using platform::testing::WidgetOf;

// The nine controls EnableControls switches together; the order matters only for the failure
// messages, which print the id.
constexpr int kNineControls[] = {IDC_CHECK_DVR, IDC_CHECK_IPC, IDC_CHECK_DEC,
                                 IDC_CHECK_NVR, IDC_DISCOVERY, IDC_LOCAL_IP,
                                 IDC_NETMASK,   IDC_GATEWAY,   IDC_MODIFY};
// The list and its three labels, which must stay enabled whatever EnableControls is given.
constexpr int kNeverDisabled[] = {IDC_DEVICE_LIST, IDC_LABEL_LOCAL_IP, IDC_LABEL_NETMASK,
                                  IDC_LABEL_GATEWAY};

// m_session is declared first, so it is built before the app and the dialog and destroyed after
// them.
class MainWindow : public ::testing::Test {
protected:
    // Remembers the old working folder so TearDown can return to it before removing the fresh one.
    void SetUp() override {
        // The program runs from a folder holding res/Quorlin.ico.
        m_previous = fs::current_path();
        m_folder = quorlin::test::EnterFreshTestFolder("quorlin-app-");
        fs::create_directories(m_folder / "res");
        // The subclass without the icon file overrides WithIconFile, leaving res empty so the
        // window opens without an icon.
        if (WithIconFile())
            fs::copy_file(fs::path(QUORLIN_SOURCE_DIR) / "res" / "Quorlin.ico",
                          m_folder / "res" / "Quorlin.ico", fs::copy_options::overwrite_existing);
        TakeSdkCalls();
    }

    // Clears any refusal first, so no start during the close is refused by a case that has already
    // ended.
    void TearDown() override {
        gRefusedThread = nullptr;
        // A window still shown is closed through WM_CLOSE, so it runs its own close sequence
        // before the object is destroyed; tests that closed it already skip this.
        if (m_dialog && platform::testing::IsWindow(*m_dialog) &&
            platform::testing::IsWindowVisible(*m_dialog))
            m_dialog->SendMessage(WM_CLOSE);
        m_dialog.reset();
        // Waits up to 30000 ms for every thread to stop, so no thread from this test runs on into
        // the next.
        EXPECT_TRUE(StopAndWaitForAllThreads(30000));
        platform::testing::SetDialogShownHook({});
        fs::current_path(m_previous);
        fs::remove_all(m_folder);
    }

    virtual bool WithIconFile() const { return true; }

    // The main dialog, opened without a modal loop of its own.
    CQuorlinDlg& Open() {
        // Created without a modal loop, so the test drives the window directly; EXPECT rather than
        // ASSERT lets the test go on and report more if creation fails.
        m_dialog = std::make_unique<CQuorlinDlg>();
        EXPECT_TRUE(platform::testing::Create(*m_dialog, IDD_QUORLIN_DIALOG));
        return *m_dialog;
    }

    // Maps a control id to its Qt widget, for checks and simulated clicks on the real widget.
    QWidget* Control(int id) { return WidgetOf(m_dialog->GetDlgItem(id)); }

    platform::testing::GuiSession m_session;
    CQuorlinApp m_app;
    std::unique_ptr<CQuorlinDlg> m_dialog;
    fs::path m_previous;
    fs::path m_folder;
};

TEST_F(MainWindow, OpensWithOnlyNvrTickedEverythingEnabledAndTheBuiltInColumns) {
    CQuorlinDlg& dlg = Open();
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title.str(), "Quorlin V3.0 Build 20150120");

    EXPECT_EQ(dlg.m_checkDVR.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_checkIPC.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_checkDEC.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_checkNVR.GetCheck(), BST_CHECKED);
    // Right after opening, all nine controls and the four never-disabled ones report enabled.
    for (int id : kNineControls)
        EXPECT_TRUE(platform::testing::IsWindowEnabled(*dlg.GetDlgItem(id))) << id;
    for (int id : kNeverDisabled)
        EXPECT_TRUE(platform::testing::IsWindowEnabled(*dlg.GetDlgItem(id))) << id;

    EXPECT_EQ(dlg.m_deviceList.GetItemCount(), 0);
    const struct {
        const char* title;
        int width;
    } columns[] = {{"SN", 140},      {"Model", 80},    {"MAC", 120},        {"LocalIP", 110},
                   {"NetMask", 110}, {"Gateway", 110}, {"ControlPort", 80}, {"HttpPort", 80},
                   {"RtspPort", 80}, {"Version", 120}};
    // ASSERT so the loop below never indexes past the ten expected columns.
    ASSERT_EQ(platform::testing::GetColumnCount(dlg.m_deviceList), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(platform::testing::GetColumnText(dlg.m_deviceList, i).str(), columns[i].title)
            << i;
        EXPECT_EQ(platform::testing::GetColumnWidth(dlg.m_deviceList, i), columns[i].width) << i;
    }
    EXPECT_EQ(platform::testing::GetExtendedStyle(dlg.m_deviceList), 0x21u);
    EXPECT_EQ(platform::testing::GetBkColor(dlg.m_deviceList), 0xFFF7F7u);
    EXPECT_EQ(platform::testing::GetTextColor(dlg.m_deviceList), 0xFF0000u);
    EXPECT_EQ(platform::testing::GetTextBkColor(dlg.m_deviceList), 0xFFF7F7u);

    // The About item closes the system menu.
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = platform::testing::GetMenuItemCount(*menu);
    ASSERT_GE(count, 2);
    // A separator (id 0) comes just before the last item, and the last item carries command 16;
    // TheSystemMenuOffersPasswordsBeforeAbout checks the same last item against IDM_ABOUTBOX.
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 2), 0u);
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 1), 16u);
    EXPECT_EQ(platform::testing::GetMenuString(*menu, count - 1).str(), "&About Quorlin...");

    // Icons from the file: the handle kept is the small one.
    EXPECT_NE(platform::testing::GetIcon(dlg, TRUE), nullptr);
    EXPECT_NE(platform::testing::GetIcon(dlg, FALSE), nullptr);
    // The handle kept in m_hIcon is the one returned for FALSE, the small icon, not the large one.
    EXPECT_EQ(dlg.m_hIcon, platform::testing::GetIcon(dlg, FALSE));
    // The window icon must offer both the 32x32 and 16x16 images from the file.
    const QList<QSize> sizes = WidgetOf(&dlg)->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));

    // The focus goes to the list; nothing has started.
    EXPECT_EQ(WidgetOf(&dlg)->focusWidget(), Control(IDC_DEVICE_LIST));
    EXPECT_EQ(dlg.m_workerThread, nullptr);
    EXPECT_EQ(dlg.m_runFlag, 1);
    EXPECT_EQ(dlg.m_restartRequest, 0);
    EXPECT_EQ(dlg.m_stopRequest, 0);
    EXPECT_EQ(g_quorlinDlg.load(), &dlg);
    const DiscoveredDevice zero{};
    // Compared byte by byte, so any nonzero byte in the current record fails the check.
    EXPECT_EQ(std::memcmp(&dlg.m_currentRecord, &zero, sizeof zero), 0);
    // No discovery document exists until a pass starts.
    EXPECT_FALSE(dlg.m_discoveryDocument.Exists());
}

TEST_F(MainWindow, TheColumnsHoldTheirLongestTextsWhole) {
    // The widths the program sets are pixels of the original 8-point dialog font; they are
    // scaled to the dialog font in use, so these texts fit beside the cell's margins.
    CQuorlinDlg& dlg = Open();
    auto* view = qobject_cast<QAbstractItemView*>(Control(IDC_DEVICE_LIST));
    ASSERT_NE(view, nullptr);
    auto* table = qobject_cast<QTableView*>(view);
    ASSERT_NE(table, nullptr);
    // A cell keeps a pixel either side of its text, and the grid line takes one more.
    constexpr int kCellFrame = 3;
    const struct {
        int column;
        const char* text;
    } cases[] = {{0, "0262045001001234"},  // a serial of all 16 characters
                 {1, "QEMA 1Mpx"},        {1, "QEMA 1.3Mpx"}, {2, "00:11:22:AA:BB:CC"},
                 {3, "192.168.100.200"},  {6, "65535"},       {9, "V12.34 build 2023-11-30"}};
    for (const auto& c : cases) {
        // Measured with the list's own font, the same one the cells draw with.
        const int needed = view->fontMetrics().horizontalAdvance(QString::fromLatin1(c.text));
        EXPECT_LE(needed + kCellFrame, table->horizontalHeader()->sectionSize(c.column)) << c.text;
    }
    // The program still reads back the widths it set.
    EXPECT_EQ(platform::testing::GetColumnWidth(dlg.m_deviceList, 0), 140);
    EXPECT_EQ(platform::testing::GetColumnWidth(dlg.m_deviceList, 1), 80);
}

// Leaves res/Quorlin.ico out of the test folder.
class MainWindowWithoutIconFile : public MainWindow {
protected:
    bool WithIconFile() const override { return false; }
};

TEST_F(MainWindowWithoutIconFile, OpensWithNoIconAndNoMessage) {
    platform::testing::MessageBoxRecorder boxes;
    CQuorlinDlg& dlg = Open();
    // A missing icon file brings no message box; the recorder catches any box shown while the
    // window opens.
    EXPECT_TRUE(boxes.Take().empty());
    EXPECT_EQ(platform::testing::GetIcon(dlg, TRUE), nullptr);
    EXPECT_EQ(platform::testing::GetIcon(dlg, FALSE), nullptr);
    EXPECT_EQ(dlg.m_hIcon, nullptr);
    EXPECT_TRUE(platform::testing::IsWindowVisible(dlg));
}

// The cases show that commands 16 to 31 all count as the About command, while 15, 32 and SC_MOVE
// do not; for example, 23 is 16 plus 7 and opens the box.
TEST_F(MainWindow, SystemCommandSixteenPlusAnyLowBitsOpensTheAboutBox) {
    CQuorlinDlg& dlg = Open();
    const struct {
        UINT command;
        bool opens;
    } cases[] = {{16, true},  {17, true},  {23, true},      {31, true},
                 {32, false}, {15, false}, {SC_MOVE, false}};
    for (const auto& c : cases) {
        int shown = 0;
        std::string caption, line;
        // The hook runs while the About box is shown and presses its OK button, which ends the box
        // so SendMessage can return.
        platform::testing::SetDialogShownHook([&](CDialog& about) {
            ++shown;
            CString text;
            about.GetWindowText(text);
            caption = text.str();
            QTest::mouseClick(WidgetOf(about.GetDlgItem(IDOK)), Qt::LeftButton);
        });
        dlg.SendMessage(WM_SYSCOMMAND, c.command, 0);
        // Cleared after each case so a later case that opens nothing does not run the previous
        // case's hook.
        platform::testing::SetDialogShownHook({});
        EXPECT_EQ(shown, c.opens ? 1 : 0) << c.command;
        if (c.opens) {
            EXPECT_EQ(caption, "About Quorlin") << c.command;
        }
        // The About box never closes the main window, whichever command was sent.
        EXPECT_TRUE(platform::testing::IsWindowVisible(dlg)) << c.command;
    }
}

TEST_F(MainWindow, TheAboutItemOfTheRightClickMenuOpensTheAboutBox) {
    CQuorlinDlg& dlg = Open();
    int shown = 0;
    platform::testing::SetDialogShownHook([&](CDialog& about) {
        ++shown;
        about.EndDialog(IDOK);
    });
    QWidget* window = WidgetOf(&dlg);
    // Opens the system menu at a point near the window's bottom-left corner.
    platform::testing::OpenSystemMenu(dlg, 5, window->height() - 3);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QAction* about = nullptr;
    for (QAction* action : popup->actions())
        if (action->text() == "&About Quorlin...")
            about = action;
    ASSERT_NE(about, nullptr);
    // Triggering the action runs the About box at once; the hook ends it, so the popup can be
    // closed afterwards.
    about->trigger();
    popup->close();
    EXPECT_EQ(shown, 1);
}

// "Passwords…" stands before "About…", each after a separator, so that "About…" stays last.
TEST_F(MainWindow, TheSystemMenuOffersPasswordsBeforeAbout) {
    CQuorlinDlg& dlg = Open();
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = platform::testing::GetMenuItemCount(*menu);
    // At least four items are needed to read separator, Passwords, separator and About from the
    // end.
    ASSERT_GE(count, 4);
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 4), 0u);
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 3), static_cast<UINT>(IDM_PASSWORDS));
    EXPECT_EQ(platform::testing::GetMenuString(*menu, count - 3).str(), "&Passwords...");
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
}

TEST_F(MainWindow, ARightClickInTheDeviceListOpensTheSystemMenu) {
    CQuorlinDlg& dlg = Open();
    auto* view = qobject_cast<QAbstractItemView*>(Control(IDC_DEVICE_LIST));
    ASSERT_NE(view, nullptr);
    // The list is empty, so the centre of the viewport lies on no row.
    const QPoint inside = view->viewport()->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside,
                            view->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(view->viewport(), &click);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QStringList items;
    for (QAction* action : popup->actions())
        items << action->text();
    popup->close();
    EXPECT_TRUE(items.contains("&About Quorlin...")) << items.join('|').toStdString();
    // GetNextItem with LVNI_SELECTED returns -1 when nothing is selected, so the right click
    // selected no row.
    EXPECT_EQ(dlg.m_deviceList.GetNextItem(-1, LVNI_SELECTED), -1);
}

TEST_F(MainWindow, TheAboutBoxIsOwnedByTheMainWindow) {
    QWidget* aboutOwner = nullptr;
    QWidget* mainWindow = nullptr;
    // The first dialog shown is the main window from InitInstance; inside it the hook is replaced
    // for the About box, which opens and ends within the SendMessage.
    platform::testing::SetDialogShownHook([&](CDialog& main) {
        mainWindow = WidgetOf(&main);
        platform::testing::SetDialogShownHook([&](CDialog& about) {
            aboutOwner = WidgetOf(&about)->parentWidget();
            about.EndDialog(IDOK);
        });
        main.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        // Cleared before the close so no dialog shown afterwards reaches the About hook.
        platform::testing::SetDialogShownHook({});
        main.SendMessage(WM_CLOSE);
    });
    // The main dialog ends with its WM_CLOSE, and InitInstance then returns FALSE.
    EXPECT_FALSE(m_app.InitInstance());
    ASSERT_NE(mainWindow, nullptr);
    // The About box's Qt parent is the main window's widget.
    EXPECT_EQ(aboutOwner, mainWindow);
}

// Fills only what a row shows; mask, gateway, HTTP 80 and RTSP 554 are fixed for every slot.
DeviceSlot MakeSlot(int row, const char* sn, const char* ip, uint16_t port, uint32_t version,
                    uint32_t buildDate, std::array<uint8_t, 6> mac) {
    DeviceSlot slot{};
    slot.row = row;
    SetFieldText(slot.device.SN, sn);
    SetFieldText(slot.device.Eth0.IP, ip);
    SetFieldText(slot.device.Eth0.Mask, "255.255.255.0");
    SetFieldText(slot.device.Eth0.GW, "127.0.0.254");
    std::copy(mac.begin(), mac.end(), slot.device.Eth0.MAC);
    slot.device.Port.Private = port;
    slot.device.Port.Http = 80;
    slot.device.Port.Rtsp = 554;
    slot.device.Version = version;
    slot.device.BuildDate = buildDate;
    return slot;
}

TEST_F(MainWindow, AddDeviceRowShowsTheSlotInTenColumns) {
    CQuorlinDlg& dlg = Open();
    const struct {
        DeviceSlot slot;
        const char* column1;
        std::vector<std::string> cells;
    } cases[] = {
        {MakeSlot(0, "NVR0001", "127.0.0.2", 8000, (3u << 16) | 2, (2015u << 16) | (1 << 8) | 20,
                  {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
         "Front door",
         {"NVR0001", "Front door", "00:1a:2b:3c:4d:5e", "127.0.0.2", "255.255.255.0", "127.0.0.254",
          "8000", "80", "554", "V3.2 build 2015-01-20"}},
        {MakeSlot(1, "0262ABCD", "127.0.0.3", 65535, 0, 0, {0, 0, 0, 0, 0, 171}),
         "",
         {"0262ABCD", "", "00:00:00:00:00:ab", "127.0.0.3", "255.255.255.0", "127.0.0.254", "65535",
          "80", "554", "V0.0 build 0000-00-00"}},
    };
    // The second argument is the text of column 1, "Front door" in the first case and empty in the
    // second.
    for (const auto& c : cases)
        dlg.AddDeviceRow(c.slot, c.column1);
    ASSERT_EQ(dlg.m_deviceList.GetItemCount(), 2);
    // MAC bytes show as lower-case two-digit hex joined by colons, so 171 becomes "ab"; zero
    // version and date show as V0.0 build 0000-00-00.
    for (const auto& c : cases)
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(dlg.m_deviceList.GetItemText(c.slot.row, column).str(), c.cells[column])
                << "row " << c.slot.row << " column " << column;

    // A serial number that fills its 48 bytes without a terminator is shown within them.
    DeviceSlot full = MakeSlot(2, "", "127.0.0.4", 1, 0, 0, {});
    // Fills all 48 bytes with 'S' and leaves no room for a terminator.
    std::memset(full.device.SN, 'S', sizeof full.device.SN);
    dlg.AddDeviceRow(full, "x");
    // The cell holds exactly 48 characters, nothing read past the field.
    EXPECT_EQ(dlg.m_deviceList.GetItemText(2, 0).str(), std::string(48, 'S'));
}

TEST_F(MainWindow, EnableControlsTogglesTheNineControlsButNeverTheList) {
    CQuorlinDlg& dlg = Open();
    // Disabling switches off the nine controls and leaves the list and its labels on.
    dlg.EnableControls(FALSE);
    for (int id : kNineControls)
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    for (int id : kNeverDisabled)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    dlg.EnableControls(TRUE);
    for (int id : kNineControls)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
}

TEST_F(MainWindow, DiscoveryDoneSentFromAnotherThreadReEnablesTheControls) {
    CQuorlinDlg& dlg = Open();
    dlg.EnableControls(FALSE);
    struct Job {
        CWnd* window;
        // Starts at -1, so a message that was never answered cannot pass as the expected 0.
        std::atomic<LRESULT> result{-1};
    } job{&dlg};
    // Sends from another thread, as the discovery threads do; job stays alive on this stack
    // because the test waits for the thread before leaving.
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->result = j->window->SendMessage(WM_DISCOVERY_DONE, 0, 0);
            return 0;
        },
        &job, 0, nullptr);
    // A 60000 ms limit so a send that never returns fails the test instead of hanging it.
    ASSERT_EQ(WaitForSingleObject(worker, 60000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(job.result, 0);
    for (int id : kNineControls)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
}

TEST_F(MainWindow, EnterAndEscapeDoNotEndTheDialog) {
    CQuorlinDlg dlg;
    bool openAfterKeys = false;
    platform::testing::SetDialogShownHook([&](CDialog& d) {
        // Escape and Return on the list, an edit and a check box, each of which could otherwise
        // end the dialog.
        for (int id : {IDC_DEVICE_LIST, IDC_LOCAL_IP, IDC_CHECK_NVR}) {
            QWidget* control = WidgetOf(d.GetDlgItem(id));
            QTest::keyClick(control, Qt::Key_Escape);
            QTest::keyClick(control, Qt::Key_Return);
        }
        openAfterKeys = WidgetOf(&d)->isVisible();
        d.SendMessage(WM_CLOSE);
    });
    // Only WM_CLOSE ends the modal loop, with IDCANCEL.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(openAfterKeys);
}

TEST_F(MainWindow, TheCloseSequenceStopsThenCleansUpTheSdkOnceEachWithoutAnyPass) {
    CQuorlinDlg dlg;
    // Closes the window as soon as it is shown, so no pass is ever requested.
    platform::testing::SetDialogShownHook([](CDialog& d) { d.SendMessage(WM_CLOSE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Exactly these five calls in this order: no worker was started, and StopDiscoveryIPC and
    // Cleanup each ran once.
    EXPECT_EQ(TakeSdkCalls(),
              (std::vector<std::string>{"Init", "SetDiscoveryCallBack", "CreateThread control",
                                        "StopDiscoveryIPC", "Cleanup"}));
    EXPECT_EQ(dlg.m_controlThread, nullptr);
    EXPECT_EQ(dlg.m_workerThread, nullptr);
    // Every sensor thread slot is cleared, including ones never used.
    for (HANDLE handle : dlg.m_sensorThreads)
        EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(dlg.m_discoveryDocument.Exists());
    // The close leaves the run flag at 0 and the stop request at 1; the threads below poll these
    // two fields.
    EXPECT_EQ(dlg.m_runFlag, 0);
    EXPECT_EQ(dlg.m_stopRequest, 1);
}

// Threads shaped as the discovery ones: a control thread polling the run flag, a worker that
// signals its pass to the window while the close sequence waits for it, and sensor threads that
// keep writing into the list until they are stopped.
DWORD ControlLike(LPVOID p) {
    // Polls every 40 ms and ends once the close sets m_runFlag to 0.
    auto* dlg = static_cast<CQuorlinDlg*>(p);
    while (dlg->m_runFlag)
        Sleep(40);
    return 0;
}

DWORD WorkerLike(LPVOID p) {
    auto* dlg = static_cast<CQuorlinDlg*>(p);
    // Waits for the close to set m_stopRequest, then sends its done message while still holding
    // m_lock, so the close sequence must keep handling sent messages while it waits for this
    // thread.
    while (!dlg->m_stopRequest)
        Sleep(5);
    EnterCriticalSection(&dlg->m_lock);
    dlg->SendMessage(WM_DISCOVERY_DONE, 0, 0);
    LeaveCriticalSection(&dlg->m_lock);
    return 0;
}

// Reset at the start of each case; the sensor threads bump them from several threads, hence
// atomic.
std::atomic<int> gSensorWrites{0};
std::atomic<int> gSensorWritesAfterStop{0};

DWORD SensorLike(LPVOID p) {
    auto* dlg = static_cast<CQuorlinDlg*>(p);
    for (;;) {
        // Checked once outside the lock to leave promptly, and again inside it to catch a stop
        // requested while waiting for the lock.
        if (IsThreadStopRequested())
            return 1;
        EnterCriticalSection(&dlg->m_lock);
        // A write that starts after the stop was requested must not be carried out.
        const bool stopped = IsThreadStopRequested();
        // SetItemText returns nonzero on success, so only writes that reached row 0 are counted;
        // the test expects none after the stop.
        if (dlg->m_deviceList.SetItemText(0, 1, "QEMA 1Mpx")) {
            ++gSensorWrites;
            if (stopped)
                ++gSensorWritesAfterStop;
        }
        LeaveCriticalSection(&dlg->m_lock);
        Sleep(1);
    }
}

// With the window's own control thread, which on the close reaps the worker while the worker
// sends to the window; and with one shaped as it, when the window's own could not be started.
TEST_F(MainWindow, TheCloseSequenceEndsWhileThreadsStillSendToTheWindow) {
    const struct {
        const char* what;
        LPTHREAD_START_ROUTINE refused;
    } cases[] = {
        {"the window's own control thread", nullptr},
        {"a control thread started by the test", DiscoveryControlThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gSensorWrites = 0;
        gSensorWritesAfterStop = 0;
        // With DiscoveryControlThread refused, the window starts no control thread of its own and
        // the hook supplies ControlLike instead.
        gRefusedThread = c.refused;
        std::atomic<bool> ownControlThread{false};
        CQuorlinDlg dlg;
        platform::testing::SetDialogShownHook([&](CDialog& d) {
            auto& q = static_cast<CQuorlinDlg&>(d);
            q.AddDeviceRow(MakeSlot(0, "0262X", "127.0.0.9", 8000, 0, 0, {}), "");
            // Records whether the window had started its own control thread, checked after the
            // modal loop ends.
            ownControlThread = q.m_controlThread != nullptr;
            if (q.m_controlThread == nullptr)
                q.m_controlThread = CreateThread(nullptr, 0, ControlLike, &q, 0, nullptr);
            q.m_workerThread = CreateThread(nullptr, 0, WorkerLike, &q, 0, nullptr);
            for (int i = 0; i < 3; ++i)
                q.m_sensorThreads[i * 100] = CreateThread(nullptr, 0, SensorLike, &q, 0, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Keeps handling events for up to 60 seconds until the sensors have written ten times,
            // so the close starts while they are busy writing.
            while (gSensorWrites < 10 && std::chrono::steady_clock::now() < deadline)
                platform::testing::ProcessEvents(5);
            q.SendMessage(WM_CLOSE);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        gRefusedThread = nullptr;
        // The window had its own control thread only in the case that refused nothing.
        EXPECT_EQ(ownControlThread, c.refused == nullptr);
        EXPECT_GE(gSensorWrites, 10);
        EXPECT_EQ(gSensorWritesAfterStop, 0);
        EXPECT_EQ(dlg.m_controlThread, nullptr);
        EXPECT_EQ(dlg.m_workerThread, nullptr);
        for (HANDLE handle : dlg.m_sensorThreads)
            EXPECT_EQ(handle, nullptr);
        // The close sequence stops discovery and then cleans up, once; a control thread may
        // have stopped discovery before.
        const std::vector<std::string> calls = TakeSdkCalls();
        // ASSERT first, since the checks below index calls.size() - 2.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front(), "Init");
        // StopDiscoveryIPC may appear earlier too, when a control thread stopped discovery, but
        // the last two entries must be the close's own stop and cleanup.
        EXPECT_EQ(calls[calls.size() - 2], "StopDiscoveryIPC");
        EXPECT_EQ(calls.back(), "Cleanup");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Cleanup"), 1);
        // The sensor threads end by themselves, before the dialog object goes.
        EXPECT_TRUE(StopAndWaitForAllThreads(30000));
        platform::testing::SetDialogShownHook({});
    }
}

// The window opens in this order: the SDK, the callback with the dialog as its context, the
// control thread with the dialog as its parameter, and only after all of them the global dialog
// pointer, which no thread may use before the window is whole.
TEST_F(MainWindow, OpeningRegistersTheCallbackThenStartsTheControlThreadThenSetsThePointer) {
    // Cleared so the check below shows Open set the pointer, not an earlier test.
    g_quorlinDlg = nullptr;
    CQuorlinDlg& dlg = Open();
    // The control entry has no " pointer set" suffix, so the global was still unset when the
    // control thread was created.
    EXPECT_EQ(TakeSdkCalls(),
              (std::vector<std::string>{"Init", "SetDiscoveryCallBack", "CreateThread control"}));
    EXPECT_NE(dlg.m_controlThread, nullptr);
    EXPECT_EQ(g_quorlinDlg.load(), &dlg);
}

// Without a control thread no pass can ever start: a press disables the nine controls and nothing
// is left that could enable them again; the close skips the wait for the thread.
TEST_F(MainWindow, AControlThreadThatCannotStartLeavesAPressedWindowDisabled) {
    // Refused only while the window opens; cleared at once so later starts go through.
    gRefusedThread = DiscoveryControlThread;
    CQuorlinDlg& dlg = Open();
    gRefusedThread = nullptr;
    EXPECT_EQ(dlg.m_controlThread, nullptr);
    for (int id : kNineControls)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    TakeSdkCalls();

    // The press disables the nine controls and leaves m_restartRequest at 1 with no thread to take
    // it.
    QTest::mouseClick(Control(IDC_DISCOVERY), Qt::LeftButton);
    for (int id : kNineControls)
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    for (int id : kNeverDisabled)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    EXPECT_EQ(dlg.m_restartRequest, 1);
    EXPECT_EQ(RunningThreadCount(), 0);
    // The press itself makes no SDK call and starts no thread.
    EXPECT_TRUE(TakeSdkCalls().empty());

    dlg.SendMessage(WM_CLOSE);
    // No control thread to wait for, so the close makes just the stop and the cleanup.
    EXPECT_EQ(TakeSdkCalls(), (std::vector<std::string>{"StopDiscoveryIPC", "Cleanup"}));
    // Dropped after its own close, so TearDown only waits for threads.
    m_dialog.reset();
}

// Without a worker the control thread serves the press (the list emptied, a new document) but no
// pass runs, and the controls stay disabled.
TEST_F(MainWindow, AWorkerThatCannotStartLeavesThePassUnrunAndTheControlsDisabled) {
    CQuorlinDlg& dlg = Open();
    dlg.AddDeviceRow(MakeSlot(0, "NVR-OLD", "127.0.0.9", 8000, 0, 0, {}), "");
    // Refused after the row is added, so only the worker start is affected.
    gRefusedThread = DiscoveryWorkerThread;
    QTest::mouseClick(Control(IDC_DISCOVERY), Qt::LeftButton);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The control thread clears m_restartRequest once it has served the press; waits up to 30
    // seconds while handling events.
    while (dlg.m_restartRequest != 0 && std::chrono::steady_clock::now() < deadline)
        platform::testing::ProcessEvents(5);
    gRefusedThread = nullptr;
    ASSERT_EQ(dlg.m_restartRequest, 0);

    const std::vector<std::string> calls = TakeSdkCalls();
    // The one worker start was attempted after the global pointer was set, and was refused.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateThread worker pointer set"), 1);
    EXPECT_EQ(dlg.m_workerThread, nullptr);
    // The old row is gone and a document exists, though no pass ran.
    EXPECT_EQ(dlg.m_deviceList.GetItemCount(), 0);
    EXPECT_TRUE(dlg.m_discoveryDocument.Exists());
    EXPECT_EQ(RunningThreadCount(), 1);  // the control thread alone
    for (int id : kNineControls)
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    for (int id : kNeverDisabled)
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
}

TEST_F(MainWindow, TheMinimisedWindowDrawsItsIconCentred) {
    CQuorlinDlg& dlg = Open();
    QWidget* window = WidgetOf(&dlg);
    // A fixed 36x36 size keeps the icon within the grabbed image.
    window->setFixedSize(36, 36);
    const QImage normal = platform::testing::GrabOwnPainting(dlg);
    // Not minimised, it paints no icon: its background is plain where the icon would go.
    int notBackground = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x)
            notBackground += normal.pixel(x, y) != normal.pixel(0, 0);
    EXPECT_EQ(notBackground, 0);

    // Minimised, the window paints the icon kept in m_hIcon at (2, 2) over what it shows
    // otherwise, and nothing else.
    window->showMinimized();
    ASSERT_TRUE(dlg.IsIconic());
    const QImage minimised = platform::testing::GrabOwnPainting(dlg);
    const QImage icon = platform::testing::IconImage(dlg.m_hIcon);
    ASSERT_FALSE(icon.isNull());
    // The expected image is the normal one with the icon from m_hIcon drawn at (2, 2).
    QImage expected = normal;
    {
        QPainter painter(&expected);
        painter.drawImage(2, 2, icon);
    }
    EXPECT_NE(minimised, normal);
    // Both converted to ARGB32 so the comparison is of pixels, not of storage formats.
    EXPECT_EQ(minimised.convertToFormat(QImage::Format_ARGB32),
              expected.convertToFormat(QImage::Format_ARGB32));
    // WM_QUERYDRAGICON hands back the same handle the window paints.
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);
    // Restored so TearDown closes a normal, visible window.
    window->showNormal();
}

TEST_F(MainWindow, AScreenshotHasTheSizeOfTheTemplate) {
    CQuorlinDlg& dlg = Open();
    // Lets pending layout and paint events run before the grab.
    platform::testing::ProcessEvents(50);
    const std::string png = std::string(QUORLIN_TEST_OUTPUT_DIR) + "/quorlin-window.png";
    int width = 0, height = 0;
    ASSERT_TRUE(platform::testing::GrabWindow(dlg, png, &width, &height));
    // The template size in dialog units; MapDialogRect turns it into the pixels the grab must
    // match.
    CRect size{0, 0, 721, 304};
    ASSERT_TRUE(platform::testing::MapDialogRect(dlg, &size));
    EXPECT_EQ(width, size.right);
    EXPECT_EQ(height, size.bottom);
    // Over 1000 bytes, so the file holds a real image and not just a header.
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace

namespace {

TEST_F(MainWindow, InitInstanceRunsTheDialogAsTheMainWindowAndEndsTheApplication) {
    bool wasMainWindow = false;
    platform::testing::SetDialogShownHook([&](CDialog& d) {
        // Checked while the dialog is shown, when InitInstance must already have made it the
        // application's main window.
        wasMainWindow = AfxGetApp()->m_pMainWnd == &d;
        d.SendMessage(WM_CLOSE);
    });
    // InitInstance runs the dialog modally and returns FALSE once it closes, so the application
    // ends instead of entering its message loop.
    EXPECT_FALSE(m_app.InitInstance());
    EXPECT_TRUE(wasMainWindow);
    // The application name is the program's short invocation name as the C library reports it.
    EXPECT_EQ(m_app.m_appName, program_invocation_short_name);
    EXPECT_EQ(TakeSdkCalls(),
              (std::vector<std::string>{"Init", "SetDiscoveryCallBack", "CreateThread control",
                                        "StopDiscoveryIPC", "Cleanup"}));
    // After InitInstance returns, no thread of the window is left running.
    EXPECT_EQ(RunningThreadCount(), 0);
}

}  // namespace
