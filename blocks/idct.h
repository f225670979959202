// The inverse transforms (blocks/idct.cpp, blocks/idct_vector.cpp). Each has
// a scalar form and, where the processor has one and its products were
// proven equal to the tables, a vector form; idct_full and idct_half choose
// once.
#pragma once
#include "core/types.h"

void idct_full(CoefBlock* block);
void idct_half(CoefBlock* block);

void idct_full_scalar(CoefBlock* block);
void idct_full_vector(CoefBlock* block);
bool vector_idct_available();
void idct_half_scalar(CoefBlock* block);
void idct_half_vector(CoefBlock* block);
// Two blocks at once where the processor has AVX2, full or half size.
void idct_full_pair(CoefBlock* a, CoefBlock* b);
void idct_half_pair(CoefBlock* a, CoefBlock* b);
bool pair_idct_available();
// The pair forms where they are available and the vector forms are in use.
bool pair_idct_chosen();
