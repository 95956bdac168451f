// Internal: the clipboard's file, for tests.
#pragma once

namespace plat::ipc {

// For tests: called as a query that reads the clipboard's file without taking the clipboard goes on, so that a
// test can have writers take the file away and fill it again between its steps. Null to remove.
enum class UnheldQueryStep { Opened, Read };
void setUnheldQueryHook(void (*hook)(UnheldQueryStep));

}  // namespace plat::ipc
