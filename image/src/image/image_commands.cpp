// Commands of the disc image and patching. All are in-order commands: one at a time, in arrival
// order, while the window goes on serving (see dispatch.h).
#include "image/image_commands.h"

#include "image/image_check.h"
#include "image/patching.h"

namespace qv::image {
namespace {

using namespace core;  // the command interface (core/command.h)

// Fails only when the path names no regular file. A file that is unreadable or not clean still
// gets a normal reply, with the problem told in the record's status and message.
Handled cmd_verify_iso(const Args& args, CommandContext& ctx) {
  const std::string path = TRY(args.text("path"));
  const auto check = TRY_MAP(verify_iso(path, clean_image(ctx.config)), failure_text);
  return Reply::value(iso_check_to_json(check));
}

Handled cmd_scan_for_isos(const Args&, CommandContext& ctx) {
  // Made an array explicitly: a default-made value is null until the first push_back, so a search
  // that finds nothing would reply null instead of [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& check : scan_for_isos(clean_image(ctx.config)))
    list.push_back(iso_check_to_json(check));
  return Reply::value(list);
}

Handled cmd_read_patch(const Args& args, CommandContext&) {
  const std::string path = TRY(args.text("path"));
  const auto info = TRY_MAP(read_patch(path), failure_text);
  return Reply::value(patch_info_to_json(info));
}

Handled cmd_patch_game(const Args& args, CommandContext& ctx) {
  const std::string iso_path = TRY(args.text("isoPath"));
  const std::string ppf_path = TRY(args.text("ppfPath"));
  const std::string out_path = TRY(args.text("outPath"));
  // Null and an empty text both make patch_game skip the digest comparison; its other checks still
  // run.
  const std::optional<std::string> expected_md5 = TRY(args.text_or_null("expectedMd5"));
  // A failure here does not prove that the output is absent: when the patched image's digest
  // cannot be read, patch_game still tries to publish it before returning OutputUnverifiable.
  const auto result =
      TRY_MAP(patch_game(iso_path, ppf_path, out_path, expected_md5, clean_image(ctx.config)),
              failure_text);
  return Reply::value(patch_result_to_json(result));
}

// Creates the folder but does not reserve the name. If something takes it before patch_game runs,
// that command answers OutputExists.
Handled cmd_suggest_output_path(const Args& args, CommandContext&) {
  const std::string label = TRY(args.text("label"));
  return Reply::value(TRY_MAP(suggest_output_path(label), failure_text));
}

const Command kCommands[] = {
    {"verify_iso", Runs::InOrder, cmd_verify_iso},
    {"scan_for_isos", Runs::InOrder, cmd_scan_for_isos},
    {"read_patch", Runs::InOrder, cmd_read_patch},
    {"patch_game", Runs::InOrder, cmd_patch_game},
    {"suggest_output_path", Runs::InOrder, cmd_suggest_output_path},
};

}  // namespace

std::span<const Command> commands() {
  return kCommands;
}

}  // namespace qv::image
