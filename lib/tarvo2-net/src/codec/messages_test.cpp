#include "lib/tarvo2-net/src/codec/messages.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace tarvo2::net::codec {
namespace {

using C = ClientMessage;
using S = ServerMessage;

ByteBuffer hex(std::string_view text) {
  ByteBuffer out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

StateRun run_of(std::uint32_t base, std::optional<std::uint32_t> first, ByteBuffer payload) {
  StateRun run;
  run.base_tick = base;
  run.ticks[0] = first;
  run.payload = std::move(payload);
  return run;
}

TEST(Messages, ClientKindsEncodeToKnownBytes) {
  const std::pair<C, std::string_view> cases[] = {
      {{C::LeaveGame{}}, "03"},
      {{C::StayActive{}}, "11"},
      {{C::ListGames{}}, "13"},
      {{C::Vote{-1}}, "10 01"},
      {{C::Vote{1}}, "10 02"},
      {{C::JoinGame{0x01020304}}, "14 04 03 02 01"},
      {{C::JoinGame{258}}, "14 02 01 00 00"},
      {{C::SignIn{"Jo", "1.0"}}, "00 02 4A 6F 03 31 2E 30"},
      {{C::Ping{1}}, "0F 01 00 00 00 00 00 00 00"},
      {{C::RoundScore{{1, -100, 300, 7, true}}}, "0B 01 00 00 00 C7 01 AC 02 07 00 01"},
      {{C::SlotTicks{{{2, 300, 1}}}}, "0E 01 02 AC 02 01 00 00 00"},
      {{C::StateRun{run_of(100, std::nullopt, {0xAA, 0xBB})}}, "0D 64 01 00 00 00 00 AA BB"},
      {{C::StateRun{run_of(100, 98, {0xAA})}}, "0D 64 01 02 00 00 00 AA"},
      {{C::FindGame{0, false, 3, std::nullopt, false, true, 5, "v"}},
       "01 00 00 03 00 0000000000000000 00 01 0500000000000000 01 76"},
      {{C::RoundFacts{7, 8, {{{2, -3}}, {}, false, {KindNote{7, 300}}}, {0xEE}}},
       "0C 07 08 81 04 02 05 07 AC 02 01 EE"},
      {{C::RoundFacts{1, 2, {{}, {}, false, {SpeechLineNote{5, -1, 2}}}, {}}},
       "0C 01 02 80 04 00 05 01 04 00"},
  };
  for (const auto& [message, bytes] : cases) {
    EXPECT_EQ(encode_client_message(message), hex(bytes)) << bytes;
    EXPECT_EQ(decode_client_message(hex(bytes)).value(), message) << bytes;
  }
  // A sign-in with a 16-character nickname and this client's 20-byte version:
  // kind, length, nickname, length, version.
  EXPECT_EQ(encode_client_message({C::SignIn{std::string(16, 'n'), std::string(kClientVersion)}}).size(),
            1u + 1u + 16u + 1u + 20u);
}

TEST(Messages, ServerKindsEncodeToKnownBytes) {
  const std::pair<S, std::string_view> cases[] = {
      {{S::Lobbies{}}, "18 00"},
      {{S::Welcome{0x0102}}, "00 02 01 00 00 00 00 00 00"},
      {{S::FrameAck{300, 5}}, "13 AC 02 05 00 00 00"},
      {{S::RemoteFrames{3, run_of(100, 99, {1})}}, "12 03 64 01 01 00 00 00 01"},
      {{S::Vote{1, -1}}, "15 01 00 00 00 00 00 00 00 01"},
  };
  for (const auto& [message, bytes] : cases) {
    EXPECT_EQ(encode_server_message(message), hex(bytes)) << bytes;
    EXPECT_EQ(decode_server_message(hex(bytes)).value(), message) << bytes;
  }
  EXPECT_EQ(encode_server_message({S::GameReset{}}).size(), 82u);
}

template <typename Message, std::size_t... I>
std::vector<Message> one_of_each(std::index_sequence<I...>) {
  return {Message{std::variant_alternative_t<I, typename Message::Kind>{}}...};
}

std::vector<C> rich_client_messages() {
  GameAttributes attributes{"tarvo2", 8, 99, true, 1, true};
  FactsNotes notes{{{7, -2147483647 - 1}, {0, 2147483647}}, {1, 7}, true,
                   {SpeechLineNote{0xFFFFFFFF, -5, 6}, KindNote{255, 1}}};
  auto messages = one_of_each<C>(std::make_index_sequence<std::variant_size_v<C::Kind>>());
  messages.push_back({C::SignIn{"\xC3\xA9t\xC3\xA9", std::string(64, 'v')}});
  messages.push_back({C::FindGame{2, true, 8, 0xFFFFFFFFFFFFFFFF, true, true, 1, "x"}});
  messages.push_back({C::SetSkater{ByteBuffer(3000, 0x5A)}});
  messages.push_back({C::SetNextChallenge{attributes}});
  messages.push_back({C::RoundFacts{0xFFFFFFFF, 1, notes, ByteBuffer(kMaxFactsDataBytes, 1)}});
  messages.push_back({C::SlotTicks{std::vector<SlotTick>(8, SlotTick{7, 0xFFFFFFFF, 0x80000001})}});
  messages.push_back({C::Chat{std::string(200, 'c')}});
  messages.push_back({C::SetOwnedChallenges{{1, 2, 0xFFFFFFFFFFFFFFFF}}});
  messages.push_back({C::TargetReport{5, 6}});
  messages.push_back({C::Propose{1, 9}});
  return messages;
}

std::vector<S> rich_server_messages() {
  GameAttributes attributes{"v", 2, 3, false, 8, false};
  auto messages = one_of_each<S>(std::make_index_sequence<std::variant_size_v<S::Kind>>());
  messages.push_back({S::GameJoined{1, 7, attributes, {{1, 0, "a"}, {2, 7, "bb"}}, 3, {1, 2}}});
  messages.push_back({S::PlayerJoin{{9, 3, "name"}}});
  messages.push_back({S::Recipe{4, ByteBuffer(kMaxSkaterBytes, 3)}});
  messages.push_back({S::GameReset{2, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 9}});
  messages.push_back({S::FinalResults{{{1, {1, -2, 3, 4, true}, -5, 6, 7, -8}}}});
  messages.push_back({S::Facts{7, 1, 2, {{{3, 4}}, {5}, false, {KindNote{9, 9}}}, {1, 2}}});
  messages.push_back({S::Chat{3, "hi"}});
  messages.push_back({S::Lobbies{std::vector<GameSummary>(64, GameSummary{1, 8, 2, 8, 8, 3})}});
  messages.push_back({S::GameProposal{4, 1, 2, 15000}});
  return messages;
}

TEST(Messages, EveryKindRoundTripsAndEveryShorterPrefixFails) {
  for (const C& message : rich_client_messages()) {
    const ByteBuffer bytes = encode_client_message(message);
    ASSERT_EQ(decode_client_message(bytes).value(), message) << message.kind.index();
    // A state run's frames run to the end, so its prefixes may still read.
    if (std::holds_alternative<C::StateRun>(message.kind)) continue;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(decode_client_message(std::span(bytes).first(n))) << message.kind.index();
    }
    ByteBuffer longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decode_client_message(longer).error(), "trailing bytes");
  }
  for (const S& message : rich_server_messages()) {
    const ByteBuffer bytes = encode_server_message(message);
    ASSERT_EQ(decode_server_message(bytes).value(), message) << message.kind.index();
    if (std::holds_alternative<S::RemoteFrames>(message.kind)) continue;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(decode_server_message(std::span(bytes).first(n))) << message.kind.index();
    }
    ByteBuffer longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decode_server_message(longer).error(), "trailing bytes");
  }
}

TEST(Messages, ClientDecodingFailsWithTheFirstFaultsText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "truncated"},
      {"19", "unknown client message"},
      {"02 00", "trailing bytes"},
      {"01 03", "play now mode"},
      {"01 00", "truncated"},
      {"01 00 00 09", "challenge type"},
      {"01 00 02", "invalid boolean"},
      {"07 09 00", "challenge type"},
      {"14 01 02 03 04 05", "trailing bytes"},
      {"14 01 02 03", "truncated"},
      {"16 02 00", "proposal type"},
      {"0E 01 08 00 00 00 00 00", "slot out of range"},
      {"0E 09", "length out of range"},
      {"10 80 80 80 80 10", "vote"},
      {"00 41", "length out of range"},
      {"00 01 FF 00", "invalid UTF-8"},
      {"12 C9 01", "length out of range"},  // 201 bytes of chat
      {"0D 64 00", "run length"},
      {"0D 64 09", "run length"},
      {"0D 80 80 80 80 10", "varint exceeds 32 bits"},
      {"09 80 80 80 80 80 80 80 80 80 80", "varint too long"},
      // Game attributes are checked after all their fields.
      {"06 00 00 00000000 00000000 00 00 02", "invalid boolean"},
      {"06 00 00 00000000 00000000 00 00 00", "game attributes out of range"},
      {"06 00 09 00000000 00000000 00 01 00", "game attributes out of range"},
      {"0B 00000000 80 80 80 80 10", "score"},
      // Facts notes: header limits, players and speech lines.
      {"0C 00 00 80 40", "facts notes"},
      {"0C 00 00 09", "facts notes"},
      {"0C 00 00 01 08 00", "player out of range"},
      {"0C 00 00 10 08", "player out of range"},
      {"0C 00 00 80 04 00 00 80 80 80 80 10", "speech line"},
      {"0C 00 00 80 3E", "truncated"},  // 0x1F00 is a valid header
      {"17 81 20", "length out of range"},  // 4097 challenge keys
  };
  for (const auto& [bytes, text] : cases) {
    const auto decoded = decode_client_message(hex(bytes));
    ASSERT_FALSE(decoded) << bytes;
    EXPECT_EQ(decoded.error(), text) << bytes;
  }
}

TEST(Messages, ServerDecodingFailsWithTheFirstFaultsText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "truncated"},
      {"1B", "unknown server message"},
      {"09 03", "reset type"},
      {"1A 05", "proposal type"},
      {"11 08", "slot out of range"},
      {"12 08", "slot out of range"},
      {"03 00000000 08", "slot out of range"},
      {"06 0000000000000000 08 41", "length out of range"},  // nickname before slot
      {"06 0000000000000000 08 00", "slot out of range"},
      {"18 01 00000000 09 0000000000000000 00 01 04", "phase"},
      {"18 01 00000000 09 0000000000000000 00 01 00", "lobby out of range"},
      {"18 01 00000000 00 0000000000000000 05 04 00", "lobby out of range"},
      {"18 41", "length out of range"},
      {"15 0000000000000000 80 80 80 80 10", "vote"},
      {"0C 01 0000000000000000 00000000 00 00 0000 01 80 80 80 80 10", "value out of range"},
  };
  for (const auto& [bytes, text] : cases) {
    const auto decoded = decode_server_message(hex(bytes));
    ASSERT_FALSE(decoded) << bytes;
    EXPECT_EQ(decoded.error(), text) << bytes;
  }
  // A game reset is exactly 82 bytes.
  ByteBuffer reset = encode_server_message({S::GameReset{}});
  reset.pop_back();
  EXPECT_EQ(decode_server_message(reset).error(), "truncated");
}

TEST(Messages, WritersSendOnlyWhatTheWireCanCarry) {
  // Lobbies: at most 64 rows, counted in one byte.
  const ByteBuffer lobbies =
      encode_server_message({S::Lobbies{std::vector<GameSummary>(70, GameSummary{})}});
  EXPECT_EQ(lobbies[1], 64);
  EXPECT_EQ(std::get<S::Lobbies>(decode_server_message(lobbies)->kind).games.size(), 64u);

  // Facts notes: 8 votes, 8 players and 15 notes at most.
  FactsNotes many;
  many.votes.assign(9, FactVote{1, 1});
  many.players.assign(9, 1);
  many.notes.assign(16, KindNote{1, 1});
  many.flag = true;
  ByteBuffer out;
  write_facts_notes(out, many);
  ByteBuffer header;
  write_varint(header, 8 + 16 * 8 + 256 + 512 * 15);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));

  // A tick equal to the base tick cannot be told from an absent one.
  const ByteBuffer run = encode_client_message({C::StateRun{run_of(50, 50, {})}});
  EXPECT_FALSE(std::get<C::StateRun>(decode_client_message(run)->kind).run.ticks[0]);
}

}  // namespace
}  // namespace tarvo2::net::codec
