/*
 * Shows one patient at a time by swapping a single page widget: a placeholder, a spinner, an error
 * with a retry button, or the full record. Each show method builds a fresh page and passes it to
 * setPage, which retires the one before. The full record is a scrolling column of cards built once
 * from a Content value, so changed data needs another showContent call. Clicks on retry, document
 * and reprint buttons leave as signals, and the owner decides what follows. The static helpers
 * turn raw server values into the labels and colours used on the cards.
 */
#include "desktop_patient_detail_panel.h"

#include "core/constants/desktop_theme.h"

#include "core/widgets/progress_indicators.h"
#include "desktop_avatar_cache.h"
#include "desktop_patients_list_model.h"
#include "desktop_patients_widgets.h"
#include "features/doctor_desktop/repository/patient_document_content.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace velmora::patients_ui;

namespace {

// These references are bound during static initialization, so theme() must not depend on main()
// having started.
const QColor &kMuted = theme().textMuted;
const QColor &kBlue = theme().accent;
const QColor &kGreen = theme().green;
const QColor &kAmber = theme().amber;
const QColor &kRed = theme().red;
const QColor &kGrey = theme().neutral;
const QColor &kPurple = theme().purple;
const QColor &kSky = theme().sky;

// Missing, empty and whitespace-only values all give the dash. Other text comes back untrimmed,
// because the trim is only part of the test.
QString orDash(const std::optional<QString> &value) {
    return value && !value->trimmed().isEmpty() ? *value : u"—"_s;
}

// "O+" inside an Arabic line would show as "+O": keep it left to right.
QString isolatedLtr(const QString &text) {
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Both are invisible, and without
    // the closing mark the isolate would run on to the end of the paragraph.
    return QChar(0x2066) + text + QChar(0x2069);
}

// Draws a round picture of `side` logical pixels: the photo if there is one, otherwise the letter
// on a tinted disc. The bitmap is sized in device pixels, so at a ratio of 1.5 a side of 64
// allocates 96 by 96 pixels.
QPixmap circleAvatar(const QPixmap &photo, const QString &letter, int side, qreal dpr) {
    QPixmap out(QSize(side, side) * dpr);
    // With the ratio set before the painter starts, the drawing below can stay in logical units.
    // The transparent fill is needed because a new pixmap holds undefined pixels and the corners
    // outside the circle are never painted.
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, side, side);
    if (!photo.isNull()) {
        QPainterPath clip;
        clip.addEllipse(r);
        p.setClipPath(clip);
        p.drawPixmap(r.toRect(), photo);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(theme().accentTint);
        p.drawEllipse(r);
        QFont f = p.font();
        f.setBold(true);
        // The letter takes half the circle's height, 32 pixels for the 64-pixel banner.
        f.setPixelSize(side / 2);
        p.setFont(f);
        p.setPen(theme().primary);
        p.drawText(r, Qt::AlignCenter, letter);
    }
    return out;
}

} // namespace

// `avatars` may be null, in which case the banner falls back to the letter. The constructor ends
// by showing the placeholder, so there is a page from the start.
DesktopPatientDetailPanel::DesktopPatientDetailPanel(DesktopAvatarCache *avatars, QWidget *parent)
    : QWidget(parent), m_avatars(avatars), m_layout(new QVBoxLayout(this)) {
    setObjectName(u"patientDetailPanel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_avatars) {
        connect(m_avatars, &DesktopAvatarCache::avatarLoaded, this, [this](const QString &url) {
            if (m_bannerAvatar && url == m_bannerAvatarUrl)
                m_bannerAvatar->setPixmap(circleAvatar(m_avatars->pixmap(url), {}, 64, devicePixelRatioF()));
        });
    }
    showPlaceholder();
}

// Makes `page` the one visible page. It must be a new widget: passing the current page again would
// schedule it for deletion and then put it back in the layout.
void DesktopPatientDetailPanel::setPage(QWidget *page) {
    if (m_page) {
        // Deletion waits for the event loop, so the old page is hidden and taken out of the layout
        // first; otherwise both pages could share the panel for a moment. The wait itself matters
        // because the swap may be started by a button on the old page, whose click handler is
        // still running.
        m_page->hide();
        m_layout->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_bannerAvatar = nullptr;
    m_bannerAvatarUrl.clear();
    m_page = page;
    m_layout->addWidget(page);
}

void DesktopPatientDetailPanel::showPlaceholder() {
    auto *block = messageBlock(
        u"اختر مريضاً من القائمة"_s,
        u"ستظهر هنا البيانات الشخصية والملف الصحي\nوآخر المواعيد والإجراءات السريعة."_s, {}, {}, this);
    block->setObjectName(u"patientDetailPlaceholder"_s);
    setPage(block);
}

void DesktopPatientDetailPanel::showLoading() {
    auto *page = new QWidget(this);
    page->setObjectName(u"patientDetailLoading"_s);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new CircularProgressIndicator(40, 4, page), 0, Qt::AlignCenter);
    column->addStretch(1);
    setPage(page);
}

// The retry button only emits retryRequested. The error page stays up until the owner calls
// another show method.
void DesktopPatientDetailPanel::showError(const QString &text) {
    auto *block = messageBlock(
        u"تعذر التحميل"_s, text, u"إعادة المحاولة"_s, [this] { emit retryRequested(); }, this);
    block->setObjectName(u"patientDetailError"_s);
    setPage(block);
}

void DesktopPatientDetailPanel::showContent(const Content &content) {
    setPage(buildContent(content));
}

// Finds the buttons by the object name that buildContent gives them, so the two strings must stay
// equal. The list is empty when the current page is not a record or was built without quick
// actions.
QList<QPushButton *> DesktopPatientDetailPanel::documentCards() const {
    QList<QPushButton *> out;
    if (m_page) {
        for (QPushButton *b : m_page->findChildren<QPushButton *>(u"patientDocumentCard"_s))
            out << b;
    }
    return out;
}

// Holds only the history entries that got a reprint button, so an index in this list need not
// match the index in Content::history.
QList<QPushButton *> DesktopPatientDetailPanel::historyRecordButtons() const {
    return m_page ? m_page->findChildren<QPushButton *>(u"patientHistoryReopen"_s) : QList<QPushButton *>();
}

// Returns three values in a fixed order: prescriptions, visits, appointments. The first two prefer
// the server's count and fall back to the history when that count is below 1. With both counts at
// 0 and five history records, two of them with the prescription word in docType, the result starts
// "2", "5".
QStringList DesktopPatientDetailPanel::figureValues(const Content &c) {
    qsizetype prescriptionRecords = 0;
    for (const auto &record : c.history) {
        if (record.docType.contains(u"وصفة"_s))
            ++prescriptionRecords;
    }
    const auto prescriptions =
        c.detail.prescriptionsCount >= 1 ? c.detail.prescriptionsCount : prescriptionRecords;
    const auto visits = c.detail.visitsCount >= 1 ? c.detail.visitsCount : c.history.size();
    return {QString::number(prescriptions), QString::number(visits),
            QString::number(c.detail.recentAppointments.size())};
}

// An absent gender compares unequal to both strings, so it ends at the dash just like an unknown
// value. The match is exact, so "Male" gives the dash too.
QString DesktopPatientDetailPanel::genderLabel(const std::optional<QString> &gender) {
    if (gender == u"male"_s)
        return u"ذكر"_s;
    if (gender == u"female"_s)
        return u"أنثى"_s;
    return u"—"_s;
}

// A status not listed here is shown as received, so a new server value stays visible instead of
// vanishing.
QString DesktopPatientDetailPanel::appointmentStatusLabel(const QString &status) {
    if (status == u"pending"_s)
        return u"قيد الانتظار"_s;
    if (status == u"approved"_s)
        return u"مؤكد"_s;
    if (status == u"cancelled"_s)
        return u"ملغى"_s;
    if (status == u"completed"_s)
        return u"مكتمل"_s;
    if (status == u"no_show"_s)
        return u"لم يحضر"_s;
    return status;
}

// "no_show" has a label of its own but no colour of its own: it shares the grey of unknown
// statuses.
QColor DesktopPatientDetailPanel::appointmentStatusColor(const QString &status) {
    if (status == u"approved"_s)
        return kGreen;
    if (status == u"pending"_s)
        return kAmber;
    if (status == u"cancelled"_s)
        return kRed;
    if (status == u"completed"_s)
        return kBlue;
    return kGrey;
}

// Looks for a word inside docType rather than an exact value, so longer titles still match. The
// first match wins, and everything else, prescriptions included, is blue.
QColor DesktopPatientDetailPanel::historyChipColor(const QString &docType) {
    if (docType.contains(u"مختبر"_s))
        return kGreen;
    if (docType.contains(u"أشعة"_s))
        return kPurple;
    if (docType.contains(u"سونار"_s))
        return kSky;
    return kBlue;
}

// Parses an ISO timestamp, with or without milliseconds, and shows it in the computer's time zone.
// "2024-03-05T10:00:00Z" on a machine at UTC+3 becomes "2024/03/05  13:00". A string without an
// offset is taken as local time already, so its hour does not move. Text that cannot be parsed
// gives the dash.
QString DesktopPatientDetailPanel::historyTimeText(const QString &createdAt) {
    QDateTime t = QDateTime::fromString(createdAt.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return u"—"_s;
    t = t.toLocalTime();
    // Western digits whatever the interface locale.
    return QLocale::c().toString(t, u"yyyy/MM/dd  HH:mm"_s);
}

// Builds the whole record page and returns it without placing it in the panel's layout; that is
// setPage's job. The sections are added from top to bottom in the order of their numbers, and some
// are left out depending on the flags in `c`. Nothing built here may keep a reference to `c`,
// since the widgets outlive the call.
QWidget *DesktopPatientDetailPanel::buildContent(const Content &c) {
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"patientDetailContent"_s);
    // Lets the body follow the width of the viewport; without it the cards would keep their own
    // size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);
    const DoctorPatientProfile &profile = c.detail.profile;

    // 1. Banner.
    {
        auto *banner = card({}, body);
        banner->setObjectName(u"patientBanner"_s);
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        auto *avatar = new QLabel(banner);
        avatar->setFixedSize(64, 64);
        const QString url = profile.avatarUrl.value_or(QString());
        // A photo not yet in memory comes back null here while its download starts, so the banner
        // first shows the letter.
        const QPixmap photo = m_avatars && !url.isEmpty() ? m_avatars->pixmap(url) : QPixmap();
        avatar->setPixmap(circleAvatar(photo, DesktopPatientsListModel::avatarLetter(profile.name), 64,
                                       devicePixelRatioF()));
        row->addWidget(avatar, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *name = label(profile.name, banner, true, 5);
        name->setObjectName(u"patientDetailName"_s);
        texts->addWidget(name);
        auto *pills = new QHBoxLayout;
        pills->setSpacing(6);
        // The isolate marks keep a leading plus sign or digit groups of the phone number in order
        // inside right-to-left text.
        pills->addWidget(pill(QChar(0x2066) + profile.phone + QChar(0x2069), kBlue, banner));
        if (profile.email && !profile.email->isEmpty())
            pills->addWidget(pill(*profile.email, kSky, banner));
        pills->addWidget(profile.isActive ? pill(u"حساب نشط"_s, kGreen, banner)
                                          : pill(u"غير نشط"_s, kGrey, banner));
        pills->addStretch(1);
        texts->addLayout(pills);
        row->addLayout(texts, 1);
        // QLayout itself has no addLayout, hence the cast. It relies on card() installing a
        // QVBoxLayout; with another layout type the cast would be undefined behaviour. The same
        // holds for the other casts in this method.
        static_cast<QVBoxLayout *>(banner->layout())->addLayout(row);
        column->addWidget(banner);
        m_bannerAvatar = avatar;
        m_bannerAvatarUrl = url;
    }

    // 2-4. Notices.
    if (c.isPendingRegistration) {
        // The three notices are tested independently, so a pending registration that also has an
        // error and comes from the cache shows all of them, in this order.
        auto *n = notice(
            u"طلب إنشاء محفوظ على الجهاز — سيُرفع للخادم تلقائياً عند توفر الإنترنت. يمكنك الطباعة وحفظ السجل المحلي؛ تُرفع الوصفة للخادم عند الاتصال (التحويلات تُحفظ محلياً حتى يتوفر رفعها من الخادم)."_s,
            kAmber, body);
        n->setObjectName(u"patientPendingNotice"_s);
        column->addWidget(n);
    }
    if (c.registrationLastError && !c.registrationLastError->isEmpty()) {
        auto *n = notice(*c.registrationLastError, kRed, body);
        n->setObjectName(u"patientRegistrationError"_s);
        column->addWidget(n);
    }
    if (c.fromCache) {
        auto *n = notice(u"ملف محفوظ محلياً — قد لا يعكس آخر التعديلات على الخادم."_s, kSky, body);
        n->setObjectName(u"patientCachedNotice"_s);
        column->addWidget(n);
    }

    // 5. The doctor's quick document actions.
    if (c.showQuickActions) {
        auto *slot = card(u"إجراءات سريعة"_s, body);
        slot->setObjectName(u"patientQuickActionsSlot"_s);
        slot->layout()->addWidget(label(u"يختار قالب الفيلموره المناسب"_s, slot, false, -0.5, kMuted));
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        // The array order is the order of the buttons on screen. Another document kind needs an
        // entry here and a larger array size.
        const std::array<std::pair<PatientDocKind, QString>, 4> cards{{
            {PatientDocKind::prescription, u"تشخيص\nوعلاج"_s},
            {PatientDocKind::lab, u"تحويل\nمختبر"_s},
            {PatientDocKind::xray, u"تحويل\nأشعة"_s},
            {PatientDocKind::ultrasound, u"تحويل\nسونار"_s},
        }};
        for (const auto &[kind, text] : cards) {
            const QColor color = patientDocKindInfo(kind).color;
            auto *button = new QPushButton(text, slot);
            button->setObjectName(u"patientDocumentCard"_s);
            button->setCursor(Qt::PointingHandCursor);
            button->setMinimumHeight(64);
            // %1 is used for both the text and the border, %2 for the hover background.
            // lighter(185) scales the colour's brightness by 1.85 and takes any excess out of its
            // saturation, which gives a pale tint of the same hue.
            button->setStyleSheet(
                u"QPushButton { color: %1; background: white; border: 1.5px solid %1;"
                " border-radius: 12px; padding: 8px; font-weight: bold; }"
                "QPushButton:hover { background: %2; }"_s.arg(color.name(), color.lighter(185).name()));
            // The lambda keeps its own copy of the kind, because the array is gone by the time a
            // click arrives. A plain variable is used since structured bindings could not be
            // captured before C++20.
            const PatientDocKind chosen = kind;
            connect(button, &QPushButton::clicked, this, [this, chosen] { emit documentRequested(chosen); });
            row->addWidget(button, 1);
        }
        static_cast<QVBoxLayout *>(slot->layout())->addLayout(row);
        column->addWidget(slot);
    }

    // 6. Figures.
    {
        const QStringList values = figureValues(c);
        const QStringList titles{u"الوصفات"_s, u"الزيارات"_s, u"المواعيد"_s};
        // Values, titles and colours are matched by index, so all three lists must keep the order
        // of figureValues and hold at least the three entries the loop reads.
        const QList<QColor> colors{kBlue, kGreen, kPurple};
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        for (int i = 0; i < 3; ++i) {
            auto *figure = card({}, body);
            figure->setObjectName(u"patientFigure"_s);
            auto *value = label(values[i], figure, true, 8, colors[i]);
            value->setObjectName(u"patientFigureValue"_s);
            value->setAlignment(Qt::AlignCenter);
            auto *title = label(titles[i], figure, false, 0, kMuted);
            title->setAlignment(Qt::AlignCenter);
            figure->layout()->addWidget(value);
            figure->layout()->addWidget(title);
            row->addWidget(figure, 1);
        }
        column->addLayout(row);
    }

    // 7. Health file.
    {
        auto *health = card(u"الملف الصحي"_s, body);
        health->setObjectName(u"patientHealthFile"_s);
        // The medical part is optional as a whole. When it is absent one line replaces the grid,
        // and `m` below is bound only once it is known to exist.
        if (!profile.patient) {
            health->layout()->addWidget(label(u"لم يُكمَل الملف الصحي بعد."_s, health, false, 0, kMuted));
        } else {
            const DoctorPatientMedical &m = *profile.patient;
            auto *grid = new QGridLayout;
            grid->setHorizontalSpacing(16);
            grid->setVerticalSpacing(8);
            // The blood type is isolated after orDash, so a missing value still shows as a dash.
            const QList<std::pair<QString, QString>> items{
                {u"تاريخ الميلاد"_s, orDash(m.dateOfBirth)},         {u"الجنس"_s, genderLabel(m.gender)},
                {u"فصيلة الدم"_s, isolatedLtr(orDash(m.bloodType))}, {u"الحساسية"_s, orDash(m.allergies)},
                {u"أمراض مزمنة"_s, orDash(m.chronicDiseases)},       {u"طوارئ"_s, orDash(m.emergencyContact)},
                {u"هاتف طوارئ"_s, orDash(m.emergencyPhone)},
            };
            for (int i = 0; i < items.size(); ++i) {
                auto *cell = new QVBoxLayout;
                cell->setSpacing(2);
                cell->addWidget(label(items[i].first, health, false, -1, kMuted));
                cell->addWidget(label(items[i].second, health, true));
                // Fills two columns row by row. The seventh item, index 6, lands in row 3, column
                // 0, and leaves the cell beside it empty.
                grid->addLayout(cell, i / 2, i % 2);
            }
            static_cast<QVBoxLayout *>(health->layout())->addLayout(grid);
        }
        column->addWidget(health);
    }

    // 8. Recent appointments.
    {
        auto *appointments = card(u"آخر المواعيد معك"_s, body);
        appointments->setObjectName(u"patientAppointments"_s);
        if (c.detail.recentAppointments.isEmpty()) {
            appointments->layout()->addWidget(
                label(u"لا توجد مواعيد مسجلة."_s, appointments, false, 0, kMuted));
        }
        for (const auto &a : c.detail.recentAppointments) {
            // One colour serves both the dot and the status pill, so the two cannot disagree.
            const QColor color = appointmentStatusColor(a.status);
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            auto *dot = new QLabel(appointments);
            dot->setFixedSize(10, 10);
            dot->setStyleSheet(u"background: %1; border-radius: 5px;"_s.arg(color.name()));
            row->addWidget(dot, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            // A missing date becomes a dash and a missing time becomes nothing, so an appointment
            // without either still has a line.
            auto *when =
                label(a.appointmentDate.value_or(u"—"_s) + u"  "_s + a.appointmentTime.value_or(QString()),
                      appointments, true);
            when->setObjectName(u"appointmentWhen"_s);
            texts->addWidget(when);
            if (a.reason && !a.reason->isEmpty()) {
                auto *reason = label(*a.reason, appointments, false, -0.5, kMuted);
                // Two lines at most.
                reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2 + 2);
                texts->addWidget(reason);
            }
            row->addLayout(texts, 1);
            auto *status = pill(appointmentStatusLabel(a.status), color, appointments);
            status->setObjectName(u"appointmentStatus"_s);
            row->addWidget(status, 0, Qt::AlignTop);
            static_cast<QVBoxLayout *>(appointments->layout())->addLayout(row);
        }
        column->addWidget(appointments);
    }

    // 9. Saved medical history.
    {
        auto *history = card(u"السجل الطبي المحفوظ"_s, body);
        history->setObjectName(u"patientHistory"_s);
        // Counts the whole history, which can be more than the number of entries drawn below.
        auto *count =
            label(u"عدد السجلات: "_s + QString::number(c.history.size()), history, false, -0.5, kMuted);
        count->setObjectName(u"patientHistoryCount"_s);
        history->layout()->addWidget(count);
        if (c.history.isEmpty()) {
            history->layout()->addWidget(label(u"لا يوجد سجل محفوظ بعد."_s, history, false, 0, kMuted));
            history->layout()->addWidget(
                label(u"بعد الطباعة اضغط "_s + u"\"حفظ التشخيص بالسجل\""_s + u" ليظهر هنا."_s, history, false,
                      0, kMuted));
        }
        // Caps the widgets built for a long history. Entries are taken from the front in the order
        // given, with no sorting here, so the caller's order decides which ones are seen. The
        // explicit template argument lets std::min compare the list size with a constant that may
        // have another integer type.
        const auto shown = std::min<qsizetype>(c.history.size(), kShownHistoryRecords);
        for (qsizetype i = 0; i < shown; ++i) {
            const PatientMedicalRecordEntry &record = c.history.at(i);
            auto *entry = new QWidget(history);
            entry->setObjectName(u"patientHistoryRecord"_s);
            auto *entryColumn = new QVBoxLayout(entry);
            entryColumn->setContentsMargins(0, 6, 0, 6);
            entryColumn->setSpacing(4);
            auto *head = new QHBoxLayout;
            head->addWidget(pill(record.docType, historyChipColor(record.docType), entry));
            head->addStretch(1);
            // A record of a known kind opens its document again, to print it once more.
            if (!c.isPendingRegistration && patientDocKindOfRecord(record)) {
                // Pending registrations get no reprint button, whatever the kind of the record.
                auto *reopen = new QPushButton(u"طباعة"_s, entry);
                reopen->setObjectName(u"patientHistoryReopen"_s);
                reopen->setProperty("variant", u"text"_s);
                reopen->setCursor(Qt::PointingHandCursor);
                // `record` is captured by value although it is a reference here: the click can
                // come long after the caller's Content is gone.
                connect(reopen, &QPushButton::clicked, this, [this, record] { emit recordReopened(record); });
                head->addWidget(reopen);
            }
            head->addWidget(label(historyTimeText(record.createdAt), entry, false, -1, kMuted));
            entryColumn->addLayout(head);
            if (!record.context.trimmed().isEmpty())
                entryColumn->addWidget(label(u"السياق: "_s + record.context, entry, false, -0.5, kMuted));
            // The heading and its text are added together, so a blank diagnosis leaves no lone
            // heading. The same goes for the treatment below.
            if (!record.diagnosis.trimmed().isEmpty()) {
                entryColumn->addWidget(label(u"التشخيص"_s, entry, true, -0.5));
                entryColumn->addWidget(label(record.diagnosis, entry));
            }
            if (!record.treatment.trimmed().isEmpty()) {
                entryColumn->addWidget(label(u"العلاج / الإجراء"_s, entry, true, -0.5));
                entryColumn->addWidget(label(record.treatment, entry));
            }
            history->layout()->addWidget(entry);
        }
        column->addWidget(history);
    }
    // Takes up the spare height, so a short record keeps its cards at the top instead of spreading
    // them out.
    column->addStretch(1);
    // The scroll area takes ownership of the body, so deleting the page later removes every card
    // with it.
    scroll->setWidget(body);
    return scroll;
}

} // namespace velmora
