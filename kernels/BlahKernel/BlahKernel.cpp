#include "kernels/BlahKernel/BlahKernel.h"

#include <cstdint>
#include <iostream>

#include "kernels/BlahKernel/BlahKernel_ExpTables.h"
#include "sim/DynamicVarUInt.h"

namespace kelvrasim {

namespace {

// Pipeline depth (the fill level at which the first result is written),
// flush offset, fill offset, report interval, primary input and re-arm count
// of the kernel base: no cycle report, no primary input, no re-arm after a
// finished flush.
const int64_t kFullLevel = 620;
const int64_t kFlushOffset = 2;
const int64_t kFillOffset = 0;
const int kReportInterval = 0;
const int kReArmCount = 1;

// Every input is read 4 enabled cycles after its request is queued.
const uint kInputLatency = 4;

} // namespace

BlahKernel::BlahKernel(const std::string& name)
    : KernelManagerBlockSync(name, kFullLevel, kFlushOffset, kFillOffset, kReportInterval, "",
                             kReArmCount),
      m_port_a(0),
      m_port_r(0),
      m_port_b(0),
      m_port_output(0),
      m_phi_dn(m_exp[0]),
      m_phi_min(m_exp[13]),
      m_phi_a(m_exp[14]),
      m_phi_b(m_exp[15]),
      m_phi_a2(m_exp[21])
{
    // The inputs are registered in the order a, r, b; their bits in the
    // base's debug vectors are a 0, b 1, r 2.
    m_b0.loadConstants(m_k);
    registerMappedRegister("io_a_force_disabled", Data(1, 0));
    m_port_a = registerInput("a", 0, kInputLatency, false);
    registerMappedRegister("io_r_force_disabled", Data(1, 0));
    m_port_r = registerInput("r", 2, kInputLatency, false);
    registerMappedRegister("io_b_force_disabled", Data(1, 0));
    m_port_b = registerInput("b", 1, kInputLatency, false);
    for (int n = 1; n <= 14; ++n) {
        m_exp[n - 1].loadConstants(m_k);
        loadExpTables(m_exp[n - 1]);
    }
    m_b1.loadConstants(m_k);
    m_b2.loadConstants(m_k);
    m_b3.loadConstants(m_k);
    registerMappedRegister("io_output_force_disabled", Data(1, 0));
    for (int n = 15; n <= 22; ++n) {
        m_exp[n - 1].loadConstants(m_k);
        loadExpTables(m_exp[n - 1]);
    }
    m_phi_dn.loadConstants(m_k);
    m_phi_min.loadConstants(m_k);
    m_phi_a.loadConstants(m_k);
    m_phi_b.loadConstants(m_k);
    m_phi_a2.loadConstants(m_k);
    m_b4.loadConstants(m_k);
    m_b5.loadConstants(m_k);
    m_b6.loadConstants(m_k);
    m_port_output = registerOutput("output", 0);
    registerMappedRegister("current_run_cycle_count", Data(48, 0));
    registerMappedRegister("run_cycle_count", Data(48, 0));
    m_current_run_cycle_count = getMappedReg("current_run_cycle_count", 48);
}

BlahKernel::~BlahKernel() {}

const ExpUnit::Tables& BlahKernel::getExpTables()
{
    // Filled once, by the first caller (the initialisation of a local static
    // is thread-safe), and only read afterwards: every unit of every kernel
    // shares it.
    static const ExpUnit::Tables tables = [] {
        ExpUnit::Tables t;
        setRom<HWOffsetFix<30, -41, UNSIGNED> >(kExpTableA, t.rom_a, 30, ExpUnit::ROM_A_SIZE);
        setRom<HWOffsetFix<40, -41, UNSIGNED> >(kExpTableB, t.rom_b, 40, ExpUnit::ROM_B_SIZE);
        setRom<HWOffsetFix<41, -41, UNSIGNED> >(kExpTableC, t.rom_c, 41, ExpUnit::ROM_C_SIZE);
        return t;
    }();
    return tables;
}

void BlahKernel::loadExpTables(ExpUnit& unit)
{
    unit.setTables(getExpTables());
}

void BlahKernel::runComputationCycle()
{
    if (m_mapped_elements_changed) {
        m_mapped_elements_changed = false;
        updateState();
        std::cout << "BlahKernel: Mapped Elements Changed: Reloaded" << std::endl;
    }
    const BlahKernelBlock1Vars v1 = execute0();
    const BlahKernelBlock2Vars v2 = execute1(v1);
    const BlahKernelBlock3Vars v3 = execute2(v2);
    const BlahKernelBlock4Vars v4 = execute3(v3);
    const BlahKernelBlock5Vars v5 = execute4(v4);
    const BlahKernelBlock6Vars v6 = execute5(v5);
    execute6(v6);
}

void BlahKernel::updateState()
{
    typedef HWOffsetFix<1, 0, UNSIGNED> Flag;
    io_a_force_disabled_value = getMappedRegValue<Flag>("io_a_force_disabled");
    io_r_force_disabled_value = getMappedRegValue<Flag>("io_r_force_disabled");
    io_b_force_disabled_value = getMappedRegValue<Flag>("io_b_force_disabled");
    io_output_force_disabled_value = getMappedRegValue<Flag>("io_output_force_disabled");
    run_cycle_count_value = getMappedRegValue<HWOffsetFix<48, 0, UNSIGNED> >("run_cycle_count");
}

void BlahKernel::resetComputation()
{
    resetComputationAfterFlush();
}

void BlahKernel::resetComputationAfterFlush()
{
    // The register copies are reloaded first: a register read is the only
    // step here that can fail, and it cannot for the registers the
    // constructor made.
    updateState();
    a_request = m_k.d_fix1;
    r_request = m_k.d_fix1;
    b_request = m_k.d_fix1;
    a_hold = m_k.d_float53;
    r_hold = m_k.d_float53;
    b_hold = m_k.d_float53;
    m_b0.resetDelayLines();
    m_b1.resetDelayLines();
    m_b2.resetDelayLines();
    m_b3.resetDelayLines();
    m_b4.resetDelayLines();
    m_b5.resetDelayLines();
    m_b6.resetDelayLines();
    // Every exponential unit once, those bound to a normal-CDF unit too.
    for (ExpUnit& unit : m_exp)
        unit.resetDelayLines();
    m_phi_dn.resetDelayLines();
    m_phi_min.resetDelayLines();
    m_phi_a.resetDelayLines();
    m_phi_b.resetDelayLines();
    m_phi_a2.resetDelayLines();
    run_counter = m_k.k55_run_reset;
}

int BlahKernel::getFlushLevelStart()
{
    return 4;
}

} // namespace kelvrasim
