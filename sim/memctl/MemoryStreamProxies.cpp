/*
 * Adapts kernel ports to the memory controller's streams through three proxy blocks, one each for
 * command words, writes and reads. A proxy is usable only after setup. Setup binds it to a
 * controller, finds or creates the group of its command channel, adds its stream to that group,
 * and registers and connects its own ports. The pushing, peeking and pulling methods check setup
 * before forwarding to the stream. When the memory stores check bits, the write proxy spreads
 * kernel bits into the data part of each memory word and the read proxy gathers them back,
 * dropping the check bits. The command proxy holds a word the group refuses and retries it in
 * runCycle.
 */
#include "sim/memctl/MemoryStreamProxies.h"

#include <boost/format.hpp>

#include "sim/SimException.h"

namespace kelvrasim {

namespace {

[[noreturn]] void throwNotSetUp(const std::string& proxy)
{
    SIM_THROW(SimException(boost::format("Memory proxy '%1%' is not set up") % proxy));
}

// Reports the widths that setup could not fit together, so the message shows which width broke the
// rule.
[[noreturn]] void throwNoConversion(const std::string& proxy, uint32_t kernel, uint32_t bus, uint32_t memoryWord,
                                    uint32_t checkBits)
{
    SIM_THROW(SimException(boost::format("Memory proxy '%1%': a kernel word of %2% bits does not fit a bus word of "
                                         "%3% bits made of memory words of %4% bits with %5% check bits")
                           % proxy % kernel % bus % memoryWord % checkBits));
}

// Each proxy passes its own set-up test, so setup can succeed only once per proxy.
void refuseSecondSetup(const std::string& proxy, bool setUp)
{
    if (setUp)
        SIM_THROW(SimException(boost::format("Memory proxy '%1%' is set up already") % proxy));
}

// The group of the command channel, made when the controller has none.
MemoryControlGroupPtr channelGroup(const std::string& proxy, MemoryControllerPro& controller,
                                   const std::string& channel)
{
    // Proxies naming the same channel share one group: the first creates it, and later ones find
    // it through its command stream.
    if (channel.empty())
        SIM_THROW(SimException(boost::format("Memory proxy '%1%': no command channel") % proxy));
    return controller.hasCommandStream(channel) ? controller.getMemoryControlGroup(channel)
                                                : controller.addMemoryControlGroup(channel);
}

MemoryControllerPro& requireController(const std::string& proxy, MemoryControllerPro* controller)
{
    if (!controller)
        SIM_THROW(SimException(boost::format("Memory proxy '%1%': no memory controller") % proxy));
    return *controller;
}

} // namespace

// ---------------------------------------------------------- command proxy

MemoryProxyCommandSinkSync::MemoryProxyCommandSinkSync(const std::string& name)
    : ManagerBlockSync(name), m_controller(nullptr), m_commandStreamPort(0), m_holding(false)
{
}

// Looks the command stream up by name while constructing; a null controller throws before the
// lookup.
MemoryProxyCommandSinkSync::MemoryProxyCommandSinkSync(const std::string& name, const std::string& streamName,
                                                       MemoryControllerPro* controller)
    : ManagerBlockSync(name), m_controller(controller),
      m_commandStream(requireController(name, controller).getCommandStream(streamName)), m_streamName(streamName),
      m_commandStreamPort(0), m_holding(false)
{
}

void MemoryProxyCommandSinkSync::setup(const std::string& channel, MemoryControllerPro* controller)
{
    // A non-empty m_group marks the command proxy as set up, and it is also what requireSetup
    // checks.
    refuseSecondSetup(getName(), bool(m_group));
    MemoryControllerPro& bound = requireController(getName(), controller);
    m_group = channelGroup(getName(), bound, channel);
    m_controller = controller;
    m_streamName = channel;
    m_commandStream = m_group->getCommandStream();
    m_commandStreamPort = m_commandStream->getPushPort();
    registerPushInput(channel);
    registerPushOutput("prxy_out_" + channel);
    // The proxy's output is wired to the group's command stream under the channel name.
    connectPushOutput("prxy_out_" + channel, *m_commandStream, channel);
}

void MemoryProxyCommandSinkSync::requireSetup() const
{
    if (!m_group)
        throwNotSetUp(getName());
}

bool MemoryProxyCommandSinkSync::isPushInputStalled(t_port_number) const
{
    requireSetup();
    // Stalls while a word is held, so no second word can arrive before runCycle delivers the
    // first.
    return m_holding || m_group->isCommandInputStalled();
}

void MemoryProxyCommandSinkSync::pushInput(t_port_number, const Data& word)
{
    requireSetup();
    if (m_holding)
        SIM_THROW(SimException(boost::format("Memory proxy '%1%': command word delivered while one is held")
                               % getName()));
    // The stall answer was taken before the group's command FIFO filled a
    // queue in the controller's cycle; such a word waits here.
    if (!m_group->pushCommand(word)) {
        // The refused word is kept and delivered by runCycle, and the stall answer stays true
        // meanwhile.
        m_held = word;
        m_holding = true;
    }
}

// Drops a held word without delivering it.
void MemoryProxyCommandSinkSync::reset() { m_holding = false; }

// Retries the held word every cycle and returns true only in the cycle it is delivered, which is
// the only time this block reports progress.
bool MemoryProxyCommandSinkSync::runCycle()
{
    if (!m_holding || !m_group->pushCommand(m_held))
        return false;
    m_holding = false;
    return true;
}

// ------------------------------------------------------------ write proxy

MemoryProxyPushSinkSync::MemoryProxyPushSinkSync(const std::string& name)
    : ManagerBlockSync(name), m_controller(nullptr), m_streamPort(0), m_memoryWidth(0), m_widthDifference(0),
      m_fieldCount(0), m_fieldWidth(0), m_checkBits(0), m_fieldDataWidth(0)
{
}

MemoryProxyPushSinkSync::MemoryProxyPushSinkSync(const std::string& name, const std::string& streamName,
                                                 MemoryControllerPro* controller)
    : ManagerBlockSync(name), m_controller(controller),
      m_stream(requireController(name, controller).getInputStream(streamName)), m_streamName(streamName),
      m_streamPort(0), m_memoryWidth(0), m_widthDifference(0), m_fieldCount(0), m_fieldWidth(0), m_checkBits(0),
      m_fieldDataWidth(0)
{
}

void MemoryProxyPushSinkSync::setup(const std::string& streamName, MemoryControllerPro* controller,
                                    const std::string& channel, uint32_t kernelWidth)
{
    // A non-zero m_memoryWidth marks the write proxy as set up.
    refuseSecondSetup(getName(), m_memoryWidth != 0);
    MemoryControllerPro& bound = requireController(getName(), controller);
    const MemoryControllerConfig& config = *bound.getConfig();
    const uint32_t bus = uint32_t(config.getStreamFIFOBitWidth());
    const uint32_t memoryWord = config.getWordWidth();
    const uint32_t checkBits = config.getMemCheckLevel();
    // Packing needs whole memory words on the bus, each with data bits,
    // and exactly the kernel's bits in their data parts; clearing the
    // check bits needs whole memory words.
    const uint32_t fields = memoryWord == 0 ? 0 : bus / memoryWord;
    // With a 576-bit bus of 72-bit memory words and 8 check bits there are 8 whole memory words,
    // each with 64 data bits; the kernel word must then be 8*64 = 512 bits, or the full 576.
    const bool wholeWords = memoryWord > checkBits && fields > 0 && fields * memoryWord == bus;
    if (kernelWidth != bus ? !(checkBits > 0 && wholeWords && kernelWidth == fields * (memoryWord - checkBits))
                           : checkBits > 0 && !wholeWords)
        throwNoConversion(getName(), kernelWidth, bus, memoryWord, checkBits);
    MemoryControlGroupPtr group = channelGroup(getName(), bound, channel);

    m_controller = controller;
    m_streamName = streamName;
    m_memoryWidth = bus;
    // A zero difference means the kernel word is already bus-wide and needs no packing.
    m_widthDifference = bus - kernelWidth;
    m_fieldCount = fields;
    m_fieldWidth = memoryWord;
    m_checkBits = checkBits;
    m_fieldDataWidth = memoryWord - checkBits;
    m_dataMask = Data(bus);
    if (checkBits != 0) {
        // The data bits of every memory word: the low D bits of each P.
        Data dataBits(bus);
        // With 72-bit memory words and 64 data bits, the mask covers bits 0..63, 72..135, and so
        // on: the low data bits are shifted up by one memory word and OR-ed in again, once for
        // each further word.
        for (uint32_t bit = 0; bit < m_fieldDataWidth; ++bit)
            dataBits.set_bit(int(bit), true);
        m_dataMask = dataBits;
        for (uint32_t k = 1; k < fields; ++k) {
            m_dataMask <<= m_fieldWidth;
            m_dataMask |= dataBits;
        }
    }

    m_stream = group->addInputStream(streamName);
    m_streamPort = m_stream->getPushPort();
    registerPushInput(streamName);
    registerPushOutput("prxy_out_" + streamName);
    connectPushOutput("prxy_out_" + streamName, *m_stream, streamName);
}

void MemoryProxyPushSinkSync::requireSetup() const
{
    if (m_memoryWidth == 0)
        throwNotSetUp(getName());
}

bool MemoryProxyPushSinkSync::isPushInputStalled(t_port_number) const
{
    requireSetup();
    return m_stream->isPushInputStalled(m_streamPort);
}

void MemoryProxyPushSinkSync::pushInput(t_port_number, const Data& word)
{
    requireSetup();
    const uint32_t kernelWidth = m_memoryWidth - m_widthDifference;
    // Only words of the kernel width set up earlier are accepted; any other width is refused.
    if (word.size() != kernelWidth)
        SIM_THROW(SimException(boost::format("Memory proxy '%1%': word of %2% bits, the kernel word has %3%")
                               % getName() % word.size() % kernelWidth));
    if (m_widthDifference != 0) {
        // Memory word k holds data bits k*D .. k*D+D-1 in its low bits and
        // zero check bits above them.
        const uint32_t data = m_fieldDataWidth;
        // Packing starts from the highest slice and shifts by a whole memory word each step, so
        // kernel bits 64..127 land in bus bits 72..135, leaving check bits 136..143 zero.
        Data packed(m_memoryWidth, word.slice((m_fieldCount - 1) * data, data));
        for (int k = int(m_fieldCount) - 2; k >= 0; --k) {
            packed <<= m_fieldWidth;
            packed |= Data(m_memoryWidth, word.slice(unsigned(k) * data, data));
        }
        m_stream->pushInput(m_streamPort, packed);
    } else if (m_checkBits != 0) {
        // The kernel word is already bus-wide, so the mask zeroes the check bits of every memory
        // word.
        m_stream->pushInput(m_streamPort, word & m_dataMask);
    } else {
        m_stream->pushInput(m_streamPort, word);
    }
}

// No state beyond setup, so there is nothing to reset.
void MemoryProxyPushSinkSync::reset() {}

bool MemoryProxyPushSinkSync::runCycle() { return false; }

// ------------------------------------------------------------- read proxy

MemoryProxyPullSourceSync::MemoryProxyPullSourceSync(const std::string& name)
    : ManagerBlockSync(name), m_controller(nullptr), m_streamPort(0), m_kernelWidth(0), m_widthDifference(0),
      m_fieldCount(0), m_fieldWidth(0), m_fieldDataWidth(0)
{
}

MemoryProxyPullSourceSync::MemoryProxyPullSourceSync(const std::string& name, const std::string& streamName,
                                                     MemoryControllerPro* controller)
    : ManagerBlockSync(name), m_controller(controller),
      m_stream(requireController(name, controller).getOutputStream(streamName)), m_streamName(streamName),
      m_streamPort(0), m_kernelWidth(0), m_widthDifference(0), m_fieldCount(0), m_fieldWidth(0),
      m_fieldDataWidth(0)
{
}

void MemoryProxyPullSourceSync::setup(const std::string& streamName, MemoryControllerPro* controller,
                                      const std::string& channel, uint32_t kernelWidth)
{
    // A non-zero m_kernelWidth marks the read proxy as set up.
    refuseSecondSetup(getName(), m_kernelWidth != 0);
    MemoryControllerPro& bound = requireController(getName(), controller);
    const MemoryControllerConfig& config = *bound.getConfig();
    const uint32_t bus = uint32_t(config.getStreamFIFOBitWidth());
    const uint32_t checkBits = config.getMemCheckLevel();
    // The memory words are found from the bits the kernel does not see:
    // N = (W - K) / Q of them, each W / N bits wide.
    const uint32_t fields = checkBits == 0 || kernelWidth > bus ? 0 : (bus - kernelWidth) / checkBits;
    // The memory words are found from the widths, not from the configured word width, which
    // appears only in the error message: a 576-bit bus with a 512-bit kernel and 8 check bits
    // gives (576-512)/8 = 8 words of 72 bits, and 8*64 = 512 checks.
    const uint32_t memoryWord = fields == 0 ? bus : bus / fields;
    // A kernel wider than the bus or with no check bits yields 0 memory words, so it passes only
    // when its width equals the bus.
    if (kernelWidth == 0
        || (kernelWidth != bus
            && !(fields > 0 && fields * memoryWord == bus && memoryWord > checkBits
                 && kernelWidth == fields * (memoryWord - checkBits))))
        throwNoConversion(getName(), kernelWidth, bus, config.getWordWidth(), checkBits);
    MemoryControlGroupPtr group = channelGroup(getName(), bound, channel);

    m_controller = controller;
    m_streamName = streamName;
    m_kernelWidth = kernelWidth;
    m_stream = group->addOutputStream(streamName);
    m_streamPort = m_stream->getPullPort();
    registerPullOutput(streamName);
    registerPullInput("prxy_in_" + streamName);
    connectPullInput("prxy_in_" + streamName, *m_stream, streamName);
    m_widthDifference = bus - kernelWidth;
    m_fieldCount = fields;
    m_fieldWidth = memoryWord;
    m_fieldDataWidth = memoryWord - checkBits;
    // The buffer is sized to the kernel word, ready for peekOutput to fill.
    m_unpackBuffer = Data(kernelWidth);
}

void MemoryProxyPullSourceSync::requireSetup() const
{
    if (m_kernelWidth == 0)
        throwNotSetUp(getName());
}

const Data& MemoryProxyPullSourceSync::peekOutput(t_port_number) const
{
    requireSetup();
    const Data& word = m_stream->peekOutput(m_streamPort);
    // With equal widths the stream word passes through unchanged, check bits included.
    if (m_widthDifference == 0)
        return word;
    // Data bits k*D .. k*D+D-1 come from the low D bits of memory word k;
    // its check bits are dropped.
    const uint32_t data = m_fieldDataWidth;
    // The buffer is member state so the returned reference outlives the call; every peek
    // overwrites it.
    m_unpackBuffer = 0ul;
    // Unpacking starts from the highest memory word and shifts by the data width each step, so bus
    // bits 72..135 become kernel bits 64..127.
    m_unpackBuffer |= Data(m_kernelWidth, word.slice((m_fieldCount - 1) * m_fieldWidth, data));
    for (int k = int(m_fieldCount) - 2; k >= 0; --k) {
        m_unpackBuffer <<= data;
        m_unpackBuffer |= Data(m_kernelWidth, word.slice(unsigned(k) * m_fieldWidth, data));
    }
    return m_unpackBuffer;
}

void MemoryProxyPullSourceSync::pullOutput(t_port_number)
{
    requireSetup();
    // Pulling removes the stream's oldest word, so the next peek unpacks the word after it.
    m_stream->pullOutput(m_streamPort);
}

bool MemoryProxyPullSourceSync::isPullOutputEmpty(t_port_number) const
{
    requireSetup();
    return m_stream->isPullOutputEmpty(m_streamPort);
}

bool MemoryProxyPullSourceSync::isPullOutputDone(t_port_number) const
{
    requireSetup();
    return m_stream->isPullOutputDone(m_streamPort);
}

void MemoryProxyPullSourceSync::reset() {}

bool MemoryProxyPullSourceSync::runCycle() { return false; }

} // namespace kelvrasim
