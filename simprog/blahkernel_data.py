#!/usr/bin/env python3
"""Input and output files of blahkernel_sim.

  blahkernel_data.py write [--dir D] [--run-cycles N] A,B,R [A,B,R ...]
      writes a_data.dat, b_data.dat and r_data.dat in D (default: the
      working directory), one 64-bit word per triple holding the IEEE double,
      and kernel_run_cycle_count_mreg.dat with N (default: the number of
      triples); the force-disabled register files are left alone.
  blahkernel_data.py print [--dir D]
      prints each double of output_data.dat on a line of its own (after the
      triple it was computed from, where the input files hold one), then the
      cycle count from kernel_current_run_cycle_count_mreg.dat.

A stream word of 64 bits is stored as two little-endian 64-bit limbs: bits
0 to 61, then bits 62 and 63.
"""

import argparse
import os
import struct
import sys

LIMB_BITS = 62
LIMB_MASK = (1 << LIMB_BITS) - 1
WORD_BYTES = 16


def encode_double(value):
    """The 16-byte raw form of the double's 64 bits."""
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    return struct.pack("<QQ", bits & LIMB_MASK, bits >> LIMB_BITS)


def decode_doubles(data):
    """The doubles of every whole 16-byte word; trailing bytes are ignored."""
    values = []
    for offset in range(0, len(data) - WORD_BYTES + 1, WORD_BYTES):
        low, high = struct.unpack_from("<QQ", data, offset)
        bits = (low & LIMB_MASK) | ((high & 0x3) << LIMB_BITS)
        values.append(struct.unpack("<d", struct.pack("<Q", bits))[0])
    return values


def parse_triple(text):
    parts = text.split(",")
    if len(parts) != 3:
        raise argparse.ArgumentTypeError("a triple is a,b,r: %r" % text)
    try:
        return tuple(float(p) for p in parts)
    except ValueError:
        raise argparse.ArgumentTypeError("not three numbers: %r" % text)


def write_inputs(directory, triples, run_cycles):
    for index, name in ((0, "a_data.dat"), (1, "b_data.dat"), (2, "r_data.dat")):
        with open(os.path.join(directory, name), "wb") as out:
            for triple in triples:
                out.write(encode_double(triple[index]))
    with open(os.path.join(directory, "kernel_run_cycle_count_mreg.dat"), "wb") as out:
        out.write(struct.pack("<Q", run_cycles))


def read_doubles(directory, name):
    try:
        with open(os.path.join(directory, name), "rb") as f:
            return decode_doubles(f.read())
    except OSError:
        return []


def print_outputs(directory):
    with open(os.path.join(directory, "output_data.dat"), "rb") as f:
        outputs = decode_doubles(f.read())
    inputs = [read_doubles(directory, name) for name in ("a_data.dat", "b_data.dat", "r_data.dat")]
    for index, value in enumerate(outputs):
        if all(index < len(column) for column in inputs):
            print("a=%r b=%r r=%r -> %r" % (inputs[0][index], inputs[1][index], inputs[2][index], value))
        else:
            print(repr(value))
    with open(os.path.join(directory, "kernel_current_run_cycle_count_mreg.dat"), "rb") as f:
        data = f.read(8)
    if len(data) != 8:
        raise SystemExit("kernel_current_run_cycle_count_mreg.dat: fewer than 8 bytes")
    print("cycles: %d" % struct.unpack("<Q", data)[0])


def main(argv):
    parser = argparse.ArgumentParser(description="Input and output files of blahkernel_sim.")
    sub = parser.add_subparsers(dest="command", required=True)
    write = sub.add_parser("write", help="write the input and register files")
    write.add_argument("--dir", default=".")
    write.add_argument("--run-cycles", type=int, default=None)
    write.add_argument("triples", nargs="*", metavar="A,B,R")
    show = sub.add_parser("print", help="print the output and the cycle count")
    show.add_argument("--dir", default=".")
    # A triple may begin with a minus sign, which the option parser would
    # take for an option: every word holding a comma is a triple.
    triples = [a for a in argv if "," in a]
    args = parser.parse_args([a for a in argv if "," not in a])
    if args.command == "write":
        if args.triples:
            parser.error("a triple is a,b,r: %r" % args.triples[0])
        if not triples:
            parser.error("write needs at least one triple a,b,r")
        try:
            values = [parse_triple(t) for t in triples]
        except argparse.ArgumentTypeError as e:
            parser.error(str(e))
        run_cycles = len(values) if args.run_cycles is None else args.run_cycles
        if not 0 <= run_cycles < 1 << 48:
            parser.error("--run-cycles must lie in 0 .. 2^48-1")
        write_inputs(args.dir, values, run_cycles)
    else:
        if triples:
            parser.error("print takes no triples")
        try:
            print_outputs(args.dir)
        except OSError as e:
            raise SystemExit("blahkernel_data.py: %s" % e)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
