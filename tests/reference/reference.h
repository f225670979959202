// Straightforward forms of the decoder's optimised routines, kept so that the
// fast forms can be checked against them value for value.
#pragma once
#include "stream/context.h"

void reference_idct_full(CoefBlock* block);
void reference_idct_half(CoefBlock* block);
