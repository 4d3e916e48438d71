/*
 * Runs an ARM program under qemu-arm as the handheld's Linux 2.6.24 would
 * answer it, where that differs in a way the program could depend on:
 *
 * - the futex operations 2.6.24 lacks answer ENOSYS: FUTEX_WAIT_BITSET and
 *   FUTEX_WAKE_BITSET (2.6.25), FUTEX_CLOCK_REALTIME (2.6.29), the requeue-PI
 *   operations (2.6.31) and everything newer; FUTEX_WAIT, WAKE, FD, REQUEUE,
 *   CMP_REQUEUE, WAKE_OP and the PI locks (operations 0 to 8, private or not)
 *   pass;
 * - getrandom (3.17) answers ENOSYS;
 * - uname reports release 2.6.24 (qemu's -r), and the CPU is an ARM926
 *   (qemu's -cpu arm926: ARMv5TE, so a newer instruction faults).
 *
 *   old_kernel_run [QEMU_OPTION...] PROGRAM [ARGUMENT...]
 *
 * Every argument goes to qemu-arm after the wrapper's own options (-B, -r,
 * -cpu), so qemu-arm options such as -L SYSROOT or -strace may come first.
 * OLD_KERNEL_QEMU names another qemu-arm.
 *
 * qemu hands a guest's futex and getrandom calls to the host kernel with the
 * guest's own addresses translated (host address = guest base + guest
 * address), while qemu itself uses futexes (and getrandom) of its own. The
 * wrapper puts the guest base at 4 GB (-B 0x100000000), so that every guest
 * address is a host address whose upper 32 bits are 1, installs a seccomp
 * filter that refuses the calls above only for such addresses, and starts
 * qemu-arm, which inherits the filter. System calls that qemu translates
 * into others (statx, the 64-bit time calls) do not reach the host as
 * themselves; tools/old_kernel_syscalls.sh checks those in qemu's -strace log.
 *
 * Built natively (cc -O2 -o old_kernel_run tools/old_kernel_run.c), for an
 * x86-64 host.
 */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "old_kernel_run filters the system calls of an x86-64 host"
#endif

enum {
    GUEST_BASE_HIGH = 1,            /* upper 32 bits of every guest address at -B 0x100000000 */
    LAST_OLD_FUTEX_OP = 8,          /* FUTEX_TRYLOCK_PI: the newest operation of 2.6.24 */
    FUTEX_OP_BITS = 0x7F,           /* the operation without FUTEX_PRIVATE_FLAG (0x80) and the clock bit */
};

/* The offsets of a seccomp_data field, and of the low and high words of an argument. */
#define DATA_FIELD(field) ((unsigned)offsetof(struct seccomp_data, field))
#define ARG_LOW(n) (DATA_FIELD(args) + 8u * (n))
#define ARG_HIGH(n) (DATA_FIELD(args) + 8u * (n) + 4u)

#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
#define NO_SUCH_CALL BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA))

static struct sock_filter filter[] = {
    /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, DATA_FIELD(arch)),
    /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
    /* 2 */ ALLOW,
    /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, DATA_FIELD(nr)),
    /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 2, 0),            /* to 7 */
    /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 10, 0),       /* to 16 */
    /* 6 */ ALLOW,
    /* futex(uaddr, op, ...): only the guest's */
    /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG_HIGH(0)),
    /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, GUEST_BASE_HIGH, 1, 0),
    /* 9 */ ALLOW,
    /* 10 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG_LOW(1)),
    /* 11 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, FUTEX_CLOCK_REALTIME, 3, 0),  /* to 15 */
    /* 12 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, FUTEX_OP_BITS),
    /* 13 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, LAST_OLD_FUTEX_OP, 1, 0),     /* to 15 */
    /* 14 */ ALLOW,
    /* 15 */ NO_SUCH_CALL,
    /* getrandom(buffer, ...): only the guest's */
    /* 16 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG_HIGH(0)),
    /* 17 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, GUEST_BASE_HIGH, 0, 1),
    /* 18 */ NO_SUCH_CALL,
    /* 19 */ ALLOW,
};

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: old_kernel_run [QEMU_OPTION...] PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const char* qemu = getenv("OLD_KERNEL_QEMU");
    if (!qemu || !*qemu) qemu = "qemu-arm";

    static const char* const own_options[] = {"-B", "0x100000000", "-r", "2.6.24", "-cpu", "arm926"};
    enum { OWN = sizeof own_options / sizeof own_options[0] };
    char** args = calloc((size_t)argc + OWN + 1, sizeof *args);
    if (!args) {
        perror("old_kernel_run");
        return 2;
    }
    args[0] = (char*)qemu;
    for (int i = 0; i < OWN; ++i) args[1 + i] = (char*)own_options[i];
    for (int i = 1; i < argc; ++i) args[OWN + i] = argv[i];

    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
        perror("old_kernel_run: seccomp filter");
        return 2;
    }
    execvp(qemu, args);
    fprintf(stderr, "old_kernel_run: cannot start %s: %s\n", qemu, strerror(errno));
    return 127;
}
