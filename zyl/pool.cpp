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
        next_.store(0);
        busy_ = (int)workers_.size();
        generation_++;
    }
    wake_.notify_all();
}

void Pool::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void Pool::Run(int tasks, Task task, void *context) {
    Wait();
    if (tasks <= 0) return;
    if (workers_.empty() || tasks == 1) {
        for (int i = 0; i < tasks; i++) task(context, i, 0);
        return;
    }
    Start(tasks, task, context);
    Take(0);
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

void Pool::Take(int slot) {
    for (int i; (i = next_.fetch_add(1)) < tasks_;) task_(context_, i, slot);
}

void Pool::Work(int slot, unsigned seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        lock.unlock();
        Take(slot);
        lock.lock();
        if (--busy_ == 0) done_.notify_one();
    }
}

}  // namespace zyl
