// The search worker's socket life on a private network: datagram delivery, an empty datagram
// dropped without a restart, ExitWorkThread on a blocked receive, and a port already taken.

#include "discovery/broadcast_thread.h"
#include "tests/discovery/engine_test_util.h"
#include "tests/discovery/one_lan_test.h"
#include "tests/discovery/port67_stranger.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <regex>

namespace {

using boost::asio::ip::udp;

/// Keeps every datagram handed to the parser, with the byte behind it.
class CRecordingWorker : public CSearchDeviceThread {
public:
    ~CRecordingWorker() override {
        ExitWorkThread();
        WaitForThreadExit(std::chrono::seconds(5));
    }
    void HandleReceiveInfo(const char* data, int nLen, const std::string& strFromIP) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.emplace_back(data, static_cast<std::size_t>(nLen) + 1);
        m_from.push_back(strFromIP);
        m_changed.notify_all();
    }
    bool WaitForDatagram(std::string& strData, std::string& strFrom) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_data.empty(); })) {
            return false;
        }
        strData = m_data.front();
        strFrom = m_from.front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_data;
    std::vector<std::string> m_from;
};

class WorkerNetworkTest : public COneLanTest {
protected:
    WorkerNetworkTest() : COneLanTest("worker") {}
};

struct DatagramCase {
    const char* name;
    std::size_t nSent;
    std::size_t nDelivered;
};

class DatagramDelivery : public WorkerNetworkTest, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(DatagramDelivery, ReachesTheParserWholeAndTerminated) {
    const DatagramCase& row = GetParam();
    CRecordingWorker worker;
    worker.InitWorkThread(nullptr, 1530, false);
    std::string strSent(row.nSent, '\0');
    for (std::size_t i = 0; i < strSent.size(); ++i) {
        strSent[i] = static_cast<char>('a' + i % 26);
    }
    SendFromDevice(strSent, 1530);

    std::string strData, strFrom;
    ASSERT_TRUE(worker.WaitForDatagram(strData, strFrom)) << m_pLog->Text();
    ASSERT_EQ(strData.size(), row.nDelivered + 1);
    EXPECT_EQ(strData.substr(0, row.nDelivered), strSent.substr(0, row.nDelivered));
    EXPECT_EQ(strData.back(), '\0');
    EXPECT_EQ(strFrom, "10.0.0.10");
    EXPECT_EQ(m_pLog->Count("SendThread 1530 : Recive Socket Protocol IP : 10.0.0.10, nLen : " +
                            std::to_string(row.nDelivered) + "  *["),
              1);
}

const DatagramCase kDatagramCases[] = {
    {"OneByte", 1, 1},
    {"Packet148", 148, 148},
    {"Full1024", 1024, 1024},
    // Only 1024 bytes are offered to the receive; the rest of a larger datagram is dropped.
    {"Oversize1500CutTo1024", 1500, 1024},
};

INSTANTIATE_TEST_SUITE_P(Sizes, DatagramDelivery, ::testing::ValuesIn(kDatagramCases),
                         [](const ::testing::TestParamInfo<DatagramCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST_F(WorkerNetworkTest, ZeroByteDatagramsAreDroppedWithoutARestart) {
    CFoundDevices found;
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread 67 : Wait Reciver Socket Protocol Info  "));

    for (int i = 0; i < 3; ++i) {
        SendFromDevice(std::string(), 67);
    }
    // Sent after the empty ones on the same path, so it arrives after them.
    SendFromDevice(MakeReply("id=A1&host=box&vendor=V&product=P"), 67);
    ASSERT_TRUE(found.WaitForCount(1)) << m_pLog->Text();
    EXPECT_STREQ(found.Records()[0].id, "A1");
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Reciver Socket Protocol Info, nReceive = 0  *["), 3);
    EXPECT_EQ(m_pLog->Count("Null Info"), 0) << m_pLog->Text();
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread"), 1) << "the socket was rebuilt";
    EXPECT_EQ(m_pLog->Count("Begin Search Device Work Thread"), 1);

    worker.ExitWorkThread();
    EXPECT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(5)));
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Finish Search Device Work Thread  "), 1);
}

TEST_F(WorkerNetworkTest, ExitWorkThreadEndsABlockedReceive) {
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Init Search Device Work Thread Value, strIP : , nPort : 67  *["),
              1);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread 67 : Wait Reciver Socket Protocol Info  "));
    // Give the thread time to block inside the receive, not just before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    worker.ExitWorkThread();
    ASSERT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(5))) << m_pLog->Text();

    const std::string strLog = m_pLog->Text();
    const std::regex finishLine(
        R"((^|\n)\[--\d\d:\d\d:\d\d(\.\d{6})?--\]\*SendThread 67 : Finish Search Device Work Thread  \r\n)");
    EXPECT_TRUE(std::regex_search(strLog, finishLine)) << strLog;
    const std::regex exitLine(
        R"((^|\n)\[--\d\d:\d\d:\d\d(\.\d{6})?--\]\*SendThread 67 : Exit Search Device Tread , bExitSock : 1  \r\n)");
    EXPECT_TRUE(std::regex_search(strLog, exitLine)) << strLog;
    EXPECT_EQ(m_pLog->Count("Null Info"), 0) << "an exit is no restart";
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread"), 1);
}

TEST_F(WorkerNetworkTest, PortTakenLeavesWorkerWithoutSocketAndSendsLogTheError) {
    // A program on one address of port 67 that shares with nobody (no SO_REUSEADDR).
    boost::asio::io_context io;
    udp::socket squatter(io, udp::endpoint(boost::asio::ip::make_address_v4("10.0.0.5"), 67));

    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    EXPECT_EQ(
        m_pLog->Count(
            "SendThread 67 : Create Search Device Work Thread Error : bind: Address already in use   *["),
        1)
        << m_pLog->Text();
    EXPECT_TRUE(worker.WaitForThreadExit(std::chrono::milliseconds(0))) << "no receive thread may be running";

    DhcpPacket command;
    InitSearchCommand(&command);
    EXPECT_EQ(worker.SendSearchCommand(&command), 0);
    EXPECT_EQ(worker.SendSearchCommand(&command), 0);
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Send Broadcast Search Error : send_to: "), 2) << m_pLog->Text();

    // Exiting a worker that never opened only sets the flag and logs.
    worker.ExitWorkThread();
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Exit Search Device Tread , bExitSock : 1  "), 1);
    EXPECT_EQ(m_pLog->Count("Begin Search Device Work Thread"), 0);
}

/// A DHCP server in its default mode listens on port 67 of every address; a socket sharing the port
/// would take its unicast requests. The search leaves it alone, says so, and takes the port at a
/// later search once the server is gone.
TEST_F(WorkerNetworkTest, ServerOnAllAddressesIsLeftAloneUntilItGoes) {
    CFoundDevices found;
    // Another program's: a socket of this process would be the search's own.
    CStrangerOnPort67 server(Port67SocketShape{});
    ASSERT_TRUE(server.Holding());

    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Create Search Device Work Thread Error : port 67 held by a DHCP "
                            "server on all addresses: Address already in use   *["),
              1)
        << m_pLog->Text();
    EXPECT_TRUE(worker.YieldsToServer());
    EXPECT_FALSE(worker.HasSocket());

    DhcpPacket command;
    InitSearchCommand(&command);
    worker.SendSearchCommand(&command);
    EXPECT_EQ(m_pLog->Count("SendThread 67 : Broadcast Search Skipped : port 67 held by a DHCP server on all "
                            "addresses  *["),
              1)
        << m_pLog->Text();
    EXPECT_EQ(m_pLog->Count("send_to"), 0) << m_pLog->Text();
    EXPECT_EQ(worker.SentInLastSearch(), 0);

    // The server is gone: the next search takes the port and hears the device.
    server.Stop();
    worker.RecreateIfDead();
    EXPECT_FALSE(worker.YieldsToServer());
    worker.SendSearchCommand(&command);
    EXPECT_EQ(worker.SentInLastSearch(), 1);
    SendFromDevice(MakeReply("id=A1&host=box&vendor=V&product=P"), 67);
    ASSERT_TRUE(found.WaitForCount(1)) << m_pLog->Text();
}

/// Port 67 is held from the search until its ten seconds are over, then free for others; the next
/// search takes it again.
TEST_F(WorkerNetworkTest, PortIsHeldOnlyWhileASearchRuns) {
    CFoundDevices found;
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    DhcpPacket command;
    InitSearchCommand(&command);
    worker.SendSearchCommand(&command);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread 67 : Search Time Over, Port Released  ", 1,
                                CSearchDeviceBroadcastThread::kSearchSeconds + std::chrono::seconds(5)))
        << m_pLog->Text();
    ASSERT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(5)));
    EXPECT_EQ(m_pLog->Count("Null Info"), 0) << "a release is no restart";
    EXPECT_FALSE(worker.HasSocket());
    {
        boost::asio::io_context io;
        udp::socket other(io, udp::v4());
        boost::system::error_code ec;
        other.bind(udp::endpoint(udp::v4(), 67), ec);
        EXPECT_FALSE(ec) << "port 67 still held after the search: " << ec.message();
    }

    worker.SendSearchCommand(&command);
    EXPECT_TRUE(worker.HasSocket());
    EXPECT_EQ(worker.SentInLastSearch(), 1);
    SendFromDevice(MakeReply("id=A1&host=box&vendor=V&product=P"), 67);
    ASSERT_TRUE(found.WaitForCount(1)) << m_pLog->Text();
    EXPECT_EQ(m_pLog->Count("Create Search Device Work Thread Error"), 0) << m_pLog->Text();
}

TEST_F(WorkerNetworkTest, ARestartAfterTheExitStartsNothing) {
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread 67 : Begin Search Device Work Thread  "));
    worker.ExitWorkThread();
    ASSERT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(5)));

    // What a restart racing with the exit would run last: the exit wins, no thread, no socket.
    worker.CreateWorkThread();
    EXPECT_TRUE(worker.WaitForThreadExit(std::chrono::milliseconds(0)));
    EXPECT_EQ(m_pLog->Count("Begin Search Device Work Thread"), 1);
    boost::asio::io_context io;
    udp::socket again(io, udp::v4());
    boost::system::error_code ec;
    again.bind(udp::endpoint(udp::v4(), 67), ec);
    EXPECT_FALSE(ec) << ec.message();
}

TEST_F(WorkerNetworkTest, StartedProgramsDoNotKeepTheWorkersPort) {
    CSearchDeviceBroadcastThread worker;
    worker.InitWorkThread(nullptr, 67, false);
    ASSERT_TRUE(m_pLog->WaitFor("SendThread 67 : Begin Search Device Work Thread  "));
    // A program started while the worker runs, the way an application starts its helpers.
    int execFds[2];
    ASSERT_EQ(pipe2(execFds, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The pipe reads end-of-file once the child has exec'd and so dropped its close-on-exec files.
    close(execFds[1]);
    char c;
    while (read(execFds[0], &c, 1) > 0) {
    }
    close(execFds[0]);
    worker.ExitWorkThread();
    ASSERT_TRUE(worker.WaitForThreadExit(std::chrono::seconds(5)));

    boost::asio::io_context io;
    udp::socket again(io, udp::v4());
    boost::system::error_code ec;
    again.bind(udp::endpoint(udp::v4(), 67), ec);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(ec) << "port 67 still held after the worker closed it: " << ec.message();
}

} // namespace
