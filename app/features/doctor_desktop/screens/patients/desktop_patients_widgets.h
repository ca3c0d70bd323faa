// Small building blocks shared by the patients pages.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace velmora::patients_ui {

// A centred block with a title, a text and optionally one button.
QWidget *messageBlock(const QString &title, const QString &text, const QString &buttonLabel = {},
                      std::function<void()> onButton = {}, QWidget *parent = nullptr);
// A rounded, tinted notice line (saved-copy, pending and error notices).
QLabel *notice(const QString &text, const QColor &color, QWidget *parent = nullptr);
// A small rounded pill.
QLabel *pill(const QString &text, const QColor &color, QWidget *parent = nullptr);
// A white rounded card with an optional title; content goes into its vertical layout.
QWidget *card(const QString &title, QWidget *parent = nullptr);
QLabel *label(const QString &text, QWidget *parent = nullptr, bool bold = false, qreal pointDelta = 0,
              const QColor &color = {});

} // namespace velmora::patients_ui
