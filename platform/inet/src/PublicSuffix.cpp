// The public suffix list through libpsl: the newest of the system's list file and the library's built-in copy.
#include "PublicSuffix.h"

#include <libpsl.h>

namespace plat::inet {
namespace {

const psl_ctx_t* suffixList() {
    static const psl_ctx_t* list = psl_latest(nullptr);  // kept to the end of the process; loaded once
    return list;
}

}  // namespace

bool isPublicSuffix(const std::string& domain) {
    const psl_ctx_t* list = suffixList();
    return list == nullptr || psl_is_public_suffix(list, domain.c_str()) != 0;
}

}  // namespace plat::inet
