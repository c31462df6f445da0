// The Linux scheduler's hints for the pacing threads: no timer slack, short time slices.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "os/os.h"

namespace os {

void use_exact_timer_wakeups()
{
    // Per thread; a failure only leaves the default slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void use_short_time_slices()
{
    // The kernel's own layout of sched_setattr's argument; glibc has no wrapper.
    struct SchedAttributes {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime; // for the normal policy: the slice asked for, in ns
        uint64_t deadline;
        uint64_t period;
    };
    constexpr uint64_t slice_ns = 100'000;
    SchedAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = getpriority(PRIO_PROCESS, 0);
    attributes.runtime = slice_ns;
    // A failure only leaves the default slice.
    syscall(SYS_sched_setattr, 0, &attributes, 0U);
}

} // namespace os
