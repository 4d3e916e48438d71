#!/usr/bin/env bash
# Checks the system calls of ARM program runs, as qemu-arm's -strace logged
# them, against those the console's Linux 2.6.24 has (ARM EABI). A call that
# 2.6.24 lacks passes only when it is one that the C library tries first and
# replaces by an older one when the kernel answers ENOSYS (the list below);
# any other fails the check. qemu translates some calls into host calls of
# another kind (statx, the 64-bit time calls), so tools/old_kernel_run.c
# cannot make them fail the way the console would: this check covers them.
#
#   tools/old_kernel_syscalls.sh LOG...
#
# The logs come from runs such as
#   old_kernel_run -strace -D DIR/strace.%d.log PROGRAM
# (tools/compare_builds.sh makes them). Prints what it found; exits 1 when a
# call newer than 2.6.24 has no fallback, or when there is no call at all.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tools/old_kernel_syscalls.sh LOG..." >&2
  exit 2
fi

# The ARM EABI system calls of Linux 2.6.24 (arch/arm/kernel/calls.S), by
# the names qemu's -strace prints, in number order. Left out: the calls of the
# old ABI only (time, stime, alarm, utime, getrlimit, select, readdir, mmap,
# socketcall, syscall, ipc, umount), and those ARM had only later although
# other architectures had them already (pselect6, ppoll, epoll_pwait came to
# ARM with 2.6.32); newer than 2.6.24 are e.g. timerfd_create, signalfd4,
# eventfd2, epoll_create1, dup3, pipe2, inotify_init1, preadv, accept4,
# prlimit64, getrandom, statx.
old_calls="restart_syscall exit fork read write open close creat link unlink execve chdir mknod
chmod lchown lseek getpid mount setuid getuid ptrace pause access nice sync kill rename mkdir
rmdir dup pipe times brk setgid getgid geteuid getegid acct umount2 ioctl fcntl setpgid umask
chroot ustat dup2 getppid getpgrp setsid sigaction setreuid setregid sigsuspend sigpending
sethostname setrlimit getrusage gettimeofday settimeofday getgroups setgroups symlink readlink
uselib swapon reboot munmap truncate ftruncate fchmod fchown getpriority setpriority statfs
fstatfs syslog setitimer getitimer stat lstat fstat vhangup wait4 swapoff sysinfo fsync
sigreturn clone setdomainname uname adjtimex mprotect sigprocmask init_module delete_module
quotactl getpgid fchdir bdflush sysfs personality setfsuid setfsgid _llseek getdents _newselect
flock msync readv writev getsid fdatasync _sysctl mlock munlock mlockall munlockall
sched_setparam sched_getparam sched_setscheduler sched_getscheduler sched_yield
sched_get_priority_max sched_get_priority_min sched_rr_get_interval nanosleep mremap setresuid
getresuid poll nfsservctl setresgid getresgid prctl rt_sigreturn rt_sigaction rt_sigprocmask
rt_sigpending rt_sigtimedwait rt_sigqueueinfo rt_sigsuspend pread64 pwrite64 chown getcwd capget
capset sigaltstack sendfile vfork ugetrlimit mmap2 truncate64 ftruncate64 stat64 lstat64 fstat64
lchown32 getuid32 getgid32 geteuid32 getegid32 setreuid32 setregid32 getgroups32 setgroups32
fchown32 setresuid32 getresuid32 setresgid32 getresgid32 chown32 setuid32 setgid32 setfsuid32
setfsgid32 getdents64 pivot_root mincore madvise fcntl64 gettid readahead setxattr lsetxattr
fsetxattr getxattr lgetxattr fgetxattr listxattr llistxattr flistxattr removexattr lremovexattr
fremovexattr tkill sendfile64 futex sched_setaffinity sched_getaffinity io_setup io_destroy
io_getevents io_submit io_cancel exit_group lookup_dcookie epoll_create epoll_ctl epoll_wait
remap_file_pages set_tid_address timer_create timer_settime timer_gettime timer_getoverrun
timer_delete clock_settime clock_gettime clock_getres clock_nanosleep statfs64 fstatfs64 tgkill
utimes arm_fadvise64_64 pciconfig_iobase pciconfig_read pciconfig_write mq_open mq_unlink
mq_timedsend mq_timedreceive mq_notify mq_getsetattr waitid socket bind connect listen accept
getsockname getpeername socketpair send sendto recv recvfrom shutdown setsockopt getsockopt
sendmsg recvmsg semop semget semctl msgsnd msgrcv msgget msgctl shmat shmdt shmget shmctl add_key
request_key keyctl semtimedop vserver ioprio_set ioprio_get inotify_init inotify_add_watch
inotify_rm_watch mbind get_mempolicy set_mempolicy openat mkdirat mknodat fchownat futimesat
fstatat64 unlinkat renameat linkat symlinkat readlinkat fchmodat faccessat unshare
set_robust_list get_robust_list splice arm_sync_file_range tee vmsplice move_pages getcpu
kexec_load"

# Newer calls that glibc 2.36 tries first, and what it does when the kernel
# answers ENOSYS ("-": it goes on without the call).
fallbacks="statx:fstatat64 clock_gettime64:clock_gettime clock_getres_time64:clock_getres
clock_nanosleep_time64:clock_nanosleep clock_settime64:clock_settime futex_time64:futex
timer_settime64:timer_settime timer_gettime64:timer_gettime
rt_sigtimedwait_time64:rt_sigtimedwait sched_rr_get_interval_time64:sched_rr_get_interval
clone3:clone faccessat2:faccessat getrandom:- rseq:-"

# qemu names a call it does not know by its number.
numbered="384:getrandom 397:statx 398:rseq 435:clone3 439:faccessat2"

declare -A old fallback by_number
for c in $old_calls; do old[$c]=1; done
for f in $fallbacks; do fallback[${f%%:*}]=${f#*:}; done
for n in $numbered; do by_number[${n%%:*}]=${n#*:}; done

# Every "PID name(" of the logs (a line may hold two when threads interleave),
# and every "PID Unknown syscall N".
declare -A seen
while read -r name; do
  [ -n "$name" ] && seen[$name]=1
done < <(cat "$@" | grep -oE '(^|[^A-Za-z0-9_])[0-9]+ ([a-z_][a-z0-9_]*\(|Unknown syscall [0-9]+)' |
         sed -E 's/^[^0-9]*[0-9]+ //; s/\($//; s/^Unknown syscall /#/' | sort -u)

status=0
newer=()
for name in "${!seen[@]}"; do
  call=$name
  if [[ $name == \#* ]]; then
    call=${by_number[${name#\#}]:-}
    if [ -z "$call" ]; then
      echo "old_kernel_syscalls: system call number ${name#\#}: unknown to qemu and to this check"
      status=1
      continue
    fi
  fi
  [ -n "${old[$call]:-}" ] && continue
  if [ -n "${fallback[$call]:-}" ]; then
    to=${fallback[$call]}
    newer+=("$call (${to/#-/none})")
  else
    echo "old_kernel_syscalls: $call: not in Linux 2.6.24, and the program has no way around it"
    status=1
  fi
done
if [ ${#seen[@]} -eq 0 ]; then
  echo "old_kernel_syscalls: no system calls in $*"
  exit 1
fi
IFS=$'\n' sorted=($(printf '%s\n' "${newer[@]}" | sort)); unset IFS
echo "old_kernel_syscalls: ${#seen[@]} kinds of system call; newer than 2.6.24, with the C library's" \
     "fallback on ENOSYS: ${sorted[*]:-none}"
exit $status
