// Ends a benchmark that still runs after the time it may take at most, so that a window left
// waiting in a dialog cannot hold a run forever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : thread([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!condition.wait_for(lock, std::chrono::seconds(seconds),
                                      [this] { return ended; })) {
                  std::fprintf(stderr, "still running after %d s, ending\n", seconds);
                  std::_Exit(3);
              }
          })
    { }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        condition.notify_all();
        thread.join();
    }

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool ended = false;
    std::thread thread;
};
