// SPDX-License-Identifier: MIT
#include "program_steps.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "host.h"
#include "magimage.h"
#include "shown_names.h"

std::string name_with_ext(const char *name, const char *ext)
{
    std::string buffer(name);
    size_t length = buffer.size();
    // Room for a dot, the extension and the terminating zero.
    buffer.resize(length + 1 + std::strlen(ext) + 1, '\0');
    change_ext(buffer.data(), ext);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool work_prefix_from_tmp(std::string *prefix)
{
    const char *tmp = host_getenv("TMP");
    if (tmp == nullptr || tmp[0] == '\0')
        return false;
    *prefix = tmp;
    if (prefix->back() != '\\')
        prefix->push_back('\\');
    return true;
}

std::string marked_work_name(const std::string &name)
{
    std::string marked = name;
    const char *ext = find_ext(marked.c_str());
    if (ext == nullptr)
        marked.push_back('~');
    else
        marked.insert(static_cast<size_t>(ext - marked.c_str()) - 1, 1, '~');
    return marked;
}

std::vector<named_file> identify_files(const std::vector<std::string> &names)
{
    std::vector<named_file> files(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        files[i].name = &names[i];
        files[i].exists = host_file_identity(names[i].c_str(), &files[i].id) == 0;
    }
    return files;
}

const std::string *name_among(const std::string &name, const std::vector<named_file> &files)
{
    host_file_id id;
    const bool exists = host_file_identity(name.c_str(), &id) == 0;
    for (const named_file &other : files)
        if (name == *other.name || (exists && other.exists && id == other.id))
            return other.name;
    return nullptr;
}

std::string picture_work_file(const char *argument)
{
    // After the last backslash that separates (a trail byte 0x5C does not),
    // and then after any other separator of the host.
    const char *part = argument + file_name_part(argument);
    for (const char *at = part; *at != '\0'; ++at)
        if (*at != '\\' && host_separates(*at))
            part = at + 1;
    return name_with_ext(part, "px");
}

int work_space_answer(const char *prefix, int64_t required, int field_width)
{
    disk_free_report report;
    host_disk_free(drive_number(prefix), prefix, &report);
    int32_t free_bytes = disk_free_bytes(&report);
    con_printf("■temporary drive   : %*ld bytes [%s]\n", field_width,
               static_cast<long>(free_bytes), shown_name(prefix).c_str());
    con_printf("■request free area : %*lld bytes\n", field_width,
               static_cast<long long>(required));
    return free_bytes > required ? 1 : 0;
}

// An open that failed for want of memory (its stream or its names) is a
// failure of memory like any allocation's, not a file that cannot be
// opened: it goes to the boundary of the thread's work or of the run.
static void fail_open_for_memory()
{
    if (errno == ENOMEM)
        throw std::bad_alloc();
}

// Opens the output of a call; false when it cannot be opened.
static bool open_output_of_call(const call_output &output, host_output *picture,
                                stream_handle *work_file, host_stream_buffer *buffer)
{
    if (output.kind == OUTPUT_WORK_FILE) {
        work_file->reset(host_open_buffered(output.name, "wbx", buffer));
        return *work_file != nullptr;
    }
    if (host_begin_output(output.name, picture) != 0)
        return false;
    if (output.permissions_from != nullptr)
        host_take_permissions(picture, *output.permissions_from);
    return true;
}

// Closes a work file for good; the result, or a write error when the output
// of a successful call could not be completed.
static result_code close_work_file(stream_handle *work_file, result_code result)
{
    // The last buffered bytes reach the file only now: when they cannot, a
    // call that went well has still left a broken file.
    if (host_close(*work_file) != 0 && result == RES_SUCCESS)
        return RES_WRITE_ERROR;
    return result;
}

void prepare_call(const char *in_name, const call_output &output, const picture_call &call,
                  const open_messages &messages, prepared_call *prepared)
{
    prepared->opened = false;
    prepared->result = RES_SUCCESS;
    prepared->output_message = messages.output;
    prepared->input_permissions = host_permissions();
    host_stream_buffer work_buffer;   // outlives the work file's stream
    stream_handle in(host_open(in_name, "rb"));
    if (in == nullptr) {
        fail_open_for_memory();
        con_format(&prepared->text, messages.input, shown_name(in_name).c_str());
        return;
    }
    if (prepared->wants_input_permissions)
        host_stream_permissions(in.get(), &prepared->input_permissions);
    stream_handle work_file;
    if (!open_output_of_call(output, &prepared->picture, &work_file, &work_buffer)) {
        fail_open_for_memory();
        con_format(&prepared->text, messages.output, shown_name(output.name).c_str());
        return;
    }
    prepared->opened = true;
    FILE *out = output.kind == OUTPUT_WORK_FILE ? work_file.get() : prepared->picture.stream;
    int16_t width = 0, height = 0, depth = 0;
    prepared->result = call(in.get(), out, &width, &height, &depth);
    in.reset();
    if (output.kind == OUTPUT_WORK_FILE) {
        prepared->result = close_work_file(&work_file, prepared->result);
        return;
    }
    if (host_finish_output(&prepared->picture) != 0 && prepared->result == RES_SUCCESS)
        prepared->result = RES_WRITE_ERROR;
}

// True when a failed rename into place was refused for what holds the
// name (a file or link that may not be replaced, a directory), not for a
// failed write.
static bool name_refused(int error)
{
    return error == EEXIST || error == EISDIR || error == ENOTEMPTY || error == EPERM ||
           error == EACCES || error == EBUSY;
}

void finish_call(const call_output &output, prepared_call *prepared)
{
    if (!prepared->opened)
        return;
    if (output.kind == OUTPUT_PICTURE) {
        const bool keep = prepared->result == RES_SUCCESS ||
                          (output.keep_after_error && prepared->result != RES_WRITE_ERROR);
        if (!keep) {
            host_discard_output(&prepared->picture);
        } else if (host_commit_output(&prepared->picture, OUTPUT_REPLACES_NAME) != 0) {
            if (name_refused(errno)) {
                con_format(&prepared->text, prepared->output_message,
                           shown_name(output.name).c_str());
                prepared->opened = false;
                return;
            }
            if (prepared->result == RES_SUCCESS)
                prepared->result = RES_WRITE_ERROR;
        }
    }
    if (prepared->result != RES_SUCCESS)
        con_format(&prepared->text, "file error [ %s ]", result_text(prepared->result));
}

bool open_call_close(const char *in_name, const call_output &output,
                     const picture_call &call, const open_messages &messages,
                     result_code *result, host_permissions *input_permissions)
{
    prepared_call prepared;
    prepared.wants_input_permissions = input_permissions != nullptr;
    prepare_call(in_name, output, call, messages, &prepared);
    finish_call(output, &prepared);
    con_write(prepared.text);
    *result = prepared.result;
    if (input_permissions != nullptr)
        *input_permissions = prepared.input_permissions;
    return prepared.opened;
}

int choose_work_directory(work_place *place,
                          const std::function<int(const std::string &prefix)> &check)
{
    place->use_temp = 0;
    if (work_prefix_from_tmp(&place->prefix))
        place->use_temp = check(place->prefix);
    if (place->use_temp == 1)
        con_printf("■use temporary drive.\n");
    else
        con_printf("■not use temporary drive.\n");
    return place->use_temp;
}

bool make_work_directory(work_place *place, const char *stem, std::string *attempted)
{
    const std::string parent = place->use_temp == 1 ? place->prefix : std::string();
    if (host_make_work_directory(parent.c_str(), stem, &place->directory) == 0)
        return true;
    *attempted = parent + stem + "-XXXXXX";
    return false;
}

bool remove_work_directory(work_place *place)
{
    if (host_remove_work_directory(&place->directory) == 0)
        return true;
    con_printf("file error [ %s ]\n", result_text(RES_WRITE_ERROR));
    return false;
}

std::string work_file_name(const work_place &place, const std::string &file)
{
    return work_file_path(place.directory, file.c_str());
}
