#pragma once

// The initial Huffman table state of the movie video decoder. The decoder
// keeps 40 growable arrays of four-byte table entries for its coefficient
// tokens and rebuilds each from its token probabilities; when a decoder is
// created every array holds exactly one all-zero entry, with room for one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo2::formats::movie {

using HuffmanTableEntry = std::array<std::uint8_t, 4>;
using HuffmanTableArray = std::vector<HuffmanTableEntry>;

struct HuffmanTablePair {
  std::array<HuffmanTableArray, 2> arrays;
};

struct HuffmanTableSet {
  std::array<HuffmanTableArray, 6> arrays;
};

// Three entries of two sets each (36 arrays).
struct HuffmanTableGroups {
  std::array<std::array<HuffmanTableSet, 2>, 3> entries;
};

HuffmanTableArray new_huffman_table_array();
HuffmanTableSet new_huffman_table_set();
HuffmanTablePair new_huffman_table_pair();
HuffmanTableGroups new_huffman_table_groups();

// The arrays as they open the decoder's model state: a pair later rebuilt as
// 12-symbol tables, the groups (12 symbols; entry 0 set 0, entry 0 set 1,
// entry 1 set 0, ...), and a pair rebuilt as 9-symbol tables.
struct InitialHuffmanTables {
  HuffmanTablePair twelve_symbol_pair;
  HuffmanTableGroups groups;
  HuffmanTablePair nine_symbol_pair;
};

inline constexpr std::size_t kInitialHuffmanTableCount = 40;

InitialHuffmanTables new_initial_huffman_tables();

// All 40 arrays in model-state order.
std::array<HuffmanTableArray*, kInitialHuffmanTableCount> huffman_table_arrays(
    InitialHuffmanTables& tables);

}  // namespace tarvo2::formats::movie