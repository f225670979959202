// The inverse transforms in their recursive form, an independent definition
// that the library's unrolled and vector forms are checked against value for
// value.
#pragma once
#include "core/types.h"
#include "blocks/product.h"

void reference_idct_full(CoefBlock* block);
void reference_idct_half(CoefBlock* block);
