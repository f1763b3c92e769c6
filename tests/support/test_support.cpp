// SPDX-License-Identifier: MIT
// The test support that is the same on every host: whole files, the scratch
// directory of a whole test program.  Names are the bytes the programs use;
// host_file_path makes them the host's paths.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Reads and writes whole files, removes directory trees and supplies a gtest environment that runs
// the test program inside a scratch directory. SetUp remembers the current directory before it
// makes and enters the new one; TearDown checks that nothing is left there, goes back and only
// then removes it. Names given by callers pass through host_file_path before the standard library
// sees them.
void remove_tree(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(host_file_path(path), ignored);
}

namespace {

class scratch_directory : public testing::Environment {
public:
    explicit scratch_directory(const char *tag) : tag_(tag) {}
    void SetUp() override
    {
        std::error_code failed;
        home_ = std::filesystem::current_path(failed);
        ASSERT_FALSE(failed);
        dir_ = make_scratch_dir(tag_.c_str());
        std::filesystem::current_path(host_file_path(dir_), failed);
        ASSERT_FALSE(failed) << dir_;
    }
    void TearDown() override
    {
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{}) << "files left in " << dir_;
        std::error_code failed;
        // Leaving comes before remove_tree because Windows does not remove a directory that is a
        // process's current one.
        std::filesystem::current_path(home_, failed);
        EXPECT_FALSE(failed) << home_;
        remove_tree(dir_);
    }

private:
    std::string tag_, dir_;
    std::filesystem::path home_;
};

}   // namespace

testing::Environment *scratch_directory_environment(const char *tag)
{
    return new scratch_directory(tag);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(host_file_path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(host_file_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sanitizer_options_with(const char *option)
{
    const char *given = std::getenv("ASAN_OPTIONS");
    // An empty value counts as unset, so the result never begins with a colon; "a=1" given and
    // "b=2" added make "a=1:b=2".
    if (given == nullptr || given[0] == '\0')
        return option;
    return std::string(given) + ":" + option;
}
