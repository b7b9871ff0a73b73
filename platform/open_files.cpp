#include "platform/open_files.h"

#include <sys/resource.h>

uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // Refused only where the hard limit is above what the kernel allows
    // (nr_open); the old limit then stays.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}
