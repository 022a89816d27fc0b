// The default command: one pass, a line per report with the device list's columns, the label
// the window would show and a diagnosis, sorted by address; the number found on stderr.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Csv.h"
#include "DeviceIdentity.h"
#include "DeviceLabels.h"
#include "DeviceRecord.h"
#include "Diagnosis.h"
#include "Ipv4.h"
#include "Json.h"
#include "NothingAnswered.h"
#include "SdkSession.h"
#include "ShownText.h"
#include "SiteNames.h"
#include "TextTable.h"

namespace quorlin::tools {
namespace {

// The label sits beside the model, the column whose place it takes in the window.
constexpr const char* kColumnNames[] = {"SN",       "Model",    "Label",   "MAC",
                                        "LocalIP",  "NetMask",  "Gateway", "ControlPort",
                                        "HttpPort", "RtspPort", "Version", "Diagnosis"};
constexpr std::size_t kColumnCount = std::size(kColumnNames);
constexpr std::size_t kLabelColumn = 2;
constexpr std::size_t kAddressColumn = 4;
// CSV keeps every column it had in its place and adds the label last, so that a script reading
// the columns by position goes on working.
constexpr std::size_t kCsvOrder[kColumnCount] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2};

using Row = std::array<std::string, kColumnCount>;

Row RowOf(const DiscoveredDevice& device, std::string label, std::string finding) {
    const auto texts = RowTexts(device, FieldText(device.Model));
    Row row;
    row[0] = texts[0];
    row[1] = texts[1];
    row[kLabelColumn] = std::move(label);
    std::copy(texts.begin() + 2, texts.end(), row.begin() + 3);
    row[kColumnCount - 1] = std::move(finding);
    return row;
}

// By address as four numbers (192.0.2.9 before 192.0.2.10); an address that is not one comes
// last, by its text. Devices on one address keep the order they answered in.
void SortByAddress(std::vector<Row>& rows) {
    auto key = [](const Row& row) {
        const std::optional<uint32_t> address =
            ParseIpv4(row[kAddressColumn], Ipv4Digits::NoLeadingZeros);
        return std::make_tuple(!address.has_value(), address.value_or(0),
                               address ? std::string() : row[kAddressColumn]);
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return key(a) < key(b); });
}

// A cell for a tab-separated line or a terminal: control characters would break the columns.
std::string Cell(std::string_view text) {
    std::string cell = TerminalText(text);
    for (char& c : cell) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return cell;
}

std::vector<std::string> Cells(const Row& row) {
    std::vector<std::string> cells;
    for (const std::string& text : row)
        cells.push_back(Cell(text));
    return cells;
}

void PrintLine(const std::vector<std::string>& cells, char separator) {
    std::string line;
    for (const std::string& cell : cells) {
        if (&cell != &cells.front())
            line += separator;
        line += cell;
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
}

void PrintTable(const std::vector<Row>& rows) {
    // A terminal gets aligned columns under a header; a pipe or a file gets the tab-separated
    // lines alone, which scripts have read before.
    if (::isatty(STDOUT_FILENO) == 1) {
        TextTable table({std::begin(kColumnNames), std::end(kColumnNames)});
        for (const Row& row : rows)
            table.Add(Cells(row));
        std::fputs(table.Text().c_str(), stdout);
        return;
    }
    for (const Row& row : rows)
        PrintLine(Cells(row), '\t');
}

void PrintCsv(const std::vector<Row>& rows) {
    std::vector<std::string> header;
    for (const std::size_t column : kCsvOrder)
        header.emplace_back(kColumnNames[column]);
    PrintLine(header, ',');
    for (const Row& row : rows) {
        std::vector<std::string> fields;
        for (const std::size_t column : kCsvOrder)
            fields.push_back(CsvField(row[column]));
        PrintLine(fields, ',');
    }
}

void PrintJson(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        JsonObject object;
        for (std::size_t i = 0; i < kColumnCount; ++i)
            object.Add(kColumnNames[i], row[i]);
        std::fputs((object.Text() + '\n').c_str(), stdout);
    }
    std::printf("{\"found\":%zu}\n", rows.size());
}

}  // namespace

int RunList(ListFormat format) {
    Progress& progress = Progress::OnStderr();
    const NameTable names = LoadSiteNames();
    std::vector<DiscoveredDevice> reports;
    std::vector<std::string> labels;
    std::vector<std::string> findings;
    {
        SdkSession sdk(progress);
        reports = sdk.Pass();
        labels = LabelDevices(reports, names, progress);
        // The SDK knows the ONVIF devices' states only until its session ends.
        findings = Diagnose(reports, LocalSubnets());
    }

    std::vector<Row> rows;
    for (std::size_t n = 0; n < reports.size(); ++n)
        rows.push_back(RowOf(reports[n], labels[n], findings[n]));
    SortByAddress(rows);

    switch (format) {
        case ListFormat::Table:
            PrintTable(rows);
            break;
        case ListFormat::Csv:
            PrintCsv(rows);
            break;
        case ListFormat::Json:
            PrintJson(rows);
            break;
    }
    std::fflush(stdout);
    if (format == ListFormat::Table)
        std::fprintf(stderr, "found %zu\n", rows.size());
    if (rows.empty())
        std::fprintf(stderr, "%s\n", NothingAnsweredLine().c_str());
    return kExitDone;
}

}  // namespace quorlin::tools
