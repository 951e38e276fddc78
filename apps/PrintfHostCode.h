/*
 * The printf program's file comparison, an external function of its unit.
 */
#ifndef PRINTF_HOST_CODE_H
#define PRINTF_HOST_CODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints " Checking printf output. " and compares "printf_output.txt" with
   "printf_output_golden.txt" (working directory) byte by byte. Returns 1
   when they hold the same bytes; 0 after "Cannot open printf output file."
   or "Cannot open printf golden data file." (standard output), or after
   "Files differ at byte number %lu: expected: %i found: %i\n" with the
   first differing byte number and the golden and output values there, each
   a byte 0 to 255 or -1 where its file has ended. Ends the process with
   status 1 after "Error reading printf output file." or "Error reading
   printf golden data file.". */
int comparePrintfResults(void);

#ifdef __cplusplus
}
#endif

#endif
