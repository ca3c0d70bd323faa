/*
 * Checks that StorageService keeps the token apart from the preferences, and that preferences
 * reach an INI file intact. Setters are coroutines: test::awaitVoid runs one to its end and
 * returns its error, so a negated call means success. Preference getters answer from memory while
 * the file is written later, so tests call flush(), await awaitWritten() or let the service end
 * before they look at the disk. What was persisted is then seen by opening a second service on the
 * same path or by reading a copy of the file.
 */
#include "core/network/server_call_failure.h"
#include "core/storage/storage_service.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {
// A keychain that refuses to delete: sign-out must still erase the preferences.
class RefusingSecureStore : public MemorySecureStore {
  public:
    QCoro::Task<void> remove(const QString &) override {
        // The co_return after the throw is not reached, but it makes this function a coroutine.
        // Without it the exception would leave the call itself instead of being kept in the task
        // and raised when the task is awaited.
        throw std::runtime_error("keychain refused");
        co_return;
    }
};
// What the file on disk holds, read through a copy so no QSettings cache of this process answers.
QVariant valueOnDisk(const QString &path, const QString &key) {
    // A new folder for each call gives the copy a path QSettings has not seen before. It is
    // removed on return, after the value has been read.
    QTemporaryDir dir;
    const QString copy = dir.filePath(u"copy.ini"_s);
    // The marker text is a valid QVariant whose toBool() is true, so a missing file fails both the
    // checks that expect false and the one that expects an absent key.
    if (!QFile::copy(path, copy))
        return u"<no file>"_s;
    // A key that is not in the file gives an invalid QVariant, which is how a removed preference
    // is recognised.
    return QSettings(copy, QSettings::IniFormat).value(key);
}
} // namespace

// No cleanup slot is needed: each test builds its own service, so the tests do not depend on their
// order.
class TstStorageService : public QObject {
    Q_OBJECT
  private slots:
    void tokenRoundTripAndEmptyTokenIsSignedOut() {
        test::TempStorage t;
        StorageService &s = *t.storage;
        // The star takes the answer out of the await result, so the negation applies to the bool
        // itself and not to whether there was a result.
        QVERIFY(!*test::await(s.isLoggedIn()).value);
        // Saving an empty token succeeds, yet it must count as signed out.
        QVERIFY(!test::awaitVoid(s.saveToken(QString())));
        QVERIFY(!*test::await(s.isLoggedIn()).value);
        QVERIFY(!test::awaitVoid(s.saveToken(u"tok-1"_s)));
        QVERIFY(*test::await(s.isLoggedIn()).value);
        // Two layers are unwrapped: the result of the await, then the optional token inside it,
        // which is empty after clearToken().
        QCOMPARE(test::await(s.getToken()).value->value(), u"tok-1"_s);
        QVERIFY(!test::awaitVoid(s.clearToken()));
        QVERIFY(!test::await(s.getToken()).value->has_value());
    }

    void tokenNeverReachesTheSettingsFile() {
        test::TempStorage t;
        QVERIFY(!test::awaitVoid(t.storage->saveToken(u"secret-token-xyz"_s)));
        QVERIFY(!test::awaitVoid(t.storage->saveRole(u"doctor"_s)));
        t.storage->flush();
        QFile f(t.settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Shows that the role did reach the file; otherwise the missing token below could just
        // mean that nothing had been written.
        QVERIFY(bytes.contains("doctor"));
        QVERIFY(!bytes.contains("secret-token-xyz"));
    }

    void voiceSwitchDefaultsOnAndPersists() {
        test::TempStorage t;
        QVERIFY(t.storage->isDesktopVoiceAssistantEnabled());
        // False is the value that differs from the default, so reading it back after reopening can
        // only come from the file.
        QVERIFY(!test::awaitVoid(t.storage->setDesktopVoiceAssistantEnabled(false)));
        t.storage->flush();
        // The first service is still alive here, so its destructor has written nothing yet; the
        // flush above is what puts the value on disk.
        StorageService reopened(std::make_unique<MemorySecureStore>(), t.settingsPath());
        QVERIFY(!test::awaitVoid(reopened.init()));
        QVERIFY(!reopened.isDesktopVoiceAssistantEnabled());
    }

    void emptyAssignmentRemovesTheKey() {
        test::TempStorage t;
        StorageService &s = *t.storage;
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignRx(u"tpl-1"_s)));
        QCOMPARE(s.getDesktopPrintAssignRx().value_or(QString()), u"tpl-1"_s);
        // Empty text and std::nullopt, tried below on the lab assignment, both remove the key, so
        // the getter returns no value instead of empty text.
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignRx(QString())));
        QVERIFY(!s.getDesktopPrintAssignRx());
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignLab(u"tpl-2"_s)));
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignLab(std::nullopt)));
        QVERIFY(!s.getDesktopPrintAssignLab());
    }

    void otherTextSettersKeepEmptyText() {
        test::TempStorage t;
        QVERIFY(!test::awaitVoid(t.storage->setDesktopPatientsListCacheJson(QString())));
        // Compares with an optional that holds empty text. A removed key would give an empty
        // optional and fail, which is the difference from the print assignments.
        QCOMPARE(t.storage->getDesktopPatientsListCacheJson(), std::optional<QString>(QString()));
    }

    void clearPrintPreferencesKeepsClinicHeader() {
        test::TempStorage t;
        StorageService &s = *t.storage;
        QVERIFY(!test::awaitVoid(s.setDesktopPrintTemplatesJson(u"[]"_s)));
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignUltrasound(u"u"_s)));
        QVERIFY(!test::awaitVoid(s.setDesktopClinicProfileJson(u"{\"name\":\"عيادة\"}"_s)));
        // Drops the templates and the assignments, but the clinic profile must come through
        // unchanged although it was set in the same way.
        QVERIFY(!test::awaitVoid(s.clearDesktopPrintPreferences()));
        QVERIFY(!s.getDesktopPrintTemplatesJson());
        QVERIFY(!s.getDesktopPrintAssignUltrasound());
        QCOMPARE(s.getDesktopClinicProfileJson().value_or(QString()), u"{\"name\":\"عيادة\"}"_s);
    }

    void clearAllReturnsEveryPreferenceToDefault() {
        test::TempStorage t;
        StorageService &s = *t.storage;
        QVERIFY(!test::awaitVoid(s.saveToken(u"t"_s)));
        QVERIFY(!test::awaitVoid(s.setDesktopVoiceAssistantEnabled(false)));
        QVERIFY(!test::awaitVoid(s.setDesktopPreferredIraqiVoice(u"male"_s)));
        QVERIFY(!test::awaitVoid(s.setAnnouncementPopupLastDismissedId(42)));
        QVERIFY(!test::awaitVoid(s.setDesktopPatientMedicalHistoryJson(u"{}"_s)));
        QVERIFY(!test::awaitVoid(s.setDesktopAppManifestCacheJson(u"{}"_s)));
        // Confirms that 42 was stored, so its absence after clearAll() is due to the clearing.
        QCOMPARE(s.getAnnouncementPopupLastDismissedId().value_or(0), 42);
        QVERIFY(!test::awaitVoid(s.clearAll()));
        QVERIFY(!test::await(s.getToken()).value->has_value());
        // The switch was set to false above, so true here means the default is back.
        QVERIFY(s.isDesktopVoiceAssistantEnabled());
        QVERIFY(!s.getDesktopPreferredIraqiVoice());
        QVERIFY(!s.getAnnouncementPopupLastDismissedId());
        QVERIFY(!s.getDesktopPatientMedicalHistoryJson());
        QVERIFY(!s.getDesktopAppManifestCacheJson());
    }

    void clearAllErasesPreferencesEvenWhenTheKeychainRefuses() {
        QTemporaryDir dir;
        StorageService s(std::make_unique<RefusingSecureStore>(), dir.filePath(u"s.ini"_s));
        QVERIFY(!test::awaitVoid(s.init()));
        QVERIFY(!test::awaitVoid(s.setDesktopPatientsListCacheJson(u"{\"rows\":[]}"_s)));
        // The error is kept rather than checked at once, because the test needs both facts: the
        // failure was reported and the preferences are gone.
        const auto error = test::awaitVoid(s.clearAll());
        QVERIFY(error);                                // reported to the caller...
        QVERIFY(!s.getDesktopPatientsListCacheJson()); // ...after the preferences were erased
    }

    void arabicJsonSurvivesARestart() {
        test::TempStorage t;
        // Mixes Arabic text with characters that have a meaning in an INI file, such as =, ;,
        // quotes, backslashes and @. The four backslashes in the source are two in the string.
        const QString doc = u"{\"name\":\"مريم علي\",\"q\":\"a=b;c\\\\d\",\"at\":\"@x\"}"_s;
        QVERIFY(!test::awaitVoid(t.storage->setDesktopPatientDetailsCacheJson(doc)));
        t.storage->flush();
        StorageService reopened(std::make_unique<MemorySecureStore>(), t.settingsPath());
        QVERIFY(!test::awaitVoid(reopened.init()));
        QCOMPARE(reopened.getDesktopPatientDetailsCacheJson().value_or(QString()), doc);
    }

    void laterWritesWinOnDiskAfterTheFlush() {
        test::TempStorage t;
        StorageService &s = *t.storage;
        // A large cache makes each write slow, so later changes pile up behind a write in progress.
        const QString big(2 * 1024 * 1024, u'x');
        QVERIFY(!test::awaitVoid(s.setDesktopPatientsListCacheJson(big)));
        // The last round has i = 49: 49 % 2 is 1, so the voice switch ends as false and the
        // details cache as "49". These are the values expected on disk; an earlier write landing
        // last would leave others.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(!test::awaitVoid(s.setDesktopVoiceAssistantEnabled(i % 2 == 0)));
            QVERIFY(!test::awaitVoid(s.setDesktopPatientDetailsCacheJson(QString::number(i))));
        }
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignRx(u"tpl"_s)));
        // Sets and then removes the same key, so a removal too has to win over the write queued
        // before it.
        QVERIFY(!test::awaitVoid(s.setDesktopPrintAssignRx(std::nullopt)));
        QVERIFY(s.flush());
        QCOMPARE(valueOnDisk(t.settingsPath(), StorageKeys::voiceEnabled).toBool(), false);
        QCOMPARE(valueOnDisk(t.settingsPath(), StorageKeys::patientDetailsCache).toString(), u"49"_s);
        // Comparing sizes keeps a failure readable, where comparing the text would involve two
        // million characters.
        QCOMPARE(valueOnDisk(t.settingsPath(), StorageKeys::patientsListCache).toString().size(), big.size());
        QVERIFY(!valueOnDisk(t.settingsPath(), StorageKeys::printAssignRx).isValid());
    }

    void pendingChangesAreWrittenWhenTheServiceEnds() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"s.ini"_s);
        {
            // The inner block ends the service without a flush, so its destructor has to write
            // what is pending. The large value goes first, so the small one set after it is likely
            // to be still waiting.
            StorageService s(std::make_unique<MemorySecureStore>(), path);
            QVERIFY(!test::awaitVoid(s.init()));
            QVERIFY(!test::awaitVoid(s.setDesktopPatientsListCacheJson(QString(1024 * 1024, u'y'))));
            QVERIFY(!test::awaitVoid(s.setDesktopPreferredIraqiVoice(u"male"_s)));
        }
        QCOMPARE(valueOnDisk(path, StorageKeys::preferredVoice).toString(), u"male"_s);
    }

    void failedWriteIsLoggedReportedAndRetried() {
        QTemporaryDir dir;
        // The settings file's folder is a plain file: nothing can be written below it.
        const QString blocker = dir.filePath(u"blocked"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + u"/s.ini"_s;
        StorageService s(std::make_unique<MemorySecureStore>(), path);
        QVERIFY(!test::awaitVoid(s.init()));
        // Has to be set before the change, since the warning may come at any time after it. The
        // test also fails if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"writing the preferences to .* failed"_s));
        // The setter reports success because it changes the value in memory; the failed write
        // shows up in flush().
        QVERIFY(!test::awaitVoid(s.setDesktopVoiceAssistantEnabled(false)));
        QVERIFY(!s.flush());
        QVERIFY(!s.isDesktopVoiceAssistantEnabled()); // memory keeps the value

        // Once the folder can be made, the next flush writes what the failed one could not.
        QVERIFY(QFile::remove(blocker));
        // The plain file had to be removed first, as a folder cannot be made under a name already
        // taken.
        QVERIFY(QDir().mkpath(blocker));
        // No setter ran since the failure, so this flush succeeds only if the earlier change was
        // kept as pending.
        QVERIFY(s.flush());
        QCOMPARE(valueOnDisk(path, StorageKeys::voiceEnabled).toBool(), false);
    }

    // A save that must report a failed write awaits it without blocking the UI thread.
    void awaitWrittenReportsTheWriteItWaitedFor() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(u"blocked"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + u"/s.ini"_s;
        StorageService s(std::make_unique<MemorySecureStore>(), path);
        QVERIFY(!test::awaitVoid(s.init()));
        QVERIFY(!test::awaitVoid(s.awaitWritten())); // nothing written yet: nothing failed
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"writing the preferences to .* failed"_s));
        QVERIFY(!test::awaitVoid(s.setDesktopPreferredIraqiVoice(u"male"_s)));
        // Here the failure arrives as an AppException from the awaited task, where flush() returns
        // false.
        QVERIFY(test::errorAs<AppException>(test::awaitVoid(s.awaitWritten())));

        // Once the folder can be made, awaiting writes what the failed attempt could not.
        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir().mkpath(blocker));
        QVERIFY(!test::awaitVoid(s.awaitWritten()));
        QCOMPARE(valueOnDisk(path, StorageKeys::preferredVoice).toString(), u"male"_s);
    }

    void useBeforeInitIsAProgrammingError() {
        StorageService s(std::make_unique<MemorySecureStore>(), QDir::temp().filePath(u"never.ini"_s));
        // The exception leaves the getter call directly, since this getter returns a plain value
        // and not a task.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, s.isDesktopVoiceAssistantEnabled());
    }
};

QTEST_GUILESS_MAIN(TstStorageService)
#include "tst_storage_service.moc"
