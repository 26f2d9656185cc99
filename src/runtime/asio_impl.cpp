// Asio's own code, compiled here once for the whole program (every unit is
// built with BOOST_ASIO_SEPARATE_COMPILATION).
// clang-format off
#include <utility>
#include <boost/asio/impl/src.hpp>
// clang-format on
