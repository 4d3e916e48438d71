// Host instructions retired in user space by the calling thread, counted
// with perf_event_open where the kernel allows it (most virtual machines have
// no hardware counters: there the counter is unavailable and callgrind counts).
#pragma once
#include <cstdint>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

struct host_counter {
    int fd = -1;

    host_counter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~host_counter()
    {
        if (fd >= 0) close(fd);
    }
    host_counter(const host_counter&) = delete;
    host_counter& operator=(const host_counter&) = delete;

    bool available() const { return fd >= 0; }
    void start()
    {
        if (fd < 0) return;
        ioctl(fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    uint64_t stop()
    {
        if (fd < 0) return 0;
        ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(fd, &count, sizeof count) != sizeof count) return 0;
        return count;
    }
};
