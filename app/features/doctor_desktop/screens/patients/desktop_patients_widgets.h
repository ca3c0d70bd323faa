// Small building blocks shared by the patients pages.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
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

// Line icons of the registration form, drawn in code like the rest of the module's icons.
enum class Glyph { eye, eyeOff, key, calendar, eraser, copy };
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 20);
// A square tonal button holding one icon.
QPushButton *iconButton(Glyph glyph, const QString &toolTip, QWidget *parent);

} // namespace velmora::patients_ui
