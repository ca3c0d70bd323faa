#include "main_window.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

QString MainWindow::title() {
    return u"ZAN DOCTOR"_s;
}

MainWindow::MainWindow(QWidget *parent) : QWidget(parent) {
    setWindowTitle(title());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    move(kX, kY);
    resize(kWidth, kHeight);
    // The native window exists from here on (Windows applies the title-bar theme to it before it is
    // shown), so its first expose can be watched.
    winId();
    windowHandle()->installEventFilter(this);
}

void MainWindow::prepareFirstFrame() {
    QBackingStore *store = backingStore();
    if (!store || m_bufferTouched.valid())
        return;
    store->resize(size());
    // A raster window paints into an image; anything else is left as it is.
    const auto *image = dynamic_cast<const QImage *>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const auto *bytes = static_cast<const volatile uchar *>(image->constBits());
    const qsizetype size = image->sizeInBytes();
    m_bufferTouched = std::async(std::launch::async, [bytes, size] {
        // Reading is enough for the pages to be mapped; nothing here changes what the paint will write.
        constexpr qsizetype kPage = 4096;
        for (qsizetype at = 0; at < size; at += kPage)
            (void)bytes[at];
        (void)bytes[size - 1];
    });
}

void MainWindow::start() {
    if (m_bufferTouched.valid())
        m_bufferTouched.wait();
    show();
    QTimer::singleShot(kTitleTimerMs, this, [this] { setWindowTitle(title()); });
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (!m_firstFrameSeen && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        m_firstFrameSeen = true;
        // The widgets paint and flush while this expose is handled; run once that frame is out.
        QMetaObject::invokeMethod(this, &MainWindow::onFirstFrame, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::onFirstFrame() {
    showMaximized();
    setWindowTitle(title());
    emit firstFrameShown();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_quitOnClose)
        QCoreApplication::quit();
}

} // namespace velmora
