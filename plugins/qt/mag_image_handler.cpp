// SPDX-License-Identifier: MIT
// The MAG image handler and plug-in for Qt 5 and Qt 6: the picture decoded
// and encoded whole in memory by the library's C interface.
#include "mag_image_handler.h"

#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QVariant>

#include <cstring>
#include <memory>
#include <string>

#include "host.h"
#include "magimage/magimage.h"

namespace {

const char MAG_MAGIC_START[] = "MAKI0";  // "MAKI02  ", "MAKI01A ", "MAKI01B "
const int MAG_MAGIC_BYTES = 8;

struct decoder_release {
    void operator()(mag_decoder *decoder) const { mag_decoder_free(decoder); }
};
using decoder_ptr = std::unique_ptr<mag_decoder, decoder_release>;

struct block_release {
    void operator()(void *block) const { mag_free(block); }
};
using block_ptr = std::unique_ptr<void, block_release>;

// A decoder over `bytes` (which must outlive it) that has read the
// picture's start into `info`; null when the bytes hold no picture it takes.
decoder_ptr decoder_of(const QByteArray &bytes, mag_info *info)
{
    decoder_ptr decoder(mag_decoder_new());
    if (!decoder ||
        mag_decoder_from_memory(decoder.get(), bytes.constData(), size_t(bytes.size())) != MAG_OK ||
        mag_decoder_info(decoder.get(), info) != MAG_OK)
        return nullptr;
    return decoder;
}

// What a picture of `info` reads as: its indexes, or colours for the kinds
// whose stored values are colours.
bool holds_indexes(const mag_info &info)
{
    return info.pixels == MAG_PIXELS_PALETTE;
}

QImage::Format format_of(const mag_info &info)
{
    return holds_indexes(info) ? QImage::Format_Indexed8 : QImage::Format_RGB888;
}

QSize size_of(const mag_info &info)
{
    return QSize(int(holds_indexes(info) ? info.width : info.rgb_width), int(info.height));
}

QVector<QRgb> colour_table_of(const mag_info &info)
{
    QVector<QRgb> table(int(info.colours));
    for (int i = 0; i < table.size(); ++i)
        table[i] = qRgb(info.palette[i][0], info.palette[i][1], info.palette[i][2]);
    return table;
}

// The user name and the comment as the texts "Author" and "Comment" (UTF-8
// of their Shift-JIS bytes), each only when it holds something.
void set_texts(const mag_info &info, QImage *image)
{
    uint32_t user_length = info.user_name_length;
    while (user_length > 0 && info.user_name[user_length - 1] == ' ')
        --user_length;
    if (user_length > 0)
        image->setText("Author", QString::fromStdString(cp932_to_utf8(info.user_name, user_length)));
    if (info.comment_length > 0)
        image->setText("Comment",
                       QString::fromStdString(cp932_to_utf8(info.comment, info.comment_length)));
}

bool decode(QIODevice *device, QImage *image)
{
    const QByteArray bytes = device->readAll();
    mag_info info;
    decoder_ptr decoder = decoder_of(bytes, &info);
    if (!decoder)
        return false;
    QImage picture(size_of(info), format_of(info));
    if (picture.isNull())
        return false;
    mag_status decoded;
    if (holds_indexes(info)) {
        picture.setColorTable(colour_table_of(info));
        decoded = mag_decoder_rows(decoder.get(), picture.bits(), size_t(picture.bytesPerLine()),
                                   info.height);
    } else {
        decoded = mag_decoder_rgb_rows(decoder.get(), picture.bits(),
                                       size_t(picture.bytesPerLine()), info.height);
    }
    if (decoded != MAG_OK)
        return false;
    set_texts(info, &picture);
    *image = picture;
    return true;
}

// Why `image` cannot be written as it is; empty when it can.  `indexed`
// gets it as Format_Indexed8.
QString refusal(const QImage &image, QImage *indexed)
{
    const QImage::Format format = image.format();
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
        *indexed = image.convertToFormat(QImage::Format_Indexed8);
    else if (format == QImage::Format_Indexed8)
        *indexed = image;
    else
        return QStringLiteral("a MAG picture holds palette indexes: this picture holds colours "
                              "(format %1); convert it to QImage::Format_Indexed8 of at most "
                              "256 colours first")
            .arg(int(format));
    if (indexed->isNull())
        return QStringLiteral("not enough memory");
    if (indexed->width() > 32767 || indexed->height() > 32767)
        return QStringLiteral("a MAG picture is at most 32767 x 32767 pixels, this one is %1 x %2")
            .arg(indexed->width())
            .arg(indexed->height());
    const int colours = indexed->colorCount();
    if (colours < 1 || colours > 256)
        return QStringLiteral("the picture has a colour table of %1 colours; a MAG picture "
                              "has 1 to 256")
            .arg(colours);
    bool used[256] = {};
    for (int y = 0; y < indexed->height(); ++y) {
        const uchar *row = indexed->constScanLine(y);
        for (int x = 0; x < indexed->width(); ++x)
            used[row[x]] = true;
    }
    for (int i = 0; i < 256; ++i) {
        if (!used[i])
            continue;
        if (i >= colours)
            return QStringLiteral("a pixel has the index %1, past the colour table's %2 colours")
                .arg(i)
                .arg(colours);
        if (qAlpha(indexed->color(i)) != 255)
            return QStringLiteral("the colour %1 is not fully opaque, which a MAG picture "
                                  "cannot hold")
                .arg(i);
    }
    return QString();
}

// The Shift-JIS bytes of the text `key` of `image` into `bytes` (at most
// `most`); an empty text is none.  Why it cannot be written, or empty.
QString text_bytes(const QImage &image, const char *key, size_t most, std::string *bytes)
{
    const std::string utf8 = image.text(QLatin1String(key)).toStdString();
    *bytes = to_shift_jis(utf8.c_str());
    const std::string back = cp932_to_utf8(reinterpret_cast<const uint8_t *>(bytes->data()),
                                           bytes->size());
    if (back != utf8)
        return QStringLiteral("the text \"%1\" holds characters that Shift-JIS lacks").arg(key);
    if (bytes->size() > most)
        return QStringLiteral("the text \"%1\" is %2 bytes in Shift-JIS, more than the %3 that "
                              "a MAG picture holds")
            .arg(key)
            .arg(bytes->size())
            .arg(most);
    if (bytes->find('\0') != std::string::npos || bytes->find('\x1A') != std::string::npos)
        return QStringLiteral("the text \"%1\" holds a byte 0x00 or 0x1A, which would end "
                              "a MAG picture's texts")
            .arg(key);
    return QString();
}

// The facts of `indexed` to write: its size and palette, and its texts (the
// library's machine name, and its user name and comment too when the
// picture has neither "Author" nor "Comment").
QString facts_of(const QImage &indexed, std::string *user, std::string *comment, mag_info *info)
{
    std::memset(info, 0, sizeof *info);
    info->width = uint32_t(indexed.width());
    info->height = uint32_t(indexed.height());
    info->colours = indexed.colorCount() <= 16 ? 16 : 256;
    for (int i = 0; i < indexed.colorCount(); ++i) {
        const QRgb colour = indexed.color(i);
        info->palette[i][0] = uint8_t(qRed(colour));
        info->palette[i][1] = uint8_t(qGreen(colour));
        info->palette[i][2] = uint8_t(qBlue(colour));
    }
    info->variant = MAG_VARIANT_MAKI02;
    mag_info_library_texts(info);
    if (indexed.text(QStringLiteral("Author")).isEmpty() &&
        indexed.text(QStringLiteral("Comment")).isEmpty())
        return QString();
    QString why = text_bytes(indexed, "Author", MAG_USER_NAME_BYTES, user);
    if (why.isEmpty())
        why = text_bytes(indexed, "Comment", size_t(-1), comment);
    if (!why.isEmpty())
        return why;
    std::memcpy(info->user_name, user->data(), user->size());
    info->user_name_length = uint32_t(user->size());
    info->comment = reinterpret_cast<const uint8_t *>(comment->data());
    info->comment_length = comment->size();
    return QString();
}

bool encode(const QImage &image, QIODevice *device)
{
    QImage indexed;
    QString why = refusal(image, &indexed);
    std::string user, comment;
    mag_info info;
    if (why.isEmpty())
        why = facts_of(indexed, &user, &comment, &info);
    if (!why.isEmpty()) {
        qWarning("MAG picture not written: %s", qUtf8Printable(why));
        return false;
    }
    void *out = nullptr;
    size_t size = 0;
    const mag_status status = mag_encode_memory(&info, indexed.constBits(),
                                                size_t(indexed.bytesPerLine()), &out, &size);
    block_ptr file(out);
    if (status != MAG_OK) {
        qWarning("MAG picture not written: %s", mag_strerror(status));
        return false;
    }
    return device->write(static_cast<const char *>(file.get()), qint64(size)) == qint64(size);
}

}  // namespace

bool MagImageHandler::canRead(QIODevice *device)
{
    return device != nullptr &&
           device->peek(MAG_MAGIC_BYTES).startsWith(QByteArray(MAG_MAGIC_START));
}

bool MagImageHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("mag");
    return true;
}

// Qt's containers report memory they cannot have with std::bad_alloc, which
// stops here.
bool MagImageHandler::read(QImage *image)
{
    try {
        return decode(device(), image);
    } catch (...) {
        return false;
    }
}

bool MagImageHandler::write(const QImage &image)
{
    try {
        return encode(image, device());
    } catch (...) {
        return false;
    }
}

bool MagImageHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat;
}

// The size and format from the picture's start, read without moving the
// device (which must then be able to tell what it holds).
QVariant MagImageHandler::option(ImageOption option) const
{
    if (!supportsOption(option) || device() == nullptr || device()->isSequential())
        return QVariant();
    try {
        const QByteArray bytes = device()->peek(device()->size() - device()->pos());
        mag_info info;
        if (!decoder_of(bytes, &info))
            return QVariant();
        if (option == Size)
            return size_of(info);
        return int(format_of(info));
    } catch (...) {
        return QVariant();
    }
}

QImageIOPlugin::Capabilities MagImagePlugin::capabilities(QIODevice *device,
                                                          const QByteArray &format) const
{
    if (format == "mag" || format == "mki" || format == "max")
        return CanRead | CanWrite;
    if (!format.isEmpty() || device == nullptr || !device->isOpen())
        return {};
    Capabilities capabilities;
    if (device->isReadable() && MagImageHandler::canRead(device))
        capabilities |= CanRead;
    if (device->isWritable())
        capabilities |= CanWrite;
    return capabilities;
}

QImageIOHandler *MagImagePlugin::create(QIODevice *device, const QByteArray &format) const
{
    MagImageHandler *handler = new (std::nothrow) MagImageHandler;
    if (handler == nullptr)
        return nullptr;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
