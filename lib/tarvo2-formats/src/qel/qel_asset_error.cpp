#include "lib/tarvo2-formats/src/qel/qel_asset_error.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/debug_format.hpp"

namespace tarvo2::formats::qel {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string QelAssetError::debug_form() const {
  return std::visit(
      Overloaded{
          [](const Magic& e) { return "Magic(" + base::debug(e.value) + ")"; },
          [](const Bounds& e) {
            return fmt::format("Bounds {{ offset: {}, size: {} }}", e.offset, e.size);
          },
          [](const Overflow&) { return std::string("Overflow"); },
          [](const NullTable&) { return std::string("NullTable"); },
          [](const UnterminatedString& e) { return fmt::format("UnterminatedString({})", e.offset); },
          [](const InvalidUtf8& e) { return fmt::format("InvalidUtf8({})", e.offset); },
          [](const Invalid& e) {
            return fmt::format("Invalid {{ offset: {}, field: {}, value: {} }}", e.offset,
                               base::debug(e.field), e.value);
          },
          [](const Unsupported& e) {
            return fmt::format("Unsupported {{ offset: {}, kind: {}, value: {} }}", e.offset,
                               base::debug(e.kind), e.value);
          },
      },
      value);
}

std::string QelAssetError::message() const { return "invalid QEL asset: " + debug_form(); }

}  // namespace tarvo2::formats::qel
