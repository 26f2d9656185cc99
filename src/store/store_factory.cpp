#include "store/pg_store.h"
#include "store/store.h"

namespace quindora::store {

std::unique_ptr<Store> open_store(const std::filesystem::path& path, const std::string& postgresql,
                                  std::string* error) {
  if (!postgresql.empty()) return open_pg_store(postgresql, error);
  return Store::open(path, error);
}

}  // namespace quindora::store
