#include "zyl/pool.h"

namespace zyl {

void Pool::Resize(int threads) {
    Wait();
    if (threads < 1) threads = 1;
    if ((int)workers_.size() == threads - 1) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto &w : workers_) w.join();
    workers_.clear();
    stop_ = false;
    // New workers start at the current generation: the work handed out
    // before them is done, and counting themselves off it would leave the
    // pool waiting for ever.
    const unsigned seen = generation_;
    try {
        for (int i = 1; i < threads; i++) workers_.emplace_back([this, i, seen] { Work(i, seen); });
    } catch (...) {
    }
}

void Pool::Start(int tasks, Task task, void *context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        context_ = context;
        tasks_ = tasks;
        left_.store(tasks);
        generation_++;
        cursor_.store((uint64_t)generation_ << 32);
        published_.store(generation_);
    }
    wake_.notify_all();
}

void Pool::Wait() {
    if (left_.load() == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return left_.load() == 0; });
}

void Pool::Run(int tasks, Task task, void *context) {
    Wait();
    if (tasks <= 0) return;
    if (workers_.empty() || tasks == 1) {
        for (int i = 0; i < tasks; i++) task(context, i, 0);
        return;
    }
    Start(tasks, task, context);
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = generation_;
    }
    Take(0, generation, task, context, tasks);
    Wait();
}

void Pool::Post(int tasks, Task task, void *context) {
    Wait();
    if (tasks <= 0) return;
    if (workers_.empty()) {
        for (int i = 0; i < tasks; i++) task(context, i, 0);
        return;
    }
    Start(tasks, task, context);
}

void Pool::Take(int slot, unsigned generation, Task task, void *context, int tasks) {
    for (;;) {
        uint64_t c = cursor_.load();
        do {
            if ((unsigned)(c >> 32) != generation || (int)(uint32_t)c >= tasks) return;
        } while (!cursor_.compare_exchange_weak(c, c + 1));
        task(context, (int)(uint32_t)c, slot);
        if (left_.fetch_sub(1) == 1) {
            // Under the lock, so that a Wait between its test and its sleep
            // cannot miss it.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
}

// About 20 microseconds of looking for new work before sleeping: a frame's
// set-up and its tiles follow each other closer than that, and waking a
// sleeping thread can take much longer on a busy machine.
constexpr int kSpins = 1000;

void Pool::Work(int slot, unsigned seen) {
    for (;;) {
        for (int i = 0; i < kSpins && published_.load(std::memory_order_relaxed) == seen; i++) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        unsigned generation;
        Task task;
        void *context;
        int tasks;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation = generation_;
            task = task_;
            context = context_;
            tasks = tasks_;
        }
        Take(slot, generation, task, context, tasks);
    }
}

}  // namespace zyl
