// The removal of an installed application: exactly what its record holds.
#pragma once

#include <string>

namespace cabinstall {

// The application installed under the name, in any spelling. 0 when everything went; 1 when nothing is installed
// under the name; 2 when the setup library refused; 3 when something of it was left (listed; what is left of its
// files and values stays on record for the next removal).
int RunUninstall(const std::string& name);

}  // namespace cabinstall
