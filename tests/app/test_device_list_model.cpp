// The device list's model and its sort proxy without a window: Qt's model tester watches every
// change, signal spies check that each change is told row by row, never as a reset.

#include "app/device_list_model.h"
#include "app/quarlo_dlg.h"
#include "tests/support/device_records.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answer builds an entry shaped like a fresh answer: the record carries the given id, address,
// host and type, and the memo's key is the id, so RowOfKey and SetMemo can later find the row by
// that id.
DeviceListEntry Answer(const char* pszId, const char* pszIP, const char* pszHost,
                       const char* pszType = "RD-X") {
    DeviceListEntry entry;
    entry.record = MakeDeviceRecord({pszId, pszIP, pszHost, pszType, "VANTRO", "1.0"}, 1);
    entry.memo.strKey = pszId;
    return entry;
}

// Remembered starts from Answer and marks the memo away with a fixed last-seen value, giving
// AppendRemembered entries like those kept in memory; the sort test later adds 60 to that value to
// change a row without moving it.
DeviceListEntry Remembered(const char* pszId, const char* pszIP, const char* pszHost,
                           const char* pszType = "RD-X") {
    DeviceListEntry entry = Answer(pszId, pszIP, pszHost, pszType);
    entry.memo.bAway = true;
    entry.memo.nLastSeen = 1800000000;
    return entry;
}

/// What the model tester found wrong, collected from its log category.
QStringList g_testerFailures;

// Only non-debug messages of the "qt.modeltest" category are kept; all other categories and debug
// output are dropped, so the list holds just the tester's findings for TearDown to report.
void CollectTesterFailures(QtMsgType type, const QMessageLogContext& context, const QString& strMessage) {
    if (type != QtDebugMsg && context.category &&
        QLatin1String(context.category) == QLatin1String("qt.modeltest"))
        g_testerFailures << strMessage;
}

// Each test gets a fresh model and proxy. The testers and spies are members, so they exist before
// SetUp attaches the proxy to the model and see every change from then on.
class DeviceListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_testerFailures.clear();
        // The handler is installed before setSourceModel, so whatever the proxy tester finds while
        // the source is attached is collected too.
        m_previousHandler = qInstallMessageHandler(CollectTesterFailures);
        m_proxy.setSourceModel(&m_model);
    }
    void TearDown() override {
        // The previous handler comes back before the checks. Every test then fails on any
        // collected tester finding or on any modelReset from the model, which is how "never a
        // reset" is enforced for each test.
        qInstallMessageHandler(m_previousHandler);
        EXPECT_TRUE(g_testerFailures.isEmpty()) << g_testerFailures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m_resets.count(), 0) << "a change is told row by row";
    }

    /// The addresses the model holds, top to bottom.
    QStringList ModelAddresses() const {
        // ModelAddresses reads the model, not the proxy, so it gives the source order regardless
        // of sorting or of away rows being hidden.
        QStringList addresses;
        for (int nRow = 0; nRow < m_model.rowCount(); ++nRow)
            addresses << m_model.ShownText(nRow, DEVICE_COLUMN_IP);
        return addresses;
    }
    /// The names the proxy shows, top to bottom.
    QStringList ProxyNames() const {
        // ProxyNames reads through the proxy, so it reflects both the sort and the SetShowAway
        // filter.
        QStringList names;
        for (int nRow = 0; nRow < m_proxy.rowCount(); ++nRow)
            names << m_proxy.index(nRow, DEVICE_COLUMN_NAME).data().toString();
        return names;
    }
    // ProxyKeys reads kDeviceKeyRole from column 0 in proxy order; the sort cases compare against
    // these keys.
    QStringList ProxyKeys() const {
        QStringList keys;
        for (int nRow = 0; nRow < m_proxy.rowCount(); ++nRow)
            keys << m_proxy.index(nRow, 0).data(kDeviceKeyRole).toString();
        return keys;
    }
    /// The first and last row of each signal of `spy` (rowsInserted, rowsRemoved, dataChanged).
    static std::vector<std::pair<int, int>> Rows(const QSignalSpy& spy) {
        // dataChanged carries (topLeft, bottomRight) indexes, while rowsInserted and rowsRemoved
        // carry (parent, first, last); the type of argument 1 tells them apart. An insertion of
        // two rows on top yields {0,1}, and a change to row 1 yields {1,1}.
        std::vector<std::pair<int, int>> rows;
        for (const QList<QVariant>& args : spy) {
            if (args.value(1).typeId() == qMetaTypeId<QModelIndex>())
                rows.emplace_back(args.value(0).toModelIndex().row(), args.value(1).toModelIndex().row());
            else
                rows.emplace_back(args.value(1).toInt(), args.value(2).toInt());
        }
        return rows;
    }

    CDeviceListModel m_model;
    CDeviceSortProxy m_proxy;
    // Warning mode makes the testers log their findings instead of stopping the test, so they
    // reach CollectTesterFailures.
    QAbstractItemModelTester m_modelTester{&m_model, QAbstractItemModelTester::FailureReportingMode::Warning};
    QAbstractItemModelTester m_proxyTester{&m_proxy, QAbstractItemModelTester::FailureReportingMode::Warning};
    // These spies watch the source model only; proxy signals are spied where a test needs them.
    QSignalSpy m_inserted{&m_model, &QAbstractItemModel::rowsInserted};
    QSignalSpy m_removed{&m_model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy m_changed{&m_model, &QAbstractItemModel::dataChanged};
    QSignalSpy m_resets{&m_model, &QAbstractItemModel::modelReset};
    QtMessageHandler m_previousHandler = nullptr;
};

// Two answers in one call give a single rowsInserted {0,1}, with B, the last in the list, on top.
// C then goes in at row 0 alone. Neither insertion emits dataChanged.
TEST_F(DeviceListModelTest, AnswersAreInsertedOnTopInOneStepTheLastAcceptedFirst) {
    m_model.ShowAnswers({Answer("A", "10.0.0.1", "alpha"), Answer("B", "10.0.0.2", "bravo")});
    EXPECT_EQ(ModelAddresses(), (QStringList{"10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(Rows(m_inserted), (std::vector<std::pair<int, int>>{{0, 1}}));
    m_model.ShowAnswers({Answer("C", "10.0.0.3", "charlie")});
    EXPECT_EQ(ModelAddresses(), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(Rows(m_inserted).back(), std::make_pair(0, 0));
    EXPECT_TRUE(m_changed.isEmpty());

    // The same answer again changes nothing; a changed one changes its row in place.
    m_model.ShowAnswers({Answer("B", "10.0.0.2", "bravo")});
    // An identical answer emits no dataChanged at all.
    EXPECT_TRUE(m_changed.isEmpty());
    m_model.ShowAnswers({Answer("B", "10.0.0.2", "bravo-2")});
    // B sits at row 1 once C is on top, so its change is reported as {1,1}. The count of two
    // insertions shows that neither the repeat nor the changed answer added a row.
    EXPECT_EQ(Rows(m_changed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(m_model.ShownText(1, DEVICE_COLUMN_NAME), QStringLiteral("bravo-2"));
    EXPECT_EQ(m_inserted.count(), 2);
}

// B was inserted on top, so A is at row 1. The moved answer carries its old address in
// memo.strWas, and the same row is updated in place with no insert or remove.
TEST_F(DeviceListModelTest, AMovedDeviceKeepsItsOneRowAndItsAddressChanges) {
    m_model.ShowAnswers({Answer("A", "10.0.0.5", "alpha"), Answer("B", "10.0.0.6", "bravo")});
    m_inserted.clear();
    DeviceListEntry moved = Answer("A", "10.0.0.7", "alpha");
    moved.memo.strWas = QStringLiteral("10.0.0.5");
    m_model.ShowAnswers({moved});
    EXPECT_TRUE(m_inserted.isEmpty());
    EXPECT_TRUE(m_removed.isEmpty());
    EXPECT_EQ(Rows(m_changed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(ModelAddresses(), (QStringList{"10.0.0.6", "10.0.0.7"}));
    // The accessible description of the moved row names the old address.
    EXPECT_TRUE(m_model.index(1, 0).data(Qt::AccessibleDescriptionRole).toString().contains("Was 10.0.0.5"));
    // The goodbye from the old address is not the moved device's.
    m_model.RemoveAnswer(QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(m_removed.isEmpty());
    m_model.RemoveAnswer(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(Rows(m_removed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(m_model.RowOfKey("A"), -1);
    EXPECT_EQ(m_model.RowOfKey("B"), 0);
}

// U has an empty memo key, while R is keyed "R". When X and Y answer at the same two addresses,
// U's row is dropped, R's row stays but is marked away, and PresentCount counts only X and Y.
TEST_F(DeviceListModelTest, AnAddressHoldsOneDeviceAnotherAnsweringThereDisplacesTheRow) {
    DeviceListEntry unremembered = Answer("U", "10.0.0.8", "uniform");
    unremembered.memo.strKey.clear();
    m_model.ShowAnswers({unremembered, Answer("R", "10.0.0.9", "romeo")});
    m_model.ShowAnswers({Answer("X", "10.0.0.8", "xray"), Answer("Y", "10.0.0.9", "yankee")});
    EXPECT_EQ(m_model.RowOfKey("U"), -1) << "not remembered: gone";
    ASSERT_GE(m_model.RowOfKey("R"), 0) << "remembered: away";
    EXPECT_TRUE(m_model.IsAway(m_model.RowOfKey("R")));
    EXPECT_EQ(m_model.PresentCount(), 2);
    EXPECT_EQ(m_model.ShownAddresses(),
              (QSet<QString>{QStringLiteral("10.0.0.8"), QStringLiteral("10.0.0.9")}));
}

// A is already listed, so AppendRemembered skips it and appends B and C below in list order, as
// one insertion {1,2}. The away state shows on all three columns through kDeviceAwayRole.
TEST_F(DeviceListModelTest, AwayRowsComeBelowTurnPresentWhenTheyAnswerAndHideWhenAwayIsNotShown) {
    m_model.ShowAnswers({Answer("A", "10.0.0.1", "alpha")});
    m_model.AppendRemembered({Remembered("B", "10.0.0.2", "bravo"), Remembered("A", "10.0.0.1", "alpha"),
                              Remembered("C", "10.0.0.3", "charlie")});
    EXPECT_EQ(ModelAddresses(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}))
        << "a listed device is not added";
    EXPECT_EQ(Rows(m_inserted).back(), std::make_pair(1, 2));
    EXPECT_TRUE(m_model.IsAway(1));
    EXPECT_EQ(m_model.index(1, DEVICE_COLUMN_NAME).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("bravo, away"));
    for (int nColumn = 0; nColumn < 3; ++nColumn)
        EXPECT_TRUE(m_model.index(1, nColumn).data(kDeviceAwayRole).toBool()) << "column " << nColumn;

    // These proxy spies are made here, so they only see the filter change and what follows it.
    QSignalSpy proxyRemoved(&m_proxy, &QAbstractItemModel::rowsRemoved);
    QSignalSpy proxyInserted(&m_proxy, &QAbstractItemModel::rowsInserted);
    m_proxy.SetShowAway(false);
    EXPECT_EQ(ProxyNames(), QStringList{"alpha"});
    EXPECT_FALSE(proxyRemoved.isEmpty());

    m_changed.clear();
    // B answering reuses its away row 1: the row changes in place, loses its away state, no longer
    // has an accessible text, and the proxy inserts it back into view.
    m_model.ShowAnswers({Answer("B", "10.0.0.2", "bravo")});
    EXPECT_EQ(Rows(m_changed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_FALSE(m_model.IsAway(1));
    EXPECT_FALSE(m_model.index(1, DEVICE_COLUMN_NAME).data(Qt::AccessibleTextRole).isValid());
    EXPECT_EQ(ProxyNames(), (QStringList{"alpha", "bravo"})) << "present: shown again";
    EXPECT_FALSE(proxyInserted.isEmpty());

    m_changed.clear();
    // SetAway returns true for a listed key and reports a change only to that row; with away rows
    // hidden, the proxy drops alpha. An unknown key returns false.
    EXPECT_TRUE(m_model.SetAway("A", true));
    EXPECT_EQ(Rows(m_changed), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(ProxyNames(), QStringList{"bravo"});
    EXPECT_FALSE(m_model.SetAway("nobody", true));
    // The two insertions are the first ShowAnswers and the AppendRemembered. No row is ever
    // removed from the model; only the proxy hides away rows.
    EXPECT_TRUE(m_inserted.count() == 2 && m_removed.isEmpty()) << "the model itself keeps away rows";
}

TEST_F(DeviceListModelTest, RenameForgetAndUndoChangeOnlyTheirRow) {
    m_model.ShowAnswers({Answer("A", "10.0.0.1", "alpha"), Answer("B", "10.0.0.2", "bravo")});
    // B is on top, so A is row 1. A memo name replaces the shown name and shows in the address
    // column's accessible description, while the record still holds the host.
    DeviceMemo memo = m_model.Memo(m_model.RowOfKey("A"));
    memo.strName = QStringLiteral("Attic");
    EXPECT_TRUE(m_model.SetMemo("A", memo));
    EXPECT_EQ(Rows(m_changed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(m_model.ShownText(1, DEVICE_COLUMN_NAME), QStringLiteral("Attic"));
    EXPECT_EQ(m_model.index(1, DEVICE_COLUMN_NAME).data().toString(), QStringLiteral("Attic"));
    EXPECT_TRUE(m_model.index(1, DEVICE_COLUMN_IP)
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(QStringLiteral("Name: Attic")));
    EXPECT_EQ(m_model.Record(1).host, std::string("alpha")) << "the record keeps the host name";

    // The record and memo are copied before RemoveKey, so the test can restore the device as undo
    // does.
    const DeviceListEntry forgotten{m_model.Record(1), m_model.Memo(1)};
    // RemoveKey removes only row 1, and a second call for the same key returns false.
    EXPECT_TRUE(m_model.RemoveKey("A"));
    EXPECT_EQ(Rows(m_removed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_FALSE(m_model.RemoveKey("A"));
    EXPECT_EQ(ModelAddresses(), QStringList{"10.0.0.2"});

    // Undo: back as the memory keeps it, away until it answers.
    DeviceListEntry undone = forgotten;
    // The restored entry is marked away, as remembered entries are, and AppendRemembered puts it
    // below B at row 1 with its memo name.
    undone.memo.bAway = true;
    m_model.AppendRemembered({undone});
    EXPECT_EQ(Rows(m_inserted).back(), std::make_pair(1, 1));
    EXPECT_EQ(m_model.ShownText(1, DEVICE_COLUMN_NAME), QStringLiteral("Attic"));
    EXPECT_EQ(m_model.RowOfKey("A"), 1);
}

TEST_F(DeviceListModelTest, ADeviceThatCannotBeRememberedIsKeyedByItsAddress) {
    // With an empty id and key, the row is keyed by RowKey of the record, so a second identical
    // answer keeps a single row, and the empty key finds nothing.
    DeviceListEntry nameless = Answer("", "10.0.0.4", "");
    nameless.memo.strKey.clear();
    m_model.ShowAnswers({nameless});
    m_model.ShowAnswers({nameless});
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(m_model.RowOfKey(CDeviceListModel::RowKey(nameless.record)), 0);
    EXPECT_EQ(m_model.RowOfKey(""), -1);
    // RowKey keeps an id equal to an address apart from that address, so the two records cannot
    // share a row.
    EXPECT_NE(CDeviceListModel::RowKey(nameless.record),
              CDeviceListModel::RowKey(Answer("10.0.0.4", "", "").record))
        << "an id that reads like the address is another device";
}

// pszName becomes the test name suffix, and keys is the expected proxy order after sorting.
struct SortCase {
    const char* pszName;
    int nColumn;
    Qt::SortOrder order;
    QStringList keys; ///< top to bottom
};

// Reusing the fixture keeps the tester checks, failure collection and the no-reset rule for the
// sort tests.
class DeviceSortProxyTest : public DeviceListModelTest, public ::testing::WithParamInterface<SortCase> {
protected:
    /// Source order (top to bottom): E D C B A; B and C are equal in every column.
    void Fill() {
        // ShowAnswers puts E on top, then D, then A, and AppendRemembered appends C, then B. B and
        // C share their address, host and type.
        m_model.ShowAnswers({Answer("A", "10.0.0.10", "alpha", "RD-2"),
                             Answer("D", "10.0.0.9", "Alpha", "rd-1"),
                             Answer("E", "host.example", "echo", "RD-1")});
        m_model.AppendRemembered(
            {Remembered("C", "10.0.0.20", "same", "RD-3"), Remembered("B", "10.0.0.20", "same", "RD-3")});
    }
};

TEST_P(DeviceSortProxyTest, SortsByTheRulesEqualRowsKeepTheModelsOrderUnsortedIsTheModelsOrder) {
    Fill();
    // Before any sort, the proxy shows the model's order.
    ASSERT_EQ(ProxyKeys(), (QStringList{"E", "D", "A", "C", "B"}));
    m_proxy.sort(GetParam().nColumn, GetParam().order);
    EXPECT_EQ(ProxyKeys(), GetParam().keys);
    // A change re-sorts only its row; equal rows stay as they were.
    m_model.ShowAnswers({Answer("F", "10.0.0.1", "foxtrot", "RD-0")});
    // After F is inserted, the other rows keep their sorted order once F is taken out of the list.
    QStringList withF = ProxyKeys();
    withF.removeAll(QStringLiteral("F"));
    EXPECT_EQ(withF, GetParam().keys);
    DeviceMemo memo = m_model.Memo(m_model.RowOfKey("C"));
    // Changing C's last-seen time changes its row. C must still come before B, as in the model.
    memo.nLastSeen += 60;
    ASSERT_TRUE(m_model.SetMemo("C", memo));
    withF = ProxyKeys();
    withF.removeAll(QStringLiteral("F"));
    EXPECT_EQ(withF, GetParam().keys) << "a changed row goes back among its equals in the model's order";

    // sort(-1) turns sorting off, and the proxy shows the model's order again, with F, the newest
    // answer, on top.
    m_proxy.sort(-1);
    EXPECT_EQ(ProxyKeys(), (QStringList{"F", "E", "D", "A", "C", "B"}));
}

// NameAscending traced: without case, alpha(A) and Alpha(D) tie, and "Alpha" first puts D before
// A; echo(E) follows, then the equal pair "same" as C, B. Descending keeps C before B, since equal
// rows stay in the model's order in both directions.
const SortCase kSortCases[] = {
    // Names without regard to case; "Alpha" before "alpha" as the tie's case-sensitive order.
    {"NameAscending", DEVICE_COLUMN_NAME, Qt::AscendingOrder, {"D", "A", "E", "C", "B"}},
    {"NameDescending", DEVICE_COLUMN_NAME, Qt::DescendingOrder, {"C", "B", "E", "A", "D"}},
    // Addresses as numbers (10.0.0.9 before 10.0.0.10), a host name after every address.
    {"AddressAscending", DEVICE_COLUMN_IP, Qt::AscendingOrder, {"D", "A", "C", "B", "E"}},
    {"AddressDescending", DEVICE_COLUMN_IP, Qt::DescendingOrder, {"E", "C", "B", "A", "D"}},
    // "RD-1" and "rd-1" tie without case: the case-sensitive order, then the address.
    {"TypeAscending", DEVICE_COLUMN_TYPE, Qt::AscendingOrder, {"E", "D", "A", "C", "B"}},
    {"TypeDescending", DEVICE_COLUMN_TYPE, Qt::DescendingOrder, {"C", "B", "A", "D", "E"}},
};

// The name generator makes each case run under its own name, e.g. NameAscending.
INSTANTIATE_TEST_SUITE_P(Columns, DeviceSortProxyTest, ::testing::ValuesIn(kSortCases),
                         [](const ::testing::TestParamInfo<SortCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

// The shown header is the set title exactly as given, while the accessible text reads "Device
// Type". The proxy passes both through. The name column is aligned left and vertically centred,
// and the address column is centred.
TEST_F(DeviceListModelTest, ShowsTheTitlesAndSpeaksTheMeantOnes) {
    m_model.SetColumnTitles(
        {QStringLiteral("Host Name"), QStringLiteral("IP Address"), QStringLiteral("Devcie Type")});
    EXPECT_EQ(m_proxy.headerData(DEVICE_COLUMN_TYPE, Qt::Horizontal).toString(),
              QStringLiteral("Devcie Type"));
    EXPECT_EQ(m_proxy.headerData(DEVICE_COLUMN_TYPE, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
              QStringLiteral("Device Type"));
    m_model.ShowAnswers({Answer("A", "10.0.0.1", "alpha")});
    EXPECT_EQ(m_model.index(0, DEVICE_COLUMN_NAME).data(Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(m_model.index(0, DEVICE_COLUMN_IP).data(Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignCenter));
}

} // namespace
