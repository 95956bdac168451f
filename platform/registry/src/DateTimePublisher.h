// The device's clock state values, HKEY_LOCAL_MACHINE "System\State\DateTime": kept current in this process for
// as long as anyone here watches them, as the device shell keeps them.
#pragma once

#include "plat/Registry.h"

#include <memory>
#include <vector>

namespace plat::reg {

// Whether a watch of this key (the parts of its sub-key path, as given) concerns the clock state values.
bool isDateTimeStateKey(HKEY key, const std::vector<wstring>& subKeyParts);

// While a lease is held, "Time" (the local time as a FILETIME, REG_BINARY) is rewritten at each new minute and at
// once when the clock is set; "Date" (the local day's midnight as a FILETIME) whenever the day changes.
std::shared_ptr<void> leaseDateTimePublisher();

}  // namespace plat::reg
