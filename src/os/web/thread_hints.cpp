// The browser schedules the page's threads itself: no hints to give.
#include "os/os.h"

namespace os {

void use_exact_timer_wakeups() {}

void use_short_time_slices() {}

} // namespace os
