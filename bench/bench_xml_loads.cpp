// bench_xml_loads: how long the window's two XML loads take on the worst files their limits let
// through and on hostile files beyond them. The goal: every load under 100 ms, whatever the file.
//
//   bench_xml_loads [--runs N]
//
// Prints the median and slowest of N runs (default 5) per file and loader; exits 1 when the
// slowest is 100 ms or more.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HostileXml.h"
#include "LanguageTexts.h"
#include "NameTable.h"

namespace {

using quorlin::test::Attributes;
using quorlin::test::Repeat;

struct File {
    const char* name;
    std::string bytes;
};

std::vector<File> Files() {
    const std::string open = "<Quorlin><DeviceName>";
    const std::string close = "</DeviceName></Quorlin>";
    const std::size_t size = (1 << 20) - 64;
    // 32,768 items at most; what is left of 1 MiB goes to texts and attribute values.
    const std::string filler(size - 32000 * 4 - open.size() - close.size() - 32, 'x');
    return {
        {"32,000 empty elements + long text",
         open + Repeat("<e/>", 32000) + "<t>" + filler + "</t>" + close},
        {"10,000 entries of 2 attributes",
         open + Repeat("<E SerialNo=\"0262\" Name=\"a\"/>", 10000) + close},
        {"500 elements of 64 attributes", open + Repeat("<e" + Attributes(64) + "/>", 500) + close},
        {"1 MiB of text in entities",
         open + "<t>" + Repeat("&lt;&#65;", (size - 64) / 9) + "</t>" + close},
        {"64 levels deep, 500 times",
         open + Repeat(Repeat("<a>", 62) + Repeat("</a>", 62), 500) + close},
        {"over the size (1 MiB + 1)", open + std::string((1 << 20) + 1, ' ') + close},
        {"32,769 elements", open + Repeat("<e/>", 32769) + close},
        {"nested 40,000 deep", open + Repeat("<a>", 40000) + Repeat("</a>", 40000) + close},
        {"50,000 attributes", open + "<e" + Attributes(50000) + "/>" + close},
    };
}

struct Timing {
    double median;
    double slowest;
};

Timing TimeMs(int runs, const std::function<void()>& load) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        load();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    namespace fs = std::filesystem;
    const fs::path path =
        fs::temp_directory_path() / ("quorlin-bench-xml-" + std::to_string(::getpid()) + ".xml");
    bool met = true;
    std::printf("%-36s %8s %16s %16s\n", "file", "bytes", "names ms med/max", "texts ms med/max");
    for (const File& file : Files()) {
        quorlin::test::WriteFileBytes(path, file.bytes);
        std::size_t entries = 0;
        const Timing names = TimeMs(runs, [&] {
            NameTable table;
            LoadNameTable(table, path.c_str());
            entries = table.size();
        });
        const Timing texts = TimeMs(runs, [&] {
            LanguageTexts languageTexts;
            LoadLanguageTexts(languageTexts, path.c_str());
        });
        std::printf("%-36s %8zu %7.1f / %6.1f %7.1f / %6.1f  (%zu names)\n", file.name,
                    file.bytes.size(), names.median, names.slowest, texts.median, texts.slowest,
                    entries);
        met = met && names.slowest < 100 && texts.slowest < 100;
    }
    fs::remove(path);
    std::printf("%s\n", met ? "every load under 100 ms" : "a load took 100 ms or more");
    return met ? 0 : 1;
}
