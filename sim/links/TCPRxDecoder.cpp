#include "sim/links/TCPRxDecoder.h"

#include <algorithm>
#include <cstring>

#include <boost/format.hpp>

#include "sim/SimException.h"
#include "sim/links/TCP.h"

namespace kelvrasim {

namespace {

const uint8_t SOH = 0x01;
// BeginString of FIX 4.2 with its SOH, and the BodyLength tag with its
// equals sign.
const int FIX_HEADER_LENGTH = 12;
// The SOH after BodyLength and the CheckSum field (tag 10, equals sign,
// three digits, SOH).
const int FIX_TRAILER_LENGTH = 8;
// SoupBinTCP's length field counts the bytes after it; the message also
// holds the field itself and the type byte counted here.
const int SOUP_LENGTH_BYTES = 2;
const int SOUP_EXTRA = 3;

} // namespace

TCPRxDecoder::~TCPRxDecoder() = default;

// ---- framed ----

TCPRxDecoderFramed::TCPRxDecoderFramed(TCPSync& owner) : m_owner(owner) {}

void TCPRxDecoderFramed::decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length)
{
    m_owner.pushToStream("rx", connection, std::move(buffer), length);
}

void TCPRxDecoderFramed::reset() {}

// ---- disabled ----

TCPRxDecoderDisabled::TCPRxDecoderDisabled(TCPSync& owner) : m_owner(owner) {}

void TCPRxDecoderDisabled::decode(TCPConnection& connection, std::unique_ptr<uint8_t[]>, int length)
{
    connection.consumed(length);
}

void TCPRxDecoderDisabled::reset() {}

// ---- length-prefixed messages ----

TCPRxDecoderSized::TCPRxDecoderSized(TCPSync& owner, int streamId)
    : m_owner(owner), m_length_known(false), m_message_length(0), m_collected(0),
      m_buffer(new uint8_t[MAX_PACKET_LENGTH]), m_stream_id(streamId)
{
}

void TCPRxDecoderSized::reset()
{
    m_length_known = false;
    m_message_length = 0;
    m_collected = 0;
}

void TCPRxDecoderSized::decode(TCPConnection& connection, std::unique_ptr<uint8_t[]> buffer, int length)
{
    int position = 0;
    while (position < length)
        position += decodeInternal(connection, buffer.get() + position, length - position);
}

void TCPRxDecoderSized::append(const uint8_t* data, int count)
{
    std::memcpy(m_buffer.get() + m_collected, data, std::size_t(count));
    m_collected += count;
}

int TCPRxDecoderSized::collectBody(TCPConnection& connection, const uint8_t* data, int remaining)
{
    const int take = std::min(m_message_length - m_collected, remaining);
    if (m_collected + take > MAX_PACKET_LENGTH)
        tooLong(connection);
    append(data, take);
    if (m_collected == m_message_length) {
        // The stream takes the buffer; the next message gets a new one.
        std::unique_ptr<uint8_t[]> message(std::move(m_buffer));
        const int messageLength = m_message_length;
        reset();
        m_buffer.reset(new uint8_t[MAX_PACKET_LENGTH]);
        m_owner.pushToStream(m_stream_id, connection, std::move(message), messageLength);
    }
    return take;
}

// ---- FIX 4.2 ----

TCPRxDecoderSizedFIX::TCPRxDecoderSizedFIX(TCPSync& owner, int streamId)
    : TCPRxDecoderSized(owner, streamId), m_header_complete(false)
{
}

void TCPRxDecoderSizedFIX::reset()
{
    TCPRxDecoderSized::reset();
    m_header_complete = false;
}

void TCPRxDecoderSizedFIX::tooLong(TCPConnection&) const
{
    SIM_THROW(SimException(boost::format("FIX message size exceeds maximum of %1% bytes") % MAX_PACKET_LENGTH));
}

int TCPRxDecoderSizedFIX::decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining)
{
    if (!m_header_complete) {
        const int take = std::min(FIX_HEADER_LENGTH - m_collected, remaining);
        append(data, take);
        m_header_complete = m_collected == FIX_HEADER_LENGTH;
        return take;
    }
    if (m_length_known)
        return collectBody(connection, data, remaining);
    const uint8_t* soh = static_cast<const uint8_t*>(std::memchr(data, SOH, std::size_t(remaining)));
    const int take = soh ? int(soh - data) : remaining;
    if (m_collected + take > MAX_PACKET_LENGTH)
        tooLong(connection);
    if (m_collected + take - FIX_HEADER_LENGTH > MAX_LENGTH_DIGITS)
        SIM_THROW(SimException(boost::format("%1%: FIX BodyLength field on connection %2% has more than %3% digits")
                               % m_owner.getName() % connection.getNumber() % MAX_LENGTH_DIGITS));
    append(data, take);
    if (soh) {
        // The digits as a decimal number, read up to the first non-digit; a
        // value past the buffer is capped, so that collecting the body
        // refuses it. The SOH itself belongs to the body stage.
        long bodyLength = 0;
        for (int i = FIX_HEADER_LENGTH; i < m_collected; ++i) {
            const uint8_t digit = m_buffer[std::size_t(i)];
            if (digit < '0' || digit > '9')
                break;
            bodyLength = std::min<long>(bodyLength * 10 + (digit - '0'), MAX_PACKET_LENGTH + 1);
        }
        m_message_length = m_collected + int(bodyLength) + FIX_TRAILER_LENGTH;
        m_length_known = true;
    }
    return take;
}

// ---- SoupBinTCP ----

TCPRxDecoderSizedSoupBinTCP::TCPRxDecoderSizedSoupBinTCP(TCPSync& owner, int streamId)
    : TCPRxDecoderSized(owner, streamId)
{
}

void TCPRxDecoderSizedSoupBinTCP::tooLong(TCPConnection& connection) const
{
    SIM_THROW(SimException(boost::format("%1%: SoupBinTCP message of %2% bytes on connection %3% exceeds the "
                                         "maximum of %4% bytes")
                           % m_owner.getName() % m_message_length % connection.getNumber() % MAX_PACKET_LENGTH));
}

int TCPRxDecoderSizedSoupBinTCP::decodeInternal(TCPConnection& connection, const uint8_t* data, int remaining)
{
    if (m_length_known)
        return collectBody(connection, data, remaining);
    const int take = std::min(SOUP_LENGTH_BYTES - m_collected, remaining);
    append(data, take);
    if (m_collected == SOUP_LENGTH_BYTES) {
        // Low byte first.
        m_message_length = (int(m_buffer[0]) | (int(m_buffer[1]) << 8)) + SOUP_EXTRA;
        // Refused at once: the message could never fit the buffer.
        if (m_message_length > MAX_PACKET_LENGTH)
            tooLong(connection);
        m_length_known = true;
    }
    return take;
}

} // namespace kelvrasim
