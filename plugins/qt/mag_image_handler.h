// SPDX-License-Identifier: MIT
// mag_image_handler.h - MAG pictures for Qt programs: a QImageIOHandler over
// the library's C interface, and the plug-in that offers it for the formats
// "mag", "mki" and "max".
//
// Reading gives a QImage::Format_Indexed8 picture with the picture's palette
// (8, 16 or 256 entries) for palette pictures, and QImage::Format_RGB888 for
// the MSX kinds, whose stored values are colours; the user name (trailing
// blanks trimmed) and the comment become the texts "Author" and "Comment".
// Writing takes pictures of palette indexes (Format_Indexed8, or the mono
// formats) of up to 256 opaque colours and writes them exactly, indexes and
// palette as they are; any other picture is refused with a warning that
// says why, and nothing is written.
#ifndef MAG_IMAGE_HANDLER_H
#define MAG_IMAGE_HANDLER_H

#include <QImageIOHandler>
#include <QImageIOPlugin>

class MagImageHandler : public QImageIOHandler
{
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // True when `device` holds a MAG picture's magic at its position (read
    // without moving it).
    static bool canRead(QIODevice *device);
};

class MagImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "mag.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override;
};

#endif
