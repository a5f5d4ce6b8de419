#pragma once

// Helpers for the variant error types of the processed-data readers: each
// error is a struct holding a std::variant of one struct per failure kind.

#include <utility>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::arena {

// Overloaded{lambdas...}: one visitor from several lambdas.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// A failure of error type E holding one of its kinds:
// `return variant_err<ArenaError>(ArenaError::IntegerOverflow{});`
template <class E, class V>
base::ErrValue<E> variant_err(V kind) {
  return base::Err(E{typename E::Variant{std::move(kind)}});
}

}  // namespace tarvo2::formats::arena