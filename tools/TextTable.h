// TextTable.h: rows of texts printed in columns aligned with blanks, for a terminal. Every cell
// is shown as data: its controls escaped, its width counted in characters.
#pragma once

#include <string>
#include <vector>

namespace quorlin::tools {

class TextTable {
public:
    explicit TextTable(const std::vector<std::string>& header) { Add(header); }
    void Add(const std::vector<std::string>& row);
    // Every row, each column as wide as its widest cell plus two blanks; the last unpadded.
    std::string Text() const;

    // A table too long to hold: every row is measured first, then each printed by Line.
    void Measure(const std::vector<std::string>& row);
    std::string Line(const std::vector<std::string>& row) const;

private:
    void MeasureShown(const std::vector<std::string>& shown);
    std::string ShownLine(const std::vector<std::string>& shown) const;

    std::vector<std::size_t> m_widths;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace quorlin::tools
