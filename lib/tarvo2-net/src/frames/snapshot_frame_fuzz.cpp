// Hostile snapshot frames, decoded directly against references and taken in
// through a receive history. Byte 0 is the count, byte 1 the first tick's
// offset into the history, bytes 2 to 5 each reference's distance back from
// the first tick (0: absent); the rest is the payload. A frame that decodes
// must code and decode back to the same snapshots; a frame that is refused
// must leave the history as it was. With TARVO2_FUZZ_SEED_DIR set, the first
// run writes seed frames coded from fixture snapshots into that folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_history.hpp"
#include "lib/tarvo2-net/testing/snapshot_fixtures.hpp"

namespace {

using namespace tarvo2::net::frames;
namespace fixtures = tarvo2::net::testing;

constexpr std::uint32_t kFirstHistoryTick = 100;
constexpr std::size_t kHeaderBytes = 6;

void check(bool ok, const char* what) {
  if (!ok) tarvo2::base::panic(what);
}

const SnapshotHistory& fixture_history() {
  static const SnapshotHistory history = [] {
    std::mt19937 rng(17);
    SnapshotHistory h;
    fixtures::SnapshotShape shape{6, 2, true, 3, 4, 8};
    QuantizedSnapshot s = fixtures::random_snapshot(rng, kFirstHistoryTick, shape, 20);
    for (std::uint32_t i = 0; i < kSnapshotHistoryLength; ++i) {
      insert_snapshot_history(h, s);
      s = fixtures::next_snapshot(rng, s, kFirstHistoryTick + i + 1, i % 3 != 0);
      if (!s.pose_block && i % 5 == 0)
        s.pose_block = fixtures::random_snapshot(rng, 0, shape, 12).pose_block;
    }
    return h;
  }();
  return history;
}

struct FuzzFrame {
  SnapshotFrame frame;
  FrameReferences references;
};

FuzzFrame read_frame(std::span<const std::uint8_t> bytes) {
  const SnapshotHistory& history = fixture_history();
  FuzzFrame f;
  f.frame.count = bytes[0];
  f.frame.first_tick = kFirstHistoryTick + bytes[1];
  for (std::size_t k = 0; k < 4; ++k) {
    if (bytes[2 + k] == 0) continue;
    const std::uint32_t tick = f.frame.first_tick - bytes[2 + k];
    f.frame.references[k] = tick;
    f.references.snapshots[k] = find_snapshot(history, tick);
  }
  f.frame.payload.assign(bytes.begin() + kHeaderBytes, bytes.end());
  return f;
}

std::vector<std::uint32_t> ticks(const SnapshotHistory& h) {
  std::vector<std::uint32_t> out;
  for (const QuantizedSnapshot& s : h.snapshots) out.push_back(s.tick);
  return out;
}

void fuzz_decode(const FuzzFrame& f) {
  const auto decoded = unpack_snapshot_frame(f.frame, f.references);
  if (!decoded) return;
  check(decoded->size() == f.frame.count, "decoded count differs from the header");
  const auto again = pack_snapshot_frame(*decoded, f.references);
  if (!again) return;  // ticks that do not increase cannot be coded
  const auto back = unpack_snapshot_frame(*again, f.references);
  check(back.has_value() && back->size() == decoded->size(), "re-coded frame does not decode");
  for (std::size_t i = 0; i < decoded->size(); ++i) {
    check(same_snapshot((*back)[i], (*decoded)[i]), "re-coded snapshot differs");
  }
}

void fuzz_receive(const FuzzFrame& f) {
  SnapshotHistory history = fixture_history();
  const std::vector<std::uint32_t> before = ticks(history);
  const FrameIntake in = receive_snapshot_frame(history, f.frame);
  check(history.snapshots.size() <= kSnapshotHistoryLength, "history above its bound");
  if (in.outcome != FrameIntake::Outcome::kDecoded) {
    check(ticks(history) == before, "refused frame changed the history");
    return;
  }
  check(in.snapshots.size() == f.frame.count, "decoded count differs from the header");
  for (std::size_t i = 1; i < in.snapshots.size(); ++i) {
    check(tick_older(in.snapshots[i - 1].tick, in.snapshots[i].tick), "ticks do not increase");
  }
}

void write_seed(const std::string& path, const SnapshotFrame& frame) {
  std::vector<std::uint8_t> bytes = {
      frame.count, static_cast<std::uint8_t>(frame.first_tick - kFirstHistoryTick)};
  for (const auto& r : frame.references) {
    bytes.push_back(r ? static_cast<std::uint8_t>(frame.first_tick - *r) : 0);
  }
  bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void write_seeds(const std::string& dir) {
  const SnapshotHistory& history = fixture_history();
  std::mt19937 rng(3);
  const QuantizedSnapshot& newest = history.snapshots.back();
  AckWindow window{true, newest.tick, 0xFFFFFFFFu};
  const struct {
    const char* name;
    AckWindow window;
    std::size_t count;
    bool full;
  } seeds[] = {
      {"alone", {}, 1, false},
      {"alone-eight", {}, 8, false},
      {"acked", window, 2, false},
      {"acked-eight", window, 8, false},
      {"acked-sparse", {true, newest.tick - 1, 0x55555555u}, 3, false},
      {"full", window, 1, true},
  };
  for (const auto& seed : seeds) {
    std::vector<QuantizedSnapshot> run;
    QuantizedSnapshot s = newest;
    for (std::size_t i = 0; i < seed.count; ++i) {
      s = seed.full ? fixtures::random_snapshot(rng, newest.tick + 1, fixtures::kFullShape)
                    : fixtures::next_snapshot(
                          rng, s, newest.tick + 1 + static_cast<std::uint32_t>(i), i % 2 == 0);
      run.push_back(s);
    }
    const FrameReferences refs = select_snapshot_references(seed.window, history, run.front().tick);
    if (const auto frame = pack_snapshot_frame(run, refs))
      write_seed(dir + "/" + seed.name, *frame);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const FuzzFrame f = read_frame(std::span<const std::uint8_t>(data, size));
  fuzz_decode(f);
  fuzz_receive(f);
  return 0;
}
