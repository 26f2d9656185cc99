/*
 * Has an empty body: a call ignores all five arguments.
 */
#include "checkout/mail_posting.h"

namespace quindora::checkout {

void post_mail(const char*, const char*, const char*, int, std::initializer_list<host::Arg>) {}

}  // namespace quindora::checkout
