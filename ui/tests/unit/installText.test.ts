import { describe, expect, it } from "vitest";
import type { IsoCheck, IsoStatus } from "../../src/shell/types";
import {
  candidatesLede,
  chosenImageCheck,
  patchMeta,
  patchedCheck,
  statusPill,
  withPicked,
} from "../../src/flows/installText";

const iso = (path: string, status: IsoStatus, discId: string | null = null): IsoCheck => ({
  path,
  fileName: path.split("/").pop()!,
  folder: "/home/p/Documents",
  size: 418873344,
  status,
  message: `${status} message`,
  md5: null,
  discId,
});

describe("the candidate list's lede", () => {
  it.each([
    [
      "a clean copy among others",
      [iso("/a", "modified"), iso("/b", "clean")],
      "search",
      "Found it. Pick the copy you'd like to use.",
    ],
    [
      "only modified or unknown files",
      [iso("/a", "modified"), iso("/b", "unrecognized")],
      "pick",
      "Found some files, but none of them are an unmodified copy.",
    ],
    [
      "an empty list after a pick",
      [],
      "pick",
      "That file couldn't be read. Try picking it again, or look automatically instead.",
    ],
    [
      "an empty list after a search",
      [],
      "search",
      "Couldn't find your game automatically — you can point us to it.",
    ],
  ] as const)("%s", (_case, candidates, source, lede) => {
    expect(candidatesLede(candidates, source)).toBe(lede);
  });
});

describe("candidate rows", () => {
  it.each([
    ["clean", "Ready to use", "clean"],
    ["modified", "Already modified", "modified"],
    ["unrecognized", "Not recognized", "unrecognized"],
  ] as const)("a %s image shows %j", (status, text, variant) => {
    expect(statusPill(status)).toEqual({ text, variant });
  });

  it("puts a picked file first and replaces the earlier row of the same path", () => {
    const earlier = [
      iso("/a.iso", "clean"),
      iso("/b.iso", "modified"),
      iso("/c.iso", "unrecognized"),
    ];
    const picked = { ...iso("/b.iso", "unrecognized"), message: "Could not read this file" };
    expect(withPicked(picked, earlier).map((c) => [c.path, c.status])).toEqual([
      ["/b.iso", "unrecognized"],
      ["/a.iso", "clean"],
      ["/c.iso", "unrecognized"],
    ]);
  });
});

describe("summary lines", () => {
  it("names the disc id of the chosen image only when it has one", () => {
    expect(chosenImageCheck(iso("/a", "clean", "ULUS-10297"))).toBe(
      "Verified clean copy · ULUS-10297",
    );
    expect(chosenImageCheck(iso("/a", "clean"))).toBe("Verified clean copy");
  });

  it("words the patch card with one decimal of megabytes and the checksum note", () => {
    const info = {
      format: "PPF 3.0",
      description: "Quorvale 2.1",
      records: 812,
      bytesPatched: 2_672_000,
    };
    expect(patchMeta(info, null)).toBe("PPF 3.0 · 812 changes · 2.5 MB");
    const pkg = {
      version: "2.1",
      label: "2.1",
      ppfPath: "p",
      savedataDir: null,
      packageDir: "d",
      patchedIsoMd5: "m",
    };
    expect(patchMeta({ ...info, bytesPatched: 0 }, pkg)).toBe(
      "PPF 3.0 · 812 changes · 0.0 MB · downloaded and checksum-verified",
    );
    expect(patchMeta({ ...info, records: 1234567 }, null)).toContain(
      `${(1234567).toLocaleString()} changes`,
    );
  });

  it("says the original is untouched only when it still verifies clean", () => {
    const result = {
      outputPath: "o",
      recordsApplied: 812,
      bytesWritten: 9,
      discId: null,
      sourceUntouched: true,
    };
    expect(patchedCheck(result)).toBe("812 changes applied · your original is untouched");
    expect(patchedCheck({ ...result, sourceUntouched: false })).toBe("812 changes applied");
  });
});
