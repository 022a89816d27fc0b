// TextTable.h: rows of texts printed in columns aligned with blanks, for a terminal.
#pragma once

#include <string>
#include <vector>

namespace quorlin::scan {

class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) { m_rows.push_back(std::move(header)); }
    void Add(std::vector<std::string> row) { m_rows.push_back(std::move(row)); }
    // Every row, each column as wide as its widest cell plus two blanks; the last unpadded.
    std::string Text() const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace quorlin::scan
