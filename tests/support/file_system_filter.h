// A seccomp filter for a child process: a file system with no unnamed files, and a kill at the first flush.
//
// The save tries an unnamed file first; to test the ways down from it, a child
// sees every O_TMPFILE open fail as on a file system that has none. With
// kill_at_first_flush the child is also killed at its first fsync, which is in
// the middle of a save: its bytes are written, the rename is still to come.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace file_system_filter {

#if defined(__x86_64__)
inline constexpr uint32_t this_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr uint32_t this_arch = AUDIT_ARCH_AARCH64;
#else
inline constexpr uint32_t this_arch = 0;
#endif

// The bit of O_TMPFILE that O_DIRECTORY does not have.
inline constexpr uint32_t unnamed_file_flag = __O_TMPFILE & ~O_DIRECTORY;

inline constexpr bool available = this_arch != 0;

// Async-signal-safe: for a child between fork and exec. Returns false when
// the filter cannot be installed here.
inline bool install(bool kill_at_first_flush)
{
    if (!available)
        return false;
    constexpr uint32_t arch_at = offsetof(seccomp_data, arch);
    constexpr uint32_t number_at = offsetof(seccomp_data, nr);
    // The flags of openat(dir, path, flags, mode), low word (little-endian).
    constexpr uint32_t flags_at = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
    const uint32_t on_flush = kill_at_first_flush ? SECCOMP_RET_KILL_PROCESS : SECCOMP_RET_ALLOW;
    // clang-format off
    std::array<sock_filter, 11> program = {{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arch_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, number_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, on_flush),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_at),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed_file_flag, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
    }};
    // clang-format on
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace file_system_filter
