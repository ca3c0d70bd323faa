// KeychainSecureStore against gnome-keyring, and its memory fallback when no keychain answers.
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <qt6keychain/keychain.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

namespace {
// Upper limit for each helper process, one minute.
constexpr int kProcessLimitMs = 60000;

// A fresh service name per test keeps entries left in the keyring by one run from being seen by
// another.
QString uniqueName(const QString &prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Folds the two layers of a read into one comparable value: nullopt means the key is absent, while
// a failed read becomes a marker text, so it can never pass for absence in a QCOMPARE.
std::optional<QString> readFrom(SecureStore &store, const QString &key) {
    auto outcome = test::await(store.read(key));
    if (!outcome.ok())
        return u"<read failed>"_s;
    return *outcome.value;
}

// What the Secret Service itself holds for the entry, asked through libsecret's own tool.
QString secretToolLookup(const QString &service, const QString &key) {
    // The arguments are attribute and value pairs, so the lookup finds an entry only if the store
    // files it with the service as "server" and the key as "user".
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"server"_s, service, u"user"_s, key});
    if (!tool.waitForFinished(kProcessLimitMs))
        return u"<secret-tool did not answer>"_s;
    // The output is not trimmed, so values with line breaks compare exactly. An entry that does
    // not exist prints nothing, which is why the tests compare with an empty QString after a
    // removal.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Child mode: no D-Bus session in the environment. Stores and reads back a secret, reports on stdout.
int runWithoutKeychain(const QString &secret) {
    KeychainSecureStore store(u"velmora-test-no-bus"_s);
    const std::exception_ptr writeError = test::awaitVoid(store.write(u"token"_s, secret));
    auto read = test::await(store.read(u"token"_s));
    // The outer optional belongs to the awaited outcome and the inner one says whether the key
    // exists, hence the double dereference.
    const bool roundTrip = !writeError && read.ok() && read.value && **read.value == secret;
    // withoutDBusKeepsSecretsInMemoryOnly() compares this line literally, so both sides must
    // change together. The result travels in the text; the exit code is 0 even when the round trip
    // fails.
    std::printf("fallback=%d roundtrip=%d\n", store.usingMemoryFallback() ? 1 : 0, roundTrip ? 1 : 0);
    return 0;
}
} // namespace

// Checks the store from up to three sides: through the store under test, through a second store on
// the same service, and through secret-tool. The last two share no memory with the first, so they
// show what really reached the keyring.
class KeychainSecureStoreTest : public QObject {
    Q_OBJECT

  private slots:
    // A failure here makes Qt Test skip the remaining test functions, so a missing session gives
    // one clear message instead of many failed comparisons.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QFAIL("no D-Bus session: run through scripts/test, which starts one with an unlocked "
                  "gnome-keyring");
    }

    // The rows cover plain ASCII, text outside Latin-1, and characters that would be damaged by
    // quoting or line handling on the way to the keyring and back.
    void roundTripThroughTheKeyring_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << u"eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl"_s;
        QTest::newRow("arabic") << u"كلمة السر: عيادة الزان ١٢٣"_s;
        QTest::newRow("line breaks and symbols") << u"line one\nline two\t\"quoted\" \\ ; DROP"_s;
    }
    void roundTripThroughTheKeyring() {
        QFETCH(QString, value);
        const QString service = uniqueName(u"velmora-test-"_s);
        const QString key = u"session_token"_s;
        KeychainSecureStore store(service);

        // awaitVoid() gives back the exception the task ended with, so a null pointer, hence the
        // negation, means success.
        QVERIFY(!test::awaitVoid(store.write(key, value)));
        // Must be checked before the reads, as the memory fallback would pass the first of them
        // just as well.
        QVERIFY2(!store.usingMemoryFallback(), "the keychain did not answer; the memory fallback was used");
        QCOMPARE(readFrom(store, key), std::optional<QString>(value));
        // The value lives in the Secret Service, not in this object.
        KeychainSecureStore another(service);
        QCOMPARE(readFrom(another, key), std::optional<QString>(value));
        QCOMPARE(secretToolLookup(service, key), value);

        QVERIFY(!test::awaitVoid(store.remove(key)));
        QCOMPARE(readFrom(store, key), std::optional<QString>());
        // The second store read the value earlier, so this also shows that it does not answer from
        // a copy of its own.
        QCOMPARE(readFrom(another, key), std::optional<QString>());
        QCOMPARE(secretToolLookup(service, key), QString());
        QVERIFY(!store.usingMemoryFallback());
    }

    // Absence is a successful read without a value. It must neither count as an error nor switch
    // the store to memory.
    void missingKeyIsAbsent() {
        KeychainSecureStore store(uniqueName(u"velmora-test-"_s));
        QCOMPARE(readFrom(store, u"never_written"_s), std::optional<QString>());
        // Removing what is not there is not an error.
        QVERIFY(!test::awaitVoid(store.remove(u"never_written"_s)));
        QVERIFY(!store.usingMemoryFallback());
    }

    // Only a missing keychain means memory; any other error fails that call alone and the next call
    // asks the keychain again.
    void oneKeychainErrorFailsOnlyThatCall_data() {
        QTest::addColumn<int>("error");
        // Tells whether the error should move the store to memory for good. Only the missing
        // backend does.
        QTest::addColumn<bool>("memoryFromNowOn");
        QTest::newRow("other error") << int(QKeychain::OtherError) << false;
        QTest::newRow("access denied") << int(QKeychain::AccessDenied) << false;
        QTest::newRow("could not delete") << int(QKeychain::CouldNotDeleteEntry) << false;
        QTest::newRow("no backend") << int(QKeychain::NoBackendAvailable) << true;
    }
    void oneKeychainErrorFailsOnlyThatCall() {
        QFETCH(int, error);
        QFETCH(bool, memoryFromNowOn);
        const QString service = uniqueName(u"velmora-test-"_s);
        const QString key = u"desktop_outbox_password_key_v1"_s;
        KeychainSecureStore store(service);
        QVERIFY(!test::awaitVoid(store.write(key, u"kept"_s)));

        // One injected error is used up by one keychain operation, so it has to be injected again
        // before each call that should fail.
        store.injectErrorsForTests({error});
        auto read = test::await(store.read(key));
        QCOMPARE(store.usingMemoryFallback(), memoryFromNowOn);
        // Without a backend the read succeeds but finds nothing: memory starts empty, although
        // "kept" was written to the keyring before.
        if (memoryFromNowOn) {
            QVERIFY(read.ok());
            QVERIFY(!read.value->has_value());
            return;
        }
        QVERIFY(!read.ok()); // not "absent": a caller must not create a new secret now
        QCOMPARE(readFrom(store, key), std::optional<QString>(u"kept"_s));

        store.injectErrorsForTests({error});
        // A write that fails must leave the old value in place and must report the failure, not
        // store the new value in memory.
        QVERIFY(test::awaitVoid(store.write(key, u"replaced"_s)));
        QCOMPARE(secretToolLookup(service, key), u"kept"_s);

        store.injectErrorsForTests({error});
        QVERIFY(test::awaitVoid(store.remove(key)));
        QCOMPARE(secretToolLookup(service, key), u"kept"_s);
        // The same removal without an injected error succeeds, which shows that the failure before
        // it left no lasting state.
        QVERIFY(!test::awaitVoid(store.remove(key)));
        QCOMPARE(secretToolLookup(service, key), QString());
        QVERIFY(!store.usingMemoryFallback());
    }

    // Sign-out asks the keychain again when the removal fails; when it keeps failing the preferences
    // are still erased and the next start neither restores the session nor leaves the token behind.
    void signOutRemovesTheTokenDespiteKeychainErrors_data() {
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<bool>("removedAtSignOut");
        // A single error is overcome by another attempt inside clearAll(). Three errors in a row
        // outlast its attempts, so the token stays in the keyring and clearAll() reports a
        // failure.
        QTest::newRow("one error") << QList<int>{QKeychain::OtherError} << true;
        QTest::newRow("keeps failing")
            << QList<int>{QKeychain::OtherError, QKeychain::OtherError, QKeychain::OtherError} << false;
    }
    void signOutRemovesTheTokenDespiteKeychainErrors() {
        QFETCH(QList<int>, errors);
        QFETCH(bool, removedAtSignOut);
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(u"settings.ini"_s);
        const QString service = uniqueName(u"velmora-test-"_s);
        {
            auto secure = std::make_unique<KeychainSecureStore>(service);
            // Ownership moves to the storage service on the next line. This pointer is kept to
            // inject errors and is valid only while that service lives, that is, inside this
            // block.
            KeychainSecureStore *keychain = secure.get();
            StorageService storage(std::move(secure), settingsPath);
            QVERIFY(!test::awaitVoid(storage.init()));
            QVERIFY(!test::awaitVoid(storage.saveToken(u"closed-session"_s)));
            // Set to false so that reading true after clearAll() proves the preferences were
            // erased and the default is back.
            QVERIFY(!test::awaitVoid(storage.setDesktopVoiceAssistantEnabled(false)));

            keychain->injectErrorsForTests(errors);
            const std::exception_ptr failure = test::awaitVoid(storage.clearAll());
            QCOMPARE(!failure, removedAtSignOut);
            QVERIFY(!keychain->usingMemoryFallback());
            QVERIFY(storage.isDesktopVoiceAssistantEnabled());
            // Holds in both rows: the user counts as signed out even while the keyring still has
            // the token.
            QVERIFY(!*test::await(storage.isLoggedIn()).value);
            QCOMPARE(secretToolLookup(service, StorageKeys::authToken),
                     removedAtSignOut ? QString() : u"closed-session"_s);
        }
        // A new service on the same keyring entry and settings file stands for the next start of
        // the program. Its init() has to finish a removal that failed at sign-out.
        StorageService restarted(std::make_unique<KeychainSecureStore>(service), settingsPath);
        QVERIFY(!test::awaitVoid(restarted.init()));
        QVERIFY(!*test::await(restarted.isLoggedIn()).value);
        QCOMPARE(secretToolLookup(service, StorageKeys::authToken), QString());
        // A new sign-in is kept across a restart again.
        QVERIFY(!test::awaitVoid(restarted.saveToken(u"new-session"_s)));
        // The first service is still alive when the next one opens the same settings file, so its
        // pending settings must be written out now.
        QVERIFY(restarted.flush());
        StorageService again(std::make_unique<KeychainSecureStore>(service), settingsPath);
        QVERIFY(!test::awaitVoid(again.init()));
        QCOMPARE(test::await(again.getToken()).value->value_or(QString()), u"new-session"_s);
        // The keyring entry is not part of the temporary directory and has to be removed by hand.
        QVERIFY(!test::awaitVoid(again.clearToken()));
    }

    // Runs this same executable again in child mode, because the missing session bus has to be in
    // the environment from the start of a process. The parent then checks the child's report, its
    // log and the files it left.
    void withoutDBusKeepsSecretsInMemoryOnly() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString secret = uniqueName(u"secret-"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address names a socket that does not exist inside the empty temporary home, so
        // connecting to the bus fails.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-bus"_s));
        env.remove(u"DISPLAY"_s); // no X11 autolaunch of a bus either
        env.insert(u"HOME"_s, home.path());
        // These directories are moved under the temporary home too, so the file search below
        // covers what the child writes there.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name).toLower()));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"--without-keychain"_s});
        // The secret goes through standard input, which keeps it off the command line. Closing the
        // channel afterwards is required, because the child reads until end of input.
        child.write(secret.toUtf8());
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(kProcessLimitMs));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(out.trimmed(), u"fallback=1 roundtrip=1"_s);
        QVERIFY2(err.contains(u"SecureStore: no keychain backend"_s), qPrintable(err));
        QVERIFY2(!err.contains(secret), "the secret was logged");
        // Nothing under the child's home holds the secret, plain or base64.
        const QByteArray plain = secret.toUtf8();
        const QByteArray encoded = plain.toBase64();
        // Hidden files must be included, since configuration and data often live in names that
        // start with a dot.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            QVERIFY2(!content.contains(plain) && !content.contains(encoded), qPrintable(file.fileName()));
        }
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Child mode is handled before Qt Test sees the arguments, as it would reject this option as
    // unknown.
    if (argc > 1 && qstrcmp(argv[1], "--without-keychain") == 0) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        return runWithoutKeychain(QString::fromUtf8(input.readAll()));
    }
    KeychainSecureStoreTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain_secure_store.moc"
