// The discovery document's file under SIGKILL: a child process that saves in a loop is killed
// at random moments, and after every kill its folder must hold the whole file of some append,
// readable by its owner only, and no other file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceRecord.h"
#include "DiscoveryDocument.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodesPerPass = 40;

DiscoveredDevice Report(int n) {
    DiscoveredDevice device{};
    std::snprintf(device.SN, sizeof device.SN, "SN%06d", n);
    std::snprintf(device.Eth0.IP, sizeof device.Eth0.IP, "127.47.0.%u",
                  static_cast<unsigned>(n % 200) + 2);
    SetFieldText(device.User.U, "admin");
    SetFieldText(device.User.P, "secret&<>");
    SetFieldText(device.Model, "IPC-KILL");
    device.Port.Private = 8000;
    return device;
}

// What the saving child tells its parent, in memory they share: appends begun and ended. An
// append is mostly its save (the write, the link and the rename).
struct Progress {
    std::atomic<uint64_t> begun{0};
    std::atomic<uint64_t> ended{0};
};

// One pass after another, each of kNodesPerPass appends, until the process is killed.
[[noreturn]] void SaveForever(const fs::path& file, Progress& progress) {
    DiscoveryDocument document(file.string());
    for (;;) {
        document.Reset();
        for (int n = 0; n < kNodesPerPass; ++n) {
            progress.begun.fetch_add(1);
            document.Append(Report(n));
            progress.ended.fetch_add(1);
        }
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned FileMode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every content the file may hold: the document after 1 to kNodesPerPass appends.
std::set<std::string> WholeContents(const fs::path& folder) {
    const fs::path file = folder / "reference.xml";
    DiscoveryDocument document(file.string());
    document.Reset();
    std::set<std::string> contents;
    for (int n = 0; n < kNodesPerPass; ++n) {
        document.Append(Report(n));
        contents.insert(ReadFile(file));
    }
    fs::remove(file);
    return contents;
}

class Folder {
public:
    explicit Folder(const std::string& name)
        : m_path(fs::temp_directory_path() / (name + std::to_string(::getpid()))) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(SaveUnderKill, EveryKillLeavesTheWholeFileAloneAndPrivate) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Folder reference("quorlin-kill-reference-");
    const std::set<std::string> whole = WholeContents(reference.Path());
    const Folder folder("quorlin-kill-");
    const fs::path file = folder.Path() / "Discovery.Xml";

    std::mt19937 random(std::random_device{}());
    // Past the child's start, into its saving; a pass of 40 saves takes about a millisecond.
    std::uniform_int_distribution<int> delayMicroseconds(100, 3000);
    constexpr int kKills = 100;
    void* shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    struct Unmap {
        void* memory;
        ~Unmap() { ::munmap(memory, sizeof(Progress)); }
    } unmap{shared};
    int killedWhileSaving = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        auto* progress = new (shared) Progress;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            SaveForever(file, *progress);
        // Every child has saved once whole before the delay starts: there is a file to look at,
        // and the kill comes while the child saves one report after another.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (progress->ended.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The kill landed inside an append when one had begun and not ended.
        if (progress->begun.load() != progress->ended.load())
            ++killedWhileSaving;
        // A save names its file in a short-lived process of its own, which finishes the naming
        // when the saver is killed; as their subreaper this process waits for it.
        while (::waitpid(-1, nullptr, 0) > 0) {
        }

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names, std::vector<std::string>{"Discovery.Xml"}) << "after kill " << kill;
        EXPECT_EQ(FileMode(file), 0600u) << "after kill " << kill;
        ASSERT_EQ(whole.count(ReadFile(file)), 1u) << "after kill " << kill;
    }
    // Appends are nearly all the child does, so most kills land inside one; were the child doing
    // something else, the kills would say nothing of the saves.
    EXPECT_GE(killedWhileSaving, kKills / 2);
    std::printf("%d of %d kills inside an append\n", killedWhileSaving, kKills);
}

}  // namespace
