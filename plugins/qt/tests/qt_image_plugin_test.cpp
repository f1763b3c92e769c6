// SPDX-License-Identifier: MIT
// The Qt image plug-in as Qt programs use it: QImageReader and QImageWriter
// with the plug-in found through QT_PLUGIN_PATH.  Every demo picture reads
// as mag2png's PNG of it reads, and is written back byte for byte as
// png2mag wrote it; pictures the format cannot hold are refused, with a
// warning and nothing written.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

#include "test_support.h"

namespace {

// The build has to define these three path macros; they name the tools that make the test
// pictures.
const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;
const std::string DEMOPICTURES = DEMOPICTURES_PATH;

// Qt finds the plug-in in the build, before any image is read.
const bool plugin_folder_set = qputenv("QT_PLUGIN_PATH", QT_PLUGIN_FOLDER) &&
                               qputenv("QT_QPA_PLATFORM", "offscreen");

// Name stems, to which the tests add ".mag" or ".back.png". SetUpTestSuite() spells the PNG names
// out again for its first two commands, so a new name has to go there too.
const char *const DEMO_PICTURES[] = {"background", "layer"};

QString q(const std::string &path)
{
    return QString::fromStdString(path);
}

// The warnings Qt and the plug-in print, collected.
QString warnings;
// The message type is ignored, so a debug message counts as much as a warning and would upset the
// tests that compare `warnings` exactly.
void collect_warning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings += message + "\n";
}

// The demo's pictures made once: NAME.png by demopictures, NAME.mag by
// png2mag, and mag2png's PNG of that as NAME.back.png.
class QtImagePlugin : public testing::Test {
protected:
    // Each step reads the files of the one before, so the order is fixed. The ".back.png" name
    // keeps mag2png's result apart from the PNG that demopictures made.
    static void SetUpTestSuite()
    {
        dir = make_scratch_dir("qt_image_plugin");
        ASSERT_EQ(run_program(DEMOPICTURES, {"background.png", "layer.png"}, dir).status, 0);
        ASSERT_EQ(run_program(PNG2MAG, {"background.png", "layer.png"}, dir).status, 0);
        for (const char *name : DEMO_PICTURES)
            ASSERT_EQ(run_program(MAG2PNG, {"-o", std::string(name) + ".back.png",
                                            std::string(name) + ".mag"},
                                  dir)
                          .status,
                      0);
    }
    static void TearDownTestSuite() { remove_tree(dir); }

    void SetUp() override
    {
        warnings.clear();
        qInstallMessageHandler(collect_warning);
    }
    // A null handler gives messages back to Qt's default one, so nothing is collected between
    // tests.
    void TearDown() override { qInstallMessageHandler(nullptr); }

    static std::string path(const std::string &name) { return dir + "/" + name; }

    static std::string dir;
};
// One folder serves the whole suite, so a test that writes files there must not reuse the names of
// the pictures made above.
std::string QtImagePlugin::dir;

// `image` written by QImageWriter as "mag": the bytes, and whether it said
// it wrote them.
QByteArray written(const QImage &image, bool *ok)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to choose a handler by.
    QImageWriter writer(&buffer, "mag");
    *ok = writer.write(image);
    // Still empty after a refusal, since encode() settles every reason to refuse before it touches
    // the device.
    return bytes;
}

TEST_F(QtImagePlugin, TheFormatIsOfferedForReadingAndWriting)
{
    for (const char *format : {"mag", "mki", "max"}) {
        EXPECT_TRUE(QImageReader::supportedImageFormats().contains(format)) << format;
        EXPECT_TRUE(QImageWriter::supportedImageFormats().contains(format)) << format;
    }
}

TEST_F(QtImagePlugin, ReadsEveryDemoPictureAsMag2pngsPng)
{
    for (const char *name : DEMO_PICTURES) {
        SCOPED_TRACE(name);
        QImageReader reader(q(path(std::string(name) + ".mag")));
        // No format was given, so the name comes from the handler: its canRead() sets "mag" once
        // the magic matches.
        EXPECT_EQ(reader.format(), QByteArray("mag"));
        // Size and format are asked before read(): option() only peeks, so the device is still at
        // the picture's start when decode() reads it all.
        EXPECT_EQ(reader.size(), QSize(640, 400));
        EXPECT_EQ(reader.imageFormat(), QImage::Format_Indexed8);
        const QImage mag = reader.read();
        ASSERT_FALSE(mag.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(mag.format(), QImage::Format_Indexed8);
        const QImage png(q(path(std::string(name) + ".back.png")));
        ASSERT_FALSE(png.isNull());
        // Images of different formats never compare equal, so both go to RGB32 and the comparison
        // is of the colours seen.
        EXPECT_EQ(mag.convertToFormat(QImage::Format_RGB32), png.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(mag.text("Author"), png.text("Author"));
        EXPECT_EQ(mag.text("Comment"), png.text("Comment"));
        // Without this, two missing texts would pass as equal.
        EXPECT_FALSE(mag.text("Author").isEmpty());
    }
}

TEST_F(QtImagePlugin, ReadsThePictureUnderEverySuffixAndByItsContent)
{
    const std::string bytes = read_file(path("background.mag"));
    const QImage expected(q(path("background.mag")));
    // The plug-in offers "mki" and "max" by name; "bin" is no such name, so that copy is
    // recognised by its magic alone.
    for (const char *name : {"copy.mki", "copy.max", "copy.bin"}) {
        SCOPED_TRACE(name);
        write_file(path(name), bytes);
        QImageReader reader(q(path(name)));
        EXPECT_EQ(reader.read(), expected);
    }
}

TEST_F(QtImagePlugin, WritesEveryDemoPictureBackAsPng2magWroteIt)
{
    for (const char *name : DEMO_PICTURES) {
        SCOPED_TRACE(name);
        const QByteArray mag_file = QByteArray::fromStdString(read_file(path(std::string(name) + ".mag")));
        bool ok = false;
        // Equal bytes ask for more than equal colours: the indexes, the palette and both texts
        // must all survive decode() and encode().
        EXPECT_EQ(written(QImage(q(path(std::string(name) + ".mag"))), &ok), mag_file);
        EXPECT_TRUE(ok);
        // The same picture from mag2png's PNG, its facts in the PNG's texts.
        const QImage png(q(path(std::string(name) + ".back.png")));
        ASSERT_EQ(png.format(), QImage::Format_Indexed8);
        EXPECT_EQ(written(png, &ok), mag_file);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(warnings, "");
}

TEST_F(QtImagePlugin, APictureWithoutTextsGetsTheToolSetsOwn)
{
    // A picture without texts, as demopictures' PNG: png2mag gave it the
    // library's own.
    const QImage same(q(path("background.mag")));
    QImage bare(same.size(), QImage::Format_Indexed8);
    bare.setColorTable(same.colorTable());
    // Copied row by row, one byte a pixel, into a new image, because a plain copy of `same` would
    // bring its texts along.
    for (int y = 0; y < same.height(); ++y)
        std::memcpy(bare.scanLine(y), same.constScanLine(y), size_t(same.width()));
    // With an "Author" or "Comment" present, facts_of() would write those instead of returning
    // early with the library's texts.
    ASSERT_TRUE(bare.textKeys().isEmpty());
    bool ok = false;
    EXPECT_EQ(written(bare, &ok), QByteArray::fromStdString(read_file(path("background.mag"))));
    EXPECT_TRUE(ok);
}

TEST_F(QtImagePlugin, RefusesWhatAMagPictureCannotHoldAndWritesNothing)
{
    QImage indexed(8, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    indexed.fill(1);
    // Copies share their pixels until one is changed, so each case below differs from `indexed` in
    // one respect only.
    QImage past_table = indexed;
    // Stored straight into the row, since setPixel() turns down an index past the colour table.
    past_table.scanLine(1)[3] = 7;
    QImage transparent = indexed;
    // fill(1) made every pixel use colour 1, which matters: refusal() checks the opacity of used
    // colours only.
    transparent.setColor(1, qRgba(255, 255, 255, 128));
    QImage long_author = indexed;
    long_author.setText("Author", "a name of more than eighteen bytes");
    QImage lacking = indexed;
    // The text does not come back the same from Shift-JIS, which is how text_bytes() notices
    // characters it lacks.
    lacking.setText("Comment", QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    // The RGB32 image's pixels are never set; refusal() returns on the format before reading any.
    // Its "format 4" is the number of QImage::Format_RGB32.
    const struct {
        const char *what;
        QImage image;
        const char *warning;
    } cases[] = {
        {"colours", QImage(8, 2, QImage::Format_RGB32),
         "a MAG picture holds palette indexes: this picture holds colours (format 4); convert "
         "it to QImage::Format_Indexed8 of at most 256 colours first"},
        {"past the table", past_table, "a pixel has the index 7, past the colour table's 2 colours"},
        {"transparent", transparent, "the colour 1 is not fully opaque, which a MAG picture cannot hold"},
        {"long author", long_author,
         "the text \"Author\" is 34 bytes in Shift-JIS, more than the 18 that a MAG picture holds"},
        {"not Shift-JIS", lacking, "the text \"Comment\" holds characters that Shift-JIS lacks"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp() clears only once a test, so each case starts afresh here. `ok` starts true so
        // that false can only come from the writer.
        warnings.clear();
        bool ok = true;
        EXPECT_EQ(written(c.image, &ok), QByteArray());
        EXPECT_FALSE(ok);
        EXPECT_EQ(warnings, QString("MAG picture not written: ") + c.warning + "\n");
    }
}

TEST_F(QtImagePlugin, WritesAMonoPictureAsTwoColours)
{
    QImage mono(16, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(0xF0, 0x80, 0x10)});
    mono.fill(0);
    // A single set pixel off the edges shows up a mix-up of rows or of bit order, and its three
    // unequal channels a swap of red and blue.
    mono.setPixel(5, 1, 1);
    bool ok = false;
    const QByteArray bytes = written(mono, &ok);
    ASSERT_TRUE(ok);
    QImage back;
    ASSERT_TRUE(back.loadFromData(bytes, "mag"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), mono.convertToFormat(QImage::Format_RGB32));
    // Two colours are written as 16, the smaller of the two palette sizes facts_of() uses, so the
    // table comes back with 16 entries.
    EXPECT_EQ(back.colorCount(), 16);
}

TEST_F(QtImagePlugin, AFileThatIsNoPictureReadsAsNone)
{
    const std::string whole = read_file(path("layer.mag"));
    // The first starts with the magic and so gets past canRead(), leaving the decoder to fail; the
    // second is a real picture cut to 40 bytes; the third has no magic.
    for (const std::string &bytes : {std::string("MAKI02  but nothing more"), whole.substr(0, 40),
                                     std::string("not a picture at all")}) {
        QImage image;
        EXPECT_FALSE(image.loadFromData(QByteArray::fromStdString(bytes), "mag"));
        EXPECT_TRUE(image.isNull());
    }
}

}  // namespace
