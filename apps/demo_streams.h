/*
 * The word rule of the demo designs' host streams. Every demo design moves
 * its two host streams through a stage of 128-bit words: the host words
 * themselves in the designs that take 128-bit host words (Copula,
 * ScaleSolution, AddScalar), the 64-bit host words paired by a 64-to-128
 * converter in the others (InverseCDF, Printf, PassThrough). A transfer that
 * is no whole number of those words never completes, so a program refuses
 * such a size itself, before it opens the device.
 */
#ifndef DEMO_STREAMS_H
#define DEMO_STREAMS_H

#include <stdarg.h>
#include <stdio.h>

#define DEMO_STREAM_WORD_BITS 128
#define DEMO_STREAM_WORD_BYTES (DEMO_STREAM_WORD_BITS / 8)

/* One host stream of a run, as the program would hand it over. */
typedef struct {
  const char *name;   /* the design's stream name */
  long long values;   /* values the program moves on it */
  int value_bytes;    /* bytes of one value: 4 or 8 */
} demo_stream;

/* Returns 1 when every one of the count streams moves a whole number of
   words. Otherwise writes, for the first stream that does not,
     "<subject> cannot be streamed: stream "<name>" would carry <b> bytes,
     no whole number of the design's 128-bit words (<k> values each), so
     <rule>.\n"
   on standard error (subject is a printf format and its arguments, rule a
   plain text) and returns 0. */
static inline int demo_streams_fit(const demo_stream *streams, int count, const char *rule,
                                   const char *subject, ...)
    __attribute__((format(printf, 4, 5)));

static inline int demo_streams_fit(const demo_stream *streams, int count, const char *rule,
                                   const char *subject, ...)
{
  for (int i = 0; i < count; i++) {
    const demo_stream *s = &streams[i];
    const long long bytes = s->values * s->value_bytes;
    if (bytes % DEMO_STREAM_WORD_BYTES == 0)
      continue;
    va_list args;
    va_start(args, subject);
    vfprintf(stderr, subject, args);
    va_end(args);
    fprintf(stderr,
            " cannot be streamed: stream \"%s\" would carry %lld bytes, no whole number of the"
            " design's %d-bit words (%d values each), so %s.\n",
            s->name, bytes, DEMO_STREAM_WORD_BITS, DEMO_STREAM_WORD_BYTES / s->value_bytes, rule);
    return 0;
  }
  return 1;
}

#endif
