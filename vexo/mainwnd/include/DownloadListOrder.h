// The order of the Downloads list's rows when sorted by one of its columns.
#pragma once

#include "RefPtr.h"

#include <cstddef>
#include <vector>

// The rows' indices in the order a sort by column in direction gives. Stable: rows whose keys are equal keep
// their order, as adjacent swaps of out-of-order rows would leave them.
std::vector<size_t> SortedRowOrder(const std::vector<CRefPtr>& rows, int column, int direction);
