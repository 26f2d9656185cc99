// Audits a stopped server's data folder after crash rounds: every order
// e-mail of the shop's owner has its form, the form is whole (it ends with
// its totals), its item lines add up to its Merchandise line, its total is
// the sum of its money lines, and the order numbers run 1..N once each; no
// cart line and no form being written is left. Prints the figures; exits 1
// when any is off, or when fewer orders are filed than `--acknowledged`.
//
//   bench_order_audit DATA_FOLDER OWNER_ID [ACKNOWLEDGED [POSTGRESQL]]
// With POSTGRESQL (a libpq string) the store is that database, the
// folder only lends its attachment key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/attachment_cipher.h"
#include "mail/mail_store.h"
#include "records/files.h"
#include "records/order_status.h"
#include "records/stock.h"
#include "store/store.h"
#include "support/order_form_audit.h"

namespace {

using namespace quindora;

int count_records(store::Store& s, int index) {
  host::FileHandle h = s.open_file(records::file_definition(index));
  s.select_file(h);
  int n = 0;
  for (bool more = s.query_key(nullptr, 0, host::kQueryFirst); more;
       more = s.query_next(host::kQueryNext))
    ++n;
  return n;
}

struct Figures : testing::FormFigures {
  int mails = 0, without_form = 0, numbers_off = 0;
  int64_t stock_taken = 0, stock_ordered = 0;
  int stock_off = 0;
};

// Weighs the stock records of the owner's shop against the units the
// forms ordered: what each item's record says was taken must be on them.
void audit_stock(store::Store& s, const std::string& owner,
                 const std::map<std::string, int64_t>& ordered, Figures& f) {
  s.select_file(s.open_file(records::file_definition(records::kStock)));
  char key[30] = {};
  std::snprintf(key, sizeof key, "%s", owner.c_str());
  records::Stock st;
  for (bool more = s.acquire(&st, key, 1, host::kEqual); more;
       more = s.step(&st, host::kStepNext)) {
    if (std::string(st.shop_key, strnlen(st.shop_key, sizeof st.shop_key)) != owner) break;
    std::string code(st.code, strnlen(st.code, sizeof st.code));
    auto it = ordered.find(code);
    int64_t units = it == ordered.end() ? 0 : it->second;
    int32_t taken = st.taken, on_hand = st.on_hand;
    f.stock_taken += taken;
    f.stock_ordered += units;
    if (taken != units || on_hand < 0) ++f.stock_off;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER OWNER_ID [ACKNOWLEDGED [POSTGRESQL]]\n", argv[0]);
    return 2;
  }
  std::filesystem::path data = argv[1];
  std::string owner = argv[2];
  long acknowledged = argc > 3 ? std::atol(argv[3]) : 0;
  std::string postgresql = argc > 4 ? argv[4] : "";

  std::string error;
  auto s = postgresql.empty()
               ? store::open_store_of(store::Dialect::kSqlite, data / "quindora.db", &error)
               : store::open_store_of(store::Dialect::kPostgres, postgresql, &error);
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
  std::map<std::string, int64_t> ordered;
  // Orders cancelled since: their stock went back, so their forms count none.
  std::set<long> cancelled;
  {
    s->select_file(s->open_file(records::file_definition(records::kOrders)));
    char key[records::kOrderKeyLength] = {};
    std::snprintf(key, 30, "%s", owner.c_str());
    records::OrderStatus o;
    for (bool more = s->acquire(&o, key, 0, host::kGreaterOrEqual); more;
         more = s->step(&o, host::kStepNext)) {
      if (std::string(o.shop_key, strnlen(o.shop_key, sizeof o.shop_key)) != owner) break;
      if (o.cancelled_by[0] != 0) cancelled.insert(std::atol(std::string(o.number, 10).c_str()));
    }
  }
  for (const auto& m : mails->list(owner)) {
    if (m.attachment.empty()) continue;
    ++f.mails;
    std::string name = m.attachment;
    for (char& c : name)
      if (c == '\\') c = '/';
    // Kept in the store; a folder from before the store kept forms has
    // them as files.
    std::optional<std::string> bytes = s->text_table().read(name);
    std::optional<std::string> form =
        bytes ? cipher.open_bytes(*bytes) : cipher.read_all(data / name);
    if (!form) {
      ++f.without_form;
      continue;
    }
    size_t before = numbers.size();
    testing::audit_form(*form, f, numbers);
    if (numbers.size() == before || cancelled.count(numbers.back()) == 0)
      testing::form_quantities(*form, ordered);
  }
  audit_stock(*s, owner, ordered, f);
  std::set<long> seen(numbers.begin(), numbers.end());
  if (seen.size() != numbers.size() ||
      (!seen.empty() && (*seen.begin() != 1 || *seen.rbegin() != static_cast<long>(seen.size()))))
    f.numbers_off = 1;
  int cart = count_records(*s, records::kCart);
  int pending = count_records(*s, records::kPendingOrders);

  std::printf(
      "order mails %d (acknowledged %ld), without a readable form %d, incomplete forms %d,\n"
      "forms whose lines differ from Merchandise %d, forms whose total is not the sum of its "
      "lines %d,\norder numbers 1..%zu %s, cart lines left %d, forms still being written %d,\n"
      "stock taken %lld, units of counted items on the forms %lld, items whose stock is off %d\n",
      f.mails, acknowledged, f.without_form, f.incomplete, f.lines_differ, f.total_differs,
      seen.size(), f.numbers_off ? "NOT once each" : "once each", cart, pending,
      static_cast<long long>(f.stock_taken), static_cast<long long>(f.stock_ordered), f.stock_off);
  bool ok = f.mails >= acknowledged && f.without_form == 0 && f.incomplete == 0 &&
            f.lines_differ == 0 && f.total_differs == 0 && f.numbers_off == 0 && cart == 0 &&
            pending == 0 && f.stock_off == 0;
  return ok ? 0 : 1;
}
