/*
 * Lays out rows as left-aligned columns. Each cell is made terminal-safe first, and a column's
 * width is the largest character count of any measured cell in it. Add stores a row and measures
 * it. Measure and Line let a caller measure rows first and print them one at a time without
 * storing them. Widths only grow, so Line pads with the widths measured so far.
 */
#include "TextTable.h"

#include <algorithm>

#include "ShownText.h"

namespace quorlin::tools {
namespace {

std::vector<std::string> Shown(const std::vector<std::string>& row) {
    std::vector<std::string> shown;
    shown.reserve(row.size());
    for (const std::string& cell : row)
        shown.push_back(TerminalText(cell));
    return shown;
}

}  // namespace

void TextTable::Add(const std::vector<std::string>& row) {
    std::vector<std::string> shown = Shown(row);
    MeasureShown(shown);
    m_rows.push_back(std::move(shown));
}

std::string TextTable::Text() const {
    std::string text;
    for (const auto& row : m_rows)
        text += ShownLine(row);
    return text;
}

void TextTable::Measure(const std::vector<std::string>& row) {
    MeasureShown(Shown(row));
}

std::string TextTable::Line(const std::vector<std::string>& row) const {
    return ShownLine(Shown(row));
}

void TextTable::MeasureShown(const std::vector<std::string>& shown) {
    m_widths.resize(std::max(m_widths.size(), shown.size()));
    for (std::size_t i = 0; i < shown.size(); ++i)
        m_widths[i] = std::max(m_widths[i], CharacterCount(shown[i]));
}

std::string TextTable::ShownLine(const std::vector<std::string>& shown) const {
    std::string line;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        line += shown[i];
        if (i + 1 < shown.size()) {
            const std::size_t width = i < m_widths.size() ? m_widths[i] : 0;
            // Pads each cell but the last to its column width plus two spaces: width 5 and cell
            // "ab" give 3 + 2 spaces. The min keeps a cell wider than an unmeasured column from
            // wrapping the subtraction, so it gets just the two spaces.
            line.append(width - std::min(width, CharacterCount(shown[i])) + 2, ' ');
        }
    }
    return line + '\n';
}

}  // namespace quorlin::tools
