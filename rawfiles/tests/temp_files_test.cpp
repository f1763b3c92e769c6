// SPDX-License-Identifier: MIT
// Temporary work files: Shift-JIS aware path splitting, the name generator,
// the existence test and the stream copy.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "magimage_internal.h"
#include "writer_test_support.h"

namespace {

// The cases follow a temporary name from its base string to a free file name. A byte 0x5C is a
// backslash or the second half of a Shift-JIS character depending on what precedes it, and that
// decides where the file name part begins. init_temp_name keeps the directory and a shortened name
// as prefix; make_temp_name adds the counter and ".$$$", passes over existing files and leaves the
// counter behind the name it gave. A test that wants another counter or directory sets it after
// init_temp_name. The TempNames cases use relative names and so need the scratch directory to be
// the current one.
TEST(SjisState, KindOfTheByteBeforePositionN)
{
    const char text[] = "A\x95\x5C";
    const struct {
        int16_t n;
        // 0 is a single byte or none, 1 a lead byte, 2 a trail byte. For n = 2 the byte looked at
        // is 0x95, for n = 3 it is 0x5C, and for n = 4 the terminating zero.
        int kind;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(sjis_state(text, c.n), c.kind) << "n = " << c.n;
}

TEST(SjisState, A0x7FAfterALeadByteIsSingleAndTheNextByteMayLeadAgain)
{
    const char text[] = "\x95\x7F\x95\x40\xB1\x81";
    EXPECT_EQ(sjis_state(text, 1), 1);
    EXPECT_EQ(sjis_state(text, 2), 0);   // 0x7F is no trail byte
    EXPECT_EQ(sjis_state(text, 3), 1);
    EXPECT_EQ(sjis_state(text, 4), 2);
    EXPECT_EQ(sjis_state(text, 5), 0);   // half-width katakana: single byte
    // A lead byte is reported as such even when the string ends behind it.
    EXPECT_EQ(sjis_state(text, 6), 1);
    // Lead bytes at the ends of both ranges, trail byte 0xFC.
    EXPECT_EQ(sjis_state("\x81\xFC", 2), 2);
    EXPECT_EQ(sjis_state("\x9F\x40", 2), 2);
    EXPECT_EQ(sjis_state("\xE0\x40", 1), 1);
    EXPECT_EQ(sjis_state("\xFC\x40", 1), 1);
    // Just outside the ranges: 0xA0 and 0xFD do not lead, and 0x3F is one below the lowest trail
    // byte, 0x40.
    EXPECT_EQ(sjis_state("\xA0\x40", 1), 0);
    EXPECT_EQ(sjis_state("\xFD\x40", 1), 0);
    EXPECT_EQ(sjis_state("\x95\x3F", 2), 0);
}

TEST(FileNamePart, WhereTheFileNameBegins)
{
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"C:\\DIR\\NAME", "NAME"},
        {"NAME", "NAME"},
        {"DIR\\", ""},
        {"\\NAME", "\\NAME"},             // position 0 is never a separator
        {"C:\\\x95\x5C\\X", "X"},          // 0x95 0x5C is one character
        {"C:\\\x95\x5C", "\x95\x5C"},      // ... and its 0x5C no separator
        {"\xB1\\X", "X"},                  // katakana does not protect it
        {"A/B\\C", "C"},
        {"A/B", "A/B"},                    // a slash does not separate
        {"C:NAME", "C:NAME"},
        {"", ""},
    };
    for (const auto &c : cases) {
        // The result is an offset into the path; for a path ending in a separator it is the
        // length, which leaves an empty name.
        const size_t at = file_name_part(c.path);
        EXPECT_STREQ(c.path + at, c.name) << c.path;
    }
}

TEST(InitTempName, PrefixKeepsTheDirectoryAndSevenCharacters)
{
    // The limit of seven counts only the file name part, and a dot counts as a character:
    // "AB.CDEFGH" is cut to "AB.CDEF".
    const struct {
        const char *base;
        const char *prefix;
    } cases[] = {
        {"mag", "mag"},
        {"ABCDEFGHIJ", "ABCDEFG"},
        {"C:\\WORK\\PICTURE.MAG", "C:\\WORK\\PICTURE"},
        {"C:\\TMP\\", "C:\\TMP\\"},
        {"AB.CDEFGH", "AB.CDEF"},
        {"\\\x95\x5C\\ABCDEFGHIJ", "\\\x95\x5C\\ABCDEFG"},
    };
    for (const auto &c : cases) {
        temp_name_generator generator;
        // A leftover value, so that the reset to 0 below shows.
        generator.counter = 1234;
        init_temp_name(&generator, c.base);
        EXPECT_STREQ(generator.prefix, c.prefix) << c.base;
        EXPECT_EQ(generator.counter, 0);
    }
}

class TempNames : public ScratchDirTest {
protected:
    void touch(const std::string &name) { write_file(dir_ + "/" + name, "x"); }

    // The next name of `generator`, or "(none)".
    std::string next(temp_name_generator *generator)
    {
        char buffer[NAME_BUFFER_SIZE];
        const char *name = make_temp_name(generator, buffer);
        if (name == nullptr) {
            // Failure empties the buffer as well as returning null, so no half-made name stays in
            // it.
            EXPECT_STREQ(buffer, "");
            return "(none)";
        }
        EXPECT_EQ(name, buffer);
        return name;
    }
};

TEST_F(TempNames, NamesStepPastExistingFiles)
{
    // In the third row the first call passes over 0 and gives 1, leaving the counter at 2; the
    // second finds mag2 present and gives 3.
    const struct {
        std::vector<std::string> present;
        std::string first, second;
    } cases[] = {
        {{}, "mag0.$$$", "mag1.$$$"},
        {{"mag0.$$$"}, "mag1.$$$", "mag2.$$$"},
        {{"mag0.$$$", "mag2.$$$"}, "mag1.$$$", "mag3.$$$"},
        {{"mag0.$$$", "mag1.$$$", "mag2.$$$"}, "mag3.$$$", "mag4.$$$"},
    };
    for (const auto &c : cases) {
        for (const std::string &name : c.present)
            touch(name);
        temp_name_generator generator;
        init_temp_name(&generator, "mag");
        EXPECT_EQ(next(&generator), c.first);
        EXPECT_EQ(next(&generator), c.second);
        // The rows share one directory, so files left here would shift the numbers of the next
        // row.
        for (const std::string &name : c.present)
            std::remove(name.c_str());
    }
}

TEST_F(TempNames, CyclesByTheLengthOfTheFileNamePart)
{
    // Name and digits together take at most eight characters: four letters leave four digits, up
    // to 9999, and seven leave one. With three letters or fewer the 16-bit counter is the limit,
    // at 65535.
    const struct {
        const char *base;
        uint16_t counter;
        std::string last, after;
    } cases[] = {
        {"mag", 65535, "mag65535.$$$", "mag0.$$$"},
        {"WORK", 9999, "WORK9999.$$$", "WORK0.$$$"},
        {"FIVEC", 999, "FIVEC999.$$$", "FIVEC0.$$$"},
        {"SIXCHR", 99, "SIXCHR99.$$$", "SIXCHR0.$$$"},
        {"ABCDEFGHIJ", 9, "ABCDEFG9.$$$", "ABCDEFG0.$$$"},
        {"C:\\TMP\\", 65535, "C:\\TMP\\65535.$$$", "C:\\TMP\\0.$$$"},
    };
    for (const auto &c : cases) {
        temp_name_generator generator;
        init_temp_name(&generator, c.base);
        // Has to follow init_temp_name, which sets the counter to 0.
        generator.counter = c.counter;
        EXPECT_EQ(next(&generator), c.last);
        EXPECT_EQ(next(&generator), c.after);
    }
}

TEST_F(TempNames, NoNameWhenTheWholeCycleExists)
{
    for (int i = 0; i < 10; ++i)
        touch("ABCDEFG" + std::to_string(i) + ".$$$");
    temp_name_generator generator;
    init_temp_name(&generator, "ABCDEFGHIJ");
    // Starting in the middle makes the search wrap: it tries 4 to 9, then 0 to 3, and gives up
    // after one full cycle.
    generator.counter = 4;
    EXPECT_EQ(next(&generator), "(none)");
    EXPECT_EQ(generator.counter, 4);   // unchanged

    // A name made reserves nothing: until the caller creates the file it is
    // offered again.
    std::remove("ABCDEFG7.$$$");
    EXPECT_EQ(next(&generator), "ABCDEFG7.$$$");
    EXPECT_EQ(generator.counter, 8);
    // From 8 the search goes through 8, 9 and 0 to 6, which exist, and comes round to 7.
    EXPECT_EQ(next(&generator), "ABCDEFG7.$$$");
    touch("ABCDEFG7.$$$");
    EXPECT_EQ(next(&generator), "(none)");
}

TEST_F(TempNames, ADirectoryPartReachesTheFileSystem)
{
    ASSERT_EQ(mkdir("sub", 0755), 0);
    touch("sub/ABCDEFG0.$$$");
    temp_name_generator generator;
    init_temp_name(&generator, "sub\\ABCDEFGHIJ.MAG");
    // The name keeps its backslash, yet the file created as sub/ABCDEFG0.$$$ was noticed, so the
    // existence test treats the backslash as a directory separator.
    EXPECT_EQ(next(&generator), "sub\\ABCDEFG1.$$$");
}

// The generator's directory is where the names are tested, and no part of
// them: a directory of any length leaves the names their room.
TEST_F(TempNames, NamesAreTestedInTheGeneratorsDirectory)
{
    // Longer than the 80-byte name buffer, so the directory cannot be part of the name built
    // there.
    const std::string work(150, 'w');
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    touch(work + "/mag0.$$$");
    touch("mag1.$$$");
    temp_name_generator generator;
    init_temp_name(&generator, "mag");
    EXPECT_EQ(generator.directory, nullptr);
    // The generator holds only a pointer, so the string must outlive its use.
    generator.directory = work.c_str();
    // mag0 is taken in the work directory; the mag1 in the current directory does not count.
    EXPECT_EQ(next(&generator), "mag1.$$$");
    EXPECT_EQ(next(&generator), "mag2.$$$");
}

TEST_F(TempNames, NoBufferOrAPrefixTooLongGivesNoName)
{
    temp_name_generator generator;
    init_temp_name(&generator, "mag");
    EXPECT_EQ(make_temp_name(&generator, nullptr), nullptr);
    EXPECT_EQ(generator.counter, 0);

    // A prefix of 70 bytes still has room for 5 digits and ".$$$"; one of
    // 71 bytes, or a base longer than the buffer, gives no name.
    const std::string dir70(70 - 1, 'd');
    init_temp_name(&generator, (dir70 + "\\").c_str());
    // Room is kept for the longest number, not the current one: 70 + 5 + 4 and the terminating
    // zero fill 80 bytes. With 71 the name ending in 0 would still fit, but is refused.
    EXPECT_EQ(next(&generator).size(), 70 + 1 + 4u);
    const std::string dir71(71 - 1, 'd');
    init_temp_name(&generator, (dir71 + "\\").c_str());
    EXPECT_EQ(next(&generator), "(none)");
    init_temp_name(&generator, std::string(300, 'x').append("\\name").c_str());
    EXPECT_EQ(next(&generator), "(none)");
}

TEST_F(TempNames, FileExists)
{
    touch("present");
    EXPECT_EQ(file_exists("present"), 1);
    EXPECT_EQ(file_exists("absent"), 0);
    EXPECT_EQ(file_exists(""), 0);
}

TEST(CopyStream, EveryByteValueFromTheCurrentPositionToTheEnd)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    // Doubled, so that a copy mistaking the byte 0xFF for EOF would lose the second half.
    bytes += bytes;
    FILE *source = stream_with("skip" + bytes);
    FILE *destination = std::tmpfile();
    // The copy must go in behind this text, at the destination's current position.
    std::fputs("kept", destination);
    std::fseek(source, 4, SEEK_SET);
    copy_stream(source, destination);
    EXPECT_EQ(all_of(destination), "kept" + bytes);

    // A source at its end copies nothing.
    std::fclose(destination);
    destination = std::tmpfile();
    // The first copy left the source at its end and open; closing both streams remains the
    // caller's task.
    copy_stream(source, destination);
    EXPECT_EQ(all_of(destination), "");
    std::fclose(source);
    std::fclose(destination);
}

} // namespace
