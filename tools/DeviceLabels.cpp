#include "DeviceLabels.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "DeviceLabel.h"
#include "SensorLabelQuery.h"

namespace quorlin::tools {

namespace {

// A refused camera costs two seconds of login waits; this many at a time keep a site of a few
// hundred cameras to a few seconds without opening hundreds of connections at once.
constexpr std::size_t kQueriesAtOnce = 32;

}  // namespace

std::vector<std::string> LabelDevices(std::span<const DiscoveredDevice> reports,
                                      const NameTable& names, Progress& progress) {
    std::vector<std::string> labels(reports.size());
    std::vector<std::size_t> cameras;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (IsLabelledBySensor(reports[i]))
            cameras.push_back(i);
        else
            labels[i] = NamedLabel(reports[i], names);
    }
    if (cameras.empty())
        return labels;

    progress.Show("sensors: reading " + std::to_string(cameras.size()) + " cameras");
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        // Each camera's label has a slot of its own, so the threads share only `next`.
        for (std::size_t n = next++; n < cameras.size(); n = next++) {
            const std::size_t i = cameras[n];
            RunSensorQuery(
                reports[i],
                {.pause =
                     [](uint32_t milliseconds) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                     },
                 .label = [&labels, i](const char* label) { labels[i] = label; }});
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < std::min(kQueriesAtOnce, cameras.size()); ++t)
            threads.emplace_back(work);
    }
    progress.Clear();
    return labels;
}

}  // namespace quorlin::tools
