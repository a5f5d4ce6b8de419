#pragma once

// Both ends of a snapshot stream keep a short history of the snapshots sent
// or received, since a frame can only be decoded by a receiver holding every
// reference it names. The sender codes only against snapshots the receiver
// has acknowledged; the receiver skips frames it cannot resolve.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-net/src/frames/snapshot_frame.hpp"
#include "lib/tarvo2-net/src/frames/snapshot_quantize.hpp"

namespace tarvo2::net::frames {

inline constexpr std::size_t kSnapshotHistoryLength = 64;

// At most 64 snapshots, oldest first by the wrap-around rule, each tick once.
struct SnapshotHistory {
  std::deque<QuantizedSnapshot> snapshots;
};

// What the receiver holds: tick T and a mask in which bit k - 1 stands for
// tick T - k (k from 1 to 32).
struct AckWindow {
  bool present = false;
  std::uint32_t newest = 0;
  std::uint32_t mask = 0;
};

// One acknowledgement report: the newest tick and the mask of the 32 ticks
// before it.
struct Acknowledgement {
  std::uint32_t tick = 0;
  std::uint32_t mask = 0;
};

// A remote player's receive history with the newest pose block it sent.
struct RemoteFrameStream {
  SnapshotHistory history;
  KeptPoseBlock kept_pose;
};

// Drops a snapshot whose tick is held already; keeps the newest 64.
void insert_snapshot_history(SnapshotHistory& history, const QuantizedSnapshot& snapshot);
const QuantizedSnapshot* find_snapshot(const SnapshotHistory& history, std::uint32_t tick);

bool tick_acknowledged(const AckWindow& window, std::uint32_t tick);
// The receiver's report of what its history holds; none while it is empty.
std::optional<Acknowledgement> acknowledgement_of(const SnapshotHistory& history);
// Folds one report into the sender's window; reports more than 32 ticks
// behind the window's newest are ignored.
void merge_acknowledgement(AckWindow& window, const Acknowledgement& report);

// References into `history` for a frame whose first snapshot has tick
// `first_tick`: only acknowledged snapshots older than it are candidates.
FrameReferences select_snapshot_references(const AckWindow& window, const SnapshotHistory& history,
                                           std::uint32_t first_tick);

// Quantises the session's snapshots, codes them against what the receiver
// acknowledged and records them in the send history; nothing (and nothing
// recorded) when no frame can be made.
std::optional<SnapshotFrame> make_outgoing_snapshot_frame(
    SnapshotHistory& history, const AckWindow& window, std::span<const PlayerSnapshot> snapshots);

struct FrameIntake {
  enum class Outcome {
    kDecoded,
    // Nothing changed in these three cases.
    kRepeat,
    kMissingReference,
    kMalformed,
  };
  Outcome outcome = Outcome::kMalformed;
  // The decoded snapshots in frame order, also recorded in the history.
  std::vector<QuantizedSnapshot> snapshots;
  FrameError error;
};

FrameIntake receive_snapshot_frame(SnapshotHistory& history, const SnapshotFrame& frame);

}  // namespace tarvo2::net::frames
