/*
 * Init functions of the designs that the demo programs run, each defined by
 * its design object (inversecdfmusig_design, copula_design, ...). Every one
 * returns a new descriptor owned by the caller, freed with qor_destroy()
 * after the device is closed; a builder that fails ends the process.
 */
#ifndef DEMO_DESIGNS_H
#define DEMO_DESIGNS_H

#include "qorfile.h"

#ifdef __cplusplus
extern "C" {
#endif

qor_qorfile_t *qor_qorfile_init_Copula(void);
qor_qorfile_t *qor_qorfile_init_InverseCDF(void);
qor_qorfile_t *qor_qorfile_init_ScaleSolution(void);
qor_qorfile_t *qor_qorfile_init_AddScalar(void);
qor_qorfile_t *qor_qorfile_init_Printf(void);
qor_qorfile_t *qor_qorfile_init_PassThrough(void);

#ifdef __cplusplus
}
#endif

#endif
