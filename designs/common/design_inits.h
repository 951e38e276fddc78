/*
 * The init functions of the designs' descriptor objects, each defined and
 * exported by its design object (addscalar_design, copula_design, ...; both
 * builds of InverseCDF, inversecdf_design and inversecdfmusig_design, define
 * qor_qorfile_init_InverseCDF, so a program links one of them). Every one
 * returns a new descriptor owned by the caller, freed with qor_destroy()
 * after the device is closed; a builder that fails ends the process.
 * Installed as <kelvra/design_inits.h>; each design object is installed as
 * the archive libkelvra-design-<design>.a (libkelvra-design-passthrough.a,
 * libkelvra-design-inversecdfmusig.a, ...), which a program names before
 * the runtime that the object calls into.
 */
#ifndef KELVRA_DESIGNS_DESIGN_INITS_H
#define KELVRA_DESIGNS_DESIGN_INITS_H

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
