// A list that grows only at its end, kept as a value: appending gives a new list and leaves the
// one appended to as it was, yet copies nothing. The chat log is one: a partner's flood appends
// tens of thousands of lines one at a time, and copying the whole log for each line made
// receiving them cost the square of their number.
//
// The versions of a list share one array. A version reads only its own first `length` items, and
// only the version as long as the array appends to it in place; appending to an older version
// copies that version's items first, so no version ever sees another's items. An empty list
// shares nothing, so that a constant empty list never holds on to a log grown from it.

export class AppendOnlyList<T> implements Iterable<T> {
  readonly #items: T[];
  readonly length: number;

  private constructor(items: T[], length: number) {
    this.#items = items;
    this.length = length;
  }

  static empty<T>(): AppendOnlyList<T> {
    return new AppendOnlyList<T>([], 0);
  }

  static of<T>(...items: T[]): AppendOnlyList<T> {
    return new AppendOnlyList(items, items.length);
  }

  /** This list with `item` after its last. */
  append(item: T): AppendOnlyList<T> {
    const shared = this.length > 0 && this.#items.length === this.length;
    const items = shared ? this.#items : this.#items.slice(0, this.length);
    items.push(item);
    return new AppendOnlyList(items, this.length + 1);
  }

  /** The item at `index` (from the end when negative), or undefined outside the list. */
  at(index: number): T | undefined {
    const i = index < 0 ? index + this.length : index;
    return i >= 0 && i < this.length ? this.#items[i] : undefined;
  }

  *[Symbol.iterator](): Iterator<T> {
    for (let i = 0; i < this.length; i++) yield this.#items[i];
  }
}
