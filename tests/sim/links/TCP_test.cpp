#include "sim/links/TCP.h"

#include <gtest/gtest.h>

#include "../MessageCheck.h"
#include "NetBench.h"

using namespace kelvrasim;
using namespace netbench;

namespace {

const uint8_t MAC_A[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
const uint8_t MAC_B[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
const uint32_t IP_A = 0xC0000264;  // 192.0.2.100
const uint32_t IP_B = 0xC0000265;  // 192.0.2.101

// Two engines whose network ports are wired to each other, stepped on one
// bench; both share the process's lwIP stack, each with its own interface.
struct BackToBack : ::testing::Test {
    Bench bench;
    Engine a{"toeA"};
    Engine b{"toeB"};
    Host hostA{a.toe};
    Host hostB{b.toe};

    BackToBack()
    {
        a.toe.connectPushOutput("net_mac_tx", b.toe, "net_mac_rx");
        b.toe.connectPushOutput("net_mac_tx", a.toe, "net_mac_rx");
        a.addTo(bench);
        b.addTo(bench);
        bench.start();
        hostA.setAddress(IP_A, MAC_A);
        hostB.setAddress(IP_B, MAC_B);
    }

    // Steps until done() holds; fails after a bounded number of passes.
    template <class Done>
    bool stepUntil(Done done, unsigned limit = 2000000)
    {
        for (unsigned i = 0; i < limit; ++i) {
            if (done())
                return true;
            bench.step();
        }
        return done();
    }

    void establish(int connection, unsigned port)
    {
        hostA.listen(connection, port);
        hostB.connect(connection, 40000 + port, IP_A, port, MAC_A);
        ASSERT_TRUE(stepUntil([&] {
            return hostA.state(connection) == toe::STATE_ESTABLISHED && hostB.state(connection) == toe::STATE_ESTABLISHED;
        }));
    }
};

} // namespace

TEST_F(BackToBack, ListenConnectAndExchangeBothWays)
{
    EXPECT_TRUE(a.toe.isStackStarted());
    establish(1, 7000);
    // The accepting side learns the peer's port and address.
    EXPECT_EQ(40000u + 7000u, hostA.connectionField(1, toe::TCB_PORTS, 16, 16));
    EXPECT_EQ(IP_B, hostA.connectionField(1, toe::TCB_REMOTE_IP, 0, 32));
    // Both state changes of connection 1 raised its interrupt bit.
    EXPECT_EQ(2u, hostA.read(toe::INT_STATUS_LOW));
    EXPECT_EQ(2u, hostB.read(toe::INT_STATUS_LOW));

    // Messages up to the engine's largest (9000 bytes, more than lwIP's send
    // buffer), each direction its own pattern.
    std::vector<Bytes> fromA, fromB;
    Bytes expectA, expectB;
    for (std::size_t size : {9u, 16u, 100u, 536u, 5840u, 5841u, 9000u, 4000u}) {
        fromA.push_back(patternBytes(size, size));
        fromB.push_back(patternBytes(size, size + 1000));
    }
    for (int round = 0; round < 6; ++round)
        for (std::size_t i = 0; i < fromA.size(); ++i) {
            a.feeder.send(fromA[i], 1);
            b.feeder.send(fromB[i], 1);
            expectA.insert(expectA.end(), fromA[i].begin(), fromA[i].end());
            expectB.insert(expectB.end(), fromB[i].begin(), fromB[i].end());
        }
    ASSERT_TRUE(stepUntil([&] {
        return b.collector.streams[1].size() >= expectA.size() && a.collector.streams[1].size() >= expectB.size();
    }));
    EXPECT_TRUE(b.collector.streams[1] == expectA);
    EXPECT_TRUE(a.collector.streams[1] == expectB);
    EXPECT_EQ("", a.collector.fault);
    EXPECT_EQ("", b.collector.fault);

    hostB.close(1);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostB.state(1));
    EXPECT_EQ(0u, hostB.connectionField(1, toe::TCB_FIN_REQUEST, 19, 1));
    EXPECT_EQ(0u, hostB.read(toe::COMMAND) >> 14 & 1);
    bench.steps(200);
}

TEST_F(BackToBack, ResetEndsThePeersRunWithTheLwipError)
{
    establish(2, 7001);
    hostA.abortWithReset(2);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostA.state(2));
    EXPECT_EQ(0u, hostA.connectionField(2, toe::TCB_SEND_RESET, 23, 1));
    // lwIP's error callback cannot throw through lwIP; the engine rethrows
    // its exception from the cycle (ERR_RST is -14 in lwIP's err.h).
    expectSimMessage({"reset", [&] { stepUntil([] { return false; }, 10000); },
                      "LWIP error -14 on connection 2"});
    // The engine dropped the freed control block: a later close of the
    // connection touches no lwIP state.
    hostB.close(2);
    EXPECT_EQ(unsigned(toe::STATE_CLOSED), hostB.state(2));
}
