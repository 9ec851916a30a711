import { describe, expect, it } from "vitest";
import { joinHandlers } from "../../../src/lobby/step";

describe("joining the areas' handler tables", () => {
  const a = () => "a";
  const b = () => "b";
  const c = () => "c";

  it("keeps each area's handler under its own kind", () => {
    const joined = joinHandlers({ welcome: a }, { roster: b, declined: c }, {});
    expect(joined).toEqual({ welcome: a, roster: b, declined: c });
  });

  it.each([
    ["two areas", [{ chat: a }, { chat: b }], "chat"],
    ["the first and the last of several", [{ match: a }, { roster: b }, { match: c }], "match"],
  ])(
    "refuses a kind that %s both handle, rather than the later one winning",
    (_c, tables, kind) => {
      expect(() => joinHandlers(...tables)).toThrow(`two areas of the lobby view handle "${kind}"`);
    },
  );
});
