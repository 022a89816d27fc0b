#include "Csv.h"

#include "ShownText.h"

namespace quorlin::tools {

std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line) {
    std::vector<std::string> fields(1);
    std::size_t i = 0;
    bool fieldStart = true;
    while (i < line.size()) {
        const char c = line[i];
        if (fieldStart && c == '"') {
            // A quoted field runs to the next quote that is not doubled.
            ++i;
            while (true) {
                if (i >= line.size())
                    return std::nullopt;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        fields.back() += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                fields.back() += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return std::nullopt;
            fieldStart = false;
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            fieldStart = true;
        } else {
            fields.back() += c;
            fieldStart = false;
        }
        ++i;
    }
    return fields;
}

std::string CsvField(std::string_view text) {
    // A spreadsheet takes a cell that starts like this as a formula; a leading quote makes it
    // text, and the spreadsheet hides the quote.
    const bool formulaStart =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    std::string shown = formulaStart ? "'" : "";
    shown += TerminalText(text);
    if (shown.find_first_of(",\"") == std::string::npos)
        return shown;
    std::string field = "\"";
    for (const char c : shown) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

}  // namespace quorlin::tools
