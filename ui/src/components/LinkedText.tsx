import { splitLinks } from "../academy/text";
import { ExternalLink } from "./ExternalLink";

/** A text whose [label](url) pieces show as links that open in the system browser. */
export function LinkedText({ text }: { text: string }) {
  return splitLinks(text).map((piece, i) =>
    "url" in piece ? (
      <ExternalLink key={i} href={piece.url}>
        {piece.label}
      </ExternalLink>
    ) : (
      piece.text
    ),
  );
}
