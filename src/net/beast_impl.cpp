// Beast's and Asio's TLS code, compiled here once for the whole program
// (every unit is built with BOOST_BEAST_SEPARATE_COMPILATION and
// BOOST_ASIO_SEPARATE_COMPILATION); the TLS part needs OpenSSL, which only
// this library links.
// clang-format off
#include <utility>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
// clang-format on
