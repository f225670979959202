// Plain and vector forms. Every routine with a vector form (the inverse
// transforms; the conversions, grey mapping and block writes of the output
// routines; the half-size dequantisation) has a plain form too, a function of
// its own built on every machine. The vector form runs where the processor
// and the build have one, unless use_plain_forms(true) asks for the plain
// forms everywhere; a decode sets the switch from its options for its own
// length, and the stages' tests set it themselves.
#pragma once

extern bool plain_forms_only;  // read where a form is chosen; written only by use_plain_forms
void use_plain_forms(bool on);
