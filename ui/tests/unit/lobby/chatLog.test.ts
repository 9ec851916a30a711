import { describe, expect, it } from "vitest";
import { withSelection } from "../../../src/lobby/ChatLog";

const span = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("the chat log's drawn lines with a selection", () => {
  it.each([
    ["no selection: the window", span(100, 140), null, span(100, 140)],
    ["a selection inside the window", span(100, 140), [110, 120], span(100, 140)],
    ["a selection above the window: drawn down to it", span(100, 140), [40, 60], span(40, 140)],
    ["a selection below the window: drawn up to it", span(100, 140), [150, 400], span(100, 400)],
    ["a selection across the window", span(100, 140), [20, 900], span(20, 900)],
    ["too far to hold: the window alone", span(39_000, 39_040), [5, 6], span(39_000, 39_040)],
    ["an empty window stays empty", [], [5, 6], []],
  ] as const)("%s", (_case, drawn, selected, expected) => {
    expect(withSelection([...drawn], selected)).toEqual(expected);
  });
});
