import { describe, expect, it } from "vitest";
import { keyOf } from "../../src/components/keys";

describe("keyOf", () => {
  // [what arrives, as the key's fields, and the name the page's handlers compare]
  const cases: [string, { key: string; code: string; keyCode: number }, string][] = [
    ["Tab in any engine", { key: "Tab", code: "Tab", keyCode: 9 }, "Tab"],
    [
      "Shift+Tab in WebKitGTK (ISO_Left_Tab)",
      { key: "Unidentified", code: "Tab", keyCode: 9 },
      "Tab",
    ],
    ["a key event with no name and no code", { key: "", code: "", keyCode: 9 }, "Tab"],
    ["Escape", { key: "Escape", code: "Escape", keyCode: 27 }, "Escape"],
    ["Escape without a name", { key: "Unidentified", code: "Escape", keyCode: 27 }, "Escape"],
    [
      "the keypad's Enter without a name",
      { key: "Unidentified", code: "NumpadEnter", keyCode: 13 },
      "Enter",
    ],
    [
      "an arrow without a name",
      { key: "Unidentified", code: "ArrowLeft", keyCode: 37 },
      "ArrowLeft",
    ],
    [
      "an arrow known by its key code only",
      { key: "Unidentified", code: "", keyCode: 39 },
      "ArrowRight",
    ],
    // A named key is taken as named, whatever its position: a layout may put it anywhere.
    ["a letter on the Tab key's place", { key: "q", code: "Tab", keyCode: 81 }, "q"],
    [
      "a key the page has no name for",
      { key: "Unidentified", code: "F13", keyCode: 124 },
      "Unidentified",
    ],
  ];
  it.each(cases)("%s", (_what, event, name) => {
    expect(keyOf(event)).toBe(name);
  });
});
