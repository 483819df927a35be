#include "sim/reactor.h"

#include <cerrno>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <stdexcept>
#include <string>
#include <cstring>

namespace brenmo::sim {

void Reactor::watch(int fd, short events, FdHandler handler)
{
    watches_[fd] = Watch{events, std::move(handler)};
}

void Reactor::setEvents(int fd, short events)
{
    auto it = watches_.find(fd);
    if (it != watches_.end())
        it->second.events = events;
}

void Reactor::unwatch(int fd) { watches_.erase(fd); }

Reactor::TimerId Reactor::after(std::chrono::nanoseconds delay, TimerHandler handler)
{
    return at(Clock::now() + delay, std::move(handler));
}

Reactor::TimerId Reactor::at(Clock::time_point due, TimerHandler handler)
{
    TimerId id = nextTimer_++;
    timers_.emplace(std::make_pair(due, id), std::move(handler));
    timerDue_.emplace(id, due);
    return id;
}

void Reactor::cancel(TimerId id)
{
    auto it = timerDue_.find(id);
    if (it == timerDue_.end())
        return;
    timers_.erase(std::make_pair(it->second, id));
    timerDue_.erase(it);
}

const timespec* Reactor::pollTimeout(timespec& storage) const
{
    if (timers_.empty())
        return nullptr;
    auto wait = timers_.begin()->first.first - Clock::now();
    if (wait < Clock::duration::zero())
        wait = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    storage.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    storage.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return &storage;
}

void Reactor::fireDueTimers()
{
    auto now = Clock::now();
    while (!timers_.empty() && !stopping_) {
        auto it = timers_.begin();
        if (it->first.first > now)
            break;
        TimerHandler handler = std::move(it->second);
        timerDue_.erase(it->first.second);
        timers_.erase(it);
        handler();
    }
}

void Reactor::run()
{
    // Paced answers are due at exact times: the kernel's default timer slack (50 us) would
    // let every one of them leave late. An idle reactor still sleeps without a time-out.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<pollfd> fds;
    while (!stopping_) {
        fds.clear();
        for (const auto& [fd, w] : watches_)
            fds.push_back(pollfd{fd, w.events, 0});
        timespec timeout{};
        int n = ::ppoll(fds.data(), fds.size(), pollTimeout(timeout), nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (const pollfd& p : fds) {
            if (stopping_)
                break;
            if (p.revents == 0)
                continue;
            auto it = watches_.find(p.fd); // a handler may have removed it meanwhile
            if (it == watches_.end())
                continue;
            FdHandler handler = it->second.handler; // copy: the handler may unwatch itself
            handler(p.revents);
        }
        fireDueTimers();
    }
}

} // namespace brenmo::sim
