// Records the builder calls that a descriptor's init function makes. Test
// programs that use it link with --wrap for every function in
// kDescriptorBuilderCalls (see tests/designs/common/CMakeLists.txt): each
// wrapper logs its call as text while a recording is on, then forwards to
// the runtime. The runtime's release functions can be made to report
// another release, to exercise the descriptor's check of an unreleased
// runtime. Single-threaded, as descriptors are built.
#ifndef TESTS_DESIGNS_DESCRIPTOR_CALLS_H
#define TESTS_DESIGNS_DESCRIPTOR_CALLS_H

#include <string>
#include <vector>

#include "type_conversion.h"

// Starts a new log of calls; stop_recording() returns it.
void start_recording();
std::vector<std::string> stop_recording();

// The HWType as the log writes it: bits(b), uint(b), int(b),
// fix(integer, fraction, UNSIGNED|TWOSCOMPLEMENT), float(exponent, mantissa).
std::string type_text(const HWType &type);

// From now on the runtime reports this release; restore_release() undoes it.
void fake_release(int year, int num, int point, char patch);
void restore_release();

#endif
