#include "apps/tarvo2-pc/src/entry.hpp"

int main(int argc, char** argv) {
  return tarvo2::app::run_main(argc, argv);
}
