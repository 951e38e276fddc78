// Drives a design's simulation model, linked into the test, through its
// host interface (the qor_zolt_ functions) as the simulated device layer
// does: registers written at their chain addresses, then a reset and the
// two transfers, the input on a thread of its own.
#ifndef TESTS_DESIGNS_MODELRUN_H
#define TESTS_DESIGNS_MODELRUN_H

#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "designs/common/register_chain.h"
#include "sim/links/qor_zolt.h"
#include "sim/mapped_data.h"

namespace designtest {

// The chain entry of that name, or null.
inline const kelvra_chain_register* findRegister(const kelvra_chain_register* chain, std::size_t count,
                                                 const std::string& name)
{
    for (std::size_t k = 0; k < count; ++k)
        if (name == chain[k].name)
            return &chain[k];
    return nullptr;
}

class ModelRun {
public:
    ModelRun(const kelvra_chain_register* chain, std::size_t count) : m_chain(chain), m_count(count)
    {
        EXPECT_EQ(qor_zolt_initialize(&m_handle, "test"), 0);
    }
    ~ModelRun()
    {
        if (m_handle)
            qor_zolt_destroy(m_handle);
    }
    ModelRun(const ModelRun&) = delete;
    ModelRun& operator=(const ModelRun&) = delete;

    qor_zolt_handle* handle() const { return m_handle; }

    // Writes the register's bytes, low byte first, as the runtime does.
    void write(const std::string& name, uint64_t value) { ASSERT_EQ(tryWrite(name, value), 0) << name; }
    // The same, returning the model's status (-2 for a name not in the
    // chain).
    int tryWrite(const std::string& name, uint64_t value)
    {
        const kelvra_chain_register* reg = findRegister(m_chain, m_count, name);
        EXPECT_NE(reg, nullptr) << name;
        if (!reg)
            return -2;
        std::vector<mapped_registers_data_t> items(reg->size);
        for (int k = 0; k < reg->size; ++k) {
            std::memset(&items[k], 0, sizeof items[k]);
            items[k].data = (value >> (8 * k)) & 0xFF;
            items[k].valid = 1;
        }
        return qor_zolt_mec_write_mapped_registers(m_handle, reg->address, items.data(), items.size());
    }
    void writeDouble(const std::string& name, double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        write(name, bits);
    }
    void writeFloat(const std::string& name, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        write(name, bits);
    }
    uint64_t read(const std::string& name)
    {
        const kelvra_chain_register* reg = findRegister(m_chain, m_count, name);
        EXPECT_NE(reg, nullptr) << name;
        if (!reg)
            return 0;
        std::vector<mapped_registers_data_t> items(reg->size);
        std::memset(items.data(), 0, items.size() * sizeof items[0]);
        EXPECT_EQ(qor_zolt_mec_read_mapped_registers(m_handle, reg->address, items.data(), items.size()), 0);
        uint64_t value = 0;
        for (int k = reg->size - 1; k >= 0; --k)
            value = (value << 8) | items[k].data;
        return value;
    }

    // One run as the runtime's run call makes it: the cycle count into
    // "<kernel>.run_cycle_count", a reset, the input and the output
    // transfer. Returns the output words.
    std::vector<uint64_t> run(const std::string& kernel, uint64_t cycles, const std::vector<uint64_t>& input,
                              std::size_t outputWords)
    {
        write(kernel + ".run_cycle_count", cycles);
        EXPECT_EQ(qor_zolt_reset(m_handle), 0);
        std::vector<uint64_t> output(outputWords, 0);
        std::future<int> in = std::async(std::launch::async, [&] {
            return qor_zolt_stream_in(m_handle, 0, input.size() * 8, input.data());
        });
        EXPECT_EQ(qor_zolt_stream_out(m_handle, 0, output.size() * 8, output.data()), 0);
        EXPECT_EQ(in.get(), 0);
        return output;
    }

private:
    const kelvra_chain_register* m_chain;
    std::size_t m_count;
    qor_zolt_handle* m_handle = nullptr;
};

// Host words holding the values back to back, low address first, padded
// with zero bytes to whole words of `unit` bytes.
template <class T>
std::vector<uint64_t> pack(const std::vector<T>& values, std::size_t unit = 16)
{
    std::size_t bytes = values.size() * sizeof(T);
    bytes = (bytes + unit - 1) / unit * unit;
    std::vector<uint64_t> words(bytes / 8, 0);
    if (!values.empty())
        std::memcpy(words.data(), values.data(), values.size() * sizeof(T));
    return words;
}
template <class T>
std::vector<T> unpack(const std::vector<uint64_t>& words, std::size_t count)
{
    std::vector<T> values(count);
    if (count)
        std::memcpy(values.data(), words.data(), count * sizeof(T));
    return values;
}
// Host words for `count` values of T, rounded up to whole `unit`s.
template <class T>
std::size_t wordsFor(std::size_t count, std::size_t unit = 16)
{
    return (count * sizeof(T) + unit - 1) / unit * unit / 8;
}

} // namespace designtest

#endif
