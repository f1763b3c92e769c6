// SPDX-License-Identifier: MIT
// The command-line conventions of the newer tools, run as programs: options
// read by getopt_long, standard input and output as "-", devices and pipes
// named as outputs, batches into a folder and their progress lines.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "picture_fixtures.h"
#include "png_test_support.h"

namespace {

// Runs the converters as child processes in a scratch directory and judges them by exit status,
// output and the files left behind. The fixture gives each test the bytes of one small MAG picture
// and of the PNG that mag2png makes from it. A test puts the MAG back in the directory, starts a
// tool directly, through /bin/sh or under script(1), and compares the result with those bytes. The
// PNG comparisons therefore show that different routes give the same file, not that its pixels are
// right.
const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;
const std::string MAGINFO = MAGINFO_PATH;
const std::string MAG2GIF = MAG2GIF_PATH;

// `text` as one word of a shell command line.
std::string quoted(const std::string &text)
{
    // Inside single quotes the shell takes each character literally except the quote itself. That
    // one closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An
    // empty text becomes '', which is still one word.
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

class CommandLine : public ScratchDirTest {
protected:
    // Makes the two byte strings that the tests compare with, then empties the directory, so that
    // a test finds only the files it puts there itself. The base class's SetUp comes first because
    // put and run work in its directory.
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        const rgb palette[3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
        // The pixels run diagonally through the three colours, (x + y) % 3, so each palette entry
        // is in use.
        mag = encode_mag(make_raw_indexed(16, 4, palette, [](int x, int y) { return (x + y) % 3; }));
        put("a.mag", mag);
        const program_run made = run(MAG2PNG, {"-o", "reference.png", "a.mag"});
        // A fatal failure in SetUp makes googletest skip the test's body, so no test compares with
        // an empty or half-made reference.
        ASSERT_EQ(made.status, 0) << made.err;
        png = file("reference.png");
        ASSERT_FALSE(png.empty());
        remove_all_files();
    }

    // A shell running `command` in the scratch directory.
    program_run shell(const std::string &command) { return run("/bin/sh", {"-c", command}); }

    // `command` run with a terminal as its standard input, output and error
    // (script(1) makes one); what the terminal showed.
    program_run on_terminal(const std::string &command)
    {
        // With -e script returns the command's own exit status, and -q leaves out its start and
        // end messages, so status and text are the tool's. The typescript goes to /dev/null and
        // leaves no file in the scratch directory. Standard error arrives in the run's out, mixed
        // with standard output.
        return run("/usr/bin/script", {"-qec", command, "/dev/null"});
    }

    std::string mag, png;
};

// One run of mag2png with all that can be seen of it afterwards. A case starts from a directory
// holding a.mag alone, to which prepare may add an obstacle.
struct command_case {
    const char *what;
    std::function<void(const std::string &dir)> prepare;   // beside a.mag
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // Pairs of name and content, in the order files() lists them. What is not a regular file is
    // written as a mark: "->" and the target for a link, "<fifo>" or "<directory>" for the others.
    std::vector<std::pair<std::string, std::string>> files;   // all files after the run
};

TEST_F(CommandLine, Mag2pngReadsItsOptionsAsGetoptLongDoes)
{
    const auto nothing = [](const std::string &) {};
    // Returns the prepare step instead of running it. The inner lambda copies the two pointers,
    // which stay valid because the callers pass string literals. An ASSERT in it leaves the
    // lambda, not the test.
    const auto symlink_to = [](const char *target, const char *name) {
        return [=](const std::string &dir) {
            ASSERT_EQ(symlink(target, (dir + "/" + name).c_str()), 0);
        };
    };
    // The listing expected when no new file may appear: after a refused command line, and also
    // when the picture goes to standard output or to a device.
    const std::vector<std::pair<std::string, std::string>> just_mag = {{"a.mag", mag}};
    const std::vector<std::pair<std::string, std::string>> with_b = {{"a.mag", mag},
                                                                     {"b.png", png}};
    // Status 2 stands for a command line that is refused, 1 for a file that cannot be read or
    // written. A long option may be shortened while one option fits: --out fits both --output and
    // --output-dir and is refused, yet --output in full is accepted although it also begins
    // --output-dir. In -dx the message names x, since d is a valid flag. The cases with something
    // in the way pass -f, apart from the plain file, to show that force does not remove links,
    // pipes or directories.
    const command_case cases[] = {
        {"short options combined", nothing, {"-fd", "-o", "b.png", "a.mag"}, 0, "", "", with_b},
        {"a value joined to its short option", nothing, {"-ob.png", "a.mag"}, 0, "", "", with_b},
        {"--opt=value", nothing, {"--output=b.png", "a.mag"}, 0, "", "", with_b},
        {"--opt value", nothing, {"--output", "b.png", "a.mag"}, 0, "", "", with_b},
        {"options after the inputs", nothing, {"a.mag", "-o", "b.png"}, 0, "", "", with_b},
        {"a prefix of one long option", nothing, {"--sal", "--max-p=100", "-ob.png", "a.mag"}, 0,
         "", "", with_b},
        {"a prefix of two", nothing, {"--out=b.png", "a.mag"}, 2, "",
         "mag2png: option --out is ambiguous (--output, --output-dir)\n", just_mag},
        {"-- ends the options", nothing, {"--", "-o"}, 1, "",
         "mag2png: -o: cannot open it (No such file or directory)\n", just_mag},
        {"a value missing", nothing, {"a.mag", "-o"}, 2, "", "mag2png: option -o needs a value\n",
         just_mag},
        {"a long value missing", nothing, {"a.mag", "--thumbnail"}, 2, "",
         "mag2png: option --thumbnail needs a value\n", just_mag},
        {"a value to a flag", nothing, {"--force=yes", "a.mag"}, 2, "",
         "mag2png: option --force takes no value\n", just_mag},
        {"an unknown short option", nothing, {"-dx", "a.mag"}, 2, "",
         "mag2png: unknown option -x (--help lists the options)\n", just_mag},
        {"an unknown long option", nothing, {"--doubled", "a.mag"}, 2, "",
         "mag2png: unknown option --doubled (--help lists the options)\n", just_mag},
        {"a number out of its range", nothing, {"-j", "0", "a.mag"}, 2, "",
         "mag2png: --jobs wants a number from 1 to 256, not \"0\"\n", just_mag},
        {"-o with -O", nothing, {"-o", "b.png", "-O", ".", "a.mag"}, 2, "",
         "mag2png: -o and --output-dir exclude each other\n", just_mag},
        {"-O without its directory", nothing, {"-O", "none", "a.mag"}, 2, "",
         "mag2png: none: no such directory (--output-dir writes into one that exists)\n",
         just_mag},
        {"standard input without -o", nothing, {"-"}, 2, "",
         "mag2png: standard input has no name to give its output: name the output with -o "
         "(- for standard output)\n",
         just_mag},
        {"standard input twice", nothing, {"-o", "-", "-", "-"}, 2, "",
         "mag2png: standard input (-) is given twice; it can be read only once\n", just_mag},
        {"-o - writes standard output", nothing, {"-o", "-", "a.mag"}, 0, png, "", just_mag},
        {"a character device named", nothing, {"-o", "/dev/null", "a.mag"}, 0, "", "", just_mag},
        {"a file in the way", [&](const std::string &) { put("a.png", "old"); }, {"a.mag"}, 1, "",
         "mag2png: a.png: a file exists (use --force)\n", {{"a.mag", mag}, {"a.png", "old"}}},
        {"a link in the way", symlink_to("/dev/null", "a.png"), {"-f", "a.mag"}, 1, "",
         "mag2png: a.png: a link is in the way (an output never follows nor replaces one)\n",
         {{"a.mag", mag}, {"a.png", "->/dev/null"}}},
        {"a pipe in the way of a name the tool chose",
         [](const std::string &dir) { ASSERT_EQ(mkfifo((dir + "/a.png").c_str(), 0600), 0); },
         {"-f", "a.mag"}, 1, "", "mag2png: a.png: a pipe is in the way\n",
         {{"a.mag", mag}, {"a.png", "<fifo>"}}},
        {"a directory in the way",
         [](const std::string &dir) { ASSERT_EQ(mkdir((dir + "/b.png").c_str(), 0700), 0); },
         {"-f", "-o", "b.png", "a.mag"}, 1, "", "mag2png: b.png: a directory is in the way\n",
         {{"a.mag", mag}, {"b.png", "<directory>"}}},
    };
    for (const command_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the loop ends by emptying the directory; prepare
        // runs after it and before the tool.
        put("a.mag", mag);
        c.prepare(dir);
        const program_run r = run(MAG2PNG, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(same_bytes(r.out, c.out));
        EXPECT_EQ(r.err, c.err);
        std::vector<std::pair<std::string, std::string>> left;
        for (const std::string &name : files()) {
            const std::string path = dir + "/" + name;
            struct stat info;
            // lstat looks at the link itself; stat would follow it and report the type of its
            // target.
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            char target[256] = {};
            // The type is tested before file() reads anything, since opening a pipe that has no
            // writer would block the test. readlink adds no terminating zero, so the count it
            // returns sets the length of the string.
            left.emplace_back(name, S_ISLNK(info.st_mode)
                                        ? "->" + std::string(target, readlink(path.c_str(), target,
                                                                              sizeof target - 1))
                                    : S_ISFIFO(info.st_mode) ? std::string("<fifo>")
                                    : S_ISDIR(info.st_mode)  ? std::string("<directory>")
                                                             : file(name));
        }
        // Comparing the whole listing also catches a temporary file left behind, and an obstacle
        // that was replaced or changed.
        EXPECT_EQ(left, c.files);
        remove_all_files();
    }
}

TEST_F(CommandLine, EveryToolListsItsOptionsInOneLayout)
{
    // The option lines of --help: two spaces, the short form or four
    // spaces, the long form, and the help in one column for the tool.
    for (const std::string &tool : {MAG2PNG, PNG2MAG, MAGINFO, MAG2GIF}) {
        SCOPED_TRACE(tool);
        // --he is a shortened --help, so this also checks that each of the four tools accepts a
        // prefix.
        const program_run r = run(tool, {"--he"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\n  -h, --help "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  -V, --version "), std::string::npos) << r.out;
        // Both searches give offsets in the whole text. Their difference counts from the newline
        // before the option, and the 1 taken off makes it a column from 0: a newline at 100 and
        // the help at 125 give column 24. The column may differ from tool to tool but not between
        // these two lines.
        const size_t help_column = r.out.find("show this text") - r.out.find("\n  -h, --help") - 1;
        EXPECT_EQ(r.out.find("show the version") - r.out.find("\n  -V, --version") - 1,
                  help_column);
    }
}

TEST_F(CommandLine, APictureGoesThroughAPipelineAndBack)
{
    put("a.mag", mag);
    // The shell reports the status of cmp, or of echo after it, and not those of the two
    // converters. A converter's failure shows in standard error or as differing bytes, hence the
    // checks of both.
    const program_run r =
        shell("cat a.mag | " + quoted(MAG2PNG) + " - -o - | " + quoted(PNG2MAG) +
              " - -o - | cmp - a.mag && echo same");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "same\n");
    EXPECT_EQ(r.err, "");
    // Neither converter may leave a file of its own when it reads and writes through pipes.
    EXPECT_EQ(files(), std::vector<std::string>{"a.mag"});
}

TEST_F(CommandLine, MaginfoAndMag2gifReadStandardInput)
{
    put("a.mag", mag);
    const program_run named = run(MAGINFO, {"--json", "a.mag"});
    const program_run piped = shell(quoted(MAGINFO) + " --json - < a.mag");
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string expected = named.out;
    // The JSON may differ in the input's name alone. file_hex holds the bytes of that name: 61 2e
    // 6d 61 67 is a.mag and 2d is the single dash.
    const std::string file_keys = "\"file\":\"a.mag\",\"file_hex\":\"612e6d6167\"";
    ASSERT_NE(expected.find(file_keys), std::string::npos) << expected;
    expected.replace(expected.find(file_keys), file_keys.size(),
                     "\"file\":\"-\",\"file_hex\":\"2d\"");
    EXPECT_EQ(piped.out, expected);

    const program_run gif = run(MAG2GIF, {"-o", "a.gif", "a.mag"});
    ASSERT_EQ(gif.status, 0) << gif.err;
    const program_run piped_gif = shell(quoted(MAG2GIF) + " -o - - < a.mag");
    EXPECT_EQ(piped_gif.status, 0) << piped_gif.err;
    EXPECT_TRUE(same_bytes(piped_gif.out, file("a.gif")));
}

TEST_F(CommandLine, AFifoNamedWithMinusOIsWrittenDirectly)
{
    put("a.mag", mag);
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so cat has to run in the background first.
    // The tool's status is saved because wait would replace it, and wait is needed so that cat has
    // finished writing got before the test reads it.
    const program_run r =
        shell("cat pipe > got & " + quoted(MAG2PNG) + " -o pipe a.mag; status=$?; wait; exit $status");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_bytes(file("got"), png));
}

TEST_F(CommandLine, ABatchGoesIntoAFolderUnderItsInputsNames)
{
    put("a.mag", mag);
    put("b.mag", mag);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    put("sub/a.mag", mag);
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0);

    // Two inputs of one name: refused before anything is written.
    program_run r = run(MAG2PNG, {"-O", "out", "b.mag", "a.mag", "sub/a.mag"});
    // out/b.png has no rival, and b.mag comes first, yet it is not written either: the clash is
    // found before the first conversion, as the empty out shows.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mag2png: out/a.png: the output of both a.mag and sub/a.mag; nothing is "
                     "converted\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mag", "b.mag", "out", "sub"}));
    EXPECT_EQ(list_dir(dir + "/out"), std::vector<std::string>{});

    // Standard error is no terminal here: no progress lines.
    r = run(MAG2PNG, {"--output-dir=out/", "a.mag", "sub/../b.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The output's name comes from the last part of the input's path, so sub/../b.mag gives
    // out/b.png. The slash after out/ makes no difference.
    EXPECT_TRUE(same_bytes(file("out/a.png"), png));
    EXPECT_TRUE(same_bytes(file("out/b.png"), png));

    ASSERT_EQ(mkdir((dir + "/back").c_str(), 0700), 0);
    r = run(PNG2MAG, {"-O", "back", "out/a.png", "out/b.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_bytes(file("back/a.mag"), mag));
    EXPECT_TRUE(same_bytes(file("back/b.mag"), mag));
}

TEST_F(CommandLine, ProgressLinesShowOnATerminalOnly)
{
    // Tries script with a command that does nothing; a status other than 0 means that no terminal
    // can be had, and the test is skipped instead of failing.
    if (system("/usr/bin/script -qec true /dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs script(1) to make a terminal";
    put("a.mag", mag);
    put("b.mag", mag);
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0);
    // The terminal shows standard output and error alike, lines ending in
    // CR LF; a failed conversion's message follows its progress line.
    put("out/b.png", "old");
    // The old out/b.png makes the second conversion fail, as -f is not given. The first is still
    // carried out, and the one failure is enough for status 1.
    program_run r = on_terminal(quoted(MAG2PNG) + " -j 2 -O out a.mag b.mag");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[1/2] a.mag\r\n[2/2] b.mag\r\nmag2png: out/b.png: a file exists (use "
                     "--force)\r\n");
    EXPECT_TRUE(same_bytes(file("out/a.png"), png));

    // -q silences the progress lines of a batch, and -f lets both outputs be replaced. The run
    // after it has a single input and no -q, and shows no progress line either.
    r = on_terminal(quoted(MAG2PNG) + " -q -f -O out a.mag b.mag");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = on_terminal(quoted(MAG2PNG) + " -f -o out/a.png a.mag");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(CommandLine, BinaryDataIsNeverWrittenToATerminal)
{
    if (system("/usr/bin/script -qec true /dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs script(1) to make a terminal";
    put("a.mag", mag);
    // Ends in CR LF because the terminal turns the tool's newline into both.
    const char refusal[] = "is a terminal, and binary data is not written to one (redirect the "
                           "output, or name a file with -o)\r\n";
    program_run r = on_terminal(quoted(MAG2PNG) + " -o - a.mag");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("mag2png: -: ") + refusal);
    // The terminal is named here by its device path, so the refusal does not depend on the output
    // being given as a dash.
    r = on_terminal(quoted(MAG2GIF) + " -o /dev/tty a.mag");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("mag2gif: /dev/tty: ") + refusal);
    // The first command makes the PNG that the second one reads. Comparing the whole text shows
    // that writing to a named file on a terminal prints nothing, and that the status 1 is
    // png2mag's.
    r = on_terminal(quoted(MAG2PNG) + " -o a.png a.mag && " + quoted(PNG2MAG) + " -o - a.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("png2mag: -: ") + refusal);
    // The refused runs leave no file; a.png comes from the conversion that was allowed.
    EXPECT_EQ(files(), (std::vector<std::string>{"a.mag", "a.png"}));
}

} // namespace
