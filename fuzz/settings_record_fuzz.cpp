// The settings file "state.json" as the launcher reads it: whatever the bytes, reading gives
// a record or the reader's one-line text, and a record written back reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = launcher_state_from_json_text(text);
  if (!record) return 0;
  auto again = launcher_state_from_json_text(launcher_state_to_pretty_json(*record));
  if (!again || *again != *record) __builtin_trap();
  auto compact = launcher_state_from_json_text(launcher_state_to_json(*record));
  if (!compact || *compact != *record) __builtin_trap();
  return 0;
}
