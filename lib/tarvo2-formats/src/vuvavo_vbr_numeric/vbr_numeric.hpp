#pragma once

// The numeric routines and tables of variable-bit-rate frame reconstruction.
// They are fixed polynomial forms (not the platform's logarithm and cosine)
// so that every machine reconstructs frames to the same bit.

#include <array>

namespace tarvo2::formats::vuvavo_vbr_numeric {

using VbrWeightTable = std::array<std::array<float, 8>, 256>;
using VbrBasisTable = std::array<std::array<float, 8>, 8>;

// Natural logarithm for x in [2, 16); other exponents are a broken invariant.
float vbr_ln(float x);

// Series cosine: whole turns removed, then the even Taylor series.
float vbr_cos(float x);

// W[q][k] = (vbr_ln(k + 2) * 2^-15) * w(q), with w(0) = 1 and w(q+1) = w(q) + 0.2.
const VbrWeightTable& vbr_weight_table();

// B[f][k] = vbr_cos((f + 0.5) * k*pi/8) * 0.25, with B[f][0] halved again.
const VbrBasisTable& vbr_basis_table();

}  // namespace tarvo2::formats::vuvavo_vbr_numeric
