import type { ReactNode } from "react";
import { openUrl } from "../shell/plugins";

/** Opens `url` in the system browser through the shell; the page itself never navigates. */
export function openExternal(url: string): void {
  openUrl(url).catch(() => undefined);
}

/** A link to an outside address, opened in the system browser. */
export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      rel="noreferrer"
      onClick={(event) => {
        event.preventDefault();
        openExternal(href);
      }}
    >
      {children}
    </a>
  );
}
