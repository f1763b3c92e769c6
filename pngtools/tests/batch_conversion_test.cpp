// SPDX-License-Identifier: MIT
// Tests of mag2png and png2mag on many inputs at once: with -j 8 the same
// files, the same messages byte for byte and the same exit status as with
// -j 1, failures in the middle included; inputs that would share an output
// name are refused before anything is converted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;

class BatchConversion : public ScratchDirTest {
protected:
    // Every file of the subdirectory `sub`, name and bytes.
    std::vector<std::pair<std::string, std::string>> contents(const std::string &sub)
    {
        std::vector<std::pair<std::string, std::string>> all;
        for (const std::string &name : list_dir(dir + "/" + sub))
            all.push_back({name, read_file(dir + "/" + sub + "/" + name)});
        return all;
    }

    // Runs `tool` with `args` (and -j N in front) in a copy of `inputs` in a
    // subdirectory of its own, for N = 1 and N = 8, and expects the same
    // status, standard error and files of both; returns the -j 1 run.
    program_run same_with_eight_jobs(const std::string &tool,
                                     const std::vector<std::pair<std::string, std::string>> &inputs,
                                     const std::vector<std::string> &args)
    {
        program_run runs[2];
        const char *jobs[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            const std::string sub = std::string("jobs-") + jobs[k];
            put_tree(sub, inputs);
            std::vector<std::string> with_jobs = {"-j", jobs[k]};
            with_jobs.insert(with_jobs.end(), args.begin(), args.end());
            runs[k] = run_program(tool, with_jobs, dir + "/" + sub);
        }
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out, "");
        EXPECT_TRUE(same_bytes(runs[1].err, runs[0].err));
        EXPECT_EQ(contents("jobs-8"), contents("jobs-1"));
        return runs[0];
    }

    void put_tree(const std::string &sub, const std::vector<std::pair<std::string, std::string>> &files)
    {
        remove_tree(dir + "/" + sub);
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/" + sub + "'").c_str()), 0);
        for (const auto &f : files)
            put(sub + "/" + f.first, f.second);
    }
};

// Picture k of a batch: its own size and colours.
std::string batch_raw(int k)
{
    return make_raw(8 + 8 * (k % 5), 3 + k % 7, [k](int x, int y) {
        const int c = (x / 2 + y + k) % (2 + k % 14);
        return rgb{static_cast<uint8_t>(c * 17), static_cast<uint8_t>(k * 9), static_cast<uint8_t>(x % 4)};
    });
}

TEST_F(BatchConversion, EightJobsGiveWhatOneJobGivesFailuresIncluded)
{
    std::vector<std::pair<std::string, std::string>> mags;
    std::vector<std::string> args;
    for (int k = 0; k < 40; ++k) {
        const std::string name = "p" + std::to_string(k) + ".mag";
        std::string mag = encode_mag(batch_raw(k));
        ASSERT_FALSE(mag.empty());
        if (k == 13)
            mag = "no picture";
        if (k == 21)
            mag = mag.substr(0, mag.size() - 3);   // cut short: refused
        mags.push_back({name, mag});
        args.push_back(name);
    }
    mags.push_back({"p30.png", "in the way"});     // exists already
    const program_run to_png = same_with_eight_jobs(MAG2PNG, mags, args);
    EXPECT_EQ(to_png.status, 1);
    EXPECT_EQ(to_png.err,
              "mag2png: p13.mag: not a MAG picture\n"
              "mag2png: p21.mag: damaged: pixel data is missing 3 bytes, 1 area is stored past "
              "the end of the file; --salvage converts it anyway\n"
              "mag2png: p30.png: a file exists (use --force)\n");

    // The PNG pictures back, a failing one in the middle and notes beside.
    std::vector<std::pair<std::string, std::string>> pngs;
    args.clear();
    for (int k = 0; k < 40; ++k) {
        const std::string name = "p" + std::to_string(k) + ".png";
        const std::string png = read_file(dir + "/jobs-1/" + name);
        if (k == 13 || k == 21 || k == 30)
            continue;
        pngs.push_back({name, k == 17 ? png.substr(0, 60) : png});
        args.push_back(name);
    }
    args.push_back("--flatten");
    const program_run to_mag = same_with_eight_jobs(PNG2MAG, pngs, args);
    EXPECT_EQ(to_mag.status, 1);
    EXPECT_EQ(to_mag.err, "png2mag: p17.png: the file ends inside the PNG data\n");
    EXPECT_EQ(read_file(dir + "/jobs-8/p5.mag"), encode_mag(batch_raw(5)));
}

TEST_F(BatchConversion, InputsThatWouldShareAnOutputAreRefusedBeforeAnyIsConverted)
{
    const std::string mag = encode_mag(batch_raw(1));
    const std::string png = rgb_png(2, 1, "\x01\x02\x03\x04\x05\x06");
    const failure_case cases[] = {
        {"one input twice", {{"a.mag", mag}, {"b.mag", mag}}, {"b.mag", "a.mag", "-j", "4", "a.mag"}, 2,
         "mag2png: a.png: the output of both a.mag and a.mag; nothing is converted\n"},
        {"two extensions", {{"a.mag", mag}, {"a.MAG", mag}}, {"a.mag", "a.MAG"}, 2,
         "mag2png: a.png: the output of both a.mag and a.MAG; nothing is converted\n"},
        {"another spelling of the directory", {{"a.mag", mag}, {"b.mag", mag}},
         {"a.mag", "b.mag", "./a.mag", ".//b.mag"}, 2,
         "mag2png: a.png: the output of both a.mag and ./a.mag (as ./a.png); nothing is "
         "converted\n"
         "mag2png: b.png: the output of both b.mag and .//b.mag (as .//b.png); nothing is "
         "converted\n"},
        {"png2mag too", {{"x.png", png}, {"x.PNG", png}}, {"-f", "x.png", "x.PNG"}, 2,
         "png2mag: x.mag: the output of both x.png and x.PNG; nothing is converted\n"},
    };
    for (const failure_case &c : cases)
        expect_failure(c.what == std::string("png2mag too") ? PNG2MAG : MAG2PNG, c);
}

TEST_F(BatchConversion, AnOutputThatIsAnotherInputUnderAnotherNameIsRefused)
{
    const std::string png = rgb_png(2, 1, "\x01\x02\x03\x04\x05\x06");
    const std::string mag = encode_mag(batch_raw(2));
    put("a.png", png);
    put("a.mag", mag);
    ASSERT_EQ(symlink("a.png", (dir + "/link.png").c_str()), 0);
    const program_run r = run(MAG2PNG, {"-f", "a.mag", "link.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "mag2png: a.png: is the input link.png; an output never replaces its input\n"
              "mag2png: link.png: is the input link.png; an output never replaces its input\n");
    EXPECT_EQ(file("a.png"), png);
    EXPECT_EQ(file("a.mag"), mag);
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mag", "a.png", "link.png"}));
}

// A user whose limit on processes and threads (RLIMIT_NPROC, which binds a
// user other than root) lets mag2png start fewer workers than -j asks for:
// the conversions go on with the threads it got, or on the one thread, and
// give what -j 1 gives.
TEST_F(BatchConversion, AUserLimitOnThreadsGivesWhatOneJobGives)
{
    const unsigned user = 64001;
    if (!can_run_as(other_user{user, {"--nproc=1"}, 0, ""}))
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as a limited second user";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::vector<std::pair<std::string, std::string>> mags;
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k) {
        mags.push_back({"p" + std::to_string(k) + ".mag", encode_mag(batch_raw(k))});
        names.push_back(mags.back().first);
    }
    mags[5].second = "no picture";
    std::vector<std::pair<std::string, std::string>> expected;
    program_run one;
    for (const char *limit : {"", "1", "3"}) {
        SCOPED_TRACE(*limit != '\0' ? std::string("at most ") + limit : "no limit, -j 1");
        const std::string sub = std::string("limit-") + limit;
        put_tree(sub, mags);
        ASSERT_EQ(chown((dir + "/" + sub).c_str(), user, user), 0);
        other_user as{user, {}, 0, ""};
        if (*limit != '\0')
            as.limits.push_back(std::string("--nproc=") + limit);
        std::vector<std::string> args = {"-j", *limit != '\0' ? "8" : "1"};
        args.insert(args.end(), names.begin(), names.end());
        // A sanitized build checks for leaks on a thread of its own at the
        // end, which the limit does not allow: that check is off here.
        const program_run r =
            run_program_as(as, MAG2PNG, args, dir + "/" + sub,
                           {{"ASAN_OPTIONS", sanitizer_options_with("detect_leaks=0")}});
        if (*limit == '\0') {
            one = r;
            expected = contents(sub);
            EXPECT_EQ(one.status, 1);
            EXPECT_EQ(one.err, "mag2png: p5.mag: not a MAG picture\n");
            continue;
        }
        EXPECT_EQ(r.status, one.status);
        EXPECT_EQ(r.err, one.err);
        EXPECT_EQ(contents(sub), expected);
    }
}

} // namespace
