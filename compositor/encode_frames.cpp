// SPDX-License-Identifier: MIT
// The encoding of a run's frames: every complete frame work file into its
// picture image<n>.mag, on a pool of workers, taken in frame order.
#include <string>

#include "compositor.h"
#include "frame_order.h"
#include "host.h"
#include "magimage.h"
#include "program_steps.h"

namespace {

// What the encoding of one frame opens and where it prints to.
const open_messages ENCODE_MESSAGES = {
    "\ncannot open [ %s ]\n",
    "\ncannot open mag file:[ %s ]\n",
};

// The frame's picture as the encoding left it: given its name (or an empty
// one after a library error, as the picture was written so far) unless the
// run ends here.
call_output picture_output(const frame_encoding &job)
{
    return {job.picture.c_str(), OUTPUT_PICTURE, true, nullptr};
}

// A frame of the pass: its encoding, made early or here.
struct encode_job {
    std::unique_ptr<frame_encoding> encoding;
    bool encoded = false;   // made early: only its work file left to delete
};

// Prints the frame's line and what its encoding printed, gives its picture
// its name and deletes its work file; `*file_error` is set when the encoding
// failed ("file error" printed).  False when the run ends here: a file could
// not be opened, or a write failed (a full disk does not recover for the
// next frame).
bool take_frame(frame_encoding *job, bool *file_error)
{
    con_printf("\nfile No.%d           : IMAGE%d.MAG <\b", job->index + 1, job->index);
    finish_call(picture_output(*job), &job->call);
    con_write(job->call.text);
    if (job->call.opened && job->call.result != RES_SUCCESS)
        *file_error = true;
    if (!job->call.opened || job->call.result == RES_WRITE_ERROR)
        return false;
    if (!job->frame_removed)
        host_remove(job->frame.c_str());
    return true;
}

// Encodes the frames from `*next` to the last complete one on `workers`
// threads, taking them in order (those encoded early as they are).  False
// when the run ends.  A frame whose encoding could not be written while
// others were being encoded (a full disk that a single thread would not yet
// have filled) is not taken: it stays in `*next`, and `*again` says so.
// `*file_error` is set when a frame's encoding failed.
bool encode_pass(const work_place &place, int16_t frame_count, int workers,
                 early_encodings *early, int16_t *next, bool *again, bool *file_error)
{
    const int16_t first = *next;
    bool ended = false;
    *again = false;
    const order_result outcome = run_in_order<encode_job>(
        workers,
        [&](int64_t k, encode_job *job) {
            const int64_t index = first + k;
            if (index >= frame_count - 1)
                return false;
            if (index < static_cast<int64_t>(early->size()) && (*early)[index] != nullptr) {
                job->encoding = std::move((*early)[index]);
                job->encoded = true;
                return true;
            }
            job->encoding.reset(new frame_encoding);
            job->encoding->index = static_cast<int16_t>(index);
            return true;
        },
        [&](encode_job *job) {
            if (!job->encoded) {
                encode_frame(place, job->encoding->index, job->encoding.get());
            } else if (job->encoding->call.opened) {
                // Its picture is written whole, waiting for its name: the
                // work file goes here, on a worker, rather than in its turn
                // on the calling thread (a frame's pages take long to free).
                host_remove(job->encoding->frame.c_str());
                job->encoding->frame_removed = true;
            }
        },
        [&](encode_job *job) {
            const prepared_call &call = job->encoding->call;
            if (workers > 1 && call.opened && call.result == RES_WRITE_ERROR) {
                *again = true;
                return false;
            }
            ended = !take_frame(job->encoding.get(), file_error);
            ++*next;
            return !ended;
        });
    if (outcome == ORDER_NO_MEMORY) {
        host_fail_for_memory();
        return false;
    }
    return !ended;
}

} // namespace

void encode_frame(const work_place &place, int16_t index, frame_encoding *job,
                  const uint8_t *pixels)
{
    job->index = index;
    job->frame = frame_work_name(place, static_cast<uint16_t>(index));
    job->picture = output_picture_name(static_cast<uint16_t>(index));
    // The frame in memory is what its work file holds after its header: no
    // need to read it back.
    const auto from_memory = [pixels](FILE *, FILE *mag, int16_t *width, int16_t *height,
                                      int16_t *colours) {
        *width = FRAME_WIDTH;
        *height = FRAME_HEIGHT;
        return raw_pixels_to_mag(pixels, int64_t{FRAME_PIXELS} * 3, FRAME_WIDTH, FRAME_HEIGHT,
                                 mag, colours);
    };
    prepare_call(job->frame.c_str(), picture_output(*job),
                 pixels != nullptr ? picture_call(from_memory) : picture_call(raw_to_mag),
                 ENCODE_MESSAGES, &job->call);
}

// Takes every complete frame's picture in order, encoding on `workers`
// threads those not encoded early; false when the run ends.
bool encode_frames(const work_place &place, int16_t frame_count, int workers,
                   early_encodings *early, bool *file_error)
{
    con_printf("\n■output MAG file now...\n");
    int16_t next = 0;
    bool again = false;
    // No more workers than complete frames.
    const int pass_workers = workers_for_frames(frame_count > 1 ? frame_count - 1 : 0, workers);
    if (!encode_pass(place, frame_count, pass_workers, early, &next, &again, file_error))
        return false;
    // From a frame that failed with others on, one frame at a time, as a
    // single thread encodes them.
    if (again && !encode_pass(place, frame_count, 1, early, &next, &again, file_error))
        return false;
    // The frame begun when the mask data ended is never encoded.
    const int16_t last = frame_count - 1;
    host_remove(frame_work_name(place, static_cast<uint16_t>(last)).c_str());
    return true;
}
