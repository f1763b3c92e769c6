// SPDX-License-Identifier: MIT
/* susie_host_check.c - a small host of the image plug-in: loads it with
 * LoadLibraryW and checks every call over the MAG files named.  What each
 * file should give is taken from the library itself: its facts, and its
 * pixels as colours (mag_decoder_rgb_rows, what mag2png writes), which the
 * bitmap's pixels, looked up in its palette where it has one, must equal.
 *
 * usage: susie_host_check PLUGIN FILE...
 * Prints one line a failure; exit status 0 when every check held. */
#include "susie_plugin.h"

#include <magimage/magimage.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Added to by CHECK and by nothing else; main turns it into the exit status, so a failed check
// never ends the run by itself.
static int failures;

// Evaluates the condition once, so calls with effects, such as LocalFree, can stand in it. The
// condition's text goes through %s and not into the format, so a % in it does no harm; the
// argument after the condition must be a printf format.
#define CHECK(condition, ...)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            failures++;                                                                         \
            printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #condition);                       \
            printf(__VA_ARGS__);                                                                \
            printf("\n");                                                                       \
        }                                                                                       \
    } while (0)

/* The bytes before the picture in the file of the offset checks. */
#define LEADING_BYTES 123

// The plug-in's entry points. After load_plugin returns 1 all five are non-null, so the checks
// call them without testing.
typedef struct plugin {
    GetPluginInfoFn get_plugin_info;
    IsSupportedFn is_supported;
    GetPictureInfoFn get_picture_info;
    GetPictureFn get_picture;
    GetPreviewFn get_preview;
} plugin;

/* A POSIX path (under Wine) in Windows' terms, "Z:\..." */
static void windows_path(const char *path, char *out, size_t size) {
    // A leading slash gains the drive and the others are turned round: "/tmp/a.mag" becomes
    // "Z:\tmp\a.mag". A relative path only has its slashes turned.
    size_t n = 0;
    if (path[0] == '/' && size > 2) {
        out[n++] = 'Z';
        out[n++] = ':';
    }
    // One byte is kept back for the ending 0, so a path too long for `out` is cut without a word.
    for (; *path && n + 1 < size; path++)
        out[n++] = *path == '/' ? '\\' : *path;
    out[n] = '\0';
}

// Returns a block the caller frees, or NULL when the file cannot be opened, measured or read in
// full; *size counts only with a non-null result.
static unsigned char *read_whole(const char *path, size_t *size) {
    FILE *file = fopen(path, "rb");
    unsigned char *bytes = NULL;
    long length;
    *size = 0;
    if (!file)
        return NULL;
    // The extra byte keeps the request above zero for an empty file, where malloc(0) might return
    // NULL and pass for a failure.
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 &&
        fseek(file, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)length + 1)) != NULL) {
        *size = fread(bytes, 1, (size_t)length, file);
        if (*size != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

// Returns 1 with every pointer of `p` set, else 0 after printing why. The module is not unloaded,
// which keeps the pointers valid until the process ends.
static int load_plugin(const char *path, plugin *p) {
    char name[MAX_PATH];
    wchar_t wide[MAX_PATH];
    HMODULE module;
    windows_path(path, name, sizeof name);
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH))
        return 0;
    module = LoadLibraryW(wide);
    if (!module) {
        printf("FAILED: cannot load %s (%lu)\n", name, (unsigned long)GetLastError());
        return 0;
    }
    // The cast through void (*)(void) keeps compilers from warning about a change between unlike
    // function types. The lookup is by undecorated name, so an export known only by a decorated
    // stdcall name counts as lacking.
    p->get_plugin_info = (GetPluginInfoFn)(void (*)(void))GetProcAddress(module, "GetPluginInfo");
    p->is_supported = (IsSupportedFn)(void (*)(void))GetProcAddress(module, "IsSupported");
    p->get_picture_info =
        (GetPictureInfoFn)(void (*)(void))GetProcAddress(module, "GetPictureInfo");
    p->get_picture = (GetPictureFn)(void (*)(void))GetProcAddress(module, "GetPicture");
    p->get_preview = (GetPreviewFn)(void (*)(void))GetProcAddress(module, "GetPreview");
    if (!p->get_plugin_info || !p->is_supported || !p->get_picture_info || !p->get_picture ||
        !p->get_preview) {
        printf("FAILED: %s lacks a call of the interface under its plain name\n", name);
        return 0;
    }
    return 1;
}

static void check_plugin_info(const plugin *p) {
    static const char *const texts[] = {"00IN", NULL, "*.mag;*.mki;*.max",
                                        "MAG picture (*.MAG;*.MKI;*.MAX)"};
    char buf[256];
    int infono, length;
    for (infono = 0; infono < 4; infono++) {
        // The buffer is filled with 'x' before a call so that an untouched byte can be told from a
        // written 0.
        memset(buf, 'x', sizeof buf);
        length = p->get_plugin_info(infono, buf, (int)sizeof buf);
        CHECK(length == (int)strlen(buf), "infono %d: %d for \"%s\"", infono, length, buf);
        if (texts[infono])
            CHECK(strcmp(buf, texts[infono]) == 0, "infono %d: \"%s\"", infono, buf);
        else
            CHECK(strstr(buf, "ifmag") == buf && strstr(buf, "Copyright"), "infono 1: \"%s\"",
                  buf);
    }
    memset(buf, 'x', sizeof buf);
    CHECK(p->get_plugin_info(4, buf, (int)sizeof buf) == 0 && buf[0] == 'x',
          "past the last: \"%.8s\"", buf);
    CHECK(p->get_plugin_info(-1, buf, (int)sizeof buf) == 0, "infono -1");
    /* Short buffers: cut, always ended with a 0 byte. */
    memset(buf, 'x', sizeof buf);
    // Six bytes hold "*.mag" and the 0, so the length returned is 5; the seventh byte must still
    // be 'x', which shows that nothing was written past buflen.
    length = p->get_plugin_info(2, buf, 6);
    CHECK(length == 5 && memcmp(buf, "*.mag\0x", 7) == 0, "6 bytes: %d \"%s\"", length, buf);
    memset(buf, 'x', sizeof buf);
    length = p->get_plugin_info(0, buf, 1);
    CHECK(length == 0 && buf[0] == '\0' && buf[1] == 'x', "1 byte: %d", length);
    memset(buf, 'x', sizeof buf);
    length = p->get_plugin_info(0, buf, 0);
    CHECK(length == 0 && buf[0] == 'x', "0 bytes: %d", length);
}

/* What the library makes of a file. */
typedef struct expected {
    // Anything but MAG_OK from reading the facts leaves rgb and texts null, and the plug-in is
    // then checked only for its result code and its cleared handles.
    mag_status status;
    mag_info info;
    unsigned char *rgb;   /* rgb_width x height colours, top to bottom */
    unsigned char *texts; /* user name, CR LF, comment */
    size_t texts_length;
    mag_decoder *decoder;
} expected;

static void expect_file(const unsigned char *bytes, size_t size, expected *e) {
    // The zeros let forget_expected run after the early return below, as free accepts NULL.
    memset(e, 0, sizeof *e);
    e->decoder = mag_decoder_new();
    mag_decoder_from_memory(e->decoder, bytes, size);
    e->status = mag_decoder_info(e->decoder, &e->info);
    if (e->status != MAG_OK)
        return;
    // Three bytes a pixel with no padding between rows, so pixel (x, y) starts at 3 * (y *
    // rgb_width + x), which check_bitmap relies on.
    e->rgb = malloc((size_t)3 * e->info.rgb_width * e->info.height);
    if (mag_decoder_rgb_rows(e->decoder, e->rgb, (size_t)3 * e->info.rgb_width,
                             e->info.height) != MAG_OK)
        e->status = MAG_READ_ERROR;
    // A user name of 6 bytes and a comment of 25 give 6 + 2 + 25 = 33. With both empty the length
    // is 2, the CR LF alone, which check_picture_info takes as no texts.
    e->texts_length = e->info.user_name_length + 2 + e->info.comment_length;
    e->texts = malloc(e->texts_length + 1);
    memcpy(e->texts, e->info.user_name, e->info.user_name_length);
    memcpy(e->texts + e->info.user_name_length, "\r\n", 2);
    if (e->info.comment_length)
        memcpy(e->texts + e->info.user_name_length + 2, e->info.comment, e->info.comment_length);
    e->texts[e->texts_length] = '\0';
}

static void forget_expected(expected *e) {
    free(e->rgb);
    free(e->texts);
    mag_decoder_free(e->decoder);
}

// Worked out here from the library's facts, apart from the plug-in's own sum. Eight colours give 4
// bits, as Windows bitmaps have no depth of 3.
static int expected_depth(const mag_info *info) {
    if (info->pixels != MAG_PIXELS_PALETTE)
        return 24;
    return info->colours == 256 ? 8 : 4;
}

static void check_is_supported(const plugin *p, const char *path, const unsigned char *bytes,
                               size_t size, int supported) {
    char name[MAX_PATH];
    // The plug-in reads 2048 bytes from the pointer whatever the file's size, so a shorter file
    // needs this zero-filled block of full length.
    unsigned char *probe = calloc(1, 2048);
    HANDLE file;
    LARGE_INTEGER zero = {0}, position;
    windows_path(path, name, sizeof name);
    memcpy(probe, bytes, size < 2048 ? size : 2048);
    CHECK(p->is_supported(name, (DWORD_PTR)probe) == supported, "%s by its first bytes", path);
    free(probe);
    file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    // The plug-in takes a value with no bits above the low 16 for a handle and anything else for a
    // pointer, so a larger handle would make the next call test the wrong thing.
    CHECK(file != INVALID_HANDLE_VALUE && ((DWORD_PTR)file & ~(DWORD_PTR)0xFFFF) == 0,
          "%s: a handle with its upper bits 0", path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    CHECK(p->is_supported(name, (DWORD_PTR)file) == supported, "%s by its handle", path);
    // A move of zero from the current place only reports the position, which must be 0 again after
    // the plug-in's read.
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    CHECK(position.QuadPart == 0, "%s: the handle left where it stood", path);
    CloseHandle(file);
}

static void check_picture_info(const PictureInfo *got, const expected *e, const char *where) {
    const mag_info *info = &e->info;
    /* The shown width and height of a pixel, in proportion. */
    unsigned long long pixel_width = (unsigned long long)info->shown_width * info->height;
    unsigned long long pixel_height = (unsigned long long)info->shown_height * info->rgb_width;
    CHECK(got->left == (LONG_PTR)info->x_start && got->top == (LONG_PTR)info->y_start,
          "%s: position %ld, %ld", where, (long)got->left, (long)got->top);
    CHECK(got->width == (LONG_PTR)info->rgb_width && got->height == (LONG_PTR)info->height,
          "%s: size %ld x %ld", where, (long)got->width, (long)got->height);
    CHECK(got->colorDepth == expected_depth(info), "%s: depth %d", where, got->colorDepth);
    /* Densities in inverse proportion to the shown size of a pixel. */
    CHECK(got->x_density > 0 && got->y_density > 0 &&
              got->x_density * pixel_width == got->y_density * pixel_height,
          "%s: densities %u:%u", where, got->x_density, got->y_density);
    // Pictures with machine code 0x03 are held only to the proportion above, not to 2:1.
    if (info->lines_200 && info->machine_code != 0x03)
        CHECK(got->x_density == 2 && got->y_density == 1, "%s: 200 lines %u:%u", where,
              got->x_density, got->y_density);
    if (e->texts_length > 2) {
        const char *text = got->hInfo ? LocalLock(got->hInfo) : NULL;
        CHECK(text && strcmp(text, (const char *)e->texts) == 0, "%s: texts \"%s\"", where,
              text ? text : "(none)");
        if (text)
            LocalUnlock(got->hInfo);
    }
    // The texts belong to the host once the call succeeds; LocalFree returns NULL when it has
    // freed the block.
    if (got->hInfo)
        CHECK(LocalFree(got->hInfo) == NULL, "%s: the texts freed", where);
}

/* The colour of pixel (x, y), counted from the top, of a bitmap. */
static void bitmap_colour(const BITMAPINFO *header, const unsigned char *bits, long x, long y,
                          unsigned char colour[3]) {
    long width = header->bmiHeader.biWidth, height = header->bmiHeader.biHeight;
    int depth = header->bmiHeader.biBitCount;
    // Rows are padded to whole 32-bit units: 77 pixels at 4 bits are 308 bits, which take 10 units
    // or 40 bytes.
    size_t stride = ((size_t)width * depth + 31) / 32 * 4;
    // The bottom row is stored first, so in a bitmap of 41 rows y = 0 is found at stored row 40.
    const unsigned char *row = bits + (size_t)(height - 1 - y) * stride;
    unsigned index;
    // A 24-bit pixel is stored blue, green, red, and is turned round here to match the library's
    // order.
    if (depth == 24) {
        colour[0] = row[3 * x + 2];
        colour[1] = row[3 * x + 1];
        colour[2] = row[3 * x];
        return;
    }
    // The left pixel of a pair is in the high four bits: x = 4 is the high half of byte 2 and x =
    // 5 its low half.
    index = depth == 8 ? row[x] : (x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    colour[0] = header->bmiColors[index].rgbRed;
    colour[1] = header->bmiColors[index].rgbGreen;
    colour[2] = header->bmiColors[index].rgbBlue;
}

// Both handles are LocalAlloc blocks, locked here for reading and left for the caller to free.
static void check_bitmap(HANDLE hBInfo, HANDLE hBm, const expected *e, const char *where) {
    const BITMAPINFO *header = LocalLock(hBInfo);
    const unsigned char *bits = LocalLock(hBm);
    long x, y, wrong = 0;
    CHECK(header && bits, "%s: the handles lock", where);
    if (!header || !bits)
        return;
    CHECK(header->bmiHeader.biSize == sizeof(BITMAPINFOHEADER) &&
              header->bmiHeader.biWidth == (LONG)e->info.rgb_width &&
              header->bmiHeader.biHeight == (LONG)e->info.height &&
              header->bmiHeader.biPlanes == 1 &&
              header->bmiHeader.biBitCount == expected_depth(&e->info) &&
              header->bmiHeader.biCompression == BI_RGB,
          "%s: header %ld x %ld, %d bits", where, (long)header->bmiHeader.biWidth,
          (long)header->bmiHeader.biHeight, header->bmiHeader.biBitCount);
    // The loops run over the library's size while bitmap_colour goes by the header's, so pixels
    // are read only when the two agree.
    if (header->bmiHeader.biWidth == (LONG)e->info.rgb_width &&
        header->bmiHeader.biHeight == (LONG)e->info.height &&
        header->bmiHeader.biBitCount == expected_depth(&e->info)) {
        // LocalSize may report more than was asked for, hence at least and not equal.
        CHECK(LocalSize(hBm) >= (SIZE_T)((e->info.rgb_width * (size_t)expected_depth(&e->info) +
                                          31) / 32 * 4 * e->info.height),
              "%s: the bits' block of %lu bytes", where, (unsigned long)LocalSize(hBm));
        for (y = 0; y < (long)e->info.height; y++)
            for (x = 0; x < (long)e->info.rgb_width; x++) {
                unsigned char colour[3];
                const unsigned char *want = e->rgb + 3 * ((size_t)y * e->info.rgb_width + x);
                bitmap_colour(header, bits, x, y, colour);
                // wrong rises only for a differing pixel, and just the first is printed, so a
                // picture that is wrong throughout costs one failure and not thousands of lines.
                if (memcmp(colour, want, 3) != 0 && wrong++ == 0)
                    printf("%s: pixel (%ld, %ld) is %02X%02X%02X, not %02X%02X%02X\n", where, x,
                           y, colour[0], colour[1], colour[2], want[0], want[1], want[2]);
            }
        CHECK(wrong == 0, "%s: %ld pixels differ", where, wrong);
    }
    LocalUnlock(hBInfo);
    LocalUnlock(hBm);
}

// in_order must start at 1, as record_progress only ever clears it.
typedef struct progress_record {
    int calls, last_num, last_denom, in_order, stop_halfway;
} progress_record;

static int CALLBACK record_progress(int num, int denom, LONG_PTR data) {
    progress_record *record = (progress_record *)data;
    // The first call has nothing before it to compare with; after that num may stay or rise and
    // denom must not change.
    if (record->calls > 0 && (num < record->last_num || denom != record->last_denom))
        record->in_order = 0;
    record->calls++;
    record->last_num = num;
    record->last_denom = denom;
    // Stops at the first report at or past the middle. With 41 rows the reports come at 0, 16, 32
    // and 41, and the stop falls at 32; with 5 rows it falls at 5, after the last row, and must
    // still count as a stop.
    return record->stop_halfway && num > 0 && 2 * num >= denom;
}

/* A result that stands for the library's status on the whole file. */
static int expected_result(mag_status status) {
    // The results are written as numbers, so a changed value in the shared header would show up as
    // a failure.
    switch (status) {
    case MAG_OK:
        return 0;
    case MAG_TRUNCATED:
    case MAG_BAD_HEADER:
        return 3;
    default:
        return 2;
    }
}

/* The calls on one picture, from a file (at `offset` in `name`) or from
 * memory (flag 1). */
static void check_picture_calls(const plugin *p, LPCSTR buf, LONG_PTR len, unsigned flag,
                                const expected *e, const char *where) {
    PictureInfo info;
    // Neither handle starts as NULL, so finding NULL after a failure proves that the plug-in
    // cleared it.
    HANDLE hBInfo = (HANDLE)1, hBm = (HANDLE)1;
    progress_record record = {0, 0, 0, 1, 0};
    int result = p->get_picture_info(buf, len, flag, &info);
    CHECK(result == expected_result(e->status), "%s: GetPictureInfo gives %d", where, result);
    if (result == 0)
        check_picture_info(&info, e, where);
    result = p->get_picture(buf, len, flag, &hBInfo, &hBm, record_progress, (LONG_PTR)&record);
    CHECK(result == expected_result(e->status), "%s: GetPicture gives %d", where, result);
    if (result != 0) {
        CHECK(hBInfo == NULL && hBm == NULL, "%s: no handle after %d", where, result);
        return;
    }
    check_bitmap(hBInfo, hBm, e, where);
    // Two calls are the least: one at 0 before the first row and one when the last row is done.
    CHECK(record.calls >= 2 && record.in_order && record.last_num == (int)e->info.height &&
              record.last_denom == (int)e->info.height,
          "%s: progress %d calls, last %d/%d", where, record.calls, record.last_num,
          record.last_denom);
    CHECK(LocalFree(hBInfo) == NULL && LocalFree(hBm) == NULL, "%s: the handles freed", where);
    /* Stopped halfway: 1, and nothing to free. */
    record.calls = 0;
    record.in_order = 1;
    record.stop_halfway = 1;
    hBInfo = hBm = (HANDLE)1;
    result = p->get_picture(buf, len, flag, &hBInfo, &hBm, record_progress, (LONG_PTR)&record);
    CHECK(result == 1 && hBInfo == NULL && hBm == NULL, "%s: a stop gives %d", where, result);
    /* No callback at all. */
    result = p->get_picture(buf, len, flag, &hBInfo, &hBm, NULL, 0);
    CHECK(result == 0, "%s: without a callback %d", where, result);
    if (result == 0) {
        check_bitmap(hBInfo, hBm, e, where);
        LocalFree(hBInfo);
        LocalFree(hBm);
    }
}

/* A copy of the file after LEADING_BYTES other bytes, in the temporary
 * folder; its name in `name`. */
static int write_with_leading_bytes(const unsigned char *bytes, size_t size, char *name) {
    char folder[MAX_PATH];
    FILE *file;
    size_t i;
    int ok;
    // GetTempFileNameA with 0 picks an unused name and creates the file, which fopen then
    // overwrites; `name` needs room for MAX_PATH characters.
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "mag", 0, name))
        return 0;
    file = fopen(name, "wb");
    if (!file)
        return 0;
    // The filler runs 1, 8, 15 and on, each cut to a byte by fputc, so a plug-in that ignored the
    // offset would not find the picture at the start.
    for (i = 0; i < LEADING_BYTES; i++)
        fputc((int)(i * 7 + 1), file);
    ok = fwrite(bytes, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write; it also reports
    // bytes that failed on the last flush.
    return fclose(file) == 0 && ok;
}

static void check_file(const plugin *p, const char *path) {
    size_t size;
    unsigned char *bytes = read_whole(path, &size);
    char name[MAX_PATH], where[MAX_PATH + 32], shifted[MAX_PATH];
    expected e;
    HANDLE hBInfo, hBm;
    CHECK(bytes != NULL, "%s: cannot be read", path);
    if (!bytes)
        return;
    expect_file(bytes, size, &e);
    // A damaged or cut picture still counts as supported; its fault is to show in the results of
    // GetPictureInfo and GetPicture.
    check_is_supported(p, path, bytes, size, e.status != MAG_NOT_MAG && e.status != MAG_EMPTY_INPUT);
    windows_path(path, name, sizeof name);
    snprintf(where, sizeof where, "%s (file)", path);
    check_picture_calls(p, name, 0, 0, &e, where);
    snprintf(where, sizeof where, "%s (memory)", path);
    check_picture_calls(p, (LPCSTR)bytes, (LONG_PTR)size, 1, &e, where);
    if (write_with_leading_bytes(bytes, size, shifted)) {
        snprintf(where, sizeof where, "%s (at an offset)", path);
        check_picture_calls(p, shifted, LEADING_BYTES, 0, &e, where);
        DeleteFileA(shifted);
    } else {
        CHECK(0, "%s: no copy at an offset", path);
    }
    CHECK(p->get_preview(name, 0, 0, &hBInfo, &hBm, NULL, 0) == -1, "%s: GetPreview", path);
    // The decoder was opened over `bytes`, so it is freed before them.
    forget_expected(&e);
    free(bytes);
}

int main(int argc, char **argv) {
    plugin p;
    PictureInfo info;
    int i;
    if (argc < 3) {
        printf("usage: susie_host_check PLUGIN FILE...\n");
        return 2;
    }
    if (!load_plugin(argv[1], &p))
        return 1;
    check_plugin_info(&p);
    for (i = 2; i < argc; i++)
        check_file(&p, argv[i]);
    // Run once, whatever files are named: a file that cannot be opened must give 6, the read
    // error, and not 2.
    CHECK(p.get_picture_info("Z:\\no\\such\\picture.mag", 0, 0, &info) == 6, "a missing file");
    printf("%s: %d failures over %d files\n", argv[1], failures, argc - 2);
    return failures == 0 ? 0 : 1;
}
