// Commands of the disc image and patching. All are in-order commands: one at a time, in arrival
// order, while the window goes on serving (see dispatch.h).
#include "image/image_commands.h"

#include "image/image_check.h"
#include "image/patching.h"

namespace qv::image {
namespace {

using core::Args;
using core::Command;
using core::CommandContext;
using core::Reply;
using core::Runs;

Reply cmd_verify_iso(const Args& args, CommandContext& ctx) {
  auto path = args.text("path");
  if (!path) return Reply::failure(path.error());
  auto check = verify_iso(*path, clean_image(ctx.config));
  if (!check) return Reply::failure(check.error().text());
  return Reply::value(iso_check_to_json(*check));
}

Reply cmd_scan_for_isos(const Args&, CommandContext& ctx) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& check : scan_for_isos(clean_image(ctx.config)))
    list.push_back(iso_check_to_json(check));
  return Reply::value(list);
}

Reply cmd_read_patch(const Args& args, CommandContext&) {
  auto path = args.text("path");
  if (!path) return Reply::failure(path.error());
  auto info = read_patch(*path);
  if (!info) return Reply::failure(info.error().text());
  return Reply::value(patch_info_to_json(*info));
}

Reply cmd_patch_game(const Args& args, CommandContext& ctx) {
  auto iso_path = args.text("isoPath");
  if (!iso_path) return Reply::failure(iso_path.error());
  auto ppf_path = args.text("ppfPath");
  if (!ppf_path) return Reply::failure(ppf_path.error());
  auto out_path = args.text("outPath");
  if (!out_path) return Reply::failure(out_path.error());
  auto expected_md5 = args.text_or_null("expectedMd5");
  if (!expected_md5) return Reply::failure(expected_md5.error());
  auto result = patch_game(*iso_path, *ppf_path, *out_path, *expected_md5, clean_image(ctx.config));
  if (!result) return Reply::failure(result.error().text());
  return Reply::value(patch_result_to_json(*result));
}

Reply cmd_suggest_output_path(const Args& args, CommandContext&) {
  auto label = args.text("label");
  if (!label) return Reply::failure(label.error());
  auto path = suggest_output_path(*label);
  if (!path) return Reply::failure(path.error().text());
  return Reply::value(*path);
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
