// The on-screen sheet and the template picker: what the sheet shows for each combination of
// profile, template and text (logo files looked up at every redraw), the frame kept while typing,
// the picker's first selection, the preview following a click, and the ways the picker closes,
// including pre-answered.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "features/doctor_desktop/widgets/template_picker_dialog.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Fills the whole 64 by 64 picture with one colour, so a pixel sampled inside the drawn logo shows
// that colour however the sheet scales it. A second call with the same name replaces the file at
// the same path, which the redraw tests use.
QString writeLogo(const QTemporaryDir &dir, const QString &name, QColor color) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

// Sets only what the tests tell templates apart by; the other fields keep the model's defaults.
PrintTemplateModel tmpl(const QString &id, const QString &name, const QString &watermark) {
    PrintTemplateModel t;
    t.id = id;
    t.name = name;
    t.watermarkText = watermark;
    return t;
}

// Leaves room for blending when the logo is scaled: pure red (255, 0, 0) passes, while white (255,
// 255, 255) fails on its green and blue.
bool reddish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

using Drawn = VelmoraPrintPreview::Drawn;
// Lets QFETCH and addColumn carry the content in a QVariant. It must stand at global scope,
// outside the unnamed namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(PrintPreviewContent)

class TstPrintPreview : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The red logo shared by the rows of sheetContent. Tests that delete or replace a logo write
    // their own in a separate directory, so this one stays intact.
    QString m_logo;

  private slots:
    // Qt Test runs this before any data function, so m_logo is already set when sheetContent_data
    // copies it into its rows.
    void initTestCase() {
        DesktopTheme::apply(*qApp);
        m_logo = writeLogo(m_dir, u"logo.png"_s, Qt::red);
    }
    // Runs after every test and every data row, also after a failed check, so the answers queued
    // by pickerPreAnswered cannot reach a picker opened later.
    void cleanup() { Dialogs::resetTestHook(); }

    // Each row is a copy of one base content with a few fields changed, so a failing row points at
    // those fields. The values streamed into a row must follow the order of the columns.
    void sheetContent_data() {
        QTest::addColumn<PrintPreviewContent>("content");
        QTest::addColumn<bool>("watermarkImage");
        QTest::addColumn<bool>("watermarkText");
        QTest::addColumn<bool>("headerLogo");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("body");

        PrintPreviewContent base;
        base.profile.clinicName = u"عيادة النور"_s;
        base.profile.doctorDisplayName = u"سارة"_s;
        base.profile.logoPath = m_logo;
        base.title = u"وصفة طبية"_s;
        base.patientName = u"مريم"_s;
        base.age = u"—"_s;
        base.body = u"نص"_s;
        // Depends on the clock fixed in sheetContent: 5 March 2026 is written day first and
        // without leading zeros. Change the two together.
        const QString date = u"التاريخ: 5/3/2026"_s;
        const QStringList withAge{u"المريض: مريم"_s, u"العمر: — سنة"_s, date};

        // The template's watermark text is left at its default here: a readable logo then serves
        // as the watermark, no text watermark is drawn, and the header shows the same picture.
        QTest::newRow("logo as watermark") << base << true << false << true << withAge << u"نص"_s;

        // A dash as watermark text means no watermark at all: it switches off the picture as well
        // as the text, but has no effect on the header logo.
        PrintPreviewContent dash = base;
        dash.printTemplate.watermarkText = u"—"_s;
        QTest::newRow("watermark dash: none, logo kept in header")
            << dash << false << false << true << withAge << u"نص"_s;

        // The path is set but no file was ever written there. The sheet must fall back to the text
        // watermark and leave the picture out of the header.
        PrintPreviewContent gone = base;
        gone.profile.logoPath = m_dir.filePath(u"deleted.png"_s);
        QTest::newRow("logo file missing: bag and text")
            << gone << false << true << false << withAge << u"نص"_s;

        // Here the file exists but cannot be decoded, so a mere check that it exists would not be
        // enough. The result must equal that of the missing file.
        PrintPreviewContent notImage = base;
        QFile bad(m_dir.filePath(u"bad.png"_s));
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a picture") > 0);
        bad.close();
        notImage.profile.logoPath = bad.fileName();
        QTest::newRow("logo not an image: bag and text")
            << notImage << false << true << false << withAge << u"نص"_s;

        PrintPreviewContent aged = base;
        aged.age = u"35 سنة"_s; // the document dialog's form, unit included
        QTest::newRow("age with its unit: the unit once")
            << aged << true << false << true << QStringList{u"المريض: مريم"_s, u"العمر: 35 سنة"_s, date}
            << u"نص"_s;

        // An empty age drops its chip altogether, unlike the dash of the base row, which is
        // printed with the unit. An empty body is drawn as three dots.
        PrintPreviewContent bare = base;
        bare.profile.logoPath.reset();
        bare.age.clear();
        bare.body.clear();
        QTest::newRow("no age, empty body")
            << bare << false << true << false << QStringList{u"المريض: مريم"_s, date} << u"..."_s;
    }
    // renderSheet must come before the checks, because lastDrawn describes the latest drawing. The
    // flags tell what the sheet reports; the pixel read at the end confirms the header logo on the
    // image itself.
    void sheetContent() {
        QFETCH(PrintPreviewContent, content);
        QFETCH(bool, watermarkImage);
        QFETCH(bool, watermarkText);
        QFETCH(bool, headerLogo);
        QFETCH(QStringList, chips);
        QFETCH(QString, body);
        test::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        VelmoraPrintPreview preview(content);
        const QImage image = preview.renderSheet();
        const Drawn &d = preview.lastDrawn();
        QCOMPARE(d.watermarkImage, watermarkImage);
        QCOMPARE(d.watermarkText, watermarkText);
        QCOMPARE(d.headerLogoImage, headerLogo);
        QCOMPARE(d.chips, chips);
        QCOMPARE(d.body, body);
        // The header logo sits at the right of the band: red exactly when the picture is drawn.
        QCOMPARE(reddish(image.pixel(559 - 16 - 28, 14 + 28)), headerLogo);
    }

    // With an empty profile the sheet prints placeholder texts instead of blanks. The laboratory
    // has a name but its picture file does not exist, so the box is drawn without a picture.
    void emptyProfileTexts() {
        VelmoraPrintPreview preview(DesktopClinicProfile{}, PrintTemplateModel::builtInDefault(),
                                    u"تحويل مختبر"_s, u"علي"_s, QString(), u"CBC"_s,
                                    m_dir.filePath(u"none.png"_s), u"مختبر الأمل"_s, u"0770"_s);
        preview.renderSheet();
        const Drawn &d = preview.lastDrawn();
        QCOMPARE(d.clinicName, u"اسم العيادة"_s);
        QCOMPARE(d.doctorLine, u"د. اسم الطبيب"_s);
        QCOMPARE(d.signature, u"توقيع الطبيب"_s);
        QVERIFY(d.labBox);
        QVERIFY(!d.labImage);
        // Phone and address are unset, so their lines are left out rather than printed as bare
        // labels; only the template's note remains.
        QCOMPARE(d.footerLines, QStringList{PrintTemplateModel::builtInDefault().footerNote});
    }

    void footerLines() {
        DesktopClinicProfile profile;
        // The spaces around both values are deliberate: they must be trimmed before the label is
        // added, so " 0780 " ends as the label followed by 0780.
        profile.phone = u" 0780 "_s;
        profile.clinicAddress = u"  بغداد  "_s;
        PrintTemplateModel t = PrintTemplateModel::builtInDefault();
        t.footerNote = u"ملاحظة"_s;
        VelmoraPrintPreview preview(profile, t, u"وصفة طبية"_s, u"علي"_s, QString(), QString());
        preview.renderSheet();
        // The order matters too: phone, then address, then the template's note.
        QCOMPARE(preview.lastDrawn().footerLines,
                 (QStringList{u"للحجز: 0780"_s, u"العنوان: بغداد"_s, u"ملاحظة"_s}));
    }

    // The logo file is looked up at every redraw: a file deleted or replaced under the same preview is
    // seen without rebuilding it.
    void logoLookedUpAtEveryRedraw() {
        // A directory of its own, since the test deletes the logo.
        QTemporaryDir dir;
        const QString path = writeLogo(dir, u"l.png"_s, Qt::red);
        DesktopClinicProfile profile;
        profile.logoPath = path;
        VelmoraPrintPreview preview(profile, PrintTemplateModel::builtInDefault(), u"t"_s, u"p"_s, QString(),
                                    QString());
        QVERIFY(reddish(preview.renderSheet().pixel(559 - 44, 42)));
        // setContent is not called between the redraws, so only a fresh look at the file can
        // change the picture.
        QVERIFY(QFile::remove(path));
        QVERIFY(!reddish(preview.renderSheet().pixel(559 - 44, 42)));
        QVERIFY(!preview.lastDrawn().headerLogoImage);
        // More than a full second, so the rewritten file gets a different time even where the file
        // system stores whole seconds.
        QTest::qWait(1100); // a new modification time
        writeLogo(dir, u"l.png"_s, Qt::red);
        QVERIFY(reddish(preview.renderSheet().pixel(559 - 44, 42)));
    }

    // Typing repaints only the patient's chips and the body over the kept frame; any other change
    // (template, profile, title, laboratory, logo file, date) paints the frame again. Either way the
    // pixels are those of the sheet painted whole.
    void redrawKeepsTheFrameWhileTyping() {
        QTemporaryDir dir;
        const QString logo = writeLogo(dir, u"frame.png"_s, Qt::red);
        // The date is printed on the sheet, so the clock is held still; otherwise a run across
        // midnight would repaint the frame in a step that expects it kept.
        test::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        PrintPreviewContent start;
        start.profile.clinicName = u"عيادة النور"_s;
        start.profile.logoPath = logo;
        start.title = u"وصفة طبية"_s;
        VelmoraPrintPreview preview(start);

        // Compares the preview's own rendering, which may reuse the frame, with a sheet painted
        // from nothing for the same content and date. A stale frame shows up as differing pixels,
        // a needless repaint as a wrong count. A failed check returns from the lambda only, so the
        // later steps still run.
        auto check = [&](const char *step, bool framePainted) {
            const int before = preview.framePaints();
            const QImage cached = preview.renderSheet();
            // Same size and format as the cached image, so that the two can be compared pixel by
            // pixel. A new QImage holds undefined pixels, hence the transparent fill.
            QImage whole(cached.size(), cached.format());
            whole.fill(Qt::transparent);
            QPainter painter(&whole);
            const Drawn reference =
                VelmoraPrintPreview::paintSheet(painter, preview.content(), clock.now().date());
            painter.end();
            QVERIFY2(cached == whole, step);
            QVERIFY2(preview.framePaints() - before == (framePainted ? 1 : 0), step);
            QCOMPARE(preview.lastDrawn().chips, reference.chips);
            QCOMPARE(preview.lastDrawn().body, reference.body);
            QCOMPARE(preview.lastDrawn().clinicName, reference.clinicName);
            QCOMPARE(preview.lastDrawn().labBox, reference.labBox);
            QCOMPARE(preview.lastDrawn().watermarkImage, reference.watermarkImage);
        };
        struct Step {
            const char *name;
            std::function<void(PrintPreviewContent &)> change;
            bool framePainted;
        };
        // The steps add up: each starts from the content the previous one left. The last one
        // therefore types over a frame repainted by six changes, and must still keep it.
        const QList<Step> steps{
            {"patient typed", [](PrintPreviewContent &c) { c.patientName = u"مريم"_s; }, false},
            {"body typed", [](PrintPreviewContent &c) { c.body = u"التهاب القصبات"_s; }, false},
            {"age typed", [](PrintPreviewContent &c) { c.age = u"34"_s; }, false},
            {"header line", [](PrintPreviewContent &c) { c.printTemplate.headerLine = u"باطنية"_s; }, true},
            {"watermark off", [](PrintPreviewContent &c) { c.printTemplate.watermarkText = u"—"_s; }, true},
            {"clinic name", [](PrintPreviewContent &c) { c.profile.clinicName = u"عيادة الأمل"_s; }, true},
            {"phone", [](PrintPreviewContent &c) { c.profile.phone = u"0770"_s; }, true},
            {"title", [](PrintPreviewContent &c) { c.title = u"تحويل مختبر"_s; }, true},
            {"laboratory", [](PrintPreviewContent &c) { c.labName = u"مختبر الأمل"_s; }, true},
            {"body typed again", [](PrintPreviewContent &c) { c.body = u"CBC"_s; }, false},
        };
        // No frame exists yet, so the first rendering has to paint one.
        check("first", true);
        for (const Step &step : steps) {
            // The preview is handed a whole content and is not told which field differs; finding
            // out whether the frame is still good is its own work.
            PrintPreviewContent c = preview.content();
            step.change(c);
            preview.setContent(c);
            check(step.name, step.framePainted);
        }
        // Rendering again with the same content, file and date must reuse the frame.
        check("nothing changed", false);

        // The logo file replaced under the same content.
        writeLogo(dir, u"frame.png"_s, Qt::blue);
        QFile file(logo);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moves the time five seconds ahead, so it differs from that of the first file without the
        // wait used in logoLookedUpAtEveryRedraw.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        check("logo replaced", true);
        // Confirms that the repainted frame holds the new blue picture, not a kept copy of the red
        // one.
        const QRgb header = preview.renderSheet().pixel(559 - 44, 42);
        QVERIFY(qBlue(header) > 200 && qRed(header) < 60);

        // Exactly one day: from 9:00 on 5 March to 9:00 on 6 March. The content is untouched, so
        // the date alone must cause the repaint, though it is shown as a chip beside the typed
        // ones.
        clock.advanceMs(24 * 3600 * 1000);
        check("next day", true);
        QCOMPARE(preview.lastDrawn().chips.last(), u"التاريخ: 6/3/2026"_s);
    }

    // The sheet's shadow is blurred once and kept, and looks as Qt's drop-shadow effect with the same
    // colour, offset and radius makes it, at any pixel ratio.
    void shadowAsQtDrawsIt() {
        PrintPreviewContent content;
        content.profile.clinicName = u"عيادة النور"_s;
        content.title = u"وصفة طبية"_s;
        content.body = u"التهاب القصبات"_s;
        test::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        const QColor background(0xE2, 0xE8, 0xF0);
        // Builds the same preview at the same place for both variants. The extra 120 pixels leave
        // at least 50 on each side, more than the blur of 20 and the offset of 6 need, so no
        // shadow is cut off. The returned widget owns the preview, and the preview owns the
        // effect.
        auto page = [&](QGraphicsEffect *effect) {
            auto widget = std::make_unique<QWidget>();
            widget->setFixedSize(VelmoraPrintPreview::kSheetWidth + 120,
                                 VelmoraPrintPreview::kSheetHeight + 120);
            auto *preview = new VelmoraPrintPreview(content, widget.get());
            preview->move(60, 50);
            if (effect)
                preview->setGraphicsEffect(effect);
            return widget;
        };
        auto *qtShadow = new QGraphicsDropShadowEffect;
        qtShadow->setColor(QColor(0, 0, 0, 46));
        qtShadow->setOffset(0, 6);
        qtShadow->setBlurRadius(20);
        const auto ours = page(nullptr);
        const auto qts = page(qtShadow);
        // The image has ratio times as many pixels each way and carries that ratio, so the page is
        // drawn at full sharpness instead of being enlarged. DrawChildren alone leaves out the
        // widget's own background, which would cover the fill.
        auto render = [&](QWidget &widget, qreal ratio) {
            QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(background);
            widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage mine = render(*ours, ratio);
            // The second rendering can use the kept shadow and must give the same pixels as the
            // first. Going on to ratio 2 shows that a shadow kept for ratio 1 is not reused there.
            QCOMPARE(render(*ours, ratio), mine);
            const QImage reference = render(*qts, ratio);
            // The same pixels, but for rounding in a few of the sheet's antialiased corner pixels.
            int worst = 0;
            int off = 0;
            for (int y = 0; y < mine.height(); ++y)
                for (int x = 0; x < mine.width(); ++x) {
                    const QRgb a = mine.pixel(x, y), b = reference.pixel(x, y);
                    // The largest difference among the three colour channels counts as the pixel's
                    // difference.
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    worst = std::max(worst, d);
                    off += d > 2 ? 1 : 0;
                }
            // The number of pixels allowed grows with the image's area: 8 at ratio 1, 32 at ratio
            // 2. The allowed difference per channel stays at 6.
            QVERIFY2(worst <= 6 && off <= 8 * ratio * ratio,
                     qPrintable(u"ratio %1: %2 pixels differ, by up to %3"_s.arg(ratio).arg(off).arg(worst)));
            // There is a shadow: just under the sheet's bottom edge the page is darker.
            const QRgb under =
                mine.pixel(QPoint(60 + 280, 50 + VelmoraPrintPreview::kSheetHeight + 4) * ratio);
            // Needed because two pages without any shadow would also match. The background has a
            // grey value of 231, so the pixel four below the sheet must be under 227.
            QVERIFY2(qGray(under) < qGray(background.rgb()) - 4, qPrintable(u"ratio %1"_s.arg(ratio)));
        }
    }

    // Sixty lines are more than the body area holds. The excess is reported in bodyOverflow, and
    // the sheet keeps its fixed size instead of growing.
    void longBodyOverflowsItsArea() {
        QStringList lines;
        for (int i = 0; i < 60; ++i)
            lines << u"سطر %1"_s.arg(i);
        VelmoraPrintPreview preview(DesktopClinicProfile{}, PrintTemplateModel::builtInDefault(), u"t"_s,
                                    u"p"_s, QString(), lines.join(u'\n'));
        preview.renderSheet();
        QVERIFY(preview.lastDrawn().bodyOverflow > 0);
        QCOMPARE(preview.size(), QSize(559, 794));
    }

    // An id that is missing or not in the list falls back to the first template; an empty list
    // falls back to the built-in default, whatever id was asked for.
    void pickerFirstSelection_data() {
        QTest::addColumn<QList<PrintTemplateModel>>("templates");
        QTest::addColumn<std::optional<QString>>("initialId");
        QTest::addColumn<QString>("selectedId");
        const QList<PrintTemplateModel> two{tmpl(u"a"_s, u"أ"_s, u"W1"_s), tmpl(u"b"_s, u"ب"_s, u"W2"_s)};
        QTest::newRow("initial id found") << two << std::optional<QString>(u"b"_s) << u"b"_s;
        QTest::newRow("initial id not in list") << two << std::optional<QString>(u"zz"_s) << u"a"_s;
        QTest::newRow("no initial id") << two << std::optional<QString>() << u"a"_s;
        QTest::newRow("empty list: the default")
            << QList<PrintTemplateModel>{} << std::optional<QString>(u"b"_s)
            << PrintTemplateModel::builtInDefault().id;
    }
    // The dialog is built but never shown: the selection and the preview must agree straight after
    // construction. The picker is given no age, so the preview carries a dash. With an empty list
    // the default is selected although there are no entries to click.
    void pickerFirstSelection() {
        QFETCH(QList<PrintTemplateModel>, templates);
        QFETCH(std::optional<QString>, initialId);
        QFETCH(QString, selectedId);
        _TemplatePickerDialog dialog(templates, initialId, DesktopClinicProfile{}, u"مريم"_s,
                                     PatientDocKind::lab);
        QCOMPARE(dialog.selection().id, selectedId);
        QCOMPARE(dialog.preview()->content().printTemplate.id, selectedId);
        QCOMPARE(dialog.preview()->content().title, u"تحويل مختبر"_s);
        QCOMPARE(dialog.preview()->content().age, u"—"_s);
        QCOMPARE(dialog.findChildren<QAbstractButton *>(u"templateEntry"_s).size(), templates.size());
        QCOMPARE(dialog.findChild<QLabel *>(u"templatePreviewTitle"_s)->text(),
                 u"معاينة: "_s + dialog.selection().name);
    }

    // Opened over a window with open(): the test goes on while it is shown, clicks an entry and uses it.
    void pickerOverWindow() {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        const QList<PrintTemplateModel> list{tmpl(u"a"_s, u"أ"_s, u"W1"_s), tmpl(u"b"_s, u"ب"_s, u"W2"_s)};
        // The task stays pending while the dialog is open, so the test can act as the user and
        // await the result afterwards.
        auto task = _TemplatePickerDialog::pick(&window, list, u"a"_s, DesktopClinicProfile{}, u"مريم"_s,
                                                PatientDocKind::xray);
        _TemplatePickerDialog *dialog = nullptr;
        QVERIFY(test::waitUntil([&] {
            dialog = window.findChild<_TemplatePickerDialog *>(u"_TemplatePickerDialog"_s);
            return dialog && dialog->isVisible();
        }));
        // The dialog covers the whole window, and the card sits inside it; the area around the
        // card is the barrier that pickerDismissed clicks.
        QCOMPARE(dialog->geometry(), window.rect());
        QCOMPARE(dialog->card()->size(), QSize(920, 640));
        const auto entries = dialog->findChildren<QAbstractButton *>(u"templateEntry"_s);
        QCOMPARE(entries.size(), 2);
        // Clicking an entry only moves the selection and the preview. The use button is what ends
        // the task with that template.
        QTest::mouseClick(entries.at(1), Qt::LeftButton);
        QCOMPARE(dialog->selection().id, u"b"_s);
        QCOMPARE(dialog->preview()->content().printTemplate.watermarkText, u"W2"_s);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"templateUse"_s), Qt::LeftButton);
        const auto outcome = test::await(std::move(task));
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value->has_value());
        QCOMPARE((*outcome.value)->id, u"b"_s);
    }

    void pickerDismissed_data() {
        QTest::addColumn<int>("how"); // 0 cancel, 1 barrier, 2 escape
        QTest::newRow("cancel") << 0;
        QTest::newRow("barrier click") << 1;
        QTest::newRow("escape") << 2;
    }
    // Every way of closing without a choice ends the task normally with an empty optional:
    // dismissing is not an error, and callers must check for a value before using it.
    void pickerDismissed() {
        QFETCH(int, how);
        QWidget window;
        window.resize(1200, 800);
        window.show();
        auto task =
            _TemplatePickerDialog::pick(&window, {tmpl(u"a"_s, u"أ"_s, u"W"_s)}, std::nullopt,
                                        DesktopClinicProfile{}, u"مريم"_s, PatientDocKind::prescription);
        _TemplatePickerDialog *dialog = nullptr;
        QVERIFY(test::waitUntil([&] {
            dialog = window.findChild<_TemplatePickerDialog *>(u"_TemplatePickerDialog"_s);
            return dialog && dialog->isVisible();
        }));
        // The barrier click goes to the dialog itself at (10, 10), clear of the card, since a
        // click on the card must not count as one.
        if (how == 0)
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"templateCancel"_s), Qt::LeftButton);
        else if (how == 1)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        const auto outcome = test::await(std::move(task));
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->has_value());
    }

    void pickerPreAnswered() {
        const QList<PrintTemplateModel> list{tmpl(u"a"_s, u"أ"_s, u"W1"_s), tmpl(u"b"_s, u"ب"_s, u"W2"_s)};
        Dialogs::TestHook &hook = Dialogs::testHook();
        hook.enabled = true;
        // One answer for each pick, in order: 1 takes the second template, -1 dismisses, and 0
        // meets an empty list, which gives the built-in default. With the hook enabled no parent
        // window is needed.
        hook.presses = {1, -1, 0};
        auto chosen = test::await(_TemplatePickerDialog::pick(nullptr, list, std::nullopt, {}, u"مريم"_s,
                                                              PatientDocKind::ultrasound));
        QCOMPARE((*chosen.value)->id, u"b"_s);
        auto dismissed = test::await(_TemplatePickerDialog::pick(nullptr, list, std::nullopt, {}, u"مريم"_s,
                                                                 PatientDocKind::ultrasound));
        QVERIFY(!dismissed.value->has_value());
        auto fallback = test::await(_TemplatePickerDialog::pick(nullptr, {}, std::nullopt, {}, u"مريم"_s,
                                                                PatientDocKind::ultrasound));
        QCOMPARE(**fallback.value, PrintTemplateModel::builtInDefault());
        // Each pick is recorded, the dismissed one and the one with an empty list included. The
        // record's title follows the document kind, and its buttons are the template names in list
        // order.
        QCOMPARE(hook.requests.size(), 3);
        QCOMPARE(hook.requests.first().kind, u"template"_s);
        QCOMPARE(hook.requests.first().title, u"تحويل سونار"_s);
        QCOMPARE(hook.requests.first().buttons, (QStringList{u"أ"_s, u"ب"_s}));
    }
};

QTEST_MAIN(TstPrintPreview)
#include "tst_print_preview.moc"
