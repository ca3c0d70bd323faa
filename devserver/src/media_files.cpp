#include "media_files.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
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

// Deflate (RFC 1951) of `n` zero bytes in one fixed-Huffman block: a literal 0, then copies of 258
// bytes at distance 1, then literal zeros; about 160 to 1. Wrapped as a zlib stream (RFC 1950).
std::string zlibOfZeros(quint64 n) {
    std::string out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    auto put = [&](quint32 value, int width) { // LSB first
        bits |= value << count;
        count += width;
        while (count >= 8) {
            out.push_back(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    auto putCode = [&](quint32 code, int width) { // Huffman codes go most significant bit first
        for (int i = width - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    };
    put(1, 1); // final block
    put(1, 2); // fixed Huffman
    quint64 left = n;
    if (left > 0) {
        putCode(0x30, 8); // literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        putCode(0xC5, 8); // length 258 (symbol 285)
        putCode(0, 5);    // distance 1
    }
    for (; left > 0; --left)
        putCode(0x30, 8);
    putCode(0, 7); // end of block
    if (count > 0)
        out.push_back(char(bits & 0xFF));
    // Adler-32 of zeros: a stays 1, b adds 1 per byte.
    const quint32 adler = quint32((n % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((adler >> shift) & 0xFF));
    return out;
}

quint32 crc32(const std::string &bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void pngChunk(std::string &png, const char *type, const std::string &data) {
    auto be32 = [&png](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(char((v >> shift) & 0xFF));
    };
    be32(quint32(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    be32(crc32(typed));
}

// A valid 8-bit greyscale PNG of `side` × `side` black pixels: small on the wire, side² bytes decoded.
std::string blackSquarePng(quint32 side) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    for (int i = 0; i < 2; ++i)
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(char((side >> shift) & 0xFF));
    header += std::string("\x08\x00\x00\x00\x00", 5); // depth 8, grey, deflate, no filter, no interlace
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", zlibOfZeros(quint64(side) * (side + 1))); // each row: filter byte + pixels
    pngChunk(png, "IEND", std::string());
    return png;
}

std::string fileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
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
    } else if (name == "bomb.png") {
        response = file(blackSquarePng(20000), "image/png");
    } else if (name == "heavy.png") {
        response = file(blackSquarePng(9000), "image/png");
    } else if (name == "broken.webm") {
        response = file(std::string(64 * 1024, 'v'), "video/webm");
    } else if (std::string clip = name == "clip.webm"
                                      ? fileBytes(QStringLiteral(VELMORA_DEVSERVER_MEDIA_DIR "/clip.webm"))
                                      : std::string();
               !clip.empty()) {
        response = file(std::move(clip), "video/webm");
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
