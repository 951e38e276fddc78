#!/usr/bin/env python3
"""Writes the register chain and the other facts of one design as a C header.

    register_chain.py DESIGN OUTPUT

Every design's chain follows one layout: the kernel's input-stream flag, its
scalar inputs in declaration order, the output-stream flag, the two cycle
counters, the 16 debug registers in the ASCII order of their element names,
then the inter-FPGA and signal-forwarding control registers. Addresses run
from 0 without gaps; the chain length is the last register's address plus
its size. The header defines `design_chain` (a static table of
kelvra_chain_register), DESIGN_CHAIN_COUNT and DESIGN_CHAIN_LENGTH, and the
design's other facts, which its descriptor object and its simulation model
both take from here:
    DESIGN_KERNEL          the kernel's name (a string)
    DESIGN_INPUT_STREAM    the host stream into the kernel (a string)
    DESIGN_OUTPUT_STREAM   the host stream out of it (a string)
    DESIGN_WIDTH           the kernel-side stream width W in bits (32 or 64)
    DESIGN_TOPOLOGY        the manager topology, the bare token A (128-bit
                           host words) or B (64-bit host words)
    DESIGN_NEWER_TEMPLATE  1 for the descriptor edition that checks each
                           stream's initialisation and carries the
                           receive-decoder table and BOARD_MODEL, else 0
"""
import collections
import os
import sys

FLAG = ("KELVRA_CHAIN_OFFSET_FIX", 1, 0, 0)          # hwOffsetFix(1, 0, UNSIGNED)
COUNTER = ("KELVRA_CHAIN_OFFSET_FIX", 48, 0, 0)      # hwOffsetFix(48, 0, UNSIGNED)
UINT32 = ("KELVRA_CHAIN_OFFSET_FIX", 32, 0, 0)       # hwOffsetFix(32, 0, UNSIGNED)
DOUBLE = ("KELVRA_CHAIN_FLOAT", 11, 53, 0)           # hwFloat(11, 53)
SINGLE = ("KELVRA_CHAIN_FLOAT", 8, 24, 0)            # hwFloat(8, 24)


def bits(n):
    return ("KELVRA_CHAIN_BITS", n, 0, 0)


def copula_scalars():
    scalars = [("mu", 8, DOUBLE), ("sig", 8, DOUBLE), ("dim_len", 4, UINT32)]
    # The strictly lower triangle of a correlation matrix of at most 100
    # rows, row by row: "c" followed by the row and the column.
    for i in range(2, 101):
        for j in range(1, i):
            scalars.append(("c%d%d" % (i, j), 8, DOUBLE))
    return scalars


# kernel, source, sink: the kernel and its input and output host streams;
# width: W; topology: "A" or "B"; newer: the template edition (True for the
# newer); level: the width L of the debug fill levels; scalars: the scalar
# inputs as (name, bytes, type), None for Copula's.
Design = collections.namedtuple(
    "Design", "kernel source sink width topology newer level scalars")

DESIGNS = {
    "InverseCDF": Design("InverseCDFKernel", "p", "q", 64, "B", False, 12, []),
    "InverseCDFMuSig": Design("InverseCDFKernel", "p", "q", 64, "B", False, 12,
                              [("mu", 8, DOUBLE), ("sig", 8, DOUBLE)]),
    "Printf": Design("PrintfKernel", "x", "y", 32, "B", False, 6, []),
    "ScaleSolution": Design("ScaleSolutionKernel", "input", "output", 32, "A", True, 4,
                            [("width", 4, UINT32), ("height", 4, UINT32)]),
    "AddScalar": Design("AddScalarKernel", "a", "c", 32, "A", True, 5, [("b", 4, SINGLE)]),
    "PassThrough": Design("PassThroughKernel", "x", "y", 32, "B", False, 5, []),
    "Copula": Design("CopulaKernel", "p", "copula_value", 64, "A", True, 5, None),
}


def chain(design):
    facts = DESIGNS[design]
    kernel, source, sink, level = facts.kernel, facts.source, facts.sink, facts.level
    scalars = facts.scalars if facts.scalars is not None else copula_scalars()
    level_bytes = 2 if level > 8 else 1
    regs = [("%s.io_%s_force_disabled" % (kernel, source), 1, FLAG)]
    regs += [("%s.%s" % (kernel, name), size, kind) for name, size, kind in scalars]
    regs += [("%s.io_%s_force_disabled" % (kernel, sink), 1, FLAG),
             ("%s.run_cycle_count" % kernel, 6, COUNTER),
             ("%s.current_run_cycle_count" % kernel, 6, COUNTER)]
    debug = [("ctld_almost_empty", 1, bits(1)), ("ctld_done", 1, bits(1)),
             ("ctld_empty", 1, bits(1)), ("ctld_read", 1, bits(1)),
             ("ctld_read_pipe_dbg", 1, bits(3)), ("ctld_request", 1, bits(1)),
             ("done_out", 1, bits(1)), ("fill_level", level_bytes, bits(level)),
             ("flush_level", level_bytes, bits(level)), ("flush_start", 1, bits(1)),
             ("flush_start_level", level_bytes, bits(level)), ("flushing", 1, bits(1)),
             ("full_level", level_bytes, bits(level)), ("out_stall", 1, bits(1)),
             ("out_valid", 1, bits(1)), ("stall_vector", 1, bits(1))]
    regs += [("%s.%s_dbg_%s" % (kernel, kernel, name), size, kind) for name, size, kind in debug]
    regs += [("ifpga.ifpga_ctrl", 1, bits(8)),
             ("SignalForwardingAdapter.SFA_FORWARD_EN", 4, bits(32))]
    return regs


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in DESIGNS:
        sys.exit("usage: register_chain.py {%s} OUTPUT" % ",".join(sorted(DESIGNS)))
    design, output = sys.argv[1], sys.argv[2]
    facts = DESIGNS[design]
    lines = ["/* Generated by designs/common/register_chain.py: the register chain and",
             " * the streams, width, topology and template edition of the %s design. */"
             % design,
             "#include \"designs/common/register_chain.h\"",
             "",
             "static const kelvra_chain_register design_chain[] = {"]
    address = 0
    for name, size, (kind, a, b, c) in chain(design):
        lines.append("  {\"%s\", %d, %d, %s, %d, %d, %d}," % (name, address, size, kind, a, b, c))
        address += size
    lines += ["};",
              "",
              "#define DESIGN_CHAIN_COUNT %d" % len(chain(design)),
              "#define DESIGN_CHAIN_LENGTH %d" % address,
              "",
              "#define DESIGN_KERNEL \"%s\"" % facts.kernel,
              "#define DESIGN_INPUT_STREAM \"%s\"" % facts.source,
              "#define DESIGN_OUTPUT_STREAM \"%s\"" % facts.sink,
              "#define DESIGN_WIDTH %d" % facts.width,
              "#define DESIGN_TOPOLOGY %s" % facts.topology,
              "#define DESIGN_NEWER_TEMPLATE %d" % int(facts.newer),
              ""]
    text = "\n".join(lines)
    try:
        with open(output) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output + ".tmp", "w") as f:
        f.write(text)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
