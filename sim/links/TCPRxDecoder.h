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

// The part common to the decoders of length-prefixed messages: collects one
// message at a time in a 65535-byte buffer and hands every whole message to
// the output stream of the decoder's stream id; the protocol's step says how
// many bytes of the input it takes for the message being collected.
class TCPRxDecoderSized : public TCPRxDecoder {
public:
    static constexpr int MAX_PACKET_LENGTH = 65535;

    // Feeds the bytes to the protocol's step until all are taken.
    // Throws: what the step throws, and as TCPSync::pushToStream for a
    // stream id without a stream.
    void decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length) override;
    void reset() override;

protected:
    TCPRxDecoderSized(TCPSync& owner, int streamId);
    // Takes what the current stage of the message needs from data
    // (remaining > 0); returns how many bytes it took.
    virtual int decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining) = 0;
    // Appends to the message; count must fit the buffer.
    void append(const uint8_t* data, int count);
    // Takes the bytes that complete a message of known length, at most
    // remaining, and delivers the message once it is whole; returns the
    // bytes taken.
    // Throws: SimException from tooLong() when the message would pass the
    // buffer.
    int collectBody(TCPConnection& connection, const uint8_t* data, int remaining);
    // The refusal of a message that does not fit the buffer.
    [[noreturn]] virtual void tooLong(TCPConnection& connection) const = 0;

    TCPSync& m_owner;
    bool m_length_known;
    int m_message_length;
    int m_collected;
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_stream_id;
};

// Cuts a FIX 4.2 byte stream into messages: a 12-byte header (the
// BeginString field with its SOH and the BodyLength tag with its equals
// sign, not compared with anything), the BodyLength digits up to the next
// SOH, then BodyLength + 8 more bytes (that SOH, the body and the 7-byte
// CheckSum field).
// Throws (from decode): SimException "FIX message size exceeds maximum of
// 65535 bytes" once the collected bytes would pass 65535, and "<block>: FIX
// BodyLength field on connection <n> has more than 63 digits".
class TCPRxDecoderSizedFIX : public TCPRxDecoderSized {
public:
    // The most BodyLength digits the decoder reads.
    static constexpr int MAX_LENGTH_DIGITS = 63;

    TCPRxDecoderSizedFIX(TCPSync& owner, int streamId);
    void reset() override;

private:
    int decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining) override;
    [[noreturn]] void tooLong(TCPConnection& connection) const override;

    bool m_header_complete;
};

// Cuts a SoupBinTCP byte stream into messages: a 2-byte length read low
// byte first, and a message of that length plus 3 bytes, the length bytes
// included.
// Throws (from decode): SimException "<block>: SoupBinTCP message of <n>
// bytes on connection <c> exceeds the maximum of 65535 bytes" for a length
// field of 65533 or more.
class TCPRxDecoderSizedSoupBinTCP : public TCPRxDecoderSized {
public:
    TCPRxDecoderSizedSoupBinTCP(TCPSync& owner, int streamId);

private:
    int decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining) override;
    [[noreturn]] void tooLong(TCPConnection& connection) const override;
};

} // namespace kelvrasim

#endif
