// TextTable.h: rows of texts printed in columns aligned with blanks, for a terminal. Every cell
// is shown as data: its controls escaped, its width counted in characters.
#pragma once

#include <string>
#include <vector>

namespace quorlin::scan {

class TextTable {
public:
    explicit TextTable(const std::vector<std::string>& header) { Add(header); }
    void Add(const std::vector<std::string>& row);
    // Every row, each column as wide as its widest cell plus two blanks; the last unpadded.
    std::string Text() const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace quorlin::scan
