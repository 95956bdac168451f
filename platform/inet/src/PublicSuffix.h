// Whether a domain is one under which anyone may register names ("com", "co.uk", "github.io"), by the public
// suffix list the system keeps.
#pragma once

#include <string>

namespace plat::inet {

// True for a public suffix, and for every name when the list cannot be loaded, so that a site then claims no more
// than its own host. `domain` is lower case without a leading dot.
bool isPublicSuffix(const std::string& domain);

}  // namespace plat::inet
