#include "lib/tarvo2-net/src/frames/snapshot_history.hpp"

#include <iterator>
#include <utility>

namespace tarvo2::net::frames {

namespace {

// How many ticks `a` lies before `b`, as a signed distance.
std::int32_t ticks_before(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(b - a);
}

}  // namespace

void insert_snapshot_history(SnapshotHistory& history, const QuantizedSnapshot& snapshot) {
  if (find_snapshot(history, snapshot.tick)) return;
  auto it = history.snapshots.end();
  // Snapshots mostly arrive in order: the place is found from the new end.
  while (it != history.snapshots.begin() && !tick_older(std::prev(it)->tick, snapshot.tick)) --it;
  history.snapshots.insert(it, snapshot);
  while (history.snapshots.size() > kSnapshotHistoryLength) history.snapshots.pop_front();
}

const QuantizedSnapshot* find_snapshot(const SnapshotHistory& history, std::uint32_t tick) {
  for (auto it = history.snapshots.rbegin(); it != history.snapshots.rend(); ++it) {
    if (it->tick == tick) return &*it;
  }
  return nullptr;
}

bool tick_acknowledged(const AckWindow& window, std::uint32_t tick) {
  if (!window.present) return false;
  const std::uint32_t back = window.newest - tick;
  if (back == 0) return true;
  return back <= 32 && ((window.mask >> (back - 1)) & 1u) != 0;
}

std::optional<Acknowledgement> acknowledgement_of(const SnapshotHistory& history) {
  if (history.snapshots.empty()) return std::nullopt;
  Acknowledgement report{history.snapshots.back().tick, 0};
  for (const QuantizedSnapshot& s : history.snapshots) {
    const std::uint32_t back = report.tick - s.tick;
    if (back >= 1 && back <= 32) report.mask |= std::uint32_t{1} << (back - 1);
  }
  return report;
}

void merge_acknowledgement(AckWindow& window, const Acknowledgement& report) {
  if (!window.present) {
    window = AckWindow{true, report.tick, report.mask};
    return;
  }
  const std::int32_t d = static_cast<std::int32_t>(report.tick - window.newest);
  if (d == 0) {
    window.mask |= report.mask;
  } else if (d < 0) {
    const std::uint32_t e = window.newest - report.tick;
    if (e > 32) return;
    window.mask |= std::uint32_t{1} << (e - 1);
    if (e < 32) window.mask |= report.mask << e;
  } else {
    const auto shift = static_cast<std::uint32_t>(d);
    window.mask = shift <= 31
                      ? (window.mask << shift) | (std::uint32_t{1} << (shift - 1)) | report.mask
                      : report.mask;
    window.newest = report.tick;
  }
}

FrameReferences select_snapshot_references(const AckWindow& window, const SnapshotHistory& history,
                                           std::uint32_t first_tick) {
  FrameReferences refs;
  if (!window.present) return refs;
  const QuantizedSnapshot*& r0 = refs.snapshots[0];
  const QuantizedSnapshot*& r1 = refs.snapshots[1];
  const QuantizedSnapshot*& r2 = refs.snapshots[2];
  const QuantizedSnapshot*& r3 = refs.snapshots[3];
  for (auto it = history.snapshots.rbegin(); it != history.snapshots.rend(); ++it) {
    const QuantizedSnapshot& s = *it;
    if (!tick_older(s.tick, first_tick) || !tick_acknowledged(window, s.tick)) continue;
    if (!r0) {
      r0 = &s;
    } else if (!r1 && ticks_before(s.tick, r0->tick) >= 2) {
      r1 = &s;
    }
    if (s.pose_block) {
      if (!r2) {
        r2 = &s;
      } else if (!r3 && ticks_before(s.tick, r2->tick) >= 8) {
        r3 = &s;
      }
    }
    if (r1 && r3) break;
  }
  return refs;
}

std::optional<SnapshotFrame> make_outgoing_snapshot_frame(
    SnapshotHistory& history, const AckWindow& window, std::span<const PlayerSnapshot> snapshots) {
  const std::vector<QuantizedSnapshot> quantized = quantize_snapshots(snapshots);
  if (quantized.empty()) return std::nullopt;
  const FrameReferences refs = select_snapshot_references(window, history, quantized.front().tick);
  std::optional<SnapshotFrame> frame = pack_snapshot_frame(quantized, refs);
  if (!frame) return std::nullopt;
  // These are exactly the values the receiver rebuilds, so they can serve
  // as references once acknowledged.
  for (const QuantizedSnapshot& s : quantized) insert_snapshot_history(history, s);
  return frame;
}

FrameIntake receive_snapshot_frame(SnapshotHistory& history, const SnapshotFrame& frame) {
  FrameIntake intake;
  if (find_snapshot(history, frame.first_tick)) {
    intake.outcome = FrameIntake::Outcome::kRepeat;
    return intake;
  }
  FrameReferences refs;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!frame.references[k]) continue;
    refs.snapshots[k] = find_snapshot(history, *frame.references[k]);
    if (!refs.snapshots[k]) {
      intake.outcome = FrameIntake::Outcome::kMissingReference;
      return intake;
    }
  }
  auto decoded = unpack_snapshot_frame(frame, refs);
  if (!decoded) {
    intake.error = decoded.error();
    return intake;
  }
  // An honest sender's ticks always increase; a frame that repeats or runs
  // back would hand the session the same tick twice.
  for (std::size_t i = 1; i < decoded->size(); ++i) {
    if (!tick_older((*decoded)[i - 1].tick, (*decoded)[i].tick)) {
      intake.error = "tick gap";
      return intake;
    }
  }
  for (const QuantizedSnapshot& s : *decoded) insert_snapshot_history(history, s);
  intake.outcome = FrameIntake::Outcome::kDecoded;
  intake.snapshots = std::move(*decoded);
  return intake;
}

}  // namespace tarvo2::net::frames
