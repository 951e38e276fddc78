#ifndef KELVRASIM_LINKS_TCPRXDECODER_H
#define KELVRASIM_LINKS_TCPRXDECODER_H

#include <cstdint>
#include <memory>

namespace kelvrasim {

class TCPConnection;
class TCPSync;

// Decides how the bytes that one established connection of the TCP offload
// engine receives leave the engine: as they arrived, not at all, or cut
// into whole messages of a length-prefixed protocol, each message one chunk
// of one of the engine's receive output streams. One decoder per
// connection, chosen when the connection becomes established
// (TCPSync::makeRxDecoder). Used on the simulation thread only.
class TCPRxDecoder {
public:
    virtual ~TCPRxDecoder();
    // Takes the length bytes of buffer (owned from now on) received on
    // connection.
    virtual void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) = 0;
    // Drops a partial message.
    virtual void reset() = 0;
};

// Hands every received piece unchanged to the stream "rx".
class TCPRxDecoderFramed : public TCPRxDecoder {
public:
    explicit TCPRxDecoderFramed(TCPSync& owner);
    // Throws: as TCPSync::pushToStream for a missing stream "rx".
    void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) override;
    void reset() override;

private:
    TCPSync& m_owner;
};

// Discards received data, reporting it consumed so that the connection's
// receive window stays open.
class TCPRxDecoderDisabled : public TCPRxDecoder {
public:
    explicit TCPRxDecoderDisabled(TCPSync& owner);
    void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) override;
    void reset() override;

private:
    TCPSync& m_owner;
};

// Cuts a FIX 4.2 byte stream into messages: a 12-byte header (the
// BeginString field with its SOH and the BodyLength tag with its equals
// sign, not compared with anything), the BodyLength digits up to the next
// SOH, then BodyLength + 8 more bytes (that SOH, the body and the 7-byte
// CheckSum field). Every whole message goes to the output stream of the
// decoder's stream id.
class TCPRxDecoderSizedFIX : public TCPRxDecoder {
public:
    static constexpr int MAX_PACKET_LENGTH = 65535;
    // The most BodyLength digits the decoder reads.
    static constexpr int MAX_LENGTH_DIGITS = 63;

    TCPRxDecoderSizedFIX(TCPSync& owner, int streamId);
    // Throws: SimException "FIX message size exceeds maximum of 65535
    // bytes" once the collected bytes would pass 65535, "<block>: FIX
    // BodyLength field on connection <n> has more than 63 digits", and as
    // TCPSync::pushToStream for a stream id without a stream.
    void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) override;
    void reset() override;

private:
    // Takes the bytes the current stage needs from data (remaining > 0);
    // returns how many it took.
    int decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining);
    void append(const uint8_t* data, int count);
    void requireRoom(int count) const;

    TCPSync& m_owner;
    bool m_header_complete;
    bool m_length_known;
    int m_message_length;
    int m_collected;
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_stream_id;
};

// Cuts a SoupBinTCP byte stream into messages: a 2-byte length read low
// byte first, and a message of that length plus 3 bytes, the length bytes
// included. Every whole message goes to the output stream of the decoder's
// stream id.
class TCPRxDecoderSizedSoupBinTCP : public TCPRxDecoder {
public:
    static constexpr int MAX_PACKET_LENGTH = 65535;

    TCPRxDecoderSizedSoupBinTCP(TCPSync& owner, int streamId);
    // Throws: SimException "<block>: SoupBinTCP message of <n> bytes on
    // connection <c> exceeds the maximum of 65535 bytes" for a length field
    // of 65533 or more, and as TCPSync::pushToStream for a stream id
    // without a stream.
    void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) override;
    void reset() override;

private:
    int decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining);

    TCPSync& m_owner;
    bool m_length_known;
    int m_message_length;
    int m_collected;
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_stream_id;
};

} // namespace kelvrasim

#endif
