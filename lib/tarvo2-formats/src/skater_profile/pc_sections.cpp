#include "lib/tarvo2-formats/src/skater_profile/pc_sections.hpp"

#include <bit>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::skater_profile {

using base::Err;
using base::Result;
using E = ProfileSaveError;

namespace {

// A new TRV2_PC chunk goes right after the character data.
constexpr std::uint32_t kPcOrder[] = {kCacTag};

std::uint32_t word(const Bytes& tuple) { return base::load_u32_be(tuple, 0); }

Result<std::optional<MemcardSection>, E> pc_section(const ProfileSaveDocument& document,
                                                    std::uint32_t section_tag) {
  return read_memcard_tuples(document.chunks, kPcChunkTag, section_tag);
}

Result<void, E> check_style_values(const Tarvo3StyleSettings& s) {
  if (s.style > 3 || s.posture > 3) return Err(E::kInvalidStyleOrPosture);
  const auto in_unit = [](float v) { return v >= 0.0f && v <= 1.0f; };  // false for NaN
  if (!in_unit(s.truck_setting) || !in_unit(s.wheel_setting)) return Err(E::kInvalidTruckOrWheel);
  return base::Ok{};
}

Result<void, E> check_gesture_values(const PcGestureSets& g) {
  for (std::uint32_t id : g.character_gestures) {
    if (id >= kCharacterGestureCount) return Err(E::kInvalidCharacterGesture);
  }
  // A selection the reader would refuse is never stored.
  if (g.selection > 1) return Err(E::kInvalidGestureSetSelection);
  return base::Ok{};
}

// The section of the display settings or gameplay modes: the first one in
// any TRV2_PC chunk, with its version.
Result<std::optional<std::span<const std::uint8_t>>, E> pc_section_in_any_chunk(
    const ProfileSaveDocument& document, std::uint32_t section_tag) {
  auto section = TARVO2_TRY(find_memcard_section(document.chunks, kPcChunkTag, section_tag, true));
  if (section && section->size() < 12) return Err(E::kTruncatedU32);
  return section;
}

// The next one-byte field of a display or gameplay section: a section that
// ends first is truncated; a tuple of another length is the field's error.
Result<std::uint8_t, E> next_byte(MemcardTupleWalk& walk, E invalid) {
  std::span<const std::uint8_t> tuple;
  if (walk.next(tuple) != MemcardTupleWalk::Step::kTuple) return Err(E::kTruncatedCacData);
  if (tuple.size() != 1) return Err(invalid);
  return tuple[0];
}

Result<bool, E> next_flag(MemcardTupleWalk& walk, E invalid) {
  const std::uint8_t value = TARVO2_TRY(next_byte(walk, invalid));
  if (value > 1) return Err(invalid);
  return value == 1;
}

}  // namespace

Result<Tarvo3StyleSettings, E> read_pc_sequel_style(const ProfileSaveDocument& document) {
  Tarvo3StyleSettings result;
  const auto style = TARVO2_TRY(pc_section(document, kPcStyleSectionTag));
  if (!style) return result;
  if (style->version != 1) return Err(E::kUnsupportedStyleVersion);
  if (style->tuples.size() != 2) return Err(E::kInvalidStyleTuples);
  if (style->tuples[0].size() != 4) return Err(E::kInvalidStyleStorage);
  if (style->tuples[1].size() != 4) return Err(E::kInvalidPostureStorage);
  result.style = word(style->tuples[0]);
  result.posture = word(style->tuples[1]);

  const auto equipment = TARVO2_TRY(pc_section(document, kPcEquipmentSectionTag));
  if (equipment) {
    if (equipment->version != 1) return Err(E::kUnsupportedEquipmentVersion);
    if (equipment->tuples.size() != 2) return Err(E::kInvalidEquipmentTuples);
    for (const Bytes& t : equipment->tuples) {
      if (t.size() != 4) return Err(E::kInvalidEquipmentStorage);
    }
    result.truck_setting = std::bit_cast<float>(word(equipment->tuples[0]));
    result.wheel_setting = std::bit_cast<float>(word(equipment->tuples[1]));
  }
  TARVO2_TRY(check_style_values(result));
  return result;
}

Result<void, E> validate_pc_sequel_style(ProfileSaveDocument& document,
                                         const Tarvo3StyleSettings& style) {
  TARVO2_TRY(check_style_values(style));
  TARVO2_TRY(read_pc_sequel_style(document));
  std::vector<Bytes> style_tuples(2), equipment_tuples(2);
  append_u32_be(style_tuples[0], style.style);
  append_u32_be(style_tuples[1], style.posture);
  append_u32_be(equipment_tuples[0], std::bit_cast<std::uint32_t>(style.truck_setting));
  append_u32_be(equipment_tuples[1], std::bit_cast<std::uint32_t>(style.wheel_setting));
  // Both sections or neither: the puts go to a copy that replaces the
  // document once both have succeeded.
  ProfileSaveDocument work = document;
  TARVO2_TRY(put_memcard_section(work, kPcChunkTag, kPcOrder, kPcStyleSectionTag, 1, style_tuples));
  TARVO2_TRY(put_memcard_section(work, kPcChunkTag, kPcOrder, kPcEquipmentSectionTag, 1,
                                 equipment_tuples));
  document = std::move(work);
  return base::Ok{};
}

Result<PcGestureSets, E> read_pc_gesture_sets(const ProfileSaveDocument& document) {
  PcGestureSets result;
  const auto section = TARVO2_TRY(pc_section(document, kPcGestureSectionTag));
  if (!section) return result;
  if (section->version != 1) return Err(E::kUnsupportedGestureVersion);
  if (section->tuples.size() != 2) return Err(E::kInvalidGestureTuples);
  const Bytes& selection = section->tuples[0];
  if (selection.size() != 1 || selection[0] > 1) return Err(E::kInvalidGestureSetSelection);
  const Bytes& slots = section->tuples[1];
  if (slots.size() != 16) return Err(E::kInvalidGestureSlotStorage);
  result.selection = selection[0];
  for (std::size_t i = 0; i < 4; ++i) {
    result.character_gestures[i] = base::load_u32_be(slots, 4 * i);
    if (result.character_gestures[i] >= kCharacterGestureCount) {
      return Err(E::kInvalidCharacterGesture);
    }
  }
  return result;
}

Result<void, E> validate_pc_gesture_sets(ProfileSaveDocument& document,
                                         const PcGestureSets& gestures) {
  TARVO2_TRY(check_gesture_values(gestures));
  TARVO2_TRY(read_pc_gesture_sets(document));
  std::vector<Bytes> tuples(2);
  tuples[0].push_back(gestures.selection);
  for (std::uint32_t id : gestures.character_gestures) append_u32_be(tuples[1], id);
  return put_memcard_section(document, kPcChunkTag, kPcOrder, kPcGestureSectionTag, 1, tuples);
}

Result<PcDisplaySettings, E> read_pc_display_settings(const ProfileSaveDocument& document) {
  PcDisplaySettings result;
  const auto section = TARVO2_TRY(pc_section_in_any_chunk(document, kPcDisplaySectionTag));
  if (!section) return result;
  const std::uint32_t version = base::load_u32_be(*section, 4);
  if (version < 1 || version > kPcDisplayVersion) return Err(E::kUnsupportedDisplayVersion);
  MemcardTupleWalk walk(*section);
  result.postfx = TARVO2_TRY(next_flag(walk, E::kInvalidDisplayBoolean));
  result.fisheye = TARVO2_TRY(next_flag(walk, E::kInvalidDisplayBoolean));
  if (version >= 2) {
    std::uint8_t cap = TARVO2_TRY(next_byte(walk, E::kInvalidFrameRateCap));
    // Version 2 knew no 120 Hz cap: its 2 was the refresh rate.
    if (version == 2 && cap == 2) cap = 3;
    else if (version == 2 && cap == 3) return Err(E::kInvalidFrameRateCap);
    if (cap > 3) return Err(E::kInvalidFrameRateCap);
    result.frame_rate_cap = static_cast<FrameRateCap>(cap);
  }
  if (version >= 4) result.fps_counter = TARVO2_TRY(next_flag(walk, E::kInvalidDisplayBoolean));
  if (version >= 5) result.fullscreen = TARVO2_TRY(next_flag(walk, E::kInvalidDisplayBoolean));
  if (version >= 6) {
    const std::uint8_t scale = TARVO2_TRY(next_byte(walk, E::kInvalidResolutionScale));
    if (scale < 50 || scale > 200 || scale % 10 != 0) return Err(E::kInvalidResolutionScale);
    result.resolution_scale = scale;
  }
  result.vsync = version >= 7 ? TARVO2_TRY(next_flag(walk, E::kInvalidDisplayBoolean))
                              : result.frame_rate_cap == FrameRateCap::RefreshRate;
  if (version >= 8) {
    const std::uint8_t fov = TARVO2_TRY(next_byte(walk, E::kInvalidFieldOfView));
    if (fov < 90 || fov > 130) return Err(E::kInvalidFieldOfView);
    result.field_of_view = fov;
  }
  if (version >= 9) {
    const std::uint8_t brightness = TARVO2_TRY(next_byte(walk, E::kInvalidBrightness));
    if (brightness < 75 || brightness > 150) return Err(E::kInvalidBrightness);
    result.brightness = brightness;
  }
  return result;
}

Result<PcGameplayModes, E> read_pc_gameplay_modes(const ProfileSaveDocument& document) {
  PcGameplayModes result;
  const auto section = TARVO2_TRY(pc_section_in_any_chunk(document, kPcGameplaySectionTag));
  if (!section) return result;
  if (base::load_u32_be(*section, 4) != 1) return Err(E::kUnsupportedGameplayVersion);
  MemcardTupleWalk walk(*section);
  const std::uint8_t physics = TARVO2_TRY(next_byte(walk, E::kInvalidPhysicsMode));
  if (physics > 1) return Err(E::kInvalidPhysicsMode);
  const std::uint8_t difficulty = TARVO2_TRY(next_byte(walk, E::kInvalidDifficulty));
  if (difficulty > 3) return Err(E::kInvalidDifficulty);
  const std::uint8_t weather = TARVO2_TRY(next_byte(walk, E::kInvalidWeather));
  if (weather >= 7) return Err(E::kInvalidWeather);
  const std::uint8_t rain = TARVO2_TRY(next_byte(walk, E::kInvalidRainVolume));
  if (rain > 10) return Err(E::kInvalidRainVolume);
  result.physics = static_cast<PhysicsMode>(physics);
  result.difficulty = static_cast<Difficulty>(difficulty);
  // Two weathers that were dropped read as the plain one.
  result.weather = weather <= 4 ? static_cast<Weather>(weather) : Weather::Vanilla;
  result.rain_volume = rain;
  // The two optional flags: anything but a present one-byte 1 is false.
  bool* const optional_flags[] = {&result.puddle_physics, &result.online_speed};
  for (bool* flag : optional_flags) {
    std::span<const std::uint8_t> tuple;
    if (walk.next(tuple) != MemcardTupleWalk::Step::kTuple) break;
    *flag = tuple.size() == 1 && tuple[0] == 1;
  }
  return result;
}

}  // namespace tarvo2::formats::skater_profile
