#include "lib/tarvo2-formats/src/lua_chunk/lua_chunk.hpp"

#include <bit>
#include <chrono>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/lua_chunk_writer.hpp"
#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

namespace tarvo2::formats::lua_chunk {
namespace {

using testing::LuaChunkBuilder;
using testing::write_lua_chunk;

LuaPrototype empty_function() { return LuaPrototype{}; }

// A function with no source, no code and every list empty: 4 + 8 + 4 + 6*4 bytes.
LuaChunkBuilder& empty_body(LuaChunkBuilder& b) {
  b.string(std::nullopt).int32(0).int32(0).byte(0).byte(0).byte(2).byte(2);
  for (int i = 0; i < 6; ++i) b.word(0);
  return b;
}

LuaChunkError load_error(const std::vector<std::uint8_t>& bytes) {
  auto r = check_lua_chunk_header(bytes);
  EXPECT_FALSE(r.ok());
  return r.ok() ? LuaChunkError{} : r.error();
}

TEST(LuaChunk, ReadsAFunctionTreeWithEveryKindOfField) {
  LuaPrototype inner;
  inner.source = "=script";  // same as parent: written with size 0, inherited on read
  inner.line_defined = 3;
  inner.last_line_defined = 5;
  inner.upvalue_count = 1;
  inner.parameter_count = 2;
  inner.max_stack_size = 4;
  inner.code = {0x0080001E};
  inner.upvalue_names = {"up", ""};
  LuaPrototype own_source;
  own_source.source = "=other";

  LuaPrototype main;
  main.source = "=script";
  main.vararg_flags = 2;
  main.max_stack_size = 2;
  main.code = {0x00000001, 0x0080001E, 0x00000025};  // opcode 37 is the last valid one
  main.constants = {LuaConstant::nil(), LuaConstant::boolean(true), LuaConstant::number(-0.0f),
                    LuaConstant::string(std::string("a\0b", 3)), LuaConstant::string("")};
  main.prototypes = {inner, own_source};
  main.line_info = {1, 1, -7};
  main.local_variables = {{"x", 0, 2}, {"", 1, 3}};

  auto bytes = write_lua_chunk(main);
  bytes.push_back(0xEE);  // trailing bytes are not part of the chunk
  auto r = check_lua_chunk_header(bytes);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->consumed, bytes.size() - 1);
  const LuaPrototype& m = r->main;
  EXPECT_EQ(m.source, main.source);
  EXPECT_EQ(m.vararg_flags, 2);
  EXPECT_EQ(m.code, main.code);
  ASSERT_EQ(m.constants.size(), 5u);
  EXPECT_TRUE(m.constants[0].is_nil());
  EXPECT_TRUE(m.constants[1].as_boolean());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(m.constants[2].as_number()), 0x80000000u);
  EXPECT_EQ(m.constants[3].as_string(), std::string("a\0b", 3));
  EXPECT_EQ(m.constants[4].as_string(), "");
  EXPECT_EQ(m.line_info, main.line_info);
  EXPECT_EQ(m.local_variables, main.local_variables);
  ASSERT_EQ(m.prototypes.size(), 2u);
  const LuaPrototype& i = m.prototypes[0];
  EXPECT_EQ(i.source, std::optional<std::string>("=script"));
  EXPECT_EQ(i.line_defined, 3);
  EXPECT_EQ(i.last_line_defined, 5);
  EXPECT_EQ(i.upvalue_count, 1);
  EXPECT_EQ(i.parameter_count, 2);
  EXPECT_EQ(i.max_stack_size, 4);
  EXPECT_EQ(i.upvalue_names, inner.upvalue_names);
  EXPECT_EQ(m.prototypes[1].source, std::optional<std::string>("=other"));
}

TEST(LuaChunk, MainFunctionWithoutSourceHasNoneAndSizeOneIsEmpty) {
  LuaChunkBuilder b;
  b.header();
  empty_body(b);
  auto r = check_lua_chunk_header(b.bytes());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->main.source.has_value());

  // Size 1: the single byte is the terminator, dropped whatever its value.
  LuaChunkBuilder c;
  c.header().word(1).byte('Z').int32(0).int32(0).byte(0).byte(0).byte(2).byte(2);
  for (int i = 0; i < 6; ++i) c.word(0);
  auto r2 = check_lua_chunk_header(c.bytes());
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(r2->main.source, std::optional<std::string>(""));
}

TEST(LuaChunk, RejectsOtherHeaders) {
  const auto good = write_lua_chunk(empty_function());
  for (std::size_t at : {0u, 4u, 6u, 7u, 10u, 11u}) {
    auto bad = good;
    bad[at] ^= (at == 6 ? 0x01 : at == 11 ? 0x01 : 0x0C);
    auto e = load_error(bad);
    EXPECT_EQ(e.text(), "Lua chunk at byte 0: header is not Tarvo 2's Lua 5.1 float format")
        << "byte " << at;
  }
  EXPECT_EQ(load_error(std::vector<std::uint8_t>(good.begin(), good.begin() + 11)).offset, 0u);
}

TEST(LuaChunk, EveryTruncationFailsWhereTheElementBegins) {
  LuaPrototype main;
  main.source = "=s";
  main.code = {1};
  main.constants = {LuaConstant::number(1.5f), LuaConstant::string("k")};
  main.prototypes = {empty_function()};
  main.line_info = {1};
  main.local_variables = {{"v", 0, 1}};
  main.upvalue_names = {"u"};
  const auto whole = write_lua_chunk(main);
  ASSERT_TRUE(check_lua_chunk_header(whole).ok());
  for (std::size_t n = 12; n < whole.size(); ++n) {
    auto e = load_error(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    EXPECT_EQ(e.message, "truncated") << n;
    EXPECT_LE(e.offset, n) << n;
  }
  // The source's bytes are reported just after their size.
  auto e = load_error(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 17));
  EXPECT_EQ(e.offset, 16u);
  EXPECT_EQ(load_error(testing::lua_chunk_header()).text(), "Lua chunk at byte 12: truncated");
}

struct BadBody {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* message;
  std::uint64_t offset;
};

std::vector<std::uint8_t> function_prefix_then(std::uint32_t code_count) {
  LuaChunkBuilder b;
  b.header().string(std::nullopt).int32(0).int32(0).byte(0).byte(0).byte(0).byte(2).word(code_count);
  return b.bytes();
}

std::vector<std::uint8_t> append(std::vector<std::uint8_t> a, const LuaChunkBuilder& b) {
  a.insert(a.end(), b.bytes().begin(), b.bytes().end());
  return a;
}

TEST(LuaChunk, RejectsHostileBodies) {
  // The header and fixed fields take bytes 0..27; the code count ends at 32.
  const std::vector<BadBody> cases = {
      {"negative code count", function_prefix_then(0x80000000u), "negative count", 32},
      {"huge code count in a short chunk", function_prefix_then(0x7FFFFFFFu), "truncated", 32},
      {"opcode 38", append(function_prefix_then(1), LuaChunkBuilder().word(0x40 | 38)),
       "invalid opcode", 36},
      {"constant type 2", append(function_prefix_then(0), LuaChunkBuilder().word(1).byte(2)),
       "invalid constant type", 37},
      {"constant type 5", append(function_prefix_then(0), LuaChunkBuilder().word(1).byte(5)),
       "invalid constant type", 37},
      {"NULL string constant",
       append(function_prefix_then(0), LuaChunkBuilder().word(1).byte(4).word(0)),
       "NULL string constant", 41},
      {"string longer than the data",
       append(function_prefix_then(0), LuaChunkBuilder().word(1).byte(4).word(0xFFFFFFFFu)),
       "truncated", 41},
      {"negative nested count", append(function_prefix_then(0), LuaChunkBuilder().word(0).word(0xFFFFFFFFu)),
       "negative count", 40},
  };
  for (const auto& c : cases) {
    auto e = load_error(c.bytes);
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(e.offset, c.offset) << c.name;
  }
}

// Each list claims the largest count in a chunk that ends right after it:
// reserving for the claim would make every such chunk cost a large
// allocation, so thousands of them would take seconds.
TEST(LuaChunk, HugeCountsInShortChunksCostNothingUpFront) {
  // Code words, then constants, functions, lines, locals and upvalue names.
  for (int list = 0; list < 6; ++list) {
    LuaChunkBuilder counts;
    for (int i = 1; i < list; ++i) counts.word(0);
    if (list > 0) counts.word(0x7FFFFFFFu);
    const std::vector<std::uint8_t> chunk =
        append(function_prefix_then(list == 0 ? 0x7FFFFFFFu : 0), counts);
    const auto start = platform::clock::thread_cpu_time();
    for (int round = 0; round < 2000; ++round) EXPECT_EQ(load_error(chunk).message, "truncated");
    EXPECT_LT(platform::clock::thread_cpu_time() - start, std::chrono::seconds(1)) << "list " << list;
  }
}

TEST(LuaChunk, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  auto nested_chunk = [](int depth) {
    LuaChunkBuilder b;
    b.header();
    for (int i = 0; i < depth; ++i)
      b.string(std::nullopt).int32(0).int32(0).byte(0).byte(0).byte(0).byte(2).word(0).word(0).word(1);
    b.string(std::nullopt).int32(0).int32(0).byte(0).byte(0).byte(0).byte(2);
    for (int i = 0; i < 6; ++i) b.word(0);
    for (int i = 0; i < depth; ++i) b.word(0).word(0).word(0);
    return b.bytes();
  };
  EXPECT_TRUE(check_lua_chunk_header(nested_chunk(kMaxLuaFunctionDepth)).ok());
  EXPECT_EQ(load_error(nested_chunk(100000)).message, "functions nested too deeply");
}

TEST(LuaInstruction, SplitsFields) {
  // opcode 5, A 0x81, C 0x1F3, B 0x155
  const std::uint32_t i = 5u | (0x81u << 6) | (0x1F3u << 14) | (0x155u << 23);
  EXPECT_EQ(lua_opcode(i), 5u);
  EXPECT_EQ(lua_arg_a(i), 0x81u);
  EXPECT_EQ(lua_arg_c(i), 0x1F3u);
  EXPECT_EQ(lua_arg_b(i), 0x155u);
  EXPECT_EQ(lua_arg_bx(i), (0x155u << 9) | 0x1F3u);
  EXPECT_EQ(lua_arg_sbx(0), -131071);
  EXPECT_EQ(lua_arg_sbx(0x3FFFFu << 14), 131072);
  EXPECT_EQ(lua_arg_sbx(0x1FFFFu << 14), 0);
}

}  // namespace
}  // namespace tarvo2::formats::lua_chunk