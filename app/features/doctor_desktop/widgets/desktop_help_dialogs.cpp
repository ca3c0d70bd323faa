/*
 * Builds the about and support cards and opens them in the window's modal layer. Both share one
 * frame: a title row, the content, then a row with the closing button. The about card draws itself
 * twice, first with a progress ring and again once the wait for the server's manifest is over, and
 * the second drawing replaces the whole body. Comparing the installed version with the manifest's
 * minimum and latest ones decides whether a note appears, and only with a note can the update
 * button follow.
 */
#include "desktop_help_dialogs.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/desktop_semver.h"
#include "core/utils/web_links.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/modal_layer.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "platform/platform_services.h"

#include <velmora/build_config.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Finds the layer through the card's direct parent, so a card wrapped in another widget, or shown
// without a layer, ignores the click.
void closeLayerOf(QWidget *card) {
    if (auto *layer = qobject_cast<ModalLayer *>(card->parentWidget()))
        layer->close(0);
}

// A default QColor is invalid and leaves the label its inherited colour. `delta` is added in
// points: a 9 pt font with delta 3 becomes 12 pt.
QLabel *text(const QString &t, QWidget *parent, bool bold = false, qreal delta = 0,
             const QColor &color = {}) {
    auto *l = new QLabel(parent);
    setPlainText(l, t);
    l->setWordWrap(true);
    if (bold || delta != 0) {
        QFont f = l->font();
        f.setBold(bold);
        f.setPointSizeF(f.pointSizeF() + delta);
        l->setFont(f);
    }
    if (color.isValid())
        l->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    return l;
}

// Title row with an icon, the content column, and the one "إغلاق" action.
QVBoxLayout *cardFrame(QWidget *card, const QString &objectName, const QString &title, DesktopIcon icon,
                       int width) {
    card->setObjectName(objectName);
    card->setLayoutDirection(Qt::RightToLeft);
    // A QWidget subclass paints a style sheet background only with this attribute; without it the
    // card would have no white ground.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(u"#%1 { background: white; border-radius: 16px; }"_s.arg(objectName));
    card->setFixedWidth(width);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(12);
    auto *head = new QHBoxLayout();
    auto *glyph = new QLabel(card);
    glyph->setPixmap(desktopIcon(icon, theme().primary, 26).pixmap(26, 26));
    head->addWidget(glyph);
    head->addWidget(text(title, card, true, 3), 1);
    column->addLayout(head);
    // The title row now has index 0, and DesktopAboutCard::render() counts on that when it inserts
    // its body at index 1.
    return column;
}

void addCloseRow(QWidget *card, QVBoxLayout *column) {
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *close = new QPushButton(u"إغلاق"_s, card);
    close->setObjectName(u"helpClose"_s);
    close->setProperty("variant", u"text"_s);
    QObject::connect(close, &QPushButton::clicked, card, [card] { closeLayerOf(card); });
    // Placed ahead of the stretch, so the button sits at the leading edge, the right one in this
    // right-to-left card.
    row->insertWidget(0, close);
    column->addLayout(row);
}

} // namespace

DesktopAboutCard::DesktopAboutCard(QWidget *parent) : QWidget(parent) {
    m_content = cardFrame(this, u"aboutCard"_s, u"حول البرنامج"_s, DesktopIcon::info, 420);
    m_body = new QWidget(this);
    m_content->addWidget(m_body);
    addCloseRow(this, m_content);
    render();
    _load();
}

// A QCoro task starts at the call. Without a registered manifest store nothing suspends, so
// everything here, loaded() included, runs inside the constructor, and isLoading() is already
// false when the caller gets the card.
QCoro::Task<void> DesktopAboutCard::_load() {
    QPointer guard(this);
    m_version = platform().appVersion.trimmed();
    m_build = platform().appBuildNumber.trimmed();
    std::optional<DesktopAppManifestData> manifest;
    if (sl().isRegistered<DesktopAppManifestStore>())
        manifest = co_await sl().get<DesktopAppManifestStore>().prefetch();
    // The card can be closed and destroyed while the manifest is on its way; its members may be
    // touched only after this check.
    if (!guard)
        co_return;
    m_manifest = manifest;
    m_loading = false;
    // The manifest and the loading flag must be set before this, as render() and note() read them.
    // loaded() goes out last so that a listener finds the finished card.
    render();
    emit loaded();
}

// The mandatory note wins over the recommended one. Installed 1.4.0 with minimum 1.5.0 and latest
// 1.6.0 gives the mandatory text ending in 1.5.0; with minimum 1.3.0 it gives the recommended
// text; installed 1.6.0 gives none. Without a manifest both limits are empty and nothing is
// compared.
QString DesktopAboutCard::note() const {
    if (m_loading || m_version.isEmpty())
        return QString();
    const QString latest = m_manifest ? m_manifest->latestVersion.trimmed() : QString();
    const QString minimum =
        m_manifest ? m_manifest->minSupportedVersion.value_or(QString()).trimmed() : QString();
    if (!minimum.isEmpty() && compareDesktopSemver(m_version, minimum) < 0)
        return u"يتطلب الخادم تحديثاً إلزامياً. الحد الأدنى: "_s + minimum;
    if (!latest.isEmpty() && compareDesktopSemver(latest, m_version) > 0)
        return u"توفرت نسخة جديدة. يُنصح بالتحديث للاستفادة من التحسينات وإصلاحات الأمان."_s;
    return QString();
}

void DesktopAboutCard::render() {
    // Takes the old labels and the old update button with it, hence the reset of m_update, which
    // would otherwise point to a deleted button.
    delete m_body;
    m_update = nullptr;
    m_body = new QWidget(this);
    m_body->setObjectName(u"aboutBody"_s);
    m_content->insertWidget(1, m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_loading) {
        column->addWidget(new CircularProgressIndicator(32, 4, m_body), 0, Qt::AlignHCenter);
        return;
    }
    const QString hero =
        m_manifest && m_manifest->heroTitle ? *m_manifest->heroTitle : u"ZAN DOCTOR — سطح المكتب"_s;
    auto *title = text(hero, m_body, true, 2);
    title->setObjectName(u"aboutTitle"_s);
    column->addWidget(title);
    column->addWidget(
        text(u"منظومة طبية لإدارة العيادة والطابور والمرضى، مع عمل محلي ومزامنة آمنة مع الخادم."_s, m_body,
             false, 0, theme().textMuted));
    // Version 1.4.0 with build 12 reads 1.4.0 (12). A dash stands for an unknown version, and the
    // build is then left out too.
    const QString installed = m_version.isEmpty() ? u"—"_s : m_version + u" ("_s + m_build + u")"_s;
    auto *chip1 = text(u"نسخة التطبيق الحالية: "_s + installed, m_body);
    chip1->setObjectName(u"aboutInstalled"_s);
    column->addWidget(chip1);
    const QString latest = m_manifest ? m_manifest->latestVersion.trimmed() : QString();
    auto *chip2 = text(u"آخر نسخة معلنة على الخادم: "_s + (latest.isEmpty() ? u"—"_s : latest), m_body);
    chip2->setObjectName(u"aboutLatest"_s);
    column->addWidget(chip2);
    const QString n = note();
    if (!n.isEmpty()) {
        auto *noteLabel = text(n, m_body, true, 0, theme().amber.darker(140));
        noteLabel->setObjectName(u"aboutNote"_s);
        column->addWidget(noteLabel);
        const QString download =
            m_manifest ? m_manifest->downloadUrl.value_or(QString()).trimmed() : QString();
        if (isOfferableDownloadUrl(download)) {
            m_update = new QPushButton(u"تحديث النظام (تحميل)"_s, m_body);
            m_update->setObjectName(u"aboutUpdateButton"_s);
            connect(m_update, &QPushButton::clicked, this, [download] { openWebUrl(download); });
            column->addWidget(m_update, 0, Qt::AlignLeading);
        }
    }
    // A widget made under a card already shown stays hidden until the next turn of the event loop,
    // so the card would be sized without it and cut its content off.
    m_body->show();
    // Size first, then centre: recentre() has to work with the new height. The width was fixed by
    // cardFrame().
    adjustSize();
    if (auto *layer = qobject_cast<ModalLayer *>(parentWidget()))
        layer->recentre(); // the content grew
}

DesktopSupportCard::DesktopSupportCard(QWidget *parent) : QWidget(parent) {
    QVBoxLayout *column = cardFrame(this, u"supportCard"_s, u"الدعم الفني"_s, DesktopIcon::profile, 420);
    column->addWidget(text(u"تواصل معنا لأي استفسار أو مساعدة في استخدام البرنامج."_s, this));
    // Adds one row per contact value. The copy button's object name is the value's name plus Copy,
    // as in supportEmailCopy, and its slot comes in as a member pointer.
    const auto row = [&](const QString &label, const QString &value, const QString &name,
                         void (DesktopSupportCard::*copy)()) {
        auto *line = new QHBoxLayout();
        line->addWidget(text(label, this, true));
        auto *v = text(value, this);
        v->setObjectName(name);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(v, 1);
        auto *button = new QToolButton(this);
        button->setObjectName(name + u"Copy"_s);
        // Drawn: no font here can be assumed to have a copy sign.
        button->setIcon(desktopIcon(DesktopIcon::copy, theme().primary, 18));
        button->setToolTip(u"نسخ"_s);
        connect(button, &QToolButton::clicked, this, copy);
        line->addWidget(button);
        column->addLayout(line);
    };
    row(u"البريد الإلكتروني"_s, QString::fromUtf8(build::kSupportEmail), u"supportEmail"_s,
        &DesktopSupportCard::copyEmail);
    row(u"رقم الهاتف"_s, QString::fromUtf8(build::kSupportDialogPhoneNumber), u"supportPhone"_s,
        &DesktopSupportCard::copyPhone);
    addCloseRow(this, column);
}

void DesktopSupportCard::copyEmail() {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(build::kSupportEmail));
    MessageBar::showSuccess(u"تم نسخ البريد"_s, 4000);
}

void DesktopSupportCard::copyPhone() {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(build::kSupportDialogPhoneNumber));
    MessageBar::showSuccess(u"تم نسخ الرقم"_s, 4000);
}

// The card is made without a parent. Its closing button and its centring work only once a
// ModalLayer is its direct parent.
QCoro::Task<void> showDesktopAboutDialog(QWidget *context) {
    auto *card = new DesktopAboutCard();
    const Dialogs::Request description{u"about"_s, u"حول البرنامج"_s, QString(), {u"إغلاق"_s}};
    co_await Dialogs::showInLayer(context, card, description);
}

QCoro::Task<void> showDesktopSupportDialog(QWidget *context) {
    auto *card = new DesktopSupportCard();
    const Dialogs::Request description{u"support"_s,
                                       u"الدعم الفني"_s,
                                       u"تواصل معنا لأي استفسار أو مساعدة في استخدام البرنامج."_s,
                                       {u"إغلاق"_s}};
    co_await Dialogs::showInLayer(context, card, description);
}

} // namespace velmora
