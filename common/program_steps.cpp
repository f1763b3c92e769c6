#include "program_steps.h"

#include <cstring>

#include "host.h"
#include "magimage.h"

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

const std::string *name_among(const std::string &name, const std::vector<std::string> &names)
{
    for (const std::string &other : names)
        if (name == other || host_same_file(name.c_str(), other.c_str()))
            return &other;
    return nullptr;
}

std::string work_name_apart_from(const std::string &name,
                                 const std::vector<std::string> &keep)
{
    std::string apart = name;
    while (name_among(apart, keep) != nullptr)
        apart = marked_work_name(apart);
    return apart;
}

std::string raw_work_name(const char *argument, int use_temp, const std::string &prefix)
{
    std::string name = use_temp == 1 ? prefix + argument : std::string(argument);
    return name_with_ext(name.c_str(), "px");
}

int work_space_answer(const char *prefix, int64_t required, int field_width)
{
    disk_free_report report;
    host_disk_free(drive_number(prefix), prefix, &report);
    int32_t free_bytes = disk_free_bytes(&report);
    con_printf("■temporary drive   : %*ld bytes [%s]\n", field_width,
               static_cast<long>(free_bytes), prefix);
    con_printf("■request free area : %*lld bytes\n", field_width,
               static_cast<long long>(required));
    return free_bytes > required ? 1 : 0;
}

bool open_call_close(const char *in_name, const char *out_name,
                     picture_call call, const open_messages &messages)
{
    FILE *in = host_open(in_name, "rb");
    if (in == nullptr) {
        con_printf(messages.input, in_name);
        return false;
    }
    FILE *out = host_open(out_name, "wb");
    if (out == nullptr) {
        con_printf(messages.output, out_name);
        std::fclose(in);
        return false;
    }
    int16_t first = 0, second = 0, third = 0;
    result_code result = call(in, out, &first, &second, &third);
    std::fclose(in);
    // The last buffered bytes reach the file only now: when they cannot, a
    // call that went well has still left a broken file.
    if (std::fclose(out) != 0 && result == RES_SUCCESS)
        result = RES_WRITE_ERROR;
    if (result != RES_SUCCESS)
        con_printf("file error [ %s ]", result_text(result));
    return true;
}

int choose_work_directory(std::string *prefix,
                          const std::function<int(const std::string &prefix)> &check)
{
    int use_temp = 0;
    if (work_prefix_from_tmp(prefix))
        use_temp = check(*prefix);
    if (use_temp == 1)
        con_printf("■use temporary drive.\n");
    else
        con_printf("■not use temporary drive.\n");
    return use_temp;
}
