// The client window's rows: merging each newer client list into the model keeps the rows of the
// clients that stay (so a view keeps their selection), announces only what changed, and treats a
// restarted server's client 1 as a new connection.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <map>
#include <vector>

#include "app/client_list_model.h"

namespace {

// A client as the server lists it; generation tells apart two connections under one id (a
// restarted server numbers from 1 again).
NewSolClientInfo Client(int id, int generation = 0)
{
    NewSolClientInfo client;
    client.nId = id;
    client.strPeer = "127.0.0.1:" + std::to_string(20000 + id + 1000 * generation);
    client.tpConnected = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + id + 100 * generation));
    return client;
}

std::vector<NewSolClientInfo> Clients(const QList<int>& ids, int generation = 0)
{
    std::vector<NewSolClientInfo> clients;
    for (int id : ids)
        clients.push_back(Client(id, generation));
    return clients;
}

QList<int> IdsOf(const CClientListModel& model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.IdAt(row));
    return ids;
}

} // namespace

// Each case feeds hand-made lists to a model of its own, with no server or window. The model
// tester is attached before the first Update, so a merge whose insert and remove signals don't
// match its rows fails the case, even where the final list is right.
class CClientListModelTest : public QObject {
    Q_OBJECT

private slots:
    void MergeKeepsTheRowsOfClientsThatStay_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("clients join at the end") << QList<int>{1, 2} << QList<int>{1, 2, 3, 4};
        QTest::newRow("one in the middle leaves") << QList<int>{1, 2, 3} << QList<int>{1, 3};
        QTest::newRow("first and last leave, one joins")
            << QList<int>{1, 2, 3, 4} << QList<int>{2, 3, 5};
        // Three separate runs leave (1-2, 4-5 and 7) around the survivors 3 and 6, and 8 and 9
        // join behind them. Row numbers shift after each removal, so a merge that keeps using old
        // row numbers fails here.
        QTest::newRow("runs leave in several places")
            << QList<int>{1, 2, 3, 4, 5, 6, 7} << QList<int>{3, 6, 8, 9};
        QTest::newRow("every client leaves") << QList<int>{1, 2} << QList<int>{};
        QTest::newRow("first clients of an empty list") << QList<int>{} << QList<int>{1, 2};
        // The new list comes as 7, 5, 1 and must show as 1, 5, 7: 2 leaves, 5 keeps its row's
        // identity, 1 goes in before it and 7 after it.
        QTest::newRow("out of order is put in order") << QList<int>{2, 5} << QList<int>{7, 5, 1};
    }

    void MergeKeepsTheRowsOfClientsThatStay()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        CClientListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.Update(Clients(before));
        // Compared without sorting, so the "before" lists must be written in ascending order.
        QCOMPARE(IdsOf(model), before);

        // What a view's selection holds on to: one persistent index per row.
        std::map<int, QPersistentModelIndex> held;
        // Qt moves persistent indexes along with announced inserts and removals. A model that
        // reset itself on Update would invalidate them and fail the isValid check for clients that
        // stay.
        for (int row = 0; row < model.rowCount(); ++row)
            held[model.IdAt(row)] = QPersistentModelIndex(model.index(row, ColumnIndex(EClientColumn::Peer)));

        model.Update(Clients(after));
        QList<int> sorted = after;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(IdsOf(model), sorted);
        for (const auto& [id, index] : held) {
            const bool stays = std::find(after.begin(), after.end(), id) != after.end();
            QCOMPARE(index.isValid(), stays);
            if (stays) {
                QCOMPARE(model.IdAt(index.row()), id);
                QCOMPARE(index.data().toString().toStdString(), Client(id).strPeer);
            }
            // Both ways of finding a row must agree. When 2 leaves {1, 2, 3}, client 3 moves from
            // row 2 to row 1 in the index and in RowOf alike; RowOf answers -1 for the client that
            // left.
            QCOMPARE(model.RowOf(id), stays ? index.row() : -1);
        }
    }

    void OnlyChangedRowsAreAnnounced()
    {
        CClientListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.Update(Clients({1, 2, 3, 4}));
        // The spies are made after the first Update, so the four rows it inserts are not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        model.Update(Clients({1, 2, 3, 4}));
        QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);

        std::vector<NewSolClientInfo> clients = Clients({1, 2, 3, 4});
        // Positions, not ids: clients[1] is id 2 in row 1 and clients[2] is id 3 in row 2.
        clients[1].nFramesSent = 3;
        clients[2].nFramesReceived = 1;
        clients[2].nLastFrameType = 0xE9;
        clients[2].nLastCamera = 12;
        model.Update(clients);
        QCOMPARE(inserted.count() + removed.count(), 0);
        // The changed rows are neighbours, so one signal covers both: its first argument is the
        // top-left index (row 1), its second the bottom-right (row 2). Rows 0 and 3 stay outside
        // the range.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        QCOMPARE(model.index(1, ColumnIndex(EClientColumn::Sent)).data().toString(), QStringLiteral("3"));
        QCOMPARE(model.index(2, ColumnIndex(EClientColumn::Received)).data().toString(), QStringLiteral("1"));
        QCOMPARE(model.index(2, ColumnIndex(EClientColumn::LastFrame)).data().toString(), QStringLiteral("0xE9"));
        QCOMPARE(model.index(2, ColumnIndex(EClientColumn::LastCamera)).data().toString(), QStringLiteral("12"));
        // Client 4 has had no frame, so its type and camera show as a dash rather than as a zero.
        QCOMPARE(model.index(3, ColumnIndex(EClientColumn::LastFrame)).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(3, ColumnIndex(EClientColumn::LastCamera)).data().toString(), QStringLiteral("-"));
    }

    void AnotherConnectionUnderAKnownIdIsANewRow()
    {
        CClientListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.Update(Clients({1, 2}));
        const QPersistentModelIndex oldFirst(model.index(0, ColumnIndex(EClientColumn::Peer)));

        // The server stopped and started between two reads: its new client 1 is someone else.
        model.Update(Clients({1}, 1));
        // Id 1 is in both lists, but with another peer and connect time. The held index turning
        // invalid shows that the old row was removed and not rewritten in place, which would have
        // passed a view's selection on to a stranger.
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!oldFirst.isValid());
        QCOMPARE(model.index(0, ColumnIndex(EClientColumn::Peer)).data().toString().toStdString(), Client(1, 1).strPeer);
    }
};

QTEST_MAIN(CClientListModelTest)
#include "client_list_model_test.moc"
