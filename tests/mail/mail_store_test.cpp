// Filed mail and the mail counters, over the record store's database.
#include "mail/mail_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "host/mail_header.h"
#include "store/store.h"
#include "support/pg_cluster.h"

namespace quindora::mail {
namespace {

namespace fs = std::filesystem;

class MailStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mail_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    store_ = store::open_store_of(store::Dialect::kSqlite, dir_ / "q.db", &error);
    ASSERT_TRUE(store_) << error;
    mail_ = MailStore::open(*store_, &error);
    ASSERT_TRUE(mail_) << error;
  }
  void TearDown() override {
    mail_.reset();
    store_.reset();
    fs::remove_all(dir_);
  }

  template <size_t N>
  static void put(char (&field)[N], const char* text) {
    // Copies at most N bytes and no terminator. Shorter text ends at the zeros already in the
    // header, while text of N characters or more fills the field with no terminator.
    std::memcpy(field, text, strnlen(text, N));
  }

  // A header as the module builds it, in a byte area of its own size.
  static std::vector<uint8_t> header(const char* to, const char* from, const char* topic,
                                     const char* body, int32_t number = 7) {
    host::MailHeader h{};
    h.number = number;
    put(h.recipient, to);
    put(h.recipient2, to);
    put(h.sender, from);
    put(h.topic, topic);
    put(h.attachment, "EMAIL\\8.ATT");
    put(h.body, body);
    h.date = 0x1234;
    h.time = 0x5678;
    h.flags = host::kMailFlagOrder;
    std::vector<uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
  }

  fs::path dir_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<MailStore> mail_;
};

TEST_F(MailStoreTest, FilesAndListsTheRecipientsMailOldestFirst) {
  // The vector from header() is a temporary that lives until the end of the full expression, so
  // the pointer from data() is valid for the length of the call.
  ASSERT_GT(mail_->file(header("Owner", "shopper", "Tea Shop", "Order 1").data(), "Owner"), 0);
  ASSERT_GT(mail_->file(header("other", "shopper", "x", "not yours").data(), "other"), 0);
  // Fields filled to their end without a terminator are cut at their end.
  auto full = header("OWNER", "shopper", "", "");
  std::memset(full.data() + offsetof(host::MailHeader, topic), 'T', 57);
  std::memset(full.data() + offsetof(host::MailHeader, body), 'B', 1706);
  ASSERT_GT(mail_->file(full.data(), "OWNER"), 0);

  // Names match without regard to case: "owner" finds the mail filed for "Owner" and for "OWNER",
  // but not the one for "other". The spelling in the header is kept, as the check of e.to shows.
  auto list = mail_->list("owner");
  ASSERT_EQ(list.size(), 2u);
  const auto& e = list[0];
  EXPECT_EQ(e.from, "shopper");
  EXPECT_EQ(e.to, "Owner");
  EXPECT_EQ(e.topic, "Tea Shop");
  EXPECT_EQ(e.body, "Order 1");
  EXPECT_EQ(e.attachment, "EMAIL\\8.ATT");
  EXPECT_EQ(e.flags, host::kMailFlagOrder);
  EXPECT_EQ(e.date, 0x1234);
  EXPECT_EQ(e.time, 0x5678);
  EXPECT_EQ(e.number, 7);
  EXPECT_FALSE(e.read);
  // Reading on past the end of the field would give more than 57 characters, because the topic
  // holds no zero byte.
  EXPECT_EQ(list[1].topic, std::string(57, 'T'));
  EXPECT_EQ(list[1].body, std::string(1706, 'B'));
  EXPECT_LT(list[0].id, list[1].id);
}

TEST_F(MailStoreTest, OnlyTheRecipientReadsOrRemoves) {
  int64_t id = mail_->file(header("owner", "shopper", "Shop", "hello").data(), "owner");
  ASSERT_GT(id, 0);
  EXPECT_FALSE(mail_->read(id, "shopper"));
  EXPECT_FALSE(mail_->remove(id, "shopper"));
  // The refused read must not mark the mail as read, or the owner would take it for one already
  // seen.
  EXPECT_FALSE(mail_->list("owner")[0].read);
  auto e = mail_->read(id, "OWNER");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->body, "hello");
  EXPECT_TRUE(mail_->list("owner")[0].read);
  // Only one mail was filed, so the next id belongs to none.
  EXPECT_FALSE(mail_->read(id + 1, "owner"));
  EXPECT_TRUE(mail_->remove(id, "owner"));
  EXPECT_FALSE(mail_->remove(id, "owner"));
  EXPECT_TRUE(mail_->list("owner").empty());
}

TEST_F(MailStoreTest, CountersLastAndMailSharesTheCallsTransaction) {
  // counters() gives access to values in memory, and save_counters() writes them to the database.
  // Saving 41 and 3 before begin() sets the state that the rollback must return to.
  mail_->counters().last_number = 41;
  mail_->counters().count = 3;
  ASSERT_TRUE(mail_->save_counters());
  // A call that rolls back takes its mail and counters with it.
  ASSERT_TRUE(store_->begin());
  mail_->counters().last_number = 42;
  ASSERT_TRUE(mail_->save_counters());
  ASSERT_GT(mail_->file(header("owner", "s", "t", "b").data(), "owner"), 0);
  store_->rollback();
  EXPECT_TRUE(mail_->list("owner").empty());
  // The counters in mail_ were changed to 42 in memory, so they cannot show what the database
  // kept. A second mail store on the same database loads the stored values, 41 and 3.
  std::unique_ptr<MailStore> again = MailStore::open(*store_, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->counters().last_number, 41);
  EXPECT_EQ(again->counters().count, 3);
}

// Two hosts on one PostgreSQL database number their mail from blocks of
// their own: no number twice, one call's numbers in a row as the module
// counts them, and the numbers of a call undone go to the next call.
TEST(SharedMailNumbers, HostsNeverShareANumberAndAnUndoneCallsNumbersComeBack) {
  auto& cluster = testing::PgCluster::shared();
  ASSERT_TRUE(cluster.ok()) << cluster.error();
  std::string conninfo = cluster.new_database("mail_numbers");
  ASSERT_FALSE(conninfo.empty()) << cluster.error();
  std::string error;
  std::unique_ptr<store::Store> stores[2];
  std::unique_ptr<MailStore> hosts[2];
  for (int h = 0; h < 2; ++h) {
    stores[h] = store::open_store({}, conninfo, &error);
    ASSERT_TRUE(stores[h]) << error;
    hosts[h] = MailStore::open(*stores[h], &error);
    ASSERT_TRUE(hosts[h]) << error;
  }
  // A call of one host posting `mails`, as the module does: the next
  // number is last_number + 1.
  auto call = [&](int h, int mails, bool keep) {
    std::vector<int32_t> used;
    EXPECT_TRUE(stores[h]->begin_call());
    EXPECT_TRUE(hosts[h]->prepare_call());
    for (int m = 0; m < mails; ++m) {
      used.push_back(++hosts[h]->counters().last_number);
      EXPECT_TRUE(hosts[h]->save_counters());
    }
    EXPECT_EQ(stores[h]->end_call(keep), keep);
    if (!keep) {
      EXPECT_TRUE(hosts[h]->reload_counters());
    }
    return used;
  };
  std::set<int32_t> seen;
  std::vector<int32_t> undone = call(0, 2, false);
  std::vector<int32_t> again = call(0, 2, true);
  EXPECT_EQ(undone, again);
  EXPECT_EQ(again[1], again[0] + 1);
  // Enough calls on both, interleaved, to run through several blocks.
  for (int round = 0; round < 3 * store::MailTable::kNumberBlock; ++round) {
    for (int h = 0; h < 2; ++h) {
      for (int32_t n : call(h, round == 0 && h == 0 ? 0 : 2, true)) {
        EXPECT_GT(n, 0);
        EXPECT_TRUE(seen.insert(n).second) << "number " << n << " given twice";
      }
    }
  }
  for (int32_t n : again) EXPECT_TRUE(seen.insert(n).second) << n;
}

}  // namespace
}  // namespace quindora::mail
