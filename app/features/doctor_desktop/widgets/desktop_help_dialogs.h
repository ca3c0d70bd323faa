// The menu's "حول البرنامج" and "الدعم الفني": two cards shown in the window's modal layer (a click
// outside, Escape or "إغلاق" closes them).
#pragma once

#include "features/doctor_desktop/services/desktop_app_manifest_store.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class DesktopAboutCard : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopAboutCard(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::optional<DesktopAppManifestData> &manifest() const { return m_manifest; }
    // The mandatory or the recommended note, empty when neither applies.
    QString note() const;
    // Shown only with a note and a download address.
    QPushButton *updateButton() const { return m_update; }

  signals:
    void loaded();

  private:
    QCoro::Task<void> _load();
    void render();

    bool m_loading = true;
    QString m_version;
    QString m_build;
    std::optional<DesktopAppManifestData> m_manifest;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_update = nullptr;
};

class DesktopSupportCard : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopSupportCard(QWidget *parent = nullptr);

    // The copy buttons: the text to the clipboard, then a message bar for 4 s.
    void copyEmail();
    void copyPhone();
};

QCoro::Task<void> showDesktopAboutDialog(QWidget *context);
QCoro::Task<void> showDesktopSupportDialog(QWidget *context);

} // namespace velmora
