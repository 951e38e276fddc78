#include "sim/links/TCPRxDecoder.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "../MessageCheck.h"
#include "NetBench.h"

using namespace kelvrasim;
using namespace netbench;

namespace {

// Splits a FIX byte stream by its text: each message ends with the SOH of
// the CheckSum field that follows the BodyLength bytes after "9=<n><SOH>".
std::vector<Bytes> splitFix(const std::string& stream)
{
    std::vector<Bytes> messages;
    std::size_t start = 0;
    while (start < stream.size()) {
        const std::size_t tag = stream.find(std::string(1, SOH) + "9=", start);
        const std::size_t lengthEnd = stream.find(SOH, tag + 3);
        const std::size_t bodyLength = std::stoul(stream.substr(tag + 3, lengthEnd - tag - 3));
        const std::size_t checksum = lengthEnd + 1 + bodyLength;
        EXPECT_EQ("10=", stream.substr(checksum, 3));
        const std::size_t end = stream.find(SOH, checksum) + 1;
        messages.push_back(Bytes(stream.begin() + long(start), stream.begin() + long(end)));
        start = end;
    }
    return messages;
}

// SoupBinTCP as this engine reads it: a length of two bytes, low byte
// first, and that many bytes plus one after the length field.
std::vector<Bytes> splitSoup(const Bytes& stream)
{
    std::vector<Bytes> messages;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t size = 2 + (stream[at] | (std::size_t(stream[at + 1]) << 8)) + 1;
        messages.push_back(Bytes(stream.begin() + long(at), stream.begin() + long(at + size)));
        at += size;
    }
    return messages;
}

// An engine in rx mode 1 with a receive stream of id 2; decoders are fed
// directly, as lwIP's receive callback feeds them.
struct DecoderBench {
    Bench bench;
    Engine e{"toe", TCPSync::RX_SIZED};
    PayloadCollector out{"out"};
    WordSink wire{"wire"};
    TCPConnection* connection = nullptr;
    DecoderBench()
    {
        e.toe.addOutputStream("s2", 2);
        e.toe.connectPushOutput("s2", out, "input");
        e.toe.connectPushOutput("net_mac_tx", wire, "input");
        e.addTo(bench);
        bench.add(out);
        bench.add(wire);
        bench.start();
        // After the start: the engine's reset drops its connections.
        connection = &e.toe.getOrAddConnection(3);
    }
    void feed(TCPRxDecoder& decoder, const Bytes& data)
    {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size()]);
        std::copy(data.begin(), data.end(), copy.get());
        decoder.decode(*connection, std::move(copy), int(data.size()));
    }
    // Feeds the stream in random pieces of 1 to maxPiece bytes.
    void feedSegmented(TCPRxDecoder& decoder, const Bytes& stream, std::mt19937& random, int maxPiece)
    {
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece = std::min<std::size_t>(
                stream.size() - at, std::size_t(std::uniform_int_distribution<int>(1, maxPiece)(random)));
            feed(decoder, Bytes(stream.begin() + long(at), stream.begin() + long(at + piece)));
            at += piece;
        }
    }
    std::vector<Bytes> chunks()
    {
        // Every queued byte leaves at 8 a cycle; done once nothing more
        // arrives for a while.
        std::size_t seen = 0;
        for (unsigned idle = 0; idle < 50; ++idle) {
            bench.step();
            const std::size_t now = out.open.size() + out.chunks.size();
            if (now != seen)
                idle = 0;
            seen = now;
        }
        std::vector<Bytes> result;
        for (const Chunk& chunk : out.chunks) {
            EXPECT_EQ(3, chunk.connection);
            result.push_back(chunk.bytes);
        }
        EXPECT_EQ("", out.fault);
        return result;
    }
};

} // namespace

TEST(TCPRxDecoder, FixOnRandomSegmentsGivesTheSplittersMessages)
{
    std::mt19937 random(17);
    for (int maxPiece : {1, 7, 64, 1500}) {
        SCOPED_TRACE(maxPiece);
        DecoderBench b;
        TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
        std::string stream;
        for (int m = 0; m < 60; ++m)
            stream += fixMessage(randomBody(random));
        b.feedSegmented(decoder, toBytes(stream), random, maxPiece);
        EXPECT_EQ(splitFix(stream), b.chunks());
    }
}

TEST(TCPRxDecoder, SoupBinTcpOnRandomSegmentsGivesTheSplittersMessages)
{
    std::mt19937 random(29);
    for (int maxPiece : {1, 3, 100, 5000}) {
        SCOPED_TRACE(maxPiece);
        DecoderBench b;
        TCPRxDecoderSizedSoupBinTCP decoder(b.e.toe, 2);
        Bytes stream;
        for (int m = 0; m < 60; ++m) {
            // Lengths up to 2000 and once the largest that fits (65532).
            const std::size_t length = m == 30 ? 65532 : std::uniform_int_distribution<std::size_t>(0, 2000)(random);
            stream.push_back(uint8_t(length));
            stream.push_back(uint8_t(length >> 8));
            const Bytes rest = patternBytes(length + 1, uint64_t(m));
            stream.insert(stream.end(), rest.begin(), rest.end());
        }
        b.feedSegmented(decoder, stream, random, maxPiece);
        EXPECT_EQ(splitSoup(stream), b.chunks());
    }
}

TEST(TCPRxDecoder, WorkedExamples)
{
    // BeginString, BodyLength 5, five body bytes and CheckSum 123: 26 bytes
    // (13 + 5 + 8), in one segment and one byte per segment.
    const std::string fix = std::string("8=FIX.4.2") + SOH + "9=5" + SOH + "35=D" + SOH + "10=123" + SOH;
    ASSERT_EQ(26u, fix.size());
    {
        DecoderBench b;
        TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
        b.feed(decoder, toBytes(fix));
        EXPECT_EQ(std::vector<Bytes>{toBytes(fix)}, b.chunks());
    }
    {
        DecoderBench b;
        TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
        for (std::size_t i = 0; i + 1 < fix.size(); ++i)
            b.feed(decoder, Bytes{uint8_t(fix[i])});
        EXPECT_TRUE(b.chunks().empty());
        b.feed(decoder, Bytes{uint8_t(fix.back())});
        EXPECT_EQ(std::vector<Bytes>{toBytes(fix)}, b.chunks());
    }
    {
        // 0x05 0x00: the two length bytes and six more.
        DecoderBench b;
        TCPRxDecoderSizedSoupBinTCP decoder(b.e.toe, 2);
        const Bytes soup = {0x05, 0x00, 'S', 1, 2, 3, 4, 5, 0x01, 0x00, 'H', 9};
        b.feed(decoder, soup);
        EXPECT_EQ((std::vector<Bytes>{Bytes(soup.begin(), soup.begin() + 8), Bytes(soup.begin() + 8, soup.end())}),
                  b.chunks());
    }
    {
        // A reset drops a partial message.
        DecoderBench b;
        TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
        b.feed(decoder, toBytes(fix.substr(0, 20)));
        decoder.reset();
        b.feed(decoder, toBytes(fix));
        EXPECT_EQ(std::vector<Bytes>{toBytes(fix)}, b.chunks());
    }
}

TEST(TCPRxDecoder, OversizedInputIsRefusedBeforeTheBuffer)
{
    DecoderBench b;
    const MessageCase cases[] = {
        {"FIX message past 65535 bytes",
         [&] {
             TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
             b.feed(decoder, toBytes(std::string("8=FIX.4.2") + SOH + "9=70000" + SOH));
             b.feed(decoder, Bytes(65535 - 18, 'x'));  // 18 header bytes: exactly full
             b.feed(decoder, Bytes(1, 'x'));
         },
         "FIX message size exceeds maximum of 65535 bytes"},
        {"64 BodyLength digits",
         [&] {
             TCPRxDecoderSizedFIX decoder(b.e.toe, 2);
             b.feed(decoder, toBytes(std::string("8=FIX.4.2") + SOH + "9=" + std::string(64, '1')));
         },
         "toe: FIX BodyLength field on connection 3 has more than 63 digits"},
        {"SoupBinTCP length 65533",
         [&] {
             TCPRxDecoderSizedSoupBinTCP decoder(b.e.toe, 2);
             b.feed(decoder, Bytes{0xFD, 0xFF});
         },
         "toe: SoupBinTCP message of 65536 bytes on connection 3 exceeds the maximum of 65535 bytes"},
        {"stream id without a stream",
         [&] {
             TCPRxDecoderSizedSoupBinTCP decoder(b.e.toe, 7);
             b.feed(decoder, Bytes{0x00, 0x00, 'A'});
         },
         "toe: no receive output stream with id 7"},
    };
    for (const MessageCase& c : cases)
        expectSimMessage(c);
}

TEST(TCPRxDecoder, ChoiceFollowsTheRxDecodeEntry)
{
    DecoderBench b;
    MappedMemory& decode = *b.e.toe.getRxDecodeMemory();
    TCPConnection& c = *b.connection;
    // FIX 4.2 on stream 2, enabled: 0x5203180 + 2 x 2 + 1 (the host's
    // configuration value holds the decoder id shifted by 5).
    decode.setData(3, Data(36, 0x5203185ul));
    EXPECT_TRUE(dynamic_cast<TCPRxDecoderSizedFIX*>(b.e.toe.makeRxDecoder(c).get()));
    decode.setData(3, Data(36, 0x800801ul));
    EXPECT_TRUE(dynamic_cast<TCPRxDecoderSizedSoupBinTCP*>(b.e.toe.makeRxDecoder(c).get()));
    decode.setData(3, Data(36, 0x5203184ul));
    std::unique_ptr<TCPRxDecoder> disabled = b.e.toe.makeRxDecoder(c);
    ASSERT_TRUE(dynamic_cast<TCPRxDecoderDisabled*>(disabled.get()));
    b.feed(*disabled, patternBytes(5000, 1));
    EXPECT_TRUE(b.chunks().empty());
    // Decoder id 0x800800 at bit 5.
    decode.setData(3, Data(36, 0x10010001ul));
    expectSimMessage({"unknown decoder", [&] { b.e.toe.makeRxDecoder(c); }, "Unimplemented Rx decoder 800800"});

    TCPSync framed("framed", 0, TCPSync::RX_FRAMED);
    EXPECT_FALSE(framed.getRxDecodeMemory());
    EXPECT_TRUE(dynamic_cast<TCPRxDecoderFramed*>(framed.makeRxDecoder(c).get()));
    TCPSync other("other", 0, 2);
    expectSimMessage({"unknown mode", [&] { other.makeRxDecoder(c); }, "Unimplemented Rx mode 2"});
}
