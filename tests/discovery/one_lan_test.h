#pragma once
// A fixture for worker tests on one private LAN: the host namespace at 10.0.0.5/24, where the
// test thread runs, and one device namespace at 10.0.0.10/24 that sends to it.

#include "tests/discovery/engine_test_util.h"
#include "tests/support/netns.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class COneLanTest : public ::testing::Test {
protected:
    explicit COneLanTest(const char* pszNetworkName) : m_strNetworkName(pszNetworkName) {}

    void SetUp() override {
        std::string why;
        if (!NetnsAvailable(why)) {
            GTEST_SKIP() << why;
        }
        m_pNet = std::make_unique<CTestNetwork>(m_strNetworkName);
        ASSERT_EQ(m_pNet->AddLink("10.0.0.5/24"), 0) << m_pNet->Error();
        m_strDevice = m_pNet->AddDevice(0, "10.0.0.10/24");
        ASSERT_TRUE(m_pNet->Ok()) << m_pNet->Error();
        ASSERT_TRUE(m_pNet->EnterHost()) << m_pNet->Error();
        m_pLog = std::make_unique<CLogFile>();
    }

    /// Sends one datagram from the device namespace to the host's 10.0.0.5.
    void SendFromDevice(const std::string& strData, unsigned short nPort) {
        bool bSent = false;
        ASSERT_TRUE(m_pNet->RunIn(m_strDevice, [&] {
            boost::asio::io_context io;
            boost::asio::ip::udp::socket sock(io, boost::asio::ip::udp::v4());
            boost::system::error_code ec;
            sock.send_to(boost::asio::buffer(strData),
                         boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("10.0.0.5"), nPort),
                         0, ec);
            EXPECT_FALSE(ec) << ec.message();
            bSent = !ec;
        }));
        ASSERT_TRUE(bSent);
    }

    std::string m_strNetworkName;
    std::unique_ptr<CTestNetwork> m_pNet;
    std::string m_strDevice;
    std::unique_ptr<CLogFile> m_pLog;
};
