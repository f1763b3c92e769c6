// SPDX-License-Identifier: MIT
// picture_codecs.h - what the picture files of the newer tools (PNG, GIF)
// need started once a run: nothing on POSIX, where they are libpng and
// giflib; the Component Object Model and the Windows Imaging Component's
// factory on Windows.  One object in main, alive for the whole run and
// released when main returns; the codecs fail with a message without it.
#ifndef PICTURE_CODECS_H
#define PICTURE_CODECS_H

struct picture_codecs {
    // Starts the codecs; on failure says so on standard error as `program`.
    explicit picture_codecs(const char *program);
    ~picture_codecs();
    picture_codecs(const picture_codecs &) = delete;
    picture_codecs &operator=(const picture_codecs &) = delete;

    bool ready = false;
    bool started_com = false;   // Windows: to be ended with the run
};

#endif
