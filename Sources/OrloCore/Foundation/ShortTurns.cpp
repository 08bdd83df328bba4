#include "OrloCore/Foundation/ShortTurns.h"

#include <cstdint>
#include <cstring>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orlo::shortTurns {

namespace {

// The kernel's scheduling attributes, as sched_setattr(2) takes them (the C
// library has no wrapper).
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for the fair policies, the turn asked for, in nanoseconds
    std::uint64_t deadline;
    std::uint64_t period;
};

// The shortest turn the kernel grants.
constexpr std::uint64_t turnNanoseconds = 100'000;

} // namespace

bool ask()
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedulingAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    if (::syscall(SYS_sched_getattr, 0, &attributes, unsigned(sizeof attributes), 0u) != 0)
        return false;
    // Only the fair policies take a turn's length; their niceness is kept.
    if (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH)
        return false;
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime = turnNanoseconds;
    attributes.deadline = 0;
    attributes.period = 0;
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0u) == 0;
#else
    return false;
#endif
}

} // namespace orlo::shortTurns
