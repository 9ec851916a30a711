// The page build the browser tests serve: QV_PAGE_DIST when set, else ui/dist.
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const pageDist = resolve(
  process.env.QV_PAGE_DIST ||
    join(fileURLToPath(new URL(".", import.meta.url)), "..", "..", "dist"),
);
