// The install screen's derived texts: pure functions of the flow's state.
import type { IsoCheck, IsoStatus, PackageInfo, PatchInfo, PatchResult } from "../shell/types";
import type { AppState } from "../app/state";

/** The label from which the native side names the patched image. */
export const patchedImageLabel = "FFT WotL - Quorvale";

export type ListSource = NonNullable<AppState["listSource"]>;

/** The lead line above the candidate list, by the first rule that holds. */
export function candidatesLede(candidates: readonly IsoCheck[], source: ListSource): string {
  if (candidates.some((c) => c.status === "clean"))
    return "Found it. Pick the copy you'd like to use.";
  if (candidates.length > 0) return "Found some files, but none of them are an unmodified copy.";
  if (source === "pick")
    return "That file couldn't be read. Try picking it again, or look automatically instead.";
  return "Couldn't find your game automatically — you can point us to it.";
}

export function statusPill(status: IsoStatus): { text: string; variant: IsoStatus } {
  switch (status) {
    case "clean":
      return { text: "Ready to use", variant: "clean" };
    case "modified":
      return { text: "Already modified", variant: "modified" };
    default:
      return { text: "Not recognized", variant: "unrecognized" };
  }
}

/** A picked file goes first; an earlier row for the same path gives way to it. */
export function withPicked(picked: IsoCheck, earlier: readonly IsoCheck[]): IsoCheck[] {
  return [picked, ...earlier.filter((c) => c.path !== picked.path)];
}

/** "Verified clean copy", with the disc id when the image has one. */
export function chosenImageCheck(image: IsoCheck): string {
  return image.discId ? `Verified clean copy · ${image.discId}` : "Verified clean copy";
}

/** The patch card's line: format, changes, megabytes, and whether it came checked. */
export function patchMeta(info: PatchInfo, downloaded: PackageInfo | null): string {
  const mb = (info.bytesPatched / 1024 / 1024).toFixed(1);
  const line = `${info.format} · ${info.records.toLocaleString()} changes · ${mb} MB`;
  return downloaded ? `${line} · downloaded and checksum-verified` : line;
}

/** The emulator step's "Checked" line about the patched image. */
export function patchedCheck(result: PatchResult): string {
  const line = `${result.recordsApplied.toLocaleString()} changes applied`;
  return result.sourceUntouched ? `${line} · your original is untouched` : line;
}
