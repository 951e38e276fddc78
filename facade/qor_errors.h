/*
 * Codes of the errors that the host runtime records on a device handle
 * (orvane_error_t::code, qor_report_error()). The numbers are fixed: programs
 * and their logs compare them, so a code is never renumbered or reused for
 * another kind of failure. A code names a kind of failure; the text recorded
 * with it says which element and value are concerned.
 */
#ifndef KELVRA_QOR_ERRORS_H
#define KELVRA_QOR_ERRORS_H

enum qor_error_code {
  /* A simulation-control or memory-setting step failed without a code of its own. */
  QOR_ERR_UNSPECIFIED = -1,
  /* A step failed after reporting its own error, or a failure without a code of its own. */
  QOR_ERR_GENERAL = 0,
  /* Memory for a numeric-exception report could not be allocated. */
  QOR_ERR_ALLOCATION = 65,
  /* The handle or the open call has no descriptor. */
  QOR_ERR_NULL_QORFILE = 89,
  /* The descriptor's constants were not loaded. */
  QOR_ERR_CONSTANTS_NOT_INITIALISED = 90,
  /* The descriptor has no constant of that name. */
  QOR_ERR_NO_SUCH_CONSTANT = 91,
  /* The handle has no open board. */
  QOR_ERR_NO_OPEN_BOARD = 92,
  /* The card's design checksum cannot be read or differs from the descriptor's. */
  QOR_ERR_BITSTREAM_CHECKSUM = 97,
  /* The board cannot be opened, or its design does not match the interface. */
  QOR_ERR_OPEN_BOARD = 99,
  /* The device-allocation daemon cannot be reached. */
  QOR_ERR_DAEMON_CONNECT = 101,
  /* The descriptor's scalar-input table is missing. */
  QOR_ERR_REGISTERS_NOT_LOADED = 102,
  /* The daemon connection cannot be closed. */
  QOR_ERR_DAEMON_DISCONNECT = 107,
  /* A reset needs runtime parameters that are not set or not uploaded. */
  QOR_ERR_RESET_WITHOUT_PARAMETERS = 108,
  /* A reset of the device or one of its chips failed. */
  QOR_ERR_RESET = 109,
  /* A chip did not respond in time. */
  QOR_ERR_RESPONSE_TIMEOUT = 110,
  /* The LEDs cannot be set. */
  QOR_ERR_SET_LEDS = 111,
  /* The descriptor's mapped-memory table is missing. */
  QOR_ERR_MAPPED_MEMORIES_NOT_LOADED = 112,
  /* No mapped memory of that name, or a duplicate without its real memory. */
  QOR_ERR_NO_SUCH_MAPPED_MEMORY = 113,
  /* A mapped memory cannot be written. */
  QOR_ERR_MAPPED_MEMORY_WRITE = 114,
  /* A register cache is missing or cannot be allocated. */
  QOR_ERR_REGISTER_CACHE = 115,
  /* A scalar input cannot be written or cached. */
  QOR_ERR_REGISTER_WRITE = 116,
  /* No scalar input of that name, or an invalid register handle. */
  QOR_ERR_NO_SUCH_REGISTER = 117,
  /* A scalar input has an unsupported size. */
  QOR_ERR_REGISTER_SIZE = 118,
  /* A value does not fit into its scalar input. */
  QOR_ERR_REGISTER_VALUE_TOO_BIG = 119,
  /* A scalar input cannot be read. */
  QOR_ERR_REGISTER_READ = 120,
  /* A scalar input read names no single chip. */
  QOR_ERR_REGISTER_READ_CHIP = 121,
  /* The memory-controller stream table was not loaded. */
  QOR_ERR_MEMORY_STREAMS_NOT_INITIALISED = 122,
  /* No memory-controller stream of that name. */
  QOR_ERR_NO_SUCH_MEMORY_STREAM = 123,
  /* A numeric-exception mask is malformed. */
  QOR_ERR_NUMERIC_EXCEPTION_MASK = 124,
  /* The design defines no numeric exceptions. */
  QOR_ERR_NO_NUMERIC_EXCEPTIONS = 125,
  /* A host stream cannot be closed. */
  QOR_ERR_STREAM_CLOSE = 126,
  /* No host stream of that name. */
  QOR_ERR_NO_SUCH_STREAM = 127,
  /* A host stream cannot be set up. */
  QOR_ERR_STREAM_INIT = 128,
  /* A host stream cannot be opened. */
  QOR_ERR_STREAM_OPEN = 129,
  /* A transfer cannot be queued on a host stream. */
  QOR_ERR_STREAM_QUEUE = 130,
  /* A host stream cannot be synchronised. */
  QOR_ERR_STREAM_SYNC = 131,
  /* A runtime parameter is unknown, unset or cannot be stored or uploaded. */
  QOR_ERR_RUNTIME_PARAMETER = 132,
  /* A type conversion names an unknown target type. */
  QOR_ERR_CONVERSION_TARGET = 135,
  /* A required descriptor constant or parameter is missing. */
  QOR_ERR_MISSING_PARAMETER = 136,
  /* The host streams cannot be torn down. */
  QOR_ERR_STREAMS_DESTROY = 138,
  /* Cached register values cannot be written. */
  QOR_ERR_REGISTER_CACHE_WRITE = 140,
  /* A value cannot be converted to its hardware type. */
  QOR_ERR_VALUE_CONVERSION = 141,
  /* A scalar input cannot be read for a dump. */
  QOR_ERR_REGISTER_DUMP_READ = 142,
  /* A descriptor table (capabilities, switches) was not loaded. */
  QOR_ERR_TABLE_NOT_INITIALISED = 154,
  /* A descriptor table has no entry of that name. */
  QOR_ERR_NO_SUCH_TABLE_ENTRY = 155,
  /* A memory group has no address pattern. */
  QOR_ERR_NO_ADDRESS_PATTERN = 156,
  /* No memory controller of that name. */
  QOR_ERR_NO_SUCH_MEMORY_CONTROLLER = 157,
  /* A memory group has no start address. */
  QOR_ERR_NO_START_ADDRESS = 158,
  /* No memory group of that name. */
  QOR_ERR_NO_SUCH_GROUP = 159,
  /* A memory group has an address pattern of another type. */
  QOR_ERR_WRONG_ADDRESS_PATTERN = 160,
  /* An access pattern's data size is out of range. */
  QOR_ERR_DATA_SIZE_RANGE = 161,
  /* An access pattern's block size is out of range. */
  QOR_ERR_BLOCK_SIZE_RANGE = 162,
  /* An access pattern's start point is out of range. */
  QOR_ERR_START_POINT_RANGE = 163,
  /* A chip's identifier cannot be read. */
  QOR_ERR_CHIP_ID = 166,
  /* A duplicate mapped memory nominates an unsuitable real memory. */
  QOR_ERR_DUPLICATE_MEMORY_TARGET = 168,
  /* A deprecated 64-bit mapped-memory call was refused. */
  QOR_ERR_DEPRECATED_MEMORY64 = 169,
  /* The descriptor's kernel table was not loaded. */
  QOR_ERR_KERNELS_NOT_INITIALISED = 170,
  /* No kernel of that name. */
  QOR_ERR_NO_SUCH_KERNEL = 171,
  /* The paired device is missing or differs from the name given. */
  QOR_ERR_PAIRED_DEVICE = 175,
  /* No bit field of that name on the scalar input. */
  QOR_ERR_NO_SUCH_BIT_FIELD = 203,
  /* A bit field has an unsupported width. */
  QOR_ERR_BIT_FIELD_WIDTH = 215,
  /* A simulation capture or printf directory cannot be used. */
  QOR_ERR_SIM_OUTPUT_DIRECTORY = 217,
  /* Watchnode capture cannot be disabled. */
  QOR_ERR_WATCHNODE_DISABLE = 218,
  /* Watchnode data cannot be flushed. */
  QOR_ERR_WATCHNODE_FLUSH = 219,
  /* A mapped-memory write lies outside the memory. */
  QOR_ERR_MAPPED_MEMORY_INDEX = 237,
  /* The descriptor's register chain length is invalid. */
  QOR_ERR_CHAIN_LENGTH = 260,
  /* A mapped memory cannot be read. */
  QOR_ERR_MAPPED_MEMORY_READ = 261,
  /* An unknown control-stream mode, or no control stream to select. */
  QOR_ERR_MEC_MODE = 272,
  /* The descriptor's timing score is too high to run. */
  QOR_ERR_TIMING_SCORE = 279,
  /* A control stream cannot be set up, opened, reset or probed. */
  QOR_ERR_MEC_STREAM = 298,
  /* A stream's ring buffer cannot be set up. */
  QOR_ERR_RING_BUFFER_SETUP = 299,
  /* A stream's ring buffer cannot be released. */
  QOR_ERR_RING_BUFFER_RELEASE = 300,
  /* The default MAC address of a connection cannot be had. */
  QOR_ERR_DEFAULT_MAC_ADDRESS = 304,
  /* The MAC address of a connection cannot be set. */
  QOR_ERR_SET_MAC_ADDRESS = 305,
  /* A network statistic is unknown or its connection unusable. */
  QOR_ERR_NETWORK_STATISTIC = 306,
  /* A frame context was asked for without a port or stream name. */
  QOR_ERR_PADDER_ARGUMENT = 309,
  /* An ARP query session cannot be closed. */
  QOR_ERR_ARP_SESSION_CLOSE = 310,
  /* A frame context or its ring buffers cannot be allocated. */
  QOR_ERR_PADDER_ALLOCATION = 312,
  /* A frame ring timed out. */
  QOR_ERR_RING_BUFFER_TIMEOUT = 313,
  /* A device failed its bring-up check. */
  QOR_ERR_BRING_UP = 315,
  /* A host stream's timeout cannot be set. */
  QOR_ERR_STREAM_TIMEOUT = 426,
  /* Persistent buffering cannot be enabled on a host stream. */
  QOR_ERR_STREAM_PERSISTENT_BUFFERING = 439,
  /* A host stream cannot be stopped. */
  QOR_ERR_STREAM_STOP = 442,
  /* A TCP offload engine is missing, invalid or in the wrong state. */
  QOR_ERR_TOE = 446,
  /* The interrupt timeout cannot be set. */
  QOR_ERR_INTERRUPT_TIMEOUT = 453,
  /* Manager shutdown on exit cannot be enabled. */
  QOR_ERR_SHUTDOWN_ON_EXIT = 456,
  /* The daemon's quantum cannot be released. */
  QOR_ERR_QUANTUM_RELEASE = 490,
  /* The daemon's pool cannot be released. */
  QOR_ERR_POOL_RELEASE = 491,
  /* The descriptor failed its checks at open. */
  QOR_ERR_BAD_DESCRIPTOR = 492,
  /* The daemon cannot allocate a pool. */
  QOR_ERR_DAEMON_POOL_ALLOC = 493,
  /* The daemon cannot create a pool. */
  QOR_ERR_DAEMON_CREATE_POOL = 494,
  /* The daemon cannot allocate quanta or names no device. */
  QOR_ERR_DAEMON_ALLOCATE_QUANTA = 496,
  /* PIO and DMA control-stream modes were asked for together. */
  QOR_ERR_MEC_MODE_CONFLICT = 501,
  /* A control stream cannot be opened. */
  QOR_ERR_MEC_STREAM_OPEN = 514,
  /* Memory for the ARP client cannot be allocated. */
  QOR_ERR_ARP_ALLOCATION = 526,
  /* An unknown connection close mode. */
  QOR_ERR_CLOSE_MODE = 538,
  /* A mutex or condition variable cannot be initialised. */
  QOR_ERR_THREAD_INIT = 539,
  /* A thread cannot be created. */
  QOR_ERR_THREAD_CREATE = 540,
  /* A thread cannot be joined. */
  QOR_ERR_THREAD_JOIN = 541,
  /* A mutex cannot be locked or unlocked. */
  QOR_ERR_THREAD_LOCK = 542,
  /* A condition-variable wait failed. */
  QOR_ERR_THREAD_WAIT = 543,
  /* An IPv4 address cannot be formatted as text. */
  QOR_ERR_ADDRESS_FORMAT = 544,
  /* The ARP table cannot be updated, or has no client. */
  QOR_ERR_ARP_TABLE_UPDATE = 545
};

#endif
