// The SDK as a Qt developer includes it: CamelCase module headers, the
// version header and the run-time version call, linked against the shared
// library only.
#include <LumoSdk/LoginSession>
#include <LumoSdk/LumoSdk>
#include <LumoSdk/LumoSdkVersion>
#include <LumoSdk/RosterModel>
#include <LumoSdk/User>

#include <QTest>

#include <cstring>

// Checks that the version macros agree with each other at compile time, and with the linked
// library at run time. The assertions stop the build before any test can run. The test methods
// then compare the library's own answers with the macros and use classes reached through the
// CamelCase headers alone.
static_assert(LUMOSDK_VERSION == LUMOSDK_VERSION_CHECK(LUMOSDK_VERSION_MAJOR, LUMOSDK_VERSION_MINOR,
                                                        LUMOSDK_VERSION_PATCH),
              "the packed version is built from its three numbers");
static_assert(LUMOSDK_VERSION >= LUMOSDK_VERSION_CHECK(1, 0, 0), "the first release is 1.0.0");
// 1.2.0 must beat 1.1.255, and 2.0.0 must beat 1.255.255: a lower number, even at 255, may not
// spill into the one above it.
static_assert(LUMOSDK_VERSION_CHECK(1, 2, 0) > LUMOSDK_VERSION_CHECK(1, 1, 255)
                  && LUMOSDK_VERSION_CHECK(2, 0, 0) > LUMOSDK_VERSION_CHECK(1, 255, 255),
              "a greater minor or major number always compares greater");

class TestPublicHeaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runTimeVersionIsTheHeadersVersion()
    {
        // The left side comes from the library, the right from the headers compiled in here, so a
        // mismatched pair fails.
        QCOMPARE(LumoSdk::version(), unsigned(LUMOSDK_VERSION));
        QCOMPARE(QByteArray(LumoSdk::versionString()), QByteArray(LUMOSDK_VERSION_STRING));
        const QByteArray numbers = QByteArray::number(LUMOSDK_VERSION_MAJOR) + '.'
            + QByteArray::number(LUMOSDK_VERSION_MINOR) + '.' + QByteArray::number(LUMOSDK_VERSION_PATCH);
        QCOMPARE(QByteArray(LUMOSDK_VERSION_STRING), numbers);
    }

    void camelCaseHeadersDeclareTheirClasses()
    {
        const Sdk::User user(QStringLiteral("u1"), 1, QStringLiteral("Ada"), false, false, false, false, false,
                             false, false);
        QCOMPARE(Sdk::User::fromJson(user.toJson()).userName(), QStringLiteral("Ada"));
        QCOMPARE(LumoSdk::RosterModel::staticMetaObject.className(), "LumoSdk::RosterModel");
        // indexOfSignal() needs the normalized signature, without spaces or argument names, and
        // returns -1 when nothing matches.
        QVERIFY(LoginSession::staticMetaObject.indexOfSignal("loginResult(bool,QString,QString)") >= 0);
    }
};

QTEST_GUILESS_MAIN(TestPublicHeaders)
#include "tst_public_headers.moc"
