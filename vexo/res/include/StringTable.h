// Vexo's string table. Its texts register themselves with the program's resources; code that loads them
// calls linkStringTable() so that the linker keeps the table in every program built from the core.
#pragma once

namespace vexo::res {

void linkStringTable();

}  // namespace vexo::res
