/*
 * Builds one immutable set of theme values and pushes it into the running application. The first
 * call to theme() fills the set, and styleSheet() and applyLook() both read that same instance, so
 * palette and style sheet agree on their colours. apply() registers the fonts and then applies the
 * look; applyLook() sets font, direction, default locale, palette and style sheet, and finally
 * installs an application-wide event filter. That filter works later, widget by widget, as spin
 * boxes and calendars are polished.
 */
#include "desktop_theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QDebug>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>

#include <mutex>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the hue and saturation of the seed and replaces only its lightness. Out-of-range
// percentages are clamped, so 120 gives 100 / 100.0 = 1.0, which is white. The seed's alpha is not
// carried over: the result is opaque.
QColor toneOf(const QColor &seed, int lightnessPercent) {
    const QColor hsl = seed.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), qBound(0, lightnessPercent, 100) / 100.0)
        .toRgb();
}

// Radius and font size keep the defaults of their declarations. A colour field added to the struct
// needs a line here, or it stays an invalid QColor.
DesktopTheme buildTheme() {
    DesktopTheme t;
    t.fontFamily = u"Cairo"_s;
    t.seed = QColor(0x1D, 0x4E, 0xD8);
    t.primary = t.seed;
    t.onPrimary = Qt::white;
    // The seed's own HSL lightness is about 48 percent ((29 + 216) / 2 / 255), so 42 and 36 are
    // successively darker steps, while 92 is a pale fill and 24 the dark text on it.
    t.primaryHover = toneOf(t.seed, 42);
    t.primaryPressed = toneOf(t.seed, 36);
    t.primaryContainer = toneOf(t.seed, 92);
    t.onPrimaryContainer = toneOf(t.seed, 24);
    t.primaryDark = toneOf(t.seed, 20);
    t.navy = QColor(0x0B, 0x1A, 0x3B);
    t.sidebar = QColor(0x0F, 0x1F, 0x4A);
    t.sidebarSelected = toneOf(t.seed, 48);
    t.windowBackground = QColor(0xF1, 0xF5, 0xF9);
    t.surface = Qt::white;
    t.onSurface = QColor(0x0F, 0x17, 0x2A);
    t.onSurfaceMuted = QColor(0x64, 0x74, 0x8B);
    t.outline = QColor(0xCB, 0xD5, 0xE1);
    t.disabled = toneOf(t.seed, 72);
    t.success = QColor(0x15, 0x80, 0x3D);
    t.error = QColor(0xB9, 0x1C, 0x1C);
    t.info = QColor(0x1E, 0x29, 0x3B);
    t.textStrong = QColor(0x11, 0x18, 0x27);
    t.textBody = QColor(0x37, 0x41, 0x51);
    t.textMuted = QColor(0x6B, 0x72, 0x80);
    t.border = QColor(0xD1, 0xD5, 0xDB);
    t.divider = QColor(0xE5, 0xE7, 0xEB);
    t.hover = QColor(0xF3, 0xF4, 0xF6);
    t.neutral = QColor(0x9C, 0xA3, 0xAF);
    t.accent = QColor(0x25, 0x63, 0xEB);
    t.accentTint = QColor(0xDB, 0xEA, 0xFE);
    t.green = QColor(0x16, 0xA3, 0x4A);
    t.amber = QColor(0xD9, 0x77, 0x06);
    t.amberTint = QColor(0xFE, 0xF3, 0xC7);
    t.red = QColor(0xDC, 0x26, 0x26);
    t.purple = QColor(0x7C, 0x3A, 0xED);
    t.sky = QColor(0x02, 0x84, 0xC7);
    t.orange = QColor(0xEA, 0x58, 0x0C);
    return t;
}

// Built-in controls that print numbers get the controls locale when they are first polished, so an
// Arabic default locale never turns their digits into Arabic-Indic ones.
class WesternDigitsFilter : public QObject {
  public:
    using QObject::QObject;
    // Polish reaches a widget once, before it is first shown, so a locale set on such a control
    // earlier is replaced here, while one set afterwards stays. Date and time editors are covered
    // too, since they derive from QAbstractSpinBox.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Polish &&
            (qobject_cast<QAbstractSpinBox *>(watched) || qobject_cast<QCalendarWidget *>(watched))) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->locale() != DesktopTheme::controlsLocale())
                w->setLocale(DesktopTheme::controlsLocale());
        }
        // The event is only observed; returning true would stop the widget from receiving its own
        // polish event.
        return false;
    }
};

// Style sheet text with alpha on the 0 to 255 scale; the seed becomes "rgba(29, 78, 216, 255)".
QString rgba(const QColor &c) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

const DesktopTheme &theme() {
    // Initialisation of a local static is thread-safe, and the reference stays valid until the
    // program exits.
    static const DesktopTheme instance = buildTheme();
    return instance;
}

QColor DesktopTheme::tone(int lightnessPercent) const {
    return toneOf(seed, lightnessPercent);
}

QLocale DesktopTheme::appLocale() {
    return QLocale(QLocale::Arabic, QLocale::Iraq);
}

QLocale DesktopTheme::controlsLocale() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString DesktopTheme::styleSheet() {
    const DesktopTheme &t = theme();
    QString css;
    // The first arg() call fills %1 to %9 in one pass and the chained one then fills the remaining
    // %10, so the argument order must follow the numbers. Variants are matched by dynamic
    // property; changing one on a widget already styled shows only after it is polished again.
    css += uR"(
QPushButton {
    background-color: %1; color: %2; font-weight: bold; border: none;
    border-radius: %3px; padding: 8px 18px;
}
QPushButton:hover { background-color: %4; }
QPushButton:pressed { background-color: %5; }
QPushButton:disabled { background-color: %6; color: rgba(255, 255, 255, 220); }
QPushButton[variant="tonal"] { background-color: %7; color: %8; }
QPushButton[variant="tonal"]:hover { background-color: %9; }
QPushButton[variant="text"] { background-color: transparent; color: %1; }
QPushButton[variant="text"]:hover { background-color: %7; }
QPushButton[variant="outlined"] { background-color: transparent; color: %1; border: 1px solid %10; }
QPushButton[variant="outlined"]:hover { background-color: %7; }
)"_s.arg(rgba(t.primary), rgba(t.onPrimary), QString::number(t.buttonRadius), rgba(t.primaryHover),
         rgba(t.primaryPressed), rgba(t.disabled), rgba(t.primaryContainer), rgba(t.onPrimaryContainer),
         rgba(t.tone(86)))
               .arg(rgba(t.outline));
    // The invalid rule has the same specificity as the focus rule and wins by coming later, so a
    // focused invalid field keeps its error border.
    css += uR"(
QLineEdit, QPlainTextEdit, QTextEdit {
    background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px 10px;
    selection-background-color: %4; selection-color: white;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %4; }
QLineEdit[invalid="true"], QPlainTextEdit[invalid="true"] { border: 1px solid %5; }
QToolTip { background-color: %6; color: white; border: none; padding: 4px 8px; }
QMenu { background-color: %1; border: 1px solid %3; padding: 4px; }
QMenu::item { padding: 7px 20px; color: %2; border-radius: 6px; }
QMenu::item:selected { background-color: %7; color: %8; }
#floatingMessageBar QLabel, #floatingMessageBar QPushButton { color: white; }
#floatingMessageBar QPushButton:hover { background-color: rgba(255, 255, 255, 40); }
)"_s.arg(rgba(t.surface), rgba(t.onSurface), rgba(t.outline), rgba(t.primary), rgba(t.error), rgba(t.info),
         rgba(t.primaryContainer), rgba(t.onPrimaryContainer));
    return css;
}

void DesktopTheme::registerFonts() {
    // QFontDatabase is thread-safe.
    static std::once_flag registered;
    // A font that fails to load is logged and the loop goes on to the next. The flag is set all
    // the same, so a later call does not retry.
    std::call_once(registered, [] {
        for (const QString &path :
             {u":/assets/fonts/Cairo-Regular.ttf"_s, u":/assets/fonts/Cairo-Bold.ttf"_s}) {
            if (QFontDatabase::addApplicationFont(path) < 0)
                qWarning().noquote() << "DesktopTheme: could not load font" << path;
        }
    });
}

void DesktopTheme::apply(QApplication &app) {
    registerFonts();
    applyLook(app);
}

void DesktopTheme::applyLook(QApplication &app) {
    const DesktopTheme &t = theme();
    QFont font(t.fontFamily);
    font.setPointSize(t.baseFontPointSize);
    app.setFont(font);

    // Whatever the system locale says, every screen is laid out right to left.
    app.setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(appLocale());

    // Starting from the current palette keeps the roles not listed below. setColor() without a
    // group writes the active, inactive and disabled groups alike.
    QPalette p = app.palette();
    p.setColor(QPalette::Window, t.windowBackground);
    p.setColor(QPalette::WindowText, t.onSurface);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.windowBackground);
    p.setColor(QPalette::Text, t.onSurface);
    p.setColor(QPalette::PlaceholderText, t.onSurfaceMuted);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::ButtonText, t.onSurface);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::ToolTipBase, t.info);
    p.setColor(QPalette::ToolTipText, Qt::white);
    app.setPalette(p);
    app.setStyleSheet(styleSheet());

    // The object name marks the filter as installed, so repeated calls add no second one. The
    // lookup goes through QObject and the name because the filter class has no Q_OBJECT macro for
    // findChild() to match its type.
    const QString filterName = u"velmoraWesternDigits"_s;
    if (!app.findChild<QObject *>(filterName, Qt::FindDirectChildrenOnly)) {
        // The application is the parent and deletes the filter. Controls polished before this
        // point are not revisited, so the look has to be applied before they are first shown.
        auto *filter = new WesternDigitsFilter(&app);
        filter->setObjectName(filterName);
        app.installEventFilter(filter);
    }
}

} // namespace velmora
