// Blocking waits that an old kernel can serve, put in place of the C
// library's own through the linker's --wrap (sem_wait, sem_timedwait,
// pthread_join, select).
//
// The C library of the handheld build (glibc 2.36) waits on a semaphore, a
// thread's end and a condition with FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME,
// which Linux has only since 2.6.25 and 2.6.29; on the console's 2.6.24 the
// futex call fails and glibc aborts ("The futex facility returned an
// unexpected error code."). SDL waits on a semaphore while it starts a
// thread (the audio thread, at start-up) and joins a thread when it closes
// the audio device (at exit). These replacements poll instead: the
// non-blocking form, then a millisecond's sleep, until it succeeds. The sleep
// is a plain nanosleep, which every kernel has, and the waits happen once or
// twice per run, so the polling costs nothing that shows. The uncontended
// fast paths (a semaphore with a token, a thread that has already ended) take
// no sleep at all.
//
// select: glibc asks for pselect6_time64 and then pselect6, which ARM kernels
// have only since 2.6.32; SDL's frame-buffer driver reads the console's
// keyboard and mouse through select. The replacement is the old select call
// itself (_newselect), which ARM EABI kernels have always had, with the same
// arguments (a 32-bit time_t timeval, as this build uses).
//
// The link options that route the calls here are set by the handheld's
// static build; tools/handheld_elf_check.sh checks that the C library's
// versions are no longer in the program.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The names are the linker's: --wrap=NAME sends every call of NAME to
// __wrap_NAME.
extern "C" {
int __wrap_sem_wait(sem_t* sem);
int __wrap_sem_timedwait(sem_t* sem, const struct timespec* deadline);
int __wrap_pthread_join(pthread_t thread, void** result);
int __wrap_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout);
}

static_assert(sizeof(time_t) == sizeof(long), "select's timeval must be the kernel's old one (32-bit time_t)");

namespace {

constexpr long POLL_NS = 1000000;  // one millisecond between two tries
constexpr long NS_PER_S = 1000000000;

void poll_pause()
{
    struct timespec pause = {0, POLL_NS};
    nanosleep(&pause, nullptr);  // an interrupted pause only shortens one poll
}

// True when the real-time clock has reached deadline (as sem_timedwait counts).
bool deadline_passed(const struct timespec& deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

int __wrap_sem_wait(sem_t* sem)
{
    while (sem_trywait(sem) != 0) {
        if (errno != EAGAIN && errno != EINTR) return -1;  // EINVAL: errno says so
        poll_pause();
    }
    return 0;
}

int __wrap_sem_timedwait(sem_t* sem, const struct timespec* deadline)
{
    while (sem_trywait(sem) != 0) {
        if (errno != EAGAIN && errno != EINTR) return -1;
        if (deadline->tv_nsec < 0 || deadline->tv_nsec >= NS_PER_S) {
            errno = EINVAL;
            return -1;
        }
        if (deadline_passed(*deadline)) {
            errno = ETIMEDOUT;
            return -1;
        }
        poll_pause();
    }
    return 0;
}

int __wrap_pthread_join(pthread_t thread, void** result)
{
    for (;;) {
        const int rc = pthread_tryjoin_np(thread, result);
        if (rc != EBUSY) return rc;  // 0, or the error pthread_join would give
        poll_pause();
    }
}

int __wrap_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout)
{
    return int(syscall(SYS__newselect, nfds, readfds, writefds, exceptfds, timeout));
}
