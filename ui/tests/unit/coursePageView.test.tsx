// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CoursePageView } from "../../src/screens/AcademyScreen";
import { installFakeNative, type FakeNative } from "../fakeNative.mjs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let native: FakeNative;

beforeEach(() => {
  native = installFakeNative({ "plugin:opener|open_url": () => null });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  delete window.__QV__;
});

describe("CoursePageView", () => {
  it("renders each kind of block in order and leaves out an unknown screenshot", () => {
    act(() =>
      root.render(
        <CoursePageView
          page={{
            title: "Deploy",
            blocks: [
              { h: "Where" },
              { p: "Read [the guide](https://g.example/a)." },
              { shot: "image14" },
              { shot: "image99" },
              { list: ["one", "two [x](https://x.example)"] },
              { done: "Done." },
            ],
          }}
        />,
      ),
    );
    expect([...host.children].map((e) => e.tagName + "." + e.className)).toEqual([
      "H4.course__subhead",
      "P.course__para",
      "IMG.course__shot",
      "UL.course__list",
      "P.course__done",
    ]);
    const img = host.querySelector("img")!;
    expect([img.getAttribute("width"), img.getAttribute("height")]).toEqual(["803", "665"]);
    expect(img.alt).toBe("Screenshot from “Deploy”");
    expect(img.getAttribute("src")).toMatch(/image14/);
    const done = host.querySelector(".course__done")!;
    expect(done.textContent).toBe("🎉 Done.");
    expect(done.querySelector("[aria-hidden='true']")!.textContent).toBe("🎉");
  });

  it("opens a link through the shell instead of following it", async () => {
    act(() =>
      root.render(
        <CoursePageView
          page={{ title: "T", blocks: [{ p: "Go [there](https://g.example/a) now" }] }}
        />,
      ),
    );
    const link = host.querySelector("a")!;
    expect(link.textContent).toBe("there");
    expect(host.querySelector("p")!.textContent).toBe("Go there now");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    await Promise.resolve();
    expect(native.calls.filter((c) => c.name === "plugin:opener|open_url")).toEqual([
      { name: "plugin:opener|open_url", args: { url: "https://g.example/a" } },
    ]);
  });
});
