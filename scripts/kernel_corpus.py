#!/usr/bin/env python3
"""Writes the input corpus of scripts/compare-kernel.sh.

  kernel_corpus.py DIR [--random N] [--special M] [--seed S]

writes a_data.dat, b_data.dat, r_data.dat and kernel_run_cycle_count_mreg.dat
in DIR (in the format of simprog/blahkernel_data.py): N random triples
(default 100,000) followed by M special ones (default 20,000). The corpus
depends on nothing but the arguments, so two runs give the same bytes.

Random triples: mostly a and b uniform in [-5, 5] and r uniform in [-1, 1],
some with a and b of random sign and magnitude 2^-30 .. 2^12, and some with
r drawn from the neighbourhood of +-1 and +-0.7.

Special triples: each of a, b and r is taken from a list of edge values
(signed zeros, denormals, infinities, NaNs with several payloads, the
largest and smallest normals, +-1, the |r| = 0.7 regime bound and its
neighbours in double and at the kernel's 41-bit significand, the normal
CDF's saturation at 37 and its switch at ~7.07, the high-correlation
branch's failure region near a * sign(r) * b = -1230, the 1e-12 bound) or,
now and then, drawn at random; the first triples run through every pair of
edge values for r against a few values of a and b.
"""

import argparse
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simprog"))
import blahkernel_data  # noqa: E402


def bits_of(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def double_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def word(bits):
    """The 16-byte stream word of a 64-bit pattern."""
    mask = blahkernel_data.LIMB_MASK
    return struct.pack("<QQ", bits & mask, bits >> blahkernel_data.LIMB_BITS)


def neighbours(value, steps=(1, 2)):
    """Bit patterns of value and the doubles a few units away on each side."""
    out = [bits_of(value)]
    for s in steps:
        out.append(bits_of(value) + s)
        out.append(bits_of(value) - s)
    return out


def at_41_bits(value):
    """Patterns around the point where value's 41-bit rounding changes."""
    base = bits_of(value) & ~((1 << 12) - 1)
    return [base, base - 1, base + (1 << 11) - 1, base + (1 << 11), base + (1 << 11) + 1, base + (1 << 12)]


def signed(patterns):
    out = []
    for p in patterns:
        out.append(p & ((1 << 63) - 1))
        out.append(p | (1 << 63))
    return out


def edge_values():
    base = [
        0x0000000000000000,  # zero
        0x0000000000000001,  # smallest denormal
        0x000fffffffffffff,  # largest denormal
        0x0000080000000000,  # a denormal with bits only above the 41-bit cut
        0x0010000000000000,  # smallest normal
        0x7fefffffffffffff,  # largest finite
        0x7ff0000000000000,  # infinity
        0x7ff8000000000000,  # quiet NaN
        0x7ff0000000000001,  # signalling NaN
        0x7ff0000000001000,  # NaN whose payload survives a 41-bit cut
        0x7fffffffffffffff,  # NaN, all payload bits
    ]
    for v in (1.0, 0.7, 0.5, 2.0, 37.0, math.sqrt(50.0), 1230.0, 35.07, 1e-12, 1e-300, 1e300, 0.1):
        base += neighbours(v)
    base += at_41_bits(0.7) + at_41_bits(1.0 - 2.0 ** -42) + at_41_bits(37.0) + at_41_bits(math.sqrt(50.0))
    base += [bits_of(1.0 - 2.0 ** -k) for k in (20, 30, 40, 41, 42, 52, 53)]
    return sorted(set(signed(base)))


def random_double(rng):
    pick = rng.random()
    if pick < 0.8:
        return rng.uniform(-5.0, 5.0)
    return rng.choice((-1.0, 1.0)) * 2.0 ** rng.uniform(-30.0, 12.0)


def random_r(rng):
    pick = rng.random()
    if pick < 0.8:
        return rng.uniform(-1.0, 1.0)
    centre = rng.choice((-1.0, 1.0, -0.7, 0.7))
    return centre + rng.uniform(-1e-3, 1e-3) * 2.0 ** -rng.randint(0, 40)


def make_corpus(n_random, n_special, seed):
    rng = random.Random(seed)
    triples = []
    for _ in range(n_random):
        r = max(-1.0, min(1.0, random_r(rng)))
        triples.append((bits_of(random_double(rng)), bits_of(random_double(rng)), bits_of(r)))
    edges = edge_values()
    few = [bits_of(v) for v in (0.0, -0.0, 0.5, -1.5, 3.0, float("inf"), float("-inf"))]
    special = []
    for r in edges:
        for a in few:
            special.append((a, few[(few.index(a) + 3) % len(few)], r))
    while len(special) < n_special:
        def pick():
            return edges[rng.randrange(len(edges))] if rng.random() < 0.8 else bits_of(random_double(rng))
        special.append((pick(), pick(), pick()))
    triples += special[:n_special]
    return triples


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the kernel comparison corpus.")
    parser.add_argument("dir")
    parser.add_argument("--random", type=int, default=100000)
    parser.add_argument("--special", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=25)
    args = parser.parse_args(argv)
    triples = make_corpus(args.random, args.special, args.seed)
    os.makedirs(args.dir, exist_ok=True)
    for index, name in ((0, "a_data.dat"), (1, "b_data.dat"), (2, "r_data.dat")):
        with open(os.path.join(args.dir, name), "wb") as out:
            out.write(b"".join(word(t[index]) for t in triples))
    with open(os.path.join(args.dir, "kernel_run_cycle_count_mreg.dat"), "wb") as out:
        out.write(struct.pack("<Q", len(triples)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
