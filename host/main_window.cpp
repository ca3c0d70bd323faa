#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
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

void MainWindow::start() {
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
