import { describe, expect, it } from "vitest";
import { starOutSwearing, swearWords } from "../../../src/lobby/chatFilter";

describe("starOutSwearing", () => {
  it.each([
    ["a listed word inside a longer one", "Scunthorpe", "Scunthorpe"],
    ["a digit standing in for a letter", "sh1t", "s***"],
    ["dollar signs standing in for letters", "a$$hole", "a******"],
    ["punctuation after the word is kept", "fuck.", "f***."],
    ["a plural whose stem is listed", "asses", "a****"],
    ["an exclamation mark reads as the letter i", "fuck!", "fuck!"],
    ["only the longest ending is removed", "buggers", "buggers"],
    ["upper case", "SHIT", "S***"],
    ["a long run of one letter", "fuuuuuck", "f*******"],
    ["single letters between hyphens each become one star", "f-u-c-k", "*-*-*-*"],
    ["brackets around the word", "(shit)", "(s***)"],
    ["an -ing ending", "Pissing", "P******"],
    ["a stem of three letters", "nobs", "n***"],
    ["a stem shorter than three letters stays", "as", "as"],
    ["a listed word in another script's letters is compared as typed", "шit", "шit"],
    ["an empty key", "...", "..."],
    ["an empty text", "", ""],
  ])("%s: %s", (_case, text, shown) => {
    expect(starOutSwearing(text)).toBe(shown);
  });

  it("keeps white space exactly and judges every token on its own", () => {
    expect(starOutSwearing("  well\tshit\nthat's   crap, mate ")).toBe(
      "  well\ts***\nthat's   c***, mate ",
    );
  });

  it("stars every listed word of the list itself", () => {
    for (const word of swearWords) expect(starOutSwearing(word)).toMatch(/^.\*+$/u);
  });

  it("leaves markup characters as typed: they are shown as text", () => {
    expect(starOutSwearing("<shit>")).toBe("<s***>");
    // Letters of a tag name join the token's key, so this one is no listed word.
    expect(starOutSwearing("<b>shit</b>")).toBe("<b>shit</b>");
  });
});
