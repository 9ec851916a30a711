/**
 * A text in a bar held at the window's edge while the page scrolls (a sticky bar), drawn as a
 * new element whenever it changes. Under WebKitGTK's accelerated compositing a text changed in
 * place in such a bar is not redrawn when the bar's held offset moves in the same frame, as it
 * does whenever the page above changes length: the bar went on showing the text before. A new
 * element is always drawn whole.
 */
export function StickyText({ text }: { text: string }) {
  return <span key={text}>{text}</span>;
}
