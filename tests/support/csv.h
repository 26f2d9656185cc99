// Rows of a CSV text as RFC 4180 has them, for tests that read an export
// back: quoted fields may hold commas, doubled quotes and line breaks.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quindora::testing {

inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// The rows after the header, each as a map from the header's names; empty
// when a row's width differs from the header's.
inline std::vector<std::map<std::string, std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> rows = parse_csv(text);
  std::vector<std::map<std::string, std::string>> records;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != rows[0].size()) return {};
    std::map<std::string, std::string> record;
    for (size_t i = 0; i < rows[0].size(); ++i) record[rows[0][i]] = rows[r][i];
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace quindora::testing
