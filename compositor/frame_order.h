// frame_order.h - the frames of a run made on several threads and taken in
// their order: the calling thread makes the jobs one after the other
// (reading the mask data, say), workers do them in any order, and the
// calling thread takes each finished job in its turn (printing its text,
// giving its picture its name).  Only a window of jobs is under way at a
// time, so that memory and open files stay the same for any number of
// frames.  With one worker every job is done on the calling thread, between
// its making and its taking: the run of a single thread.
#ifndef FRAME_ORDER_H
#define FRAME_ORDER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host.h"

// The number of workers of a run: QUORALEN_JOBS when it is a number from 1
// to 64, else as many as the machine has cores (at most 64).
int frame_workers(void);

// `make(k, job)` fills job k on the calling thread and answers false when
// there is none; `work(job)` does it on a worker; `take(job)` takes it on
// the calling thread in order, and answers false to stop: jobs not begun are
// dropped then, and those under way are finished before the call returns.
// Every job on the calling thread, between its making and its taking.
template <typename Job, typename Make, typename Work, typename Take>
void run_alone(Make &make, Work &work, Take &take)
{
    for (int64_t k = 0;; ++k) {
        Job job;
        if (!make(k, &job))
            return;
        work(&job);
        if (!take(&job))
            return;
    }
}

template <typename Job, typename Make, typename Work, typename Take>
void run_in_order(int workers, Make make, Work work, Take take)
{
    if (workers <= 1)
        return run_alone<Job>(make, work, take);

    const int64_t window = 2 * int64_t(workers);
    std::vector<std::unique_ptr<Job>> slots(static_cast<size_t>(window));
    std::vector<char> done(static_cast<size_t>(window), 0);
    std::deque<Job *> queue;
    std::mutex lock;
    // Workers wait for a job queued, the calling thread for a job finished:
    // each wakes only the threads that wait for what happened.
    std::condition_variable queued, finished;
    bool stopping = false;

    const auto serve = [&] {
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock);
                queued.wait(hold, [&] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                job = queue.front();
                queue.pop_front();
            }
            work(job);
            std::lock_guard<std::mutex> hold(lock);
            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].get() == job)
                    done[s] = 1;
            finished.notify_one();
        }
    };
    // Where the system starts fewer threads, the run goes on with those it
    // started, or on the calling thread alone.
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        if (!host_start_thread(&threads, serve))
            break;
    if (threads.empty())
        return run_alone<Job>(make, work, take);

    int64_t made = 0, taken = 0;
    bool more = true;
    for (;;) {
        while (more && made - taken < window) {
            const size_t s = static_cast<size_t>(made % window);
            slots[s].reset(new Job);
            if (!make(made, slots[s].get())) {
                slots[s].reset();
                more = false;
                break;
            }
            std::lock_guard<std::mutex> hold(lock);
            done[s] = 0;
            queue.push_back(slots[s].get());
            ++made;
            queued.notify_one();
        }
        if (taken == made)
            break;
        const size_t s = static_cast<size_t>(taken % window);
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [&] { return done[s] != 0; });
        }
        if (!take(slots[s].get()))
            break;
        slots[s].reset();
        ++taken;
    }

    {
        std::lock_guard<std::mutex> hold(lock);
        queue.clear();
        stopping = true;
        queued.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
}

#endif
