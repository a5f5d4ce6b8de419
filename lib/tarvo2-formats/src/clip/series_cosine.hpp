#pragma once

// The single-precision series cosine of the animation decoders: whole turns
// removed with one fused multiply-subtract, then the even Taylor series to the
// power 22 with single-precision coefficients. The clip decoders evaluate the
// same series in two orders that round differently, and each must stay the
// same to the bit, so both orders live here over one coefficient list and one
// range reduction.

namespace tarvo2::formats::clip {

// Sum of terms: each power of the reduced square is formed first and every
// term is added with its own fused multiply-add (the frame cosine table).
float series_cosine(float x);

// Nested (Horner) order, innermost term first, one fused multiply-add per
// step (the engine's VBR basis table).
float series_cosine_nested(float x);

}  // namespace tarvo2::formats::clip