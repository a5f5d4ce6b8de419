#include "lib/tarvo2-core/src/physics/collision/reader_coordinator_errors.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/debug_format.hpp"

namespace tarvo2::core::physics::collision {
namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string message(ReadOperationFailure failure) {
  switch (failure) {
    case ReadOperationFailure::kPoolExhausted:
      return "async operation pool is exhausted";
    case ReadOperationFailure::kSchedulerPoisoned:
      return "async read scheduler mutex is poisoned";
    case ReadOperationFailure::kWorkerPanicked:
      return "async read worker panicked";
    case ReadOperationFailure::kShuttingDown:
      return "async read scheduler is shutting down";
    case ReadOperationFailure::kForeignBackend:
      return "async read handle belongs to another backend";
    case ReadOperationFailure::kNoLongerOwned:
      return "async read operation is no longer owned";
    case ReadOperationFailure::kLeaseAccountingCorrupt:
      return "async read active-lease accounting is corrupt";
    case ReadOperationFailure::kBytesAlreadyTransferred:
      return "completed async read bytes were already transferred";
  }
  return "async read failure";
}

const char* hull_state_name(HullState state) {
  switch (state) {
    case HullState::LoadingPresentationCollections:
      return "LoadingPresentationCollections";
    case HullState::LoadingTextureCollections:
      return "LoadingTextureCollections";
    case HullState::LoadCompleteNotify:
      return "LoadCompleteNotify";
    case HullState::LoadComplete:
      return "LoadComplete";
    case HullState::UnloadNotStarted:
      return "UnloadNotStarted";
    case HullState::UnloadingCollections:
      return "UnloadingCollections";
    case HullState::UnloadingToc:
      return "UnloadingToc";
    case HullState::UnloadCompleteNotify:
      return "UnloadCompleteNotify";
    case HullState::UnloadComplete:
      return "UnloadComplete";
  }
  return "Unknown";
}

const char* hull_operation_name(HullOperation operation) {
  switch (operation) {
    case HullOperation::SimulationRegistration:
      return "SimulationRegistration";
    case HullOperation::PresentationRegistration:
      return "PresentationRegistration";
    case HullOperation::SimulationDeregistration:
      return "SimulationDeregistration";
    case HullOperation::PresentationDeregistration:
      return "PresentationDeregistration";
    case HullOperation::CollectionUnload:
      return "CollectionUnload";
    case HullOperation::StreamUnload:
      return "StreamUnload";
    case HullOperation::SimulationStreamUnloadPoll:
      return "SimulationStreamUnloadPoll";
    case HullOperation::PresentationStreamUnloadPoll:
      return "PresentationStreamUnloadPoll";
    case HullOperation::TextureStreamUnloadPoll:
      return "TextureStreamUnloadPoll";
    case HullOperation::UnloadNotification:
      return "UnloadNotification";
    case HullOperation::ResidentHoldRelease:
      return "ResidentHoldRelease";
  }
  return "Unknown";
}

std::string debug_text(const HullCoordinatorFault& fault) {
  using namespace hull_fault;
  return std::visit(
      Overloaded{
          [](const CallbackGenerationExhausted&) -> std::string {
            return "CallbackGenerationExhausted";
          },
          [](const ReentrantPortAccess&) -> std::string { return "ReentrantPortAccess"; },
          [](const ResidentContext& f) { return "ResidentContext(" + f.inner_debug + ")"; },
          [](const DispatchPanicked& f) {
            return "DispatchPanicked(" + base::debug(f.message) + ")";
          },
          [](const PhysicalCallbackRejected& f) {
            return fmt::format("PhysicalCallbackRejected({})", f.token);
          },
          [](const ResidentReleaseFailed&) -> std::string { return "ResidentReleaseFailed"; },
      },
      fault);
}

std::string message(const HullCoordinatorError& error) {
  using namespace hull_error;
  return std::visit(
      Overloaded{
          [](const Dropped&) -> std::string { return "main DMO hull coordinator was dropped"; },
          [](const Busy&) -> std::string { return "main DMO hull coordinator is busy"; },
          [](const PhysicalCallbackRepeated&) -> std::string {
            return "main DMO physical callback was repeated";
          },
          [](const CallbackMismatch& e) {
            return fmt::format("main DMO callback received {:#018x}, expected {:#018x}", e.received,
                               e.expected);
          },
          [](const StateMismatch& e) {
            const std::string current =
                e.current ? fmt::format("Some({})", hull_state_name(*e.current)) : "None";
            return fmt::format("main DMO hull state is {}, expected {}", current,
                               hull_state_name(e.expected));
          },
          [](const DeregistrationIncomplete& e) {
            return fmt::format("main DMO hull has {} of {} deregistration acknowledgements",
                               e.received, e.expected);
          },
          [](const OperationInFlight& e) {
            return fmt::format("main DMO hull operation is already in flight: {}",
                               hull_operation_name(e.operation));
          },
          [](const ResidentNotFresh&) -> std::string {
            return "main DMO physical load callback did not observe a freshly published resident";
          },
          [](const Faulted& e) {
            return "main DMO hull coordinator faulted: " + debug_text(e.fault);
          },
      },
      error);
}

}  // namespace tarvo2::core::physics::collision
