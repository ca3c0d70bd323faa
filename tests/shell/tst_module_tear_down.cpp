// The module's tear-down order: closing the window deletes the root and every screen under it while
// the registry's services still exist; the services go last.
#include "di/service_locator.h"
#include "features/doctor_desktop/app/module_tear_down.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

using namespace velmora;

namespace {

// Stands in for a service a screen uses on its way out (speech stopped by the shell, say).
struct SpeechStandIn {
    int stops = 0;
};

// A screen whose destructor looks its service up, as the shell's will.
class StoppingScreen : public QWidget {
  public:
    StoppingScreen(QStringList *trail, QWidget *parent) : QWidget(parent), m_trail(trail) {}
    ~StoppingScreen() override {
        if (!sl().isRegistered<SpeechStandIn>()) {
            *m_trail << QStringLiteral("service gone before the screen");
            return;
        }
        ++sl().get<SpeechStandIn>().stops;
        *m_trail << QStringLiteral("screen stopped speech");
    }

  private:
    QStringList *m_trail;
};

struct TrailService {
    QStringList *trail = nullptr;
    ~TrailService() {
        if (trail)
            *trail << QStringLiteral("services reset");
    }
};

} // namespace

class TstModuleTearDown : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { sl().reset(); }

    void screensGoBeforeTheServices() {
        QStringList trail;
        sl().reset();
        sl().registerLazySingleton<TrailService>([&trail] {
            auto s = std::make_unique<TrailService>();
            s->trail = &trail;
            return s;
        });
        sl().registerLazySingleton<SpeechStandIn>([] { return std::make_unique<SpeechStandIn>(); });
        sl().get<TrailService>();

        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        auto *root = new QWidget(window);
        layout->addWidget(root);
        auto *shell = new QWidget(root);
        new StoppingScreen(&trail, shell);
        // A dialog left open over the window goes with the widgets too.
        new StoppingScreen(&trail, new QDialog(window));
        bindModuleTearDown(window, root);
        window->show();
        QPointer<QWidget> rootGuard(root);

        delete window;
        QVERIFY(!rootGuard);
        QCOMPARE(trail,
                 (QStringList{QStringLiteral("screen stopped speech"),
                              QStringLiteral("screen stopped speech"), QStringLiteral("services reset")}));
        QVERIFY(!sl().isRegistered<SpeechStandIn>());
    }
};

QTEST_MAIN(TstModuleTearDown)
#include "tst_module_tear_down.moc"
