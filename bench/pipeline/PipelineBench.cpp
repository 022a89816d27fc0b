// quorlin-bench-pipeline: whole discovery passes through the window (offscreen) over a fleet of
// 250 devices played by the real simulator on loopback, 50 of them "0262" IP cameras. All four
// type boxes are ticked, so every report is accepted. For each pass it prints:
//   - the time from the press of "Discovery" to WM_DISCOVERY_DONE, next to the SDK's pass alone
//     over the same fleet (no window, a callback that only counts);
//   - the cost of each accepted report on the SDK's callback thread (the four check-box queries,
//     the slot, the document append with its file rewrite, the row), and of the append alone;
//   - how many times an accepted report waited for the GUI thread;
//   - the longest time the GUI thread went without dispatching during the pass;
//   - how long after its camera's successful login each sensor label was shown, and when the
//     last one was.
// Goals: a median under 0.5 ms per report, the pass ending within 100 ms of the SDK's own,
// no GUI stall above 16 ms, every label within 300 ms of its
// login. Exits 1 when a device or a label is missing; the goals are reported, not enforced (a
// shared machine decides the last of them).
//
//   quorlin-bench-pipeline [--passes N] [--hidden] [--screenshot PNG]
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevsimProcess.h"
#include "DiscoveryDocument.h"
#include "DiscoveryThreads.h"
#include "QuorlinApp.h"
#include "QuorlinDlg.h"
#include "Resource.h"
#include "Testing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 50;
constexpr int kDevices = 250;

// The fleet's groups. Serials of 16 characters and a version with every digit used, so that a
// screenshot shows the longest texts a row holds.
struct Group {
    const char* type;
    int count;
    const char* firstIP;
    const char* serialPrefix;
    const char* children;
};
constexpr Group kGroups[] = {
    {"IPC", 17, "127.45.1.1", "0262HX1",
     "<Model A=\"IPC-HX1100\" /><Behaviour Sensor=\"OV9712\" SensorEntry=\"4\" />"},
    {"IPC", 17, "127.45.2.1", "0262HX3",
     "<Model A=\"IPC-HX1300\" /><Behaviour Sensor=\"IMX138\" SensorEntry=\"9\" />"},
    {"IPC", 16, "127.45.3.1", "0262HX4",
     "<Model A=\"IPC-HX1310\" /><Behaviour Sensor=\"IMX238\" />"},
    {"NVR", 70, "127.45.4.1", "NVR7016", ""},
    {"DVR", 60, "127.45.5.1", "DVR5216", ""},
    {"DEC", 40, "127.45.6.1", "DEC6504", ""},
    {"IPC", 30, "127.45.7.1", "IPC2032", ""},
};

std::string Fleet() {
    std::string fleet = "<Fleet>";
    for (const Group& group : kGroups) {
        fleet += std::string("<Generate Type=\"") + group.type + "\" Count=\"" +
                 std::to_string(group.count) + "\" FirstIP=\"" + group.firstIP + "\" SNPrefix=\"" +
                 group.serialPrefix + "\">" + group.children +
                 "<Version Major=\"12\" Minor=\"34\" />"
                 "<BuildDate Year=\"2023\" Month=\"11\" Day=\"30\" /></Generate>";
    }
    return fleet + "</Fleet>";
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The logins the window makes, on their way to the real SDK (the program is linked with
// --wrap=ZQ_NET_DVR_Login): when each address last logged in successfully.
std::mutex gLoginsMutex;
std::map<std::string, Clock::time_point> gLoginOk;

// The accepted and ignored reports' times on the callback thread.
struct CallbackTimes {
    std::mutex mutex;
    std::vector<double> acceptedMs;
    std::vector<double> ignoredMs;
    long acceptedWaits = 0;
};
CallbackTimes gCallbacks;

// The calls into the GUI thread that the current report waited for (the program is linked with
// --wrap for the layer's one waiting call).
thread_local long tWaits = 0;

// Registered in place of the window's callback: times each call of the real one.
void TimedCallback(const DiscoveredDevice* report, void* dialog) {
    auto& dlg = static_cast<CQuorlinDlg&>(*static_cast<DiscoveryHost*>(dialog));
    const int32_t before = dlg.m_pass.SlotCount();
    tWaits = 0;
    const auto start = Clock::now();
    DiscoveryCallback(report, dialog);
    const double ms = Ms(Clock::now() - start);
    std::lock_guard lock(gCallbacks.mutex);
    const bool accepted = dlg.m_pass.SlotCount() != before;
    (accepted ? gCallbacks.acceptedMs : gCallbacks.ignoredMs).push_back(ms);
    if (accepted)
        gCallbacks.acceptedWaits += tWaits;
}

class BenchDlg : public CQuorlinDlg {
public:
    std::atomic<int> m_doneMessages{0};
    Clock::time_point m_doneAt;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DISCOVERY_DONE) {
            m_doneAt = Clock::now();
            ++m_doneMessages;
        }
        return CQuorlinDlg::WindowProc(message, wParam, lParam);
    }
};

std::atomic<int> gSdkReplies{0};
void CountingCallback(const DiscoveredDevice*, void*) {
    ++gSdkReplies;
}

// The SDK's pass alone over the same fleet.
double SdkPassMs() {
    ZQ_NET_DVR_Init();
    ZQ_NET_DVR_SetDiscoveryCallBack(CountingCallback, nullptr);
    gSdkReplies = 0;
    const auto start = Clock::now();
    ZQ_NET_DVR_StartDiscoveryIPC();
    const double ms = Ms(Clock::now() - start);
    ZQ_NET_DVR_Cleanup();
    if (gSdkReplies != kDevices)
        std::printf("  (SDK pass alone: %d replies of %d)\n", gSdkReplies.load(), kDevices);
    return ms;
}

// The discovery document alone: the append with its file rewrite at 250 nodes.
double DocumentAppendMs(const DiscoveredDevice& sample) {
    DiscoveryDocument document("bench-document.xml");
    document.Reset();
    std::vector<double> times;
    for (int n = 0; n < kDevices; ++n) {
        DiscoveredDevice record = sample;
        std::snprintf(record.SN, sizeof record.SN, "BENCH%05d", n);
        const auto start = Clock::now();
        document.Append(record);
        times.push_back(Ms(Clock::now() - start));
    }
    ::unlink("bench-document.xml");
    return Percentile(std::vector<double>(times.end() - 10, times.end()), 0.5);
}

}  // namespace

extern "C" {
int32_t __real_ZQ_NET_DVR_Login(const char* address, uint16_t port, const char* user,
                                const char* password, void* loginInfo);
int32_t __wrap_ZQ_NET_DVR_Login(const char* address, uint16_t port, const char* user,
                                const char* password, void* loginInfo) {
    const int32_t login = __real_ZQ_NET_DVR_Login(address, port, user, password, loginInfo);
    if (login != -1) {
        std::lock_guard lock(gLoginsMutex);
        gLoginOk[std::string(address, ::strnlen(address, 16))] = Clock::now();
    }
    return login;
}

// platform::GuiCalls::Call
LRESULT __real__ZN8platform8GuiCalls4CallEPKSt8weak_ptrIKvERKSt8functionIFlvEE(
    const std::weak_ptr<const void>* target, const std::function<LRESULT()>& operation);
LRESULT __wrap__ZN8platform8GuiCalls4CallEPKSt8weak_ptrIKvERKSt8functionIFlvEE(
    const std::weak_ptr<const void>* target, const std::function<LRESULT()>& operation) {
    ++tWaits;
    return __real__ZN8platform8GuiCalls4CallEPKSt8weak_ptrIKvERKSt8functionIFlvEE(target,
                                                                                  operation);
}
}

int main(int argc, char** argv) {
    int passes = 3;
    bool hidden = false;
    std::string screenshot;  // the window after the last pass
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc)
            passes = std::clamp(std::atoi(argv[++i]), 1, 100);
        else if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;  // the same passes without painting the window, for comparison
        else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = std::filesystem::absolute(argv[++i]).string();
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    quorlin::test::TempDir folder;
    if (::chdir(folder.Path().c_str()) != 0)
        return 2;
    // A pass ends when the replies stop, not at the SDK's limit, however loaded the machine.
    ::setenv("ZQ_NETSDK_PASS_MS", "60000", 0);
    quorlin::test::DevsimProcess devsim(Fleet());
    if (!devsim.Ready()) {
        std::fprintf(stderr, "quorlin-devsim: %s\n", devsim.Error().c_str());
        return 2;
    }

    platform::testing::GuiSession session;
    CQuorlinApp app;
    BenchDlg dlg;
    if (!platform::testing::Create(dlg, IDD_QUORLIN_DIALOG))
        return 2;
    ZQ_NET_DVR_SetDiscoveryCallBack(TimedCallback, static_cast<DiscoveryHost*>(&dlg));
    for (CButton* box : {&dlg.m_checkDVR, &dlg.m_checkIPC, &dlg.m_checkDEC, &dlg.m_checkNVR})
        box->SetCheck(BST_CHECKED);
    QWidget* discovery = platform::testing::WidgetOf(dlg.GetDlgItem(IDC_DISCOVERY));
    if (hidden)
        platform::testing::WidgetOf(&dlg)->hide();

    bool complete = true;
    std::printf(
        "pass  press->done  report-median  report-mean  report-p99  waits/report  gui-stall  "
        "label-after-login(max)  last-label\n");
    for (int pass = 0; pass < passes; ++pass) {
        {
            std::lock_guard lock(gCallbacks.mutex);
            gCallbacks.acceptedMs.clear();
            gCallbacks.ignoredMs.clear();
            gCallbacks.acceptedWaits = 0;
        }
        {
            std::lock_guard lock(gLoginsMutex);
            gLoginOk.clear();
        }
        const int doneBefore = dlg.m_doneMessages;

        // The GUI thread's loop, watched by a 1 ms timer: the longest gap between its ticks is
        // the longest time nothing was dispatched. Labels are noted as they appear.
        std::map<int, Clock::time_point> labelShown;
        Clock::duration longestGap{};
        Clock::time_point lastTick = Clock::now();
        bool passRunning = true;
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        const auto pressed = Clock::now();
        // Labels are looked for only in the rows of this pass (once the list has been emptied,
        // or has shrunk, since the emptying and the first rows may come in one turn) and only
        // in the camera rows not labelled yet, so that the watching costs little.
        const int rowsAtPress = dlg.m_deviceList.GetItemCount();
        bool emptied = rowsAtPress == 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            if (passRunning)
                longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            if (dlg.m_doneMessages > doneBefore)
                passRunning = false;
            const int rows = dlg.m_deviceList.GetItemCount();
            emptied = emptied || rows < rowsAtPress;
            for (int row = 0; emptied && row < rows && row < dlg.m_pass.SlotCount(); ++row) {
                if (labelShown.count(row) || dlg.m_sensorThreads[row] == nullptr)
                    continue;
                char text[32] = {};
                dlg.m_deviceList.GetItemText(row, 1, text, sizeof text);
                if (std::strncmp(text, "QEMA", 4) == 0)
                    labelShown[row] = now;
            }
            if ((!passRunning && static_cast<int>(labelShown.size()) >= kCameras) ||
                now - pressed > std::chrono::seconds(60))
                loop.quit();
        });
        ticker.start();
        QTest::mouseClick(discovery, Qt::LeftButton);
        lastTick = Clock::now();
        loop.exec();
        ticker.stop();

        const double doneMs = Ms(dlg.m_doneAt - pressed);
        const int rows = dlg.m_deviceList.GetItemCount();
        double worstLabelMs = 0;
        Clock::time_point lastLabel = pressed;
        {
            std::lock_guard lock(gLoginsMutex);
            for (const auto& [row, shown] : labelShown) {
                const std::string ip(FieldText(dlg.m_pass.Slot(row).device.Eth0.IP));
                const auto login = gLoginOk.find(ip);
                if (login != gLoginOk.end())
                    worstLabelMs = std::max(worstLabelMs, Ms(shown - login->second));
                lastLabel = std::max(lastLabel, shown);
            }
        }
        std::vector<double> accepted;
        long waits = 0;
        {
            std::lock_guard lock(gCallbacks.mutex);
            accepted = gCallbacks.acceptedMs;
            waits = gCallbacks.acceptedWaits;
        }
        double mean = 0;
        for (double ms : accepted)
            mean += ms;
        mean = accepted.empty() ? 0 : mean / static_cast<double>(accepted.size());

        const double waitsPerReport =
            accepted.empty() ? 0
                             : static_cast<double>(waits) / static_cast<double>(accepted.size());
        std::printf(
            "%4d  %8.1f ms  %10.3f ms  %8.3f ms  %7.3f ms  %12.1f  %6.1f ms  %14.1f ms  %8.1f ms\n",
            pass + 1, doneMs, Percentile(accepted, 0.5), mean, Percentile(accepted, 0.99),
            waitsPerReport, Ms(longestGap), worstLabelMs, Ms(lastLabel - pressed));
        if (rows != kDevices || static_cast<int>(labelShown.size()) != kCameras ||
            dlg.m_doneMessages != doneBefore + 1) {
            std::printf("      incomplete: %d rows, %zu labels, %d ends, after %.0f ms\n", rows,
                        labelShown.size(), dlg.m_doneMessages - doneBefore,
                        Ms(Clock::now() - pressed));
            for (int row = 0; row < rows && row < 60; ++row)
                if (dlg.m_sensorThreads[row] != nullptr)
                    std::printf("      row %d: %s [%s]\n", row,
                                dlg.m_deviceList.GetItemText(row, 0).str().c_str(),
                                dlg.m_deviceList.GetItemText(row, 1).str().c_str());
            complete = false;
        }
        std::fflush(stdout);
    }
    if (!screenshot.empty()) {
        platform::testing::ProcessEvents(100);
        int width = 0;
        int height = 0;
        if (!platform::testing::GrabWindow(dlg, screenshot, &width, &height))
            std::printf("no screenshot in %s\n", screenshot.c_str());
    }
    const DiscoveredDevice sample = dlg.m_pass.Slot(0).device;
    dlg.SendMessage(WM_CLOSE);
    StopAndWaitForAllThreads(30000);

    std::vector<double> sdkPasses;
    for (int pass = 0; pass < passes; ++pass)
        sdkPasses.push_back(SdkPassMs());
    std::printf("SDK pass alone (median of %d): %.1f ms\n", passes, Percentile(sdkPasses, 0.5));
    std::printf("document append with file rewrite at %d nodes (median of the last 10): %.3f ms\n",
                kDevices, DocumentAppendMs(sample));
    return complete ? 0 : 1;
}
