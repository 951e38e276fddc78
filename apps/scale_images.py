#!/usr/bin/env python3
"""Makes the image-scaling program's data: a generated colour image
"pixo_merged.ppm" (plain PPM) and the image the program must write for it,
"pixo_scaled_expected.ppm", both in the folder given.

    python3 apps/scale_images.py FOLDER [--width W] [--height H]

W and H must be multiples of 4, so that every stream moves whole 128-bit
words. The scaled image is computed here from the rule the design applies,
without the design: each output sample is the mean of the 2 by 2 block of
input samples of its channel, truncated toward zero, and is written as the
program writes it (header "P3", "#generated", the size, "255", then one
sample per line)."""

import argparse
import os
import sys


def generated_image(width, height):
    """Samples 0 to 255 in file order (row by row, pixel by pixel, red,
    green, blue): gradients, a checker pattern and a diagonal band, so that
    the four samples of most blocks differ."""
    samples = []
    for y in range(height):
        for x in range(width):
            red = (x * 255) // max(width - 1, 1)
            green = (y * 255) // max(height - 1, 1)
            blue = 255 if ((x // 3) + (y // 5)) % 2 else (x * 7 + y * 13) % 256
            if abs(x - y) < 2:
                red, green = 255 - red, (green + 101) % 256
            samples.extend((red, green, blue))
    return samples


def scaled(samples, width, height):
    out = []
    for y in range(0, height - height % 2, 2):
        for x in range(0, width - width % 2, 2):
            for c in range(3):
                block = [samples[((y + dy) * width + x + dx) * 3 + c] for dy in (0, 1) for dx in (0, 1)]
                out.append(int(sum(block) / 4))
    return out


def write_input(path, samples, width, height):
    with open(path, "w") as f:
        f.write("P3\n# generated test image\n%d %d\n255\n" % (width, height))
        for i in range(0, len(samples), 12):
            f.write(" ".join(str(s) for s in samples[i:i + 12]) + "\n")


def write_scaled(path, samples, width, height):
    with open(path, "w") as f:
        f.write("P3\n#generated\n%d %d\n255\n" % (width, height))
        f.write("".join("%d\n" % s for s in samples))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--width", type=int, default=64)
    parser.add_argument("--height", type=int, default=48)
    args = parser.parse_args()
    if args.width <= 0 or args.height <= 0 or args.width % 4 or args.height % 4:
        sys.exit("width and height must be positive multiples of 4")
    os.makedirs(args.folder, exist_ok=True)
    samples = generated_image(args.width, args.height)
    write_input(os.path.join(args.folder, "pixo_merged.ppm"), samples, args.width, args.height)
    write_scaled(os.path.join(args.folder, "pixo_scaled_expected.ppm"),
                 scaled(samples, args.width, args.height), args.width // 2, args.height // 2)


if __name__ == "__main__":
    main()
