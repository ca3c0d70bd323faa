// The look every screen inherits: Cairo everywhere, right to left, Arabic (Iraq) locale with Western
// digits, and a blue scheme derived from one seed colour.
#pragma once

#include <QColor>
#include <QLocale>
#include <QString>

class QApplication;

namespace velmora {

struct DesktopTheme {
    QString fontFamily;
    QColor seed;
    // Blue tones derived from the seed.
    QColor primary;
    QColor onPrimary;
    QColor primaryHover;
    QColor primaryPressed;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor primaryDark; // gradients and the sidebar
    QColor navy;        // boot splash
    QColor sidebar;
    QColor sidebarSelected;
    // Neutrals.
    QColor windowBackground;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceMuted;
    QColor outline;
    QColor disabled;
    // Feedback.
    QColor success;
    QColor error;
    QColor info;
    // The named tones of the content pages (lists, cards, chips).
    QColor textStrong;
    QColor textBody;
    QColor textMuted;
    QColor border;
    QColor divider;
    QColor hover;
    QColor neutral;
    QColor accent;
    QColor accentTint;
    QColor green;
    QColor amber;
    QColor amberTint;
    QColor red;
    QColor purple;
    QColor sky;
    QColor orange;
    int buttonRadius = 10;
    int baseFontPointSize = 10;

    // A tone of the seed's hue: 0 is black, 100 is white.
    QColor tone(int lightnessPercent) const;

    // Fonts, palette, style sheet, right-to-left direction and the locale, for the whole application.
    // Safe to call more than once.
    static void apply(QApplication &app);
    // The two halves of apply(), for a start-up that registers the fonts on another thread meanwhile.
    // registerFonts() runs once whoever calls it (later callers wait for the first); nothing may
    // measure text before it has ended, or it finds another family.
    static void registerFonts();
    static void applyLook(QApplication &app);
    // Arabic (Iraq): the locale of every text of the application.
    static QLocale appLocale();
    // The locale given to built-in controls that print numbers or dates (spin boxes, date editors,
    // calendars), so they show Western digits and the toolkit's English texts.
    static QLocale controlsLocale();
    // The global style sheet (primary buttons and the few variants screens select by property).
    static QString styleSheet();
};

const DesktopTheme &theme();

} // namespace velmora
