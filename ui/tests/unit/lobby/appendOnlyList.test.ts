import { describe, expect, it } from "vitest";
import { AppendOnlyList } from "../../../src/lobby/appendOnlyList";
import { reduceLobby } from "../../../src/lobby/flow";
import { initialLobbyState, type LobbyState, type StepContext } from "../../../src/lobby/state";

const items = <T>(list: AppendOnlyList<T>) => [...list];

describe("a list that grows at its end", () => {
  it("leaves every earlier version as it was", () => {
    const versions = [AppendOnlyList.empty<number>()];
    for (let i = 1; i <= 5; i++) versions.push(versions[i - 1].append(i));
    versions.forEach((v, n) => {
      expect(v.length).toBe(n);
      expect(items(v)).toEqual([1, 2, 3, 4, 5].slice(0, n));
      expect(v.at(n)).toBeUndefined();
    });
  });

  it.each([
    ["an older version", 2],
    ["the empty list", 0],
    ["the newest version", 4],
  ])("appended to twice from %s, each new version has its own item", (_case, from) => {
    let v = AppendOnlyList.of(1, 2);
    const versions = [AppendOnlyList.empty<number>(), AppendOnlyList.of(1), v];
    for (const n of [3, 4]) versions.push((v = v.append(n)));
    const base = versions[from];
    const a = base.append(10);
    const b = base.append(20);
    // Growing one branch further changes neither the other nor the base.
    const a2 = a.append(11);
    expect(items(base)).toEqual([1, 2, 3, 4].slice(0, from));
    expect(items(a)).toEqual([...items(base), 10]);
    expect(items(b)).toEqual([...items(base), 20]);
    expect(items(a2)).toEqual([...items(base), 10, 11]);
    expect(items(versions[4])).toEqual([1, 2, 3, 4]);
  });

  it.each([
    [0, "a"],
    [2, "c"],
    [-1, "c"],
    [-3, "a"],
    [3, undefined],
    [-4, undefined],
  ])("at(%i) of a, b, c (grown past it elsewhere) is %s", (index, expected) => {
    const abc = AppendOnlyList.of("a", "b").append("c");
    abc.append("d");
    expect(abc.at(index)).toBe(expected);
  });
});

describe("the chat log in the lobby view's step", () => {
  const ctx: StepContext = { now: 0, soundsEnabled: true, limitRepeatChallenges: false };
  const line = (text: string) =>
    ({ type: "line", line: JSON.stringify({ type: "chat", nickname: "Agrias", text }) }) as const;
  const texts = (s: LobbyState) => [...s.chat.log].map((l) => l.text);

  it("stays with the state it belongs to when a step is taken again from an earlier state", () => {
    let s = initialLobbyState(null, true);
    for (const text of ["a", "b"]) s = reduceLobby(s, line(text), ctx).state;
    const c = reduceLobby(s, line("c"), ctx).state;
    const d = reduceLobby(s, line("d"), ctx).state;
    const e = reduceLobby(c, line("e"), ctx).state;
    expect([texts(s), texts(c), texts(d), texts(e)]).toEqual([
      ["a", "b"],
      ["a", "b", "c"],
      ["a", "b", "d"],
      ["a", "b", "c", "e"],
    ]);
  });
});
