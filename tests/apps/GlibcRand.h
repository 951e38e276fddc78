// The sequence of the C library's rand() when nothing has seeded it (seed
// 1), reproduced from the published description of its additive feedback
// generator (TYPE_3: r[i] = r[i-3] + r[i-31], seeded by the 16807
// multiplicative generator, the first 310 outputs discarded, each output
// shifted right by one), so that a test can know a program's random inputs
// without calling the library itself.
#ifndef TESTS_APPS_GLIBC_RAND_H
#define TESTS_APPS_GLIBC_RAND_H

#include <cstdint>
#include <vector>

namespace demo {

class GlibcRand {
public:
    GlibcRand()
    {
        m_r.reserve(400);
        m_r.push_back(1);
        for (int i = 1; i < 31; i++) {
            // 16807 * r mod (2^31 - 1) by Schrage's decomposition (127773 =
            // (2^31 - 1) / 16807, 2836 its remainder), which keeps every
            // step within signed 32 bits as the generator's seeding does.
            const int64_t hi = m_r[i - 1] / 127773, lo = m_r[i - 1] % 127773;
            int64_t word = 16807 * lo - 2836 * hi;
            if (word < 0)
                word += 2147483647;
            m_r.push_back(uint32_t(word));
        }
        for (int i = 31; i < 34; i++)
            m_r.push_back(m_r[i - 31]);
        for (int i = 34; i < 344; i++)
            m_r.push_back(m_r[i - 31] + m_r[i - 3]);
    }

    // The next value of rand(), 0 to 2^31 - 1.
    int next()
    {
        const std::size_t i = m_r.size();
        m_r.push_back(m_r[i - 31] + m_r[i - 3]);
        return int(m_r.back() >> 1);
    }

private:
    std::vector<uint32_t> m_r;  // wraps modulo 2^32, as the generator's words do
};

}  // namespace demo

#endif
