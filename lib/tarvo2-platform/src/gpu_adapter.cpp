#include "lib/tarvo2-platform/src/gpu_adapter.hpp"

#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::platform {

namespace {
base::OnceCell<std::string> g_adapter_name;
}  // namespace

bool record_gpu_adapter_name(std::string name) {
  return g_adapter_name.set(std::move(name));
}

const std::string* gpu_adapter_name() {
  return g_adapter_name.get();
}

}  // namespace tarvo2::platform
