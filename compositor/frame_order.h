// SPDX-License-Identifier: MIT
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
#include <new>
#include <thread>
#include <vector>

#include "host.h"

// The number of workers of a run over `frames` complete frames (-1: not
// known): QUORALEN_JOBS when it is a number from 1 to 64, else as many as
// the cores the process may run on (at most 64), but not more than there are
// frames (a worker without a frame only costs its start).
int frame_workers(int64_t frames);

// `workers`, but no more than `frames` (at least one); all of them when the
// frames are not known (-1).
int workers_for_frames(int64_t frames, int workers);

// How a run of jobs ended.
enum order_result {
    ORDER_RAN,          // every job made was taken, or take() stopped the run
    ORDER_NO_MEMORY,    // memory ran short making, doing or taking a job: the
                        // jobs taken before it were taken, none after it
};

// `make(k, job)` fills job k on the calling thread and answers false when
// there is none; `work(job)` does it on a worker; `take(job)` takes it on
// the calling thread in order, and answers false to stop: jobs not begun are
// dropped then, and those under way are finished before the call returns.
// An allocation that fails in any of the three (std::bad_alloc) ends the run
// the same way, on every thread: nothing escapes to the caller or ends a
// worker's thread.

// Every job on the calling thread, between its making and its taking.
template <typename Job, typename Make, typename Work, typename Take>
order_result run_alone(Make &make, Work &work, Take &take)
{
    for (int64_t k = 0;; ++k) {
        std::unique_ptr<Job> job(new (std::nothrow) Job);
        if (job == nullptr)
            return ORDER_NO_MEMORY;
        bool made = false, more = false;
        if (!step_with_memory([&] { made = make(k, job.get()); }))
            return ORDER_NO_MEMORY;
        if (!made)
            return ORDER_RAN;
        if (!step_with_memory([&] { work(job.get()); }) ||
            !step_with_memory([&] { more = take(job.get()); }))
            return ORDER_NO_MEMORY;
        if (!more)
            return ORDER_RAN;
    }
}

// The state of a job slot in a run on workers.
enum : char { SLOT_UNDER_WAY, SLOT_DONE, SLOT_SHORT_OF_MEMORY };

template <typename Job, typename Make, typename Work, typename Take>
order_result run_in_order(int workers, Make make, Work work, Take take)
{
    if (workers <= 1)
        return run_alone<Job>(make, work, take);

    // Jobs take unequal times (a worker may wait on the file system): a
    // window of many jobs a worker keeps every worker busy while the calling
    // thread waits for the oldest.
    const int64_t window = 16 * int64_t(workers);
    std::vector<std::unique_ptr<Job>> slots;
    std::vector<char> done;
    std::deque<size_t> queue;   // the slots of the jobs not yet begun
    std::vector<std::thread> threads;
    if (!step_with_memory([&] {
            slots.resize(static_cast<size_t>(window));
            done.resize(static_cast<size_t>(window), SLOT_UNDER_WAY);
            threads.reserve(static_cast<size_t>(workers));
        }))
        return run_alone<Job>(make, work, take);
    std::mutex lock;
    // Workers wait for a job queued, the calling thread for the job it takes
    // next: each wakes only the threads that wait for what happened (a job
    // finished before its turn wakes no one).
    std::condition_variable queued, finished;
    bool stopping = false;
    size_t awaited = slots.size();   // the slot the calling thread waits for

    const auto serve = [&] {
        for (;;) {
            size_t s = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                queued.wait(hold, [&] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                s = queue.front();
                queue.pop_front();
            }
            // The slot stays the job's until the calling thread has taken it.
            Job *job = slots[s].get();
            const bool worked = step_with_memory([&] { work(job); });
            std::lock_guard<std::mutex> hold(lock);
            done[s] = worked ? SLOT_DONE : SLOT_SHORT_OF_MEMORY;
            if (s == awaited)
                finished.notify_one();
        }
    };
    // Where the system starts fewer threads, the run goes on with those it
    // started, or on the calling thread alone.
    for (int w = 0; w < workers; ++w) {
        bool started = false;
        step_with_memory([&] { started = host_start_thread(&threads, serve); });
        if (!started)
            break;
    }
    if (threads.empty())
        return run_alone<Job>(make, work, take);

    // The calling thread's part; the workers are stopped and joined after it
    // whatever happened, so that no thread outlives the run.
    const auto make_and_take = [&]() -> order_result {
        int64_t made = 0, taken = 0;
        bool more = true;
        for (;;) {
            while (more && made - taken < window) {
                const size_t s = static_cast<size_t>(made % window);
                slots[s].reset(new (std::nothrow) Job);
                if (slots[s] == nullptr)
                    return ORDER_NO_MEMORY;
                if (!step_with_memory([&] { more = make(made, slots[s].get()); }))
                    return ORDER_NO_MEMORY;
                if (!more) {
                    slots[s].reset();
                    break;
                }
                std::lock_guard<std::mutex> hold(lock);
                done[s] = SLOT_UNDER_WAY;
                if (!step_with_memory([&] { queue.push_back(s); }))
                    return ORDER_NO_MEMORY;
                ++made;
                queued.notify_one();
            }
            if (taken == made)
                return ORDER_RAN;
            const size_t s = static_cast<size_t>(taken % window);
            char state;
            {
                std::unique_lock<std::mutex> hold(lock);
                awaited = s;
                finished.wait(hold, [&] { return done[s] != SLOT_UNDER_WAY; });
                awaited = slots.size();
                state = done[s];
            }
            bool go_on = false;
            if (state == SLOT_SHORT_OF_MEMORY ||
                !step_with_memory([&] { go_on = take(slots[s].get()); }))
                return ORDER_NO_MEMORY;
            if (!go_on)
                return ORDER_RAN;
            slots[s].reset();
            ++taken;
        }
    };
    const order_result outcome = make_and_take();

    {
        std::lock_guard<std::mutex> hold(lock);
        queue.clear();
        stopping = true;
        queued.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
    return outcome;
}

#endif
