// The removal of an installed application: exactly what its record holds.
#pragma once

#include <string>

namespace cabinstall {

// 0 when removed (what stayed is listed); 1 when nothing is installed under the name; 2 when the setup library
// refused.
int RunUninstall(const std::string& name);

}  // namespace cabinstall
