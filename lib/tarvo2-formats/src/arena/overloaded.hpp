#pragma once

// Overloaded{lambdas...}: one visitor from several lambdas, for std::visit
// over the variant error types of the processed-data readers.

namespace tarvo2::formats {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace tarvo2::formats
