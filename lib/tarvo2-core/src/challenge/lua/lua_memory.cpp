#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"

namespace tarvo2::core::challenge::lua {

namespace {
thread_local LuaMemoryBudget* t_budget = nullptr;
}  // namespace

LuaMemoryBudget* lua_current_budget() { return t_budget; }

bool lua_memory_allows(size_t bytes) {
  if (t_budget == nullptr || t_budget->allows(bytes)) return true;
  t_budget->was_exceeded = true;
  return false;
}

void lua_memory_charge(size_t bytes) {
  if (t_budget) t_budget->charge(bytes);
}

void lua_memory_refund(size_t bytes) {
  if (t_budget) t_budget->refund(bytes);
}

LuaBudgetScope::LuaBudgetScope(LuaMemoryBudget* budget) : saved_(t_budget) { t_budget = budget; }

LuaBudgetScope::~LuaBudgetScope() { t_budget = saved_; }

}  // namespace tarvo2::core::challenge::lua
