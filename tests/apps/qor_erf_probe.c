/* The series routines of qor_erf.c are file-local; this unit compiles that
   source and hands them to the tests. */
#include "qor_erf.c"

long double probe_erfc(long double x, int n_cof) { return qor_erfc(x, n_cof); }

long double probe_erfccheb(long double z, int n_cof) { return qor_erfccheb(z, n_cof); }
