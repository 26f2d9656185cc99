// Checks the text of one order form: it is whole (it ends with its totals),
// its item lines add up to its Merchandise line, and its total is the sum of
// its money lines. Shared by the crash-round audit and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quindora::testing {

struct FormFigures {
  int forms = 0, incomplete = 0, lines_differ = 0, total_differs = 0;
};

// Cents of the last blank-separated token of a row ("-2.27"); false when it
// is not a money text.
inline bool last_amount(const std::string& row, int64_t* cents) {
  size_t end = row.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  size_t start = row.find_last_of(' ', end);
  std::string t = row.substr(start == std::string::npos ? 0 : start + 1, end - start);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  size_t dot = t.find('.');
  if (dot == std::string::npos || dot == 0 || t.size() != dot + 3 || dot > 15) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != dot && (t[i] < '0' || t[i] > '9')) return false;
  int64_t v = std::stoll(t.substr(0, dot)) * 100 + std::stoll(t.substr(dot + 1));
  *cents = negative ? -v : v;
  return true;
}

// Adds the quantity of each item line of a form to `units`, by item code:
// the code fills the line's first 12 columns, the quantity columns 44 to
// 48 ("%-12s %-30s %5d ...").
inline void form_quantities(const std::string& form, std::map<std::string, int64_t>& units) {
  std::istringstream in(form);
  bool in_lines = false;
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.rfind("-----", 0) == 0) {
      in_lines = true;
      continue;
    }
    if (row.find("Merchandise") != std::string::npos) in_lines = false;
    if (!in_lines || row.empty() || row[0] == ' ' || row.size() < 49) continue;
    std::string code = row.substr(0, 12);
    code.erase(code.find_last_not_of(' ') + 1);
    units[code] += std::atol(row.substr(44, 5).c_str());
  }
}

// Counts the form into `f` and its order number into `numbers`.
inline void audit_form(const std::string& form, FormFigures& f, std::vector<long>& numbers) {
  auto contains = [](const std::string& row, const char* part) {
    return row.find(part) != std::string::npos;
  };
  ++f.forms;
  std::istringstream in(form);
  bool in_lines = false, complete = false;
  int64_t lines = 0, merchandise = -1, shown = 0, total = 0;
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.rfind("Order no.: ", 0) == 0) numbers.push_back(std::atol(row.c_str() + 11));
    if (row.rfind("-----", 0) == 0) {
      in_lines = true;
      continue;
    }
    int64_t cents = 0;
    if (contains(row, "Merchandise")) {
      in_lines = false;
      if (last_amount(row, &merchandise)) shown += merchandise;
    } else if (in_lines && !row.empty() && row[0] != ' ' && last_amount(row, &cents)) {
      lines += cents;
    } else if (contains(row, "Less discount") && last_amount(row, &cents)) {
      shown -= cents;
    } else if ((contains(row, "Shipping ") || contains(row, "Payment ") ||
                contains(row, "Sales tax")) &&
               row[0] == ' ' && last_amount(row, &cents)) {
      shown += cents;
    } else if (contains(row, "ORDER TOTAL") && last_amount(row, &total)) {
      complete = true;
    }
  }
  if (!complete) {
    ++f.incomplete;
    return;
  }
  if (lines != merchandise) ++f.lines_differ;
  if (shown != total) ++f.total_differs;
}

}  // namespace quindora::testing
