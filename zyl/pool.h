// The worker pool: a fixed set of threads that runs indexed tasks. The
// calling thread takes part, so a pool of n threads has n - 1 workers.
// Every task is told which thread runs it as a slot number 0 .. Threads() - 1
// (0 is the calling thread), so per-thread scratch memory is handed out by
// slot, with nothing kept between frames. Work can also be handed to the
// workers alone (Post) while the calling thread goes on with other things;
// Wait, Run and Resize first wait for it to finish. Work is done when its
// tasks are, whether or not every worker has woken for it; workers look
// for new work for a short while before they sleep, so that the steps of
// a frame find them awake.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zyl {

class Pool {
public:
    Pool() = default;
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    ~Pool() { Resize(1); }

    // Starts or stops workers so that the pool has `threads` threads (at
    // least 1). Fewer when the system refuses to start more.
    void Resize(int threads);
    int Threads() const { return (int)workers_.size() + 1; }

    using Task = void (*)(void *context, int task, int slot);

    // Runs fn(task, slot) for task 0 .. tasks - 1 and returns when all are
    // done. Tasks are taken in increasing order; fn must not throw.
    template <typename F>
    void Run(int tasks, F &fn) {
        Run(
            tasks, [](void *ctx, int task, int slot) { (*static_cast<F *>(ctx))(task, slot); }, &fn);
    }
    void Run(int tasks, Task task, void *context);

    // Starts task(context, i, slot) for i 0 .. tasks - 1 on the workers
    // only and returns at once; `context` must stay valid until Wait. With
    // no workers the tasks run here, before Post returns.
    void Post(int tasks, Task task, void *context);
    // Returns when the posted tasks are done (at once when none are).
    void Wait();

private:
    void Start(int tasks, Task task, void *context);
    // Runs tasks of generation `generation` (`task`, `context`, `tasks`)
    // until none is left to take.
    void Take(int slot, unsigned generation, Task task, void *context, int tasks);
    // A worker's loop; it runs the work of generations after `seen`.
    void Work(int slot, unsigned seen);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    unsigned generation_ = 0;  // under mutex_, with the task below
    Task task_ = nullptr;
    void *context_ = nullptr;
    int tasks_ = 0;
    // The generation being run, for workers that look before they sleep.
    // (Lines of their own: workers looking at it do not slow the others.)
    alignas(64) std::atomic<unsigned> published_{0};
    // The generation in the high 32 bits, the next task to take in the low
    // ones: a worker late for one generation finds it changed and takes
    // nothing from the next.
    alignas(64) std::atomic<uint64_t> cursor_{0};
    alignas(64) std::atomic<int> left_{0};  // tasks of the generation not finished
};

}  // namespace zyl
