/*
 * Shows the clinic settings below a fixed banner, in a body that render() throws away and rebuilds
 * from m_state and the loading, saving and toggling flags after each change. Edits to days, hours
 * and duration change m_state alone until _save() passes them to m_settings; the reception switch
 * goes out at once through _toggle(). The load, save, toggle and dialog methods are coroutines
 * that check the page still exists after each wait, before they touch a member. New state belongs
 * in m_state or a flag, since anything kept in a body widget is lost at the next render().
 */
#include "desktop_clinic_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_button.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_widgets.h"
#include "features/doctors/doctor_repository.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
namespace ui = patients_ui;

DesktopClinicScreen::DesktopClinicScreen(QWidget *parent)
    : QWidget(parent), m_settings(sl().get<DoctorRepository>()) {
    setObjectName(u"DesktopClinicScreen"_s);
    // These days stay in place when a load brings no state, so the page has a week to work with
    // from the start.
    m_state.days = DesktopClinicSettings::defaultDays();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(24, 20, 24, 24);
    m_column->setSpacing(16);

    // Header banner.
    auto *banner = new QWidget(page);
    banner->setObjectName(u"clinicBanner"_s);
    banner->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the rule to the banner itself; its labels and button do not inherit
    // the background.
    banner->setStyleSheet(
        u"#clinicBanner { background-color: %1; border-radius: 16px; }"_s.arg(theme().primary.name()));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(20, 16, 20, 16);
    auto *texts = new QVBoxLayout();
    texts->addWidget(ui::label(u"إعدادات العيادة"_s, banner, true, 5, Qt::white));
    texts->addWidget(ui::label(u"أدر جدول الدوام ومعلومات العيادة وحالة الاستقبال"_s, banner, false, 0,
                               QColor(255, 255, 255, 220)));
    bannerRow->addLayout(texts, 1);
    auto *refresh = new QPushButton(u"تحديث"_s, banner);
    refresh->setObjectName(u"clinicRefreshButton"_s);
    refresh->setProperty("variant", u"tonal"_s);
    connect(refresh, &QPushButton::clicked, this, &DesktopClinicScreen::reload);
    bannerRow->addWidget(refresh);
    // The button sits in the banner, outside the body, so it is created once and render() merely
    // enables or disables it.
    m_refreshButton = refresh;
    m_column->addWidget(banner);

    // m_column and the refresh button must exist by now, because render() uses both. A QCoro task
    // starts at once and runs on after the returned Task is dropped, so the load needs no owner.
    render();
    _load();
}

// Ignores a press while a load runs. m_loading is true from construction, so the generation count
// tells a load that has started from one that has not.
void DesktopClinicScreen::reload() {
    if (m_loading && m_generation > 0)
        return;
    _load();
}

// Replaces the whole state on success, so edits that were not saved are dropped. A load without a
// state leaves the old m_state as it was, and an error makes render() show the error block in
// place of the content.
QCoro::Task<void> DesktopClinicScreen::_load() {
    QPointer guard(this);
    // Numbers this load. If load 1 were still waiting when load 2 started, it would find 1 != 2 on
    // its return and leave both the state and the loading flag to load 2.
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    render();
    const DesktopClinicLoad result = co_await m_settings.load();
    // The guard comes first: once the page is gone, reading m_generation would touch freed memory.
    if (!guard || generation != m_generation)
        co_return;
    if (result.state)
        m_state = *result.state;
    m_error = result.error;
    m_loading = false;
    render();
}

// A second press during a save does nothing, so two saves from this page cannot overlap.
void DesktopClinicScreen::saveSchedule() {
    if (m_saving)
        return;
    _save();
}

// Sends the duration and the seven-day schedule as one edit; address, phone and reception state
// are not part of it. A failure leaves m_state alone, so the edits stay on the page for another
// try.
QCoro::Task<void> DesktopClinicScreen::_save() {
    QPointer guard(this);
    m_saving = true;
    render();
    const std::optional<QString> failure =
        co_await m_settings.save(m_state.appointmentDuration, m_state.days);
    if (!guard)
        co_return;
    if (failure)
        MessageBar::showError(*failure);
    else
        MessageBar::showSuccess(u"تم حفظ جدول دوام العيادة بنجاح"_s);
    m_saving = false;
    render();
}

// Refused during a load or a save as well; buildAvailabilityCard() disables the switch on the same
// three flags, so keep the two conditions in step.
void DesktopClinicScreen::setAvailability(bool wanted) {
    if (m_toggling || m_loading || m_saving)
        return;
    _toggle(wanted);
}

// Shows the wanted value before the answer arrives, then takes whatever the result says. If a
// closed clinic is switched on and the result comes back with available false and an error, the
// switch returns to closed and the error is shown.
QCoro::Task<void> DesktopClinicScreen::_toggle(bool wanted) {
    QPointer guard(this);
    // Must be read before the next line overwrites it; the settings object gets it as the value
    // before the change.
    const bool previous = m_state.available;
    m_state.available = wanted; // shown at once
    m_toggling = true;
    render();
    const DesktopClinicToggle result = co_await m_settings.toggle(wanted, previous);
    if (!guard)
        co_return;
    m_state.available = result.available;
    if (result.error)
        MessageBar::showError(*result.error);
    else if (result.available)
        MessageBar::showSuccess(u"تم فتح الاستقبال بنجاح"_s);
    else
        MessageBar::showSuccess(u"تم إغلاق الاستقبال"_s);
    m_toggling = false;
    render();
}

// An index outside the list is ignored. The start and end times are kept when a day is switched
// off, so switching it on again brings back the same hours.
void DesktopClinicScreen::setDayEnabled(int day, bool enabled) {
    if (day < 0 || day >= m_state.days.size())
        return;
    m_state.days[day].enabled = enabled;
    render();
}

void DesktopClinicScreen::chooseDuration() {
    _chooseDuration();
}

QCoro::Task<void> DesktopClinicScreen::_chooseDuration() {
    QPointer guard(this);
    QStringList labels;
    const QList<int> &choices = DesktopClinicSettings::durationChoices();
    for (int minutes : choices)
        labels << QString::number(minutes) + u" دقيقة"_s;
    // Gives -1 when the current duration is not one of the choices.
    const int current = int(choices.indexOf(m_state.appointmentDuration));
    const std::optional<int> picked = co_await Dialogs::choose(
        this, u"مدة الفحص"_s, u"اختر مدة الفحص الافتراضية للمواعيد"_s, labels, current);
    if (!guard || !picked)
        co_return;
    // The dialog returns a position and not minutes; the labels were built in the order of the
    // choices, so the same position finds the value.
    m_state.appointmentDuration = choices.at(*picked);
    render();
}

void DesktopClinicScreen::pickDayTime(int day, bool isStart) {
    if (day < 0 || day >= m_state.days.size())
        return;
    _pickTime(day, isStart);
}

QCoro::Task<void> DesktopClinicScreen::_pickTime(int day, bool isStart) {
    QPointer guard(this);
    // Used before the wait and not after it: a load that ends while the dialog is open replaces
    // the list, and this reference would then point at freed memory. The initial time is copied
    // for that reason.
    const ClinicDay &d = m_state.days.at(day);
    const QTime initial = isStart ? d.start : d.end;
    const QString title =
        DesktopClinicSettings::dayNames().value(day) + u" — "_s + (isStart ? u"من"_s : u"إلى"_s);
    const std::optional<QTime> picked = co_await Dialogs::pickTime(this, title, initial);
    // The index is checked again because the list may have changed length during the dialog. A
    // cancelled dialog leaves the time as it was.
    if (!guard || !picked || day >= m_state.days.size())
        co_return;
    if (isStart)
        m_state.days[day].start = *picked;
    else
        m_state.days[day].end = *picked;
    render();
}

// Picks one of three bodies: loading outranks an error, and an error outranks the content. The new
// body is built from scratch, so scattered updates of single widgets are not needed.
void DesktopClinicScreen::render() {
    if (m_refreshButton)
        m_refreshButton->setEnabled(!m_loading);
    if (m_body) {
        // May run inside a signal of a widget of the old body.
        m_body->hide();
        // Deletion waits for the event loop, and a hidden widget takes no room in the column, so
        // the old body does not push the new one down meanwhile.
        m_body->deleteLater();
    }
    QWidget *body = nullptr;
    if (m_loading) {
        body = ui::card(QString(), this);
        body->setObjectName(u"clinicLoading"_s);
        // The cast relies on ui::card() giving its card a vertical box layout; the other casts of
        // a card's layout here do too.
        auto *row = static_cast<QVBoxLayout *>(body->layout());
        auto *spinner = new CircularProgressIndicator(36, 4, body);
        row->addWidget(spinner, 0, Qt::AlignHCenter);
        row->addWidget(ui::label(u"جاري تحميل بيانات العيادة..."_s, body), 0, Qt::AlignHCenter);
    } else if (m_error) {
        body = ui::messageBlock(
            QString(), *m_error, u"إعادة المحاولة"_s, [this] { reload(); }, this);
        body->setObjectName(u"clinicError"_s);
    } else {
        body = buildContent();
    }
    m_body = body;
    m_column->addWidget(body);
    body->show(); // at once, not on the layout's next turn
}

// The cards are created with the page as parent, and adding them to this column moves them under
// the content widget. They are therefore deleted with the old body and do not pile up on the page.
QWidget *DesktopClinicScreen::buildContent() {
    auto *content = new QWidget(this);
    content->setObjectName(u"clinicContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildAvailabilityCard());
    column->addWidget(buildFigures());
    column->addWidget(buildSchedule());
    auto *save = new ProgressButton(u"حفظ جدول الدوام"_s, content);
    save->setObjectName(u"saveScheduleButton"_s);
    save->setMinimumHeight(44);
    // The button is new after each render(), so its busy look has to come from the flag each time.
    save->setBusy(m_saving, u"جارٍ حفظ التعديلات..."_s);
    save->setEnabled(!m_saving);
    connect(save, &QPushButton::clicked, this, &DesktopClinicScreen::saveSchedule);
    column->addWidget(save);
    column->addStretch(1);
    return content;
}

QWidget *DesktopClinicScreen::buildAvailabilityCard() {
    QWidget *card = ui::card(QString(), this);
    card->setObjectName(u"availabilityCard"_s);
    auto *row = new QHBoxLayout();
    static_cast<QVBoxLayout *>(card->layout())->addLayout(row);
    auto *texts = new QVBoxLayout();
    const bool open = m_state.available;
    auto *title = ui::label(open ? u"الاستقبال مفتوح"_s : u"الاستقبال مغلق"_s, card, true, 2,
                            open ? theme().success : theme().error);
    title->setObjectName(u"availabilityTitle"_s);
    texts->addWidget(title);
    texts->addWidget(ui::label(open ? u"العيادة تستقبل الحجوزات والمرضى الآن"_s
                                    : u"العيادة متوقفة عن استقبال الحجوزات حالياً"_s,
                               card, false, 0, theme().textMuted));
    row->addLayout(texts, 1);
    auto *toggle = new QCheckBox(card);
    toggle->setObjectName(u"availabilitySwitch"_s);
    toggle->setChecked(open);
    toggle->setEnabled(!m_loading && !m_saving && !m_toggling);
    // clicked comes from the user's action and not from setChecked(), so building the card cannot
    // start a toggle.
    connect(toggle, &QCheckBox::clicked, this, [this](bool checked) { setAvailability(checked); });
    row->addWidget(toggle);
    return card;
}

QWidget *DesktopClinicScreen::buildFigures() {
    auto *figures = new QWidget(this);
    auto *row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const auto figure = [&](const QString &name, const QString &title, const QString &value) {
        auto *button = new QPushButton(figures);
        button->setObjectName(name);
        button->setProperty("variant", u"outlined"_s);
        // A push button takes its size from its own text and icon, and this one has neither, so
        // the height for the two labels inside is set by hand.
        button->setMinimumHeight(72);
        auto *column = new QVBoxLayout(button);
        column->addWidget(ui::label(title, button, false, 0, theme().textMuted), 0, Qt::AlignHCenter);
        auto *v = ui::label(value, button, true, 4);
        v->setObjectName(name + u"Value"_s);
        column->addWidget(v, 0, Qt::AlignHCenter);
        row->addWidget(button, 1);
        return button;
    };
    auto *duration =
        figure(u"durationCard"_s, u"مدة الفحص"_s, QString::number(m_state.appointmentDuration) + u" دقيقة"_s);
    connect(duration, &QPushButton::clicked, this, &DesktopClinicScreen::chooseDuration);
    // This card and the next show values without a click handler, so the Tab key passes over them.
    figure(u"workingDaysCard"_s, u"أيام العمل"_s,
           QString::number(DesktopClinicSettings::workingDays(m_state.days)) + u" من 7"_s)
        ->setFocusPolicy(Qt::NoFocus);
    figure(u"weeklyHoursCard"_s, u"ساعات العمل أسبوعياً"_s,
           DesktopClinicSettings::weeklyHoursLabel(DesktopClinicSettings::weeklyMinutes(m_state.days)))
        ->setFocusPolicy(Qt::NoFocus);
    return figures;
}

QWidget *DesktopClinicScreen::buildSchedule() {
    QWidget *card = ui::card(QString(), this);
    card->setObjectName(u"scheduleCard"_s);
    auto *column = static_cast<QVBoxLayout *>(card->layout());
    auto *heading = new QHBoxLayout();
    heading->addWidget(ui::label(u"جدول الدوام الأسبوعي"_s, card, true, 2));
    heading->addStretch(1);
    auto *badge =
        ui::pill(QString::number(DesktopClinicSettings::workingDays(m_state.days)) + u" أيام نشطة"_s,
                 theme().primary, card);
    badge->setObjectName(u"activeDaysBadge"_s);
    heading->addWidget(badge);
    column->addLayout(heading);

    auto *info = new QGridLayout();
    info->addWidget(ui::label(u"عنوان العيادة"_s, card, false, 0, theme().textMuted), 0, 0);
    auto *address = new QLabel(card);
    address->setObjectName(u"clinicAddress"_s);
    setPlainText(address, m_state.address);
    address->setWordWrap(true);
    info->addWidget(address, 0, 1);
    info->addWidget(ui::label(u"هاتف العيادة"_s, card, false, 0, theme().textMuted), 1, 0);
    auto *phone = new QLabel(card);
    phone->setObjectName(u"clinicPhone"_s);
    setPlainText(phone, m_state.phone);
    info->addWidget(phone, 1, 1);
    info->setColumnStretch(1, 1);
    column->addLayout(info);

    // A row's position is the day's index in m_state.days and in dayNames(), so the two lists must
    // keep the same order.
    for (int i = 0; i < m_state.days.size(); ++i) {
        const ClinicDay &day = m_state.days.at(i);
        auto *row = new QWidget(card);
        row->setObjectName(u"day_"_s + day.key);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->addWidget(ui::label(DesktopClinicSettings::dayNames().value(i), row, true));
        if (day.key == u"fri"_s)
            line->addWidget(ui::pill(u"عطلة أسبوعية"_s, theme().amber, row));
        const QString span = day.enabled ? QString(u"من "_s + DesktopClinicSettings::timeText(day.start) +
                                                   u" إلى "_s + DesktopClinicSettings::timeText(day.end))
                                         : u"يوم عطلة"_s;
        auto *hours = ui::label(span, row, false, 0, day.enabled ? theme().textBody : theme().textMuted);
        hours->setObjectName(u"dayHours_"_s + day.key);
        line->addWidget(hours, 1);
        // A day off has no time buttons, though its hours remain in m_state.
        if (day.enabled) {
            auto *from = new QPushButton(u"من"_s, row);
            from->setObjectName(u"dayStart_"_s + day.key);
            from->setProperty("variant", u"outlined"_s);
            // Captures the index and not the day itself, because a load may replace the list;
            // pickDayTime() checks the index.
            connect(from, &QPushButton::clicked, this, [this, i] { pickDayTime(i, true); });
            line->addWidget(from);
            auto *to = new QPushButton(u"إلى"_s, row);
            to->setObjectName(u"dayEnd_"_s + day.key);
            to->setProperty("variant", u"outlined"_s);
            connect(to, &QPushButton::clicked, this, [this, i] { pickDayTime(i, false); });
            line->addWidget(to);
        }
        auto *enabled = new QCheckBox(row);
        enabled->setObjectName(u"daySwitch_"_s + day.key);
        enabled->setChecked(day.enabled);
        connect(enabled, &QCheckBox::clicked, this, [this, i](bool on) { setDayEnabled(i, on); });
        line->addWidget(enabled);
        column->addWidget(row);
    }
    return card;
}

} // namespace velmora
