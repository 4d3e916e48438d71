// The blocking waits SDL uses (a semaphore, a thread's end, select) behave as
// POSIX says. In the handheld's static build they are the replacements of
// host/handheld/old_kernel_waits.cpp, and the ARM tests run under
// tools/old_kernel_run.c, where the C library's own waits would abort the
// test program; elsewhere these are the C library's.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

namespace {

// A helper thread sleeps briefly and then posts a semaphore, so the test thread's waits depend on
// another thread to end them. Timed waits take absolute CLOCK_REALTIME deadlines, built from an
// offset in milliseconds. The job is passed by pointer from the test's stack, so the thread is
// joined before the test returns. The select test needs no thread: it writes to its own pipe.
struct semaphore_post {
    sem_t* sem;
    long delay_ms;
};

void* post_later(void* arg)
{
    const semaphore_post* job = static_cast<const semaphore_post*>(arg);
    // The whole delay goes into tv_nsec, so delay_ms must stay below 1000; 20 gives 20,000,000 ns.
    struct timespec pause = {0, job->delay_ms * 1000000};
    nanosleep(&pause, nullptr);
    sem_post(job->sem);
    return arg;
}

struct timespec realtime_in_ms(long ms)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_nsec += ms * 1000000;
    // Carry before the remainder is taken: 990,000,000 ns plus 30 ms is 1,020,000,000, which adds
    // one second and leaves 20,000,000.
    t.tv_sec += t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
    return t;
}

TEST(OldKernelWaits, semaphore_waits_end_when_another_thread_posts_and_join_returns_its_result)
{
    sem_t sem;
    ASSERT_EQ(sem_init(&sem, 0, 0), 0);
    semaphore_post job{&sem, 20};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, post_later, &job), 0);
    EXPECT_EQ(sem_wait(&sem), 0);
    void* result = nullptr;
    EXPECT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, &job);

    // The first wait used up its token, so this round depends on the second post.
    ASSERT_EQ(pthread_create(&thread, nullptr, post_later, &job), 0);
    const struct timespec deadline = realtime_in_ms(5000);
    EXPECT_EQ(sem_timedwait(&sem, &deadline), 0);
    EXPECT_EQ(pthread_join(thread, nullptr), 0);
    sem_destroy(&sem);
}

TEST(OldKernelWaits, timed_semaphore_wait_takes_a_token_times_out_or_refuses_a_bad_deadline)
{
    sem_t sem;
    ASSERT_EQ(sem_init(&sem, 0, 1), 0);
    struct timespec deadline = realtime_in_ms(30);
    EXPECT_EQ(sem_timedwait(&sem, &deadline), 0) << "a token is taken at once";
    // The only token is gone and nobody posts, so this wait can end only by timeout.
    deadline = realtime_in_ms(30);
    errno = 0;
    EXPECT_EQ(sem_timedwait(&sem, &deadline), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const struct timespec now = realtime_in_ms(0);
    EXPECT_TRUE(now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
        << "the wait ended before its deadline";
    // The count is still zero, so the call cannot succeed without looking at the deadline.
    deadline.tv_nsec = 1000000000;  // not a time
    errno = 0;
    EXPECT_EQ(sem_timedwait(&sem, &deadline), -1);
    EXPECT_EQ(errno, EINVAL);
    sem_destroy(&sem);
}

TEST(OldKernelWaits, select_sees_a_pipe_become_readable)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fds[0], &readable);
    struct timeval zero = {0, 0};
    EXPECT_EQ(select(fds[0] + 1, &readable, nullptr, nullptr, &zero), 0) << "nothing to read yet";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // select overwrote the set with its result, empty after the timeout, so it is filled again.
    FD_ZERO(&readable);
    FD_SET(fds[0], &readable);
    struct timeval second = {1, 0};
    EXPECT_EQ(select(fds[0] + 1, &readable, nullptr, nullptr, &second), 1);
    EXPECT_TRUE(FD_ISSET(fds[0], &readable));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
