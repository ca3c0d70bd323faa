/*
 * Builds the page on which a new patient is registered, and takes its content from typed text to a
 * saved or queued registration. The widgets hold most of the form; gender, blood type and the
 * picked birth date are mirrored in members, and change signals feed the refresh methods that
 * redraw the counter, password meter and quick-choice chips. A press on save validates, collects
 * the body, hands it with an idempotency key to the registration service and then acts on the road
 * the outcome names. Both successful endings go through one completion step, which may destroy the
 * page, so code that continues after a wait or a callback first checks a QPointer.
 */
#include "desktop_add_patient_screen.h"

#include "core/constants/desktop_theme.h"

#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "desktop_patients_widgets.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace velmora::patients_ui;

namespace {

// These are references bound once, at static initialisation, and not looked up again on each use.
const QColor &kMuted = theme().textMuted;
const QColor &kRed = theme().red;
const QColor &kGreen = theme().green;
const QColor &kAmber = theme().amber;
const QColor &kSky = theme().sky;
const QColor &kGrey = theme().neutral;
const QColor &kLightGrey = theme().divider;

// Turns blank input into an absent value, so a field holding only spaces counts as not given. For
// example "  Ali " becomes "Ali", while "   " becomes nullopt.
std::optional<QString> trimmedOrAbsent(const QString &text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The star only marks the field for the reader; what is really demanded is decided in _validate().
QLabel *fieldLabel(const QString &text, bool required, QWidget *parent) {
    return label(required ? text + u" *"_s : text, parent, true, -0.5);
}

// Hidden from the start, so the empty line takes no room in the layout until _validate() gives it
// a text.
QLabel *errorLabel(QWidget *parent) {
    auto *l = label({}, parent, false, -1, kRed);
    l->hide();
    return l;
}

// A labelled text input with its (hidden) validation line under it, added to `layout`.
// Object names: `objectName` for the input, `objectName` + "Error" for the line.
std::pair<QLineEdit *, QLabel *> addTextField(QVBoxLayout *layout, QWidget *section, const QString &text,
                                              bool required, const QString &objectName) {
    // The order of the addWidget calls is the order on screen: caption, input, error line. The
    // pair returns input first and error second, which the std::tie calls in _buildUi() rely on.
    layout->addWidget(fieldLabel(text, required, section));
    auto *edit = new QLineEdit(section);
    edit->setObjectName(objectName);
    layout->addWidget(edit);
    auto *error = errorLabel(section);
    error->setObjectName(objectName + u"Error"_s);
    layout->addWidget(error);
    return {edit, error};
}

// Clicking the read-only date field opens the picker, like its calendar button.
class ClickFilter : public QObject {
  public:
    // The parent owns the filter. Here it is the date field itself, so filter and field end
    // together and the callback can't outlive the widget it watches.
    ClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick)) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Reacts to the release, not the press, so the dialog opens when the click is finished.
        // Any mouse button counts, because the button is not examined.
        if (event->type() == QEvent::MouseButtonRelease)
            m_onClick();
        // The event is passed on rather than swallowed, so the line edit still handles the click
        // in its usual way, such as taking the focus.
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_onClick;
};

} // namespace

// m_registration is built from m_user, not from the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so m_user has to be declared
// before m_registration.
DesktopAddPatientScreen::DesktopAddPatientScreen(UserModel user, std::function<void()> onCompleted,
                                                 QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_onCompleted(std::move(onCompleted)),
      m_registration(sl().get<DoctorPatientsRepository>(), sl().get<DesktopSyncStatusService>(), m_user.id,
                     m_user.isSecretary()) {
    setObjectName(u"desktopAddPatientScreen"_s);
    // This has to come first: the refresh calls below dereference the widgets it creates, and the
    // entrance animation walks the section list it fills. The refreshes then bring the empty form
    // to its first consistent look.
    _buildUi();
    _refreshProgress();
    _refreshPassword();
    _refreshQuickChoices();
    _startEntranceAnimation();
}

DesktopAddPatientScreen::~DesktopAddPatientScreen() = default;

// ---- Rules ----

QColor DesktopAddPatientScreen::passwordStrengthColor(int score) {
    // Scores 1 to 4 each have a colour. Everything else, including 0 for a password that earns no
    // point, falls to grey.
    switch (score) {
    case 1:
        return kRed;
    case 2:
        return kAmber;
    case 3:
        return kSky;
    case 4:
        return kGreen;
    default:
        return kGrey;
    }
}

// ---- Form state ----

int DesktopAddPatientScreen::completedFields() const {
    // Counts ten texts plus the gender, so the result runs from 0 to 11. With a name, a phone
    // number and a blood type chosen it returns 3. Texts are trimmed first, so spaces alone don't
    // count.
    int n = 0;
    for (const QString &text :
         {m_name->text(), m_phone->text(), m_email->text(), m_password->text(), m_birth->text(), m_bloodType,
          m_allergies->toPlainText(), m_chronic->toPlainText(), m_emergencyContact->text(),
          m_emergencyPhone->text()}) {
        if (!text.trimmed().isEmpty())
            ++n;
    }
    // Gender is counted apart from the texts. The "unspecified" chip stores an empty string and
    // therefore adds nothing.
    if (!m_gender.isEmpty())
        ++n;
    return n;
}

// Name and phone are passed as plain trimmed strings, since _validate() has run before submit()
// calls this. The other fields are optional and go in as absent when blank, so an untouched field
// is not sent on as an empty text.
Json DesktopAddPatientScreen::buildBody() const {
    CreatePatientFields f;
    f.name = m_name->text().trimmed();
    f.phone = m_phone->text().trimmed();
    f.email = trimmedOrAbsent(m_email->text());
    f.password = trimmedOrAbsent(m_password->text());
    // The date is taken from the text of the read-only field, which setBirthDate() writes as
    // yyyy-MM-dd. Changing the format shown there changes what is put into the body too.
    f.dateOfBirth = trimmedOrAbsent(m_birth->text());
    f.gender = trimmedOrAbsent(m_gender);
    f.bloodType = trimmedOrAbsent(m_bloodType);
    f.allergies = trimmedOrAbsent(m_allergies->toPlainText());
    f.chronicDiseases = trimmedOrAbsent(m_chronic->toPlainText());
    f.emergencyContact = trimmedOrAbsent(m_emergencyContact->text());
    f.emergencyPhone = trimmedOrAbsent(m_emergencyPhone->text());
    return DoctorPatientsRepository::buildCreatePatientBody(f);
}

void DesktopAddPatientScreen::setGender(const QString &gender) {
    m_gender = gender;
    // The ids are the positions of the chips in _buildUi(): 0 unspecified, 1 male, 2 female.
    // Reordering the chips there means changing this mapping as well.
    const int id = gender == u"male"_s ? 1 : gender == u"female"_s ? 2 : 0;
    // setChecked() does not emit clicked, so checking the chip from here does not call setGender()
    // again. The exclusive group unchecks the previous chip.
    if (auto *button = m_genderGroup->button(id))
        button->setChecked(true);
    _refreshProgress();
}

void DesktopAddPatientScreen::setBloodType(const QString &bloodType) {
    const int index = m_blood->findData(bloodType);
    // An empty type selects no entry, so the placeholder is shown instead of the "unspecified"
    // item at index 0. A type that is not in the list gives -1 from findData() and ends the same
    // way.
    m_blood->setCurrentIndex(bloodType.isEmpty() && index == 0 ? -1 : index);
    // Set here as well as in the combo's signal handler, because the signal does not fire when the
    // index stays as it was. An unknown type is stored as empty, matching the cleared selection.
    m_bloodType = index >= 0 ? bloodType : QString();
    _refreshProgress();
}

void DesktopAddPatientScreen::setBirthDate(const QDate &date) {
    // An invalid date leaves the earlier date, text and age as they are; clearing is done by
    // clearForm().
    if (!date.isValid())
        return;
    // The date is kept next to its text so that the picker can open on it again without parsing.
    m_birthDate = date;
    // The C locale gives ASCII digits whatever the interface language is. That matters because
    // buildBody() sends this very text.
    m_birth->setText(QLocale::c().toString(date, u"yyyy-MM-dd"_s));
    // The age is worked out against Clock, the same source that limits the picker, so both agree
    // on which day is today.
    const int age = DesktopPatientRegistration::ageOn(date, Clock::instance().now().date());
    m_age->setText(u"العمر: "_s + QString::number(age) + u" سنة"_s);
    m_age->show();
    _refreshProgress();
}

void DesktopAddPatientScreen::generatePassword() {
    m_password->setText(DesktopPatientRegistration::newPassword());
    // A generated password is shown in clear, since nobody typed it and the user needs to read it.
    // The explicit refresh below is needed because setText() triggers its own refresh while the
    // old hidden state still applies.
    m_passwordHidden = false;
    _refreshPassword();
}

// ---- Refreshing what is shown ----

void DesktopAddPatientScreen::_refreshProgress() {
    // Text and bar are fed from the same count. kTotalFields is the upper end of both, so it has
    // to be kept in step with what completedFields() counts when a field is added or removed.
    const int n = completedFields();
    m_progressText->setText(QString::number(n) + u" من "_s + QString::number(kTotalFields) + u" حقل"_s);
    m_progressBar->setValue(n);
    m_statusChip->setText(n < 2 ? u"أدخل الاسم والهاتف على الأقل"_s : u"جاهز للحفظ"_s);
}

void DesktopAddPatientScreen::_refreshPassword() {
    // The icon and tooltip name what a press will do, not the present state: while the password is
    // hidden they offer to show it.
    m_password->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    m_togglePassword->setIcon(glyphIcon(m_passwordHidden ? Glyph::eye : Glyph::eyeOff, theme().primary));
    m_togglePassword->setToolTip(m_passwordHidden ? u"إظهار"_s : u"إخفاء"_s);
    const QString password = m_password->text();
    // The whole meter disappears for an empty password, which is allowed, instead of rating it as
    // weak.
    m_strength->setVisible(!password.isEmpty());
    const int score = DesktopPatientRegistration::passwordStrength(password);
    const QColor color = passwordStrengthColor(score);
    // The first `score` segments take the strength colour and the rest stay light grey. A score of
    // 3 paints segments 0, 1 and 2 sky blue and leaves segment 3 grey.
    for (int i = 0; i < m_strengthSegments.size(); ++i) {
        m_strengthSegments[i]->setStyleSheet(
            u"background: %1; border-radius: 2px;"_s.arg((i < score ? color : kLightGrey).name()));
    }
    m_strengthLabel->setText(DesktopPatientRegistration::passwordStrengthLabel(score));
    m_strengthLabel->setStyleSheet(u"color: %1;"_s.arg(color.name()));
}

void DesktopAddPatientScreen::_refreshQuickChoices() {
    // Chips hold no state of their own: whether one is checked is read from the text of its field.
    // Typing a choice by hand therefore lights its chip, and deleting the word puts it out.
    for (auto &[button, target] : m_choiceButtons) {
        const bool selected =
            DesktopPatientRegistration::isQuickChoiceSelected(target.first->toPlainText(), target.second);
        // setChecked() does not emit clicked, so this does not toggle the choice in the text
        // again.
        button->setChecked(selected);
    }
}

void DesktopAddPatientScreen::_setSaving(bool saving) {
    // The flag is what submit() tests against a second run; the busy look and the disabled button
    // show the same state to the user.
    m_saving = saving;
    m_save->setBusy(saving, saving ? u"جاري الحفظ..."_s : QString());
    m_save->setEnabled(!saving);
}

// ---- Building ----

QWidget *DesktopAddPatientScreen::_section(const QString &title, const QString &subtitle) {
    // Parented to the page for now; adding the section to the column in _buildUi() moves it under
    // that layout's widget. The cast below relies on card() giving its widget a QVBoxLayout.
    auto *section = card({}, this);
    auto *layout = static_cast<QVBoxLayout *>(section->layout());
    layout->setSpacing(10);
    layout->addWidget(label(title, section, true, 2));
    layout->addWidget(label(subtitle, section, false, -1, kMuted));
    // Sections are collected in the order they are built, which _startEntranceAnimation() uses as
    // the order in which they appear.
    m_sections.append(section);
    return section;
}

QWidget *DesktopAddPatientScreen::_quickChoices(QPlainTextEdit *field, const QStringList &choices) {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const QString &choice : choices) {
        auto *chip = new QPushButton(choice, row);
        chip->setObjectName(u"quickChoice"_s);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(u"QPushButton { border: 1px solid %1; border-radius: 12px; padding: 3px 10px;"
                            " background: white; color: %2; }"
                            "QPushButton:checked { background: %3; border-color: %4; color: %5; }"_s
                                .arg(theme().border.name())
                                .arg(theme().textBody.name())
                                .arg(theme().accentTint.name())
                                .arg(theme().accent.name())
                                .arg(theme().primary.name()));
        // A click only edits the text. The field's textChanged signal then refreshes the counter
        // and sets the checked state of the chips from the new text, overriding the toggle Qt made
        // on the click.
        connect(chip, &QPushButton::clicked, this, [this, field, choice] {
            field->setPlainText(DesktopPatientRegistration::toggleQuickChoice(field->toPlainText(), choice));
        });
        // The chip is stored with its field and its choice, so _refreshQuickChoices() can test
        // each chip against the right text: allergies and chronic diseases share this one list.
        m_choiceButtons.append({chip, {field, choice}});
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    return row;
}

// Creates the widgets first and connects the text signals only at the end. The handlers call
// completedFields(), which reads fields from several sections, so a signal that fired halfway
// through would reach widgets that don't exist yet.
void DesktopAddPatientScreen::_buildUi() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *canvas = new QWidget(scroll);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 20, 24, 20);
    auto *page = new QWidget(canvas);
    // The page stops growing at 820 pixels. On a wider window the stretches on either side take
    // the remaining space and keep it centred.
    page->setMaximumWidth(820);
    centre->addStretch(0);
    centre->addWidget(page, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. Header with the progress box.
    {
        auto *header = new QHBoxLayout;
        auto *titles = new QVBoxLayout;
        titles->addWidget(label(u"تسجيل مريض جديد"_s, page, true, 6));
        titles->addWidget(label(u"ينشئ حساباً في التطبيق ويربط المريض بملفك • د. "_s + m_user.name, page,
                                false, -0.5, kMuted));
        header->addLayout(titles, 1);
        auto *clear = iconButton(Glyph::eraser, u"مسح الحقول"_s, page);
        clear->setObjectName(u"addPatientClear"_s);
        connect(clear, &QPushButton::clicked, this, [this] { clearForm(); });
        header->addWidget(clear, 0, Qt::AlignTop);
        column->addLayout(header);

        auto *progress = card({}, page);
        progress->setObjectName(u"addPatientProgress"_s);
        auto *pl = static_cast<QVBoxLayout *>(progress->layout());
        auto *line = new QHBoxLayout;
        line->addWidget(label(u"تقدم الإدخال"_s, progress, true));
        line->addStretch(1);
        m_progressText = label({}, progress, false, -0.5, kMuted);
        m_progressText->setObjectName(u"addPatientProgressText"_s);
        line->addWidget(m_progressText);
        pl->addLayout(line);
        m_progressBar = new QProgressBar(progress);
        m_progressBar->setObjectName(u"addPatientProgressBar"_s);
        // The bar runs in whole fields, so _refreshProgress() can pass the count without turning
        // it into a percentage.
        m_progressBar->setRange(0, kTotalFields);
        m_progressBar->setTextVisible(false);
        m_progressBar->setFixedHeight(8);
        pl->addWidget(m_progressBar);
        column->addWidget(progress);
    }

    // 2. Basic data.
    {
        auto *section = _section(u"البيانات الأساسية"_s, u"المعلومات الضرورية للحساب"_s);
        auto *l = static_cast<QVBoxLayout *>(section->layout());
        std::tie(m_name, m_nameError) =
            addTextField(l, section, u"الاسم الكامل"_s, true, u"addPatientName"_s);

        std::tie(m_phone, m_phoneError) =
            addTextField(l, section, u"رقم الهاتف"_s, true, u"addPatientPhone"_s);
        m_phone->setPlaceholderText(u"07XX XXX XXXX"_s);
        m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);

        std::tie(m_email, m_emailError) =
            addTextField(l, section, u"البريد الإلكتروني"_s, false, u"addPatientEmail"_s);
        m_email->setPlaceholderText(u"اختياري"_s);
        m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);

        l->addWidget(fieldLabel(u"كلمة المرور (تُولّد تلقائياً إن تُرِكَت فارغة)"_s, false, section));
        auto *passwordRow = new QHBoxLayout;
        m_password = new QLineEdit(section);
        m_password->setObjectName(u"addPatientPassword"_s);
        passwordRow->addWidget(m_password, 1);
        m_togglePassword = iconButton(Glyph::eye, QString(), section);
        m_togglePassword->setObjectName(u"addPatientTogglePassword"_s);
        connect(m_togglePassword, &QPushButton::clicked, this, [this] {
            m_passwordHidden = !m_passwordHidden;
            _refreshPassword();
        });
        passwordRow->addWidget(m_togglePassword);
        // The password may also be left blank: buildBody() then leaves it out, and the success
        // dialog shows the initial password if the result carries one.
        m_generate = iconButton(Glyph::key, u"توليد كلمة مرور آمنة"_s, section);
        m_generate->setObjectName(u"addPatientGeneratePassword"_s);
        connect(m_generate, &QPushButton::clicked, this, [this] { generatePassword(); });
        passwordRow->addWidget(m_generate);
        l->addLayout(passwordRow);

        m_strength = new QWidget(section);
        m_strength->setObjectName(u"addPatientStrength"_s);
        auto *meter = new QHBoxLayout(m_strength);
        meter->setContentsMargins(0, 0, 0, 0);
        meter->setSpacing(4);
        // Four segments, one for each score from 1 to 4 in passwordStrengthColor().
        for (int i = 0; i < 4; ++i) {
            auto *segment = new QFrame(m_strength);
            segment->setFixedHeight(5);
            m_strengthSegments.append(segment);
            meter->addWidget(segment, 1);
        }
        m_strengthLabel = label({}, m_strength, true, -1);
        m_strengthLabel->setObjectName(u"addPatientStrengthLabel"_s);
        m_strengthLabel->setWordWrap(false);
        meter->addWidget(m_strengthLabel);
        l->addWidget(m_strength);
        column->addWidget(section);
    }

    // 3. Health file.
    {
        auto *section = _section(u"الملف الصحي"_s, u"معلومات طبية لتحسين جودة الرعاية"_s);
        auto *l = static_cast<QVBoxLayout *>(section->layout());
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *birthColumn = new QVBoxLayout;
        birthColumn->addWidget(fieldLabel(u"تاريخ الميلاد"_s, false, section));
        auto *birthRow = new QHBoxLayout;
        m_birth = new QLineEdit(section);
        m_birth->setObjectName(u"addPatientBirthDate"_s);
        // Read-only, so the text comes only from setBirthDate() and clearForm(). It is thus either
        // empty or a date in the expected format, and needs no check of its own.
        m_birth->setReadOnly(true);
        m_birth->setPlaceholderText(u"اضغط للاختيار"_s);
        m_birth->setCursor(Qt::PointingHandCursor);
        m_birth->installEventFilter(new ClickFilter(m_birth, [this] { openDatePicker(); }));
        birthRow->addWidget(m_birth, 1);
        auto *calendar = iconButton(Glyph::calendar, u"اختر التاريخ"_s, section);
        calendar->setObjectName(u"addPatientCalendar"_s);
        connect(calendar, &QPushButton::clicked, this, [this] { openDatePicker(); });
        birthRow->addWidget(calendar);
        birthColumn->addLayout(birthRow);
        m_age = label({}, section, false, -1, kMuted);
        m_age->setObjectName(u"addPatientAge"_s);
        m_age->hide();
        birthColumn->addWidget(m_age);
        row->addLayout(birthColumn, 1);

        auto *bloodColumn = new QVBoxLayout;
        bloodColumn->addWidget(fieldLabel(u"فصيلة الدم"_s, false, section));
        m_blood = new QComboBox(section);
        m_blood->setObjectName(u"addPatientBloodType"_s);
        // The data, not the caption, is what gets stored. This entry carries an empty string, so
        // choosing it counts as no blood type in the progress and in the body.
        m_blood->addItem(u"غير محدد"_s, QString());
        for (const QString &type : {u"A+"_s, u"A-"_s, u"B+"_s, u"B-"_s, u"AB+"_s, u"AB-"_s, u"O+"_s, u"O-"_s})
            m_blood->addItem(type, type);
        m_blood->setPlaceholderText(u"اختر..."_s);
        // Adding the first item to an empty combo box selects it, so the selection is taken back
        // to make the placeholder visible. Doing this before the connect below keeps the handler
        // from running while the later fields are still missing.
        m_blood->setCurrentIndex(-1);
        connect(m_blood, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Index -1 means nothing is selected and has no item data, hence the separate empty
            // value.
            m_bloodType = index >= 0 ? m_blood->itemData(index).toString() : QString();
            _refreshProgress();
        });
        bloodColumn->addWidget(m_blood);
        bloodColumn->addStretch(1);
        row->addLayout(bloodColumn, 1);
        l->addLayout(row);

        l->addWidget(fieldLabel(u"الجنس"_s, false, section));
        auto *genders = new QHBoxLayout;
        m_genderGroup = new QButtonGroup(this);
        m_genderGroup->setExclusive(true);
        const QList<std::pair<QString, QString>> genderChips{
            {u"غير محدد"_s, QString()}, {u"ذكر"_s, u"male"_s}, {u"أنثى"_s, u"female"_s}};
        for (int i = 0; i < genderChips.size(); ++i) {
            auto *chip = new QPushButton(genderChips[i].first, section);
            chip->setObjectName(u"addPatientGender"_s);
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            // The text colour is set here too: the global button style writes white.
            chip->setStyleSheet(u"QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px;"
                                " background: white; color: %3; }"
                                "QPushButton:checked { background: %2; border-color: %2; color: white; }"_s
                                    .arg(theme().border.name())
                                    .arg(theme().accent.name())
                                    .arg(theme().textBody.name()));
            // The loop index becomes the button id that setGender() looks up.
            m_genderGroup->addButton(chip, i);
            const QString value = genderChips[i].second;
            connect(chip, &QPushButton::clicked, this, [this, value] { setGender(value); });
            genders->addWidget(chip);
        }
        // The group starts on "unspecified", matching the empty m_gender. setChecked() emits no
        // clicked signal, so setGender() is not run here, before the fields below exist.
        m_genderGroup->button(0)->setChecked(true);
        genders->addStretch(1);
        l->addLayout(genders);

        const auto twoLines = [section](QPlainTextEdit *edit) {
            // Tab moves on to the next field instead of putting a tab character into the text, so
            // the form can be filled in from the keyboard.
            edit->setTabChangesFocus(true);
            // Room for two lines of the current font plus 18 pixels for frame and margins. With a
            // line spacing of 17 that is 17 * 2 + 18 = 52 pixels.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 2 + 18);
            Q_UNUSED(section);
        };
        l->addWidget(fieldLabel(u"الحساسية"_s, false, section));
        m_allergies = new QPlainTextEdit(section);
        m_allergies->setObjectName(u"addPatientAllergies"_s);
        m_allergies->setPlaceholderText(u"مثال: البنسلين، المكسرات..."_s);
        twoLines(m_allergies);
        l->addWidget(m_allergies);
        l->addWidget(_quickChoices(m_allergies, DesktopPatientRegistration::allergyChoices()));

        l->addWidget(fieldLabel(u"الأمراض المزمنة"_s, false, section));
        m_chronic = new QPlainTextEdit(section);
        m_chronic->setObjectName(u"addPatientChronic"_s);
        m_chronic->setPlaceholderText(u"مثال: ضغط الدم، السكري..."_s);
        twoLines(m_chronic);
        l->addWidget(m_chronic);
        l->addWidget(_quickChoices(m_chronic, DesktopPatientRegistration::chronicDiseaseChoices()));
        column->addWidget(section);
    }

    // 4. Emergency contact.
    {
        auto *section = _section(u"جهة الاتصال في الطوارئ"_s, u"للتواصل في الحالات الحرجة"_s);
        auto *l = static_cast<QVBoxLayout *>(section->layout());
        l->addWidget(fieldLabel(u"اسم جهة الاتصال"_s, false, section));
        m_emergencyContact = new QLineEdit(section);
        m_emergencyContact->setObjectName(u"addPatientEmergencyContact"_s);
        m_emergencyContact->setPlaceholderText(u"مثال: الأخ، الأم، الزوج..."_s);
        l->addWidget(m_emergencyContact);
        l->addWidget(fieldLabel(u"هاتف الطوارئ"_s, false, section));
        m_emergencyPhone = new QLineEdit(section);
        m_emergencyPhone->setObjectName(u"addPatientEmergencyPhone"_s);
        m_emergencyPhone->setPlaceholderText(u"07XX XXX XXXX"_s);
        m_emergencyPhone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        l->addWidget(m_emergencyPhone);
        column->addWidget(section);
    }
    column->addStretch(1);
    scroll->setWidget(canvas);
    root->addWidget(scroll, 1);

    // 5. Save bar, fixed at the bottom.
    {
        // The bar belongs to the outer layout and not to the scroll area, so it stays visible
        // however far the form is scrolled.
        auto *bar = new QWidget(this);
        bar->setObjectName(u"addPatientSaveBar"_s);
        // A plain QWidget may need this attribute to paint the background and border given in its
        // style sheet.
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(u"#addPatientSaveBar { background: white; border-top: 1px solid %1; }"_s.arg(
            theme().divider.name()));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(24, 10, 24, 10);
        m_statusChip = pill({}, kSky, bar);
        m_statusChip->setObjectName(u"addPatientStatusChip"_s);
        row->addWidget(m_statusChip);
        row->addStretch(1);
        m_save = new ProgressButton(u"حفظ وإضافة المريض"_s, bar);
        m_save->setObjectName(u"addPatientSave"_s);
        m_save->setMinimumWidth(200);
        connect(m_save, &QPushButton::clicked, this,
                [this] { spawn(this, submit(), "DesktopAddPatientScreen: save"); });
        row->addWidget(m_save);
        root->addWidget(bar);
    }

    // The password is left out of this list because it has to refresh the strength meter too.
    // Programmatic changes also emit textChanged, so generating, picking and clearing update the
    // counter the same way typing does.
    for (QLineEdit *edit : {m_name, m_phone, m_email, m_emergencyContact, m_emergencyPhone, m_birth})
        connect(edit, &QLineEdit::textChanged, this, [this] { _refreshProgress(); });
    connect(m_password, &QLineEdit::textChanged, this, [this] {
        _refreshProgress();
        _refreshPassword();
    });
    for (QPlainTextEdit *edit : {m_allergies, m_chronic}) {
        connect(edit, &QPlainTextEdit::textChanged, this, [this] {
            _refreshProgress();
            _refreshQuickChoices();
        });
    }
}

void DesktopAddPatientScreen::_startEntranceAnimation() {
    // Each section fades in once, a tenth of a second after the one above it.
    for (int i = 0; i < m_sections.size(); ++i) {
        QWidget *section = m_sections[i];
        auto *effect = new QGraphicsOpacityEffect(section);
        // The section is made invisible at once, not when its fade begins; otherwise it would show
        // in full during its delay and then vanish.
        effect->setOpacity(0.0);
        section->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", section);
        fade->setDuration(1000);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<QWidget> target(section);
        connect(fade, &QPropertyAnimation::finished, section, [target] {
            if (target)
                target->setGraphicsEffect(nullptr); // nothing left to blend once fully shown
        });
        // The delay grows with the position: the third section, i = 2, starts after 200 ms and is
        // fully shown about 1200 ms after the start. With the animation as context object, the
        // timer does nothing if the page is gone by then.
        QTimer::singleShot(100 * i, fade, [fade] { fade->start(QAbstractAnimation::DeleteWhenStopped); });
    }
}

// ---- Validation, saving, clearing ----

void DesktopAddPatientScreen::_clearValidation() {
    for (QLabel *l : {m_nameError, m_phoneError, m_emailError}) {
        l->clear();
        l->hide();
    }
}

bool DesktopAddPatientScreen::_validate() {
    // Lines from the previous attempt are removed first, so a field that has since been corrected
    // loses its message.
    _clearValidation();
    // Only these three fields can stop a save. The errors are shown together, so the user can
    // correct them in one go.
    const DesktopRegistrationErrors errors =
        DesktopPatientRegistration::validate(m_name->text(), m_phone->text(), m_email->text());
    const auto show = [](QLabel *line, const std::optional<QString> &text) {
        if (!text)
            return;
        line->setText(*text);
        line->show();
    };
    show(m_nameError, errors.name);
    show(m_phoneError, errors.phone);
    show(m_emailError, errors.email);
    return errors.ok();
}

QCoro::Task<void> DesktopAddPatientScreen::submit() {
    // While a save is waiting, the event loop keeps running and submit() can be called again. This
    // keeps a second call from registering the same patient twice.
    if (m_saving)
        co_return;
    QPointer<DesktopAddPatientScreen> guard(this);
    if (!_validate()) {
        MessageBar::showError(u"يرجى تصحيح الحقول المحددة"_s);
        co_return;
    }
    // The body is taken before the wait, so edits made while the request is running don't change
    // what is saved.
    const Json body = buildBody();
    // One key for this press: the online attempt and, if it falls back, the outbox row.
    IdempotencyKey key = IdempotencyKey::create();
    _setSaving(true);
    const DesktopRegistrationOutcome outcome = co_await m_registration.submit(body, std::move(key));
    // The page may have been closed during the wait. From here on no member may be touched unless
    // the guard still points to it.
    if (!guard)
        co_return;

    using Road = DesktopRegistrationOutcome::Road;
    switch (outcome.road) {
    case Road::created: {
        // The road `created` is relied on to come with a filled result; the optional is
        // dereferenced without a test.
        const DoctorPatientCreateResult &result = *outcome.created;
        const std::optional<QString> queueText = DesktopPatientRegistration::queueText(result);
        if (result.initialPassword && !result.initialPassword->isEmpty()) {
            // The rest happens once the dialog has closed; closing the page closes it too.
            _showSuccessDialog(*result.initialPassword, queueText, [this] { _complete(QPointer(this)); });
            // The page stays in its saving state while the dialog is open, so the same form can't
            // be sent again behind it. _complete() ends that state after the dialog has closed.
            co_return;
        }
        // Reached when the result carries no initial password to hand over: a short message is
        // enough, with the queue text added if there is one.
        MessageBar::showSuccess(queueText ? u"✓ تمت إضافة المريض — "_s + *queueText
                                          : u"✓ تمت إضافة المريض بنجاح"_s);
        _complete(guard);
        co_return;
    }
    case Road::queuedOffline:
    // Both offline roads count as success here. The registration waits in the outbox, so the page
    // completes just as it does after an online save, with the message from the outcome.
    case Road::queuedAfterConnectionFailure:
        MessageBar::showSuccess(outcome.message);
        _complete(guard);
        co_return;
    case Road::connectionFailureNotQueued:
        // On this road and the next the page stays open with its content, and only the save button
        // is released so that the user can try again.
        _setSaving(false);
        co_return;
    case Road::failed:
        MessageBar::showError(outcome.message);
        _setSaving(false);
        co_return;
    }
}

// The shell may replace this page from `onCompleted`; the guard tells.
void DesktopAddPatientScreen::_complete(const QPointer<DesktopAddPatientScreen> &guard) {
    // A copy: the callback may delete this page, and with it the member being called.
    const std::function<void()> onCompleted = m_onCompleted;
    // The callback is optional; an empty std::function would throw when called.
    if (onCompleted)
        onCompleted();
    // Only a page that survived the callback still has a button to release.
    if (guard)
        _setSaving(false);
}

QCoro::Task<void> DesktopAddPatientScreen::clearForm() {
    QPointer<DesktopAddPatientScreen> guard(this);
    const bool yes = co_await Dialogs::confirm(this, u"مسح كل الحقول؟"_s,
                                               u"سيتم مسح جميع البيانات المُدخلة. هل تريد المتابعة؟"_s,
                                               u"مسح"_s, u"إلغاء"_s);
    // The guard is tested first: the page can disappear while the question is open, and then there
    // are no fields left to clear.
    if (!guard || !yes)
        co_return;
    _clearValidation();
    // Each clear() of a filled field emits textChanged, which also resets the counter, the
    // strength meter and the quick-choice chips.
    for (QLineEdit *edit :
         {m_name, m_phone, m_email, m_password, m_birth, m_emergencyContact, m_emergencyPhone})
        edit->clear();
    m_allergies->clear();
    m_chronic->clear();
    m_blood->setCurrentIndex(-1);
    m_bloodType.clear();
    // An exclusive group can't be emptied by unchecking its chip, so the "unspecified" chip is
    // selected in its place.
    setGender(QString());
    // Emptying the text field does not touch the stored date. Without this reset the picker would
    // open again on the old patient's birthday.
    m_birthDate.reset();
    m_age->clear();
    m_age->hide();
    _refreshProgress();
}

void DesktopAddPatientScreen::openDatePicker() {
    try {
        // The field and the calendar button both lead here. A dialog that is still present under
        // this name is kept, so a second click does not stack another one on top.
        if (findChild<QDialog *>(u"birthDatePicker"_s))
            return;
        const QDate today = Clock::instance().now().date();
        const QDate first(1900, 1, 1);
        // Without an earlier choice the calendar opens on 1 January thirty years back, so in 2030
        // it would start at 1 January 2000. This is nearer to most adults' birth dates than today
        // is.
        QDate initial = m_birthDate.value_or(QDate(today.year() - 30, 1, 1));
        // Keeps the start within the range the calendar accepts. std::clamp requires that the
        // lower bound is not above the upper one, so `first` must not be later than today.
        initial = std::clamp(initial, first, today);

        auto *dialog = new QDialog(this);
        dialog->setObjectName(u"birthDatePicker"_s);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(u"اختر تاريخ الميلاد"_s);
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(label(u"اختر تاريخ الميلاد"_s, dialog, true, 1));
        auto *calendar = new QCalendarWidget(dialog);
        calendar->setObjectName(u"birthDateCalendar"_s);
        calendar->setLocale(QLocale::c()); // Western digits
        calendar->setMinimumDate(first);
        calendar->setMaximumDate(today);
        calendar->setSelectedDate(initial);
        layout->addWidget(calendar);
        auto *buttons = new QDialogButtonBox(dialog);
        auto *done = buttons->addButton(u"تم"_s, QDialogButtonBox::AcceptRole);
        done->setObjectName(u"birthDateDone"_s);
        auto *cancel = buttons->addButton(u"إلغاء"_s, QDialogButtonBox::RejectRole);
        cancel->setObjectName(u"birthDateCancel"_s);
        connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        // Only the accept button stores a date. Cancelling or closing the dialog leaves the field
        // as it was, and until then the selection lives in the calendar alone.
        connect(dialog, &QDialog::accepted, this,
                [this, calendar] { setBirthDate(calendar->selectedDate()); });
        // open() returns at once, and the date arrives later through the accepted signal. The
        // catch below therefore covers the building of the dialog, not the handling of the chosen
        // date.
        dialog->open();
    } catch (const std::exception &e) {
        MessageBar::showError(u"تعذر فتح التقويم: "_s + exceptionText(e));
    }
}

// Shows the initial password and runs `onClosed` when the dialog ends. The call returns at once,
// so the caller must leave whatever has to wait for the user to that callback.
void DesktopAddPatientScreen::_showSuccessDialog(const QString &password,
                                                 const std::optional<QString> &queueText,
                                                 std::function<void()> onClosed) {
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"patientCreatedDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(10);
    auto *check = label(u"✓"_s, dialog, true, 18, kGreen);
    check->setAlignment(Qt::AlignCenter);
    layout->addWidget(check);
    auto *title = label(u"تم إنشاء الحساب بنجاح"_s, dialog, true, 3);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(label(u"كلمة المرور الأولية للمريض"_s, dialog, false, 0, kMuted));
    auto *row = new QHBoxLayout;
    auto *passwordLabel = new QLabel(password, dialog);
    passwordLabel->setObjectName(u"createdPassword"_s);
    // Plain text keeps characters such as < or & in a password from being read as markup.
    passwordLabel->setTextFormat(Qt::PlainText);
    passwordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set left to right because the page is in Arabic: in a right-to-left line, leading or
    // trailing punctuation could appear on the wrong side and be copied down wrongly.
    passwordLabel->setLayoutDirection(Qt::LeftToRight);
    QFont pf = passwordLabel->font();
    pf.setBold(true);
    pf.setPointSizeF(pf.pointSizeF() + 4);
    passwordLabel->setFont(pf);
    row->addWidget(passwordLabel, 1);
    auto *copy = iconButton(Glyph::copy, u"نسخ"_s, dialog);
    copy->setObjectName(u"createdPasswordCopy"_s);
    row->addWidget(copy);
    layout->addLayout(row);
    auto *copied = label(u"تم النسخ ✓"_s, dialog, false, -1, kGreen);
    copied->setObjectName(u"createdPasswordCopied"_s);
    copied->hide();
    layout->addWidget(copied);
    if (queueText)
        layout->addWidget(label(*queueText, dialog, true));
    layout->addWidget(label(u"احفظ كلمة المرور أو سلّمها للمريض"_s, dialog, false, -1, kMuted));
    auto *buttons = new QHBoxLayout;
    auto *copyClose = new QPushButton(u"نسخ وإغلاق"_s, dialog);
    copyClose->setObjectName(u"createdCopyAndClose"_s);
    copyClose->setProperty("variant", u"tonal"_s);
    auto *ok = new QPushButton(u"حسناً"_s, dialog);
    ok->setObjectName(u"createdOk"_s);
    buttons->addWidget(copyClose);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The lambda keeps its own copy of the password, because the parameter is a reference that
    // need not live as long as the dialog.
    connect(copy, &QPushButton::clicked, dialog, [password, copied] {
        QGuiApplication::clipboard()->setText(password);
        copied->show();
        // The label is the timer's context object, so closing the dialog within that second
        // cancels the hiding instead of reaching a deleted label.
        QTimer::singleShot(1000, copied, [copied] { copied->hide(); });
    });
    connect(copyClose, &QPushButton::clicked, dialog, [password, dialog] {
        QGuiApplication::clipboard()->setText(password);
        dialog->accept();
    });
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // finished is emitted for accept and reject alike, so `onClosed` runs whether the user presses
    // a button, hits Escape or closes the window. Connecting to accepted alone would leave the
    // page in its saving state in the last two cases.
    connect(dialog, &QDialog::finished, this, [this, onClosed = std::move(onClosed)] {
        // Copies: the page, and with it this slot, may be deleted inside `onClosed`.
        const QPointer<DesktopAddPatientScreen> guard(this);
        const std::function<void()> run = onClosed;
        run();
        // The signal comes after the callback, and only if the page still exists; emitting it on a
        // deleted object would be undefined behaviour.
        if (guard)
            emit successDialogClosed();
    });
    dialog->open();
}

} // namespace velmora
