// The document while a save of it is slow: every write of the file's content is held on its way
// to the disk (the test binary wraps writev(2), which the save writes with), and the document's
// other users go on meanwhile.
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "BlockedThread.h"
#include "DeviceRecord.h"
#include "DiscoveryDocument.h"
#include "HeldCall.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

quorlin::test::HeldCall g_heldWrite;

}  // namespace

extern "C" ssize_t __real_writev(int fd, const iovec* pieces, int count);

extern "C" ssize_t __wrap_writev(int fd, const iovec* pieces, int count) {
    g_heldWrite.PassOrHold();
    return __real_writev(fd, pieces, count);
}

namespace {

DiscoveredDevice Device(const std::string& serial) {
    DiscoveredDevice device{};
    SetFieldText(device.SN, serial);
    SetFieldText(device.Eth0.IP, "127.0.0.2");
    return device;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class HeldSave : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("quorlin-held-save-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        g_heldWrite.Release();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    fs::path File() const { return m_folder / "Discovery.Xml"; }

private:
    fs::path m_folder;
};

// A click on a row reloads while the callback's save waits on the disk: the reload finds the Node
// just appended and returns without waiting for the save.
TEST_F(HeldSave, AReloadDuringAHeldSaveReturnsAtOnce) {
    DiscoveryDocument document(File().string());
    document.Reset();
    document.Append(Device("FIRST"));

    g_heldWrite.Arm();
    std::thread appender([&] { document.Append(Device("SECOND")); });
    ASSERT_TRUE(g_heldWrite.WaitUntilHeld());

    auto reload = std::async(std::launch::async, [&] {
        DiscoveredDevice record{};
        return document.Reload("SECOND", record) && FieldText(record.SN) == "SECOND";
    });
    // Bounded only so that a reload stuck behind the save fails the test instead of hanging it.
    const bool returned = reload.wait_for(10s) == std::future_status::ready;
    g_heldWrite.Release();
    appender.join();
    ASSERT_TRUE(returned) << "the reload waited for the save";
    EXPECT_TRUE(reload.get());
    EXPECT_NE(ReadFile(File()).find("A=\"SECOND\""), std::string::npos);
}

// A save that overtook a slower, earlier one would be overwritten by it, leaving the file
// without its Node. The second append, made while the first's save is held, has to wait its turn:
// the test waits until it is either blocked or done, then lets the first save go.
TEST_F(HeldSave, SavesReachTheFileInTheOrderOfTheirAppends) {
    DiscoveryDocument document(File().string());
    document.Reset();

    g_heldWrite.Arm();
    std::thread first([&] { document.Append(Device("FIRST")); });
    ASSERT_TRUE(g_heldWrite.WaitUntilHeld());

    std::atomic<pid_t> secondTid{0};
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        secondTid = quorlin::test::CurrentThreadId();
        document.Append(Device("SECOND"));
        secondDone = true;
    });
    while (secondTid == 0)
        std::this_thread::yield();
    const bool waiting =
        quorlin::test::WaitUntilBlockedOrDone(secondTid, [&] { return secondDone.load(); });
    g_heldWrite.Release();
    first.join();
    second.join();
    ASSERT_TRUE(waiting);

    const std::string saved = ReadFile(File());
    const std::size_t firstAt = saved.find("A=\"FIRST\"");
    const std::size_t secondAt = saved.find("A=\"SECOND\"");
    EXPECT_NE(firstAt, std::string::npos) << saved;
    EXPECT_NE(secondAt, std::string::npos) << saved;
    EXPECT_LT(firstAt, secondAt);
}

// The end-of-pass sync waits for a save in progress, so that what it syncs is the last save; it
// does not keep a reload waiting meanwhile.
TEST_F(HeldSave, TheSyncComesAfterTheHeldSaveAndAReloadDoesNotWait) {
    DiscoveryDocument document(File().string());
    document.Reset();

    g_heldWrite.Arm();
    std::thread appender([&] { document.Append(Device("ONLY")); });
    ASSERT_TRUE(g_heldWrite.WaitUntilHeld());
    auto synced = std::async(std::launch::async, [&] { return document.SyncFile(); });

    DiscoveredDevice record{};
    auto reload = std::async(std::launch::async, [&] { return document.Reload("ONLY", record); });
    const bool returned = reload.wait_for(10s) == std::future_status::ready;
    const bool syncWaited = synced.wait_for(0s) == std::future_status::timeout;
    g_heldWrite.Release();
    appender.join();
    ASSERT_TRUE(returned) << "the reload waited for the save";
    EXPECT_TRUE(reload.get());
    EXPECT_TRUE(syncWaited) << "the sync did not wait for the save in progress";
    EXPECT_TRUE(synced.get());
}

}  // namespace
