#include "TextTable.h"

#include <algorithm>

#include "ShownText.h"

namespace quorlin::scan {

void TextTable::Add(const std::vector<std::string>& row) {
    std::vector<std::string> shown;
    shown.reserve(row.size());
    for (const std::string& cell : row)
        shown.push_back(TerminalText(cell));
    m_rows.push_back(std::move(shown));
}

std::string TextTable::Text() const {
    std::vector<std::size_t> widths;
    for (const auto& row : m_rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], CharacterCount(row[i]));
    }
    std::string text;
    for (const auto& row : m_rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line.append(widths[i] - CharacterCount(row[i]) + 2, ' ');
        }
        text += line + '\n';
    }
    return text;
}

}  // namespace quorlin::scan
