// scale_picture IN OUT SIDE: writes the picture IN to OUT (PNG), smoothly scaled so that its longer side
// is SIDE pixels. The build makes the logo at the sizes it is drawn at start-up, so that no 512-pixel
// decode and scale runs then.
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN OUT SIDE\n", argv[0]);
        return 2;
    }
    const int side = std::atoi(argv[3]);
    if (side <= 0) {
        std::fprintf(stderr, "scale_picture: SIDE must be a positive number of pixels, not %s\n", argv[3]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        std::fprintf(stderr, "scale_picture: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    const QImage scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), QByteArrayLiteral("png"));
    if (!writer.write(scaled)) {
        std::fprintf(stderr, "scale_picture: cannot write %s: %s\n", argv[2],
                     qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
