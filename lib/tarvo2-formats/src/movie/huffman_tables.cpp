#include "lib/tarvo2-formats/src/movie/huffman_tables.hpp"

namespace tarvo2::formats::movie {

HuffmanTableArray new_huffman_table_array() {
  HuffmanTableArray array;
  array.reserve(1);
  array.push_back(HuffmanTableEntry{});
  return array;
}

HuffmanTableSet new_huffman_table_set() {
  HuffmanTableSet set;
  for (auto& array : set.arrays) array = new_huffman_table_array();
  return set;
}

HuffmanTablePair new_huffman_table_pair() {
  HuffmanTablePair pair;
  for (auto& array : pair.arrays) array = new_huffman_table_array();
  return pair;
}

HuffmanTableGroups new_huffman_table_groups() {
  HuffmanTableGroups groups;
  for (auto& entry : groups.entries) {
    for (auto& set : entry) set = new_huffman_table_set();
  }
  return groups;
}

InitialHuffmanTables new_initial_huffman_tables() {
  InitialHuffmanTables tables;
  tables.twelve_symbol_pair = new_huffman_table_pair();
  tables.groups = new_huffman_table_groups();
  tables.nine_symbol_pair = new_huffman_table_pair();
  return tables;
}

std::array<HuffmanTableArray*, kInitialHuffmanTableCount> huffman_table_arrays(
    InitialHuffmanTables& tables) {
  std::array<HuffmanTableArray*, kInitialHuffmanTableCount> out{};
  std::size_t i = 0;
  for (auto& array : tables.twelve_symbol_pair.arrays) out[i++] = &array;
  for (auto& entry : tables.groups.entries) {
    for (auto& set : entry) {
      for (auto& array : set.arrays) out[i++] = &array;
    }
  }
  for (auto& array : tables.nine_symbol_pair.arrays) out[i++] = &array;
  return out;
}

}  // namespace tarvo2::formats::movie