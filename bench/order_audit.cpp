// Audits a stopped server's data folder after crash rounds: every order
// e-mail of the shop's owner has its form, the form is whole (it ends with
// its totals), its item lines add up to its Merchandise line, its total is
// the sum of its money lines, and the order numbers run 1..N once each; no
// cart line and no form being written is left. Prints the figures; exits 1
// when any is off, or when fewer orders are filed than `--acknowledged`.
//
//   bench_order_audit DATA_FOLDER OWNER_ID [ACKNOWLEDGED]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/attachment_cipher.h"
#include "mail/mail_store.h"
#include "records/files.h"
#include "store/store.h"

namespace {

using namespace quindora;

// Cents of the last blank-separated token of a row ("-2.27"); false when it
// is not a money text.
bool last_amount(const std::string& row, int64_t* cents) {
  size_t end = row.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  size_t start = row.find_last_of(' ', end);
  std::string t = row.substr(start == std::string::npos ? 0 : start + 1, end - start);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  size_t dot = t.find('.');
  if (dot == std::string::npos || dot == 0 || t.size() != dot + 3) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (i != dot && (t[i] < '0' || t[i] > '9')) return false;
  int64_t v = std::stoll(t.substr(0, dot)) * 100 + std::stoll(t.substr(dot + 1));
  *cents = negative ? -v : v;
  return true;
}

bool contains(const std::string& row, const char* part) {
  return row.find(part) != std::string::npos;
}

int count_records(store::Store& s, int index) {
  host::FileHandle h = s.open_file(records::file_definition(index));
  s.select_file(h);
  int n = 0;
  for (bool more = s.query_key(nullptr, 0, host::kQueryFirst); more;
       more = s.query_next(host::kQueryNext))
    ++n;
  return n;
}

struct Figures {
  int mails = 0, without_form = 0, incomplete = 0, lines_differ = 0, total_differs = 0;
  int numbers_off = 0;
};

// Checks one form's text.
void audit_form(const std::string& form, Figures& f, std::vector<long>& numbers) {
  std::istringstream in(form);
  std::vector<std::string> rows;
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  bool in_lines = false, complete = false;
  int64_t lines = 0, merchandise = -1, shown = 0, total = 0;
  for (const std::string& row : rows) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER OWNER_ID [ACKNOWLEDGED]\n", argv[0]);
    return 2;
  }
  std::filesystem::path data = argv[1];
  std::string owner = argv[2];
  long acknowledged = argc > 3 ? std::atol(argv[3]) : 0;

  std::string error;
  auto s = store::Store::open(data / "quindora.db", &error);
  if (!s) {
    std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
    return 2;
  }
  auto key = mail::AttachmentCipher::load_or_create_key(data / "attachment.key", &error);
  if (!key) {
    std::fprintf(stderr, "attachment key: %s\n", error.c_str());
    return 2;
  }
  mail::AttachmentCipher cipher(*key);
  auto mails = mail::MailStore::open(*s, &error);
  if (!mails) {
    std::fprintf(stderr, "mail: %s\n", error.c_str());
    return 2;
  }

  Figures f;
  std::vector<long> numbers;
  for (const auto& m : mails->list(owner)) {
    if (m.attachment.empty()) continue;
    ++f.mails;
    std::string name = m.attachment;
    for (char& c : name)
      if (c == '\\') c = '/';
    std::optional<std::string> form = cipher.read_all(data / name);
    if (!form) {
      ++f.without_form;
      continue;
    }
    audit_form(*form, f, numbers);
  }
  std::set<long> seen(numbers.begin(), numbers.end());
  if (seen.size() != numbers.size() ||
      (!seen.empty() && (*seen.begin() != 1 || *seen.rbegin() != static_cast<long>(seen.size()))))
    f.numbers_off = 1;
  int cart = count_records(*s, records::kCart);
  int pending = count_records(*s, records::kPendingOrders);

  std::printf(
      "order mails %d (acknowledged %ld), without a readable form %d, incomplete forms %d,\n"
      "forms whose lines differ from Merchandise %d, forms whose total is not the sum of its "
      "lines %d,\norder numbers 1..%zu %s, cart lines left %d, forms still being written %d\n",
      f.mails, acknowledged, f.without_form, f.incomplete, f.lines_differ, f.total_differs,
      seen.size(), f.numbers_off ? "NOT once each" : "once each", cart, pending);
  bool ok = f.mails >= acknowledged && f.without_form == 0 && f.incomplete == 0 &&
            f.lines_differ == 0 && f.total_differs == 0 && f.numbers_off == 0 && cart == 0 &&
            pending == 0;
  return ok ? 0 : 1;
}
