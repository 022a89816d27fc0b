// The default command: one pass, a line per report with the device list's ten columns and a
// diagnosis, then the number found.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Csv.h"
#include "DeviceRecord.h"
#include "Diagnosis.h"
#include "Json.h"
#include "SdkSession.h"
#include "ShownText.h"

namespace quorlin::scan {
namespace {

constexpr const char* kColumnNames[] = {"SN",       "Model",   "MAC",         "LocalIP",
                                        "NetMask",  "Gateway", "ControlPort", "HttpPort",
                                        "RtspPort", "Version", "Diagnosis"};
constexpr std::size_t kColumnCount = std::size(kColumnNames);

// A cell for a tab-separated line: control characters would break the columns.
std::string Cell(std::string_view text) {
    std::string cell = TerminalText(text);
    for (char& c : cell) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return cell;
}

std::string Line(const std::string (&columns)[kColumnCount], ListFormat format) {
    std::string line;
    if (format == ListFormat::Json) {
        JsonObject object;
        for (std::size_t i = 0; i < kColumnCount; ++i)
            object.Add(kColumnNames[i], columns[i]);
        return object.Text() + '\n';
    }
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (i > 0)
            line += format == ListFormat::Csv ? ',' : '\t';
        line += format == ListFormat::Csv ? CsvField(columns[i]) : Cell(columns[i]);
    }
    return line + '\n';
}

}  // namespace

int RunList(ListFormat format) {
    Progress& progress = Progress::OnStderr();
    SdkSession sdk(progress);
    const std::vector<DiscoveredDevice> reports = sdk.Pass();
    const std::vector<Subnet> subnets = LocalSubnets();
    const std::vector<std::string> findings = Diagnose(reports, subnets);

    if (format == ListFormat::Csv) {
        for (std::size_t i = 0; i < kColumnCount; ++i) {
            std::fputs(kColumnNames[i], stdout);
            std::fputc(i + 1 < kColumnCount ? ',' : '\n', stdout);
        }
    }
    for (std::size_t n = 0; n < reports.size(); ++n) {
        const DiscoveredDevice& device = reports[n];
        const auto row = RowTexts(device, FieldText(device.Model));
        std::string columns[kColumnCount];
        std::copy(row.begin(), row.end(), columns);
        columns[kRowTextCount] = findings[n];
        std::fputs(Line(columns, format).c_str(), stdout);
    }
    if (format == ListFormat::Json) {
        std::printf("{\"found\":%zu}\n", reports.size());
    } else if (format == ListFormat::Table) {
        std::printf("found %zu\n", reports.size());
    }
    return kExitDone;
}

}  // namespace quorlin::scan
