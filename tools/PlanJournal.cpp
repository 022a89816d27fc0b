/*
 * Keeps an append-only journal beside a plan so that a kill or crash leaves a record of what was
 * sent. Open creates or opens the file, writes the column header only when the file is empty, and
 * writes a marker line for this run, synced before it returns. Write then adds one CSV line per
 * step event; only "sending" lines are synced before it returns. Finish syncs what is left, and
 * the destructor closes the descriptor. Every write goes through Append.
 */
#include "PlanJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Csv.h"
#include "DeviceIdentity.h"
#include "DeviceRecord.h"

namespace quorlin::tools {
namespace {

// The seven columns match the fields Write builds: time, event, plan line number, SN (or the plan
// key), MAC, addresses before, addresses after.
constexpr const char* kHeader = "time,event,line,SN,MAC,before,after\n";

// UTC to the second, as YYYY-MM-DDTHH:MM:SSZ (20 characters, well inside the 32-byte buffer);
// gmtime_r fills a caller-owned struct, so Progress's other threads cannot disturb it.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

std::unique_ptr<PlanJournal> PlanJournal::Open(const std::string& plan, std::string& error) {
    const std::string path = PathFor(plan);
    // O_NOFOLLOW makes open fail when the journal path is a symbolic link; the 0600 mode applies
    // only when the file is created here.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat info {};
    // fstat checks the descriptor that was actually opened, not the path again, so a FIFO or
    // device at that name is refused.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot write the journal " + path + ": " +
                (fd < 0 ? std::strerror(errno) : "not a regular file");
        // No PlanJournal owns the descriptor yet, so it must be closed here.
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // From here the journal owns the descriptor, and the early return below closes it through the
    // destructor.
    std::unique_ptr<PlanJournal> journal(new PlanJournal(fd));
    // st_size is from before this run's writes, so a reused journal gets only a new run marker,
    // not a second header. The marker is synced so each run's lines follow its marker on disk.
    if ((info.st_size == 0 && !journal->Append(kHeader)) ||
        !journal->Append("# " + UtcNow() + " quorlin-scan plan " + plan + " --apply\n") ||
        ::fdatasync(fd) != 0) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return journal;
}

PlanJournal::~PlanJournal() {
    ::close(m_fd);
}

bool PlanJournal::Write(std::string_view event, const PlanStep& step) {
    std::string line =
        UtcNow() + ',' + CsvField(event) + ',' + std::to_string(step.line.lineNumber);
    // Without a reported device, the SN column takes the plan line's key and the MAC and before
    // columns stay empty.
    const DiscoveredDevice* device = step.device ? &*step.device : nullptr;
    line += ',' + CsvField(device ? FieldText(device->SN) : std::string_view(step.line.key));
    line += ',' + (device ? MacText(device->Eth0.MAC) : std::string());
    line += ',' + (device ? AddressesText(*device) : std::string());
    // The after column is the planned IP, mask and gateway joined by single spaces.
    line += ',' + step.line.to.ip + ' ' + step.line.to.mask + ' ' + step.line.to.gw + '\n';
    if (!Append(line))
        return false;
    // Other events are only appended here; they reach the disk at the next "sending", at Finish,
    // or whenever the system writes them.
    return event != "sending" || ::fdatasync(m_fd) == 0;
}

void PlanJournal::Finish() {
    ::fdatasync(m_fd);
}

// One write for the whole line: with O_APPEND it lands whole, after whatever came before.
bool PlanJournal::Append(const std::string& line) {
    // Loops because write may take only part of the line; EINTR is retried, and a zero or failed
    // write ends it with false.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace quorlin::tools
