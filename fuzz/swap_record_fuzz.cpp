// The record of a save swap as the launcher reads it back from its data folder: whatever the
// bytes, reading gives a record or a reason, and a record written again reads as the same one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ppsspp/swap_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::ppsspp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = swap_record_from_json(text);
  if (!record) return 0;
  auto again = swap_record_from_json(swap_record_to_json(*record));
  if (!again || !(*again == *record)) __builtin_trap();
  return 0;
}
