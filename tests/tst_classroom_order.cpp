// The order in which the classroom service hands on one client's requests:
// that of the engine's send sequence, whatever the order of arrival, without
// waiting for what the engine had answered, and never for long.

#include "requestorder.h"

#include <QtTest>

using LumoClassroom::Request;
using LumoClassroom::RequestOrder;

class TestClassroomOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsGoOnInSendOrder_data();
    void requestsGoOnInSendOrder();
    void clientsWaitApart();
    void forgottenClientsStartAgain();
};

namespace {

// "seq/low" per arrival, space-separated; "-" is a request without one.
// Handed on, a request handed on before or answered is marked "+".
QList<Request> arrivals(const QString &text)
{
    QList<Request> requests;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Request request;
        request.op = QStringLiteral("send");
        if (item != QLatin1String("-")) {
            request.seq = item.section(QLatin1Char('/'), 0, 0).toLongLong();
            request.low = item.section(QLatin1Char('/'), 1, 1).toLongLong();
        }
        requests << request;
    }
    return requests;
}

} // namespace

void TestClassroomOrder::requestsGoOnInSendOrder_data()
{
    QTest::addColumn<QString>("arrived");
    QTest::addColumn<bool>("waitTooLong");
    QTest::addColumn<QString>("handedOn");

    QTest::newRow("in order") << "1/1 2/1 3/3" << false << "1 2 3";
    QTest::newRow("an earlier one sent again late") << "1/1 3/2 4/2 2/2" << false << "1 2 3 4";
    QTest::newRow("first heard mid-lesson, from what is unanswered") << "7/6 8/6 6/6" << false << "6 7 8";
    QTest::newRow("the missing one was answered") << "7/6 7/7" << false << "7";
    QTest::newRow("a copy of one handed on") << "1/1 2/1 1/1" << false << "1 2 1+";
    QTest::newRow("without a sequence, at once") << "2/2 4/3 - 3/3" << false << "2 0 3 4";
    QTest::newRow("answered ones below are not waited for") << "5/5 7/6 9/8" << false << "5 7+";
    QTest::newRow("a gap waited on too long is skipped") << "1/1 3/2 4/2" << true << "1 3 4";
    QTest::newRow("nothing waits, nothing is skipped") << "1/1 2/2" << true << "1 2";
}

void TestClassroomOrder::requestsGoOnInSendOrder()
{
    QFETCH(QString, arrived);
    QFETCH(bool, waitTooLong);
    QFETCH(QString, handedOn);

    QStringList order;
    RequestOrder requests([&order](const QString &clientId, const Request &request, bool again) {
        QCOMPARE(clientId, QStringLiteral("engine"));
        order << QString::number(request.seq) + (again ? QStringLiteral("+") : QString());
    });
    const qint64 start = 1000;
    for (const Request &request : arrivals(arrived))
        requests.arrive(QStringLiteral("engine"), request, start);
    if (waitTooLong) {
        const int waiting = requests.waitingCount();
        requests.sweep(start + RequestOrder::MaxWaitMs - 1);
        QCOMPARE(requests.waitingCount(), waiting);
        requests.sweep(start + RequestOrder::MaxWaitMs);
        QCOMPARE(requests.waitingCount(), 0);
    }
    QCOMPARE(order.join(QLatin1Char(' ')), handedOn);
}

// One client's gap holds back none of another's requests.
void TestClassroomOrder::clientsWaitApart()
{
    QStringList order;
    RequestOrder requests([&order](const QString &clientId, const Request &request, bool) {
        order << clientId + QString::number(request.seq);
    });
    const QList<Request> sent = arrivals(QStringLiteral("1/1 2/1 3/1"));
    requests.arrive(QStringLiteral("a"), sent.at(0), 0);
    requests.arrive(QStringLiteral("a"), sent.at(2), 0);
    requests.arrive(QStringLiteral("b"), sent.at(0), 0);
    requests.arrive(QStringLiteral("b"), sent.at(1), 0);
    QCOMPARE(requests.waitingCount(), 1);
    requests.arrive(QStringLiteral("a"), sent.at(1), 0);
    QCOMPARE(order, (QStringList{"a1", "b1", "b2", "a2", "a3"}));
    QCOMPARE(requests.waitingCount(), 0);
}

// A client forgotten (its shard went to another instance) starts from what
// its next request says, and what waited for it is dropped.
void TestClassroomOrder::forgottenClientsStartAgain()
{
    QStringList order;
    RequestOrder requests([&order](const QString &, const Request &request, bool) {
        order << QString::number(request.seq);
    });
    const QList<Request> sent = arrivals(QStringLiteral("1/1 3/2 9/9"));
    requests.arrive(QStringLiteral("a"), sent.at(0), 0);
    requests.arrive(QStringLiteral("a"), sent.at(1), 0);
    requests.forgetIf([](const QString &clientId) { return clientId == QLatin1String("a"); });
    QCOMPARE(requests.waitingCount(), 0);
    requests.arrive(QStringLiteral("a"), sent.at(2), 0);
    QCOMPARE(order, (QStringList{"1", "9"}));
}

QTEST_GUILESS_MAIN(TestClassroomOrder)
#include "tst_classroom_order.moc"
