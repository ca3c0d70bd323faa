// A bare Qt Widgets program: the same QApplication and one top-level window of the host's size.
#include <QApplication>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(u"bare window"_s);
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
