#include "media_files.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace velmora {

namespace {

std::string encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes.toStdString();
}

QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1D, 0x4E, 0xD8));
    QPainter p(&image);
    p.fillRect(width / 4, height / 4, width / 2, height / 2, QColor(0xF5, 0x9E, 0x0B));
    return image;
}

// A 1 × 1 GIF89a with two frames of 100 ms each (blue, then amber), looping; Qt has no GIF writer.
std::string animatedGif() {
    static const unsigned char bytes[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x1D,
        0x4E, 0xD8, 0xF5, 0x9E, 0x0B, // palette: blue, amber
        0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P',  'E',  '2',  '.',  '0',
        0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, // clear, 0, end
        0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00, // clear, 1, end
        0x3B};
    return std::string(reinterpret_cast<const char *>(bytes), sizeof(bytes));
}

HttpResponse file(std::string body, const char *type) {
    HttpResponse r;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

} // namespace

HttpResponse MediaFiles::serve(std::string_view name) {
    const std::string key(name);
    if (const auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    HttpResponse response;
    if (name == "picture.png") {
        response = file(encoded(picture(320, 200), "PNG"), "image/png");
    } else if (name == "animation.gif") {
        response = file(animatedGif(), "image/gif");
    } else if (name == "large.jpg") {
        response = file(encoded(picture(4000, 3000), "JPG", 80), "image/jpeg");
    } else if (name == "truncated.png") {
        const std::string whole = encoded(picture(320, 200), "PNG");
        response = file(whole.substr(0, whole.size() / 2), "image/png");
    } else if (name == "oversized.png") {
        response = file(std::string(21 * 1024 * 1024, '\0'), "image/png");
    } else {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = "Not Found";
        return response;
    }
    m_cache.emplace(key, response);
    return response;
}

} // namespace velmora
