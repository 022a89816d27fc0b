// Csv.h: one line of comma-separated values, as a spreadsheet writes it: fields may be quoted
// with '"', and a quote inside a quoted field is doubled.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::tools {

// The fields of `line` (without its line end); nullopt when a quote is left open or a quoted
// field is followed by anything but a comma.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);

// `text` as one field of a CSV file that a spreadsheet opens: controls shown escaped (a line end
// as "\n"), a leading '=', '+', '-', '@', tab or CR made inert with a leading "'", and quoted
// when it holds a comma or a quote.
std::string CsvField(std::string_view text);

}  // namespace quorlin::tools
