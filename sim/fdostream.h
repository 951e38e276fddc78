#ifndef KELVRASIM_FDOSTREAM_H
#define KELVRASIM_FDOSTREAM_H

#include <ostream>
#include <streambuf>

namespace kelvrasim {

// Stream buffer that writes straight to a file descriptor: no buffer is
// installed, so every character reaches the descriptor as it is inserted.
// The descriptor is not owned and never closed. Used by one thread at a time
// (the design's default debug stream is written by the simulation thread, or
// by the controlling thread while that thread is stopped).
class fdoutbuf : public std::streambuf {
public:
    explicit fdoutbuf(int fd) : m_fd(fd) {}

    fdoutbuf(const fdoutbuf&) = delete;
    fdoutbuf& operator=(const fdoutbuf&) = delete;

protected:
    // Writes the n bytes, retrying after partial writes and interrupted
    // calls; returns the number of bytes written, less than n only when the
    // descriptor reported an error.
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Writes the one character; returns it, or end-of-file when it could not
    // be written or c is end-of-file.
    int_type overflow(int_type c) override;

private:
    int m_fd;
};

// Unbuffered output stream on a file descriptor that it does not own and
// never closes. A write error sets the stream's badbit.
class fdostream : public std::ostream {
public:
    explicit fdostream(int fd) : std::ostream(0), m_buf(fd) { rdbuf(&m_buf); }

    fdostream(const fdostream&) = delete;
    fdostream& operator=(const fdostream&) = delete;

private:
    fdoutbuf m_buf;
};

} // namespace kelvrasim

#endif
