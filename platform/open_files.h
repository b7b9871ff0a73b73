// The process's limit of open files.
#pragma once

#include <cstdint>

// Raises the soft limit of open files to the hard limit, so that a batch of
// many files is not cut short by a default meant for small programs.
// Returns the soft limit in force afterwards (0 when it cannot be read).
uint64_t RaiseOpenFileLimit();
