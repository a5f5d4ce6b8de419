#pragma once

// Display texts of errors raised elsewhere whose words must match wherever
// they are printed: the asynchronous read worker's operation failures, the
// main dynamic-object hull coordinator's errors and the painter layer's
// boundary error.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tarvo2::core::physics::collision {

enum class ReadOperationFailure : uint8_t {
  kPoolExhausted,
  kSchedulerPoisoned,
  kWorkerPanicked,
  kShuttingDown,
  kForeignBackend,
  kNoLongerOwned,
  kLeaseAccountingCorrupt,
  kBytesAlreadyTransferred,
};
std::string message(ReadOperationFailure failure);

enum class HullState : uint8_t {
  LoadingPresentationCollections,
  LoadingTextureCollections,
  LoadCompleteNotify,
  LoadComplete,
  UnloadNotStarted,
  UnloadingCollections,
  UnloadingToc,
  UnloadCompleteNotify,
  UnloadComplete,
};
const char* hull_state_name(HullState state);

enum class HullOperation : uint8_t {
  SimulationRegistration,
  PresentationRegistration,
  SimulationDeregistration,
  PresentationDeregistration,
  CollectionUnload,
  StreamUnload,
  SimulationStreamUnloadPoll,
  PresentationStreamUnloadPoll,
  TextureStreamUnloadPoll,
  UnloadNotification,
  ResidentHoldRelease,
};
const char* hull_operation_name(HullOperation operation);

namespace hull_fault {
struct CallbackGenerationExhausted {};
struct ReentrantPortAccess {};
struct ResidentContext {
  std::string inner_debug;  // the inner error, already in its debug form
};
struct DispatchPanicked {
  std::string message;
};
struct PhysicalCallbackRejected {
  uint64_t token;
};
struct ResidentReleaseFailed {};
}  // namespace hull_fault

using HullCoordinatorFault =
    std::variant<hull_fault::CallbackGenerationExhausted, hull_fault::ReentrantPortAccess,
                 hull_fault::ResidentContext, hull_fault::DispatchPanicked,
                 hull_fault::PhysicalCallbackRejected, hull_fault::ResidentReleaseFailed>;
std::string debug_text(const HullCoordinatorFault& fault);

namespace hull_error {
struct Dropped {};
struct Busy {};
struct PhysicalCallbackRepeated {};
struct CallbackMismatch {
  uint64_t received;
  uint64_t expected;
};
struct StateMismatch {
  std::optional<HullState> current;
  HullState expected;
};
struct DeregistrationIncomplete {
  uint32_t received;
  uint32_t expected;
};
struct OperationInFlight {
  HullOperation operation;
};
struct ResidentNotFresh {};
struct Faulted {
  HullCoordinatorFault fault;
};
}  // namespace hull_error

using HullCoordinatorError =
    std::variant<hull_error::Dropped, hull_error::Busy, hull_error::PhysicalCallbackRepeated,
                 hull_error::CallbackMismatch, hull_error::StateMismatch,
                 hull_error::DeregistrationIncomplete, hull_error::OperationInFlight,
                 hull_error::ResidentNotFresh, hull_error::Faulted>;
std::string message(const HullCoordinatorError& error);

// The painter layer's boundary error around a rigid-body boundary error,
// held by its display text.
struct WorldPainterLayerError {
  std::string boundary;
  std::string message() const { return "WorldPainter layer boundary: " + boundary; }
};

}  // namespace tarvo2::core::physics::collision
