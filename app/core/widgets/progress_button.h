// A push button that can show a small spinning circle (and optionally a text) in place of its label
// while an operation runs.
#pragma once

#include <QPushButton>

class QLabel;

namespace velmora {

class CircularProgressIndicator;

class ProgressButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ProgressButton(const QString &label, QWidget *parent = nullptr);

    // While busy the label is replaced by the spinner (and `busyText` beside it, when given).
    void setBusy(bool busy, const QString &busyText = {});
    bool isBusy() const { return m_busy; }
    QString label() const { return m_label; }
    CircularProgressIndicator *spinner() const { return m_spinner; }
    QString busyText() const;

  private:
    QString m_label;
    bool m_busy = false;
    CircularProgressIndicator *m_spinner;
    QLabel *m_busyText;
};

} // namespace velmora
